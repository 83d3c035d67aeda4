#pragma once

#include "model/Records.h"
#include "render/RenderJobPool.h"
#include "render/RenderRecords.h"

// The last stage of every render job: the advanced values and the finishing chain applied to
// the result and to every variation, the recipes of the variations made to say how they were
// finished, and their reports measured again on the finished sound.
namespace orvo
{
/** Writes the job's advanced values (the four groups and the tone copy) into a rendered
    recipe. Everything else stays the recipe's own: its style, loop-engine values and the rest
    describe what was rendered, which jittered and Smart Random recipes choose for themselves. */
void copyUserControls(const PipelineParams& jobRecipe, PipelineParams& rendered);

/** Finishes a rendered job in place, on the render thread: applyAdvancedFx with the job's recipe
    on the single result or on all four variations (the result then holds a copy of A), the
    job's advanced values copied into the variations' recipes, and new reports of the finished
    audio. The four variations are finished side by side on the pool's threads and the calling
    one when a pool is given, bit for bit as one after the other. A variation that comes out
    silent is not published: its audio and report are cleared and the message says which; a
    silent single result, or four silent variations, fail the job with a message. A result that
    is not ok is left as it is. */
void publishWithAdvancedFx(RenderJobResult& result, const PipelineParams& jobRecipe, int targetType,
                           double sampleRate, RenderJobPool* pool = nullptr);

/** The message of a finished single result that is silent. */
inline constexpr const char* silentResultText = "The finished result is silent; nothing was published";
} // namespace orvo
