/*
 * Turns stretches of an audio buffer into level, correlation and band-share figures. Ranges are
 * cut to the buffer before they are read, so a span past the end gives zeros, not a bad read.
 * envelopeBlocks is a series of rmsLevel calls, the two correlations share one accumulator, and
 * the band functions for a single range end in onePoleBandSharesOfSpans, which runs the filters
 * once for a whole list of ranges. No state survives a call.
 */
#include "render/quality/QualityMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvo
{
namespace
{
/** [start, start + length) limited to the buffer; empty when nothing of it lies inside. */
struct SampleRange
{
    int64_t begin = 0;
    int64_t end = 0;
    bool empty() const { return end <= begin; }
};

SampleRange clampedRange(const juce::AudioBuffer<float>& buffer, int start, int length)
{
    const int64_t samples = buffer.getNumSamples();
    if (length <= 0 || buffer.getNumChannels() <= 0)
        return {};
    // The sum is taken in 64 bits, so a large start plus length cannot overflow. For 100 samples,
    // start 90 and length 20 give [90, 100), start -10 and length 30 give [0, 20), and start 120
    // gives an empty [100, 100).
    return { std::clamp<int64_t>(start, 0, samples), std::min<int64_t>(int64_t { start } + length, samples) };
}

double square(double x)
{
    return x * x;
}

/** Sums of the products of two signals, sample by sample, in double precision. */
struct Products
{
    void add(const float* x, const float* y, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            xy += static_cast<double>(x[i]) * y[i];
            xx += square(x[i]);
            yy += square(y[i]);
        }
    }

    double xy = 0.0, xx = 0.0, yy = 0.0;
};
} // namespace

float rmsLevel(const juce::AudioBuffer<float>& buffer, int start, int length)
{
    const auto range = clampedRange(buffer, start, length);
    if (range.empty())
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int64_t i = range.begin; i < range.end; ++i)
            sum += square(x[i]);
    }
    // Samples of all channels share one divisor: a constant 0.5 on the left and silence on the
    // right give sqrt(0.25 / 2), about 0.354.
    const double count = static_cast<double>(range.end - range.begin) * buffer.getNumChannels();
    return static_cast<float>(std::sqrt(sum / count));
}

std::vector<float> envelopeBlocks(const juce::AudioBuffer<float>& buffer, int blockSize)
{
    std::vector<float> blocks;
    if (blockSize <= 0)
        return blocks;
    const int count = buffer.getNumSamples() / blockSize;
    blocks.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        blocks.push_back(rmsLevel(buffer, k * blockSize, blockSize));
    return blocks;
}

float stereoCorrelation(const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return 1.0f;
    Products p;
    p.add(buffer.getReadPointer(0), buffer.getReadPointer(1), buffer.getNumSamples());
    // No mean is subtracted, so an offset common to both channels counts as correlation.
    const double root = std::sqrt(p.xx * p.yy);
    return root < 1e-10 ? 1.0f : static_cast<float>(p.xy / root);
}

float waveformCorrelation(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Products p;
    const int length = std::min(a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < std::min(a.getNumChannels(), b.getNumChannels()); ++c)
        p.add(a.getReadPointer(c), b.getReadPointer(c), length);
    // Products are pooled over the channels before the division, so a louder channel weighs more
    // than a quiet one.
    const double root = std::sqrt(p.xx * p.yy);
    return root < 1e-10 ? 0.0f : static_cast<float>(p.xy / root);
}

BandShares bandEnergyFractions(const juce::AudioBuffer<float>& buffer, int start, int length, double sampleRate)
{
    if (!(sampleRate > 0.0))
        return {};
    // A pole is exp(-2 pi f / rate): at 48000 Hz about 0.977 for 180 Hz and 0.750 for 2200 Hz.
    return onePoleBandShares(buffer, start, length, std::exp(-2.0 * juce::MathConstants<double>::pi * 180.0 / sampleRate),
                             std::exp(-2.0 * juce::MathConstants<double>::pi * 2200.0 / sampleRate));
}

BandShares onePoleBandShares(const juce::AudioBuffer<float>& buffer, int start, int length, double lowPole,
                             double midPole)
{
    return onePoleBandSharesOfSpans(buffer, { { start, length } }, lowPole, midPole).front();
}

std::vector<BandShares> onePoleBandSharesOfSpans(const juce::AudioBuffer<float>& buffer,
                                                 const std::vector<SampleSpan>& spans, double lowPole, double midPole)
{
    std::vector<SampleRange> ranges;
    int64_t filteredEnd = 0; // the filters run from sample 0 to the end of the last span
    for (const auto& span : spans)
    {
        // Empty ranges are kept too, so that result k still belongs to span k.
        ranges.push_back(clampedRange(buffer, span.start, span.length));
        if (!ranges.back().empty())
            filteredEnd = std::max(filteredEnd, ranges.back().end);
    }
    struct Energies
    {
        double low = 0.0, mid = 0.0, high = 0.0;
    };
    std::vector<Energies> sums(ranges.size());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        // Filter state and range index restart for each channel; carried over, one channel's end
        // would leak into the next one's start.
        double y1 = 0.0, y2 = 0.0;
        size_t r = 0;
        for (int64_t i = 0; i < filteredEnd; ++i)
        {
            // The filters are recursive: one NaN let in would stay in y1 and y2 for the rest of
            // the channel.
            const double v = std::isfinite(x[i]) ? x[i] : 0.0;
            y1 = (1.0 - lowPole) * v + lowPole * y1;
            y2 = (1.0 - midPole) * v + midPole * y2;
            // The index only moves forward. With overlapping spans the later one would lose the
            // shared samples, and with spans out of order an earlier one would be skipped.
            while (r < ranges.size() && (ranges[r].empty() || i >= ranges[r].end))
                ++r;
            if (r == ranges.size() || i < ranges[r].begin)
                continue;
            sums[r].low += square(y1);
            // The three parts add up to v, but their squares do not add up to v squared, so the
            // shares are taken of the parts' own total.
            sums[r].mid += square(y2 - y1);
            sums[r].high += square(v - y2);
        }
    }
    std::vector<BandShares> shares(sums.size());
    for (size_t r = 0; r < sums.size(); ++r)
        if (const double total = sums[r].low + sums[r].mid + sums[r].high; total > 1e-12)
            shares[r] = { static_cast<float>(sums[r].low / total), static_cast<float>(sums[r].mid / total),
                          static_cast<float>(sums[r].high / total) };
    return shares;
}

float bandShareDistance(const BandShares& a, const BandShares& b) noexcept
{
    return std::abs(a.low - b.low) + std::abs(a.mid - b.mid) + std::abs(a.high - b.high);
}
} // namespace orvo
