#include "dsp/AudioLevels.h"

#include <cmath>

namespace orvo
{
float bufferPeak(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    float peak = 0.0f;
    if (channels <= 0 || samples <= 0 || buffer.hasBeenCleared())
        return peak;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < samples; ++i)
            peak = std::max(peak, std::abs(x[i]));
    }
    return peak;
}

float bufferRms(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    if (channels <= 0 || samples <= 0 || buffer.hasBeenCleared())
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < samples; ++i)
            sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    }
    return static_cast<float>(std::sqrt(sum / (static_cast<double>(channels) * static_cast<double>(samples))));
}
} // namespace orvo
