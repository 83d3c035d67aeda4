#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Peak envelopes and the transient ratio built from a fast and a slow one: shaping transients,
// drawing a transient curve and splitting a buffer into a transient part and a body part.
// Times and rates that are not finite and positive give an envelope coefficient of 1 (the
// envelope follows the input at once), or 0 for an infinite time; neither can reach an
// allocation or an integer conversion.
namespace orvo
{
struct TransientShaperSettings
{
    float attackMs = 5.0f;   // attack of the fast envelope
    float releaseMs = 50.0f; // release of the slow envelope

    /** The source with its transients boosted (amount > 0, gain up to 1 + 3 amount) or softened
        (amount < 0, gain never below 0.1); same channels and length. A non-finite amount
        counts as 0, which returns an exact copy. */
    juce::AudioBuffer<float> shapeTransients(const juce::AudioBuffer<float>& source, float amount,
                                             double sampleRate) const;
};

/** Peak envelope of |input|: rises with the attack coefficient, falls with the release one. */
std::vector<float> followEnvelope(const float* input, int count, double sampleRate, float attackMs,
                                  float releaseMs);

/** One value 0..1 per sample of the mono mix: 0 while the fast envelope is at or below the slow
    one, 1 once it is three times the slow one; all zeros without channels. */
std::vector<float> computeTransientCurve(const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Fills transientOut with t x source and bodyOut with (1 - t) x source, t per channel as in
    the transient curve; both take the source's channels and length, and add back up to the
    source within float rounding. */
void splitTransientBody(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& transientOut,
                        juce::AudioBuffer<float>& bodyOut, double sampleRate);

/** The level in dB of every whole block of `block` samples over all channels, the blocks
    counted back from the end so that the last one holds the last samples (a leading partial
    block is left out); -200 for a silent block. */
std::vector<double> blockLevelsDb(const juce::AudioBuffer<float>& buffer, int block);

/** The least-squares slope of levels[first..], in dB per block; 0 for fewer than two. */
double levelSlope(const std::vector<double>& levels, size_t first);

/** Fades out a one-shot that is still sounding at its end (its last 10 ms within 45 dB of its
    loudest 10 ms) over a length that follows its own decay: the time its level, falling as it
    falls over its last stretch, would take to drop 60 dB, at most a quarter of the length and
    250 ms, at least 40 ms (or that quarter, when shorter). A sound that builds into its end (its
    loudest there, its last quarter 3 dB above its first) takes the shortest fade, so its build
    is kept. The fade falls 60 dB, evenly in decibels; a sound that has ended, or is shorter than
    80 ms, is left alone. Returns the fade length in samples (0 when none). */
int fadeOutSoundingEnd(juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace orvo
