#include "dsp/AudioLevels.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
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

float interSamplePeak(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    float peak = bufferPeak(buffer);
    if (peak == 0.0f)
        return peak;
    constexpr int chunk = 4096;
    juce::dsp::Oversampling<float> oversampling(static_cast<size_t>(channels), 3,
                                                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false);
    oversampling.initProcessing(chunk);
    // The filters' delay in samples of the input, fed as silence after the end, brings out the tail.
    const int tail = static_cast<int>(std::ceil(oversampling.getLatencyInSamples())) + 1;
    juce::AudioBuffer<float> piece(channels, chunk);
    for (int start = 0; start < samples + tail; start += chunk)
    {
        const int count = std::min(chunk, samples + tail - start);
        const int fromBuffer = std::clamp(samples - start, 0, count);
        piece.clear();
        for (int c = 0; c < channels && fromBuffer > 0; ++c)
            piece.copyFrom(c, 0, buffer, c, start, fromBuffer);
        juce::dsp::AudioBlock<float> block(piece.getArrayOfWritePointers(), static_cast<size_t>(channels),
                                           static_cast<size_t>(count));
        const auto up = oversampling.processSamplesUp(block);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            const float* x = up.getChannelPointer(c);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                peak = std::max(peak, std::abs(x[i]));
        }
    }
    return peak;
}
} // namespace orvo
