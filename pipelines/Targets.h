#pragma once

#include "model/Records.h"
#include "pipelines/BasePipeline.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The fourteen targets the user chooses from, the pipeline class behind each, their style lists
// and the captions of the four macro sliders.
namespace orvo
{
/** One user-facing target. Targets that share a pipeline class differ in targetVariant. */
struct GenerationTarget
{
    const char* name;
    TargetType type;
    TargetVariant variant;
    std::array<const char*, 6> styles; // what styleIndex 0..5 means for this target
    std::array<const char*, 4> macros; // captions of param1..param4
};

/** Every target, with the base target of each TargetType first among those sharing it. */
extern const std::array<GenerationTarget, 14> generationTargets;

/** The target type whose pipeline renders a type: the type itself for 0..9, else the Riser. */
TargetType pipelineTargetType(int targetType) noexcept;

/** True for the results that play as loops and are finished with a seam rather than fades:
    Atmosphere, the four loop types and Stutter, or any type carrying a loop variant (Drum, Synth,
    Bass, Melodic and Ambience Loop, Stutter, FX Lab). */
bool isLoopTarget(int targetType, int targetVariant = VariantNone) noexcept;

/** The target a type and variant select: the entry with both codes, else the base target of
    the type's pipeline (only Impact, Atmosphere, Whoosh and Stutter read the variant). */
const GenerationTarget& generationTargetFor(int targetType, int targetVariant) noexcept;

/** The six style names of a pipeline class, by the type it renders (Synth Loop's for 6). */
std::vector<std::string> pipelineStyleNames(TargetType type);

/** The style list the editor shows for a target (Braam, Ambience Loop and FX Lab have their
    own; every other target shows its pipeline's list). */
std::vector<std::string> targetStyleNames(int targetType, int targetVariant);

/** The targets whose results are loops in time with the tempo, which the loop engine shapes:
    Atmosphere to Melodic Loop and Stutter, but not FX Lab. */
bool isTempoSyncedTarget(int targetType, int targetVariant) noexcept;

/** A new pipeline object for a target type (the Riser's for a type outside 0..9). */
std::unique_ptr<BasePipeline> makePipeline(int targetType);
} // namespace orvo
