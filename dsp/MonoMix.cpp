#include "dsp/MonoMix.h"

namespace orvo
{
std::vector<float> monoMix(const juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels(), samples = audio.getNumSamples();
    std::vector<float> mono(static_cast<size_t>(juce::jmax(0, samples)), 0.0f);
    if (channels <= 0 || samples <= 0 || audio.hasBeenCleared())
        return mono;
    const float scale = 1.0f / static_cast<float>(juce::jmax(1, channels));
    for (int c = 0; c < channels; ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int i = 0; i < samples; ++i)
            mono[static_cast<size_t>(i)] += x[i] * scale;
    }
    return mono;
}
} // namespace orvo
