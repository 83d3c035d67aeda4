#include "tests/support/Spectrum.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace orvo::test
{
std::vector<double> magnitudeSpectrum(const float* samples, int count)
{
    jassert(count >= 2 && juce::isPowerOfTwo(count));
    juce::dsp::FFT fft(juce::roundToInt(std::log2(count)));
    std::vector<float> frame(static_cast<size_t>(2 * count), 0.0f);
    for (int i = 0; i < count; ++i)
        frame[static_cast<size_t>(i)] = samples[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / count));
    fft.performFrequencyOnlyForwardTransform(frame.data());
    return std::vector<double>(frame.begin(), frame.begin() + count / 2 + 1);
}

double dominantFrequency(const float* samples, int count, double sampleRate)
{
    const auto magnitudes = magnitudeSpectrum(samples, count);
    size_t peak = 1;
    for (size_t k = 1; k + 1 < magnitudes.size(); ++k)
        if (magnitudes[k] > magnitudes[peak])
            peak = k;
    const double left = magnitudes[peak - 1], centre = magnitudes[peak], right = magnitudes[peak + 1];
    const double denominator = left - 2.0 * centre + right;
    const double offset = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;
    return (static_cast<double>(peak) + offset) * sampleRate / count;
}

double spectralCentroid(const float* samples, int count, double sampleRate)
{
    const auto magnitudes = magnitudeSpectrum(samples, count);
    double weighted = 0.0, sum = 0.0;
    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        weighted += static_cast<double>(k) * magnitudes[k];
        sum += magnitudes[k];
    }
    return sum > 0.0 ? weighted / sum * sampleRate / count : 0.0;
}

std::array<double, 12> pitchClassEnergy(const juce::AudioBuffer<float>& audio, double sampleRate, double lowHz,
                                        double highHz, int frameSize)
{
    std::array<double, 12> energy {};
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int start = 0; start + frameSize <= audio.getNumSamples(); start += frameSize)
        {
            const auto magnitudes = magnitudeSpectrum(audio.getReadPointer(c, start), frameSize);
            for (size_t k = 1; k < magnitudes.size(); ++k)
            {
                const double hz = static_cast<double>(k) * sampleRate / frameSize;
                if (hz < lowHz || hz > highHz)
                    continue;
                const auto note = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
                energy[static_cast<size_t>(((note % 12) + 12) % 12)] += magnitudes[k] * magnitudes[k];
            }
        }
    return energy;
}

double rmsOf(const float* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}
} // namespace orvo::test
