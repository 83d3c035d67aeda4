/*
 * Checks the length prediction and the engines behind sample rate conversion. convertWithSoxr and
 * resampleWindowedSinc fill a buffer that the caller has already sized, usually with
 * convertedLength, and report success as a bool, while resampleLagrange and convertSampleRate
 * return their own buffer. The fallback order is tested by comparing the result of
 * convertSampleRate bit for bit with that of a single engine: soxr first, the windowed sinc when
 * soxr fails, Lagrange when the output is not finite. Accuracy is measured against a sine computed
 * directly at the output's sample times.
 */
#include "dsp/SampleRateConversion.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The analytic sine at the output's sample times: output sample j sits at input position
// j x ratio + offset (in input samples).
juce::AudioBuffer<float> sineAtPositions(double frequency, double fromRate, int samples, double ratio, double offset)
{
    // The amplitude of 0.5 must match that of test::makeSine, since any difference in level would
    // count as residual and hide the error of the filter.
    juce::AudioBuffer<float> audio(1, samples);
    for (int j = 0; j < samples; ++j)
        audio.setSample(0, j, static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * frequency
                                                                 * (j * ratio + offset) / fromRate)));
    return audio;
}

juce::AudioBuffer<float> constant(int channels, int samples, float value)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(audio.getWritePointer(c), value, samples);
    return audio;
}
} // namespace

TEST(ConvertedLength, RoundsAndRefuses)
{
    struct Case
    {
        int length;
        double from, to;
        int expected;
    };
    // A refused conversion has length 0, while a valid one has at least 1 sample. The last two
    // rows overflow: 2e9 x 768 is 1.536e12, too large for an int, and 1000 x 1e600 is too large
    // even for a double.
    for (const auto& k : std::vector<Case> { { 44100, 44100, 48000, 48000 },
                                             { 1, 48000, 8000, 1 },      // 0.1667 rounds to 0, raised to 1
                                             { 3, 48000, 8000, 1 },      // 0.5 rounds away from zero
                                             { 441, 44100, 48000, 480 },
                                             { 1000, 48000, 44100, 919 }, // 918.75
                                             { 0, 44100, 48000, 0 },
                                             { -5, 44100, 48000, 0 },
                                             { 100, kNaN, 48000, 0 },
                                             { 100, 44100, kInf, 0 },
                                             { 100, 0, 48000, 0 },
                                             { 100, 44100, -1, 0 },
                                             { 2000000000, 1000, 768000, 0 }, // beyond int range
                                             { 1000, 1e-300, 1e300, 0 } })
        EXPECT_EQ(convertedLength(k.length, k.from, k.to), k.expected) << k.length << " " << k.from << " -> " << k.to;
}

TEST(ConvertSampleRate, CopiesRefusalsAndLengths)
{
    const auto source = test::makeNoise(44100, 2, 3);
    // Rates half a hertz apart count as equal and give a plain copy. A real conversion would aim
    // at about 44100.5 samples and could not match the source bit for bit.
    EXPECT_TRUE(test::bitIdentical(convertSampleRate(source, 44100.0, 44100.5), source));

    const auto converted = convertSampleRate(source, 44100.0, 48000.0);
    EXPECT_EQ(converted.getNumChannels(), 2);
    EXPECT_EQ(converted.getNumSamples(), 48000);

    // A refusal is a buffer with no channels and no samples, so a caller can tell it from
    // converted audio, which keeps the channel count of the source.
    for (const auto& [from, to] : std::vector<std::pair<double, double>> { { kNaN, 48000 }, { 44100, kNaN }, { 0, 48000 } })
    {
        const auto refused = convertSampleRate(source, from, to);
        EXPECT_EQ(refused.getNumChannels(), 0);
        EXPECT_EQ(refused.getNumSamples(), 0);
    }

    // About 217.7 million samples: over the budget, refused before any engine touches it.
    const juce::AudioBuffer<float> huge(1, 100000000);
    EXPECT_EQ(convertSampleRate(huge, 44100.0, 96000.0).getNumSamples(), 0);
    // The budget also holds when the rates are equal.
    const juce::AudioBuffer<float> tooWide(3, 50000000);
    // 3 x 50 million is 150 million samples over all channels. The channel count shows the
    // refusal, as a copy would have 3.
    EXPECT_EQ(convertSampleRate(tooWide, 44100.0, 44100.0).getNumChannels(), 0);

    const juce::AudioBuffer<float> noSamples(2, 0);
    // An empty source keeps its two channels even with a NaN rate, so having no samples takes
    // precedence over the refusal of bad rates.
    EXPECT_EQ(convertSampleRate(noSamples, kNaN, 48000.0).getNumChannels(), 2);
}

TEST(ConvertSampleRate, SoxrMeetsVeryHighQualityOnASine)
{
    // 997 Hz at 44.1 kHz to 48 kHz; the result is compared with the analytic sine away from the
    // edges, where the filter sees the whole signal.
    const int length = 44100;
    const auto source = test::makeSine(997.0, 44100.0, length);
    juce::AudioBuffer<float> out(1, convertedLength(length, 44100.0, 48000.0));
    out.clear();
    ASSERT_TRUE(convertWithSoxr(source, out, 44100.0, 48000.0));
    // The ratio is 0.91875 and the offset 0: soxr puts output sample 0 on input sample 0, and
    // output sample 48 at input position 44.1.
    const auto reference = sineAtPositions(997.0, 44100.0, out.getNumSamples(), 44100.0 / 48000.0, 0.0);
    // Leaves out 4800 samples, 0.1 s, at each end.
    EXPECT_LT(test::residualDb(out, reference, 4800, out.getNumSamples() - 4800), -120.0);
    // Shows that the soxr result is passed on unchanged when it succeeds.
    EXPECT_TRUE(test::bitIdentical(convertSampleRate(source, 44100.0, 48000.0), out));
}

TEST(ConvertSampleRate, SoxrDeliversTheExactLength)
{
    // Up, down, odd lengths and a large ratio: every output holds exactly convertedLength
    // samples and the flushed tail carries the signal up to its end.
    struct Case
    {
        int length;
        double from, to;
    };
    // The expected lengths are 48001, 22050, 4662, 3445, 5 and 32000; for example 30000 x 22050 /
    // 192000 is 3445.3, rounded to 3445.
    for (const auto& k : std::vector<Case> { { 44101, 44100, 48000 }, { 48000, 96000, 44100 }, { 777, 8000, 48000 },
                                             { 30000, 192000, 22050 }, { 5, 44100, 48000 }, { 2000, 11025, 176400 } })
    {
        SCOPED_TRACE(testing::Message() << k.length << " @ " << k.from << " -> " << k.to);
        const auto source = constant(2, k.length, 0.25f);
        juce::AudioBuffer<float> out(2, convertedLength(k.length, k.from, k.to));
        out.clear();
        ASSERT_TRUE(convertWithSoxr(source, out, k.from, k.to));
        const int n = out.getNumSamples();
        // Only the 5-sample case is skipped here: it is too short to have a middle that is free of
        // edge effects.
        if (n > 64)
        {
            EXPECT_NEAR(out.getSample(1, n / 2), 0.25f, 1e-3f);
        }
        // The buffer was cleared before the call, so a zero in the last place would mean that the
        // flushed tail fell short.
        EXPECT_NE(out.getSample(0, n - 1), 0.0f);
    }
    juce::AudioBuffer<float> mismatched(1, 100);
    EXPECT_FALSE(convertWithSoxr(constant(2, 100, 1.0f), mismatched, 44100.0, 48000.0));
    juce::AudioBuffer<float> none(0, 0);
    // Nothing to convert counts as success, not as a failure that would call for another engine.
    EXPECT_TRUE(convertWithSoxr(juce::AudioBuffer<float>(), none, 44100.0, 48000.0));
}

TEST(ConvertSampleRate, SoxrFailureFallsToWindowedSinc)
{
    // At 96:1 the very-high-quality filter holds more than 64 blocks of 1024 samples, so the
    // flush gives up short of the length and the windowed sinc fills the result.
    const auto source = test::makeNoise(768000, 1, 6);
    juce::AudioBuffer<float> soxrOut(1, convertedLength(768000, 768000.0, 8000.0));
    soxrOut.clear();
    EXPECT_FALSE(convertWithSoxr(source, soxrOut, 768000.0, 8000.0));

    juce::AudioBuffer<float> sincOut(1, 8000);
    ASSERT_TRUE(resampleWindowedSinc(source, sincOut, 768000.0, 8000.0));
    // Equality over the whole buffer shows that the sinc replaces everything, including the part
    // soxr had already delivered.
    EXPECT_TRUE(test::bitIdentical(convertSampleRate(source, 768000.0, 8000.0), sincOut));
}

TEST(ConvertSampleRate, NonFiniteOutputFallsToLagrange)
{
    auto source = test::makeNoise(2000, 1, 5);
    // One NaN in the source is enough to make a filtered output non-finite. The buffers are
    // compared by their bits because a NaN never equals itself.
    source.setSample(0, 1000, std::numeric_limits<float>::quiet_NaN());
    const auto converted = convertSampleRate(source, 44100.0, 48000.0);
    EXPECT_TRUE(test::bitIdentical(converted, resampleLagrange(source, 44100.0, 48000.0)));
}

TEST(WindowedSinc, ConstantStaysExactAndSineIsClose)
{
    for (const auto& [from, to] : std::vector<std::pair<double, double>> { { 44100, 48000 }, { 48000, 44100 },
                                                                           { 8000, 48000 }, { 96000, 8000 } })
    {
        SCOPED_TRACE(testing::Message() << from << " -> " << to);
        const auto source = constant(2, 300, 1.0f);
        juce::AudioBuffer<float> out(2, convertedLength(300, from, to));
        ASSERT_TRUE(resampleWindowedSinc(source, out, from, to));
        // There is no tolerance and no skipped edge, so the gain has to be exactly 1 even where
        // the kernel reaches past an end of the source.
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < out.getNumSamples(); ++j)
                ASSERT_EQ(out.getSample(c, j), 1.0f) << c << " " << j;
    }

    // Output sample j sits at input position (j + 0.5) x ratio - 0.5.
    const auto sine = test::makeSine(997.0, 44100.0, 4410);
    juce::AudioBuffer<float> out(1, convertedLength(4410, 44100.0, 48000.0));
    ASSERT_TRUE(resampleWindowedSinc(sine, out, 44100.0, 48000.0));
    const double ratio = 44100.0 / 48000.0;
    // Expanding (j + 0.5) x ratio - 0.5 gives j x ratio plus a constant, here 0.5 x 0.91875 - 0.5
    // = -0.040625 input samples. With the zero offset of the soxr test the residual would be
    // dominated by that shift.
    const auto reference = sineAtPositions(997.0, 44100.0, out.getNumSamples(), ratio, 0.5 * ratio - 0.5);
    EXPECT_LT(test::residualDb(out, reference, 100, out.getNumSamples() - 100), -100.0);

    juce::AudioBuffer<float> empty(1, 0), wrongChannels(2, 10);
    EXPECT_FALSE(resampleWindowedSinc(sine, empty, 44100.0, 48000.0));
    EXPECT_FALSE(resampleWindowedSinc(sine, wrongChannels, 44100.0, 48000.0));
    juce::AudioBuffer<float> badRate(1, 10);
    EXPECT_FALSE(resampleWindowedSinc(sine, badRate, kNaN, 48000.0));
}

TEST(Lagrange, AlwaysDeliversTheConvertedLength)
{
    const auto source = constant(2, 1000, 1.0f);
    // 1000 x 44100 / 48000 is 918.75, rounded to 919.
    const auto out = resampleLagrange(source, 48000.0, 44100.0);
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), 919);
    EXPECT_NEAR(out.getSample(1, 400), 1.0f, 1e-6f);
    EXPECT_EQ(resampleLagrange(source, kNaN, 44100.0).getNumSamples(), 0);
    // A ratio far beyond the length still ends: one output sample.
    EXPECT_EQ(resampleLagrange(source, 1e12, 1.0).getNumSamples(), 1);
}
