#include "dsp/Reverb.h"
#include "bench/support/SoundFigures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

juce::AudioBuffer<float> impulse(int channels, int samples)
{
    juce::AudioBuffer<float> audio(channels, samples);
    audio.clear();
    for (int c = 0; c < channels; ++c)
        audio.setSample(c, 0, 1.0f);
    return audio;
}

// First sample whose magnitude exceeds the threshold, or -1.
int onset(const juce::AudioBuffer<float>& audio, int channel, float threshold)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs(audio.getSample(channel, i)) > threshold)
            return i;
    return -1;
}
} // namespace

TEST(Reverb, RingLengths)
{
    struct Case
    {
        double rate;
        float size, predelayMs;
        std::array<int, 8> lines;
        std::array<int, 4> left, right;
        int predelay;
    };
    const std::vector<Case> cases {
        { 44100.0, 0.25f, 0.0f, { 1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116 }, { 142, 107, 379, 277 },
          { 153, 125, 404, 309 }, 1 },
        { 88200.0, 0.25f, 10.0f, { 3114, 3234, 2982, 2844, 2554, 2712, 2376, 2232 }, { 284, 214, 758, 554 },
          { 295, 232, 783, 586 }, 882 },
        { 1000.0, 0.0f, 0.0f, { 17, 18, 16, 16, 16, 16, 16, 16 }, { 3, 2, 8, 6 }, { 14, 20, 33, 38 }, 1 },
        // Out of range and non-finite settings stay bounded: size clamps to 0..1 (NaN is 0.5),
        // predelay to 0..1000 ms (NaN is 0) and a rate that is not finite and positive is 44100.
        { 44100.0, 7.0f, 1e30f, { 3892, 4042, 3727, 3555, 3192, 3390, 2970, 2790 }, { 142, 107, 379, 277 },
          { 153, 125, 404, 309 }, 44100 },
        { std::numeric_limits<double>::quiet_NaN(), kNaN, kNaN, { 2335, 2425, 2236, 2133, 1915, 2034, 1782, 1674 },
          { 142, 107, 379, 277 }, { 153, 125, 404, 309 }, 1 },
        { 44100.0, -3.0f, -50.0f, { 778, 808, 745, 711, 638, 678, 594, 558 }, { 142, 107, 379, 277 },
          { 153, 125, 404, 309 }, 1 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, size " << k.size << ", predelay " << k.predelayMs);
        Reverb reverb;
        reverb.prepare(k.rate, k.size, k.predelayMs);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(reverb.lineLength(i), k.lines[static_cast<size_t>(i)]) << "line " << i;
        for (int stage = 0; stage < 4; ++stage)
        {
            EXPECT_EQ(reverb.allpassLength(0, stage), k.left[static_cast<size_t>(stage)]) << "left " << stage;
            EXPECT_EQ(reverb.allpassLength(1, stage), k.right[static_cast<size_t>(stage)]) << "right " << stage;
        }
        EXPECT_EQ(reverb.predelayLength(), k.predelay);
    }
}

TEST(Reverb, DampingCoefficient)
{
    struct Case
    {
        float damping;
        double rate;
        float expected;
    };
    for (const auto& k : std::vector<Case> { { 1.0f, 44100.0, 0.8f }, { 0.0f, 44100.0, 0.1f }, { kNaN, 44100.0, 0.45f },
                                             { kInf, 44100.0, 0.45f }, { 5.0f, 44100.0, 0.8f }, { -1.0f, 44100.0, 0.1f },
                                             { 1.0f, 88200.0, std::sqrt(0.8f) },
                                             { 1.0f, std::numeric_limits<double>::quiet_NaN(), 0.8f },
                                             { 1.0f, 0.0, 0.8f } })
        EXPECT_FLOAT_EQ(dampingCoefficient(k.damping, k.rate), k.expected) << k.damping << " @ " << k.rate;
}

TEST(Reverb, MixAndSilence)
{
    const auto noise = test::makeNoise(4000, 3, 21);
    Reverb reverb;
    EXPECT_TRUE(test::bitIdentical(reverb.applyReverb(noise, { 0.7f, 0.5f, 0.0f, 20.0f, 0.8f }, 44100.0), noise));

    juce::AudioBuffer<float> silence(2, 20000);
    silence.clear();
    const auto tail = reverb.applyReverb(silence, { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f }, 44100.0);
    EXPECT_LT(test::peakOf(tail), 1e-15f);

    // Channels beyond the second stay dry; the first two carry the wet signal.
    const auto wet = reverb.applyReverb(noise, { 0.5f, 0.5f, 0.5f, 10.0f, 0.7f }, 44100.0);
    EXPECT_EQ(wet.getNumChannels(), 3);
    EXPECT_EQ(wet.getNumSamples(), 4000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(wet.getSample(2, i), noise.getSample(2, i));
    EXPECT_NE(wet.getSample(0, 3999), noise.getSample(0, 3999));
    EXPECT_NE(wet.getSample(1, 3999), noise.getSample(1, 3999));

    EXPECT_EQ(reverb.applyReverb(juce::AudioBuffer<float>(0, 10), { 0.5f, 0.5f, 1.0f, 0.0f, 0.5f }, 44100.0).getNumSamples(), 10);
}

TEST(Reverb, WetOnsetFollowsPredelayAndLines)
{
    // An impulse reaches the feedback lines after the predelay and comes out once a line has
    // delayed it by its length - 1: left from the even lines (shortest 1188 at size 0.25),
    // right from the odd ones (shortest 1116); mono takes the left output.
    struct Case
    {
        int channels;
        float predelayMs;
        int left, right;
    };
    for (const auto& k : std::vector<Case> { { 2, 0.0f, 1188, 1116 }, { 2, 10.0f, 441 + 1187, 441 + 1115 },
                                             { 1, 0.0f, 1188, -1 } })
    {
        SCOPED_TRACE(testing::Message() << k.channels << " ch, predelay " << k.predelayMs);
        Reverb reverb;
        const auto wet = reverb.applyReverb(impulse(k.channels, 3000), { 0.25f, 0.3f, 1.0f, k.predelayMs, 0.6f }, 44100.0);
        EXPECT_EQ(onset(wet, 0, 1e-6f), k.left);
        if (k.channels > 1)
        {
            EXPECT_EQ(onset(wet, 1, 1e-6f), k.right);
        }
    }
}

TEST(Reverb, AutomationCurves)
{
    const auto noise = test::makeNoise(3000, 2, 8);
    const ReverbSettings settings { 0.5f, 0.4f, 0.35f, 5.0f, 0.7f };
    Reverb reverb;
    const auto fixed = reverb.applyReverb(noise, settings, 44100.0);
    EXPECT_TRUE(test::bitIdentical(reverb.applyReverbAutomated(noise, {}, {}, settings, 44100.0), fixed));
    EXPECT_TRUE(test::bitIdentical(reverb.applyReverbAutomated(noise, { 0.5f }, { 0.35f }, settings, 44100.0), fixed));

    // A larger size curve raises the feedback: a burst rings on for longer.
    auto burst = test::makeNoise(20000, 2, 3);
    burst.clear(0, 500, 19500);
    burst.clear(1, 500, 19500);
    const auto tailOf = [&](const std::vector<float>& sizeCurve) {
        const auto out = reverb.applyReverbAutomated(burst, sizeCurve, {}, settings, 44100.0);
        return out.getRMSLevel(0, 15000, 5000);
    };
    EXPECT_GT(tailOf({ 0.98f }), 2.0f * tailOf({}));
    EXPECT_GT(tailOf({}), 2.0f * tailOf({ 0.0f }));

    // Mix {0, 1, 0} over 5 samples: positions 0, 0.5, 1, 1.5, 2 of the curve, so samples 2 and 3
    // are fully wet and the rest dry.
    juce::AudioBuffer<float> dc(1, 5);
    juce::FloatVectorOperations::fill(dc.getWritePointer(0), 1.0f, 5);
    const auto mixed = reverb.applyReverbAutomated(dc, {}, { 0.0f, 1.0f, 0.0f }, settings, 44100.0);
    for (const int dry : { 0, 1, 4 })
        EXPECT_EQ(mixed.getSample(0, dry), 1.0f) << dry;
    for (const int wetSample : { 2, 3 })
        EXPECT_LT(std::abs(mixed.getSample(0, wetSample)), 1e-6f) << wetSample;
}

TEST(Reverb, ProcessSampleBeforePrepareIsSilent)
{
    Reverb reverb;
    float left = 1.0f, right = 1.0f;
    reverb.processSample(0.5f, 0.5f, &left, &right, 0.8f, 0.5f, 0.5f);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST(Reverb, WetSignalCarriesNoOffset)
{
    // Half a second of a constant level, then silence, into a large room, all wet: the network
    // rings longest at the lowest frequencies, but what comes out holds no offset.
    const double rate = 44100.0;
    juce::AudioBuffer<float> step(2, 66150);
    step.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(step.getWritePointer(c), 0.5f, 22050);
    const ReverbSettings room { 0.95f, 0.2f, 1.0f, 10.0f, 0.8f };
    EXPECT_LT(bench::dcOffset(Reverb {}.applyReverb(step, room, rate)), 1e-3);
}
