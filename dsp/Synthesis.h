#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Two small synthesisers for where a pure tone or a smooth pad is needed: a gliding oscillator
// (the sub drop under impacts and downers) and a PADsynth pad, one long periodic table per
// channel made by a single inverse FFT of Gaussian harmonic bands with random phases.
namespace orvo
{
/** One oscillator tone gliding from startHz to endHz. */
struct ToneSweepSettings
{
    int waveform = 0;        // 0 sine, 1 triangle; any other value gives silence
    float startHz = 80.0f;   // frequency at the start
    float endHz = 30.0f;     // frequency at the end
    float durationMs = 0.0f; // length of the sounding part
    float level = 1.0f;      // linear amplitude
    float attackMs = 0.0f;   // quadratic fade-in
    float releaseMs = 0.0f;  // quadratic fade-out
    float curve = 1.0f;      // glide exponent: 1 linear in Hz, above 1 stays near startHz longer
};

/** A pad from a harmonic recipe. */
struct PadSynthSettings
{
    float fundamentalHz = 0.0f;        // harmonic 1; below 20 Hz nothing is rendered
    std::array<float, 16> harmonics {}; // amplitudes of harmonics 1..16, any scale; all zero means 1/h
    float bandwidthCents = 40.0f;      // width of harmonic 1's band
    float bandwidthScale = 1.0f;       // band width in Hz grows as h^bandwidthScale
    int seed = 0;                      // phase seed
    int channels = 2;                  // 1 or 2 are produced (more give 2)
};

/** One channel of length samples (none for a negative length): the tone over its duration,
    silence after it. Non-finite frequencies, level or curve give silence. */
juce::AudioBuffer<float> renderToneSweep(int length, double sampleRate, const ToneSweepSettings& settings);

/** Where a sub drop starts and ends, in Hz. */
struct SubDropRange
{
    float startHz = 0.0f, endHz = 0.0f;
};

/** An octave below the MIDI root (limited to 20..150 Hz), then dropSemitones lower, never rising
    and never below 15 Hz. */
SubDropRange subDropRange(int rootNote, float dropSemitones) noexcept;

/** A tone sweep over subDropRange(rootNote, dropSemitones); the other fields come from base. */
juce::AudioBuffer<float> renderSubDrop(int length, double sampleRate, int rootNote, float dropSemitones,
                                       const ToneSweepSettings& base);

/** The note a sub drop is built on: a note above 48 lowered by whole octaves into 37..48, one
    below 24 raised into 24..35, so the drop sits in the sub range whatever the source's pitch. */
int foldIntoSubRange(int note) noexcept;

/** min(channels, 2) channels of length samples cut from (or, past 2^21 samples, repeating) one
    seamless periodic table per channel, each channel with its own phases and an RMS of 0.25
    over the table. Empty (0 channels) for a length below 1, an unusable rate, a fundamental
    below 20 Hz, no channels or a result beyond the render budget. */
juce::AudioBuffer<float> renderPadSynth(int length, double sampleRate, const PadSynthSettings& settings);

/** The pad table's FFT order: the smallest e in 16..21 with 2^e >= length, else 21. */
int padTableOrder(int length) noexcept;

/** Square root of the mean square of count values (double sum); 0 when count < 1. */
float rmsOfSamples(const float* values, int count);
} // namespace orvo
