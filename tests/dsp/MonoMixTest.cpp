#include "dsp/MonoMix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

using namespace orvo;

namespace
{
juce::AudioBuffer<float> noiseWithNegativeZeros(int channels, int length)
{
    juce::AudioBuffer<float> audio(channels, length);
    std::mt19937 random(static_cast<unsigned>(channels));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample(c, i, i % 7 == 3 ? -0.0f : noise(random));
    return audio;
}

bool sameBits(const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return false;
    return true;
}
} // namespace

// Any piece of the mix, read where it lies or through the forward cursor, has the bits of the
// same piece of the whole mix, negative zeros included; outside the source it reads as silence.
TEST(MonoMix, PiecesEqualTheWholeMix)
{
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE(channels);
        const int length = 10000;
        const auto audio = noiseWithNegativeZeros(channels, length);
        const auto whole = monoMix(audio);
        ASSERT_EQ(whole.size(), static_cast<size_t>(length));
        const MonoSignal signal(audio);
        EXPECT_EQ(signal.size(), length);

        std::vector<float> piece(3000);
        for (int64_t from : { int64_t { 0 }, int64_t { 4321 }, int64_t { 7000 } })
        {
            signal.mixInto(from, 3000, piece.data());
            EXPECT_TRUE(sameBits(piece.data(), whole.data() + from, 3000)) << from;
        }
        signal.mixInto(-5, 10, piece.data());
        EXPECT_TRUE(sameBits(piece.data(), std::vector<float>(5, 0.0f).data(), 5));
        EXPECT_TRUE(sameBits(piece.data() + 5, whole.data(), 5));
        signal.mixInto(length - 5, 10, piece.data());
        EXPECT_TRUE(sameBits(piece.data(), whole.data() + length - 5, 5));
        EXPECT_TRUE(sameBits(piece.data() + 5, std::vector<float>(5, 0.0f).data(), 5));

        // Frames moving forward across blocks of the cursor, and a jump back.
        MonoCursor cursor(signal, 1000);
        for (int64_t from = 0; from + 2048 <= length; from += 512)
            EXPECT_TRUE(sameBits(cursor.view(from, 2048), whole.data() + from, 2048)) << from;
        EXPECT_TRUE(sameBits(cursor.view(100, 50), whole.data() + 100, 50));
    }
}

TEST(MonoMix, SilenceAndMonoSamples)
{
    juce::AudioBuffer<float> cleared(2, 500);
    cleared.clear();
    std::vector<float> piece(500, 1.0f);
    MonoSignal(cleared).mixInto(0, 500, piece.data());
    EXPECT_EQ(piece, std::vector<float>(500, 0.0f));
    EXPECT_EQ(monoMix(cleared), std::vector<float>(500, 0.0f));

    // Samples that are mono already are read in place, as they are.
    const std::vector<float> samples { -0.0f, 0.5f, -0.25f };
    const MonoSignal mono { std::span<const float>(samples) };
    EXPECT_EQ(MonoCursor(mono).view(0, 3), samples.data());
    mono.mixInto(0, 3, piece.data());
    EXPECT_TRUE(sameBits(piece.data(), samples.data(), 3));
}
