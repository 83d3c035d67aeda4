#include "analysis/SourceDnaBuilder.h"
#include "dsp/BufferOps.h"
#include "pipelines/DrumLoopPipeline.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Determinism.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <iterator>
#include <limits>
#include <sstream>

// The Drum Loop: its pattern, grid and doubles, its hit helpers, and whole renders from real
// drum one-shots and loops assembled from them, with the onsets aubio hears in them.
using namespace orvo;
using namespace orvo::test;

namespace
{
std::vector<DrumHit> hitsWhere(const std::vector<DrumHit>& hits, bool (*keep)(const DrumHit&))
{
    std::vector<DrumHit> kept;
    std::copy_if(hits.begin(), hits.end(), std::back_inserter(kept), keep);
    return kept;
}

bool sameHits(const std::vector<DrumHit>& a, const std::vector<DrumHit>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DrumHit& x, const DrumHit& y) {
        return x.role == y.role && x.time == y.time && x.velocity == y.velocity && x.ghost == y.ghost;
    });
}

// The hits every seed places: the fixed kicks and snares of each pattern.
bool isFixed(const DrumHit& h)
{
    return !h.ghost && h.role != DrumHat && !(h.role == DrumKick && std::fmod(h.time, 16.0f) == 7.0f);
}

SourceFile kitFile(const char* name)
{
    return readSourceFile(gmRockKit(name));
}

PipelineResult render(const SourceFile& m, const PipelineParams& params)
{
    return probeRender(DrumLoopPipeline {}, m.audio, params, m.sampleRate).result;
}

/** Two bars of a break at 100 BPM: kicks and snares, some off the beat, each entering over the
    wash of a ride struck on every beat. */
SourceFile rideBreak(const TempDir& where, const KitHit& kick, const KitHit& snare)
{
    const int beat = 26460, eighth = beat / 2, sixteenth = beat / 4;
    std::vector<KitHit> hits;
    for (int b = 0; b < 8; ++b)
        hits.push_back({ "24Ride-1.wav", b * beat });
    for (const int at : { 0, 3 * eighth, 5 * eighth + sixteenth, 4 * beat, 4 * beat + 3 * eighth, 6 * beat + eighth })
        hits.push_back({ kick.name, at, kick.kit });
    for (const int at : { beat, 3 * beat, 5 * beat, 6 * beat + 3 * eighth, 7 * beat + eighth + sixteenth })
        hits.push_back({ snare.name, at, snare.kit });
    return readSourceFile(assembleKitLoop(where, hits, 8 * beat));
}

/** Onset times in seconds that aubio's onset detector (hop 64) finds in each loop; the runs go
    side by side. Onsets quieter than -60 dB are left out: beside hits peaking at -1 dBFS they
    are not heard, and aubio's own gate at -70 dB passes the last ripples of a decaying tail. */
std::vector<std::vector<double>> aubioOnsets(const TempDir& where, const std::vector<juce::AudioBuffer<float>>& loops,
                                             double sampleRate)
{
    std::vector<std::future<CommandResult>> runs;
    for (size_t i = 0; i < loops.size(); ++i)
    {
        const auto file = where.file("rendered" + juce::String(static_cast<int>(i)) + ".wav");
        writeFloatWav(file, loops[i], sampleRate);
        runs.push_back(std::async(std::launch::async, [path = file.getFullPathName().toStdString()] {
            return run({ "aubio", "onset", "-H", "64", "-s", "-60", "-i", path });
        }));
    }
    std::vector<std::vector<double>> onsets;
    for (auto& pending : runs)
    {
        const auto result = pending.get();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // One time per line; anything else aubio prints (a warning) is not a number and is skipped.
        auto& times = onsets.emplace_back();
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (double seconds = 0.0; line.find_first_not_of("0123456789.\t ") == std::string::npos
                                      && std::istringstream(line) >> seconds)
                times.push_back(seconds);
    }
    return onsets;
}

/** The share of the onsets lying within `tolerance` seconds of a multiple of `sixteenth`. */
double onGridShare(const std::vector<double>& onsets, double sixteenth, double tolerance)
{
    const auto onGrid = std::count_if(onsets.begin(), onsets.end(), [&](double t) {
        return std::abs(t - std::round(t / sixteenth) * sixteenth) <= tolerance;
    });
    return onsets.empty() ? 0.0 : static_cast<double>(onGrid) / static_cast<double>(onsets.size());
}

} // namespace

TEST(DrumPattern, FixedHitsStayAndOnlyRandomOnesFollowTheSeed)
{
    struct Case
    {
        int pattern;
        int kicksPerBar, snaresPerBar; // fixed hits
        bool seedMatters;              // hats, the Trap's extra kick and ghosts
    };
    const Case cases[] { { 0, 1, 1, true }, { 1, 4, 2, true }, { 2, 3, 2, true }, { 3, 1, 1, true },
                         { 4, 2, 2, true }, { 9, 2, 2, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        const auto a = generateDrumPattern(c.pattern, 4, 0.7f, 0.5f, 0.6f, 1);
        const auto b = generateDrumPattern(c.pattern, 4, 0.7f, 0.5f, 0.6f, 2);
        const auto fixed = hitsWhere(a, isFixed);
        EXPECT_TRUE(sameHits(fixed, hitsWhere(b, isFixed)));
        EXPECT_EQ(std::count_if(fixed.begin(), fixed.end(), [](auto& h) { return h.role == DrumKick; }), 4 * c.kicksPerBar);
        EXPECT_EQ(std::count_if(fixed.begin(), fixed.end(), [](auto& h) { return h.role == DrumSnare; }), 4 * c.snaresPerBar);
        EXPECT_FALSE(sameHits(a, b));
        EXPECT_TRUE(sameHits(a, generateDrumPattern(c.pattern, 4, 0.7f, 0.5f, 0.6f, 1)));
        // int(64 x 0.5 x 0.7 x 0.3) ghosts on whole 16ths inside the loop, as snare or perc.
        const auto ghosts = hitsWhere(a, [](const DrumHit& h) { return h.ghost; });
        EXPECT_EQ(ghosts.size(), 6u);
        for (const auto& g : ghosts)
        {
            EXPECT_TRUE(g.role == DrumSnare || g.role == DrumPerc);
            EXPECT_EQ(g.time, std::floor(g.time));
            EXPECT_LT(g.time, 64.0f);
            EXPECT_GE(g.velocity, 0.2f);
            EXPECT_LT(g.velocity, 0.5f);
        }
    }
    // Minimal at low density: kicks only.
    const auto sparse = generateDrumPattern(0, 2, 0.3f, 0.05f, 1.0f, 7);
    EXPECT_TRUE(std::all_of(sparse.begin(), sparse.end(), [](auto& h) { return h.role == DrumKick; }));
    EXPECT_EQ(sparse.size(), 2u);
}

TEST(DrumPattern, GridAndThirtySecondDoubles)
{
    // The 1/8 grid: the Trap's kick on 16th 7 moves to 8, every hit to an even 16th.
    auto trap = generateDrumPattern(3, 2, 1.0f, 0.0f, 1.0f, 3);
    ASSERT_TRUE(std::any_of(trap.begin(), trap.end(), [](auto& h) { return h.role == DrumKick && h.time == 7.0f; }));
    snapDrumHitsToGrid(trap, 2.0f);
    for (const auto& h : trap)
        EXPECT_EQ(std::fmod(h.time, 2.0f), 0.0f) << h.time;

    // Doubles never follow a ghost or start in the last half 16th, and sit half a 16th after
    // their hit; other seeds change the doubles only.
    const int bars = 2;
    auto base = generateDrumPattern(4, bars, 0.9f, 1.0f, 1.0f, 5);
    base.push_back({ DrumKick, 16.0f * bars - 0.5f, 1.0f, false });
    const auto originals = base.size();
    auto doubled = base;
    addThirtySecondDoubles(doubled, bars, 0.9f, 1.0f, 5);
    ASSERT_GT(doubled.size(), originals);
    EXPECT_TRUE(sameHits({ doubled.begin(), doubled.begin() + static_cast<long>(originals) }, base));
    for (size_t i = originals; i < doubled.size(); ++i)
    {
        const auto& d = doubled[i];
        const auto source = std::find_if(base.begin(), base.end(), [&](const DrumHit& h) {
            return !h.ghost && h.role == d.role && h.time + 0.5f == d.time;
        });
        ASSERT_NE(source, base.end()) << d.time;
        EXPECT_LT(source->time, 16.0f * bars - 0.5f);
        EXPECT_EQ(d.ghost, d.role != DrumHat);
        EXPECT_FLOAT_EQ(d.velocity, source->velocity * (d.role == DrumHat ? 0.68f : 0.46f));
    }
    auto otherSeed = base;
    addThirtySecondDoubles(otherSeed, bars, 0.9f, 1.0f, 6);
    EXPECT_FALSE(sameHits(otherSeed, doubled));
}

TEST(DrumHits, PlacementFadesAndRoles)
{
    // A hit is cut at its hold length, fades to 0 on its last sample and lands on the loop's
    // channels it has; positions outside the loop add nothing.
    juce::AudioBuffer<float> loop(2, 1000);
    loop.clear();
    juce::AudioBuffer<float> hit(1, 600);
    for (int i = 0; i < 600; ++i)
        hit.setSample(0, i, 1.0f);
    placeDrumHit(loop, hit, 100, 400, 0.5f);
    placeDrumHit(loop, hit, 1000, 400, 0.5f);
    placeDrumHit(loop, hit, -1, 400, 0.5f);
    EXPECT_EQ(loop.getSample(0, 99), 0.0f);
    EXPECT_EQ(loop.getSample(0, 100), 0.5f);
    EXPECT_EQ(loop.getSample(0, 100 + 399 - 96), 0.5f);
    EXPECT_EQ(loop.getSample(0, 100 + 399), 0.0f);
    EXPECT_EQ(loop.getSample(0, 500), 0.0f);
    EXPECT_EQ(loop.getMagnitude(1, 0, 1000), 0.0f);

    // The tail fade spans 5 ms (240 samples at 48 kHz) and ends on 0.
    juce::AudioBuffer<float> tail(2, 4800);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(tail.getWritePointer(c), 1.0f, 4800);
    fadeOutTail(tail, 48000.0);
    EXPECT_EQ(tail.getSample(1, 4799), 0.0f);
    EXPECT_EQ(tail.getSample(1, 4800 - 240), 1.0f);
    EXPECT_LT(tail.getSample(0, 4800 - 120), 1.0f);

    // A real kick sustains like a low hit; a 10 ms click is too short for either role; a hit
    // grown out of the click lasts the asked length and stays near the click's level.
    const auto kick = kitFile("Kick-Hard.wav");
    EXPECT_TRUE(isHitOfRole({ kick.audio, 0.0f, 1.0f, 0.1f, true, 0 }, kick.sampleRate, false));
    EXPECT_TRUE(isHitOfRole({ kitFile("HatClosed-Hard.wav").audio, 0.0f, 1.0f, 0.5f, true, 0 }, 44100.0, true));
    auto click = makeNoise(441, 1, 3);
    EXPECT_FALSE(isHitOfRole({ click, 0.0f, 1.0f, 0.5f, true, 0 }, 44100.0, false));
    EXPECT_FALSE(isHitOfRole({ click, 0.0f, 1.0f, 0.5f, true, 0 }, 44100.0, true));
    for (const bool kickMode : { true, false })
    {
        const auto grown = synthesiseDrumHit(click, 44100.0, 0.3f, 5000, kickMode);
        EXPECT_EQ(grown.getNumSamples(), 5000);
        EXPECT_NEAR(peakOf(grown), 0.85f * peakOf(click), 0.3f * peakOf(click));
        EXPECT_EQ(synthesiseDrumHit(click, 44100.0, 0.3f, 10, kickMode).getNumSamples(), 1543); // 35 ms
    }
    EXPECT_EQ(synthesiseDrumHit({}, 44100.0, 0.3f, 5000, true).getNumSamples(), 0);
}

TEST(DrumLoop, StylesOtherMetersAndBrokenRecipesKeepTheLoopsShape)
{
    TempDir tmp;
    struct Case
    {
        const char* name;
        SourceFile source;
        int style, bars, beatsPerBar;
        float width;
        bool brokenRecipe = false; // macros and profile values that are not numbers
    };
    const Case cases[] {
        { "hat, Trap in 3/4", kitFile("HatClosed-Hard.wav"), 3, 2, 3, 0.8f },
        { "kit loop, Broken", oneBarKitLoop(tmp), 2, 4, 4, 0.5f },
        { "kit loop, DnB in 6/4", oneBarKitLoop(tmp), 4, 3, 6, 1.0f },
        { "snare, Percussive, mono", kitFile("Snare-Hard.wav"), 5, 1, 4, 0.0f },
        { "kick, no style", kitFile("Kick-Hard.wav"), 9, 2, 4, 0.5f },
        { "kit loop, Punchy, broken recipe", oneBarKitLoop(tmp), 1, 2, 4, 0.5f, true },
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams params;
        params.styleIndex = c.style;
        params.bars = c.bars;
        params.beatsPerBar = c.beatsPerBar;
        params.param4 = c.width;
        if (c.brokenRecipe)
        {
            params.param1 = params.param2 = params.param3 = nan;
            params.swing = params.density = params.smoothness = nan;
            params.profile.spaceGain = params.profile.punchGain = params.profile.transientWeight = nan;
        }
        const auto result = render(c.source, params);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.audio.getNumChannels(), 2);
        EXPECT_EQ(result.audio.getNumSamples(), targetLengthOf(c.source, params));
        EXPECT_TRUE(allSamplesFinite(result.audio));
        EXPECT_NEAR(peakOf(result.audio), std::pow(10.0f, -1.0f / 20.0f), 1e-6f);
        if (c.width == 0.0f)
        {
            EXPECT_TRUE(std::equal(result.audio.getReadPointer(0), result.audio.getReadPointer(0) + result.audio.getNumSamples(),
                                   result.audio.getReadPointer(1)));
        }
    }
}

TEST(DrumLoop, KicksStayOnTheGridOfLongLoops)
{
    // 128 BPM at 44.1 kHz: a 16th is 5167.97 samples, so any rounding of the 16th before the
    // positions are multiplied out drifts by 22 ms over 64 bars. Minimal at low density plays
    // one kick per bar and nothing else.
    TempDir tmp;
    const std::pair<const char*, SourceFile> sources[] { { "kick", kitFile("Kick-Hard.wav") },
                                                       { "kit loop", oneBarKitLoop(tmp) } };
    for (const auto& [name, source] : sources)
        for (const int bars : { 8, 64 })
        {
            SCOPED_TRACE(testing::Message() << name << ", " << bars << " bars");
            PipelineParams params;
            params.bars = bars;
            params.bpm = 128.0f;
            params.styleIndex = 6; // no style stages
            params.loopPattern = 0;
            params.density = 0.2f;
            params.ghostNotes = 0.0f;
            params.profile.characterAmount = 0.0f;
            const auto result = render(source, params);
            ASSERT_TRUE(result.ok) << result.message;
            const auto& loop = result.audio;
            const double sixteenth = 60.0 / 128.0 / 4.0 * source.sampleRate;
            const float threshold = 0.01f * peakOf(loop);
            double firstOffset = 0.0, worst = 0.0;
            for (int bar = 0; bar < bars; ++bar)
            {
                const double expected = 16.0 * bar * sixteenth;
                int onset = std::max(0, static_cast<int>(expected - 2.0 * sixteenth));
                while (onset < loop.getNumSamples() && std::abs(loop.getSample(0, onset)) < threshold)
                    ++onset;
                const double offset = onset - expected;
                if (bar == 0)
                    firstOffset = offset;
                worst = std::max(worst, std::abs(offset - firstOffset));
            }
            // Slices keep a pre-roll of a few ms before their attack; every kick keeps the same.
            EXPECT_LT(std::abs(firstOffset), 0.004 * source.sampleRate) << firstOffset;
            EXPECT_LE(worst, 0.001 * source.sampleRate);
        }
}

TEST(DrumLoop, EveryHitsSoundStartsOnItsSixteenth)
{
    // 20 ms of silence, then the first 60 ms of a kick: too short for onsets, so the one slice of
    // the region holding it all is trimmed to the kick with a pre-roll before it. Only the kick
    // sounds, one per bar, added without shaping; its sound must start on the bar, not a
    // pre-roll later, and the loop on its downbeat.
    TempDir tmp;
    const auto file = tmp.file("short-kick.wav");
    runOrFail({ "sox", gmRockKit("Kick-Hard.wav").getFullPathName().toStdString(), file.getFullPathName().toStdString(),
                "trim", "0", "0.06", "pad", "0.02" });
    const auto kick = readSourceFile(file);
    PipelineParams params;
    params.bpm = 128.0f;
    params.styleIndex = 6; // no style stages
    params.loopPattern = 0;
    params.density = 0.2f;
    params.ghostNotes = 0.0f;
    params.smoothness = 0.0f;
    params.profile.characterAmount = 0.0f;
    params.useSourceRegion = true;
    params.regionCount = 1;
    params.regions[0] = { true, 0, kick.audio.getNumSamples() };
    const auto result = render(kick, params);
    ASSERT_TRUE(result.ok) << result.message;
    const auto& loop = result.audio;
    const double bar = 16.0 * 60.0 / 128.0 / 4.0 * kick.sampleRate;
    const int before = msToSamples(10.0, kick.sampleRate), tolerance = msToSamples(0.25, kick.sampleRate);
    EXPECT_LE(findSoundStart(loop, kick.sampleRate, true), tolerance);
    for (int b = 1; b < params.bars; ++b)
    {
        const int from = static_cast<int>(std::llround(b * bar)) - before;
        const auto around = sliceBuffer(loop, from, from + static_cast<int>(bar / 2.0));
        EXPECT_NEAR(findSoundStart(around, kick.sampleRate, true), before, tolerance) << "bar " << b;
    }
}

TEST(DrumLoop, SeedChangesOnlyTheRandomHits)
{
    const auto kick = kitFile("Kick-Hard.wav");
    struct Case
    {
        const char* name;
        int pattern;
        float hatPerc, ghost;
        int division;
        bool differs;
    };
    const Case cases[] {
        { "Minimal without ghosts", 0, 0.8f, 0.0f, 1, false },
        { "4x4 without hats or ghosts", 1, 0.0f, 0.0f, 1, false },
        { "4x4 with hats", 1, 0.8f, 0.0f, 1, true },
        { "Minimal with ghosts", 0, 0.0f, 0.9f, 1, true },
        { "Minimal doubled on 32nds", 0, 0.0f, 0.0f, 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams params;
        params.bars = 2;
        params.loopPattern = c.pattern;
        params.hatPerc = c.hatPerc;
        params.ghostNotes = c.ghost;
        params.rhythmDivision = c.division;
        params.seed = 11;
        const auto a = render(kick, params);
        params.seed = 12;
        const auto b = render(kick, params);
        EXPECT_EQ(!bitIdentical(a.audio, b.audio), c.differs);
    }
}

TEST(DrumLoop, SameRecipeSameAudioOnEveryThread)
{
    TempDir tmp;
    const auto loop = oneBarKitLoop(tmp);
    PipelineParams params;
    params.styleIndex = 1;
    params.rhythmDivision = 2;
    const DrumLoopPipeline shared; // one object serves every thread
    EXPECT_TRUE(repeatsBitForBit([&] {
        const auto analysis = measureAndClassify(loop.audio, loop.sampleRate).analysis;
        const std::atomic<bool> cancel { false };
        return shared.process(loop.audio, analysis, params, loop.sampleRate, cancel, {}).audio;
    }));
}

TEST(DrumLoop, HitsSitOnTheSixteenthGrid)
{
    // A loop assembled by hand from these samples has every onset on its 16th. Each hit's sound
    // must start on its grid position whatever precedes it in the source (the breaks' hits
    // enter over a ride), a hit must not carry the start of the next one, and the source's body
    // under the hits must not add attacks between them. The kits' claps are left out: each is a
    // flam of several claps, and aubio finds most of their onsets off the grid in a loop
    // assembled by hand too.
    TempDir tmp;
    const std::pair<const char*, SourceFile> sources[] {
        { "808 break over a ride", rideBreak(tmp, { "808_Kick_Short.flac", 0, "TR808EmulationKit" },
                                             { "808_Snare_1.flac", 0, "TR808EmulationKit" }) },
        // Its long rings give the hits a layer of their own to be cut from.
        { "acoustic break over a ride", rideBreak(tmp, { "Kick-Hard.wav" }, { "Snare-Hard.wav" }) },
        { "808 kick", readSourceFile(hydrogenKitFile("TR808EmulationKit", "808_Kick_Short.flac")) },
        { "snare", kitFile("Snare-Hard.wav") },
    };
    const float tempos[] { 90.0f, 128.0f, 174.0f };
    const int seeds[] { 1, 2, 3, 4 };
    for (const auto& [name, source] : sources)
    {
        const auto analysis = measureAndClassify(source.audio, source.sampleRate).analysis;
        const auto map = buildSourceDna(source.audio, analysis, source.sampleRate);
        std::vector<juce::AudioBuffer<float>> loops;
        for (const float bpm : tempos)
            for (const int seed : seeds)
            {
                PipelineParams params;
                params.bars = 4;
                params.bpm = bpm;
                params.seed = seed;
                const std::atomic<bool> cancel { false };
                auto result = DrumLoopPipeline {}.processWithMap(source.audio, analysis, map, params, source.sampleRate,
                                                                 cancel, {});
                ASSERT_TRUE(result.ok) << result.message;
                loops.push_back(std::move(result.audio));
            }
        const auto onsets = aubioOnsets(tmp, loops, source.sampleRate);
        for (size_t i = 0; i < loops.size(); ++i)
        {
            const float bpm = tempos[i / std::size(seeds)];
            SCOPED_TRACE(testing::Message() << name << ", " << bpm << " BPM, seed " << seeds[i % std::size(seeds)]);
            ASSERT_FALSE(onsets[i].empty());
            EXPECT_GE(onGridShare(onsets[i], 15.0 / bpm, 0.010), 0.9);
            EXPECT_LE(onsets[i].front(), 0.005);
            // aubio reads any onset in its first 6 ms as 0; the downbeat itself starts the loop.
            EXPECT_LE(findSoundStart(loops[i], source.sampleRate, true), msToSamples(1.0, source.sampleRate));
        }
    }
}
