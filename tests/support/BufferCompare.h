#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// What the test programs without the test framework (the stress programs) share with the tests.
namespace orvo::test
{
/** True when both buffers have the same shape and bit-identical samples. */
inline bool bitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace orvo::test
