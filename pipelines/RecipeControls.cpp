/*
 * Replaces the non-finite floats of a recipe by the values in defaultRecipe, working on a copy
 * taken by value and returned. Single controls and profile values are reached through lists of
 * member pointers, the advanced groups and region weights through loops over their elements. Only
 * finiteness is dealt with here: limiting a value to a range stays with the code that uses it.
 */
#include "pipelines/RecipeControls.h"

namespace orvo
{
namespace
{
void makeFinite(float& value, float fallback)
{
    value = finiteOr(value, fallback);
}

void makeFinite(EightValues& values, const EightValues& fallbacks)
{
    // Each element falls back to the default at its own index, so one bad value leaves its
    // neighbours as they were.
    for (size_t i = 0; i < values.size(); ++i)
        makeFinite(values[i], fallbacks[i]);
}

void makeProfileFinite(PipelineParams& params)
{
    // A float field missing from this list passes through unchecked, so a new profile value has to
    // be added here.
    float RenderProfile::*const fields[] {
        &RenderProfile::layerThreshold, &RenderProfile::harmonicWeight, &RenderProfile::transientWeight,
        &RenderProfile::noiseWeight,    &RenderProfile::punchGain,      &RenderProfile::spaceGain,
        &RenderProfile::densityGain,    &RenderProfile::subGain,        &RenderProfile::textureGain,
        &RenderProfile::widthGain,      &RenderProfile::toneTilt,       &RenderProfile::characterAmount,
        &RenderProfile::roughness,
    };
    for (const auto field : fields)
        params.profile.*field = profileControl(params, field);
}
} // namespace

PipelineParams withFiniteControls(PipelineParams params)
{
    float PipelineParams::*const controls[] {
        &PipelineParams::intensity, &PipelineParams::param1,    &PipelineParams::param2,
        &PipelineParams::param3,    &PipelineParams::param4,    &PipelineParams::auxAmount,
        &PipelineParams::swing,     &PipelineParams::density,   &PipelineParams::ghostNotes,
        &PipelineParams::hatPerc,   &PipelineParams::smoothness,
    };
    for (const auto field : controls)
        params.*field = recipeControl(params, field);
    EightValues PipelineParams::*const groups[] {
        &PipelineParams::advancedTone, &PipelineParams::advancedTexture, &PipelineParams::advancedSpace,
        &PipelineParams::advancedRhythm, &PipelineParams::advancedToneCopy,
    };
    for (const auto group : groups)
        makeFinite(params.*group, defaultRecipe.*group);
    for (auto& region : params.regions)
        makeFinite(region.weight, SourceRegion {}.weight);
    makeProfileFinite(params);
    return params;
}
} // namespace orvo
