#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Soft saturation shared by the loop pipelines' drive and colour stages.
namespace orvo
{
/** Blends every sample x with its tanh curve: x (1 - mix) + tanh(drive x) / tanh(drive) x mix,
    so full scale stays full scale while lower levels thicken. A cleared buffer is left alone. */
void saturate(juce::AudioBuffer<float>& buffer, float drive, float mix);
} // namespace orvo
