#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The two entry points that change the length or the pitch of a buffer. Each tries a fixed order
// of engines, checks every engine's output with isUsableAudio and moves on to the next engine
// when one refuses or gives unusable audio, so a caller never gets silence without knowing.
namespace orvo
{
/** Engine order and engine settings, filled in full by the caller. */
struct TimePitchOptions
{
    int mode = 0;                  // 2 splice, 3 splice-assisted, any other value standard
    bool preserveFormants = false; // keep the spectral envelope when the spectral engine transposes
    bool highQuality = false;      // allows the spectral engine
    float formantBaseHz = 0.0f;    // fundamental of the source, if known (the spectral engine finds its own)
    std::vector<int> onsets;       // onset positions in the input, for the segment splicer
    /** The input is a pitched note whose pitch must survive any stretch: the random-phase
        stretcher, which moves every partial onto its analysis bins (a semitone off for a bass
        note), is skipped and the spectral engine takes every ratio. */
    bool exactPitch = false;
    /** The spectral engine analyses with its short window alone: several times faster and
        sharper on attacks, slightly less smooth on long tones. For the many short notes a loop
        plays. */
    bool shortWindow = false;
    /** A stretch to three times the length or more starts at the input's own level. Left
        alone, the spectral engine fades a stretched result in over half its window times the
        ratio: a short piece made twenty times longer rises through its first few hundred
        milliseconds. A mirror image of the input's first window is played ahead of it at its
        own speed and dropped. */
    bool steadyStart = false;
    /** The fundamental of a pitched input in Hz; 0 when not known. The spectral engine hands
        the library an input below spectralOctaveUpBelowHz an octave up (played twice as fast:
        half the samples, without what lies above a quarter of the rate) and has it brought
        down again: the library's window cannot tell the partials of so low a note apart and
        smears them into the neighbouring semitones, while the same window resolves them an
        octave up, in half the work a longer window would take. Not for a shift of more than
        an octave up with formants kept. */
    float fundamentalHz = 0.0f;
};

/** See TimePitchOptions::fundamentalHz. A fundamental above it is resolved by the library's
    short window; one below it rings in neighbouring semitones. */
constexpr float spectralOctaveUpBelowHz = 60.0f;

/** The engine whose output a TimePitchResult holds. */
struct TimePitchEngine
{
    enum Value : int
    {
        Copy = 0,
        Spectral = 1,
        SegmentSplice = 2,
        PhaseVocoder = 3, // the phase vocoder for pitch, the vocoder stretcher for length
        RandomPhase = 4
    };
};

struct TimePitchResult
{
    juce::AudioBuffer<float> audio; // empty when the arguments were refused
    int engine = TimePitchEngine::Copy;
    bool fellBack = false; // an earlier engine was tried and failed
    bool ok = false;       // audio passed isUsableAudio (a copy counts as ok)
};

/** Transposes by semitones without changing the length: the spectral engine when highQuality is
    set and mode is not 2, else (and when it fails) the phase vocoder. Refused (empty result) for
    an input without channels or samples, a rate outside 1000..768000 Hz or a shift that is not
    finite or beyond +-96 semitones; a shift below 0.01 semitones gives a copy. Otherwise the
    audio has the input's channels and length. */
TimePitchResult shiftPitch(const juce::AudioBuffer<float>& input, float semitones, double sampleRate,
                           const TimePitchOptions& options);

/** Makes the input exactly targetLength samples long without changing its pitch, through the
    engine order of options.mode; the vocoder stretcher is the last resort and its output is
    returned whatever it is (ok tells). Refused (empty result) for an input without channels or
    samples, a target below 1, a rate outside 1000..768000 Hz or a result beyond the render
    budget. Otherwise the audio has the input's channels and exactly targetLength samples. */
TimePitchResult stretchToLength(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                const TimePitchOptions& options);

/** At least one channel and one sample, every sample finite and the peak above 1e-8. */
bool isUsableAudio(const juce::AudioBuffer<float>& buffer);

/** The spectral engine: the Rubber Band library's finer engine, offline, with the whole input
    studied first. Writes the input's channels at exactly targetLength samples, transposed by
    semitones (formants kept when the options ask and the shift is at least 0.01 semitones),
    lengthened with a steady start when the options ask, analysed an octave up when the options
    give a fundamental below spectralOctaveUpBelowHz (and the input is long enough for it).
    Returns false, leaving output untouched, for an empty input, a target below 1, a rate outside
    the library's 8000..192000 Hz or a result beyond the render budget, and false with a silent
    output when the input is shorter than the seek length spectralSeekLength gives. */
bool stretchWithRubberBand(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int targetLength,
                           double sampleRate, float semitones, const TimePitchOptions& options);

/** The pitch ratio the spectral engine hands to the library: the fraction with the smallest
    terms (numerator and denominator up to 8192) within 0.1 cent of 2^(semitones / 12); where
    none is that close, the closest such fraction, a hair further off. The library's resampler
    designs its filter for the ratio taken as a fraction, and its cost follows the larger term:
    a tempered interval taken exactly (an irrational ratio) costs seconds and hundreds of
    megabytes per call, terms in the hundreds cost a millisecond or two, 8192 some tens of
    milliseconds. A tenth of a cent is far below what anyone hears. */
double rubberBandPitchScale(float semitones);

/** Input the spectral engine needs before its first output frame is fully primed:
    0.06 s x rate x (1 + inputLength / targetLength). */
double spectralSeekLength(int inputLength, int targetLength, double sampleRate);
} // namespace orvo
