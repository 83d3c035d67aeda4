#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace orvo::bench
{
/** A stereo source with a hit every second (a falling sine thump with a noise burst) over a
    sustained two-note tone, so that it has hits, a pitch and a body. */
inline juce::AudioBuffer<float> makeHitSource(int seconds, double rate)
{
    const int length = seconds * static_cast<int>(rate);
    juce::AudioBuffer<float> source(2, length);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(rate);
        const float sinceHit = std::fmod(t, 1.0f);
        const float thump = 0.8f * std::sin(6.2832f * (50.0f + 120.0f * std::exp(-sinceHit * 25.0f)) * sinceHit)
                            * std::exp(-sinceHit * 8.0f);
        const float burst = 0.3f * noise(rng) * std::exp(-sinceHit * 80.0f);
        const float tone = 0.15f * (std::sin(6.2832f * 220.0f * t) + 0.5f * std::sin(6.2832f * 330.0f * t));
        source.setSample(0, i, thump + burst + tone);
        source.setSample(1, i, thump + 0.8f * burst + 0.9f * tone);
    }
    return source;
}
} // namespace orvo::bench
