#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Notes played with pieces of the user's sample instead of an oscillator: one piece transposed
// from its pitch to the note's and made exactly as long as the note, and whole note lists laid
// into a loop buffer. Every step that could leave a note silent or broken falls back to one that
// still sounds: the untransposed piece, or the piece repeated to length.
namespace orvo
{
/** One note of a pattern. */
struct NoteEvent
{
    int midiNote = 60;
    int startSample = 0; // position in the loop
    int lengthSamples = 0;
    float velocity = 1.0f; // 0..1
};

/** One piece a note list is played with. The caller keeps the audio alive during the call. */
struct NoteSource
{
    const juce::AudioBuffer<float>* audio = nullptr;
    float pitchHz = 0.0f; // the pitch the piece is taken to have; 20 Hz or less: not known
};

/** 440 x 2^((note - 69) / 12) Hz in single precision. */
float midiNoteToHz(int note);

/** True when the reference itself is almost silent, or when the candidate kept less than 18 %
    of its peak or 12 % of its RMS: the candidate lost the level it should have. */
bool isLevelCollapsed(const juce::AudioBuffer<float>& candidate, const juce::AudioBuffer<float>& reference);

/** The piece transposed from sourcePitchHz (130.81 Hz when not above 20 Hz) to midiNote and made
    exactly lengthSamples long: cut with a quadratic fade-out when longer, stretched (or, when
    the stretch fails, repeated over a smoothed seam) when shorter, with 2 ms edge fades, and
    raised when it came out much quieter than the piece. The piece's channels; 0 samples for a
    length below 1, an empty piece or a length beyond the render budget. */
juce::AudioBuffer<float> renderNote(const juce::AudioBuffer<float>& source, float sourcePitchHz, int midiNote,
                                    int lengthSamples, double sampleRate);

/** A loop of totalLength samples with every event inside it rendered from the usable pieces in
    turn (one per event, silent events included) and added at its start, scaled by its velocity
    (4 v^2 below 0.24; nothing below 0.12). The channels of the first usable piece; one silent
    channel when no piece is usable (too quiet or empty); an empty buffer for a negative length
    or one beyond the render budget. Overlapping notes add up in list order, unlimited. Each
    distinct (piece, note, length) is rendered once per call. */
juce::AudioBuffer<float> renderNoteEvents(const std::vector<NoteSource>& sources, const std::vector<NoteEvent>& events,
                                          int totalLength, double sampleRate);

/** renderNoteEvents for a loop of loopLength samples whose notes may ring past its end (added
    voices, held notes): what sounds past the end carries on over the loop point, onto the loop
    from its start, instead of being cut off. */
juce::AudioBuffer<float> renderNoteLoop(const std::vector<NoteSource>& sources, const std::vector<NoteEvent>& events,
                                        int loopLength, double sampleRate);
} // namespace orvo
