#include "dsp/BufferOps.h"
#include "dsp/Filters.h"
#include "bench/support/SoundFigures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectSame(const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.b1, b.b1);
    EXPECT_EQ(a.b2, b.b2);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
}

double bandEnergy(const juce::AudioBuffer<float>& audio, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += static_cast<double>(audio.getSample(0, i)) * audio.getSample(0, i);
    return sum;
}
} // namespace

TEST(DesignBiquad, FallbacksAndClamps)
{
    struct Case
    {
        const char* what;
        int type;
        float cutoff, q;
        double rate;
        float sameCutoff, sameQ;
        double sameRate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& k : std::vector<Case> {
             { "cutoff above 0.48 x rate", LowPass, 30000.0f, 0.707f, 44100.0, 21168.0f, 0.707f, 44100.0 },
             { "cutoff below 1 Hz", HighPass, -5.0f, 0.707f, 44100.0, 1.0f, 0.707f, 44100.0 },
             { "q 0", BandPass, 1000.0f, 0.0f, 44100.0, 1000.0f, 0.1f, 44100.0 },
             { "q above 20", LowPass, 1000.0f, 50.0f, 44100.0, 1000.0f, 20.0f, 44100.0 },
             { "NaN cutoff", LowPass, kNaN, 2.0f, 48000.0, 1000.0f, 2.0f, 48000.0 },
             { "infinite q", HighPass, 500.0f, std::numeric_limits<float>::infinity(), 48000.0, 500.0f, 0.707f, 48000.0 },
             { "NaN rate", BandPass, 500.0f, 1.0f, nan, 500.0f, 1.0f, 44100.0 },
             { "rate below 100", LowPass, 500.0f, 1.0f, 50.0, 500.0f, 1.0f, 44100.0 },
         })
    {
        SCOPED_TRACE(k.what);
        expectSame(designBiquad(k.type, k.cutoff, k.q, k.rate), designBiquad(k.type, k.sameCutoff, k.sameQ, k.sameRate));
    }
    expectSame(designBiquad(5, 1000.0f, 1.0f, 44100.0), BiquadCoefficients {});
    expectSame(designBiquad(-1, 1000.0f, 1.0f, 44100.0), BiquadCoefficients {});

    const auto bandPass = designBiquad(BandPass, 2000.0f, 3.0f, 44100.0);
    EXPECT_EQ(bandPass.b1, 0.0f);
    EXPECT_EQ(bandPass.b2, -bandPass.b0);
    const auto lowPass = designBiquad(LowPass, 2000.0f, 0.707f, 44100.0);
    EXPECT_EQ(lowPass.b0, lowPass.b2);
    EXPECT_NEAR(lowPass.b0 + lowPass.b1 + lowPass.b2, 1.0f + lowPass.a1 + lowPass.a2, 1e-6f); // unity at DC
}

TEST(BiquadFilter, MatchesSoxOnWhiteNoise)
{
    // sox's biquads use the same cookbook forms in double precision; "-2" picks the two-pole
    // low- and high-pass, and its band-pass without -c is the 0 dB-peak form.
    struct Case
    {
        int type;
        float cutoff, q;
        double rate;
        std::vector<std::string> soxEffect;
    };
    const std::vector<Case> cases {
        { LowPass, 1000.0f, 0.707f, 44100.0, { "lowpass", "-2", "1000", "0.707q" } },
        { LowPass, 12000.0f, 4.0f, 48000.0, { "lowpass", "-2", "12000", "4q" } },
        { HighPass, 3000.0f, 1.5f, 44100.0, { "highpass", "-2", "3000", "1.5q" } },
        { HighPass, 400.0f, 0.5f, 48000.0, { "highpass", "-2", "400", "0.5q" } },
        { BandPass, 2000.0f, 2.0f, 44100.0, { "bandpass", "2000", "2q" } },
        { BandPass, 6000.0f, 8.0f, 96000.0, { "bandpass", "6000", "8q" } },
    };
    test::TempDir dir;
    const auto noise = test::makeNoise(32768, 2, 11, 0.25f);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& k = cases[i];
        SCOPED_TRACE(testing::Message() << k.soxEffect[0] << " " << k.cutoff << " Hz, q " << k.q << " @ " << k.rate);
        const auto in = dir.file("noise" + juce::String(static_cast<int>(i)) + ".wav");
        const auto out = dir.file("sox" + juce::String(static_cast<int>(i)) + ".wav");
        test::writeFloatWav(in, noise, k.rate);
        std::vector<std::string> command { "sox", "-D", in.getFullPathName().toStdString(), "-e", "floating-point", "-b",
                                           "32", out.getFullPathName().toStdString() };
        command.insert(command.end(), k.soxEffect.begin(), k.soxEffect.end());
        test::runOrFail(command);
        const auto reference = test::readAudioFile(out);
        ASSERT_EQ(reference.getNumSamples(), noise.getNumSamples());

        BiquadFilter filter;
        const auto ours = filter.process(noise, { k.type, k.cutoff, k.q }, k.rate);
        EXPECT_LT(test::residualDb(ours, reference, 0, noise.getNumSamples()), -90.0);
    }
}

TEST(BiquadFilter, StateCarriesOverBetweenCalls)
{
    const auto noise = test::makeNoise(1000, 2, 4);
    const FilterSettings settings { HighPass, 700.0f, 1.2f };
    BiquadFilter whole;
    const auto once = whole.process(noise, settings, 44100.0);

    BiquadFilter split;
    const auto first = split.process(sliceBuffer(noise, 0, 400), settings, 44100.0);
    const auto second = split.process(sliceBuffer(noise, 400, 1000), settings, 44100.0);
    EXPECT_TRUE(test::bitIdentical(first, sliceBuffer(once, 0, 400)));
    EXPECT_TRUE(test::bitIdentical(second, sliceBuffer(once, 400, 1000)));
    EXPECT_TRUE(test::bitIdentical(BiquadFilter().process(noise, { 7, 1.0f, 1.0f }, 44100.0), noise));
}

TEST(BiquadFilter, SweptCutoffFollowsTheCurve)
{
    const auto noise = test::makeNoise(4096, 2, 9);
    BiquadFilter fixed;
    const auto atOneCutoff = fixed.process(noise, { LowPass, 900.0f, 0.9f }, 44100.0);

    BiquadFilter swept;
    EXPECT_TRUE(test::bitIdentical(swept.processSwept(noise, { 900.0f }, LowPass, 0.9f, 44100.0), atOneCutoff));
    EXPECT_TRUE(test::bitIdentical(swept.processSwept(noise, {}, LowPass, 0.9f, 44100.0), noise));
    // Each sweep starts from silence, whatever ran before on the same object.
    EXPECT_TRUE(test::bitIdentical(swept.processSwept(noise, { 900.0f }, LowPass, 0.9f, 44100.0), atOneCutoff));

    // Rising cutoff: far more high-frequency energy passes at the end than at the start.
    const auto rising = swept.processSwept(noise, { 100.0f, 15000.0f }, LowPass, 0.7f, 44100.0);
    EXPECT_GT(bandEnergy(rising, 3840, 4096), 10.0 * bandEnergy(rising, 0, 256));

    // On a 65-sample buffer the second block starts at 32 / 64 of the curve: a real-valued
    // position moves its cutoff off the first entry, so it no longer matches a fixed filter.
    const auto shortNoise = sliceBuffer(noise, 0, 65);
    const auto twoEntries = swept.processSwept(shortNoise, { 900.0f, 9000.0f }, LowPass, 0.9f, 44100.0);
    const auto fixedShort = BiquadFilter().process(shortNoise, { LowPass, 900.0f, 0.9f }, 44100.0);
    EXPECT_TRUE(test::bitIdentical(sliceBuffer(twoEntries, 0, 32), sliceBuffer(fixedShort, 0, 32)));
    EXPECT_GT(test::residualDb(sliceBuffer(twoEntries, 32, 64), sliceBuffer(fixedShort, 32, 64), 0, 32), -20.0);

    // The curve is clamped to 20 Hz..0.49 x rate, NaN entries fall back to 1000 Hz.
    EXPECT_TRUE(test::bitIdentical(swept.processSwept(noise, { 1.0f }, LowPass, 0.9f, 44100.0),
                                   BiquadFilter().process(noise, { LowPass, 20.0f, 0.9f }, 44100.0)));
    EXPECT_TRUE(test::bitIdentical(swept.processSwept(noise, { kNaN }, LowPass, 0.9f, 44100.0),
                                   BiquadFilter().process(noise, { LowPass, 1000.0f, 0.9f }, 44100.0)));
}

TEST(CutInfrasound, FallsAsAFourthOrderButterworthBelowHearing)
{
    // Four seconds of a sine, the last two measured: 1 / sqrt(1 + (20 Hz / f)^8) of its level.
    const double rate = 48000.0;
    for (const double hz : { 5.0, 10.0, 15.0, 20.0, 30.0, 50.0, 1000.0 })
    {
        SCOPED_TRACE(hz);
        auto tone = test::makeSine(hz, rate, 192000, 2, 0.5f);
        cutInfrasound(tone, rate, false);
        const double expectedDb = -10.0 * std::log10(1.0 + std::pow(hearingFloorHz / hz, 8.0));
        EXPECT_NEAR(bench::rmsDb(tone, 96000, 96000) - 20.0 * std::log10(0.5 / std::sqrt(2.0)), expectedDb, 0.1);
    }
    // A loop of whole 40 Hz cycles over a 5 Hz swell joins its end to its start as it was cut.
    auto loop = test::makeSine(40.0, rate, 48000, 1, 0.5f);
    const auto swell = test::makeSine(5.0, rate, 48000, 1, 0.3f);
    loop.addFrom(0, 0, swell, 0, 0, 48000);
    cutInfrasound(loop, rate, true);
    EXPECT_LT(std::abs(loop.getSample(0, 47999) - loop.getSample(0, 0)), 0.01f); // one sample's step
}

TEST(CutSubsonic, TakesTheOffsetAndJoinsALoopAtItsSeam)
{
    // One second of whole 100 Hz cycles over an offset of 0.3, filtered as a one-shot and as a
    // loop: both lose the offset and keep the tone; only the loop starts where it ends.
    const double rate = 48000.0;
    auto tone = test::makeSine(100.0, rate, 48000, 2, 0.5f);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::add(tone.getWritePointer(c), 0.3f, tone.getNumSamples());
    for (const bool loop : { false, true })
    {
        SCOPED_TRACE(loop ? "loop" : "one-shot");
        auto cut = ownedCopy(tone);
        cutSubsonic(cut, rate, dcCutHz, loop);
        EXPECT_LT(bench::dcOffset(sliceBuffer(cut, 24000, 48000)), 1e-3);
        EXPECT_NEAR(bench::rmsDb(cut, 24000, 24000), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
        const float seam = std::abs(cut.getSample(0, 47999) - cut.getSample(0, 0));
        if (loop)
        {
            EXPECT_LT(seam, 0.01f); // one sample's step of the tone
        }
        else
        {
            EXPECT_GT(seam, 0.25f); // the offset still stands at the first sample
        }
    }
    // Nothing to do, or no rate to do it at: the buffer stays as it is.
    auto silent = juce::AudioBuffer<float>(1, 100);
    silent.clear();
    cutSubsonic(silent, rate, dcCutHz, true);
    EXPECT_TRUE(silent.hasBeenCleared());
    auto kept = ownedCopy(tone);
    cutSubsonic(kept, 0.0, dcCutHz, false);
    EXPECT_TRUE(test::bitIdentical(kept, tone));
}
