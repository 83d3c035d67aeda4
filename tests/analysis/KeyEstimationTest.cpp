/*
 * Checks key estimation at two levels: hand-built chroma vectors go through keyProfileCorrelation
 * and keyOfChroma, where exact figures can be pinned, and audio buffers go through detectKey,
 * where the tests cover input that must yield no key. A missing key is reported as keyIndex -1.
 */
#include "analysis/KeyEstimation.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// Key estimation: the profile correlation and confidence figures, and the inputs that have no key.
using namespace orvo;

namespace
{
// Sets each listed pitch class to 1 and leaves the rest at 0; entries index the array directly, so
// they must already be wrapped to 0..11.
Chroma chromaOf(std::initializer_list<int> pitchClasses)
{
    Chroma chroma {};
    for (const int pc : pitchClasses)
        chroma[static_cast<size_t>(pc)] = 1.0f;
    return chroma;
}
} // namespace

TEST(KeyEstimation, TriadsScoreTheirKey)
{
    struct Case
    {
        std::initializer_list<int> pitchClasses;
        int tonic;
        bool minor;
        const char* name;
    };
    // Triads are written root first and wrapped at 12: A minor is 9, 9+3=12→0, 9+7=16→4.
    const Case cases[] {
        { { 0, 4, 7 }, 0, false, "C maj" },
        { { 9, 0, 4 }, 9, true, "A min" },
        { { 7, 11, 2 }, 7, false, "G maj" },
        { { 3, 6, 10 }, 3, true, "D# min" },
    };
    for (const auto& c : cases)
    {
        const auto chroma = chromaOf(c.pitchClasses);
        const auto key = keyOfChroma(chroma);
        EXPECT_EQ(key.keyIndex, c.tonic) << c.name;
        EXPECT_EQ(key.minor, c.minor) << c.name;
        EXPECT_EQ(keyName(key), c.name);
        // One figure serves every case, so the score must not depend on tonic or mode.
        EXPECT_NEAR(key.confidence, 0.689f, 0.001f) << c.name;
        EXPECT_NEAR(keyProfileCorrelation(chroma, c.minor ? minorKeyProfile : majorKeyProfile, c.tonic), 0.713f, 0.001f);
    }
    // The runner-up of the C major triad is E minor.
    EXPECT_NEAR(keyProfileCorrelation(chromaOf({ 0, 4, 7 }), minorKeyProfile, 4), 0.550f, 0.001f);
}

TEST(KeyEstimation, NoKeyWithoutTonalEvidence)
{
    Chroma flat;
    flat.fill(1.0f);
    // Equal bins favour no tonic; the exact comparison also rejects NaN.
    EXPECT_EQ(keyProfileCorrelation(flat, majorKeyProfile, 3), 0.0f);
    EXPECT_EQ(keyOfChroma(flat).keyIndex, -1);
    EXPECT_EQ(keyOfChroma(Chroma {}).keyIndex, -1);

    const auto tone = orvo::test::makeSine(261.63, 44100.0, 44100, 2);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };
    // The rate 0 case reuses an audible tone, so only the rate can rule out a key.
    const Case none[] {
        { "no channels", juce::AudioBuffer<float>(0, 8192), 44100.0 },
        { "rate 0", tone, 0.0 },
        { "silence", orvo::test::makeSine(261.63, 44100.0, 44100, 2, 0.0f), 44100.0 },
    };
    for (const auto& c : none)
    {
        const auto key = detectKey(c.audio, c.rate);
        EXPECT_EQ(key.keyIndex, -1) << c.name;
        EXPECT_FALSE(key.minor) << c.name;
        EXPECT_EQ(key.confidence, 0.0f) << c.name;
    }
}
