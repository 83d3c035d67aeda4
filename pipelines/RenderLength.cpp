/*
 * Turns a recipe's musical length into a sample count and refuses lengths that cannot be rendered.
 * A failure is written into the result and signalled by 0 or false; on success the result is left
 * untouched.
 */
#include "pipelines/RenderLength.h"

#include "dsp/Units.h"

#include <cmath>

namespace orvo
{
namespace
{
bool recipeLengthValid(const PipelineParams& params)
{
    // The lower tempo bound also keeps the division in computeTargetLength away from zero.
    return std::isfinite(params.bpm) && params.bpm >= 60.0f && params.bpm <= 220.0f && params.bars >= 1
           && params.bars <= 64 && params.beatsPerBar >= 1 && params.beatsPerBar <= 32;
}

int failWith(PipelineResult& result, const char* message)
{
    result.ok = false;
    result.message = message;
    return 0;
}

int failOnBudget(PipelineResult& result)
{
    return failWith(result, renderBudgetText);
}

} // namespace

int computeTargetLength(const juce::AudioBuffer<float>& source, const PipelineParams& params, double sampleRate,
                        PipelineResult& result)
{
    if (!recipeLengthValid(params))
        return failWith(result, "Invalid source or target length");
    // For example, 4 bars of 4 beats at 120 BPM and 48000 Hz give 16 * 60 / 120 * 48000 = 384000
    // samples.
    const double length = static_cast<double>(params.bars) * params.beatsPerBar * 60.0 / params.bpm * sampleRate;
    return checkRenderLength(source, sampleRate, length, result);
}

int checkRenderLength(const juce::AudioBuffer<float>& source, double sampleRate, double length,
                      PipelineResult& result)
{
    const int channels = source.getNumChannels();
    // The length test is negated so that NaN, which fails every ordered comparison, is refused
    // too.
    if (channels < 1 || channels > kMaxRenderChannels || source.getNumSamples() <= 0 || !isRenderRate(sampleRate)
        || !(length >= 1.0))
        return failWith(result, "Invalid source or target length");
    // Checked in double before the cast below, because converting a value beyond int range is
    // undefined.
    if (length > 2147483647.0 || static_cast<double>(channels) * length > static_cast<double>(kRenderSampleBudget))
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
