#include "render/Publish.h"

#include "render/AdvancedFx.h"
#include "render/QualityChecks.h"
#include "render/QualityReport.h"

#include <array>
#include <string>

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

/** Finishes the four variations; the ones that come out silent are emptied and named in the
    message. True when at least one survived. */
bool finishVariations(RenderJobResult& result, const PipelineParams& jobRecipe, int targetType, double sampleRate)
{
    bool anySurvived = false;
    for (auto& [name, variation] : namedVariations(result.variations))
    {
        applyAdvancedFx(variation.audio, jobRecipe, targetType, sampleRate);
        copyUserControls(jobRecipe, variation.params);
        if (isSilent(variation.audio))
        {
            variation.audio.setSize(0, 0);
            variation.report = {};
            appendSentence(result.message,
                           std::string("Variation ") + name + " is silent after finishing and was not published");
            continue;
        }
        variation.report = buildQualityReport(variation.audio, targetType, variation.params, sampleRate);
        anySurvived = true;
    }
    return anySurvived;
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
                           double sampleRate)
{
    if (!result.ok)
        return;
    if (!result.hasVariations)
    {
        applyAdvancedFx(result.audio, jobRecipe, targetType, sampleRate);
        if (isSilent(result.audio))
            return failWith(result, silentResultText);
    }
    else if (!finishVariations(result, jobRecipe, targetType, sampleRate))
        return failWith(result, result.message);
    else
        result.audio.makeCopyOf(result.variations.A.audio);

    if (!result.hasPublished)
        return;
    if (result.audio.getNumSamples() == 0) // variation A was not published
    {
        result.published = {};
        result.hasPublished = false;
        return;
    }
    result.published.audio.makeCopyOf(result.audio);
    copyUserControls(jobRecipe, result.published.params);
    result.published.report = result.hasVariations
                                  ? result.variations.A.report
                                  : buildQualityReport(result.published.audio, targetType, result.published.params,
                                                       sampleRate);
}
} // namespace orvo
