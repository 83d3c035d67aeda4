#include "render/CandidateGenerator.h"

#include "dsp/BufferOps.h"
#include "render/RecipeCompletion.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

// The recipes a Generate and a Smart Random render, how far a recipe lies from another, and
// the choice of the four variations among scored candidates.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** A Stutter recipe: a loop variant whose candidates jitter the loop engine fully, as the Drum
    Loop's do, and take their patterns as drawn. */
PipelineParams loopRecipe()
{
    PipelineParams base;
    base.targetVariant = VariantStutter;
    return base;
}
} // namespace

TEST(JitterParams, SeedFortyTwoDrawsTheGoldenRecipes)
{
    // Worked out apart from the code, from the MT19937 stream of seed 42 in single precision.
    struct Golden
    {
        int32_t seed;
        float intensity, param1, param2, param3, param4;
        int32_t loopPattern, rhythmDivision;
        float swing, density, ghostNotes, hatPerc, smoothness;
    };
    const Golden golden[] {
        { 7961, 0.674907982f, 0.618617177f, 0.680285692f, 0.436686963f, 0.546398759f, 1, 1, 0.255094916f, 0.717490196f,
          0.272929043f, 0.415527821f, 0.798333049f },
        { 15880, 0.631198883f, 0.33998996f, 0.323233426f, 0.49184978f, 0.573235214f, 1, 1, 0.103460915f, 0.718423724f,
          0.118574694f, 0.647390485f, 0.880355358f },
        { 23799, 0.604116857f, 0.322564602f, 0.687963963f, 0.544399738f, 0.566488504f, 0, 1, 0.0621952862f,
          0.490295947f, 0.131820455f, 0.766728878f, 0.693361759f },
        { 31718, 0.723496258f, 0.421696872f, 0.544661283f, 0.504951298f, 0.401413262f, 1, 3, 0.136861295f, 0.49876374f,
          0.169017896f, 0.570405304f, 0.864741147f },
        { 39637, 0.679972172f, 0.355797529f, 0.31866622f, 0.458428919f, 0.59475112f, 1, 1, 0.114563003f, 0.578453124f,
          0.225063786f, 0.388054699f, 0.934070349f },
        { 47556, 0.723677158f, 0.379869521f, 0.45298478f, 0.502846897f, 0.59664619f, 4, 1, 0.148699358f, 0.50765115f,
          0.36237973f, 0.605168819f, 0.892122984f },
        { 55475, 0.634104788f, 0.480199695f, 0.326020598f, 0.402652979f, 0.589777112f, 1, 1, 0.3103486f, 0.85694015f,
          0.261518002f, 0.689526856f, 0.774166584f },
    };
    const auto base = loopRecipe();
    const auto recipes = jitterParams(base, 8, Stutter);
    ASSERT_EQ(recipes.size(), 8u);
    EXPECT_TRUE(recipes[0] == base);
    for (size_t i = 1; i < recipes.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& r = recipes[i];
        const auto& g = golden[i - 1];
        EXPECT_EQ(r.seed, g.seed);
        EXPECT_EQ(r.intensity, g.intensity);
        EXPECT_EQ(r.param1, g.param1);
        EXPECT_EQ(r.param2, g.param2);
        EXPECT_EQ(r.param3, g.param3);
        EXPECT_EQ(r.param4, g.param4);
        EXPECT_EQ(r.loopPattern, g.loopPattern);
        EXPECT_EQ(r.rhythmDivision, g.rhythmDivision);
        EXPECT_EQ(r.swing, g.swing);
        EXPECT_EQ(r.density, g.density);
        EXPECT_EQ(r.ghostNotes, g.ghostNotes);
        EXPECT_EQ(r.hatPerc, g.hatPerc);
        EXPECT_EQ(r.smoothness, g.smoothness);
        auto rest = r; // nothing else changes
        rest.seed = base.seed;
        rest.intensity = base.intensity;
        rest.param1 = base.param1, rest.param2 = base.param2, rest.param3 = base.param3, rest.param4 = base.param4;
        rest.loopPattern = base.loopPattern, rest.rhythmDivision = base.rhythmDivision;
        rest.swing = base.swing, rest.density = base.density, rest.ghostNotes = base.ghostNotes;
        rest.hatPerc = base.hatPerc, rest.smoothness = base.smoothness;
        EXPECT_TRUE(rest == base);
    }

    // Without the loop engine a recipe draws five values, not ten: the third recipe draws what
    // the loop's second did.
    const auto riser = jitterParams(PipelineParams {}, 4, Riser);
    EXPECT_EQ(riser[1].intensity, golden[0].intensity);
    EXPECT_EQ(riser[2].intensity, 0.755938172f);
    EXPECT_EQ(riser[3].intensity, golden[1].intensity);
    EXPECT_EQ(riser[3].loopPattern, 1);
    EXPECT_EQ(riser[3].swing, PipelineParams {}.swing);
}

TEST(JitterParams, LoopsChangePatternAndGridAtFixedPositions)
{
    auto base = loopRecipe();
    base.loopPattern = 2;
    base.rhythmDivision = 0;
    const auto recipes = jitterParams(base, 24, Stutter);
    ASSERT_EQ(recipes.size(), 24u);
    for (int i = 1; i < 24; ++i)
    {
        SCOPED_TRACE(i);
        const auto& r = recipes[static_cast<size_t>(i)];
        EXPECT_EQ(r.loopPattern != base.loopPattern, i % 3 == 0);
        EXPECT_EQ(r.rhythmDivision, i % 4 == 0 ? (i % 3 + 1) % 4 : 0);
        for (const float macro : { r.intensity, r.param1, r.param2, r.param3, r.param4 })
            EXPECT_TRUE(macro >= 0.0f && macro <= 1.0f);
    }
    EXPECT_EQ(recipes[12].rhythmDivision, 1); // position 12 changes both

    // The limits: a Riser's param4 may go below 0, every other target's stops there; the
    // pitched loops keep their ghost notes under 0.78.
    PipelineParams low;
    low.param4 = -0.95f;
    for (const auto& r : jitterParams(low, 24, Riser))
        EXPECT_LT(r.param4, -0.8f);
    low.param4 = 0.0f;
    low.targetVariant = VariantSynthLoop;
    low.ghostNotes = 0.78f;
    bool someAtZero = false;
    for (const auto& r : jitterParams(low, 24, SynthLoop))
    {
        someAtZero = someAtZero || r.param4 == 0.0f;
        EXPECT_GE(r.param4, 0.0f);
        EXPECT_LE(r.ghostNotes, 0.78f);
    }
    EXPECT_TRUE(someAtZero);
}

TEST(JitterParams, ADrumLoopsCandidatesPlayTheFivePatternsInTurn)
{
    // Kicks and snares sit where the pattern puts them: candidates of one pattern sound alike.
    // Everything else is drawn as for any loop.
    for (const int basePattern : { 0, 3 })
    {
        auto base = loopRecipe();
        base.loopPattern = basePattern;
        const auto asLoop = jitterParams(base, 12, Stutter);
        base.targetVariant = VariantDrumLoop;
        const auto recipes = jitterParams(base, 12, DrumLoop);
        for (int i = 0; i < 12; ++i)
        {
            SCOPED_TRACE(testing::Message() << "base " << basePattern << ", candidate " << i);
            auto r = recipes[static_cast<size_t>(i)];
            EXPECT_EQ(r.loopPattern, (basePattern + i) % 5);
            r.loopPattern = asLoop[static_cast<size_t>(i)].loopPattern;
            r.targetVariant = VariantStutter;
            EXPECT_TRUE(r == asLoop[static_cast<size_t>(i)]);
        }
    }
}

TEST(JitterParams, TheMacroATargetReadsMostSpreadsOverFixedSteps)
{
    // The first seven candidates take the base's value moved by 0.4 times +1, -0.5, -0.95, +0.55,
    // -0.75, +0.8, -0.25, mirrored about the base where the range ends; later ones keep their
    // jitter, and every other field stays as drawn.
    const struct
    {
        int target;
        int variant;
        float PipelineParams::*field;
        float base;
        std::vector<float> expected;
    } cases[] {
        { Impact, VariantNone, &PipelineParams::param3, 0.5f, { 0.9f, 0.3f, 0.12f, 0.72f, 0.2f, 0.82f, 0.4f } },
        { Impact, VariantBraam, &PipelineParams::param3, 0.9f, { 0.5f, 0.7f, 0.52f, 0.68f, 0.6f, 0.58f, 0.8f } },
        { Downer, VariantNone, &PipelineParams::param1, 0.15f, { 0.55f, 0.35f, 0.53f, 0.37f, 0.45f, 0.47f, 0.05f } },
        { Whoosh, VariantReverseSwell, &PipelineParams::param3, 0.5f, { 0.9f, 0.3f, 0.12f, 0.72f, 0.2f, 0.82f, 0.4f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "target " << c.target << ", variant " << c.variant);
        PipelineParams base;
        base.targetVariant = c.variant;
        base.*c.field = c.base;
        auto unspread = base;
        unspread.targetVariant = VariantWhoosh; // the same draws, no macro spread
        const auto recipes = jitterParams(base, 12, c.target);
        const auto drawn = jitterParams(unspread, 12, Riser);
        for (size_t i = 1; i < recipes.size(); ++i)
        {
            SCOPED_TRACE(i);
            const float expected = i <= c.expected.size() ? c.expected[i - 1] : drawn[i].*c.field;
            EXPECT_NEAR(recipes[i].*c.field, expected, 1e-6f);
            auto rest = recipes[i];
            rest.*c.field = drawn[i].*c.field;
            rest.targetVariant = VariantWhoosh;
            EXPECT_TRUE(rest == drawn[i]);
        }
    }
    // The other targets keep the drawn values.
    EXPECT_TRUE(jitterParams(PipelineParams {}, 8, Atmosphere) == jitterParams(PipelineParams {}, 8, Riser));
}

TEST(JitterParams, SeedsWrapAroundAtTheTopOfTheRange)
{
    PipelineParams base;
    base.seed = INT_MAX - 100;
    const auto recipes = jitterParams(base, 4, Impact);
    EXPECT_EQ(recipes[1].seed, static_cast<int32_t>(uint32_t { INT_MAX } - 100u + 7919u));
    EXPECT_EQ(recipes[3].seed, INT_MIN + 23656); // (2^31 - 101) + 3 x 7919, wrapped
    EXPECT_TRUE(jitterParams(base, 0, Impact).empty());
}

TEST(SmartRandomRecipes, SixSeedsInTheJobsFrame)
{
    AnalysisResult analysis;
    analysis.rootNote = 50;
    analysis.tempoBpm = 97.0f;
    analysis.tempoConfidence = 0.9f;
    PipelineParams job;
    job.targetVariant = VariantBassLoop;
    job.bars = 3;
    job.bpm = 133.0f;
    job.beatsPerBar = 3;
    job.quality = 2;
    job.keyMode = 2;
    job.rootNote = 41;
    job.useSourceRegion = true;
    job.regionCount = 1;
    job.regionStart = 100;
    job.regionEnd = 9000;
    job.regions[0] = { true, 100, 9000, 0.5f };
    for (const int32_t seed : { 42, INT_MAX - 3000 })
    {
        SCOPED_TRACE(seed);
        job.seed = seed;
        const auto recipes = smartRandomRecipes(job, analysis, Bass, BassLoop);
        ASSERT_EQ(recipes.size(), 6u);
        for (size_t i = 0; i < recipes.size(); ++i)
        {
            const auto& r = recipes[i];
            const uint32_t expectedSeed = static_cast<uint32_t>(seed) + 1337u * static_cast<uint32_t>(i);
            EXPECT_EQ(r.seed, static_cast<int32_t>(expectedSeed));
            const auto drawn = smartRandomParams(BassLoop, analysis, Bass, expectedSeed);
            EXPECT_EQ(r.intensity, drawn.intensity);
            EXPECT_EQ(r.styleIndex, drawn.styleIndex);
            EXPECT_EQ(r.loopPattern, drawn.loopPattern);
            EXPECT_EQ(r.bars, 3);
            EXPECT_EQ(r.bpm, 133.0f);
            EXPECT_EQ(r.beatsPerBar, 3);
            EXPECT_EQ(r.quality, 2);
            EXPECT_EQ(r.keyMode, 2);
            EXPECT_EQ(r.rootNote, 41);
            EXPECT_EQ(r.targetVariant, VariantBassLoop);
            EXPECT_EQ(r.regions, job.regions);
            EXPECT_TRUE(r.useSourceRegion && r.regionStart == 100 && r.regionEnd == 9000 && r.regionCount == 1);
        }
        EXPECT_NE(recipes[1].intensity, recipes[0].intensity);
    }
}

TEST(RecipeDistance, FiguresOfTheDifferences)
{
    const PipelineParams oneShot;
    const auto loop = loopRecipe();
    const auto with = [](PipelineParams p, const std::function<void(PipelineParams&)>& change) {
        change(p);
        return p;
    };
    struct Case
    {
        const char* name;
        PipelineParams candidate, reference;
        float distance;
    };
    const Case cases[] {
        { "the same recipe", oneShot, oneShot, 0.0f },
        { "seed only", with(oneShot, [](auto& p) { p.seed = 7; }), oneShot, 0.1f / 7.0f * 3.0f },
        { "seed only, a loop", with(loop, [](auto& p) { p.seed = 7; }), loop, 0.1f / 14.0f * 3.0f },
        { "style", with(oneShot, [](auto& p) { p.styleIndex = 3; }), oneShot, 0.5f / 7.0f * 3.0f },
        { "intensity and a macro", with(oneShot, [](auto& p) { p.intensity = 0.9f, p.param3 = 0.4f; }), oneShot,
          0.3f / 7.0f * 3.0f },
        { "pattern, grid and swing of a loop",
          with(loop, [](auto& p) { p.loopPattern = 3, p.rhythmDivision = 2, p.swing = 0.26f; }), loop,
          (0.45f + 0.28f + 0.1f) / 14.0f * 3.0f },
        { "loop values of a one-shot do not count", with(oneShot, [](auto& p) { p.loopPattern = 3, p.swing = 1.0f; }),
          oneShot, 0.0f },
        { "the reference's variant decides", with(oneShot, [](auto& p) { p.loopPattern = 3; }),
          with(oneShot, [](auto& p) { p.targetVariant = VariantStutter; }), 0.45f / 14.0f * 3.0f },
        { "far apart: 1",
          with(oneShot,
               [](auto& p) {
                   p.intensity = 0.0f, p.param1 = 1.0f, p.param2 = 1.0f, p.param3 = 0.0f, p.param4 = 1.0f;
                   p.styleIndex = 5, p.seed = 1;
               }),
          oneShot, 1.0f },
        { "a control that is not a number counts as its default",
          with(oneShot, [](auto& p) { p.param2 = std::nanf(""); }), oneShot, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(recipeDistance(c.candidate, c.reference), c.distance, 1e-6f) << c.name;
}

namespace
{
/** A candidate that passed with the given overall score, every component score 0.5 and a
    100 Hz sine (or the audio given); its seed tells it apart. */
ScoredCandidate candidate(int seed, float overall, juce::AudioBuffer<float> audio = makeSine(100.0, 44100.0, 8192))
{
    ScoredCandidate c;
    c.seed = seed;
    c.params.seed = seed;
    c.audio = std::move(audio);
    auto& r = c.report;
    r.overall = overall;
    r.passed = true;
    for (float* score : { &r.clipping, &r.dcOffset, &r.silence, &r.artifacts, &r.clicks, &r.monoCompatibility,
                          &r.loopability, &r.targetFit, &r.loudness, &r.balance })
        *score = 0.5f;
    return c;
}

std::vector<int> seedsOf(const VariationSet& set)
{
    return { set.A.seed, set.B.seed, set.C.seed, set.D.seed };
}

/** The candidates' 100 Hz sine a quarter period later: the same spectrum, uncorrelated. */
juce::AudioBuffer<float> quarterPeriodLater()
{
    const auto longer = makeSine(100.0, 44100.0, 8192 + 110);
    return sliceBuffer(longer, 110, 8192 + 110);
}
} // namespace

TEST(PickVariations, EachVariationByItsOwnRule)
{
    // Sorted by score; the threshold is max(0.72 x 0.9, 0.42) = 0.648, so position 7 (0.2) is
    // never eligible. B looks only at positions below 4.
    std::vector<ScoredCandidate> candidates;
    const float overall[] { 0.66f, 0.85f, 0.75f, 0.9f, 0.7f, 0.68f, 0.2f, 0.8f };
    for (int i = 0; i < 8; ++i)
        candidates.push_back(candidate(i, overall[i]));
    // In sorted order: seed 3 (0.9), 1, 7, 2, 4, 5, 0, 6.
    candidates[7].report.artifacts = 1.0f; // position 2: the cleanest of positions 1..3
    candidates[0].report.artifacts = 1.0f, candidates[0].report.clicks = 1.0f; // cleaner, but position 6
    candidates[5].diversity = 0.8f;                                           // position 5: the most different recipe
    candidates[5].audio = quarterPeriodLater();                               // ... and no copy of A's sound
    candidates[6].diversity = 1.0f;                                           // ... after 6, which is not eligible
    candidates[4].audio = makeNoise(8192, 1, 3);                              // position 4: the most different sound
    candidates[6].audio = makeNoise(8192, 1, 4);

    auto set = pickVariations(candidates);
    ASSERT_TRUE(set.valid);
    EXPECT_EQ(seedsOf(set), (std::vector<int> { 3, 7, 5, 4 }));
    EXPECT_TRUE(bitIdentical(set.D.audio, makeNoise(8192, 1, 3)));
    EXPECT_EQ(candidates.front().seed, 3) << "the list it is given is sorted";
    EXPECT_GT(cleanScore(set.B.report), cleanScore(candidates[0].report)) << "its artifacts score is the better";

    // Equal scores keep their order: the first of them is A, the next B.
    std::vector<ScoredCandidate> ties;
    for (int i = 0; i < 6; ++i)
        ties.push_back(candidate(i, 0.8f));
    EXPECT_EQ(seedsOf(pickVariations(ties)), (std::vector<int> { 0, 1, 2, 3 }));
}

TEST(PickVariations, NearCopiesGiveWayToOtherSounds)
{
    // Positions 0..7 by score. Most share A's sine; 2 and 7 share one noise, 5 and 6 have sounds
    // of their own.
    std::vector<ScoredCandidate> candidates;
    for (int i = 0; i < 8; ++i)
        candidates.push_back(candidate(i, 0.9f - 0.01f * static_cast<float>(i)));
    candidates[2].audio = makeNoise(8192, 1, 11);
    candidates[7].audio = makeNoise(8192, 1, 11);
    candidates[5].audio = quarterPeriodLater();
    candidates[6].audio = makeNoise(8192, 1, 12);
    candidates[1].report.artifacts = 1.0f; // the cleanest, but a copy of A
    candidates[7].diversity = 1.0f;        // the wildest recipe, but a copy of B
    candidates[3].diversity = 0.9f;        // ... and a copy of A
    candidates[5].diversity = 0.5f;
    EXPECT_EQ(seedsOf(pickVariations(candidates)), (std::vector<int> { 0, 2, 5, 6 }));

    // Where only copies are left, they are chosen by their rules as before.
    std::vector<ScoredCandidate> copies;
    for (int i = 0; i < 6; ++i)
        copies.push_back(candidate(i, 0.9f - 0.01f * static_cast<float>(i)));
    copies[4].diversity = 1.0f;
    EXPECT_EQ(seedsOf(pickVariations(copies)), (std::vector<int> { 0, 1, 4, 2 }));
}

TEST(PickVariations, FallsBackToTheFirstPositionNotTaken)
{
    struct Case
    {
        const char* name;
        std::vector<float> overall;
        std::vector<bool> passed;
        std::vector<int> seeds; // A, B, C, D
    };
    const Case cases[] {
        { "four, only A passed", { 0.9f, 0.8f, 0.7f, 0.6f }, { true, false, false, false }, { 0, 1, 2, 3 } },
        { "none but A reaches the threshold", { 0.9f, 0.5f, 0.45f, 0.4f, 0.3f }, { true, true, true, true, true },
          { 0, 1, 2, 3 } },
        { "the threshold is at least 0.42", { 0.5f, 0.41f, 0.43f, 0.4f }, { true, true, true, true }, { 0, 2, 1, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<ScoredCandidate> candidates;
        for (size_t i = 0; i < c.overall.size(); ++i)
        {
            candidates.push_back(candidate(static_cast<int>(i), c.overall[i]));
            candidates.back().report.passed = c.passed[i];
        }
        EXPECT_EQ(seedsOf(pickVariations(candidates)), c.seeds);
    }

    // Three or fewer: nothing chosen.
    std::vector<ScoredCandidate> three { candidate(0, 0.9f), candidate(1, 0.8f), candidate(2, 0.7f) };
    EXPECT_FALSE(pickVariations(three).valid);
    std::vector<ScoredCandidate> none;
    EXPECT_FALSE(pickVariations(none).valid);
}

TEST(PickVariations, ChoosesAmongMoreThanTwentyFourCandidates)
{
    std::vector<ScoredCandidate> candidates;
    for (int i = 0; i < 30; ++i)
        candidates.push_back(candidate(i, 0.9f - 0.001f * static_cast<float>(i)));
    candidates[29].diversity = 1.0f;
    EXPECT_EQ(pickVariations(candidates).C.seed, 29);
}

TEST(SpectralDistance, QuartersOfLowMidAndHighShares)
{
    double rate = 0.0;
    const auto kick = readAudioFile(gmRockKit("Kick-Hard.wav"), &rate);
    EXPECT_EQ(spectralDistance(kick, kick), 0.0f);
    const auto low = makeSine(60.0, 44100.0, 44100, 2);
    const auto noise = makeNoise(44100, 2, 9);
    EXPECT_GT(spectralDistance(low, noise), 0.5f);
    EXPECT_EQ(spectralDistance(low, noise), spectralDistance(noise, low));
    EXPECT_LT(spectralDistance(low, makeSine(70.0, 44100.0, 44100, 2)), 0.05f);
    EXPECT_EQ(spectralDistance(low, juce::AudioBuffer<float>(2, 0)), 0.0f);
    EXPECT_EQ(spectralDistance(juce::AudioBuffer<float>(), low), 0.0f);

    // Three samples: quarters of one sample, the fourth empty, so at most 0.75 apart.
    juce::AudioBuffer<float> a(1, 3), b(1, 3);
    for (int i = 0; i < 3; ++i)
        a.setSample(0, i, 1.0f), b.setSample(0, i, i % 2 == 0 ? 1.0f : -1.0f);
    EXPECT_EQ(spectralDistance(a, a), 0.0f);
    EXPECT_GT(spectralDistance(a, b), 0.0f);
    EXPECT_LE(spectralDistance(a, b), 0.75f);

    // The shares of a span: they sum to 1, follow the content and are zero outside it.
    const auto lowShares = segmentBandShares(low, 4410, 22050);
    EXPECT_NEAR(lowShares.low + lowShares.mid + lowShares.high, 1.0f, 1e-5f);
    EXPECT_GT(lowShares.low, 0.9f);
    EXPECT_GT(segmentBandShares(noise, 0, 44100).high, 0.6f);
    const BandShares zero;
    juce::AudioBuffer<float> silent(2, 100);
    silent.clear();
    for (const auto& s : { segmentBandShares(low, 44100, 10), segmentBandShares(low, 0, 0),
                           segmentBandShares(silent, 0, 100),
                           segmentBandShares(juce::AudioBuffer<float>(), 0, 100) })
        EXPECT_TRUE(s.low == zero.low && s.mid == zero.mid && s.high == zero.high);
}
