#include "pipelines/RenderLength.h"

#include <cmath>

namespace orvo
{
namespace
{
bool renderRateValid(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= 1000.0 && sampleRate <= 768000.0;
}

bool recipeLengthValid(const PipelineParams& params)
{
    return std::isfinite(params.bpm) && params.bpm >= 60.0f && params.bpm <= 220.0f && params.bars >= 1
           && params.bars <= 64 && params.beatsPerBar >= 1 && params.beatsPerBar <= 32;
}

int failOnBudget(PipelineResult& result)
{
    result.ok = false;
    result.message = "Target exceeds the 512 MiB PCM render budget";
    return 0;
}

} // namespace

int computeTargetLength(const juce::AudioBuffer<float>& source, const PipelineParams& params, double sampleRate,
                        PipelineResult& result)
{
    const int channels = source.getNumChannels();
    if (channels < 1 || channels > kMaxRenderChannels || source.getNumSamples() <= 0 || !renderRateValid(sampleRate)
        || !recipeLengthValid(params))
    {
        result.ok = false;
        result.message = "Invalid source or target length";
        return 0;
    }
    const double length = static_cast<double>(params.bars) * params.beatsPerBar * 60.0 / params.bpm * sampleRate;
    if (!std::isfinite(length) || length < 1.0 || length > 2147483647.0
        || static_cast<double>(channels) * length > static_cast<double>(kRenderSampleBudget))
        return failOnBudget(result);
    return static_cast<int>(length);
}

bool fitsRenderBudget(int channels, int64_t length, PipelineResult& result)
{
    if (!exceedsRenderBudget(channels, length))
        return true;
    failOnBudget(result);
    return false;
}

} // namespace orvo
