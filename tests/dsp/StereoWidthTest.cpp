/*
 * Checks that applyStereoWidth keeps the mid of the first two channels and scales only their side,
 * and that encodeMidSide and decodeMidSide undo each other when they write over their own inputs.
 */
#include "dsp/StereoWidth.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvo;

TEST(StereoWidth, WidthScalesTheSideSignal)
{
    const auto source = test::makeNoise(512, 4, 13);
    struct Case
    {
        float width;
        float leftFromMid, leftFromSide; // expected left = a x mid + b x side
    };
    // With l = 0.8 and r = 0.2, mid is 0.5 and side 0.3: width 0 gives 0.5 on both sides, width 2
    // gives 1.1 and -0.1, and width -1 swaps the channels.
    for (const auto& k : std::vector<Case> { { 1.0f, 1.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, { 2.0f, 1.0f, 2.0f },
                                             { -1.0f, 1.0f, -1.0f } })
    {
        SCOPED_TRACE(k.width);
        const auto out = applyStereoWidth(source, k.width);
        ASSERT_EQ(out.getNumChannels(), 2); // channels beyond the pair are dropped
        ASSERT_EQ(out.getNumSamples(), 512);
        for (int i = 0; i < 512; ++i)
        {
            const float l = source.getSample(0, i), r = source.getSample(1, i);
            const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
            ASSERT_NEAR(out.getSample(0, i), k.leftFromMid * mid + k.leftFromSide * side, 1e-6f) << i;
            ASSERT_NEAR(out.getSample(1, i), k.leftFromMid * mid - k.leftFromSide * side, 1e-6f) << i;
        }
    }
    const auto mono = test::makeNoise(100, 1, 2);
    // A single channel has no side to remove, so even width 0 must return it unchanged.
    EXPECT_TRUE(test::bitIdentical(applyStereoWidth(mono, 0.0f), mono));
}

TEST(StereoWidth, MidSideRoundTripInPlace)
{
    std::vector<float> left { 1.0f, -0.5f, 0.25f }, right { 0.0f, 0.5f, 0.25f };
    const auto l0 = left, r0 = right;
    // Outputs alias inputs, so both samples of a pair must be read before either is overwritten.
    encodeMidSide(left.data(), right.data(), left.data(), right.data(), 3);
    EXPECT_EQ(left, (std::vector<float> { 0.5f, 0.0f, 0.25f }));
    EXPECT_EQ(right, (std::vector<float> { 0.5f, -0.5f, 0.0f }));
    decodeMidSide(left.data(), right.data(), left.data(), right.data(), 3);
    // Exact comparison works because these values and their half sums are exact binary fractions.
    EXPECT_EQ(left, l0);
    EXPECT_EQ(right, r0);
}
