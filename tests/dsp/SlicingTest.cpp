/*
 * Checks how source audio is cut into slices and how the slices are then ranked and given drum
 * roles. The first tests take the steps one by one on small buffers: classification, edge fades,
 * trimming of leading silence and the loudness gate. The extraction tests then run extractSlices
 * and collectSlices on bursts at known positions, with the segments of a SourceDNA filled in by
 * hand. Most expected values are sample positions worked out at 44.1 kHz. The last test runs
 * extraction and classification on a mixed drum loop whose segments are measured from the known
 * hit positions.
 */
#include "dsp/Slicing.h"
#include "dsp/SpliceStretch.h"
#include "dsp/Units.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo
{
namespace
{
constexpr double rate = 44100.0;
// 0.004 x 44100 is 176.4, cut to 176. The tests allow a cut to lie this far from the segment
// boundary while it looks for a quiet crossing.
constexpr int cutRadius = 176; // 4 ms at 44.1 kHz

juce::AudioBuffer<float> filled(int channels, int samples, float value)
{
    // JUCE leaves the samples of a new buffer undefined, so every channel is filled, also when the
    // value is 0.
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}

/** Silence, then a full-level square at the Nyquist rate from onset on (every |sample| = level). */
juce::AudioBuffer<float> silenceThenSound(int samples, int onset, float level, int channels = 1)
{
    auto buffer = filled(channels, samples, 0.0f);
    // A sine would start near zero and pass a threshold a little late. Here the sample at onset
    // already has the full level, so the expected cuts can be exact.
    for (int c = 0; c < channels; ++c)
        for (int i = onset; i < samples; ++i)
            buffer.setSample(c, i, (i % 2 == 0) ? level : -level);
    return buffer;
}

/** A 1 kHz tone burst decaying over about 50 ms, placed at start. */
void addBurst(juce::AudioBuffer<float>& buffer, int start, float level)
{
    // A burst lasts at most 8820 samples (200 ms) and is cut off at the end of the buffer. Its
    // envelope has then fallen to exp(-4), about 2 %. With bursts 11025 samples apart, 2205
    // samples of silence remain before the next one.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int k = 0; k < 8820 && start + k < buffer.getNumSamples(); ++k)
        {
            const auto t = static_cast<float>(k);
            buffer.addSample(c, start + k,
                             level * std::exp(-t / 2205.0f) * std::sin(juce::MathConstants<float>::twoPi * 1000.0f * t / 44100.0f));
        }
}

/** A segment between two onsets measured the way the structural map measures it: first-channel
    RMS, sign changes per second / 10000, and transient when the first 10 ms are on average more
    than twice as loud as the 50 ms after them. */
SourceSegment measureSegment(const juce::AudioBuffer<float>& audio, int a, int b)
{
    const float* x = audio.getReadPointer(0);
    SourceSegment segment { a, b, 0.0f, 0.0f, false };
    double squares = 0.0;
    int crossings = 0;
    for (int i = a; i < b; ++i)
    {
        squares += static_cast<double>(x[i]) * x[i];
        // The test i > a comes first so that x[i - 1] is never read before the segment, which for
        // a = 0 would be before the buffer. Zero counts as positive, so silence has no crossings.
        crossings += i > a && (x[i] >= 0.0f) != (x[i - 1] >= 0.0f);
    }
    segment.rms = static_cast<float>(std::sqrt(squares / (b - a)));
    // A steady 1 kHz tone changes sign 2000 times a second, which gives 0.2. The length b - a must
    // be above zero here and in the RMS.
    segment.zeroCrossingRate = std::clamp(static_cast<float>(crossings / ((b - a) / rate) / 10000.0), 0.0f, 1.0f);
    // 441 and 2205 samples are 10 ms and 50 ms. A segment of 441 samples or fewer leaves no tail
    // and stays non-transient.
    const int head = std::min(441, b - a), tail = std::min(2205, b - a - head);
    if (tail >= 1)
    {
        double headSum = 0.0, tailSum = 0.0;
        for (int i = a; i < a + head; ++i)
            headSum += std::abs(x[i]);
        for (int i = a + head; i < a + head + tail; ++i)
            tailSum += std::abs(x[i]);
        // The check for a tail above zero avoids a division by zero; a segment with a silent tail
        // is not called transient.
        segment.transient = tailSum > 0.0 && (headSum / head) / (tailSum / tail) > 2.0;
    }
    return segment;
}

SourceSlice sliceOf(int samples, float rms, bool transient, int startSample, float zeroCrossingRate = 0.1f)
{
    // The audio has the same level of 0.1 whatever rms is passed, so a test on these slices sees
    // whether the stored rms is used. The start sample serves as a tag to recognise a slice after
    // sorting.
    return { filled(1, samples, 0.1f), 0.0f, rms, zeroCrossingRate, transient, startSample };
}

std::vector<int> startsOf(const std::vector<SourceSlice>& slices)
{
    std::vector<int> starts;
    for (const auto& slice : slices)
        starts.push_back(slice.startSample);
    return starts;
}
} // namespace

TEST(DrumHitRoles, FollowTheStrictRuleOrder)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        bool transient;
        float z, r;
        int samples;
        int role;
        float strength;
    };
    // Strength depends on the role: (1 - z) x r for a kick, as in 0.8 x 0.5 = 0.4; z x r for a
    // snare, as in 0.65 x 0.8 = 0.52; z itself for a hat; a flat 0.3 for anything else. A hat
    // needs z above 0.6, or above 0.4 with fewer than 4000 samples. A NaN fails each comparison
    // and ends as percussion.
    const std::vector<Case> cases {
        { true, 0.2f, 0.5f, 5000, DrumKick, 0.4f },
        { true, 0.29f, 0.31f, 5000, DrumKick, 0.71f * 0.31f },
        { true, 0.2f, 0.3f, 5000, DrumPerc, 0.3f },   // r must exceed 0.3
        { false, 0.2f, 0.9f, 5000, DrumPerc, 0.3f },  // a kick must be transient
        { true, 0.3f, 0.5f, 5000, DrumPerc, 0.3f },   // z exactly 0.3 is neither kick nor snare
        { true, 0.5f, 0.8f, 5000, DrumSnare, 0.4f },
        { true, 0.65f, 0.8f, 5000, DrumSnare, 0.52f }, // snare before hat
        { true, 0.7f, 0.8f, 5000, DrumHat, 0.7f },    // z must stay below 0.7 for a snare
        { false, 0.6f, 0.5f, 5000, DrumPerc, 0.3f },
        { false, 0.61f, 0.5f, 5000, DrumHat, 0.61f },
        { false, 0.45f, 0.5f, 3000, DrumHat, 0.45f },
        { false, 0.45f, 0.5f, 3999, DrumHat, 0.45f },
        { false, 0.45f, 0.5f, 4000, DrumPerc, 0.3f },
        { false, 0.4f, 0.5f, 3000, DrumPerc, 0.3f },
        { true, nan, 0.5f, 3000, DrumPerc, 0.3f },
    };
    std::vector<SourceSlice> slices;
    // Each slice carries its index as start sample, so the check below also proves that
    // classification keeps the order of its input.
    for (size_t i = 0; i < cases.size(); ++i)
        slices.push_back(sliceOf(cases[i].samples, cases[i].r, cases[i].transient, static_cast<int>(i), cases[i].z));
    const auto classified = classifyDrumHits(slices);
    ASSERT_EQ(classified.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ(classified[i].slice.startSample, static_cast<int>(i));
        EXPECT_EQ(classified[i].role, cases[i].role) << "case " << i;
        EXPECT_FLOAT_EQ(classified[i].strength, cases[i].strength) << "case " << i;
    }
    EXPECT_TRUE(classifyDrumHits({}).empty());
}

TEST(SliceEdges, FadeLinearlyOverAQuarterUpTo64Samples)
{
    struct Case
    {
        int samples;
        std::vector<std::pair<int, float>> expected; // index, value
    };
    // The fade covers samples / 4 in whole numbers, at most 64: none for 3 samples, 1 for 4, 2 for
    // 8, and 64 instead of 250 for 1000. Sample k from either end gets the gain k / fade, so index
    // 936, which is 63 from the last one, gets 63/64 and index 935 is untouched.
    const std::vector<Case> cases {
        { 3, { { 0, 1.0f }, { 2, 1.0f } } },
        { 4, { { 0, 0.0f }, { 1, 1.0f }, { 2, 1.0f }, { 3, 0.0f } } },
        { 8, { { 0, 0.0f }, { 1, 0.5f }, { 2, 1.0f }, { 5, 1.0f }, { 6, 0.5f }, { 7, 0.0f } } },
        { 1000, { { 0, 0.0f }, { 32, 0.5f }, { 63, 63.0f / 64.0f }, { 64, 1.0f }, { 935, 1.0f }, { 936, 63.0f / 64.0f }, { 999, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        auto buffer = filled(2, c.samples, 1.0f);
        applySliceEdgeFades(buffer);
        for (const auto& [index, value] : c.expected)
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_FLOAT_EQ(buffer.getSample(channel, index), value) << c.samples << " samples, index " << index;
    }
}

TEST(SliceTrim, CutsLeadingSilenceKeepingAPreRoll)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
        double sampleRate;
        bool transientLike;
        int cut; // -1: untouched
    };
    // Puts 100 quiet samples at 1000, ahead of the main sound. At 0.02 against a peak of 0.5 they
    // lie at 4 %, between the tonal threshold of 0.015 and the transient one of 0.0275.
    auto withPreSound = [](float preLevel) {
        auto buffer = silenceThenSound(20000, 4000, 0.5f);
        for (int i = 1000; i < 1100; ++i)
            buffer.setSample(0, i, preLevel);
        return buffer;
    };
    auto stereoLate = silenceThenSound(20000, 4000, 0.5f, 2);
    // Silences the first channel only, so the onset can be found only by looking at the second,
    // and both channels must still lose the same number of samples.
    stereoLate.clear(0, 0, 20000);
    // The pre-roll is 88 samples (2 ms) for transients and 154 (3.5 ms) for tonal slices; at 8 kHz
    // 2 ms would be 16 samples and is raised to 80. Nothing is cut when the onset is not past the
    // pre-roll, lies at 0.6 s (26460 samples) or later, or falls in the last 64 samples. In the
    // floor case 5.5 % of 0.005 is 2.75e-4, which the sound of 3e-4 would pass; the floor of
    // 3.5e-4 makes it count as silence.
    const std::vector<Case> cases {
        { "transient: 2 ms pre-roll", silenceThenSound(20000, 4000, 0.5f), rate, true, 4000 - 88 },
        { "tonal: 3.5 ms pre-roll", silenceThenSound(20000, 4000, 0.5f), rate, false, 4000 - 154 },
        { "sound inside the pre-roll", silenceThenSound(20000, 88, 0.5f), rate, true, -1 },
        { "sound just after the pre-roll", silenceThenSound(20000, 89, 0.5f), rate, true, 1 },
        { "sound after 0.6 s", silenceThenSound(40000, 26460, 0.5f), rate, true, -1 },
        { "sound just before 0.6 s", silenceThenSound(40000, 26459, 0.5f), rate, true, 26459 - 88 },
        { "sound in the last 64 samples", silenceThenSound(4000, 3937, 0.5f), rate, true, -1 },
        { "255 samples", silenceThenSound(255, 200, 0.5f), rate, true, -1 },
        { "256 samples", silenceThenSound(256, 100, 0.5f), rate, true, 100 - 88 },
        { "near silence", silenceThenSound(20000, 4000, 5e-6f), rate, true, -1 },
        { "pre-sound at 4 %, transient threshold 5.5 %", withPreSound(0.02f), rate, true, 4000 - 88 },
        { "pre-sound at 4 %, tonal threshold 3 %", withPreSound(0.02f), rate, false, 1000 - 154 },
        { "threshold floor 3.5e-4", [] { auto b = silenceThenSound(20000, 4000, 0.005f); b.setSample(0, 1000, 3e-4f); return b; }(),
          rate, true, 4000 - 88 },
        { "pre-roll at least 80 samples", silenceThenSound(20000, 4000, 0.5f), 8000.0, true, 4000 - 80 },
        { "sound in the second channel", stereoLate, rate, true, 4000 - 88 },
        { "zero rate", silenceThenSound(20000, 4000, 0.5f), 0.0, true, -1 },
        { "NaN rate", silenceThenSound(20000, 4000, 0.5f), std::numeric_limits<double>::quiet_NaN(), true, -1 },
    };
    for (const auto& c : cases)
    {
        auto trimmed = c.buffer;
        trimLeadingSilence(trimmed, c.sampleRate, c.transientLike);
        const int cut = c.cut < 0 ? 0 : c.cut;
        ASSERT_EQ(trimmed.getNumSamples(), c.buffer.getNumSamples() - cut) << c.name;
        ASSERT_EQ(trimmed.getNumChannels(), c.buffer.getNumChannels()) << c.name;
        // Compares raw bytes from the cut onwards, so trimming may only drop samples from the
        // front; a fade or a change of gain would fail.
        for (int ch = 0; ch < trimmed.getNumChannels(); ++ch)
            EXPECT_EQ(std::memcmp(trimmed.getReadPointer(ch), c.buffer.getReadPointer(ch, cut),
                                  sizeof(float) * static_cast<size_t>(trimmed.getNumSamples())), 0)
                << c.name;
    }
}

TEST(SliceGate, DropsSlicesQuietNextToTheSource)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> slice;
        float sourcePeak, sourceRms;
        bool audible;
    };
    auto impulse = filled(1, 10000, 0.0f);
    impulse.setSample(0, 5000, 0.5f); // RMS 0.005
    // The peak has to reach both a floor of 8e-4 and a share of the source peak between 1 % and
    // 1.2 %. With a source peak of 0.01 that share is near 1e-4, so the floor decides. The impulse
    // passes on its peak of 0.5, but its RMS of 0.005 is below 1 % of 0.6 and just reaches 1 % of
    // 0.5. An empty slice is inaudible even next to a silent source.
    const std::vector<Case> cases {
        { "1 % of the source peak", filled(1, 500, 0.01f), 1.0f, 0.1f, false },
        { "1.2 % of the source peak", filled(1, 500, 0.012f), 1.0f, 0.1f, true },
        { "below the 8e-4 floor", filled(1, 500, 7.9e-4f), 0.01f, 0.001f, false },
        { "at the 8e-4 floor", filled(1, 500, 8e-4f), 0.01f, 0.001f, true },
        { "peak fine, RMS under 1 % of the source", impulse, 0.6f, 0.6f, false },
        { "peak fine, RMS at 1 % of the source", impulse, 0.6f, 0.5f, true },
        { "no samples", juce::AudioBuffer<float>(1, 0), 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSliceAudible(c.slice, c.sourcePeak, c.sourceRms), c.audible) << c.name;
}

// Material: four 1 kHz bursts a quarter second apart (the third at 1 % of the others) on two
// channels; segments are the hand-made ranges of each case.
TEST(SliceExtraction, CutsAudibleSegmentsAtQuietCrossings)
{
    juce::AudioBuffer<float> material(2, 44100);
    material.clear();
    addBurst(material, 0, 0.8f);
    addBurst(material, 11025, 0.8f);
    addBurst(material, 22050, 0.008f);
    addBurst(material, 33075, 0.8f);

    struct Case
    {
        const char* name;
        SourceSegment segment;
        bool sliced;
    };
    // The short segment has 63 samples, one too few. The last burst ends at 33075 + 8820 = 41895,
    // so the segment from 43000 holds pure silence. The rms of 2.0 is out of the usual range on
    // purpose, to show that it reaches the slice unclamped.
    const std::vector<Case> cases {
        { "first hit", { 0, 11025, 0.3f, 0.2f, true }, true },
        { "second hit", { 11025, 22050, 0.05f, 0.2f, true }, true },
        { "hit at 1 % level", { 22050, 33075, 0.01f, 0.2f, true }, false },
        { "last hit, loud segment rms kept", { 33075, 44100, 2.0f, 0.4f, false }, true },
        { "shorter than 64 samples", { 100, 163, 0.3f, 0.2f, true }, false },
        { "outside the material", { 50000, 60000, 0.3f, 0.2f, true }, false },
        { "reversed", { 20000, 10000, 0.3f, 0.2f, true }, false },
        { "silence after the last burst tail", { 43000, 44100, 0.0f, 0.0f, false }, false },
    };
    SourceDNA dna;
    dna.fundamentalHz = 123.0f;
    for (const auto& c : cases)
        dna.segments.push_back(c.segment);
    const auto slices = extractSlices(material, dna, rate);
    const float materialRms = bufferRms(material);

    // Walks the returned slices while the loop goes over all cases. Dropped segments do not
    // advance it, so a missing slice fails at the bounds check and a surplus one at the final
    // comparison.
    size_t next = 0;
    for (const auto& c : cases)
    {
        if (!c.sliced)
            continue;
        ASSERT_LT(next, slices.size()) << c.name;
        const auto& slice = slices[next++];
        SCOPED_TRACE(c.name);
        EXPECT_LE(std::abs(slice.startSample - c.segment.startSample), cutRadius);
        // The crossing is looked up in the material, since the slice itself has been faded and
        // starts at zero in any case.
        const float a = monoSampleAt(material, slice.startSample), b = monoSampleAt(material, slice.startSample + 1);
        EXPECT_TRUE((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f)) << "cut at a crossing";
        EXPECT_EQ(slice.audio.getNumChannels(), 2);
        EXPECT_EQ(slice.audio.getSample(0, 0), 0.0f) << "faded in";
        EXPECT_EQ(slice.fundamentalHz, 123.0f);
        EXPECT_EQ(slice.zeroCrossingRate, c.segment.zeroCrossingRate);
        EXPECT_EQ(slice.transient, c.segment.transient);
        // The slice level relative to the material is clamped to 0..1, and the larger of that and
        // the segment's own rms is kept. The clamp does not apply to the segment's value, so the
        // last hit keeps 2.0.
        EXPECT_FLOAT_EQ(slice.rms, std::max(std::clamp(bufferRms(slice.audio) / materialRms, 0.0f, 1.0f), c.segment.rms));
    }
    EXPECT_EQ(next, slices.size());

    juce::AudioBuffer<float> cleared(2, 44100);
    cleared.clear();
    EXPECT_TRUE(extractSlices(cleared, dna, rate).empty());
    EXPECT_TRUE(extractSlices(material, SourceDNA {}, rate).empty());
}

TEST(SliceExtraction, EndsBeforeTheNextHitReachingIntoIt)
{
    // A segment whose end lies 5 ms inside the next hit (an onset found late) must not carry that
    // hit's attack; one that ends while its own sound decays keeps its end.
    juce::AudioBuffer<float> material(1, 44100);
    material.clear();
    addBurst(material, 0, 0.8f);
    addBurst(material, 11025, 0.8f);
    SourceDNA dna;
    // 220 samples are 5 ms, so the first segment runs past the attack of the burst at 11025. The
    // second ends in silence, with no further hit near its end.
    dna.segments = { { 0, 11025 + 220, 0.3f, 0.2f, true }, { 11025, 22050, 0.3f, 0.2f, true } };
    const auto slices = extractSlices(material, dna, rate);
    ASSERT_EQ(slices.size(), 2u);
    const int firstEnd = slices[0].startSample + slices[0].audio.getNumSamples();
    EXPECT_LE(firstEnd, 11025);
    // The end may be pulled back by at most 46 ms, about 2029 samples, so the first slice keeps
    // most of its length.
    EXPECT_GE(firstEnd, 11025 - msToSamples(46.0, rate));
    // With no hit to avoid, the end moves only as far as the search for a crossing allows.
    EXPECT_GE(slices[1].startSample + slices[1].audio.getNumSamples(), 22050 - cutRadius);
}

TEST(SliceExtraction, RegionsKeepTheirSegmentsOrBecomeOneSlice)
{
    juce::AudioBuffer<float> material(1, 44100);
    material.clear();
    for (int hit = 0; hit < 4; ++hit)
        addBurst(material, hit * 11025, 0.8f);
    SourceDNA dna;
    dna.segments = { { 0, 11025, 0.3f, 0.2f, true }, { 11025, 22050, 0.3f, 0.2f, true } };
    const auto whole = extractSlices(material, dna, rate);
    ASSERT_EQ(whole.size(), 2u);

    // None of these is a usable region: the first has 63 samples, the second is reversed and the
    // third holds at most 60. Each falls back to the whole material and must give the same slices
    // as extractSlices.
    for (const auto& [l, m] : { std::pair { 0, 63 }, std::pair { 30000, 10000 }, std::pair { -50, 10 } })
    {
        const auto same = collectSlices(material, dna, l, m, rate);
        // Asserted before the loop, as the indices into whole are valid only when both lists have
        // the same length.
        ASSERT_EQ(startsOf(same), startsOf(whole)) << l << ".." << m;
        for (size_t i = 0; i < same.size(); ++i)
            EXPECT_TRUE(test::bitIdentical(same[i].audio, whole[i].audio));
    }

    // Only the part of a segment inside the region is cut.
    const auto inside = collectSlices(material, dna, 5000, 22050, rate);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_LE(std::abs(inside[0].startSample - 5000), cutRadius);
    // The search for a crossing could reach back to 4824, but the start of the region limits it.
    EXPECT_GE(inside[0].startSample, 5000);
    EXPECT_LE(inside[1].startSample + inside[1].audio.getNumSamples(), 22050);

    // No segment in the region: the region itself, trimmed to its burst.
    const auto fallback = collectSlices(material, dna, 30000, 44100, rate);
    ASSERT_EQ(fallback.size(), 1u);
    // The start stays at that of the region, although the trim has removed nearly 3000 samples
    // from the front of the audio.
    EXPECT_EQ(fallback[0].startSample, 30000);
    // With no segment to copy from, the crossing rate takes the fixed middle value 0.5 and the
    // slice is marked as not transient.
    EXPECT_EQ(fallback[0].zeroCrossingRate, 0.5f);
    EXPECT_FALSE(fallback[0].transient);
    // The trim uses the short pre-roll although the slice is not marked transient: 44100 - 32987
    // is 11113 samples. The tolerance covers the burst's sine, which starts at zero and passes the
    // threshold one sample later.
    EXPECT_NEAR(fallback[0].audio.getNumSamples(), 44100 - (33075 - 88), 2) << "2 ms before the burst";
    EXPECT_FLOAT_EQ(fallback[0].rms, std::clamp(bufferRms(fallback[0].audio) / bufferRms(material), 0.0f, 1.0f));

    EXPECT_TRUE(collectSlices(material, dna, 43000, 44100, rate).empty()) << "inaudible region";
}

TEST(SliceChoosers, PickTheLoudestOrTheLongestLoudestStably)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<SourceSlice> six { sliceOf(100, 0.5f, false, 0), sliceOf(100, 0.9f, false, 1), sliceOf(100, 0.5f, false, 2),
                                         sliceOf(100, nan, false, 3),  sliceOf(100, 0.9f, false, 4), sliceOf(100, 0.7f, false, 5) };
    // At most four slices are returned, loudest first. Equal values keep their order, so 1 comes
    // before 4, and 0 takes the last place ahead of 2. The NaN at 3 ranks below every number;
    // compared directly it would break the ordering that sorting relies on.
    EXPECT_EQ(startsOf(pickTopSlices(six)), (std::vector<int> { 1, 4, 5, 0 }));
    const std::vector<SourceSlice> three(six.begin(), six.begin() + 3);
    // Fewer than four slices are all returned, still sorted by level.
    EXPECT_EQ(startsOf(pickTopSlices(three)), (std::vector<int> { 1, 0, 2 }));
    EXPECT_TRUE(pickTopSlices({}).empty());

    // Score: length x rms, x 0.3 when transient.
    const std::vector<SourceSlice> five { sliceOf(1000, 0.5f, true, 0),  // 150
                                          sliceOf(400, 0.5f, false, 1),  // 200
                                          sliceOf(1000, 0.2f, false, 2), // 200
                                          sliceOf(2000, 0.9f, true, 3),  // 540
                                          sliceOf(100, nan, false, 4) };
    // The transient factor puts slice 0 (1000 x 0.5 x 0.3 = 150) behind the shorter slice 1 (400 x
    // 0.5 = 200). Slices 1 and 2 tie and keep their order, and NaN comes last. A count above the
    // number of slices returns them all.
    EXPECT_EQ(startsOf(pickSlices(five, 8)), (std::vector<int> { 3, 1, 2, 0, 4 }));
    EXPECT_EQ(startsOf(pickSlices(five, 2)), (std::vector<int> { 3, 1 }));
    EXPECT_TRUE(pickSlices(five, 0).empty());
    // A negative count is treated like zero and must not be turned into a huge unsigned size.
    EXPECT_TRUE(pickSlices(five, -3).empty());
}

// A bar of eighths from the GMRockKit one-shots, mixed by sox, cut at its hits.
TEST(SliceExtraction, RealDrumLoopSlicesLandOnTheHitsWithTheirRoles)
{
    test::TempDir tmp;
    const std::vector<test::KitHit> hits { { "Kick-Hard.wav", 0 },          { "HatClosed-Hard.wav", 11025 },
                                           { "Snare-Hard.wav", 22050 },     { "HatClosed-Hard.wav", 33075 },
                                           { "Kick-Med.wav", 44100 },       { "HatPedal-Hard.wav", 55125 },
                                           { "Snare-Hard.wav", 66150 },     { "HatClosed-Med.wav", 77175 } };
    const auto loop = test::readAudioFile(test::assembleKitLoop(tmp, hits, 88200));
    SourceDNA dna;
    // Segments start at the known mix positions, 11025 samples apart, so a failure here points to
    // slicing or classification and not to onset detection.
    for (size_t i = 0; i < hits.size(); ++i)
        dna.segments.push_back(measureSegment(loop, hits[i].startSample, hits[i].startSample + 11025));

    const auto slices = extractSlices(loop, dna, rate);
    // Asserted because the loop below pairs slices, classified hits and kit hits by index; one
    // dropped slice would shift every later pair.
    ASSERT_EQ(slices.size(), hits.size());
    const auto classified = classifyDrumHits(slices);
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto& slice = slices[i];
        const auto& name = hits[i].name;
        EXPECT_LE(std::abs(slice.startSample - hits[i].startSample), cutRadius) << name;
        // The hit sounds within the pre-roll (2 ms for a transient slice, else 3.5 ms) of its slice.
        const float level = (slice.transient ? 0.055f : 0.03f) * bufferPeak(slice.audio);
        // The level is 5.5 % or 3 % of the slice's peak, the same shares the trim tests use, so
        // the onset is judged as the trim judges it.
        int onset = 0;
        while (std::abs(slice.audio.getSample(0, onset)) < level)
            ++onset;
        std::printf("%-20s start %6d  length %5d  rms %.3f  zcr %.3f  transient %d  role %d  strength %.3f  onset %d\n",
                    name.toRawUTF8(), slice.startSample, slice.audio.getNumSamples(), slice.rms, slice.zeroCrossingRate,
                    slice.transient, classified[i].role, classified[i].strength, onset);
        EXPECT_LE(onset, slice.transient ? 88 : 154) << name;

        if (name.startsWith("HatClosed"))
        {
            EXPECT_EQ(classified[i].role, DrumHat) << name << ": bright and noisy";
        }
        if (name.startsWith("Snare"))
        {
            EXPECT_EQ(classified[i].role, DrumSnare) << name << ": sharp attack, mid crossing rate";
        }
        if (name.startsWith("Kick"))
        {
            // A kick needs an rms above 0.3. A softer one, such as the medium hit, may fall
            // through to percussion, so both roles are accepted.
            EXPECT_TRUE(classified[i].role == DrumKick || classified[i].role == DrumPerc) << name << ": low crossing rate";
        }
    }

    // The second bar half as a region: its four hits, none cut before the region.
    const auto secondHalf = startsOf(collectSlices(loop, dna, 44100, 88200, rate));
    // Checked before the loop, which reads four entries and compares them with hits 4 to 7.
    ASSERT_EQ(secondHalf.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        // The first hit of this half lies exactly on the start of the region, so its cut may move
        // later but not earlier.
        EXPECT_GE(secondHalf[i], 44100);
        EXPECT_LE(std::abs(secondHalf[i] - hits[i + 4].startSample), cutRadius);
    }
}
} // namespace orvo
