/*
 * Tests two ways of changing a sound's length without its pitch. Segment splicing copies
 * overlapping pieces of the input, with findSplicePoint choosing quiet places to cut, while the
 * random-phase stretch rebuilds the spectrum with phases drawn from a seed. The splice point is
 * checked first on tiny hand-written buffers, then serves as the reference for where a segment of
 * a stretched signal must come from. The two stretchers answer unusable arguments differently: the
 * first mostly with silence of the wanted length, the second with an empty buffer.
 */
#include "dsp/AudioLevels.h"
#include "dsp/SpliceStretch.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo
{
namespace
{
constexpr double rate = 44100.0;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The outer list holds channels, the inner ones samples. The first channel sets the length, so the
// others must be at least as long. An empty list gives a buffer with neither channels nor samples.
juce::AudioBuffer<float> bufferOf(const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()),
                                    channels.empty() ? 0 : static_cast<int>(channels[0].size()));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, channels[static_cast<size_t>(c)][static_cast<size_t>(i)]);
    return buffer;
}

// Asked before peaks are compared, since a NaN can slip through a maximum unnoticed.
bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}

/** Sign changes per second of channel 0 over first..last, a sample counting as positive when >= 0. */
double crossingsPerSecond(const juce::AudioBuffer<float>& buffer, int first, int last)
{
    // A sine crosses zero twice per cycle, so 441 Hz gives 882. Counting starts one sample late
    // because each sample is compared with its predecessor.
    int crossings = 0;
    for (int i = first + 1; i < last; ++i)
        crossings += (buffer.getSample(0, i) >= 0.0f) != (buffer.getSample(0, i - 1) >= 0.0f);
    // Converts with the file's fixed rate, so audio at another rate is measured as if it were
    // played at 44100 Hz.
    return crossings * rate / (last - first);
}

float rmsOfRange(const juce::AudioBuffer<float>& buffer, int first, int last)
{
    // bufferRms measures a whole buffer, so the range is copied out first. It must lie inside the
    // buffer and hold at least one sample.
    juce::AudioBuffer<float> part(buffer.getNumChannels(), last - first);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        part.copyFrom(c, 0, buffer, c, first, last - first);
    return bufferRms(part);
}

// A few samples around a crossing of cost 0.2 at pairs (3,4) and (7,8), position 5 between them.
const std::vector<float> twinCrossings { 0.5f, 0.5f, 0.5f, 0.1f, -0.1f, -0.5f, -0.5f, -0.1f, 0.1f, 0.5f, 0.5f, 0.5f };

struct SpliceCase
{
    const char* name;
    std::vector<std::vector<float>> channels;
    // The search covers position - radius to position + radius, cut to lowest..highest and to the
    // last index that still has a following sample.
    int position, radius, lowest, highest;
    int expected;
};
} // namespace

TEST(SplicePoint, PicksTheQuietestNearbyCrossingWithinTheLimits)
{
    // It has no sign change, so only the cost decides. From position 1 with radius 3 the cheapest
    // pair is (4,5), at 0.2 + 0.1.
    const std::vector<float> falling { 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f };
    // The crossing at (8,9) costs 0.6 against 0.02 for the quiet pairs and must still win. It lies
    // exactly at the end of the range 2 + 6; the cheaper crossing at (9,10) is just out of reach.
    std::vector<float> farCrossing(12, 0.01f);
    farCrossing[8] = 0.3f;
    farCrossing[9] = -0.3f;
    // Lowers the cost of the later crossing to 0.1, so it beats the earlier one instead of losing
    // the tie.
    auto quieterLater = twinCrossings;
    quieterLater[7] = -0.05f;
    quieterLater[8] = 0.05f;
    // The extreme integers would overflow if position and radius were simply added as int. The
    // lowest position is limited to 0, and of pairs 0 to 2 the last is cheapest at 0.5 + 0.1,
    // hence 2.
    const std::vector<SpliceCase> cases {
        { "one sample", { { 0.5f } }, 0, 10, 0, 10, 0 },
        { "no channels", {}, 3, 2, 0, 10, 0 },
        { "radius 0 keeps the position", { falling }, 3, 0, 0, 100, 3 },
        { "position limited to n - 2", { falling }, 10, 0, 0, 100, 4 },
        { "position limited to lowest", { falling }, 0, 0, 2, 100, 2 },
        { "negative radius acts as 0", { falling }, 3, -7, 0, 100, 3 },
        { "no crossing: cheapest non-crossing", { falling }, 1, 3, 0, 100, 4 },
        { "far crossing beats near quiet non-crossing", { farCrossing }, 2, 6, 0, 100, 8 },
        { "equal crossings: the earlier wins", { twinCrossings }, 5, 4, 0, 100, 3 },
        { "quieter later crossing wins", { quieterLater }, 5, 4, 0, 100, 7 },
        { "crossing below lowest is ignored", { twinCrossings }, 5, 4, 5, 100, 7 },
        { "crossing above highest is ignored", { twinCrossings }, 5, 4, 0, 6, 3 },
        { "highest below lowest collapses to lowest", { twinCrossings }, 9, 4, 7, 2, 7 },
        { "radius beyond the buffer", { twinCrossings }, 5, std::numeric_limits<int>::max(), 0, 100, 3 },
        { "position far outside", { twinCrossings }, std::numeric_limits<int>::min(), 2, 0, 100, 2 },
        // Neither channel crosses zero; their mean does, between samples 2 and 3.
        { "crossing of the mono mix", { { 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f }, { -0.2f, -0.2f, -0.2f, -0.6f, -0.6f, -0.6f } },
          0, 5, 0, 100, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(findSplicePoint(bufferOf(c.channels), c.position, c.radius, c.lowest, c.highest), c.expected) << c.name;
}

TEST(SplicePoint, MonoSampleIsTheChannelMeanAtALimitedIndex)
{
    // Index -5 acts as 0, with (0.2 + 0.0) / 2 = 0.1, and index 99 acts as 2, with (0.6 + 1.0) / 2
    // = 0.8.
    const auto stereo = bufferOf({ { 0.2f, 0.4f, 0.6f }, { 0.0f, -0.2f, 1.0f } });
    EXPECT_FLOAT_EQ(monoSampleAt(stereo, 1), 0.1f);
    EXPECT_FLOAT_EQ(monoSampleAt(stereo, -5), 0.1f);
    EXPECT_FLOAT_EQ(monoSampleAt(stereo, 99), 0.8f);
    // No channels means no mean to take, so the result is 0 and not a division by zero.
    EXPECT_EQ(monoSampleAt(juce::AudioBuffer<float>(), 0), 0.0f);
    juce::AudioBuffer<float> cleared(2, 8);
    cleared.clear();
    EXPECT_EQ(monoSampleAt(cleared, 3), 0.0f);
}

TEST(SegmentSplice, GivesSilenceOfTheTargetLengthForUnusableArguments)
{
    const auto noise = test::makeNoise(4410, 2, 7);
    // In order: segment length in ms, overlap as a share of the segment, splice search radius in
    // ms, a limited integer, and whether segments move to onsets.
    const SegmentSpliceSettings settings { 38.0f, 0.62f, 5.0f, 64, true };
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> input;
        int target;
        double sampleRate;
        int channels, samples;
    };
    // Unusable input or rate keeps the channel count and target length, and a negative target
    // becomes 0. Only the oversized request, 2 * ((1 << 26) + 1) samples in total, loses its
    // channels too.
    const std::vector<Case> cases {
        { "ten samples", test::makeNoise(10, 1, 3), 100, rate, 1, 100 },
        { "one sample", test::makeNoise(1, 1, 3), 100, rate, 1, 100 },
        { "no channels", juce::AudioBuffer<float>(0, 100), 50, rate, 0, 50 },
        { "zero rate", noise, 900, 0.0, 2, 900 },
        { "NaN rate", noise, 900, std::numeric_limits<double>::quiet_NaN(), 2, 900 },
        { "negative target", noise, -5, rate, 2, 0 },
        { "over the audio bound", noise, (1 << 26) + 1, rate, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto out = stretchSegments(c.input, c.target, c.sampleRate, {}, settings);
        EXPECT_EQ(out.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ(out.getNumSamples(), c.samples) << c.name;
        EXPECT_EQ(bufferPeak(out), 0.0f) << c.name;
    }
    // A target equal to the input length returns the input bit for bit, so no segment is cut even
    // though an onset is given.
    EXPECT_TRUE(test::bitIdentical(stretchSegments(noise, 4410, rate, { 100 }, settings), noise));
}

// A sine keeps its pitch whatever the length; odd settings are limited, never undefined. Each
// output sample is a weighted mean of input samples, so it never exceeds the input's peak, while
// segments meeting at different phases cost some level.
TEST(SegmentSplice, ReachesTheTargetLengthKeepingPitch)
{
    const auto sine = test::makeSine(441.0, rate, 22050, 2, 0.5f);
    struct Case
    {
        int target;
        SegmentSpliceSettings settings;
    };
    // The targets run from half to four times the input, including one just a single sample
    // longer. The last three rows feed NaN, infinities and values far out of range, which must
    // still give the right length and pitch.
    const std::vector<Case> cases {
        { 33075, { 38.0f, 0.62f, 5.0f, 64, true } },
        { 11025, { 70.0f, 0.76f, 5.0f, 64, true } },
        { 88200, { 85.0f, 0.8f, 5.0f, 64, true } },
        { 22051, { 38.0f, 0.62f, 5.0f, 64, false } },
        { 40000, { nan, nan, inf, 64, true } },
        { 30000, { -inf, 5.0f, -3.0f, -100, true } },  // lowest segment, overlap 0.9
        { 30000, { 1e9f, -1.0f, 1e9f, 1 << 30, true } }, // one segment of the whole input
    };
    for (const auto& c : cases)
    {
        const auto out = stretchSegments(sine, c.target, rate, { 0, 11025 }, c.settings);
        SCOPED_TRACE(testing::Message() << "target " << c.target << " segmentMs " << c.settings.segmentMs);
        ASSERT_EQ(out.getNumChannels(), 2);
        ASSERT_EQ(out.getNumSamples(), c.target);
        ASSERT_TRUE(allFinite(out));
        // An eighth is left out at each end, so fades and partly covered edges do not disturb the
        // pitch and level figures.
        const int first = c.target / 8, last = c.target - c.target / 8;
        // Joins between segments may add or lose a few crossings, hence the 6 percent, about 53
        // crossings per second.
        EXPECT_NEAR(crossingsPerSecond(out, first, last), 882.0, 882.0 * 0.06);
        EXPECT_LE(bufferPeak(out), bufferPeak(sine));
        EXPECT_GT(rmsOfRange(out, first, last), 0.3f * bufferRms(sine));
    }
}

// Segment j is the only one in output samples g + 0.2 S .. g + 0.8 S when the overlap is 0.2, so
// its source start shows there as a copy of the input.
TEST(SegmentSplice, MovesSegmentsNearAnOnsetToJustBeforeItThenSnaps)
{
    const auto noise = test::makeNoise(44100, 1, 11);
    // From the settings below: 0.038 * 44100 = 1675.8 gives 1676, 0.8 * 1676 = 1340.8 gives 1341,
    // and 0.005 * 44100 = 220.5 gives 221.
    const int target = 66150, segment = 1676, hop = 1341, radius = 221; // 38 ms, overlap 0.2, 5 ms
    // Segments are centred on multiples of the hop, so segment 20 begins at -838 + 26820 = 25982
    // in the output. lastStart is the last source position from which a whole segment fits.
    const int lastStart = 44100 - segment, j = 20, g = -(segment / 2) + j * hop;
    const float progress = static_cast<float>(j * hop) / static_cast<float>(target - 1);
    // The source start follows the output position: 26820 / 66149 = 0.4054 of 42424 gives 17201.
    // The onset is then placed 100 samples later, near enough to attract this segment.
    const int proportional = static_cast<int>(std::lround(static_cast<float>(lastStart) * progress));
    const int onset = proportional + 100;

    // Finds the source start by trying every position and keeping the smallest squared difference.
    // It works because the noise does not repeat, so only the true position matches closely.
    auto sourceStartOfSegment = [&](const juce::AudioBuffer<float>& out) {
        int best = -1;
        double bestError = std::numeric_limits<double>::max();
        for (int p = 0; p <= lastStart; ++p)
        {
            double error = 0.0;
            // Samples 400 to 1299 lie within the part where this segment stands alone, 335 to
            // 1341. A candidate is dropped once its error reaches the best so far, which keeps the
            // full search affordable.
            for (int k = 400; k < 1300 && error < bestError; ++k)
                error += std::pow(out.getSample(0, g + k) - noise.getSample(0, p + k), 2.0);
            if (error < bestError)
            {
                best = p;
                bestError = error;
            }
        }
        return best;
    };

    const SegmentSpliceSettings settings { 38.0f, 0.2f, 5.0f, 64, true };
    const int aligned = sourceStartOfSegment(stretchSegments(noise, target, rate, { 3000, onset, 40000 }, settings));
    // A tenth of a segment is 167 samples, so the aim lies 100 - 167 = -67 from the proportional
    // start.
    EXPECT_EQ(onset - segment / 10, proportional - 67);
    EXPECT_LE(std::abs(aligned - (onset - segment / 10)), radius);
    // The range check above is not enough, since the proportional start is only 67 samples from
    // the aim and the radius is 221. Only the exact splice point shows that the search began at
    // the onset.
    EXPECT_EQ(aligned, findSplicePoint(noise, onset - segment / 10, radius, 0, lastStart));

    // With the last setting off, the same onset is ignored and the search starts from the
    // proportional position.
    const int plain = sourceStartOfSegment(stretchSegments(noise, target, rate, { onset }, { 38.0f, 0.2f, 5.0f, 64, false }));
    EXPECT_EQ(plain, findSplicePoint(noise, proportional, radius, 0, lastStart));
}

TEST(SegmentSplice, KeepsTheHitsOfARealDrumLoopAtTheirStretchedPlaces)
{
    test::TempDir tmp;
    const std::vector<test::KitHit> hits { { "Kick-Hard.wav", 0 },      { "Snare-Hard.wav", 22050 },
                                           { "Kick-Hard.wav", 44100 },  { "Snare-Hard.wav", 66150 } };
    const auto loop = test::readAudioFile(test::assembleKitLoop(tmp, hits, 88200));
    // Also the tolerance below: a hit may land up to one segment before or after its ideal place.
    const int segment = 3087; // 70 ms
    const auto out = stretchSegments(loop, 132300, rate, { 0, 22050, 44100, 66150 }, { 70.0f, 0.76f, 5.0f, 64, true });
    ASSERT_EQ(out.getNumSamples(), 132300);
    for (const auto& hit : hits)
    {
        // Multiplying before dividing keeps the integer result exact: 22050 becomes 33075 and
        // 66150 becomes 99225.
        const int expected = hit.startSample * 3 / 2;
        const float sourcePeak = loop.getMagnitude(0, hit.startSample, 2000);
        // The first hit has no room before it, so its window is moved to start at 0 and keeps its
        // full length.
        const float near = out.getMagnitude(0, std::max(expected - segment, 0), 2 * segment);
        EXPECT_GT(near, 0.4f * sourcePeak) << hit.name << " at " << hit.startSample;
        // Half-way to the next hit only the decaying tail remains.
        EXPECT_LT(out.getMagnitude(0, expected + 16537 - 3000, 6000), 0.15f * sourcePeak) << hit.name;
    }
    // Between the hits only decaying tails remain: nothing as loud as a hit shows up there.
}

TEST(RandomPhase, RefusesUnusableArgumentsWithAnEmptyBuffer)
{
    const auto noise = test::makeNoise(4096, 1, 5);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> input;
        int target;
        double sampleRate;
        float windowSeconds;
    };
    // The rates are one step outside the accepted range, and the last target is still 32767
    // samples below 1 << 27 yet already refused.
    const std::vector<Case> cases {
        { "window 0", noise, 8192, rate, 0.0f },
        { "window NaN", noise, 8192, rate, nan },
        { "window infinite", noise, 8192, rate, inf },
        { "window negative", noise, 8192, rate, -0.2f },
        { "rate 999", noise, 8192, 999.0, 0.28f },
        { "rate 768001", noise, 8192, 768001.0, 0.28f },
        { "rate NaN", noise, 8192, std::numeric_limits<double>::quiet_NaN(), 0.28f },
        { "target 0", noise, 0, rate, 0.28f },
        { "no samples", juce::AudioBuffer<float>(1, 0), 8192, rate, 0.28f },
        { "no channels", juce::AudioBuffer<float>(0, 16), 8192, rate, 0.28f },
        { "over the audio bound", noise, (1 << 27) - 32767, rate, 0.28f },
    };
    for (const auto& c : cases)
    {
        // The second setting is the seed, which has no influence on whether the arguments are
        // accepted.
        const auto out = stretchRandomPhase(c.input, c.target, c.sampleRate, { c.windowSeconds, 23063 });
        EXPECT_EQ(out.getNumChannels(), 0) << c.name;
        EXPECT_EQ(out.getNumSamples(), 0) << c.name;
    }
    // Both ends of the rate range, 1000 and 768000, are themselves allowed.
    EXPECT_EQ(stretchRandomPhase(noise, 8192, 1000.0, {}).getNumSamples(), 8192);
    EXPECT_EQ(stretchRandomPhase(noise, 8192, 768000.0, {}).getNumSamples(), 8192);
}

TEST(RandomPhase, WindowSizeIsTheNextPowerOfTwoFrom2048To32768)
{
    // A window of 0.28 s wants 12348 samples at 44100 Hz, 13440 at 48000 and 26880 at 96000. Exact
    // powers stay as they are, and 40000 gets a window shorter than wanted because 32768 is the
    // largest.
    const std::vector<std::pair<int, int>> cases { { -5, 2048 },     { 2048, 2048 },   { 2049, 4096 },
                                                   { 8192, 8192 },   { 12348, 16384 }, { 13440, 16384 },
                                                   { 26880, 32768 }, { 32768, 32768 }, { 40000, 32768 } };
    for (const auto& [wanted, size] : cases)
        EXPECT_EQ(randomPhaseWindowSize(wanted), size) << wanted;
}

TEST(RandomPhase, KeepsSpectrumAndLoudnessOfTheSource)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> input;
        int target;
        double sampleRate;
    };
    // The 96 kHz sine is raised to 2176.9 Hz, so it has as many samples per cycle as 1000 Hz at
    // 44100. crossingsPerSecond uses the fixed rate, and therefore each row expects the same 2000.
    const std::vector<Case> cases {
        { "sine x3", test::makeSine(1000.0, rate, 22050, 1, 0.4f), 66150, rate },
        { "sine x2 at 96 kHz", test::makeSine(1000.0 * 96000.0 / rate, 96000.0, 48000, 1, 0.4f), 96000, 96000.0 },
        { "quiet sine x5", test::makeSine(1000.0, rate, 8820, 1, 0.002f), 44100, rate },
    };
    for (const auto& c : cases)
    {
        const auto out = stretchRandomPhase(c.input, c.target, c.sampleRate, {});
        ASSERT_EQ(out.getNumSamples(), c.target) << c.name;
        // Skips 512 samples at each end, where the fades leave values too small to count on.
        EXPECT_NEAR(crossingsPerSecond(out, 512, c.target - 512), 2000.0, 40.0) << c.name;
        EXPECT_NEAR(bufferRms(out) / bufferRms(c.input), 1.0f, 0.03f) << c.name;
    }
}

TEST(RandomPhase, LimitsGainAndPeakAndFadesTheEnds)
{
    // 100 samples spread over 16384-sample frames come out far quieter: the match stops at x4.
    const auto click = test::makeNoise(100, 1, 9, 0.5f);
    const auto spread = stretchRandomPhase(click, 44100, rate, {});
    // The output must be audible as well as quieter than its source, because silence would also
    // satisfy the next check.
    EXPECT_GT(bufferRms(spread), 0.0f);
    EXPECT_LT(bufferRms(spread), 0.5f * bufferRms(click));

    const auto loud = test::makeNoise(44100, 1, 21, 0.95f);
    const auto limited = stretchRandomPhase(loud, 88200, rate, {});
    EXPECT_LE(bufferPeak(limited), 0.999f);
    // A peak this close to 0.999 shows that the limit was really reached, so the check above did
    // not pass merely because the output was quiet.
    EXPECT_GT(bufferPeak(limited), 0.99f);

    // The last 256 samples ramp down to 1/256 of full gain; the first sample is 0.
    EXPECT_EQ(limited.getSample(0, 0), 0.0f);
    // Over the last 32 samples the ramp falls from 32/256 to 1/256, an RMS factor of about 0.07,
    // well under 0.15. The reference range ends 512 samples before the end, ahead of the ramp.
    EXPECT_LT(rmsOfRange(limited, 88200 - 32, 88200), 0.15f * rmsOfRange(limited, 88200 - 1024, 88200 - 512));
    // Targets far shorter than the 256-sample ramp must still come back at their exact length.
    EXPECT_EQ(stretchRandomPhase(loud, 15, rate, {}).getNumSamples(), 15);
    EXPECT_EQ(stretchRandomPhase(loud, 16, rate, {}).getNumSamples(), 16);
}

TEST(RandomPhase, PhasesDependOnlyOnTheSeedAndServeEveryChannel)
{
    const auto noise = test::makeNoise(22050, 1, 4, 0.3f);
    // Two identical channels. The copies below fill them completely, so the buffer needs no
    // clearing.
    juce::AudioBuffer<float> twin(2, 22050);
    twin.copyFrom(0, 0, noise, 0, 0, 22050);
    twin.copyFrom(1, 0, noise, 0, 0, 22050);

    const auto first = stretchRandomPhase(twin, 70000, rate, { 0.28f, 23063 });
    EXPECT_TRUE(test::bitIdentical(first, stretchRandomPhase(twin, 70000, rate, { 0.28f, 23063 })));
    // Equal inputs give equal bits only if both channels use the same phases, which also keeps the
    // phase relation between the channels of a stereo sound.
    EXPECT_EQ(std::memcmp(first.getReadPointer(0), first.getReadPointer(1), sizeof(float) * 70000), 0);

    // -23063 checks that the sign of the seed counts, and the lowest int has no positive
    // counterpart that a negation could give.
    for (const int seed : { 1, -23063, std::numeric_limits<int>::min() })
    {
        const auto other = stretchRandomPhase(twin, 70000, rate, { 0.28f, seed });
        ASSERT_EQ(other.getNumSamples(), 70000);
        EXPECT_FALSE(test::bitIdentical(first, other)) << seed;
        // Another seed may change the waveform but hardly the loudness, here by at most 2 percent.
        EXPECT_NEAR(bufferRms(other), bufferRms(first), 0.02f * bufferRms(first)) << seed;
        EXPECT_EQ(other.getSample(0, 0), 0.0f);
    }
}

TEST(RandomPhase, SilenceStaysSilentAndARealSnareIsSmeared)
{
    juce::AudioBuffer<float> silence(2, 4000);
    silence.clear();
    // Matching the loudness of silence has no meaningful gain, as both levels are 0. The output
    // must stay at exactly 0 and not turn into NaN.
    const auto quiet = stretchRandomPhase(silence, 20000, rate, {});
    ASSERT_EQ(quiet.getNumSamples(), 20000);
    EXPECT_EQ(bufferPeak(quiet), 0.0f);

    const auto snare = test::readAudioFile(test::gmRockKit("Snare-Hard.wav"));
    const auto stretched = stretchRandomPhase(snare, snare.getNumSamples() * 4, rate, {});
    ASSERT_EQ(stretched.getNumSamples(), snare.getNumSamples() * 4);
    // Gives the index of the first sample in channel 0 that reaches half the peak. Channel 0 must
    // get that loud, because the loop has no other end.
    auto riseTime = [](const juce::AudioBuffer<float>& audio) {
        const float half = 0.5f * bufferPeak(audio);
        int i = 0;
        while (std::abs(audio.getSample(0, i)) < half)
            ++i;
        return i;
    };
    std::printf("snare x4: rms %.4f -> %.4f, rise %d -> %d samples\n", bufferRms(snare), bufferRms(stretched),
                riseTime(snare), riseTime(stretched));
    // Plain stretching would make the rise 4 times longer, and the smeared attack must take more
    // than ten times that. A rise of 50 samples would have to grow beyond 2000.
    EXPECT_GT(riseTime(stretched), 10 * 4 * riseTime(snare));
    EXPECT_NEAR(bufferRms(stretched), bufferRms(snare), 0.1f * bufferRms(snare));
    EXPECT_LE(bufferPeak(stretched), 0.999f);
}
} // namespace orvo
