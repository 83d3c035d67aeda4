#include "dsp/VocoderStretcher.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
constexpr double rate = 44100.0;

/** Highest over lowest RMS, in dB, of consecutive blocks of `block` samples within [first, last). */
double levelRippleDb(const juce::AudioBuffer<float>& audio, int first, int last, int block)
{
    double lowest = 1e30, highest = 0.0;
    for (int start = first; start + block <= last; start += block)
    {
        const double rms = test::rmsOf(audio.getReadPointer(0, start), block);
        lowest = std::min(lowest, rms);
        highest = std::max(highest, rms);
    }
    return 20.0 * std::log10(highest / lowest);
}
} // namespace

TEST(VocoderStretcher, GivesExactLengthsAndRefusesUnusableSizes)
{
    const VocoderStretcher stretcher;
    const auto noise = test::makeNoise(3000, 2, 4);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> input;
        int target;
        int channels, samples;
    };
    const std::vector<Case> cases {
        { "longer", noise, 7777, 2, 7777 },
        { "shorter", noise, 1234, 2, 1234 },
        { "one sample out", test::makeNoise(20, 2, 5), 1, 2, 1 },
        { "one sample in", test::makeNoise(1, 1, 2), 10000, 1, 10000 },
        { "a tenth", test::makeNoise(20000, 1, 3), 2000, 1, 2000 },
        { "no channels", juce::AudioBuffer<float>(0, 100), 50, 0, 0 },
        { "no samples", juce::AudioBuffer<float>(2, 0), 50, 0, 0 },
        { "target 0", noise, 0, 0, 0 },
        { "negative target", noise, -4, 0, 0 },
        { "over the render budget", noise, (1 << 26) + 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto out = stretcher.stretch(c.input, c.target);
        EXPECT_EQ(out.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ(out.getNumSamples(), c.samples) << c.name;
    }
    EXPECT_TRUE(test::bitIdentical(stretcher.stretch(noise, 3000), noise));

    // Compression beyond the frame hop runs with a synthesis hop of one sample (shown at a small
    // frame size, where that takes few frames).
    VocoderStretcher small;
    small.setFftSize(256);
    EXPECT_EQ(small.stretch(test::makeNoise(20000, 1, 3), 10).getNumSamples(), 10);
    EXPECT_EQ(stretcher.stretchChannel(nullptr, 100, 64), std::vector<float>(64, 0.0f));
    EXPECT_TRUE(stretcher.stretchChannel(noise.getReadPointer(0), 3000, -3).empty());
}

// A sine keeps its frequency at every factor, and identity phase locking keeps its level steady:
// without it, neighbouring bins drift apart in phase and the level beats at the frame rate.
TEST(VocoderStretcher, KeepsASinesPitchAndLevelSteady)
{
    const auto sine = test::makeSine(1000.0, rate, 66150, 1, 0.5f);
    for (const double factor : { 0.7, 1.5, 3.0 })
    {
        SCOPED_TRACE(factor);
        const int target = static_cast<int>(66150 * factor);
        const auto out = VocoderStretcher().stretch(sine, target);
        ASSERT_EQ(out.getNumSamples(), target);
        const int middle = target / 2;
        EXPECT_NEAR(test::dominantFrequency(out.getReadPointer(0, middle - 16384), 32768, rate), 1000.0, 1.0);
        // Blocks of 441 samples hold whole periods; frames advance every 1024 samples at most.
        EXPECT_LT(levelRippleDb(out, 8192, target - 8192, 441), 1.0);
        EXPECT_NEAR(test::rmsOf(out.getReadPointer(0, middle), 4410), 0.5 / std::sqrt(2.0), 0.05);
    }
}

TEST(VocoderStretcher, SilenceStaysSilent)
{
    juce::AudioBuffer<float> silent(2, 5000);
    silent.clear();
    const auto out = VocoderStretcher().stretch(silent, 9000);
    ASSERT_EQ(out.getNumSamples(), 9000);
    EXPECT_EQ(test::peakOf(out), 0.0f);
    juce::AudioBuffer<float> zeros(1, 5000);
    std::fill(zeros.getWritePointer(0), zeros.getWritePointer(0) + 5000, 0.0f);
    EXPECT_EQ(test::peakOf(VocoderStretcher().stretch(zeros, 3000)), 0.0f);
}
} // namespace orvo
