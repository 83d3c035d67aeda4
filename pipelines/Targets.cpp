/*
 * Holds the table of selectable targets and answers questions about a pair of type and variant
 * codes: which row it means, which style names it has, whether it loops and which pipeline object
 * renders it. Row lookup and pipeline creation first pass the type through pipelineTargetType, so
 * an unknown code behaves as the Riser in both. The loop tests read the raw code instead, so an
 * unknown type is not a loop by itself.
 */
#include "pipelines/Targets.h"

#include "pipelines/AtmospherePipeline.h"
#include "pipelines/BassLoopPipeline.h"
#include "pipelines/DownerPipeline.h"
#include "pipelines/DrumLoopPipeline.h"
#include "pipelines/ImpactPipeline.h"
#include "pipelines/MelodicLoopPipeline.h"
#include "pipelines/RiserPipeline.h"
#include "pipelines/StutterPipeline.h"
#include "pipelines/WhooshPipeline.h"

namespace orvo
{
// Order matters twice. The first row of a type is the fallback generationTargetFor returns, so
// Stutter must stay above FX Lab. The position of a style name is the index the pipelines compare
// with: "Tape" is entry 4 of Stutter, the value that sets the tape switch in stutterSwitches.
const std::array<GenerationTarget, 14> generationTargets { {
    { "Riser", Riser, VariantNone,
      { "Clean", "Dark", "Wide", "Uplift", "Psy", "Cinematic" }, { "Lift", "Texture", "Width", "Rise Curve" } },
    { "Downer", Downer, VariantNone,
      { "Smooth", "Dark", "Deep", "Reverse", "Sub-Heavy", "Cinematic" }, { "Drop", "Darkness", "Sub", "Space" } },
    { "Impact", Impact, VariantNone,
      { "Punchy", "Deep", "Cinematic", "Dark", "Tight", "Epic" }, { "Punch", "Sub", "Tail", "Dirt" } },
    { "Braam", Impact, VariantBraam,
      { "Trailer", "Sub", "Brass", "Dirty", "Wide", "Short" }, { "Punch", "Sub", "Tail", "Dirt" } },
    { "Atmosphere", Atmosphere, VariantNone,
      { "Soft", "Dark", "Air", "Drone", "Ambience", "Cinematic" }, { "Density", "Motion", "Blur", "Air" } },
    { "Ambience Loop", Atmosphere, VariantAmbienceLoop,
      { "Organic", "Air", "Tape", "Granular", "Deep", "Evolving" }, { "Density", "Motion", "Blur", "Air" } },
    { "Drum Loop", DrumLoop, VariantDrumLoop,
      { "Tight", "Punchy", "Broken", "Trap", "DnB", "Percussive" }, { "Punch", "Tone", "Groove", "Width" } },
    { "Bass Loop", BassLoop, VariantBassLoop,
      { "Sub", "Reese", "Pluck", "Drive", "Round", "Dark" }, { "Sub", "Complex", "Artic.", "Drive" } },
    { "Synth Loop", SynthLoop, VariantSynthLoop,
      { "Arp", "Pluck", "Pulse", "Wide", "Dream", "Acid" }, { "Complex", "Space", "Bright", "Width" } },
    { "Melodic Loop", MelodicLoop, VariantMelodicLoop,
      { "Hook", "Chord", "Bell", "Pad", "Lofi", "Shimmer" }, { "Complex", "Space", "Bright", "Width" } },
    { "Whoosh", Whoosh, VariantWhoosh,
      { "Clean", "Bright", "Dark", "Fast", "Wide", "Noise" }, { "Speed", "Filter", "Texture", "Width" } },
    { "Reverse Swell", Whoosh, VariantReverseSwell,
      { "Clean", "Bright", "Dark", "Fast", "Wide", "Noise" }, { "Curve", "Filter", "Texture", "Width" } },
    { "Stutter", Stutter, VariantStutter,
      { "Tight", "Glitch", "Gate", "Triplet", "Tape", "Reverse" }, { "Repeat Rate", "Pitch", "FX", "Chaos" } },
    { "FX Lab", Stutter, VariantFxLab,
      { "Glitch", "Alien", "Granular", "Reverse", "Crush", "Chaos" }, { "Grain Rate", "Pitch", "Mangle", "Scatter" } },
} };

namespace
{
// Only these pipeline classes tell their targets apart by the variant.
bool readsVariant(TargetType type)
{
    // A type left out here gets its first row whatever the variant, so a second row for it would
    // not be found.
    return type == Impact || type == Atmosphere || type == Whoosh || type == Stutter;
}

std::vector<std::string> namesOf(const std::array<const char*, 6>& styles)
{
    return { styles.begin(), styles.end() };
}

/** Atmosphere, the four loop types and Stutter: the types whose results play as loops. */
bool isLoopType(int targetType) noexcept
{
    // Rests on the order of the enum: a type inserted between Atmosphere and MelodicLoop would
    // become a loop type too.
    return (targetType >= Atmosphere && targetType <= MelodicLoop) || targetType == Stutter;
}
} // namespace

TargetType pipelineTargetType(int targetType) noexcept
{
    // Both bounds are tested before the cast, so the enum does not receive a value outside its
    // list.
    return targetType >= 0 && targetType < numTargetTypes ? static_cast<TargetType>(targetType) : Riser;
}

bool isLoopTarget(int targetType, int targetVariant) noexcept
{
    // The variant is enough by itself: a Riser type carrying VariantBassLoop counts as a loop. The
    // range test depends on the order of the variant codes.
    const bool loopVariant = (targetVariant >= VariantDrumLoop && targetVariant <= VariantAmbienceLoop)
                             || targetVariant == VariantStutter || targetVariant == VariantFxLab;
    return isLoopType(targetType) || loopVariant;
}

const GenerationTarget& generationTargetFor(int targetType, int targetVariant) noexcept
{
    const TargetType type = pipelineTargetType(targetType);
    const GenerationTarget* base = nullptr;
    for (const auto& target : generationTargets)
    {
        if (target.type != type)
            continue;
        if (base == nullptr)
            base = &target;
        // Impact with VariantBraam returns the Braam row; Impact with VariantFxLab matches no row
        // and falls back to Impact.
        if (readsVariant(type) && target.variant == targetVariant)
            return target;
    }
    // Not null as long as each type has a row, so a new TargetType needs one in the table.
    return *base;
}

std::vector<std::string> pipelineStyleNames(TargetType type)
{
    // Stutter and Whoosh have no row with VariantNone, so they are answered by their first row.
    return namesOf(generationTargetFor(type, VariantNone).styles);
}

std::vector<std::string> targetStyleNames(int targetType, int targetVariant)
{
    return namesOf(generationTargetFor(targetType, targetVariant).styles);
}

bool isTempoSyncedTarget(int targetType, int targetVariant) noexcept
{
    // Unlike in isLoopTarget, a loop variant on another type does not count. FX Lab is a loop
    // there but not in time with the tempo here.
    return isLoopType(targetType) && targetVariant != VariantFxLab;
}

std::unique_ptr<BasePipeline> makePipeline(int targetType)
{
    switch (pipelineTargetType(targetType))
    {
        case Riser: return std::make_unique<RiserPipeline>();
        case Downer: return std::make_unique<DownerPipeline>();
        case Impact: return std::make_unique<ImpactPipeline>();
        case Atmosphere: return std::make_unique<AtmospherePipeline>();
        case DrumLoop: return std::make_unique<DrumLoopPipeline>();
        case Whoosh: return std::make_unique<WhooshPipeline>();
        case Stutter: return std::make_unique<StutterPipeline>();
        case BassLoop: return std::make_unique<BassLoopPipeline>();
        // Both melodic types share one class, which learns from the argument which of them it
        // renders.
        case SynthLoop: return std::make_unique<MelodicLoopPipeline>(SynthLoop);
        case MelodicLoop: return std::make_unique<MelodicLoopPipeline>(MelodicLoop);
    }
    // The cases above cover the ten types; this return gives the function a result on the
    // remaining path.
    return std::make_unique<RiserPipeline>();
}
} // namespace orvo
