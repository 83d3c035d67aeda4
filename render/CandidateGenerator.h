#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"
#include "render/quality/QualityMeasures.h"
#include "render/RenderJobPool.h"
#include "render/RenderRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// Generate and Smart Random: a list of recipes derived from the job's completed recipe, one
// candidate rendered and scored per recipe by the pool, and four variations kept: A the best,
// B the cleanest, C the most different recipe, D the most different sound. Runs on the render
// thread; only the pool's jobs run elsewhere.
namespace orvo
{
/** Smart Random renders this many seeded random recipes. */
inline constexpr int smartRandomCandidates = 6;

/** A candidate is kept only when it scores at least this. */
inline constexpr float minimumCandidateScore = 0.3f;

class CandidateGenerator
{
public:
    explicit CandidateGenerator(int poolThreads = defaultCandidateThreads(), PipelineFactory pipelines = {});

    /** Renders clamp(count, 4, 24) jittered copies of the completed recipe, the first being the
        recipe itself, and chooses four; a set with valid false when three or fewer are kept. */
    VariationSet renderGenerate(const PreparedJob& job, const PipelineParams& completed, int count,
                                const std::atomic<bool>& cancel, const CandidateProgress& progress);

    /** Renders six seeded random recipes in the job's musical frame and chooses four; a set with
        valid false when three or fewer are kept. */
    VariationSet renderSmartRandom(const PreparedJob& job, const PipelineParams& completed,
                                   const std::atomic<bool>& cancel, const CandidateProgress& progress);

    /** The accepted candidates of the recipes in recipe order, then "Scoring complete" (or
        "Cancelled" when the job was cancelled meanwhile) as the last progress text. */
    std::vector<ScoredCandidate> renderScored(const PreparedJob& job, const std::vector<PipelineParams>& recipes,
                                              const std::atomic<bool>& cancel, const CandidateProgress& progress);

    /** The pool the candidates render on, for other work of the job between renders. */
    RenderJobPool& workers() { return pool; }

private:
    RenderJobPool pool;
};

/** The base recipe, then count - 1 copies with seeds base + 7919 i and their intensity, macros
    and (for the loop variants) pattern, grid and loop values jittered by draws from one
    generator seeded with the base's seed. Not completed: each pool job completes its own. */
std::vector<PipelineParams> jitterParams(const PipelineParams& base, int count, int target);

/** The six Smart Random recipes: seeds base + 1337 i, each drawn for the target and class, then
    given the completed recipe's musical frame (variant, tempo, bars, metre, quality, key,
    regions). */
std::vector<PipelineParams> smartRandomRecipes(const PipelineParams& completed, const AnalysisResult& analysis,
                                               int sourceClass, int target);

/** How far a recipe lies from the reference, 0..1: macros, style and seed, and for the loop
    variants pattern, grid and loop values too. */
float recipeDistance(const PipelineParams& candidate, const PipelineParams& reference);

/** The technical side of a report: artifacts, clicks, clipping, DC, mono, loudness, balance. */
float cleanScore(const QualityReport& report);

/** Sorts the candidates by overall score, best first (equal scores keep their order), and
    chooses A Best, B Clean, C Wild and D Dark among those that passed near A's score, each
    falling back to the first position not yet chosen; valid false for three or fewer. A
    candidate whose sound correlates above 0.98 with a variation already chosen is taken only
    when no other would do. The four chosen give their audio to the set (they keep the rest). */
VariationSet pickVariations(std::vector<ScoredCandidate>& candidates);

/** How differently two buffers spread their energy over low, mid and high, quarter by quarter,
    0..1; 0 when either has no samples. */
float spectralDistance(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Energy shares of low, mid and high of samples [start, start + count) by two fixed one-pole
    splits (0.975 and 0.78); all zero when nothing lies in the span or it is silent. */
BandShares segmentBandShares(const juce::AudioBuffer<float>& buffer, int start, int count);
} // namespace orvo
