/*
 * Shapes samples in place with a tanh curve and mixes the result with the dry signal.
 */
#include "dsp/Saturation.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
void saturate(juce::AudioBuffer<float>& buffer, float drive, float mix)
{
    if (buffer.hasBeenCleared())
        return;
    // The floor limits the make-up gain to 1000 and avoids dividing by zero at a drive of 0.
    const float norm = 1.0f / std::max(std::tanh(drive), 0.001f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = x[i] * (1.0f - mix) + std::tanh(drive * x[i]) * norm * mix;
    }
}
} // namespace orvo
