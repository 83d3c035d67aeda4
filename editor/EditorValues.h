#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

// Small conversions between what the window shows and what the parameters and the exporter hold.
namespace orvo
{
/** The export sample-rate choice as shown: 1 "44.1 kHz", 2 "48 kHz", anything else "Host SR". */
juce::String exportRateLabel(int choice);
/** The export sample rate of a choice: 1 44100, 2 48000, anything else 0 (the render rate). */
double exportRateValue(int choice);
/** The "exportBitDepth" choice of a bit depth: up to 16 bits 0, below 32 bits 1, else 2. */
int bitDepthIndex(int bits);
/** 16, 24 or 32 bits for the choice clamped to 0..2. */
int bitDepthFromIndex(int index);
/** A share 0..1 (clamped) as the nearest whole percentage. */
int percentOf(float share);
/** A level in one decimal, or "-inf" at -99 dB and below. */
juce::String formatDbOrInf(float db);
/** The first rate that is finite and above 0, else 44100. */
double sampleRateOrFallback(double rate, double fallback);
/** True when the buffer has at least one channel and one sample. */
bool holdsAudio(const juce::AudioBuffer<float>& audio);
/** True when there is a buffer and it holds audio. */
bool holdsAudio(const std::shared_ptr<juce::AudioBuffer<float>>& audio);
} // namespace orvo
