#include "render/CandidateGenerator.h"

#include "dsp/Random.h"
#include "pipelines/RecipeControls.h"
#include "render/RecipeCompletion.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace orvo
{
namespace
{
/** The variants rendered with the loop engine's pattern, grid and loop values. */
bool usesLoopEngine(int targetVariant)
{
    return (targetVariant >= VariantDrumLoop && targetVariant <= VariantAmbienceLoop) || targetVariant == VariantStutter
           || targetVariant == VariantFxLab;
}

/** The pitched and ambient loops, whose groove is jittered more gently. */
bool isGentleLoop(int targetVariant)
{
    return targetVariant >= VariantSynthLoop && targetVariant <= VariantAmbienceLoop;
}

/** The draws of one jittered recipe list; every draw is u = (next output >> 8) x 2^-24. */
class JitterDraws
{
public:
    explicit JitterDraws(int32_t seed) : rng(rnd::makeGenerator(seed)) {}

    /** u scaled to width and centred on 0: width u - half. */
    float centred(float width, float half) { return width * rnd::uniform01(rng) - half; }
    /** The top two bits of the next output, 0..3. */
    int64_t topTwoBits() { return static_cast<int64_t>(static_cast<uint32_t>(rng()) >> 30); }

private:
    std::mt19937 rng;
};

float jittered(const PipelineParams& base, float PipelineParams::*field, float offset, float low, float high)
{
    return std::clamp(recipeControl(base, field) + offset, low, high);
}

/** The remainder of a truncating division, as for a pattern or grid code stepped on. */
int32_t wrapped(int64_t value, int64_t modulus)
{
    return static_cast<int32_t>(value % modulus);
}

void jitterLoopEngine(PipelineParams& p, const PipelineParams& base, int i, JitterDraws& draw)
{
    if (i % 3 == 0) // always a pattern other than the base's when that is one of the five
        p.loopPattern = wrapped(int64_t { base.loopPattern } + draw.topTwoBits() + 1, 5);
    if (i % 4 == 0)
        p.rhythmDivision = wrapped(int64_t { base.rhythmDivision } + i % 3 + 1, 4);
    const bool gentle = isGentleLoop(base.targetVariant);
    const float s = gentle ? 0.45f : 1.0f;
    p.swing = jittered(base, &PipelineParams::swing, draw.centred(0.4f, 0.2f) * 0.85f * s, 0.0f, 1.0f);
    p.density = jittered(base, &PipelineParams::density, draw.centred(0.4f, 0.2f) * 0.95f * s, 0.0f, 1.0f);
    p.ghostNotes = jittered(base, &PipelineParams::ghostNotes, draw.centred(0.4f, 0.2f) * 0.85f * s, 0.0f,
                            gentle ? 0.78f : 1.0f);
    p.hatPerc = jittered(base, &PipelineParams::hatPerc, draw.centred(0.4f, 0.2f) * 1.05f * s, 0.0f, 1.0f);
    p.smoothness =
        jittered(base, &PipelineParams::smoothness, draw.centred(0.4f, 0.2f) * (gentle ? 0.55f : 1.0f), 0.0f, 1.0f);
}

/** The frame a Smart Random recipe takes from the job: what the user fixed, not what is drawn. */
void takeMusicalFrame(PipelineParams& recipe, const PipelineParams& job)
{
    recipe.targetVariant = job.targetVariant;
    recipe.bpm = job.bpm;
    recipe.bars = job.bars;
    recipe.beatsPerBar = job.beatsPerBar;
    recipe.quality = job.quality;
    recipe.keyMode = job.keyMode;
    recipe.rootNote = job.rootNote;
    recipe.useSourceRegion = job.useSourceRegion;
    recipe.regionStart = job.regionStart;
    recipe.regionEnd = job.regionEnd;
    recipe.regionCount = job.regionCount;
    recipe.regions = job.regions;
}

VariationSet chooseVariations(std::vector<ScoredCandidate> candidates, const PipelineParams& reference)
{
    for (auto& candidate : candidates)
        candidate.diversity = recipeDistance(candidate.params, reference);
    return pickVariations(candidates);
}

/** Two variations this alike are one sound to a listener, whatever their recipes say. */
constexpr float nearCopyCorrelation = 0.98f;

/** The choice of B, C and D among the sorted candidates, A (position 0) being taken. A
    candidate that nearly copies a variation already chosen gives way to any other that is
    eligible, and is a fallback only after every other position not taken. */
class VariationChoice
{
public:
    using Score = std::function<float(const ScoredCandidate&)>;

    explicit VariationChoice(const std::vector<ScoredCandidate>& sorted)
        : candidates(sorted), taken(sorted.size(), false), correlations(sorted.size() * sorted.size()),
          threshold(std::max(0.72f * sorted.front().report.overall, 0.42f))
    {
        take(0);
    }

    /** The eligible position below limit with the highest score (the first of equals), one that
        is no near copy when there is such a position; else the first position not taken, one
        that is no near copy when there is such a position. */
    size_t choose(size_t limit, const Score& score)
    {
        auto position = bestEligible(limit, score, false);
        if (!position)
            position = bestEligible(limit, score, true);
        if (!position)
            position = firstFree(false);
        if (!position)
            position = firstFree(true);
        take(*position);
        return *position;
    }

private:
    std::optional<size_t> bestEligible(size_t limit, const Score& score, bool copiesToo)
    {
        std::optional<size_t> best;
        float bestScore = -1.0f;
        for (size_t i = 0; i < std::min(limit, candidates.size()); ++i)
            if (isEligible(i) && (copiesToo || !nearlyCopiesAChoice(i)))
                if (const float s = score(candidates[i]); s > bestScore)
                    bestScore = s, best = i;
        return best;
    }

    std::optional<size_t> firstFree(bool copiesToo)
    {
        for (size_t i = 0; i < taken.size(); ++i)
            if (!taken[i] && (copiesToo || !nearlyCopiesAChoice(i)))
                return i;
        return std::nullopt;
    }

    bool isEligible(size_t i) const
    {
        return !taken[i] && candidates[i].report.passed && candidates[i].report.overall >= threshold;
    }

    /** Each pair is measured once, however many choices ask. */
    bool nearlyCopiesAChoice(size_t i)
    {
        return std::any_of(chosen.begin(), chosen.end(), [&](size_t c) {
            auto& known = correlations[i * candidates.size() + c];
            if (!known)
                known = waveformCorrelation(candidates[i].audio, candidates[c].audio);
            return *known > nearCopyCorrelation;
        });
    }

    void take(size_t position)
    {
        taken[position] = true;
        chosen.push_back(position);
    }

    const std::vector<ScoredCandidate>& candidates;
    std::vector<bool> taken;
    std::vector<size_t> chosen;
    std::vector<std::optional<float>> correlations; // [candidate x count + chosen]
    const float threshold;
};

/** A copy of the candidate that takes its audio instead of copying it: a long loop's four
    variations are megabytes that nothing reads in the list any more. */
ScoredCandidate takeAudioOf(ScoredCandidate& candidate)
{
    ScoredCandidate taken;
    taken.audio = std::move(candidate.audio);
    taken.params = candidate.params;
    taken.report = candidate.report;
    taken.seed = candidate.seed;
    taken.diversity = candidate.diversity;
    return taken;
}

constexpr double segmentLowPole = 0.975, segmentMidPole = 0.78;

/** The band shares of a buffer's four quarters, measured once however many buffers it is
    compared with; none for a buffer without samples. */
struct QuarterShares
{
    explicit QuarterShares(const juce::AudioBuffer<float>& buffer)
    {
        const int length = buffer.getNumSamples();
        if (length <= 0)
            return;
        const int q = length / 4 >= 2 ? length / 4 : 1;
        std::vector<SampleSpan> quarters;
        for (int k = 0; k < 4; ++k)
            quarters.push_back({ k * q, std::min(q, length - k * q) });
        shares = onePoleBandSharesOfSpans(buffer, quarters, segmentLowPole, segmentMidPole);
    }

    std::vector<BandShares> shares;
};

float quarterDistance(const QuarterShares& a, const QuarterShares& b)
{
    if (a.shares.empty() || b.shares.empty())
        return 0.0f;
    float sum = 0.0f;
    for (size_t k = 0; k < 4; ++k)
    {
        const auto &sa = a.shares[k], &sb = b.shares[k];
        const float brightness = std::abs((0.45f * sa.mid + sa.high) - (0.45f * sb.mid + sb.high));
        sum += std::clamp(bandShareDistance(sa, sb) * 0.65f + brightness * 0.35f, 0.0f, 1.0f);
    }
    return sum * 0.25f;
}
} // namespace

CandidateGenerator::CandidateGenerator(int poolThreads, PipelineFactory pipelines)
    : pool(poolThreads, std::move(pipelines))
{
}

VariationSet CandidateGenerator::renderGenerate(const PreparedJob& job, const PipelineParams& completed, int count,
                                                const std::atomic<bool>& cancel, const CandidateProgress& progress)
{
    const auto recipes = jitterParams(completed, std::clamp(count, 4, 24), job.target);
    return chooseVariations(renderScored(job, recipes, cancel, progress), completed);
}

VariationSet CandidateGenerator::renderSmartRandom(const PreparedJob& job, const PipelineParams& completed,
                                                   const std::atomic<bool>& cancel, const CandidateProgress& progress)
{
    const auto recipes = smartRandomRecipes(completed, job.analysis, job.classification.bestClass, job.target);
    return chooseVariations(renderScored(job, recipes, cancel, progress), recipes.front());
}

std::vector<ScoredCandidate> CandidateGenerator::renderScored(const PreparedJob& job,
                                                              const std::vector<PipelineParams>& recipes,
                                                              const std::atomic<bool>& cancel,
                                                              const CandidateProgress& progress)
{
    auto accepted = pool.renderCandidates(job, recipes, minimumCandidateScore, cancel, progress);
    std::vector<ScoredCandidate> scored;
    scored.reserve(accepted.size());
    for (auto& candidate : accepted)
        scored.emplace_back(std::move(candidate));
    const int total = static_cast<int>(recipes.size());
    if (progress)
        progress(total, total, cancel.load() ? "Cancelled" : "Scoring complete");
    return scored;
}

std::vector<PipelineParams> jitterParams(const PipelineParams& base, int count, int target)
{
    std::vector<PipelineParams> recipes;
    if (count <= 0)
        return recipes;
    recipes.reserve(static_cast<size_t>(count));
    recipes.push_back(base);
    JitterDraws draw(base.seed);
    const float param4Low = target == Riser ? -1.0f : 0.0f;
    for (int i = 1; i < count; ++i)
    {
        auto p = base;
        p.seed = static_cast<int32_t>(rnd::offsetSeed(base.seed, int64_t { 7919 } * i));
        p.intensity = jittered(base, &PipelineParams::intensity, draw.centred(0.2f, 0.1f), 0.0f, 1.0f);
        p.param1 = jittered(base, &PipelineParams::param1, draw.centred(0.4f, 0.2f), 0.0f, 1.0f);
        p.param2 = jittered(base, &PipelineParams::param2, draw.centred(0.4f, 0.2f), 0.0f, 1.0f);
        p.param3 = jittered(base, &PipelineParams::param3, draw.centred(0.2f, 0.1f), 0.0f, 1.0f);
        p.param4 = jittered(base, &PipelineParams::param4, draw.centred(0.2f, 0.1f), param4Low, 1.0f);
        if (usesLoopEngine(base.targetVariant))
            jitterLoopEngine(p, base, i, draw);
        recipes.push_back(p);
    }
    return recipes;
}

std::vector<PipelineParams> smartRandomRecipes(const PipelineParams& completed, const AnalysisResult& analysis,
                                               int sourceClass, int target)
{
    std::vector<PipelineParams> recipes;
    for (int i = 0; i < smartRandomCandidates; ++i)
    {
        const uint32_t seed = rnd::offsetSeed(completed.seed, int64_t { 1337 } * i);
        auto recipe = smartRandomParams(target, analysis, sourceClass, seed);
        takeMusicalFrame(recipe, completed);
        recipe.seed = static_cast<int32_t>(seed);
        recipes.push_back(recipe);
    }
    return recipes;
}

float recipeDistance(const PipelineParams& candidate, const PipelineParams& reference)
{
    const auto delta = [&](float PipelineParams::*field) {
        return std::abs(recipeControl(candidate, field) - recipeControl(reference, field));
    };
    float d = delta(&PipelineParams::intensity) + delta(&PipelineParams::param1) + delta(&PipelineParams::param2)
              + delta(&PipelineParams::param3) + delta(&PipelineParams::param4);
    d += candidate.styleIndex != reference.styleIndex ? 0.5f : 0.0f;
    d += candidate.seed != reference.seed ? 0.1f : 0.0f;
    float divisor = 7.0f;
    if (usesLoopEngine(reference.targetVariant))
    {
        d += candidate.loopPattern != reference.loopPattern ? 0.45f : 0.0f;
        d += candidate.rhythmDivision != reference.rhythmDivision ? 0.28f : 0.0f;
        d += delta(&PipelineParams::swing) + delta(&PipelineParams::density) + delta(&PipelineParams::ghostNotes)
             + delta(&PipelineParams::hatPerc) + delta(&PipelineParams::smoothness);
        divisor = 14.0f;
    }
    return std::clamp(d / divisor * 3.0f, 0.0f, 1.0f);
}

float cleanScore(const QualityReport& r)
{
    return 0.22f * r.artifacts + 0.2f * r.clicks + 0.18f * r.clipping + 0.1f * r.dcOffset + 0.1f * r.monoCompatibility
           + 0.12f * r.loudness + 0.08f * r.balance;
}

VariationSet pickVariations(std::vector<ScoredCandidate>& candidates)
{
    VariationSet set;
    if (candidates.size() <= 3)
        return set;
    // Equal scores keep the order the candidates came in, so the choice never depends on the
    // sort's implementation.
    std::stable_sort(candidates.begin(), candidates.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
        return a.report.overall > b.report.overall;
    });
    VariationChoice choice(candidates);
    const size_t cleanLimit = std::max<size_t>(2, candidates.size() / 2);
    const size_t clean = choice.choose(cleanLimit, [](const ScoredCandidate& c) {
        return 0.72f * cleanScore(c.report) + 0.28f * c.report.overall;
    });
    const size_t wild = choice.choose(candidates.size(), [](const ScoredCandidate& c) {
        return 0.7f * c.diversity + 0.18f * c.report.targetFit + 0.12f * c.report.loudness;
    });
    const QuarterShares best(candidates.front().audio);
    const size_t dark = choice.choose(candidates.size(), [&best](const ScoredCandidate& c) {
        return 0.68f * quarterDistance(best, QuarterShares(c.audio)) + 0.16f * c.report.balance
               + 0.16f * c.report.overall;
    });
    // Only now, every choice made: the chosen four give their audio to the set.
    set.A = takeAudioOf(candidates.front());
    set.B = takeAudioOf(candidates[clean]);
    set.C = takeAudioOf(candidates[wild]);
    set.D = takeAudioOf(candidates[dark]);
    set.valid = true;
    return set;
}

float spectralDistance(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return quarterDistance(QuarterShares(a), QuarterShares(b));
}

BandShares segmentBandShares(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    return onePoleBandShares(buffer, start, count, segmentLowPole, segmentMidPole);
}
} // namespace orvo
