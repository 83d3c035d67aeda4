#include "render/Publish.h"

#include "render/AdvancedFx.h"
#include "render/quality/QualityChecks.h"
#include "render/quality/QualityReport.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace orvo
{
namespace
{
/** Silent as the Silence check has it (RMS at or under -60 dBFS), or without samples. */
bool isSilent(const juce::AudioBuffer<float>& audio)
{
    return audio.getNumSamples() == 0 || !checkSilence(audio).passed;
}

struct NamedVariation
{
    const char* name;
    ScoredCandidate& candidate;
};

std::array<NamedVariation, 4> namedVariations(VariationSet& set)
{
    return { { { "A (Best)", set.A }, { "B (Clean)", set.B }, { "C (Wild)", set.C }, { "D (Dark)", set.D } } };
}

void appendSentence(std::string& message, const std::string& sentence)
{
    message += (message.empty() ? "" : "; ") + sentence;
}

/** Finishes one variation and measures it again; false, with nothing measured, when it came
    out silent. */
bool finishVariation(ScoredCandidate& variation, const PipelineParams& jobRecipe, int targetType, double sampleRate)
{
    applyAdvancedFx(variation.audio, jobRecipe, targetType, sampleRate);
    copyUserControls(jobRecipe, variation.params);
    if (isSilent(variation.audio))
        return false;
    variation.report = buildQualityReport(variation.audio, targetType, variation.params, sampleRate);
    return true;
}

/** The result's audio, and the published candidate's when there is one, become copies of the
    finished variation A; both stay empty when A did not survive. */
void showVariationA(RenderJobResult& result, bool survived)
{
    const auto& a = result.variations.A.audio;
    if (survived)
        result.audio.makeCopyOf(a);
    else
        result.audio = {};
    if (result.hasPublished && survived)
        result.published.audio.makeCopyOf(a);
}

/** Finishes the four variations, on the pool when there is one (A's task also makes the copies
    of A that the result shows); the ones that come out silent are emptied and named in the
    message, in the order A to D. True when at least one survived. */
bool finishVariations(RenderJobResult& result, const PipelineParams& jobRecipe, int targetType, double sampleRate,
                      RenderJobPool* pool)
{
    const auto variations = namedVariations(result.variations);
    std::array<bool, variations.size()> survived {};
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < variations.size(); ++i)
        tasks.emplace_back([&, i] {
            survived[i] = finishVariation(variations[i].candidate, jobRecipe, targetType, sampleRate);
            if (i == 0)
                showVariationA(result, survived[i]);
        });
    if (pool != nullptr)
        pool->runTogether(tasks);
    else
        for (const auto& task : tasks)
            task();

    for (size_t i = 0; i < variations.size(); ++i)
    {
        if (survived[i])
            continue;
        auto& variation = variations[i].candidate;
        variation.audio.setSize(0, 0);
        variation.report = {};
        appendSentence(result.message, std::string("Variation ") + variations[i].name
                                           + " is silent after finishing and was not published");
    }
    return std::find(survived.begin(), survived.end(), true) != survived.end();
}

void failWith(RenderJobResult& result, const std::string& message)
{
    result.ok = false;
    result.message = message;
    result.audio.setSize(0, 0);
    result.hasVariations = result.hasPublished = false;
    result.variations = {};
    result.published = {};
}

void publishVariations(RenderJobResult& result, const PipelineParams& jobRecipe, int targetType, double sampleRate,
                       RenderJobPool* pool)
{
    if (!finishVariations(result, jobRecipe, targetType, sampleRate, pool))
        return failWith(result, result.message);
    if (!result.hasPublished)
        return;
    if (result.audio.getNumSamples() == 0) // variation A was not published
    {
        result.published = {};
        result.hasPublished = false;
        return;
    }
    copyUserControls(jobRecipe, result.published.params);
    result.published.report = result.variations.A.report;
}
} // namespace

void copyUserControls(const PipelineParams& jobRecipe, PipelineParams& rendered)
{
    rendered.advancedTone = jobRecipe.advancedTone;
    rendered.advancedTexture = jobRecipe.advancedTexture;
    rendered.advancedSpace = jobRecipe.advancedSpace;
    rendered.advancedRhythm = jobRecipe.advancedRhythm;
    rendered.advancedToneCopy = jobRecipe.advancedToneCopy;
}

void publishWithAdvancedFx(RenderJobResult& result, const PipelineParams& jobRecipe, int targetType,
                           double sampleRate, RenderJobPool* pool)
{
    if (!result.ok)
        return;
    if (result.hasVariations)
        return publishVariations(result, jobRecipe, targetType, sampleRate, pool);
    applyAdvancedFx(result.audio, jobRecipe, targetType, sampleRate);
    if (isSilent(result.audio))
        return failWith(result, silentResultText);
    if (!result.hasPublished)
        return;
    result.published.audio.makeCopyOf(result.audio);
    copyUserControls(jobRecipe, result.published.params);
    result.published.report =
        buildQualityReport(result.published.audio, targetType, result.published.params, sampleRate);
}
} // namespace orvo
