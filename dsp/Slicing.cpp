#include "dsp/Slicing.h"

#include "dsp/BufferOps.h"
#include "dsp/SpliceStretch.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

namespace orvo
{
namespace
{
constexpr int minSliceSamples = 64;

/** Levels of the whole material and the cut-point search radius, measured once per call. */
struct MaterialMeasures
{
    float peak = 0.0f;
    float rms = 0.0f;
    int radius = 1;
};

MaterialMeasures measureMaterial(const juce::AudioBuffer<float>& material, double sampleRate)
{
    return { bufferPeak(material), bufferRms(material), std::max(1, msToSamples(4.0, sampleRate)) };
}

float relativeLevel(const juce::AudioBuffer<float>& slice, float materialRms)
{
    return std::clamp(bufferRms(slice) / materialRms, 0.0f, 1.0f);
}

float largestAbsAt(const juce::AudioBuffer<float>& buffer, int index)
{
    float value = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        value = std::max(value, std::abs(buffer.getSample(c, index)));
    return value;
}

/** Ends the piece at the quietest point of its last 46 ms (at most a quarter of it) when the
    sound rises again after that point by more than 12 dB: the start of the next sound reaching
    into the piece. Its cut may lie a few ms inside the next hit, and a separated layer smears
    every hit up to a frame ahead of itself; played alone, that rise is one more attack. */
void trimRisingTail(juce::AudioBuffer<float>& buffer, double sampleRate)
{
    constexpr int block = 64;
    const int n = buffer.getNumSamples();
    const int blocks = std::min(msToSamples(46.0, sampleRate), n / 4) / block;
    if (blocks < 2 || buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
        return;
    const int from = n - blocks * block;
    int quietest = 0;
    float quietestPeak = std::numeric_limits<float>::max(), riseAfter = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        float peak = 0.0f;
        for (int i = from + b * block; i < from + (b + 1) * block; ++i)
            peak = std::max(peak, largestAbsAt(buffer, i));
        if (peak < quietestPeak)
        {
            quietest = b;
            quietestPeak = peak;
            riseAfter = 0.0f;
        }
        riseAfter = std::max(riseAfter, b > quietest ? peak : 0.0f);
    }
    if (riseAfter > 4.0f * quietestPeak)
        buffer.setSize(buffer.getNumChannels(), from + (quietest + 1) * block, true, false, true);
}

/** Steps shared by both slicers once a segment's range is snapped: copy, trim, gate, fade and
    measure. Nothing when the range is too short or the piece too quiet. */
std::optional<SourceSlice> cutSegment(const juce::AudioBuffer<float>& material, const SourceSegment& segment,
                                      int start, int end, const MaterialMeasures& measures, double sampleRate,
                                      float fundamentalHz)
{
    if (end - start < minSliceSamples)
        return std::nullopt;
    auto audio = sliceBuffer(material, start, end);
    trimLeadingSilence(audio, sampleRate, segment.transient);
    trimRisingTail(audio, sampleRate);
    if (!isSliceAudible(audio, measures.peak, measures.rms))
        return std::nullopt;
    applySliceEdgeFades(audio);
    float rms = segment.rms;
    if (measures.rms > 1e-7f)
        rms = std::max(relativeLevel(audio, measures.rms), segment.rms);
    return SourceSlice { std::move(audio), fundamentalHz, rms, segment.zeroCrossingRate, segment.transient, start };
}

/** Start and end (exclusive) snapped to quiet zero crossings; the end search keeps the slice
    at least 64 samples long and within endLimit (the last usable crossing index). */
std::pair<int, int> snapRange(const juce::AudioBuffer<float>& material, int start, int end, int radius,
                              int startLowest, int endLimit)
{
    const int n = material.getNumSamples();
    const int s = findSplicePoint(material, start, radius, startLowest, std::max(startLowest, end - minSliceSamples));
    const int e = findSplicePoint(material, std::max(s + minSliceSamples - 1, end - 1), radius,
                                  std::min(s + minSliceSamples - 1, n - 2), endLimit)
                  + 1;
    return { s, e };
}

/** Sort key that puts NaN last, so a broken level can never break the sort's ordering. */
float sortKey(float value)
{
    return std::isnan(value) ? -std::numeric_limits<float>::infinity() : value;
}

/** Copies of the first `count` slices by descending key; ties keep list order. */
std::vector<SourceSlice> pickByKey(const std::vector<SourceSlice>& slices, int count,
                                   float (*key)(const SourceSlice&))
{
    std::vector<size_t> order(slices.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return sortKey(key(slices[a])) > sortKey(key(slices[b]));
    });
    const auto taken = std::min(order.size(), static_cast<size_t>(std::max(count, 0)));
    std::vector<SourceSlice> picked;
    picked.reserve(taken);
    for (size_t i = 0; i < taken; ++i)
        picked.push_back(slices[order[i]]);
    return picked;
}

} // namespace

std::vector<SourceSlice> extractSlices(const juce::AudioBuffer<float>& source, const SourceDNA& dna, double sampleRate)
{
    std::vector<SourceSlice> slices;
    if (dna.segments.empty())
        return slices;
    const auto measures = measureMaterial(source, sampleRate);
    const int n = source.getNumSamples();
    for (const auto& segment : dna.segments)
    {
        int s = std::clamp(segment.startSample, 0, n);
        int e = std::clamp(segment.endSample, s, n);
        if (e - s >= minSliceSamples && n > 1)
            std::tie(s, e) = snapRange(source, s, e, measures.radius, 0, n - 2);
        if (auto slice = cutSegment(source, segment, s, e, measures, sampleRate, dna.fundamentalHz))
            slices.push_back(std::move(*slice));
    }
    return slices;
}

std::vector<SourceSlice> collectSlices(const juce::AudioBuffer<float>& source, const SourceDNA& dna, int regionStart,
                                       int regionEnd, double sampleRate)
{
    const int n = source.getNumSamples();
    const int l = std::clamp(regionStart, 0, n);
    const int m = std::clamp(regionEnd, l, n);
    if (m - l < minSliceSamples)
        return extractSlices(source, dna, sampleRate);

    const auto measures = measureMaterial(source, sampleRate);
    std::vector<SourceSlice> slices;
    for (const auto& segment : dna.segments)
    {
        // A segment outside the region gives e < s; clamping e keeps the difference defined.
        int s = std::max(segment.startSample, l);
        int e = std::clamp(segment.endSample, l, m);
        if (e - s >= minSliceSamples && n >= 2)
            std::tie(s, e) = snapRange(source, s, e, measures.radius, l, std::min(m - 1, n - 2));
        if (auto slice = cutSegment(source, segment, s, e, measures, sampleRate, dna.fundamentalHz))
            slices.push_back(std::move(*slice));
    }
    if (!slices.empty())
        return slices;

    // No usable segment: the whole region as one slice, trimmed with the tight thresholds.
    auto audio = sliceBuffer(source, l, m);
    trimLeadingSilence(audio, sampleRate, true);
    if (!isSliceAudible(audio, measures.peak, measures.rms))
        return slices;
    applySliceEdgeFades(audio);
    const float rms = measures.rms > 1e-7f ? relativeLevel(audio, measures.rms) : 0.75f;
    slices.push_back({ std::move(audio), dna.fundamentalHz, rms, 0.5f, false, l });
    return slices;
}

std::vector<SourceSlice> pickTopSlices(const std::vector<SourceSlice>& slices)
{
    return pickByKey(slices, 4, [](const SourceSlice& slice) { return slice.rms; });
}

std::vector<SourceSlice> pickSlices(const std::vector<SourceSlice>& slices, int count)
{
    return pickByKey(slices, count, [](const SourceSlice& slice) {
        return static_cast<float>(slice.audio.getNumSamples()) * slice.rms * (slice.transient ? 0.3f : 1.0f);
    });
}

std::vector<ClassifiedSlice> classifyDrumHits(const std::vector<SourceSlice>& slices)
{
    std::vector<ClassifiedSlice> classified;
    classified.reserve(slices.size());
    for (const auto& slice : slices)
    {
        const float z = slice.zeroCrossingRate, r = slice.rms;
        const int n = slice.audio.getNumSamples();
        if (slice.transient && z < 0.3f && r > 0.3f)
            classified.push_back({ slice, DrumKick, (1.0f - z) * r });
        else if (slice.transient && z > 0.3f && z < 0.7f)
            classified.push_back({ slice, DrumSnare, r * z });
        else if (z > 0.6f || (n < 4000 && z > 0.4f))
            classified.push_back({ slice, DrumHat, z });
        else
            classified.push_back({ slice, DrumPerc, 0.3f });
    }
    return classified;
}

int findSoundStart(const juce::AudioBuffer<float>& buffer, double sampleRate, bool transientLike)
{
    const int n = buffer.getNumSamples();
    if (n <= 255 || buffer.getNumChannels() <= 0 || !isUsableRate(sampleRate) || buffer.hasBeenCleared())
        return -1;
    const int headLength = std::min(msToSamples(750.0, sampleRate), n);
    float head = 0.0f;
    for (int i = 0; i < headLength; ++i)
        head = std::max(head, largestAbsAt(buffer, i));
    if (head < 1e-5f)
        return -1;

    const float threshold = std::max((transientLike ? 0.055f : 0.03f) * head, 3.5e-4f);
    const int searchEnd = std::min(msToSamples(600.0, sampleRate), n - 64);
    for (int i = 0; i < searchEnd; ++i)
        if (largestAbsAt(buffer, i) >= threshold)
            return i;
    return -1;
}

void trimLeadingSilence(juce::AudioBuffer<float>& buffer, double sampleRate, bool transientLike)
{
    // The sound starts at least 64 samples before the end and the pre-roll is at least 80
    // samples, so the trimmed piece always keeps more than 127 samples.
    const int first = findSoundStart(buffer, sampleRate, transientLike);
    if (first < 0)
        return;
    const int preRoll = std::max(msToSamples(transientLike ? 2.0 : 3.5, sampleRate), 80);
    if (first > preRoll)
        buffer = sliceBuffer(buffer, first - preRoll, buffer.getNumSamples());
}

void applySliceEdgeFades(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int m = std::min(n / 4, 64);
    if (m <= 0 || buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c);
        for (int j = 0; j < m; ++j)
        {
            const float gain = static_cast<float>(j) / static_cast<float>(m);
            x[j] *= gain;
            x[n - 1 - j] *= gain;
        }
    }
}

bool isSliceAudible(const juce::AudioBuffer<float>& slice, float sourcePeak, float sourceRms)
{
    return bufferPeak(slice) >= std::max(0.012f * sourcePeak, 8e-4f)
           && bufferRms(slice) >= std::max(0.01f * sourceRms, 8e-5f);
}
} // namespace orvo
