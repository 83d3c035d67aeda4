#include "dsp/Arctangent.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace orvo;

namespace
{
bool sameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

/** Complex values of every kind: random magnitudes across the exponent range, values near the
    reduction points, the axes with both zeros, ratios beyond 2^60 and x exactly 1. */
std::vector<float> mixedPairs()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-70, 70);
    std::vector<float> pairs;
    const auto add = [&](float re, float im) {
        pairs.push_back(re);
        pairs.push_back(im);
    };
    for (int i = 0; i < 20000; ++i)
        add(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
    for (float ratio : { 0.4375f, 0.6875f, 1.1875f, 2.4375f, 0.5f, 1.0f, 1.5f, 33554432.0f, 1.0e-9f })
        for (float x : { 1.0f, -1.0f, 0.3f, -2.5e3f })
            for (float nudge : { 1.0f - 1e-7f, 1.0f, 1.0f + 1e-7f })
            {
                add(x, x * ratio * nudge);
                add(x, -x * ratio * nudge);
            }
    for (float zero : { 0.0f, -0.0f })
        for (float other : { 1.0f, -1.0f, 3.0e-30f, -7.0e20f, 0.0f, -0.0f })
        {
            add(zero, other);
            add(other, zero);
        }
    for (float big : { 1.0e25f, -1.0e25f })
        for (float small : { 1.0e-25f, -1.0e-25f })
        {
            add(small, big);
            add(big, small);
        }
    return pairs;
}
} // namespace

// The arctangent follows std::atan2 to within 5e-7 rad everywhere, and exactly on the axes.
TEST(Arctangent, AgreesWithTheLibraryArctangent)
{
    const auto pairs = mixedPairs();
    double worst = 0.0;
    for (size_t i = 0; i < pairs.size(); i += 2)
    {
        const float re = pairs[i], im = pairs[i + 1];
        const float expected = std::atan2(im, re), phase = arctangent2(im, re);
        worst = std::max(worst, std::abs(static_cast<double>(phase) - expected));
        if (re == 0.0f || im == 0.0f)
        {
            EXPECT_TRUE(sameBits(phase, expected)) << im << " / " << re;
        }
    }
    EXPECT_LE(worst, 5e-7);
}

TEST(Arctangent, KnownAngles)
{
    const float pi = std::acos(-1.0f);
    EXPECT_TRUE(sameBits(arctangent2(0.0f, 1.0f), 0.0f));
    EXPECT_TRUE(sameBits(arctangent2(-0.0f, 1.0f), -0.0f));
    EXPECT_EQ(arctangent2(0.0f, -1.0f), pi);
    EXPECT_EQ(arctangent2(-0.0f, -1.0f), -pi);
    EXPECT_EQ(arctangent2(2.0f, 0.0f), pi / 2.0f);
    EXPECT_EQ(arctangent2(-2.0f, -0.0f), -pi / 2.0f);
    EXPECT_FLOAT_EQ(arctangent2(1.0f, 1.0f), pi / 4.0f);
    EXPECT_FLOAT_EQ(arctangent2(-1.0f, -1.0f), -3.0f * pi / 4.0f);
}

// Many phases at once give exactly the bits of one at a time, whatever width of registers the
// processor lends the batch; parts that are not finite, and zeros, get the library's answer.
TEST(Arctangent, BatchEqualsOneAtATime)
{
    auto pairs = mixedPairs();
    const float infinity = std::numeric_limits<float>::infinity();
    for (float special : { infinity, -infinity, std::numeric_limits<float>::quiet_NaN() })
        pairs.insert(pairs.end(), { special, 1.0f, 1.0f, special, special, special });
    const int count = static_cast<int>(pairs.size() / 2);
    std::vector<float> phases(static_cast<size_t>(count));
    // Odd lengths and offsets leave remainders outside the vector loop.
    for (int offset : { 0, 1, 3 })
    {
        phasesOf(pairs.data() + 2 * offset, phases.data(), count - offset);
        for (int i = 0; i < count - offset; ++i)
        {
            const float re = pairs[static_cast<size_t>(2 * (i + offset))];
            const float im = pairs[static_cast<size_t>(2 * (i + offset) + 1)];
            const float expected = arctangent2(im, re);
            const float phase = phases[static_cast<size_t>(i)];
            EXPECT_TRUE(sameBits(phase, expected) || (std::isnan(phase) && std::isnan(expected))) << i;
        }
    }
}
