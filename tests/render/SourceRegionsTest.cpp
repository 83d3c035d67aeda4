/*
 * Checks spliceSourceRegions, which cuts a recipe's enabled regions out of a source and joins them
 * with fades, and rescaleSourcePositions, which moves a recipe's positions to another sample rate.
 * Both edit their arguments in place, so the tests keep an untouched copy or rebuild the input
 * before comparing. Noise sources make a misplaced sample visible, a constant source exposes the
 * bare fade gain, and expected values are worked out here independently of the code under test.
 */
#include "render/RecipeCompletion.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The source regions of a recipe joined into one source, and their positions after a rate
// conversion.
using namespace orvo;
using namespace orvo::test;

namespace
{
// The count comes from the list, disabled entries included. Entries are written by index without a
// bounds check, so the list must fit the recipe's array; the tests pass at most four.
PipelineParams withRegions(std::vector<SourceRegion> regions, int regionStart = 0)
{
    PipelineParams recipe;
    recipe.useSourceRegion = true;
    recipe.regionStart = regionStart;
    recipe.regionEnd = regionStart + 10;
    recipe.regionCount = static_cast<int>(regions.size());
    for (size_t r = 0; r < regions.size(); ++r)
        recipe.regions[r] = regions[r];
    return recipe;
}

SourceRegion region(int start, int end, float weight = 1.0f)
{
    return { true, start, end, weight };
}

// Quarter sine that reaches both ends exactly: j = 0 gives 0 and j = fade - 1 gives 1. It divides
// by fade - 1, so fade must be at least 2.
float fadeGain(int j, int fade)
{
    return std::sin(static_cast<float>(j) / static_cast<float>(fade - 1) * 1.5707964f);
}
} // namespace

TEST(RegionSplice, JoinsRegionsWithSineFadesAndPointsTheRecipeAtThem)
{
    // The noise is copied because the splice replaces the source, while the expected samples must
    // be read at their old positions.
    const auto original = makeNoise(20000, 2, 3);
    auto source = original;
    auto recipe = withRegions({ region(1000, 2000, 0.5f), region(5000, 6000), { false, 0, 20000, 1.0f }, region(9000, 10000) },
                              5500);

    ASSERT_EQ(spliceSourceRegions(source, recipe, 44100.0), SpliceOutcome::spliced);
    ASSERT_EQ(source.getNumSamples(), 3000);
    ASSERT_EQ(source.getNumChannels(), 2);
    const int fade = 88; // round(44100 x 0.002), below 1000 / 8
    const int starts[] { 1000, 5000, 9000 };
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < 1000; ++j)
            {
                float gain = 1.0f;
                // The fade-out mirrors the fade-in: with 1000 samples and a fade of 88 it starts
                // at j = 912, where fadeGain(87) is 1, and ends at j = 999 with fadeGain(0) = 0.
                if (j < fade)
                    gain = fadeGain(j, fade);
                else if (j >= 1000 - fade)
                    gain = fadeGain(999 - j, fade);
                // The first region's weight of 0.5 is absent from the expected gain: it stays in
                // the recipe and does not scale the audio.
                ASSERT_FLOAT_EQ(source.getSample(ch, k * 1000 + j), original.getSample(ch, starts[k] + j) * gain)
                    << "segment " << k << ", sample " << j;
            }

    EXPECT_EQ(recipe.regionCount, 3);
    EXPECT_TRUE(recipe.useSourceRegion);
    EXPECT_EQ(recipe.regions[0], region(0, 1000, 0.5f));
    EXPECT_EQ(recipe.regions[1], region(1000, 2000));
    EXPECT_EQ(recipe.regions[2], region(2000, 3000));
    // The disabled region is gone, so three entries remain and the freed fourth slot must be back
    // at its defaults.
    EXPECT_EQ(recipe.regions[3], SourceRegion {});
    // The selected span follows the region that held regionStart.
    EXPECT_EQ(recipe.regionStart, 1000);
    EXPECT_EQ(recipe.regionEnd, 2000);
}

TEST(RegionSplice, LeavesSourceAndRecipeAloneUnlessTwoRegionsQualify)
{
    const auto original = makeNoise(8000, 1, 4);
    struct Case
    {
        const char* name;
        PipelineParams recipe;
    };
    auto notUsed = withRegions({ region(0, 1000), region(2000, 3000) });
    notUsed.useSourceRegion = false;
    // Both regions are still in the array; the count alone hides the second one.
    auto oneCounted = withRegions({ region(0, 1000), region(2000, 3000) });
    oneCounted.regionCount = 1;
    // Each case leaves fewer than two regions to join. In the first, 200 samples is too short to
    // qualify, while the fade test below joins a region of 300.
    const Case cases[] {
        { "a 200-sample and a 5000-sample region", withRegions({ region(0, 200), region(1000, 6000) }) },
        { "regions not in use", notUsed },
        { "only one region counted", oneCounted },
        { "a region past the end shrinks to nothing", withRegions({ region(8000, 9000), region(0, 1000) }) },
        { "a disabled region", withRegions({ { false, 0, 1000, 1.0f }, region(2000, 3000) }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = original;
        auto recipe = c.recipe;
        EXPECT_EQ(spliceSourceRegions(source, recipe, 44100.0), SpliceOutcome::unchanged);
        EXPECT_TRUE(bitIdentical(source, original));
        EXPECT_TRUE(recipe == c.recipe);
    }
}

TEST(RegionSplice, FadeLengthWithoutARateAndForShortRegions)
{
    juce::AudioBuffer<float> source(1, 4000);
    juce::FloatVectorOperations::fill(source.getWritePointer(0), 1.0f, 4000);
    auto recipe = withRegions({ region(0, 300), region(1000, 2000) });
    ASSERT_EQ(spliceSourceRegions(source, recipe, 0.0), SpliceOutcome::spliced);
    // 300 / 8 = 37 samples for the short region, 64 without a rate for the long one.
    EXPECT_FLOAT_EQ(source.getSample(0, 36), 1.0f);
    // A fade of 37 reaches full gain at index 36, so index 35 is the last sample still below it.
    // That pins the length, which a check of full gain alone would not.
    EXPECT_FLOAT_EQ(source.getSample(0, 35), fadeGain(35, 37));
    EXPECT_FLOAT_EQ(source.getSample(0, 300 + 63), 1.0f);
    EXPECT_FLOAT_EQ(source.getSample(0, 300 + 62), fadeGain(62, 64));
    EXPECT_EQ(source.getSample(0, 0), 0.0f);
    // The joined length is 300 + 1000, so 1299 is the last sample of the second fade-out.
    EXPECT_EQ(source.getSample(0, 1299), 0.0f);
}

TEST(RegionSplice, RefusesToJoinBeyondTheRenderBudget)
{
    // 32 channels of 1.1 M samples, all reading one block: four full-length regions would make
    // 140.8 M samples, beyond the 134.2 M budget.
    std::vector<float> block(1100000, 0.25f);
    // Every channel points at the same block, so the buffer needs memory for one channel instead
    // of 32. It does not own that memory, so block must outlive it.
    std::vector<float*> channels(32, block.data());
    juce::AudioBuffer<float> source(channels.data(), 32, static_cast<int>(block.size()));
    const int length = source.getNumSamples();
    const auto original = withRegions({ region(0, length), region(0, length), region(0, length), region(0, length) });
    auto recipe = original;
    EXPECT_EQ(spliceSourceRegions(source, recipe, 48000.0), SpliceOutcome::overBudget);
    EXPECT_EQ(source.getNumSamples(), length);
    // An unchanged pointer shows that the refusal came before the buffer was reallocated.
    EXPECT_EQ(source.getReadPointer(31), block.data());
    EXPECT_TRUE(recipe == original);
}

TEST(RegionRescale, PositionsFollowARateConversion)
{
    auto recipe = withRegions({ region(4410, 22050), region(100, 101), { false, 5, 500, 1.0f }, region(30000, 50000, 0.25f) },
                              4410);
    recipe.regionEnd = 22051;
    // The ratio is about 1.0884: 4410 becomes 4800, and the last region's end of 50000 would
    // become 54422, past the new length of 48000.
    rescaleSourcePositions(recipe, 48000.0 / 44100.0, 48000);
    EXPECT_EQ(recipe.regionStart, 4800);
    EXPECT_EQ(recipe.regionEnd, 24001); // 24001.09 rounds down
    EXPECT_EQ(recipe.regionCount, 2);  // the one-sample region is dropped, the disabled one too
    EXPECT_EQ(recipe.regions[0], region(4800, 24000));
    EXPECT_EQ(recipe.regions[1], region(32653, 48000, 0.25f)); // clamped to the new length
    EXPECT_EQ(recipe.regions[2], SourceRegion {});
    EXPECT_EQ(recipe.regions[3], SourceRegion {});
    EXPECT_TRUE(recipe.useSourceRegion);

    // Without an enabled region the recipe stops using regions.
    auto spanOnly = withRegions({}, 100);
    rescaleSourcePositions(spanOnly, 2.0, 1000);
    EXPECT_FALSE(spanOnly.useSourceRegion);
    // The selected span is still converted, 100 x 2, even though the recipe no longer uses
    // regions.
    EXPECT_EQ(spanOnly.regionStart, 200);

    // No usable ratio, or regions not in use: nothing changes.
    for (double ratio : { 0.0, -1.0, std::nan(""), HUGE_VAL })
    {
        auto same = withRegions({ region(10, 20) }, 10);
        const auto before = same;
        rescaleSourcePositions(same, ratio, 1000);
        EXPECT_TRUE(same == before) << ratio;
    }
}
