/*
 * Checks how a sound is cut into one region per role, from window lengths and weights to the
 * winning score. The tests follow the data: class and tempo set window lengths, windows are slid,
 * clipped, sorted and thinned into candidates, descriptors are measured, and weighted scores pick
 * a region. Tables of rows feed hand-computable signals to single steps, while the RoleRegions
 * tests run the whole search on drum, note and noise sources. The last tests cover the
 * zero-crossing index and the loop search. Throughout, an end sample of 0 marks a region or loop
 * that was not found.
 */
#include "analysis/RegionFinder.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

using namespace orvo;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
// Indexed directly by the role's value, so the order must follow the RegionRole enumerators or the
// printed names and failure messages would mislabel results.
const char* roleNames[numRegionRoles] = { "Hit", "Tone", "Body", "Texture", "Loop", "Groove" };

// The frequency is in cycles per sample, which keeps it independent of any sample rate: 0.01 gives
// a period of 100 samples, so 1000 samples hold ten whole periods and the end joins the start
// smoothly.
std::vector<float> sine(double cyclesPerSample, int samples, float amplitude = 0.5f, double phase = 0.0)
{
    std::vector<float> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        x[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * pi * cyclesPerSample * i + phase));
    return x;
}

juce::AudioBuffer<float> monoBuffer(const std::vector<float>& x)
{
    juce::AudioBuffer<float> buffer(1, static_cast<int>(x.size()));
    std::copy(x.begin(), x.end(), buffer.getWritePointer(0));
    return buffer;
}

bool contains(const std::vector<RegionWindow>& windows, RegionWindow window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool containsLength(const std::vector<RegionWindow>& windows, int length)
{
    return std::any_of(windows.begin(), windows.end(),
                       [&](const RegionWindow& w) { return w.endSample - w.startSample == length; });
}

// Filled by position: start, end, a zero, then the same value for all seven descriptors. As the
// weights are normalised to sum to 1, the weighted sum of such a candidate equals that value,
// whatever the role or class.
RegionCandidate uniformCandidate(int start, int end, float descriptor)
{
    return { start, end, 0.0f, descriptor, descriptor, descriptor, descriptor, descriptor, descriptor, descriptor };
}

// Prints for a human reader only and asserts nothing. Sample positions are divided by the rate, so
// the rate passed here must be the one the regions were found with.
void printRegions(const char* name, const std::array<RoleRegion, numRegionRoles>& regions, double sampleRate)
{
    std::cout << name << "\n";
    for (int r = 0; r < numRegionRoles; ++r)
    {
        const auto& g = regions[static_cast<size_t>(r)];
        std::cout << "  " << roleNames[r] << ": " << g.startSample / sampleRate << " .. " << g.endSample / sampleRate
                  << " s, score " << g.score << " (energy " << g.energy << ", attack " << g.attack << ", stability "
                  << g.stability << ", peaks " << g.peakDensity << ", seam " << g.seam << ", beat "
                  << g.beatAlignment << ", decay " << g.decay << ")\n";
    }
}

/** Four bars of a rock beat at 120 BPM with the onsets and beats where its hits were placed. */
AnalysisResult rockBeatAnalysis()
{
    AnalysisResult analysis;
    for (int beat = 0; beat < 16; ++beat)
    {
        // Steps of half a second are exact in binary, so the times 0 to 7.5 carry no rounding
        // error into the beat alignment.
        analysis.onsetTimes.push_back(static_cast<float>(beat * 0.5));
        analysis.beatTimes.push_back(static_cast<float>(beat * 0.5));
    }
    analysis.tempoBpm = 120.0f;
    // High enough for beat windows to be generated; the candidate test below gets them at 0.5 and
    // none at 0.25.
    analysis.tempoConfidence = 0.8f;
    analysis.durationSeconds = 8.0;
    return analysis;
}
} // namespace

// Each row lists the weights before normalising, and the test divides by their sum itself. For a
// hit from a kick the sum is 0.35 + 0.50 + 0.10 + 0.10 + 0.10 = 1.15, so the attack weight must
// come out as 0.50 / 1.15 = 0.435.
TEST(RegionWeights, FollowTheRoleRowsWithClassAdjustmentsNormalised)
{
    struct Row
    {
        RegionRole role;
        int sourceClass;
        RegionWeights unnormalised; // energy, attack, stability, peaks, seam, beat, decay
    };
    // The plain role rows already sum to 1. A class changes only the roles it is tied to: Kick
    // raises energy and attack for the hit but leaves the loop row alone, and DrumLoopClass
    // changes the groove but not the hit. The class numbers 11 and -1 must give the unadjusted
    // row.
    const Row rows[] = {
        { RoleHit, NoSourceClass, { 0.30f, 0.40f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleTone, NoSourceClass, { 0.20f, 0.00f, 0.30f, 0.20f, 0.20f, 0.00f, 0.10f } },
        { RoleBody, NoSourceClass, { 0.15f, 0.05f, 0.40f, 0.25f, 0.10f, 0.00f, 0.05f } },
        { RoleTexture, NoSourceClass, { 0.10f, 0.00f, 0.10f, 0.40f, 0.20f, 0.00f, 0.20f } },
        { RoleLoop, NoSourceClass, { 0.15f, 0.10f, 0.15f, 0.15f, 0.40f, 0.00f, 0.05f } },
        { RoleGroove, NoSourceClass, { 0.20f, 0.25f, 0.00f, 0.10f, 0.20f, 0.25f, 0.00f } },
        { RoleHit, Kick, { 0.35f, 0.50f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleHit, SnareClap, { 0.35f, 0.50f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleHit, HatCymbal, { 0.35f, 0.50f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleHit, ImpactClass, { 0.35f, 0.50f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleHit, DrumLoopClass, { 0.30f, 0.40f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleGroove, DrumLoopClass, { 0.20f, 0.30f, 0.00f, 0.10f, 0.20f, 0.40f, 0.00f } },
        { RoleTone, Bass, { 0.20f, 0.00f, 0.40f, 0.25f, 0.20f, 0.00f, 0.10f } },
        { RoleBody, Vocal, { 0.15f, 0.05f, 0.50f, 0.30f, 0.10f, 0.00f, 0.05f } },
        { RoleTone, LeadMelodic, { 0.20f, 0.00f, 0.40f, 0.25f, 0.20f, 0.00f, 0.10f } },
        { RoleTexture, NoiseTexture, { 0.10f, 0.00f, 0.10f, 0.55f, 0.20f, 0.00f, 0.25f } },
        { RoleTexture, AmbienceClass, { 0.10f, 0.00f, 0.10f, 0.55f, 0.20f, 0.00f, 0.25f } },
        { RoleLoop, Kick, { 0.15f, 0.10f, 0.15f, 0.15f, 0.40f, 0.00f, 0.05f } },
        { RoleTexture, Bass, { 0.10f, 0.00f, 0.10f, 0.40f, 0.20f, 0.00f, 0.20f } },
        { RoleHit, 11, { 0.30f, 0.40f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
        { RoleHit, -1, { 0.30f, 0.40f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f } },
    };
    for (const auto& row : rows)
    {
        float sum = 0.0f;
        for (float v : row.unnormalised)
            sum += v;
        const auto weights = regionWeights(row.role, row.sourceClass);
        for (size_t i = 0; i < weights.size(); ++i)
            EXPECT_NEAR(weights[i], row.unnormalised[i] / sum, 1e-6f)
                << roleNames[row.role] << " for class " << row.sourceClass << ", weight " << i;
    }
}

// At 48 kHz the expected lengths are 80 ms for drum hits and impacts, 400 ms for bass, lead and
// vocal, 800 ms for noise and ambience, and 300 ms for no class or the number 12.
TEST(RegionWindows, BaseLengthFollowsTheSourceClass)
{
    AnalysisResult noTempo, at120;
    at120.tempoBpm = 120.0f;
    struct Row
    {
        int sourceClass;
        // A reference, so the analysis objects have to be named variables that outlive the table.
        const AnalysisResult& analysis;
        int samplesAt48k;
    };
    // Only the drum loop rows differ by tempo: 500 ms without one, and four beats with one. At 120
    // BPM that is 4 x 0.5 s = 2 s, or 96000 samples.
    const Row rows[] = {
        { Kick, noTempo, 3840 },           { SnareClap, noTempo, 3840 },     { HatCymbal, noTempo, 3840 },
        { ImpactClass, noTempo, 3840 },    { Bass, noTempo, 19200 },         { LeadMelodic, noTempo, 19200 },
        { Vocal, noTempo, 19200 },         { NoiseTexture, noTempo, 38400 }, { AmbienceClass, noTempo, 38400 },
        { NoSourceClass, noTempo, 14400 }, { 12, noTempo, 14400 },           { DrumLoopClass, noTempo, 24000 },
        { DrumLoopClass, at120, 96000 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(baseWindowLength(48000.0, row.sourceClass, row.analysis), row.samplesAt48k)
            << "class " << row.sourceClass;
}

// A window that sticks out is shifted first and shortened only when it is longer than the source
// itself.
TEST(RegionWindows, ClippedWindowsMoveInsideTheSourceAndKeepAtLeast64Samples)
{
    struct Row
    {
        int sourceLength;
        int64_t start, length;
        std::vector<RegionWindow> expected;
    };
    // Taken in order: 63 samples is one too few and is dropped, 64 is kept. A start of -50 moves
    // to 0 with the length unchanged; 900 + 200 passes the end and moves back to 800. A length of
    // 5000 shrinks to the source's 1000. A source of 50 samples cannot hold 64, so nothing is
    // added.
    const Row rows[] = {
        { 1000, 100, 63, {} },
        { 1000, 100, 64, { { 100, 164 } } },
        { 1000, -50, 200, { { 0, 200 } } },
        { 1000, 900, 200, { { 800, 1000 } } },
        { 1000, 0, 5000, { { 0, 1000 } } },
        { 50, 0, 64, {} },
    };
    for (const auto& row : rows)
    {
        RegionWindowList list(row.sourceLength);
        list.addClippedWindow(row.start, row.length);
        EXPECT_EQ(list.windows(), row.expected) << row.start << " + " << row.length << " in " << row.sourceLength;
    }
}

TEST(RegionWindows, SlidingWindowsCoverTheSourceAndEndAtItsEnd)
{
    RegionWindowList quarterHop(1000);
    // The second argument is the overlap, so the hop is 400 x (1 - 0.75) = 100 samples.
    quarterHop.addSlidingWindows(400, 0.75f);
    // The last window appears twice on purpose: the slide reaches 600 by itself, and the closing
    // window that ends at the source's end lands on the same place. Duplicates stay in the list
    // here and are removed later by sortAndThinWindows.
    const std::vector<RegionWindow> everyHundred { { 0, 400 },   { 100, 500 }, { 200, 600 },  { 300, 700 },
                                                   { 400, 800 }, { 500, 900 }, { 600, 1000 }, { 600, 1000 } };
    EXPECT_EQ(quarterHop.windows(), everyHundred);

    RegionWindowList longerThanSource(1000);
    // The length is cut to the source's 1000 samples, which leaves a single window and no second
    // closing one.
    longerThanSource.addSlidingWindows(2000, 0.75f);
    EXPECT_EQ(longerThanSource.windows(), (std::vector<RegionWindow> { { 0, 1000 } }));

    RegionWindowList tooShort(1000); // raised to 64 samples with the smallest hop of 32
    tooShort.addSlidingWindows(10, 0.5f);
    // Starts run 0, 32, up to 29 x 32 = 928, since 960 + 64 would pass 1000. That makes 30
    // windows, and the closing one from 936 to 1000 is the 31st.
    ASSERT_EQ(tooShort.windows().size(), 31u);
    EXPECT_EQ(tooShort.windows().front(), (RegionWindow { 0, 64 }));
    EXPECT_EQ(tooShort.windows()[29], (RegionWindow { 928, 992 }));
    EXPECT_EQ(tooShort.windows().back(), (RegionWindow { 936, 1000 }));
}

TEST(RegionWindows, AreSortedWithoutDuplicatesAndThinnedToTheCap)
{
    // Builds the windows from the highest start down, so a correct result also proves that sorting
    // happened and was done before thinning.
    const auto distinct = [](int count) {
        std::vector<RegionWindow> windows;
        for (int i = count - 1; i >= 0; --i)
            windows.push_back({ i, i + 64 });
        return windows;
    };
    // One window over 1600 is enough to keep only every second one: the even starts 0 to 1600,
    // which are 801 windows. Exactly 1600 pass through whole, so the count can fall by half at the
    // limit.
    const auto thinned = sortAndThinWindows(distinct(1601));
    ASSERT_EQ(thinned.size(), 801u);
    EXPECT_EQ(thinned[1], (RegionWindow { 2, 66 }));
    EXPECT_EQ(thinned.back(), (RegionWindow { 1600, 1664 }));
    EXPECT_EQ(sortAndThinWindows(distinct(1600)).size(), 1600u);

    // Order is by start and then by end, so { 5, 90 } comes before { 5, 100 }; the two equal
    // windows merge into one.
    const std::vector<RegionWindow> repeated { { 5, 100 }, { 0, 100 }, { 5, 90 }, { 0, 100 } };
    EXPECT_EQ(sortAndThinWindows(repeated), (std::vector<RegionWindow> { { 0, 100 }, { 5, 90 }, { 5, 100 } }));
}

// Checks single windows for presence or absence rather than the full list, so other windows may be
// added without touching the rows. At 8000 Hz a beat at 120 BPM is 4000 samples.
TEST(RegionWindows, CandidatesFollowClassTempoOnsetsAndBeats)
{
    const double rate = 8000.0;
    const auto threeSeconds = monoBuffer(sine(0.01, 24000));
    AnalysisResult plain, tempoOnly, onsetNearStart, beats, beatsUntrusted, onsetsAndTempo;
    tempoOnly.tempoBpm = 120.0f;
    onsetNearStart.onsetTimes = { 0.005f };
    beats.tempoBpm = 120.0f;
    beats.tempoConfidence = 0.5f;
    beats.onsetTimes = { 0.25f };
    // Copied from beats once its fields are set, so only the confidence differs and the last row
    // tests that value alone.
    beatsUntrusted = beats;
    beatsUntrusted.tempoConfidence = 0.25f;

    struct Row
    {
        const char* name;
        const AnalysisResult& analysis;
        int sourceClass;
        RegionWindow window;
        bool present;
    };
    // The four-beat window is 16000 samples and the 500 ms one 4000. An onset at 5 ms is sample
    // 40, yet its windows start at 0: 480 samples are 60 ms, 960 are 120 ms. With the first onset
    // at 0.25 s the beat grid starts at sample 2000, so one beat gives { 2000, 6000 } and two
    // beats from the next grid point give { 6000, 14000 }.
    const Row rows[] = {
        { "whole source", plain, NoSourceClass, { 0, 24000 }, true },
        { "drum loop: four beats at 120 BPM", tempoOnly, DrumLoopClass, { 4000, 20000 }, true },
        { "drum loop: no four-beat window without tempo", plain, DrumLoopClass, { 4000, 20000 }, false },
        { "drum loop: 500 ms without tempo", plain, DrumLoopClass, { 3000, 7000 }, true },
        { "onset 5 ms in: 60 ms window from the start", onsetNearStart, NoSourceClass, { 0, 480 }, true },
        { "onset 5 ms in: 120 ms window from the start", onsetNearStart, NoSourceClass, { 0, 960 }, true },
        { "beat anchored at the first onset", beats, NoSourceClass, { 2000, 6000 }, true },
        { "next beat, two beats long", beats, NoSourceClass, { 6000, 14000 }, true },
        { "no beat windows at confidence 0.25", beatsUntrusted, NoSourceClass, { 2000, 6000 }, false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(contains(generateRegionCandidates(threeSeconds, row.analysis, row.sourceClass, rate), row.window),
                  row.present)
            << row.name;

    // A drum loop shorter than four beats takes the whole source as its base window, halved for
    // the second sliding pass.
    const auto oneAndAHalf = monoBuffer(sine(0.01, 12000));
    const auto shortLoop = generateRegionCandidates(oneAndAHalf, tempoOnly, DrumLoopClass, rate);
    EXPECT_TRUE(contains(shortLoop, { 0, 6000 }));
    // Four beats would be 16000 samples, but the source has 12000, so that length must not turn up
    // in any window.
    EXPECT_FALSE(containsLength(shortLoop, 16000));
}

// Covers both ends of the range: a minute of source with 480 onsets and a tempo, which would give
// far more windows than allowed, and sources around the 1024-sample minimum of the region search.
TEST(RegionWindows, LongSourcesAreCappedAndShortOnesGetNone)
{
    const double rate = 8000.0;
    AnalysisResult busy;
    busy.tempoBpm = 140.0f;
    busy.tempoConfidence = 0.9f;
    for (int i = 0; i < 480; ++i)
        busy.onsetTimes.push_back(static_cast<float>(i) * 0.125f);
    const auto minute = test::makeNoise(480000, 2, 7);
    const auto windows = generateRegionCandidates(minute, busy, DrumLoopClass, rate);
    // The lower bound matters as much as the cap. Thinning drops to about half just above the
    // limit, as 1601 windows become 801, so a result of 800 or fewer would mean it threw away more
    // than needed.
    EXPECT_LE(windows.size(), static_cast<size_t>(maxRegionCandidates));
    EXPECT_GT(windows.size(), 800u);
    // Neighbours are compared for equality after the order check, since adjacent_find sees
    // duplicates only when they stand side by side.
    EXPECT_TRUE(std::is_sorted(windows.begin(), windows.end()));
    EXPECT_TRUE(std::adjacent_find(windows.begin(), windows.end()) == windows.end());
    for (const auto& w : windows)
        ASSERT_TRUE(w.startSample >= 0 && w.endSample <= 480000 && w.endSample - w.startSample >= 64);

    const SpectrumAnalyzer analyzer(10);
    // One sample below the minimum, so each role comes back without a region even though the
    // analysis has tempo and onsets.
    const auto empty = findRoleRegions(analyzer, test::makeNoise(1023, 1, 3), busy, NoSourceClass, rate);
    for (const auto& region : empty)
        EXPECT_EQ(region.endSample, 0);
    // At exactly 1024 samples the whole source is itself a candidate.
    EXPECT_TRUE(contains(generateRegionCandidates(test::makeNoise(1024, 1, 3), {}, NoSourceClass, rate), { 0, 1024 }));
}

// Each row runs one descriptor on one short signal. The tolerance of 1e-3 leaves room for float
// rounding and for the expected values given to four decimals.
TEST(RegionDescriptors, MeasureLevelShapeSeamAndDecay)
{
    // Joins runs of constant level, which makes the RMS and peak of any part easy to work out by
    // hand.
    const auto steps = [](std::vector<std::pair<int, float>> pieces) {
        std::vector<float> x;
        for (auto [count, value] : pieces)
            x.insert(x.end(), static_cast<size_t>(count), value);
        return x;
    };
    // First and last sample are both -1, so the join has no step in value, but the signal rises by
    // 2 at the start and falls by 2 at the end. The row expects 0.7, between a clean join and an
    // inverted one.
    std::vector<float> straddling(1000, 0.0f);
    straddling[0] = -1.0f;
    straddling[1] = 1.0f;
    straddling[998] = 1.0f;
    straddling[999] = -1.0f;
    // The last 100 samples, one full period, become the negative of the first 100, the worst match
    // a tail can have with the head.
    std::vector<float> invertedTail = sine(0.01, 1000);
    for (int i = 0; i < 100; ++i)
        invertedTail[static_cast<size_t>(900 + i)] = -invertedTail[static_cast<size_t>(i)];

    struct Row
    {
        const char* name;
        std::function<float(const float*, int)> measure;
        std::vector<float> samples;
        float expected;
    };
    // Attack also needs the sample rate, because its head is a time span; fixing it at 48 kHz
    // gives the function the same signature as the other descriptors.
    const auto attackAt48k = [](const float* x, int n) { return measureAttack(x, n, 48000.0); };
    // Energy is four times the RMS, capped at 1: amplitude 0.1 gives 4 x 0.0707 = 0.283, while 0.5
    // would give 1.41. For the loud head the level term brings 0.45 and the crest the other
    // 0.0949. Decay reaches 0.5 in three ways: as a neutral value for silence, as the same neutral
    // value when the last tenth is loudest, and as 1 - 0.4 / 0.8 when the level really halves.
    const Row rows[] = {
        { "energy of a 0.1 sine", measureEnergy, sine(0.01, 1000, 0.1f), 0.4f * std::sqrt(0.5f) },
        { "energy saturates at 1", measureEnergy, sine(0.01, 1000, 0.5f), 1.0f },
        { "attack of silence", attackAt48k, std::vector<float>(4800, 0.0f), 0.0f },
        // Level term only: head and tail equal, no crest, no rise: 0.45 x 1/5.
        { "attack of a steady level", attackAt48k, std::vector<float>(4800, 0.5f), 0.09f },
        // Loud 15 ms head over a quiet tail: level term 1, crest 2.58, no rise.
        { "attack of a loud head", attackAt48k, steps({ { 720, 1.0f }, { 4080, 0.01f } }), 0.5449f },
        // A quiet start that jumps: the frame rise saturates, the level term is tiny.
        { "attack of a late step", attackAt48k, steps({ { 2400, 0.01f }, { 2400, 0.5f } }), 0.2772f },
        { "seam of whole periods", measureSeam, sine(0.01, 1000), 1.0f },
        { "seam of an inverted tail", measureSeam, invertedTail, 0.0f },
        { "seam of ends straddling zero", measureSeam, straddling, 0.7f },
        { "decay of silence", measureDecay, std::vector<float>(1000, 0.0f), 0.5f },
        { "decay when the last tenth is loudest", measureDecay, steps({ { 900, 0.1f }, { 100, 0.5f } }), 0.5f },
        { "decay of a head only", measureDecay, steps({ { 100, 0.5f }, { 900, 0.0f } }), 1.0f },
        { "decay to half", measureDecay, steps({ { 100, 0.8f }, { 900, 0.4f } }), 0.5f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR(row.measure(row.samples.data(), static_cast<int>(row.samples.size())), row.expected, 1e-3f)
            << row.name;
}

// Both measures return 0 below 1024 samples. Rows give a low and a high bound, so exact results
// use the same number twice and near-steady signals get a narrow band.
TEST(RegionDescriptors, MeasureSpectralStabilityAndPeaks)
{
    const SpectrumAnalyzer analyzer(10);
    // The partials sit at multiples of 12 / 1024 cycles per sample, so each completes whole cycles
    // in 1024 samples and they stay 12 bins apart, far enough to count as separate peaks.
    const auto combOf = [](int partials, int samples) {
        std::vector<float> x(static_cast<size_t>(samples), 0.0f);
        for (int p = 1; p <= partials; ++p)
        {
            const auto partial = sine(p * 12.0 / 1024.0, samples, 0.05f);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += partial[i];
        }
        return x;
    };
    // A low tone gliding slowly downwards: its successive centroids give a similarity above 1.
    std::vector<float> falling(4096);
    double phase = 0.3;
    for (size_t i = 0; i < falling.size(); ++i)
    {
        // The phase is accumulated rather than computed from the index, so the frequency can glide
        // from 0.01 to 0.009 cycles per sample without jumps in the waveform.
        phase += 2.0 * pi * (0.01 - 0.001 * static_cast<double>(i) / 4096.0);
        falling[i] = 0.5f * static_cast<float>(std::sin(phase));
    }

    struct Row
    {
        const char* name;
        std::function<float(const SpectrumAnalyzer&, const float*, int)> measure;
        std::vector<float> samples;
        float low, high;
    };
    // Peak density is the number of peaks over 20: one tone gives 0.05, five partials 0.25, and
    // thirty are capped at 1. Silence is neutral for stability, at 0.5, but has no peaks at all.
    // The falling tone guards the upper clamp, since its raw similarity goes above 1.
    const Row rows[] = {
        { "stability under 1024 samples", measureSpectralStability, sine(0.1, 1023), 0.0f, 0.0f },
        { "stability of a steady tone", measureSpectralStability, sine(0.1, 4096), 0.99f, 1.0f },
        { "stability of silence", measureSpectralStability, std::vector<float>(2048, 0.0f), 0.5f, 0.5f },
        { "stability of a falling tone stays within 0..1", measureSpectralStability, falling, 0.99f, 1.0f },
        { "peaks under 1024 samples", measurePeakDensity, sine(0.1, 1023), 0.0f, 0.0f },
        { "peaks of silence", measurePeakDensity, std::vector<float>(1024, 0.0f), 0.0f, 0.0f },
        { "peaks of one tone", measurePeakDensity, sine(100.0 / 1024.0, 1024), 0.05f, 0.05f },
        { "peaks of five partials", measurePeakDensity, combOf(5, 1024), 0.25f, 0.25f },
        { "peaks saturate at 20", measurePeakDensity, combOf(30, 1024), 1.0f, 1.0f },
    };
    for (const auto& row : rows)
    {
        const float value = row.measure(analyzer, row.samples.data(), static_cast<int>(row.samples.size()));
        EXPECT_GE(value, row.low - 1e-6f) << row.name;
        EXPECT_LE(value, row.high + 1e-6f) << row.name;
    }
}

// The result is the share of the onsets inside the window that fall near a beat, where beats are
// counted from the window's own start and not from the start of the source.
TEST(RegionDescriptors, BeatAlignmentCountsOnsetsOnAGridFromTheWindowStart)
{
    // 1000 Hz and 60 BPM: a beat is 1000 samples, the tolerance 50 samples either side.
    AnalysisResult analysis;
    analysis.tempoBpm = 60.0f;
    analysis.onsetTimes = { 1.0f, 2.03125f, 3.5f, 4.96875f };
    AnalysisResult noTempo = analysis;
    noTempo.tempoBpm = 0.0f;
    AnalysisResult noOnsets = analysis;
    noOnsets.onsetTimes.clear();
    struct Row
    {
        const char* name;
        const AnalysisResult& analysis;
        int start, end;
        float expected;
    };
    // The onsets are at samples 1000, 2031.25, 3500 and 4968.75. From 1000 their distances to the
    // nearest beat are 0, 31.25, 500 and 31.25, so three of four count. From 500 only the onset at
    // 3500 lies on the grid, three beats in. With the end at 4968 the last onset drops out,
    // leaving two of three. Without tempo, or without onsets in the window, the result is 0.
    const Row rows[] = {
        { "three of four on the grid", analysis, 1000, 6000, 0.75f },
        { "grid counted from the window start", analysis, 500, 6000, 0.25f },
        { "end is exclusive", analysis, 1000, 4968, 2.0f / 3.0f },
        { "no onset inside", analysis, 5000, 6000, 0.0f },
        { "no tempo", noTempo, 1000, 6000, 0.0f },
        { "no onsets", noOnsets, 1000, 6000, 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR(measureBeatAlignment(row.start, row.end, row.analysis, 1000.0), row.expected, 1e-6f) << row.name;
}

// Gives pickBestRegion a single candidate, so it wins whatever its score and the score itself can
// be compared with a product worked out by hand.
TEST(RegionScores, FollowEachRolesShapeAndWeights)
{
    // At 1000 Hz a candidate of n samples lasts n ms; every descriptor is 0.5, so base = 0.5.
    struct Row
    {
        RegionRole role;
        int sourceClass;
        int length;
        float expected;
    };
    // In the products the first factor stays the same for a role, the second changes with the
    // length, and 0.5 is the weighted sum. Fixed amounts are added last: -0.04 for a hit, +0.05
    // for a tone, and +0.07 where class and role belong together, as with Kick and hit but not
    // Bass and hit. A 300 ms hit gives 0.925 x 0.5 - 0.04 = 0.4225; the same hit at 3000 ms is
    // scaled by 0.35 and drops to 0.1219.
    const Row rows[] = {
        { RoleHit, NoSourceClass, 1000, 0.925f * (2.0f / 3.0f) * 0.5f - 0.04f },
        { RoleHit, NoSourceClass, 300, 0.925f * 0.5f - 0.04f },
        { RoleHit, NoSourceClass, 3000, 0.925f * 0.35f * 0.5f - 0.04f },
        { RoleHit, Kick, 1000, 0.925f * (2.0f / 3.0f) * 0.5f - 0.04f + 0.07f },
        { RoleHit, Bass, 1000, 0.925f * (2.0f / 3.0f) * 0.5f - 0.04f },
        { RoleTone, NoSourceClass, 1000, 0.825f * 1.2f * 0.875f * 0.5f + 0.05f },
        { RoleTone, NoSourceClass, 200, 0.825f * 0.45f * 0.875f * 0.5f + 0.05f },
        { RoleBody, NoSourceClass, 1000, 1.05f * 1.15f * 0.875f * 0.5f },
        { RoleTexture, NoSourceClass, 1000, 1.025f * (1.0f / 1.2f) * 0.85f * 0.5f },
        { RoleLoop, NoSourceClass, 1000, 0.975f * 1.0f * 0.5f },
        { RoleLoop, NoSourceClass, 2000, 0.975f * 1.15f * 0.5f },
        { RoleGroove, NoSourceClass, 1000, 1.075f * 1.1f * 0.5f },
        { RoleGroove, DrumLoopClass, 1000, 1.075f * 1.1f * 0.5f + 0.07f },
        { RoleGroove, Vocal, 200, 1.075f * 0.6f * 0.5f },
    };
    for (const auto& row : rows)
    {
        // The window starts at 100 and not at 0, so the start check below cannot pass on a region
        // that was left at its defaults.
        const auto region = pickBestRegion({ uniformCandidate(100, 100 + row.length, 0.5f) },
                                           regionWeights(row.role, row.sourceClass), row.role, row.sourceClass, 1000.0);
        EXPECT_NEAR(region.score, row.expected, 1e-5f) << roleNames[row.role] << " class " << row.sourceClass
                                                       << " length " << row.length;
        EXPECT_EQ(region.startSample, 100);
        EXPECT_EQ(region.decay, 0.5f);
    }
}

// A later candidate must score strictly higher to replace the current best, which keeps the choice
// stable when windows sound the same.
TEST(RegionScores, TiesKeepTheEarlierCandidateAndNoCandidateGivesZero)
{
    // Same length and same descriptors, so the two scores are equal for each role and only the
    // order in the list decides.
    const std::vector<RegionCandidate> twins { uniformCandidate(0, 500, 0.4f), uniformCandidate(500, 1000, 0.4f) };
    for (int role = 0; role < numRegionRoles; ++role)
    {
        const auto r = static_cast<RegionRole>(role);
        EXPECT_EQ(pickBestRegion(twins, regionWeights(r, Kick), r, Kick, 1000.0).startSample, 0);
        const auto none = pickBestRegion({}, regionWeights(r, Kick), r, Kick, 1000.0);
        EXPECT_EQ(none.endSample, 0);
        EXPECT_EQ(none.score, 0.0f);
    }
}

TEST(RoleRegions, FindTheHitOfAKickAndTheBeatsOfADrumLoop)
{
    const SpectrumAnalyzer analyzer(10);
    double rate = 0.0;
    // Fills in the rate as well as the samples, so it has to run before the search and the 10 ms
    // limit below use it.
    const auto kick = test::readAudioFile(test::gmRockKit("Kick-Hard.wav"), &rate);
    AnalysisResult kickAnalysis;
    kickAnalysis.onsetTimes = { 0.0f };
    const auto kickRegions = findRoleRegions(analyzer, kick, kickAnalysis, Kick, rate);
    printRegions("Kick-Hard.wav as Kick", kickRegions, rate);
    // The hit must begin within the first 10 ms, where the kick's only onset is.
    EXPECT_LT(kickRegions[RoleHit].startSample, static_cast<int>(0.01 * rate));

    // Tempo and beat count must agree with rockBeatAnalysis, which describes 16 beats at 120 BPM;
    // otherwise the onsets would no longer match the audio.
    const auto loopRegions =
        findRoleRegions(analyzer, test::makeRockBeat(120.0, 16), rockBeatAnalysis(), DrumLoopClass, 44100.0);
    printRegions("rock loop at 120 BPM as Drum Loop", loopRegions, 44100.0);
    for (int role = 0; role < numRegionRoles; ++role)
        EXPECT_GT(loopRegions[static_cast<size_t>(role)].endSample, 0) << roleNames[role];
    // Exactly 1 is reachable because the onsets are one beat apart: a window that starts on a beat
    // has the rest of its onsets on the grid too.
    EXPECT_EQ(loopRegions[RoleGroove].beatAlignment, 1.0f);
}

// Checks ranges and not exact positions, because the rendered sound depends on the synthesizer.
// The analysis is written by hand, with the root note equal to the note that is rendered.
TEST(RoleRegions, DescribeASustainedNote)
{
    const SpectrumAnalyzer analyzer(10);
    test::TempDir tmp;
    double rate = 0.0;
    const auto note = test::readAudioFile(test::renderNoteWithFluidsynth(tmp, 45, 2.0, 33), &rate);
    AnalysisResult analysis;
    analysis.onsetTimes = { 0.0f };
    analysis.rootNote = 45;
    analysis.pitchConfidence = 0.9f;
    const auto regions = findRoleRegions(analyzer, note, analysis, Bass, rate);
    printRegions("fluidsynth bass A2 as Bass", regions, rate);
    for (const auto& region : regions)
    {
        EXPECT_GT(region.endSample - region.startSample, 64);
        EXPECT_LE(region.endSample, note.getNumSamples());
        // Written as two comparisons so that a descriptor that is not a number fails as well,
        // since comparisons with NaN are false.
        for (float d : { region.energy, region.attack, region.stability, region.peakDensity, region.seam,
                         region.beatAlignment, region.decay })
            EXPECT_TRUE(d >= 0.0f && d <= 1.0f);
    }
}

// The source is one second of noise at 8000 Hz. Whatever the analysis holds, a region may be
// absent but must never reach outside those 8000 samples.
TEST(RoleRegions, BadAnalysisValuesGiveRegionsInsideTheSourceOrNone)
{
    const SpectrumAnalyzer analyzer(10);
    const auto source = test::makeNoise(8000, 2, 5);
    AnalysisResult slowTempo, wildTimes;
    // A beat would last 60 / 1e-30 seconds, far beyond any integer sample count, so the length has
    // to be limited before it is converted.
    slowTempo.tempoBpm = 1e-30f;
    slowTempo.tempoConfidence = 0.9f;
    wildTimes.tempoBpm = 120.0f;
    wildTimes.tempoConfidence = 0.9f;
    // A time before the source, one that is not a number, one far beyond the end and one usable
    // onset at 0.5 s. Converting such values to int unchecked is undefined in C++, so they must be
    // filtered while still floating point.
    wildTimes.onsetTimes = { -1e9f, std::nanf(""), 1e30f, 0.5f };
    struct Row
    {
        const char* name;
        const AnalysisResult& analysis;
        int sourceClass;
        double sampleRate;
        bool found;
    };
    // Odd tempo, onsets or class numbers still give a region for each role; a rate that is zero,
    // negative or NaN gives none, since no time can be turned into samples.
    const Row rows[] = {
        { "tempo near zero", slowTempo, DrumLoopClass, 8000.0, true },
        { "onsets before, beyond and not in the source", wildTimes, DrumLoopClass, 8000.0, true },
        { "class below the table", wildTimes, -5, 8000.0, true },
        { "class above the table", wildTimes, 99, 8000.0, true },
        { "zero rate", wildTimes, Kick, 0.0, false },
        { "negative rate", wildTimes, Kick, -8000.0, false },
        { "rate not a number", wildTimes, Kick, std::nan(""), false },
    };
    for (const auto& row : rows)
    {
        for (const auto& region : findRoleRegions(analyzer, source, row.analysis, row.sourceClass, row.sampleRate))
        {
            EXPECT_EQ(region.endSample > 0, row.found) << row.name;
            EXPECT_TRUE(region.startSample >= 0 && region.endSample <= 8000) << row.name;
        }
        // The loop search is only asked for bounds here, so both a loop and an empty result pass,
        // while a NaN score does not.
        const auto loop = findZeroCrossingLoop(source, row.analysis, row.sampleRate);
        EXPECT_TRUE(loop.startSample >= 0 && loop.endSample <= 8000 && loop.score >= 0.0f && loop.score <= 1.0f)
            << row.name;
    }
}

TEST(ZeroCrossings, AreCountedAndSnappedToTheNearest)
{
    // The sign changes at indexes 1, 3 and 5. The step from -1 to 0 counts, and the one from 0 to
    // 2 does not.
    EXPECT_EQ(ZeroCrossingIndex(monoBuffer({ 1.0f, -1.0f, -1.0f, 0.0f, 2.0f, -3.0f })).count(), 3); // zero is positive
    // Without any crossing the position comes back unchanged.
    EXPECT_EQ(ZeroCrossingIndex(monoBuffer(std::vector<float>(1000, -0.2f))).snapToNearest(7), 7);

    // Crossings at 10, 20 and 40.
    std::vector<float> near(60, 1.0f);
    std::fill(near.begin() + 10, near.begin() + 20, -1.0f);
    std::fill(near.begin() + 40, near.end(), -1.0f);
    // Crossings at 100 and 100000, many index blocks apart.
    std::vector<float> far(200000, 1.0f);
    std::fill(far.begin() + 100, far.begin() + 100000, -1.0f);
    // The buffers are temporaries that are gone after this statement, so the index has to answer
    // later queries without going back to them.
    const ZeroCrossingIndex nearIndex(monoBuffer(near)), farIndex(monoBuffer(far));
    struct Row
    {
        const ZeroCrossingIndex& index;
        int position, expected;
    };
    // A crossing is the index of the first sample with the new sign. Ties go to the later one: 15
    // is 5 away from both 10 and 20 and gives 20, and 50050 is 49950 away from both far crossings
    // and gives 100000. Positions before the first or after the last crossing snap to that one.
    const Row rows[] = {
        { nearIndex, 0, 10 },         { nearIndex, 14, 10 },       { nearIndex, 15, 20 },
        { nearIndex, 16, 20 },        { nearIndex, 29, 20 },       { nearIndex, 30, 40 },
        { nearIndex, 40, 40 },        { nearIndex, 59, 40 },       { farIndex, 0, 100 },
        { farIndex, 50049, 100 },     { farIndex, 50050, 100000 }, { farIndex, 199999, 100000 },
        { farIndex, 99999, 100000 },  { farIndex, 101, 100 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.index.snapToNearest(row.position), row.expected) << row.position;
}

// Sixteen thousand samples are 200 periods of the tone. A sample landing on zero could take either
// sign through rounding and move a crossing by one, which would spoil the multiple of 80 checked
// below.
TEST(ZeroCrossingLoop, JoinsWholePeriodsAndPrefersTheBeat)
{
    const double rate = 8000.0;
    // 100 Hz: a period of 80 samples; the phase keeps samples off exact zeros.
    const auto tone = monoBuffer(sine(0.0125, 16000, 0.5f, 0.1));
    const auto loop = findZeroCrossingLoop(tone, {}, rate);
    EXPECT_GT(loop.score, 0.94f);
    EXPECT_EQ((loop.endSample - loop.startSample) % 80, 0);
    // An empty loop would pass the check above, since 0 is a multiple of 80.
    EXPECT_LT(loop.startSample, loop.endSample);

    AnalysisResult tempo;
    tempo.tempoBpm = 120.0f; // the beat bonus needs no confidence
    // One beat is 4000 samples, or 50 whole periods, so a loop can fit both the beat and the tone.
    // The bonus then lifts the score to the cap of 1.
    EXPECT_EQ(findZeroCrossingLoop(tone, tempo, rate).score, 1.0f);
}

// Each of these sources must give an all-zero result, not a poor loop with a low score.
TEST(ZeroCrossingLoop, NeedsTwoCrossingsFarEnoughApart)
{
    const double rate = 8000.0;
    std::vector<float> offset(16000, 0.3f);
    std::vector<float> shortDip = offset;
    std::fill(shortDip.begin() + 1000, shortDip.begin() + 1100, -0.3f);
    struct Row
    {
        const char* name;
        std::vector<float> samples;
    };
    // The 511-sample sine has plenty of crossings but is one sample too short. The offset and the
    // silence have none, as zero counts as positive. The dip crosses at 1000 and 1100, which is
    // only 12.5 ms apart.
    const Row rows[] = {
        { "under 512 samples", sine(0.0125, 511) },
        { "DC offset", offset },
        { "silence", std::vector<float>(16000, 0.0f) },
        { "crossings only 100 samples apart", shortDip },
    };
    for (const auto& row : rows)
    {
        const auto loop = findZeroCrossingLoop(monoBuffer(row.samples), {}, rate);
        EXPECT_EQ(loop.startSample, 0) << row.name;
        EXPECT_EQ(loop.endSample, 0) << row.name;
        EXPECT_EQ(loop.score, 0.0f) << row.name;
    }
}
