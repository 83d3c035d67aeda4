#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Makes a recipe fit for its source and target before any pipeline renders it: root note and
// class, intensity and macro limits, the derived render profile; builds Smart Random recipes;
// and keeps the recipe's source regions in step with the engine's changes to the source. Pure
// functions of their arguments, used on the render thread and the render pool's workers.
namespace orvo
{
struct IntensityBounds
{
    float lower = 0.2f;
    float upper = 1.0f;
};

/** The intensity limits of a source class rendered as a target: 0.5..1 for kick, snare and hat
    sources into Riser or Downer, 0.2..0.7 for noise and ambience into Atmosphere, else 0.2..1. */
IntensityBounds intensityBounds(int sourceClass, int target);

/** The completed copy of a recipe: root note by key mode, the given class, intensity and macros
    within their limits, the render profile derived. Completing a completed recipe again with the
    same analysis, class and target changes nothing. */
PipelineParams finaliseParams(const PipelineParams& recipe, const AnalysisResult& analysis, int sourceClass,
                              int target);

/** The render profile of a completed recipe for this source class and target. */
RenderProfile deriveRenderProfile(const PipelineParams& completed, const AnalysisResult& analysis, int sourceClass,
                                  int target);

/** A completed recipe drawn from the seed: tempo from a confident analysis or a list, then
    per-target draws of bars, intensity, macros, loop-engine values and style. */
PipelineParams smartRandomParams(int target, const AnalysisResult& analysis, int sourceClass, uint32_t seed);

/** The loop engine's amounts as the Rhythm group of the advanced values moves them, for a
    loop target (the window's knobs Swing, Density, Ghost, Hat/Perc and Tight): swing by
    (Rhythm 3 - 0.5) x 0.3, density and ghost notes by (Rhythm 4 or 5 - 0.5) x 0.45, hat/perc by
    (Rhythm 6 - 0.5) x 0.4 and smoothness by (Rhythm 8 - 0.5) x 0.35, each kept within 0..1; a
    neutral Rhythm value moves nothing. Applied once, where a recipe is gathered from the
    controls: the window's and orvo-cli's recipes are the same sound. */
void foldRhythmIntoLoopEngine(PipelineParams& recipe, int target);

/** Candidates of a Generate by quality: Draft 4, Normal 8, High 12, Ultra (and above) 24. */
int candidateCountForQuality(int quality);

enum class SpliceOutcome
{
    unchanged,  // fewer than two usable regions: source and recipe as they were
    spliced,    // the source is the regions joined, the recipe's regions point into it
    overBudget  // the joined regions would exceed the render budget: nothing changed
};

/** Joins two to four enabled regions of more than 256 samples into one source, each segment
    faded in and out over a quarter sine of up to 2 ms, and rewrites the recipe's regions to
    their places in it. */
SpliceOutcome spliceSourceRegions(juce::AudioBuffer<float>& source, PipelineParams& recipe, double sampleRate);

/** Scales the recipe's region positions by ratio after a rate conversion to newLength samples;
    regions that shrink to one sample or less are dropped. */
void rescaleSourcePositions(PipelineParams& recipe, double ratio, int newLength);
} // namespace orvo
