#pragma once

#include "dsp/Units.h"
#include "model/Records.h"

// Recipe values as the pipelines read them: a control that is not a finite number counts as its
// documented default, the value a fresh recipe holds, so no NaN reaches a length or a level.
namespace orvo
{
inline constexpr PipelineParams defaultRecipe {};

/** A float field of the recipe, e.g. recipeControl(params, &PipelineParams::param1). */
inline float recipeControl(const PipelineParams& params, float PipelineParams::*field) noexcept
{
    return finiteOr(params.*field, defaultRecipe.*field);
}

/** A float field of the recipe's render profile, e.g. &RenderProfile::punchGain. */
inline float profileControl(const PipelineParams& params, float RenderProfile::*field) noexcept
{
    return finiteOr(params.profile.*field, defaultRecipe.profile.*field);
}

/** The whole recipe read that way, for a pipeline that reads many of its values: every control,
    advanced value, region weight and profile value that is not finite becomes its default; the
    tempo stays as it is (the length check refuses a tempo that is not a number). */
PipelineParams withFiniteControls(PipelineParams params);
} // namespace orvo
