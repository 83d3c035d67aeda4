/*
 * Keeps the bookkeeping of one render, so that a pipeline's own code only has to move audio. A run
 * first settles its length, then passes through stages that report progress and poll the cancel
 * flag, and ends in failure() or complete(). Length checks and cancelling leave their message in
 * the shared result, which both endings move from, so a run is meant to end once.
 */
#include "pipelines/BasePipeline.h"

#include "analysis/SourceDnaBuilder.h"
#include "dsp/BufferOps.h"
#include "pipelines/RenderLength.h"
#include "pipelines/Targets.h"

#include <algorithm>

namespace orvo
{
std::vector<std::string> BasePipeline::getStyleNames() const
{
    return pipelineStyleNames(getTargetType());
}

PipelineRun::PipelineRun(const std::atomic<bool>& cancelFlag, PipelineProgress progressCallback,
                         const SourceDNA* sharedSourceMap)
    : cancel(cancelFlag), progress(std::move(progressCallback)),
      startMs(juce::Time::getMillisecondCounterHiRes()), sharedMap(sharedSourceMap)
{
}

// A shared map is returned as it is, whatever layers are asked for. Otherwise the first call
// builds one and later calls reuse it, so the returned reference depends on the run staying alive.
const SourceDNA& PipelineRun::sourceMap(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                        double sampleRate, MapLayers layers)
{
    if (sharedMap != nullptr)
        return *sharedMap;
    if (!ownMap)
        ownMap = buildSourceDna(source, analysis, sampleRate, { layers, {} });
    return *ownMap;
}

int PipelineRun::targetLength(const juce::AudioBuffer<float>& source, const PipelineParams& params,
                              double sampleRate, int workingChannels)
{
    return withinBudget(source, computeTargetLength(source, params, sampleRate, result), workingChannels);
}

int PipelineRun::ownLength(const juce::AudioBuffer<float>& source, double sampleRate, double length,
                           int workingChannels)
{
    return withinBudget(source, checkRenderLength(source, sampleRate, length, result), workingChannels);
}

// A length of 0 means an earlier check failed, and it passes through so that its message is kept.
int PipelineRun::withinBudget(const juce::AudioBuffer<float>& source, int length, int workingChannels)
{
    if (length == 0)
        return 0;
    // Pipelines that widen the source to stereo hold more samples than the source's channels say.
    const int channels = std::max(workingChannels, source.getNumChannels());
    return fitsRenderBudget(channels, length, result) ? length : 0;
}

bool PipelineRun::beginStage(float fraction, const std::string& text)
{
    reportStage(fraction, text);
    return continueStage();
}

bool PipelineRun::continueStage()
{
    if (!cancel.load())
        return true;
    result.message = "Cancelled";
    return false;
}

void PipelineRun::reportStage(float fraction, const std::string& text)
{
    if (progress)
        progress(fraction, text);
}

// Moves only the message into a fresh result, so no partly filled audio or timing gets out.
PipelineResult PipelineRun::failure()
{
    PipelineResult failed;
    failed.message = std::move(result.message);
    return failed;
}

PipelineResult PipelineRun::failure(std::string message)
{
    result.message = std::move(message);
    return failure();
}

PipelineResult PipelineRun::complete(juce::AudioBuffer<float> audio)
{
    result.audio = std::move(audio);
    result.ok = true;
    // Clears text left by an earlier step, so a successful result carries no message.
    result.message.clear();
    result.elapsedMs = static_cast<float>(juce::Time::getMillisecondCounterHiRes() - startMs);
    reportStage(1.0f, "Done");
    return std::move(result);
}
} // namespace orvo
