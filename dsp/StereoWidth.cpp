/*
 * Converts stereo to mid and side and back, and sets the width by scaling the side signal in
 * between.
 */
#include "dsp/StereoWidth.h"

#include "dsp/BufferOps.h"

namespace orvo
{
void encodeMidSide(const float* left, const float* right, float* mid, float* side, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Both inputs are read before either output is written, which is what allows in-place use.
        const float l = left[i], r = right[i];
        mid[i] = (l + r) * 0.5f;
        side[i] = (l - r) * 0.5f;
    }
}

void decodeMidSide(const float* mid, const float* side, float* left, float* right, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float m = mid[i], s = side[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

juce::AudioBuffer<float> applyStereoWidth(const juce::AudioBuffer<float>& source, float width)
{
    if (source.getNumChannels() < 2)
        return ownedCopy(source);
    const int length = source.getNumSamples();
    juce::AudioBuffer<float> out(2, length);
    // The output channels serve as the mid/side workspace. With left 0.8, right 0.4 and width 0.5,
    // mid is 0.6, side goes from 0.2 to 0.1, and the result is 0.7 and 0.5.
    float* mid = out.getWritePointer(0);
    float* side = out.getWritePointer(1);
    encodeMidSide(source.getReadPointer(0), source.getReadPointer(1), mid, side, length);
    juce::FloatVectorOperations::multiply(side, width, length);
    decodeMidSide(mid, side, mid, side, length);
    return out;
}
} // namespace orvo
