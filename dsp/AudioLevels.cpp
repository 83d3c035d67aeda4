#include "dsp/AudioLevels.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

namespace
{
/** The filters of the framework's 8x oversampler of equiripple half-band stages (not the
    maximum quality): the up filter of each stage, and how many samples of silence after the end
    bring out the whole tail (its latency in input samples, rounded up, plus one). */
struct EightTimesUpFilters
{
    std::array<std::vector<float>, 3> stages;
    int tail = 0;
};

const EightTimesUpFilters& eightTimesUpFilters()
{
    static const EightTimesUpFilters filters = [] {
        EightTimesUpFilters designed;
        // The same transition widths and stop-band levels the framework gives its stages.
        for (size_t n = 0; n < designed.stages.size(); ++n)
        {
            const auto fir = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod(
                0.12f * (n == 0 ? 0.5f : 1.0f), -70.0f + 8.0f * static_cast<float>(n));
            const float* taps = fir->getRawCoefficients();
            designed.stages[n].assign(taps, taps + fir->getFilterOrder() + 1);
        }
        const juce::dsp::Oversampling<float> framework(1, 3, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                       false);
        designed.tail = static_cast<int>(std::ceil(framework.getLatencyInSamples())) + 1;
        return designed;
    }();
    return filters;
}

/** One 2x up stage computed as the framework's equiripple stage computes it, each output the
    same sum of the same products added in the same order, so bit for bit the same; but over a
    history that is kept instead of shifted at every sample, a block of outputs at a time, which
    lets the sums of neighbouring outputs run side by side. */
class HalfBandUpStage
{
public:
    explicit HalfBandUpStage(const std::vector<float>& taps)
        : fir(taps), half(taps.size() / 2), held(half), history(held, 0.0f)
    {
    }

    /** 2 n outputs of n inputs, following on from the inputs of the previous call. */
    void process(const float* input, size_t n, float* output)
    {
        history.resize(held + n);
        for (size_t i = 0; i < n; ++i)
            history[held + i] = 2.0f * input[i];
        sums.assign(n, 0.0f);
        // The framework's delay line holds the doubled inputs at its even places, the newest at
        // the end; tap k pairs the one k / 2 places after the oldest with the one k / 2 before
        // the newest.
        for (size_t k = 0; k < half; k += 2)
        {
            const float* older = history.data() + k / 2;
            const float* newer = history.data() + held - k / 2;
            const float tap = fir[k];
            for (size_t i = 0; i < n; ++i)
                sums[i] += (older[i] + newer[i]) * tap;
        }
        // The centre tap reads the delay line at place half + 1, which is empty when odd.
        const bool centreHeld = (half + 1) % 2 == 0;
        const float* centre = history.data() + (half + 1) / 2;
        for (size_t i = 0; i < n; ++i)
        {
            output[2 * i] = sums[i];
            output[2 * i + 1] = centreHeld ? centre[i] * fir[half] : 0.0f;
        }
        std::copy(history.end() - static_cast<std::ptrdiff_t>(held), history.end(), history.begin());
    }

private:
    const std::vector<float>& fir;
    const size_t half, held;
    std::vector<float> history, sums;
};

/** The largest absolute value of one channel oversampled 8 times, the silence after it included. */
float oversampledChannelPeak(const float* x, int samples)
{
    const auto& filters = eightTimesUpFilters();
    std::array<HalfBandUpStage, 3> stages { HalfBandUpStage(filters.stages[0]), HalfBandUpStage(filters.stages[1]),
                                            HalfBandUpStage(filters.stages[2]) };
    constexpr size_t chunk = 4096;
    std::vector<float> in(chunk), twice(2 * chunk), fourTimes(4 * chunk), eightTimes(8 * chunk);
    const size_t length = static_cast<size_t>(samples), total = length + static_cast<size_t>(filters.tail);
    float peak = 0.0f;
    for (size_t start = 0; start < total; start += chunk)
    {
        const size_t count = std::min(chunk, total - start);
        const size_t fromBuffer = start < length ? std::min(count, length - start) : 0;
        std::copy(x + start, x + start + fromBuffer, in.begin());
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(fromBuffer), in.end(), 0.0f);
        stages[0].process(in.data(), count, twice.data());
        stages[1].process(twice.data(), 2 * count, fourTimes.data());
        stages[2].process(fourTimes.data(), 4 * count, eightTimes.data());
        const auto range = juce::FloatVectorOperations::findMinAndMax(eightTimes.data(), static_cast<int>(8 * count));
        peak = std::max({ peak, -range.getStart(), range.getEnd() });
    }
    return peak;
}
} // namespace

float interSamplePeak(const juce::AudioBuffer<float>& buffer)
{
    float peak = bufferPeak(buffer);
    if (peak == 0.0f)
        return peak;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max(peak, oversampledChannelPeak(buffer.getReadPointer(c), buffer.getNumSamples()));
    return peak;
}

double blockMeanSquare(const juce::AudioBuffer<float>& buffer, int start, int length)
{
    const int channels = buffer.getNumChannels();
    const int64_t first = std::max(0, start);
    const int64_t end = std::min<int64_t>(int64_t { start } + length, buffer.getNumSamples());
    if (length <= 0 || channels <= 0)
        return 0.0;
    double sum = 0.0;
    int64_t counted = 0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int64_t i = first; i < end; ++i)
            if (std::isfinite(x[i]))
                sum += static_cast<double>(x[i]) * static_cast<double>(x[i]), ++counted;
    }
    return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}
} // namespace orvo
