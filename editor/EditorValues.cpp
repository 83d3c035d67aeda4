/*
 * Stateless conversions in which unexpected input ends in a default or a clamp, not an error, so
 * callers can pass raw choices, rates and buffers.
 */
#include "editor/EditorValues.h"

#include "model/Units.h"

#include <cmath>

namespace orvo
{
juce::String exportRateLabel(int choice)
{
    switch (choice)
    {
        case 1: return "44.1 kHz";
        case 2: return "48 kHz";
        default: return "Host SR";
    }
}

double exportRateValue(int choice)
{
    switch (choice)
    {
        case 1: return 44100.0;
        case 2: return 48000.0;
        default: return 0.0;
    }
}

int bitDepthIndex(int bits)
{
    if (bits <= 16)
        return 0;
    // Depths in between round up: 20 gives 1, which bitDepthFromIndex turns into 24.
    return bits < 32 ? 1 : 2;
}

int bitDepthFromIndex(int index)
{
    static constexpr int depths[] { 16, 24, 32 };
    return depths[juce::jlimit(0, 2, index)];
}

int percentOf(float share)
{
    // Halves round away from zero: 0.125 becomes 12.5, then 13.
    return static_cast<int>(std::lround(clampUnit(share) * 100.0f));
}

juce::String formatDbOrInf(float db)
{
    return db <= -99.0f ? juce::String("-inf") : juce::String(db, 1);
}

double sampleRateOrFallback(double rate, double fallback)
{
    if (isUsableRate(rate))
        return rate;
    // The fallback is tested too, since it may be just as unusable as the rate.
    return isUsableRate(fallback) ? fallback : 44100.0;
}

bool holdsAudio(const juce::AudioBuffer<float>& audio)
{
    return audio.getNumChannels() > 0 && audio.getNumSamples() > 0;
}

bool holdsAudio(const std::shared_ptr<juce::AudioBuffer<float>>& audio)
{
    // The null test must come first; it keeps the dereference from running.
    return audio != nullptr && holdsAudio(*audio);
}
} // namespace orvo
