/*
 * Fills a stereo buffer with alternating thumps and noise bursts in back-to-back quarter-second
 * slots, drawing from a fixed seed so that the same length and rate give the same samples.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace orvo::bench
{
/** A stereo drum-like source: a falling sine thump on every quarter at 120 BPM, noise bursts on
    the off-beat eighths. */
inline juce::AudioBuffer<float> makeDrumSource(int seconds, double rate)
{
    juce::AudioBuffer<float> source(2, seconds * static_cast<int>(rate));
    source.clear();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    // An eighth at 120 BPM lasts a quarter of a second: 12000 samples at 48000 Hz.
    const int eighth = static_cast<int>(rate / 4.0);
    for (int start = 0, n = 0; start < source.getNumSamples(); start += eighth, ++n)
        for (int k = 0; k < eighth && start + k < source.getNumSamples(); ++k)
        {
            const float t = static_cast<float>(k) / static_cast<float>(rate);
            // The frequency factor starts at 150 and settles towards 60 as its exponential fades.
            const float value = n % 2 == 0 ? 0.9f * std::sin(6.2832f * (60.0f + 90.0f * std::exp(-t * 30.0f)) * t)
                                                 * std::exp(-t * 12.0f)
                                           : noise(rng) * std::exp(-t * 60.0f);
            source.setSample(0, start + k, value);
            source.setSample(1, start + k, 0.95f * value);
        }
    return source;
}
} // namespace orvo::bench
