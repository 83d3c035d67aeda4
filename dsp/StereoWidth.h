#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Mid/side coding and the stereo-width control.
namespace orvo
{
/** mid = (left + right) / 2, side = (left - right) / 2; the outputs may be the inputs. */
void encodeMidSide(const float* left, const float* right, float* mid, float* side, int count);

/** left = mid + side, right = mid - side; the outputs may be the inputs. */
void decodeMidSide(const float* mid, const float* side, float* left, float* right, int count);

/** Two channels with the side signal of channels 0 and 1 scaled by width (1 keeps them, 0 makes
    both their mean; not clamped); further channels are dropped, a mono source is copied. */
juce::AudioBuffer<float> applyStereoWidth(const juce::AudioBuffer<float>& source, float width);
} // namespace orvo
