/*
 * Exercises the small buffer operations that rendering is built from: choosing notes and tiers,
 * shaping, levelling, fading, looping and measuring. Most tests feed a ramp, whose values reveal
 * where each sample came from, or a buffer of ones, whose output is the gain curve itself. Bad
 * input such as NaN, empty buffers and excessive lengths is expected to be limited or ignored.
 * Buffers flagged as cleared must keep that flag throughout.
 */
#include "dsp/BufferOps.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sample i of channel c is start + i + 100c, so a value names its origin: 102 is sample 1 of
// channel 1.
juce::AudioBuffer<float> ramp(int channels, int samples, float start = 1.0f)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, start + static_cast<float>(i) + 100.0f * static_cast<float>(c));
    return audio;
}

juce::AudioBuffer<float> ones(int channels, int samples)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(audio.getWritePointer(c), 1.0f, samples);
    return audio;
}

// Copies the samples out, so that two channels can be compared by value with a single vector
// comparison.
std::vector<float> channelOf(const juce::AudioBuffer<float>& audio, int channel)
{
    return { audio.getReadPointer(channel), audio.getReadPointer(channel) + audio.getNumSamples() };
}
} // namespace

TEST(RootNoteAndTier, Choices)
{
    // The first value that is not negative wins, in the order preferred, detected, fallback. Note
    // 0 therefore counts as a choice. Preferred and detected notes are limited to 127, while the
    // fallback passes through as given: 300 stays 300.
    struct RootCase
    {
        int preferred, detected, fallback, expected;
    };
    for (const auto& k : std::vector<RootCase> { { 200, 40, 60, 127 }, { -1, 40, 60, 40 }, { -1, -1, 300, 300 },
                                                 { -1, 300, 60, 127 }, { 0, 40, 60, 0 } })
        EXPECT_EQ(resolveRootNote(k.preferred, k.detected, k.fallback), k.expected)
            << k.preferred << " " << k.detected << " " << k.fallback;

    // Divisions 0 to 2 name the tier directly. With 3 or a negative division the tier follows from
    // a score that in these rows equals 0.5 x density + 0.25 x hatPerc, plus 0.18 for pattern 3
    // and 0.07 for style 3 or 4. The fifth row gives 0.25 + 0.125 + 0.18 = 0.555, hence tier 1. A
    // low score of 0.2 falls to tier 0 with pattern 0 but stays at tier 1 with pattern 1.
    struct TierCase
    {
        int division;
        float density, hatPerc;
        int pattern, style, expected;
    };
    const std::vector<TierCase> tiers {
        { 3, 1.0f, 1.0f, 0, 0, 2 },   // 0.75
        { 3, 0.2f, 0.4f, 0, 0, 0 },   // 0.2, minimal pattern
        { 3, 0.2f, 0.4f, 1, 0, 1 },   // 0.2, any other pattern
        { 3, 0.6f, 0.16f, 0, 0, 1 },  // 0.34
        { 3, 0.5f, 0.5f, 3, 0, 1 },   // 0.555 with the pattern bonus
        { 3, 0.8f, 0.5f, 3, 4, 2 },   // 0.775 with both bonuses
        { 3, 0.2f, 0.0f, 0, 3, 0 },   // 0.17
        { -4, 5.0f, 5.0f, 0, 0, 2 },  // negative division is automatic; amounts clamp to 1
        { 3, kNaN, kNaN, 0, 0, 1 },
        { 0, 1.0f, 1.0f, 4, 4, 0 },   // explicit divisions pass through
        { 1, 0.0f, 0.0f, 0, 0, 1 },
        { 2, 0.0f, 0.0f, 0, 0, 2 },
    };
    for (const auto& k : tiers)
        EXPECT_EQ(chooseDensityTier(k.division, k.density, k.hatPerc, k.pattern, k.style), k.expected)
            << k.division << " " << k.density << " " << k.hatPerc << " " << k.pattern << " " << k.style;
}

TEST(BufferShape, SliceLimitsBothEnds)
{
    const auto source = ramp(2, 4);
    // The arguments are a start and an end that is not included. -5 and 10 are limited to 0 and 4,
    // which gives the whole buffer.
    const auto all = sliceBuffer(source, -5, 10);
    EXPECT_TRUE(test::bitIdentical(all, source));
    // A start behind the end gives no samples but keeps the channel count, so later steps still
    // see a stereo buffer.
    const auto none = sliceBuffer(source, 3, 1);
    EXPECT_EQ(none.getNumChannels(), 2);
    EXPECT_EQ(none.getNumSamples(), 0);
    const auto middle = sliceBuffer(source, 1, 3);
    EXPECT_EQ(channelOf(middle, 1), (std::vector<float> { 102.0f, 103.0f }));
}

TEST(BufferShape, FitChannelsWidensOnly)
{
    const auto stereo = ramp(2, 5);
    // Asking for fewer channels returns the input unchanged; nothing is dropped or mixed down.
    EXPECT_TRUE(test::bitIdentical(fitChannels(stereo, 1), stereo));

    const auto fromMono = fitChannels(ramp(1, 5), 2);
    ASSERT_EQ(fromMono.getNumChannels(), 2);
    EXPECT_EQ(channelOf(fromMono, 0), channelOf(fromMono, 1));

    // The added channels repeat the last source channel, so channels 1 to 3 all equal the right
    // one.
    const auto fromStereo = fitChannels(stereo, 4);
    ASSERT_EQ(fromStereo.getNumChannels(), 4);
    EXPECT_EQ(channelOf(fromStereo, 0), channelOf(stereo, 0));
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(channelOf(fromStereo, c), channelOf(stereo, 1));

    // A length without channels has nothing to repeat.
    const auto noChannels = fitChannels(juce::AudioBuffer<float>(0, 16), 2);
    EXPECT_EQ(noChannels.getNumChannels(), 0);
    EXPECT_EQ(noChannels.getNumSamples(), 16);
    // A buffer without samples is not widened either: it keeps its one channel.
    EXPECT_EQ(fitChannels(juce::AudioBuffer<float>(1, 0), 2).getNumChannels(), 1);
    EXPECT_EQ(fitChannels(ramp(1, 3), 100000).getNumChannels(), kMaxRenderChannels);
}

TEST(BufferShape, CopiesOwnTheirSamples)
{
    std::vector<float> outside { 1.0f, 2.0f, 3.0f };
    float* pointers[] = { outside.data() };
    // A buffer built from pointers refers to outside memory, and a plain copy of it would still do
    // so. Writing to the owned copy must leave the vector at 1.
    const juce::AudioBuffer<float> referring(pointers, 1, 3);
    auto copy = ownedCopy(referring);
    copy.setSample(0, 0, 9.0f);
    EXPECT_EQ(outside[0], 1.0f);
}

TEST(PeakLevels, LimitAndNormalise)
{
    auto loud = ones(2, 8);
    loud.setSample(1, 3, -1.0f);
    // The return value is the gain applied in dB. The peak of 1 is 0 dB, so -1 dB is needed, a
    // factor of 10^(-1/20) = 0.8913, and all channels get the same factor to keep their balance.
    EXPECT_NEAR(limitPeakDb(loud, -1.0f), -1.0f, 1e-5f);
    EXPECT_NEAR(loud.getSample(1, 3), -0.8913f, 1e-4f);
    EXPECT_NEAR(loud.getSample(0, 0), 0.8913f, 1e-4f);

    auto quiet = ones(1, 8);
    quiet.applyGain(0.5f);
    // A peak of 0.5 is about -6.02 dB, already under the ceiling. Limiting does not raise it, so
    // the gain is 0 dB.
    EXPECT_EQ(limitPeakDb(quiet, -1.0f), 0.0f);
    EXPECT_EQ(quiet.getSample(0, 7), 0.5f);
    EXPECT_EQ(limitPeakDb(quiet, kNaN), 0.0f);
    EXPECT_EQ(quiet.getSample(0, 7), 0.5f);

    // Unlike limiting, normalising also raises a quiet buffer: from 0.5 to 10^(-6/20) = 0.50119,
    // then to 1.
    normalisePeakDb(quiet, -6.0f);
    EXPECT_NEAR(test::peakOf(quiet), 0.50119f, 1e-5f);
    normalisePeakDb(quiet, 0.0f);
    EXPECT_NEAR(test::peakOf(quiet), 1.0f, 1e-6f);

    juce::AudioBuffer<float> zeros(1, 8);
    zeros.clear();
    // Removes the cleared flag while the samples stay zero, so the silent peak has to be measured.
    // Dividing the target by that peak would fill the buffer with values that are not finite.
    zeros.setNotClear();
    normalisePeakDb(zeros, 0.0f);
    EXPECT_EQ(test::peakOf(zeros), 0.0f);
}

TEST(Fades, RaisedCosineWeights)
{
    // 4 ms at 1 kHz is 4 samples: weights (1 - cos(pi j / 3)) / 2.
    const std::vector<float> rising { 0.0f, 0.25f, 0.75f, 1.0f, 1.0f, 1.0f };
    auto in = ones(2, 6);
    fadeInMs(in, 1000.0, 4.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(in.getSample(c, i), rising[static_cast<size_t>(i)], 1e-6f) << c << " " << i;

    auto out = ones(1, 6);
    fadeOutMs(out, 1000.0, 4.0f);
    // The fade out is the fade in mirrored: sample 5 gets the weight of sample 0.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out.getSample(0, i), rising[static_cast<size_t>(5 - i)], 1e-6f) << i;

    auto longFade = ones(1, 3);
    fadeInMs(longFade, 1000.0, 50.0f); // limited to the buffer: 0, 0.5, 1
    EXPECT_EQ(channelOf(longFade, 0), (std::vector<float> { 0.0f, 0.5f, 1.0f }));

    // A fade of one sample has no step between a first and a last weight, and dividing by its
    // length minus one would be a division by zero.
    auto single = ones(1, 3);
    fadeOutMs(single, 1000.0, 1.0f); // one sample: weight 1
    EXPECT_EQ(channelOf(single, 0), (std::vector<float> { 1.0f, 1.0f, 1.0f }));

    // A rate or a length that is not finite, or a negative length, gives no usable sample count,
    // so the fade does nothing.
    auto untouched = ones(1, 6);
    fadeInMs(untouched, std::numeric_limits<double>::quiet_NaN(), 4.0f);
    for (const float ms : { kNaN, std::numeric_limits<float>::infinity(), -5.0f })
    {
        fadeInMs(untouched, 1000.0, ms);
        fadeOutMs(untouched, 1000.0, ms);
    }
    EXPECT_EQ(channelOf(untouched, 0), channelOf(ones(1, 6), 0));
}

TEST(Fades, EdgeFadesLengths)
{
    struct EdgeCase
    {
        int samples;
        float ms;
        int fadeLength; // 0: nothing changes
    };
    // At 1 kHz: n = ms clamped to 2..max(2, length / 4), then to length / 2.
    for (const auto& k : std::vector<EdgeCase> { { 1, 10.0f, 0 }, { 3, 10.0f, 0 }, { 4, 10.0f, 2 }, { 4, 0.0f, 2 },
                                                 { 100, 0.0f, 2 }, { 100, kNaN, 2 }, { 100, 10.0f, 10 },
                                                 { 100, 1000.0f, 25 }, { 7, 1000.0f, 2 } })
    {
        SCOPED_TRACE(testing::Message() << k.samples << " samples, " << k.ms << " ms");
        auto audio = ones(2, k.samples);
        edgeFades(audio, 1000.0, k.ms);
        for (int i = 0; i < k.samples; ++i)
        {
            const int fromEnd = k.samples - 1 - i;
            // The last weight of a fade is 1, so a fade of n samples alters n - 1 of them at each
            // end.
            const bool faded = k.fadeLength > 0 && (i < k.fadeLength - 1 || fromEnd < k.fadeLength - 1);
            EXPECT_EQ(audio.getSample(1, i) < 1.0f, faded) << "sample " << i;
        }
        if (k.fadeLength > 0)
        {
            // Weights on ones are not negative, so a sum of zero means that both end samples are
            // zero.
            EXPECT_EQ(audio.getSample(0, 0) + audio.getSample(0, k.samples - 1), 0.0f);
        }
    }
}

TEST(LoopSeam, EndsMeetAndMiddleStays)
{
    // Seven samples are too few for a seam and stay as they are; eight, as below, are enough.
    auto tiny = ramp(1, 7);
    smoothLoopSeam(tiny, 1000.0, 100.0f);
    EXPECT_TRUE(test::bitIdentical(tiny, ramp(1, 7)));

    auto eight = ramp(2, 8);
    smoothLoopSeam(eight, 1000.0, 2.0f); // n = 2: only the end samples move
    // Both ends become their average, (1 + 8) / 2 = 4.5, so the jump from the last sample back to
    // the first disappears.
    EXPECT_EQ(channelOf(eight, 0), (std::vector<float> { 4.5f, 2, 3, 4, 5, 6, 7, 4.5f }));
    EXPECT_EQ(eight.getSample(1, 0), eight.getSample(1, 7));

    auto noise = test::makeNoise(1000, 2, 7);
    const auto original = test::makeNoise(1000, 2, 7);
    smoothLoopSeam(noise, 1000.0, 10.0f); // n = 10
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(noise.getSample(c, 0), noise.getSample(c, 999));
        EXPECT_NEAR(noise.getSample(c, 0), (original.getSample(c, 0) + original.getSample(c, 999)) * 0.5f, 1e-7f);
        for (int i = 0; i < 1000; ++i)
        {
            // The blend fades out towards the middle and has no effect on its tenth sample, so 0
            // to 8 and 991 to 999 change.
            const bool inSeam = i < 9 || i > 990;
            EXPECT_EQ(noise.getSample(c, i) != original.getSample(c, i), inSeam) << c << " " << i;
        }
    }

    // A seam length of NaN turns the seam off, whereas edgeFades falls back to its shortest fade
    // of 2 samples.
    auto nan = ramp(1, 64);
    smoothLoopSeam(nan, 1000.0, kNaN);
    EXPECT_TRUE(test::bitIdentical(nan, ramp(1, 64)));
}

TEST(LoopSeam, ProcessingRoundTheLoopPoint)
{
    // The loop behind its own end: 1 2 3 4 5 behind 4 5; a lead longer than the loop is the
    // whole loop.
    EXPECT_EQ(channelOf(behindItsOwnEnd(ramp(1, 5), 2), 0), (std::vector<float> { 4, 5, 1, 2, 3, 4, 5 }));
    // The lead of 9 is limited to the loop's 5 samples, which makes 5 + 5 = 10.
    EXPECT_EQ(behindItsOwnEnd(ramp(2, 5), 9).getNumSamples(), 10);
    EXPECT_EQ(channelOf(behindItsOwnEnd(ramp(2, 5), 0), 1), channelOf(ramp(2, 5), 1));

    // What rings past the end goes round onto the start, twice round for an overhang longer
    // than the loop.
    auto ringing = ramp(2, 11);
    // Sample i is added onto position i % 4 and the buffer shrinks to 4 samples. The last position
    // sums two values, since the 11 samples end before a third pass reaches it.
    foldIntoLoop(ringing, 4);
    EXPECT_EQ(channelOf(ringing, 0), (std::vector<float> { 1 + 5 + 9, 2 + 6 + 10, 3 + 7 + 11, 4 + 8 }));
    EXPECT_EQ(ringing.getNumChannels(), 2);
    // A buffer shorter than the loop has nothing to fold and is not padded to the loop length.
    auto shortOne = ramp(1, 3);
    foldIntoLoop(shortOne, 4);
    EXPECT_TRUE(test::bitIdentical(shortOne, ramp(1, 3)));
}

// The head of a seamed copy, made without copying the rest, has the bits of the same head of the
// whole seamed copy: heads inside the first seam, between the seams, reaching into the last seam
// and beyond the end; a cleared source gives silence, a tiny one is left as it is.
TEST(LoopSeam, HeadOfASeamedCopyAsOfTheWhole)
{
    const auto noise = test::makeNoise(1000, 2, 7);
    auto whole = noise;
    smoothLoopSeam(whole, 1000.0, 10.0f);
    for (const int count : { 0, 5, 500, 995, 1000, 1200 })
    {
        SCOPED_TRACE(count);
        // The comparison is exact, so the short path must do the same arithmetic as the full one.
        // At 995 the head ends within the last seam, and at 1200 both sides stop at the 1000
        // samples there are.
        EXPECT_TRUE(test::bitIdentical(loopSeamPrefix(noise, count, 1000.0, 10.0f), sliceBuffer(whole, 0, count)));
    }
    juce::AudioBuffer<float> silent(2, 1000);
    silent.clear();
    EXPECT_TRUE(loopSeamPrefix(silent, 300, 1000.0, 10.0f).hasBeenCleared());
    EXPECT_TRUE(test::bitIdentical(loopSeamPrefix(ramp(1, 7), 7, 1000.0, 100.0f), ramp(1, 7)));
}

TEST(BufferShape, ClearedBuffersStayCleared)
{
    // Asking a JUCE buffer for write access drops its cleared flag, and later steps can then no
    // longer skip the silence. One check after the whole chain shows that each operation left the
    // flag in place.
    juce::AudioBuffer<float> silent(2, 400);
    silent.clear();
    fadeInMs(silent, 1000.0, 10.0f);
    fadeOutMs(silent, 1000.0, 10.0f);
    edgeFades(silent, 1000.0, 10.0f);
    smoothLoopSeam(silent, 1000.0, 10.0f);
    EXPECT_EQ(limitPeakDb(silent, -10.0f), 0.0f);
    normalisePeakDb(silent, 0.0f);
    EXPECT_TRUE(silent.hasBeenCleared());
    EXPECT_TRUE(sliceBuffer(silent, 10, 20).hasBeenCleared());
    EXPECT_TRUE(fitChannels(silent, 4).hasBeenCleared());
    EXPECT_EQ(sumOfSquares(silent), 0.0f);
}

TEST(Measures, SumsMediansAndOrders)
{
    // One large sample, then many small ones: a float running sum would stay at 1e8.
    juce::AudioBuffer<float> audio(2, 501);
    audio.clear();
    audio.setSample(0, 0, 1e4f);
    for (int c = 0; c < 2; ++c)
        for (int i = 1; i < 501; ++i)
            audio.setSample(c, i, 1.0f);
    // 1e4 squared is 1e8, where floats lie 8 apart, so each added 1 would be rounded away. The 500
    // ones in each of the two channels add 1000 to the exact sum.
    EXPECT_EQ(sumOfSquares(audio), 100001000.0f);
    EXPECT_EQ(sumOfSquares(juce::AudioBuffer<float>()), 0.0f);

    EXPECT_EQ(medianOf({}), 0.0f);
    EXPECT_EQ(medianOf({ 3.0f, 1.0f, 2.0f }), 2.0f);
    // An even count gives the upper of the two middle values, not their mean: of 1, 2, 3, 4 it is
    // 3.
    EXPECT_EQ(medianOf({ 4.0f, 1.0f, 3.0f, 2.0f }), 3.0f);
    // NaN counts as larger than any number, so the order is 1, 2, NaN with 2 in the middle. In the
    // next case three NaNs out of five reach the middle.
    EXPECT_EQ(medianOf({ kNaN, 2.0f, 1.0f }), 2.0f);
    EXPECT_TRUE(std::isnan(medianOf({ kNaN, kNaN, 5.0f, kNaN, 1.0f })));

    EXPECT_TRUE(allSamplesFinite(audio));
    EXPECT_TRUE(allSamplesFinite(juce::AudioBuffer<float>()));
    // The very last sample of the last channel is spoiled, so a scan that stops early would miss
    // it.
    audio.setSample(1, 500, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(allSamplesFinite(audio));
    audio.setSample(1, 500, kNaN);
    EXPECT_FALSE(allSamplesFinite(audio));

    // The order is the largest power of two that fits, capped at 11: 2047 gives 10, because 2^11
    // is 2048. Sizes under 512 give 0, which callers must treat as no transform.
    for (const auto& [n, order] : std::vector<std::pair<int, int>> { { 4096, 11 }, { 2048, 11 }, { 2047, 10 },
                                                                     { 1024, 10 }, { 512, 9 }, { 511, 0 }, { -1, 0 } })
        EXPECT_EQ(fftOrderForSize(n), order) << n;
}
