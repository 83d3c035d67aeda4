#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orvo
{
/** The analysis's mono mix: m[i] = sum over channels of x[c][i] / max(1, channels), accumulated
    channel by channel in single precision. A buffer flagged as cleared reads as zeros. */
std::vector<float> monoMix(const juce::AudioBuffer<float>& audio);
} // namespace orvo
