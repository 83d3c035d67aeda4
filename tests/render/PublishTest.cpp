/*
 * Runs finished render jobs through publishWithAdvancedFx() and compares the outcome with the same
 * steps done by hand: effects on a copy of the audio, the user controls copied into the recipe,
 * then a report built from both. The helpers build one job recipe and four variations that differ
 * in level, seed and style, so a mix-up between slots shows. Variation A is the lead: the result's
 * audio and the published candidate follow it, also when it turns out silent. Results with
 * variations are published both on the calling thread and on pools, and a failed job must pass
 * through unchanged.
 */
#include "render/Publish.h"

#include "dsp/BufferOps.h"
#include "render/AdvancedFx.h"
#include "render/quality/QualityReport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

// Publishing a job: the result and every variation finished with the job's advanced values,
// recipes that still say what each variation rendered, reports of the finished sound, and
// variations the finish leaves silent kept out.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int target = DrumLoop;

/** The job's recipe: a turned-up Drive and Reverb, and controls no variation rendered with. */
PipelineParams jobRecipe()
{
    PipelineParams recipe;
    recipe.bpm = 120.0f;
    recipe.bars = 1;
    recipe.targetVariant = VariantDrumLoop;
    recipe.advancedTone[2] = 0.8f;
    recipe.advancedSpace[0] = 0.7f;
    recipe.advancedToneCopy[2] = 0.8f;
    // Style 1, swing 0.1 and smoothness 0.3 lie outside what variation() hands out (3 to 6, 0.2 to
    // 0.35 and 0.6 to 0.9), so a value wrongly copied from the job changes the recipe visibly.
    recipe.styleIndex = 1;
    recipe.loopPattern = 2;
    recipe.swing = 0.1f;
    recipe.smoothness = 0.3f;
    return recipe;
}

/** A variation as the candidate path hands it on: its own jittered recipe and a beat of its own. */
ScoredCandidate variation(int index)
{
    ScoredCandidate candidate;
    candidate.audio = makeRockBeat(120.0, 4);
    // The four gains are 0.3, 0.4, 0.5 and 0.6, so the same beat gives different samples in each
    // slot.
    candidate.audio.applyGain(0.3f + 0.1f * static_cast<float>(index));
    candidate.params.bpm = 120.0f;
    candidate.params.bars = 1;
    candidate.params.targetVariant = VariantDrumLoop;
    candidate.params.seed = 100 + index;
    candidate.params.styleIndex = 3 + index;
    candidate.params.loopPattern = index;
    candidate.params.swing = 0.2f + 0.05f * static_cast<float>(index);
    candidate.params.density = 0.4f + 0.1f * static_cast<float>(index);
    candidate.params.smoothness = 0.9f - 0.1f * static_cast<float>(index);
    // The seed is held twice, in the recipe and on the candidate, and the two have to agree.
    candidate.seed = candidate.params.seed;
    candidate.diversity = 0.1f * static_cast<float>(index);
    return candidate;
}

// A successful job before publishing: four variations, with A copied both into the published
// candidate and into the result's own audio.
RenderJobResult resultWithVariations()
{
    RenderJobResult result;
    result.ok = true;
    // The last value is the set's valid flag, which is separate from hasVariations on the result.
    result.variations = { variation(0), variation(1), variation(2), variation(3), true };
    result.hasVariations = result.hasPublished = true;
    result.published = result.variations.A;
    result.audio.makeCopyOf(result.variations.A.audio);
    return result;
}

// Maps 0 to 3 onto A to D. The index is not checked, and the pointer refers into the set passed
// in, so it lasts only as long as that set.
ScoredCandidate* candidates(VariationSet& set, int index)
{
    ScoredCandidate* all[] { &set.A, &set.B, &set.C, &set.D };
    return all[index];
}

// Overwrites every sample of every channel, which lets a test silence a variation without changing
// its size.
void fillWith(juce::AudioBuffer<float>& audio, float value)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill(audio.getWritePointer(c), value, audio.getNumSamples());
}
} // namespace

TEST(Publish, CopyUserControlsTakesOnlyTheAdvancedValues)
{
    const auto job = jobRecipe();
    const auto rendered = variation(2).params;
    // Starting from the variation's recipe matters: the call overwrites a few fields of its second
    // argument and must leave the others as they were.
    auto copied = rendered;
    copyUserControls(job, copied);

    auto expected = rendered; // style, quality, loop-engine values and the rest stay as rendered
    expected.advancedTone = job.advancedTone;
    expected.advancedTexture = job.advancedTexture;
    expected.advancedSpace = job.advancedSpace;
    expected.advancedRhythm = job.advancedRhythm;
    expected.advancedToneCopy = job.advancedToneCopy;
    EXPECT_TRUE(copied == expected);
    // Index 2 gives style 3 + 2 = 5 and swing 0.2 + 2 x 0.05 = 0.3, where the job holds 1 and 0.1.
    // These literals back up the whole-recipe comparison.
    EXPECT_EQ(copied.styleIndex, 5);
    EXPECT_EQ(copied.loopPattern, 2);
    EXPECT_FLOAT_EQ(copied.swing, 0.3f);
}

TEST(Publish, FinishesEveryVariationWithTheJobsRecipe)
{
    const auto job = jobRecipe();
    const auto before = resultWithVariations();
    // Three threads for four variations means that the work cannot be split one to a thread, while
    // a single thread leaves little room for running side by side.
    RenderJobPool onePool(1), threePool(3);
    // On the calling thread alone, or side by side with one or three pool threads: the same bits.
    for (auto* pool : { static_cast<RenderJobPool*>(nullptr), &onePool, &threePool })
    {
        SCOPED_TRACE(pool == nullptr ? 0 : pool->threadCount());
        auto result = resultWithVariations();
        publishWithAdvancedFx(result, job, target, rate, pool);

        ASSERT_TRUE(result.ok);
        EXPECT_TRUE(result.message.empty());
        ASSERT_TRUE(result.hasVariations && result.hasPublished && result.variations.valid);
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            // A copy is needed because candidates() takes a set it may change, and before is
            // const.
            auto original = before.variations;
            const auto& was = *candidates(original, i);
            const auto& now = *candidates(result.variations, i);
            // The effects work in place, so the expectation is built on a copy and the unpublished
            // samples stay available for the next pool.
            auto expectedAudio = ownedCopy(was.audio);
            applyAdvancedFx(expectedAudio, job, target, rate); // the job's recipe, not the variation's
            EXPECT_TRUE(bitIdentical(now.audio, expectedAudio));

            // The controls are copied before the expected report is built, since the report takes
            // the recipe as an input and has to describe the updated one.
            auto expectedParams = was.params;
            copyUserControls(job, expectedParams);
            EXPECT_TRUE(now.params == expectedParams);
            EXPECT_EQ(now.seed, was.seed);
            EXPECT_EQ(now.diversity, was.diversity);

            const auto report = buildQualityReport(expectedAudio, target, expectedParams, rate);
            EXPECT_EQ(now.report.overall, report.overall);
            EXPECT_EQ(now.report.lufs, report.lufs);
            EXPECT_EQ(now.report.checks.size(), 8u);
        }
        // The result and the published candidate entered as copies of A, and after finishing they
        // must still match it bit for bit, with the same recipe and score.
        EXPECT_TRUE(bitIdentical(result.audio, result.variations.A.audio));
        EXPECT_TRUE(bitIdentical(result.published.audio, result.variations.A.audio));
        EXPECT_TRUE(result.published.params == result.variations.A.params);
        EXPECT_EQ(result.published.report.overall, result.variations.A.report.overall);
    }
}

TEST(Publish, AVariationLeftSilentIsNotPublished)
{
    const auto job = jobRecipe();
    struct Case
    {
        const char* name;
        // Slot indices in ascending order. The checks below look only at the front element to
        // decide whether A is among them.
        std::vector<int> silent;
        const char* message;
    };
    const Case cases[] {
        { "C", { 2 }, "Variation C (Wild) is silent after finishing and was not published" },
        { "A and D", { 0, 3 },
          "Variation A (Best) is silent after finishing and was not published; "
          "Variation D (Dark) is silent after finishing and was not published" },
    };
    RenderJobPool pool(3);
    for (const auto& c : cases)
        for (auto* finishingPool : { static_cast<RenderJobPool*>(nullptr), &pool })
        {
            SCOPED_TRACE(testing::Message() << c.name << (finishingPool == nullptr ? "" : " on the pool"));
            auto result = resultWithVariations();
            for (const int i : c.silent) // non-finite samples become 0, which leaves nothing
                fillWith(candidates(result.variations, i)->audio, std::numeric_limits<float>::quiet_NaN());
            // Keeps the published candidate equal to A, as a real result would have it. The
            // result's own audio still holds sound, so finding it empty later shows that it
            // follows A and not its own input.
            if (c.silent.front() == 0)
                result.published = result.variations.A;
            publishWithAdvancedFx(result, job, target, rate, finishingPool);

            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.message, c.message);
            // One or two emptied slots do not invalidate the set: the variations that still sound
            // remain published.
            EXPECT_TRUE(result.hasVariations && result.variations.valid);
            for (int i = 0; i < 4; ++i)
            {
                const auto& now = *candidates(result.variations, i);
                const bool silent = std::find(c.silent.begin(), c.silent.end(), i) != c.silent.end();
                // A silent slot stays in place but loses both its samples and its report, while
                // the others keep theirs.
                EXPECT_EQ(now.audio.getNumSamples() == 0, silent) << i;
                EXPECT_EQ(now.report.checks.empty(), silent) << i;
            }
            const bool aSilent = c.silent.front() == 0;
            // No other variation moves up when A is silent, so the result then has no published
            // candidate and no audio, although ok stays true.
            EXPECT_EQ(result.hasPublished, !aSilent);
            EXPECT_EQ(result.audio.getNumSamples() == 0, aSilent);
            EXPECT_EQ(result.published.audio.getNumSamples() == 0, aSilent);
        }

    // With all four silent nothing is left to offer, so the whole job turns into a failure and
    // both flags drop. Plain zeros are used here instead of non-finite samples.
    auto allSilent = resultWithVariations();
    for (int i = 0; i < 4; ++i)
        fillWith(candidates(allSilent.variations, i)->audio, 0.0f);
    publishWithAdvancedFx(allSilent, job, target, rate, &pool);
    EXPECT_FALSE(allSilent.ok);
    // rfind() with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the joined message open.
    EXPECT_EQ(allSilent.message.rfind("Variation A (Best) is silent", 0), 0u) << allSilent.message;
    EXPECT_FALSE(allSilent.hasVariations || allSilent.hasPublished);
    EXPECT_EQ(allSilent.audio.getNumSamples(), 0);
}

TEST(Publish, ASingleResultIsFinishedOrFailsWhenSilent)
{
    const auto job = jobRecipe();
    RenderJobResult single;
    single.ok = true;
    single.audio = makeRockBeat(120.0, 4);
    single.params = job;
    auto expected = ownedCopy(single.audio);
    applyAdvancedFx(expected, job, target, rate);
    // No pool is passed, so the default argument applies.
    publishWithAdvancedFx(single, job, target, rate);
    EXPECT_TRUE(single.ok);
    EXPECT_TRUE(bitIdentical(single.audio, expected));
    EXPECT_FALSE(single.hasVariations || single.hasPublished);

    // A published candidate without variations takes the result and a report of its own.
    RenderJobResult withCandidate;
    withCandidate.ok = withCandidate.hasPublished = true;
    withCandidate.audio = makeRockBeat(120.0, 4);
    // This candidate's beat is at gain 0.4 while the result's is at full level. Publishing must
    // replace the candidate's audio with the finished result, yet keep its own style, 3 + 1 = 4.
    withCandidate.published = variation(1);
    publishWithAdvancedFx(withCandidate, job, target, rate);
    EXPECT_TRUE(bitIdentical(withCandidate.published.audio, expected));
    EXPECT_EQ(withCandidate.published.params.styleIndex, 4);
    EXPECT_EQ(withCandidate.published.params.advancedTone, job.advancedTone);
    EXPECT_EQ(withCandidate.published.report.overall,
              buildQualityReport(expected, target, withCandidate.published.params, rate).overall);

    // One second of stereo silence without variations gives the general message, not one that
    // names a variation.
    RenderJobResult silent;
    silent.ok = true;
    silent.audio.setSize(2, 44100);
    silent.audio.clear();
    publishWithAdvancedFx(silent, job, target, rate);
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.message, "The finished result is silent; nothing was published");

    // ok is false by default, so this job counts as failed. Publishing must keep its message and
    // leave its samples without effects.
    RenderJobResult failed;
    failed.message = "Cancelled";
    failed.audio = makeRockBeat(120.0, 2);
    const auto untouched = ownedCopy(failed.audio);
    publishWithAdvancedFx(failed, job, target, rate);
    EXPECT_EQ(failed.message, "Cancelled");
    EXPECT_TRUE(bitIdentical(failed.audio, untouched));
}
