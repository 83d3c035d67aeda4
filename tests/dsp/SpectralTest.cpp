/*
 * Checks the spectral effects against results worked out beforehand: sines placed on bins for
 * gains and tilt, an impulse for blur, noise where a bit-exact copy or an exact frame start
 * matters, and real drum samples where only a trend or an offset can be bounded. Most tests walk a
 * table of cases, and SCOPED_TRACE names the failing row. Shape checks for freeze and smear share
 * one case type and one helper. Level checks leave out the buffer edges, where frames overlap the
 * signal only in part.
 */
#include "dsp/SpectralProcessors.h"
#include "bench/support/SoundFigures.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using orvo::SpectralProcessor;
using orvo::test::bitIdentical;
using orvo::test::dominantFrequency;
using orvo::test::rmsOf;

constexpr double rate = 44100.0;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

/** A sine at the centre of bin `bin` of a 1024-point frame. */
juce::AudioBuffer<float> sineAtGainBand(int bin, int samples = 16384)
{
    // Bin 50 gives 50 * 44100 / 1024 = 2153.3 Hz, exactly 50 cycles per frame, so the energy stays
    // centred on one band and the gain of that band decides the level.
    return orvo::test::makeSine(bin * rate / 1024.0, rate, samples, 1);
}

/** Level change in dB between two buffers over their inner part, away from the edges. */
double gainDb(const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in)
{
    // Leaves 12288 of the default 16384 samples. The input must be longer than 4096 samples, and
    // the output at least as long as the input, because both are read over the input's range.
    const int skip = 2048, count = in.getNumSamples() - 2 * skip;
    return 20.0 * std::log10(rmsOf(out.getReadPointer(0) + skip, count) / rmsOf(in.getReadPointer(0) + skip, count));
}

std::vector<float> constantGains(float gain)
{
    // applySpectralGains gets a bare pointer without a length, so the array has to hold one entry
    // for each band.
    return std::vector<float>(orvo::spectralGainBands, gain);
}

bool isSilent(const juce::AudioBuffer<float>& audio)
{
    // The length is tested first, so a buffer without samples counts as silent whatever its
    // channel count, and peakOf is not asked about it.
    return audio.getNumSamples() == 0 || orvo::test::peakOf(audio) == 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Spectral gains and tilt

struct GainCase
{
    const char* name;
    std::vector<float> gains;
    // Blend between the untouched signal at 0 and the full gain at 1: the factor is 1 + (gain - 1)
    // * amount.
    float amount;
    int sineBin;
    double expectedDb;
};

TEST(SpectralGains, ScaleASineByTheBlendedGainOfItsBand)
{
    std::vector<float> lowPass(orvo::spectralGainBands, 0.0f);
    // Bands 0 to 99 pass and the rest are cut. The sines at 50 and 200 lie far from this edge, so
    // leakage into neighbouring bands cannot blur the result.
    std::fill(lowPass.begin(), lowPass.begin() + 100, 1.0f);
    // Half gain at half amount gives 1 + (0.5 - 1) * 0.5 = 0.75, or -2.5 dB. A gain of 0 ends at a
    // factor of 0.01, which is the -40 dB floor.
    const GainCase cases[] = {
        { "unity", constantGains(1.0f), 1.0f, 50, 0.0 },
        { "zero floors at -40 dB", constantGains(0.0f), 1.0f, 50, -40.0 },
        { "half", constantGains(0.5f), 1.0f, 50, -6.0206 },
        { "half at half amount", constantGains(0.5f), 0.5f, 50, 20.0 * std::log10(0.75) },
        { "double", constantGains(2.0f), 1.0f, 300, 6.0206 },
        { "low pass, band inside", lowPass, 1.0f, 50, 0.0 },
        { "low pass, band outside", lowPass, 1.0f, 200, -40.0 },
        { "NaN band counts as unity", constantGains(nan), 1.0f, 50, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sine = sineAtGainBand(c.sineBin);
        const auto out = orvo::applySpectralGains(sine, c.gains.data(), c.amount);
        // Must stop the test on a mismatch, since gainDb reads the output over the input's length.
        ASSERT_EQ(out.getNumSamples(), sine.getNumSamples());
        EXPECT_NEAR(gainDb(out, sine), c.expectedDb, 0.05);
    }
}

TEST(SpectralGains, CopyTheInputForAnAmountBelowThreshold)
{
    const auto input = orvo::test::makeNoise(5000, 2, 21);
    const auto half = constantGains(0.5f);
    // NaN and infinity belong with the small amounts here: they yield an exact copy, not the
    // strongest effect.
    for (float amount : { 0.005f, 0.0f, -1.0f, nan, inf })
    {
        EXPECT_TRUE(bitIdentical(orvo::applySpectralGains(input, half.data(), amount), input)) << amount;
        EXPECT_TRUE(bitIdentical(orvo::applySpectralTilt(input, 1.0f, amount), input)) << amount;
    }
    // A null gain table also means a copy, even at full amount.
    EXPECT_TRUE(bitIdentical(orvo::applySpectralGains(input, nullptr, 1.0f), input));

    // Without channels there is nothing to transform, but the sample count of 300 has to survive.
    const auto empty = orvo::applySpectralGains(juce::AudioBuffer<float>(0, 300), half.data(), 1.0f);
    EXPECT_EQ(empty.getNumChannels(), 0);
    EXPECT_EQ(empty.getNumSamples(), 300);
}

struct TiltCase
{
    // A tilt of 0.5 is flat, above it the high bands rise and the low ones fall, and below it the
    // reverse.
    float tilt, amount;
    int sineBin;
};

TEST(SpectralTilt, IsAStraightLineInDecibelsAcrossTheBands)
{
    // The tilt's dB line is blended toward unity by the amount once more.
    const auto expectedDb = [](const TiltCase& c) {
        // Tilt 0.75, amount 0.5, bin 400: 12 * 2 * 0.25 * 0.5 * (0.78125 - 0.5) = 0.84 dB, a
        // factor of 1.102. The second blend in the next line halves its distance from 1, giving
        // 1.051 or 0.43 dB.
        const double db = 12.0 * 2.0 * (c.tilt - 0.5) * c.amount * (c.sineBin / 512.0 - 0.5);
        return 20.0 * std::log10((std::pow(10.0, db / 20.0) - 1.0) * c.amount + 1.0);
    };
    // The last two rows expect 0 dB for different reasons: tilt 0.5 has no slope, and band 256 is
    // the pivot in the middle, where the line crosses zero at any tilt.
    const TiltCase cases[] = {
        { 1.0f, 1.0f, 8 },   { 1.0f, 1.0f, 480 },  { 0.0f, 1.0f, 8 },    { 0.0f, 1.0f, 480 },
        { 0.75f, 0.5f, 40 }, { 0.75f, 0.5f, 400 }, { 0.5f, 1.0f, 200 },  { 1.0f, 1.0f, 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << " amount " << c.amount << " band " << c.sineBin);
        const auto sine = sineAtGainBand(c.sineBin);
        EXPECT_NEAR(gainDb(orvo::applySpectralTilt(sine, c.tilt, c.amount), sine), expectedDb(c), 0.1);
    }
}

// ---------------------------------------------------------------------------------------------
// Blur and smooth

TEST(SpectralProcessor, BlurAndSmoothCopyForUnusableAmountsAndLimitLargeOnes)
{
    const auto input = orvo::test::makeNoise(6000, 2, 23);
    const SpectralProcessor processor;
    using Effect = std::function<juce::AudioBuffer<float>(float)>;
    // Wrapping both effects as functions of the amount lets one loop hold them to the same rules.
    // The lambdas refer to input and processor, which outlive them.
    const std::pair<const char*, Effect> effects[] = {
        { "blur", [&](float a) { return processor.blur(input, a); } },
        { "smooth", [&](float a) { return processor.smooth(input, a); } },
    };
    for (const auto& [name, effect] : effects)
    {
        SCOPED_TRACE(name);
        for (float amount : { 0.0f, -1.0f, nan, inf })
            EXPECT_TRUE(bitIdentical(effect(amount), input)) << amount;
        const auto full = effect(1.0f);
        // Without this check, an effect that merely copied its input would pass the comparisons
        // around it.
        EXPECT_FALSE(bitIdentical(full, input));
        // A finite amount above 1 acts as 1, while an infinite one, as the loop above shows,
        // leaves the input unchanged.
        EXPECT_TRUE(bitIdentical(effect(2.0f), full));
    }

    // The channel workers take the same amounts without undefined conversions.
    const float* channel = input.getReadPointer(0);
    // A copy as a vector, so that the workers' results can be compared with it sample by sample.
    const std::vector<float> original(channel, channel + 6000);
    EXPECT_EQ(processor.blurChannel(channel, 6000, nan), original);
    EXPECT_EQ(processor.smoothChannel(channel, 6000, -inf), original);
    EXPECT_EQ(processor.blurChannel(channel, 6000, 7.0f), processor.blurChannel(channel, 6000, 1.0f));
}

double rmsDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Takes one mean over the samples of all channels, summed in double. Both buffers need the
    // same shape, and an empty one would divide zero by zero.
    double sum = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            sum += std::pow(static_cast<double>(a.getSample(c, i)) - b.getSample(c, i), 2.0);
    return std::sqrt(sum / (a.getNumChannels() * a.getNumSamples()));
}

TEST(SpectralProcessor, BlurKeepsAFlatSpectrumAndChangesMoreWithMoreAmount)
{
    const SpectralProcessor processor;
    // An impulse has a flat magnitude spectrum in every frame, which a normalised kernel keeps,
    // at the spectrum's edges too.
    juce::AudioBuffer<float> impulse(1, 20000);
    // A new JUCE buffer holds undefined samples until it is cleared, and the impulse needs exact
    // zeros around it.
    impulse.clear();
    impulse.setSample(0, 10000, 1.0f);
    const auto blurredImpulse = processor.blur(impulse, 1.0f);
    // The sum of the samples is the spectrum's value at 0 Hz, so it exposes a level loss in the
    // lowest bins that the largest single-sample deviation would hardly show.
    double sum = 0.0, deviation = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        sum += blurredImpulse.getSample(0, i);
        deviation = std::max(deviation, std::abs(static_cast<double>(blurredImpulse.getSample(0, i)) - impulse.getSample(0, i)));
    }
    EXPECT_NEAR(sum, 1.0, 1e-3); // the lowest bins keep their level
    EXPECT_LT(deviation, 1e-5);

    const auto cowbell = orvo::test::readAudioFile(orvo::test::gmRockKit("Cowbell-Hard.wav"));
    // Starting at 0 asks only for some change at 0.05. From there on, each amount must change the
    // sound at least 1.2 times as much as the one before.
    double previous = 0.0;
    for (float amount : { 0.05f, 0.3f, 1.0f })
    {
        const double change = rmsDifference(processor.blur(cowbell, amount), cowbell);
        EXPECT_GT(change, 1.2 * previous) << amount;
        previous = change;
    }
}

TEST(SpectralProcessor, SmoothFadesInAtItsCoefficient)
{
    // A steady sine: frame j's smoothed magnitude is (1 - e^(j - 2)) of the full one once the
    // signal fills the frames; the output near a sample follows the frames centred on it.
    const int n = 44100 * 3;
    const auto sine = orvo::test::makeSine(1000.0, rate, n, 1);
    const SpectralProcessor processor;
    // At 0.99 the expected levels for frames 40, 80 and 120 are 0.32, 0.54 and 0.69. At 0.745 the
    // fade is already over by frame 40, as 0.745^38 is about 0.00001.
    for (const auto& [amount, coefficient] : { std::pair { 1.0f, 0.99 }, std::pair { 0.5f, 0.745 } })
    {
        SCOPED_TRACE(amount);
        const auto smoothed = processor.smooth(sine, amount);
        for (int frame : { 40, 80, 120 })
        {
            // Frames advance by 1024 samples, frame 3 starts at sample 0, and 2048 is half a
            // frame. Frame 40 is thus centred on 37 * 1024 + 2048 = 39936, and the level is taken
            // over one hop around it.
            const int centre = (frame - 3) * 1024 + 2048;
            const double level = rmsOf(smoothed.getReadPointer(0) + centre - 512, 1024) / rmsOf(sine.getReadPointer(0) + centre - 512, 1024);
            EXPECT_NEAR(level, 1.0 - std::pow(coefficient, frame - 2), 0.03) << frame;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Freeze

struct FreezeCase
{
    int inputLength;
    float position;
    int start; // analysed frame start
};

TEST(SpectralProcessor, FreezeAnalysesTheFrameAtItsPosition)
{
    // Freezing at a position equals freezing the input from that frame's start at position 0.
    const FreezeCase cases[] = {
        { 10000, 0.5f, 2952 }, { 10001, 0.5f, 2952 }, { 10003, 0.5f, 2954 }, // x.5 rounds to even
        { 3000, 0.9f, 0 },     { 10000, nan, 0 },     { 10000, 2.0f, 5904 }, { 10000, -1.0f, 0 },
    };
    // Sized for the longest case, with shorter ones using its front. In noise a start that is off
    // by one sample gives a different result, which a periodic signal could hide.
    const auto noise = orvo::test::makeNoise(10003, 1, 31);
    const float* x = noise.getReadPointer(0);
    const SpectralProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inputLength << " at " << c.position);
        const auto frozen = processor.freezeChannel(x, c.inputLength, 6000, c.position);
        EXPECT_EQ(frozen, processor.freezeChannel(x + c.start, c.inputLength - c.start, 6000, 0.0f));
        // Shifting by one more sample must change the result, which shows that the equality above
        // pins the start exactly.
        if (c.start > 0)
        {
            EXPECT_NE(frozen, processor.freezeChannel(x + c.start + 1, c.inputLength - c.start - 1, 6000, 0.0f));
        }
    }
}

TEST(SpectralProcessor, FreezeSustainsTheSpectrumOnEveryChannelAlike)
{
    const auto sine = orvo::test::makeSine(1000.0, rate, 22050, 2);
    const auto frozen = SpectralProcessor().freeze(sine, 3 * 44100, 0.5f);
    ASSERT_EQ(frozen.getNumChannels(), 2);
    ASSERT_EQ(frozen.getNumSamples(), 3 * 44100);
    EXPECT_NEAR(dominantFrequency(frozen.getReadPointer(0) + 44100, 32768, rate), 1000.0, 5.0);
    // Compares 0.2 s to 1.2 s with the second that ends 0.2 s before the end, so fades at either
    // edge do not count as decay.
    const double early = rmsOf(frozen.getReadPointer(0) + 8820, 44100);
    const double late = rmsOf(frozen.getReadPointer(0) + 2 * 44100 - 8820, 44100);
    EXPECT_NEAR(20.0 * std::log10(late / early), 0.0, 0.5);
    // The ratio above says nothing about loudness, so a steady but nearly silent result has to be
    // caught separately.
    EXPECT_GT(early, 0.1);
    EXPECT_EQ(std::memcmp(frozen.getReadPointer(0), frozen.getReadPointer(1), sizeof(float) * 3 * 44100), 0);
}

// The expected channels and length are listed apart from the requested ones because a refused size
// returns no channels at all, and a negative length becomes 0.
struct ShapeCase
{
    const char* name;
    int channels, inputLength, outputLength;
    int expectedChannels, expectedLength;
    bool silent;
};

void expectShape(const juce::AudioBuffer<float>& out, const ShapeCase& c)
{
    EXPECT_EQ(out.getNumChannels(), c.expectedChannels);
    EXPECT_EQ(out.getNumSamples(), c.expectedLength);
    EXPECT_EQ(isSilent(out), c.silent);
}

TEST(SpectralProcessor, FreezeShapesItsResultFromTheOutputLength)
{
    // Two channels of (1 << 26) + 1 samples make 2 more than 1 << 27 in total. That row expects an
    // empty buffer, whereas an empty input still gives silence of the full requested length.
    const ShapeCase cases[] = {
        { "plain", 2, 10000, 5000, 2, 5000, false },
        { "zero length", 2, 10000, 0, 2, 0, true },
        { "negative length", 2, 10000, -5, 2, 0, true },
        { "empty input", 1, 0, 1000, 1, 1000, true },
        { "no channel", 0, 100, 100, 0, 100, true },
        { "over the render budget", 2, 100, (1 << 26) + 1, 0, 0, true },
    };
    const SpectralProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectShape(processor.freeze(orvo::test::makeNoise(c.inputLength, c.channels, 3), c.outputLength, 0.3f), c);
    }
    // The request amounts to 1 GiB of floats for a null, empty channel, and the worker must answer
    // with an empty vector.
    EXPECT_TRUE(processor.freezeChannel(nullptr, 0, 1 << 28, 0.0f).empty());
}

// ---------------------------------------------------------------------------------------------
// Smear

TEST(SpectralProcessor, MakesNoOffsetNorRumbleBelowHearing)
{
    // Four 808 kicks (low and lopsided) a half second apart. Blurred, their low partials must not
    // fill the window's DC lobe, a rumble below 20 Hz; frozen or smeared over an offset, they
    // must not hold that offset (a frozen DC bin is a constant, a smeared one a rumble).
    double kickRate = 0.0;
    const auto kick = orvo::test::readAudioFile(orvo::test::hydrogenKitFile("TR808EmulationKit", "808_Kick_Long.flac"),
                                                &kickRate);
    // The half-second spacing of 22050 samples and the 20 Hz limit both assume this rate.
    ASSERT_EQ(kickRate, rate);
    juce::AudioBuffer<float> kicks(1, 88200);
    kicks.clear();
    // Each kick is cut to 22050 samples, so none overlaps the next and the last, starting at
    // 66150, ends within the 88200 samples.
    for (int k = 0; k < 4; ++k)
        kicks.addFrom(0, k * 22050, kick, 0, 0, std::min(22050, kick.getNumSamples()));
    SpectralProcessor processor;
    EXPECT_LT(orvo::bench::subShare(processor.blur(kicks, 1.0f), rate), 0.06); // 0.12 when the lobe was blurred

    // Added only after the blur check, whose rumble share it would distort. The limit of 0.003
    // below allows about a seventeenth of this offset to remain.
    juce::FloatVectorOperations::add(kicks.getWritePointer(0), 0.05f, kicks.getNumSamples());
    EXPECT_LT(orvo::bench::dcOffset(processor.freeze(kicks, 88200, 0.5f)), 0.003);
    EXPECT_LT(orvo::bench::dcOffset(orvo::smearSpectrum(kicks, 88200, 7)), 0.003);
}

TEST(SmearSpectrum, FollowsTheSourceSpectrumWithRepeatableNoise)
{
    const auto sine = orvo::test::makeSine(1000.0, rate, 44100, 2);
    const auto smeared = orvo::smearSpectrum(sine, 60000, 42);
    ASSERT_EQ(smeared.getNumChannels(), 2);
    ASSERT_EQ(smeared.getNumSamples(), 60000);
    // Skips the first 8192 samples and reads up to 40960 of 60000. The tolerance is twice that of
    // the frozen sine, since noise-like output has a less exact peak.
    EXPECT_NEAR(dominantFrequency(smeared.getReadPointer(0) + 8192, 32768, rate), 1000.0, 10.0);
    EXPECT_NEAR(dominantFrequency(smeared.getReadPointer(1) + 8192, 32768, rate), 1000.0, 10.0);

    EXPECT_TRUE(bitIdentical(orvo::smearSpectrum(sine, 60000, 42), smeared));
    // A neighbouring seed has to give other noise, otherwise the repeatability above could come
    // from ignoring the seed.
    EXPECT_FALSE(bitIdentical(orvo::smearSpectrum(sine, 60000, 43), smeared));
    // The second channel continues the first one's generator.
    EXPECT_NE(std::memcmp(smeared.getReadPointer(0), smeared.getReadPointer(1), sizeof(float) * 60000), 0);
}

TEST(SmearSpectrum, ShapesItsResultAndStaysSilentWithoutInput)
{
    // An input shorter than a frame still sounds, while one without samples gives silence. Three
    // channels of 1 << 26 samples go past the budget and return an empty buffer.
    const ShapeCase cases[] = {
        { "plain", 2, 5000, 3000, 2, 3000, false },
        { "input shorter than a frame", 1, 1000, 3000, 1, 3000, false },
        { "empty input", 2, 0, 1000, 2, 1000, true },
        { "no channel", 0, 100, 1000, 0, 1000, true },
        { "zero length", 2, 5000, 0, 2, 0, true },
        { "negative length", 2, 5000, -3, 2, 0, true },
        { "over the render budget", 3, 100, 1 << 26, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectShape(orvo::smearSpectrum(orvo::test::makeNoise(c.inputLength, c.channels, 4), c.outputLength, 7), c);
    }
}

// ---------------------------------------------------------------------------------------------
// Gain curve

struct CurveCase
{
    int length;
    std::vector<float> curve;
    std::vector<float> expected; // factor per sample
};

TEST(GainCurve, StretchesTheCurveOverTheBuffer)
{
    // Sample i takes curve entry floor(i * (entries - 1) / (length - 1)), without interpolation.
    // For 5 samples and 3 entries the indices are 0, 0, 1, 1, 2. One sample takes the first entry,
    // and an empty curve changes nothing.
    const CurveCase cases[] = {
        { 5, { 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { 4, { 1.0f, 3.0f }, { 1.0f, 1.0f, 1.0f, 3.0f } },
        { 5, { 1.0f, 2.0f, 3.0f }, { 1.0f, 1.0f, 2.0f, 2.0f, 3.0f } },
        { 3, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f }, { 1.0f, 4.0f, 7.0f } },
        { 1, { 2.0f, 3.0f }, { 2.0f } },
        { 3, {}, { 1.0f, 1.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " samples, " << c.curve.size() << " entries");
        juce::AudioBuffer<float> buffer(2, c.length);
        // With every sample at 1 the result is the factor itself, so it can be compared exactly.
        for (int ch = 0; ch < 2; ++ch)
            std::fill(buffer.getWritePointer(ch), buffer.getWritePointer(ch) + c.length, 1.0f);
        orvo::applyGainCurve(buffer, c.curve);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::vector<float>(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + c.length), c.expected);
    }

    juce::AudioBuffer<float> noChannels(0, 10);
    orvo::applyGainCurve(noChannels, { 2.0f });
    EXPECT_EQ(noChannels.getNumSamples(), 10);
}

TEST(SpectralCentroid, WeighsTheFrequenciesOfASpanByTheirPower)
{
    // A second of 500 Hz, then a second of 500 Hz and 3 kHz at half its amplitude: the centroid
    // of the first lies on 500 Hz, of the second a fifth of the way to 3 kHz (power 1 : 0.25),
    // of a span outside the buffer on nothing.
    auto tones = orvo::test::makeSine(500.0, rate, 88200, 2, 0.5f);
    // Half the amplitude is a quarter of the power, so the second span weighs (500 * 1 + 3000 *
    // 0.25) / 1.25 = 1000 Hz.
    const auto high = orvo::test::makeSine(3000.0, rate, 44100, 2, 0.25f);
    for (int c = 0; c < 2; ++c)
        tones.addFrom(c, 44100, high, c, 0, 44100);
    EXPECT_NEAR(orvo::spectralCentroidHz(tones, 0, 44100, rate), 500.0, 5.0);
    EXPECT_NEAR(orvo::spectralCentroidHz(tones, 44100, 44100, rate), 1000.0, 10.0);
    // The span begins right behind the last sample, so it holds no audio at all.
    EXPECT_EQ(orvo::spectralCentroidHz(tones, 88200, 1000, rate), 0.0);
    // Silence has no power to divide by. The result must be 0, and a NaN would fail this
    // comparison.
    juce::AudioBuffer<float> silent(1, 4096);
    silent.clear();
    EXPECT_EQ(orvo::spectralCentroidHz(silent, 0, 4096, rate), 0.0);
}
} // namespace
