#include "render/BeatAlignment.h"

#include "dsp/Units.h"
#include "pipelines/Targets.h"
#include "render/Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvo
{
namespace
{
/** Mean magnitude over the channels at every sample. */
std::vector<float> meanMagnitude(const juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels(), length = audio.getNumSamples();
    std::vector<float> envelope(static_cast<size_t>(length), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int i = 0; i < length; ++i)
            envelope[static_cast<size_t>(i)] += std::abs(x[i]);
    }
    for (auto& value : envelope)
        value /= static_cast<float>(channels);
    return envelope;
}

/** Offsets of the loudest point within +-window samples of every beat whose loudest point
    passes 18 % of the loop's peak; beats stop at the end of the loop. */
std::vector<int> hitOffsets(const std::vector<float>& envelope, double beatLength, int64_t beats, int window)
{
    const auto length = static_cast<int64_t>(envelope.size());
    const float loudest = *std::max_element(envelope.begin(), envelope.end());
    std::vector<int> offsets;
    for (int64_t k = 0; k < beats; ++k)
    {
        const int64_t centre = std::llround(static_cast<double>(k) * beatLength);
        if (centre >= length)
            break;
        float value = 0.0f;
        int64_t position = centre;
        for (int64_t j = std::max<int64_t>(centre - window, 0); j <= std::min(centre + window, length - 1); ++j)
            if (envelope[static_cast<size_t>(j)] > value)
                value = envelope[static_cast<size_t>(j)], position = j;
        if (value > 0.18f * loudest)
            offsets.push_back(static_cast<int>(position - centre));
    }
    return offsets;
}

double blockRms(const juce::AudioBuffer<float>& audio, int start, int length)
{
    return std::sqrt(blockMeanSquare(audio, start, length));
}
} // namespace

void alignLoopToBeatGrid(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                         double sampleRate)
{
    const int length = audio.getNumSamples();
    if (!isLoopTarget(targetType, recipe.targetVariant) || audio.getNumChannels() <= 0 || length < 512
        || !(recipe.bpm > 0.0f) || !isUsableRate(sampleRate))
        return;
    const double beatLength = std::max(1.0, sampleRate * 60.0 / recipe.bpm);
    const int64_t beats = std::max<int64_t>(1, int64_t { recipe.bars } * 4); // four beats a bar, whatever the metre
    const int window = std::min(truncateSamples(sampleRate * 0.12), truncateSamples(beatLength / 3.0));
    if (window < 32)
        return;
    const auto envelope = meanMagnitude(audio);
    if (*std::max_element(envelope.begin(), envelope.end()) < 0.0001f)
        return;

    auto offsets = hitOffsets(envelope, beatLength, beats, window);
    if (offsets.empty())
        return;
    std::sort(offsets.begin(), offsets.end());
    const int median = offsets[offsets.size() / 2]; // the upper one of an even count
    const int least = std::max(16, truncateSamples(sampleRate * 0.004));
    if (std::abs(median) > least && std::abs(median) < beatLength / 2.0)
        rotateBuffer(audio, median);
}

void rotateBuffer(juce::AudioBuffer<float>& audio, int shift)
{
    const int length = audio.getNumSamples();
    if (length < 2 || shift == 0)
        return;
    const int first = ((shift % length) + length) % length;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* x = audio.getWritePointer(c);
        std::rotate(x, x + first, x + length);
    }
}

void applyLoopGate(juce::AudioBuffer<float>& audio, int targetType, double sampleRate)
{
    const int channels = audio.getNumChannels(), length = audio.getNumSamples();
    if ((targetType != BassLoop && targetType != SynthLoop && targetType != MelodicLoop) || channels <= 0
        || length < 512 || !isUsableRate(sampleRate))
        return;
    const double peak = audio.getMagnitude(0, length);
    if (peak < 0.001)
        return;
    const double rms = blockRms(audio, 0, length);
    const double closed = targetType == BassLoop ? std::max(rms * 0.18, peak * 0.014)
                                                 : std::max(rms * 0.24, peak * 0.022);
    const double open = 2.6 * closed;
    const double follow = 1.0 - std::pow(0.92, 44100.0 / sampleRate);
    const int block = std::max(64, truncateSamples(sampleRate * 0.01));

    float* const* samples = audio.getArrayOfWritePointers();
    double gain = 1.0;
    for (int start = 0; start < length; start += block)
    {
        const int count = std::min(block, length - start);
        const double level = blockRms(audio, start, count);
        const double goal = level <= closed ? 0.0 : level >= open ? 1.0 : (level - closed) / (open - closed);
        for (int i = start; i < start + count; ++i)
        {
            gain += (goal - gain) * follow;
            for (int c = 0; c < channels; ++c)
                samples[c][i] *= static_cast<float>(gain);
        }
    }
}
} // namespace orvo
