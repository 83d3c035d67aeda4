#include "dsp/NotePatterns.h"
#include "model/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

// Bass lines and melodies in the natural minor scale of a root, and the groove pass: pattern
// tables at 120 BPM and 48 kHz (a beat of 24000 samples), golden lists that pin the order of the
// random draws, and note starts that stay on the exact grid of long loops.
using namespace orvo;

namespace
{
constexpr double rate = 48000.0;
constexpr int beat = 24000;

bool sameEvents(const std::vector<NoteEvent>& a, const std::vector<NoteEvent>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const NoteEvent& x, const NoteEvent& y) {
        return x.midiNote == y.midiNote && x.startSample == y.startSample && x.lengthSamples == y.lengthSamples
               && x.velocity == y.velocity;
    });
}

/** True when every start is a multiple of step. */
bool allOnGrid(const std::vector<NoteEvent>& events, int step)
{
    return std::all_of(events.begin(), events.end(), [&](const NoteEvent& e) { return e.startSample % step == 0; });
}

std::vector<NoteEvent> grooved(std::vector<NoteEvent> events, int bars, float swing, float density, float ghost,
                               float hatPerc, float smoothness, int seed, int division = 1, float bpm = 120.0f,
                               double sampleRate = rate)
{
    applyGroove(events, bpm, bars, sampleRate, division, 1, 0, swing, density, ghost, hatPerc, smoothness, seed);
    return events;
}
} // namespace

TEST(NoteScale, NaturalMinorOverFiveOctaves)
{
    const auto c = buildScaleNotes(60);
    ASSERT_EQ(c.size(), 35u);
    EXPECT_EQ(c.front(), 36);
    EXPECT_EQ(c.back(), 94);
    EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    EXPECT_EQ(std::vector<int>(c.begin() + 14, c.begin() + 21), (std::vector<int> { 60, 62, 63, 65, 67, 68, 70 }));

    const auto low = buildScaleNotes(0);
    EXPECT_EQ(low.size(), 21u);
    EXPECT_EQ(low.front(), 0);
    const auto high = buildScaleNotes(127);
    EXPECT_EQ(high.back(), 127);
    EXPECT_EQ(high.size(), 15u);
    EXPECT_TRUE(buildScaleNotes(1000).empty());
    EXPECT_TRUE(buildScaleNotes(std::numeric_limits<int>::min()).empty());
    EXPECT_FLOAT_EQ(midiNoteToHz(69), 440.0f);
    EXPECT_NEAR(midiNoteToHz(48), 130.81f, 0.01f);
}

TEST(NoteScale, AMajorKeyPlaysTheSamePatternsOnTheMajorScale)
{
    const auto e = buildScaleNotes(64, Scale::Major);
    ASSERT_EQ(e.size(), 35u);
    EXPECT_EQ(std::vector<int>(e.begin() + 14, e.begin() + 21), (std::vector<int> { 64, 66, 68, 69, 71, 73, 75 }));

    // Every pattern keeps its rhythm, velocities and steps through the scale; only the notes
    // move from E natural minor (E F# G A B C D) to E major (E F# G# A B C# D#).
    const std::set<int> eMajor { 4, 6, 8, 9, 11, 1, 3 };
    for (int type = 0; type < 5; ++type)
    {
        SCOPED_TRACE(type);
        const auto minor = generateMelodicPattern(64, 120.0f, 2, type, 44100.0, 7);
        const auto major = generateMelodicPattern(64, 120.0f, 2, type, 44100.0, 7, Scale::Major);
        ASSERT_EQ(major.size(), minor.size());
        for (size_t i = 0; i < major.size(); ++i)
        {
            EXPECT_EQ(major[i].startSample, minor[i].startSample);
            EXPECT_EQ(major[i].lengthSamples, minor[i].lengthSamples);
            EXPECT_EQ(major[i].velocity, minor[i].velocity);
            EXPECT_TRUE(eMajor.count(major[i].midiNote % 12)) << major[i].midiNote;
        }
        const auto bass = generateBassPattern(64, 120.0f, 2, 1, 44100.0, type, Scale::Major);
        for (const auto& note : bass)
            EXPECT_TRUE(eMajor.count(note.midiNote % 12)) << note.midiNote;
    }
}


TEST(MelodicPattern, EveryMelodyWeighsItsRootMost)
{
    // What makes a loop sound in its root's key: of the tones a melody writes (each note's length
    // times its velocity squared, over the groove a Generate applies), the root's pitch class or
    // its fifth weighs most, for every pattern type, both scales and any seed; a one-bar melody
    // too. A walk or a scatter that settles elsewhere in the scale sounds in another key.
    for (const auto scale : { Scale::NaturalMinor, Scale::Major })
        for (int type = 0; type < 5; ++type)
            for (const int bars : { 1, 2, 4, 8 })
                for (int seed = 1; seed <= 60; ++seed)
                {
                    auto notes = generateMelodicPattern(64, 128.0f, bars, type, rate, seed, scale);
                    applyGroove(notes, 128.0f, bars, rate, 1, type, 0, 0.2f, 0.6f, 0.3f, 0.3f, 0.5f, seed);
                    std::array<double, 12> weight {};
                    for (const auto& e : notes)
                        weight[static_cast<size_t>(e.midiNote % 12)] += e.lengthSamples * e.velocity * e.velocity;
                    const double strongest = *std::max_element(weight.begin(), weight.end());
                    EXPECT_TRUE(weight[4] >= 0.999 * strongest || weight[11] >= 0.999 * strongest)
                        << "type " << type << " bars " << bars << " seed " << seed;
                }
}

TEST(BassPattern, KeepsThePitchClassOfTheRootInTheLowRegister)
{
    // An octave below the root, raised by octaves to at least C1: a bass sample at E1 or A1
    // keeps its key; no root plays C1.
    const std::pair<int, int> cases[] { { -1, 24 }, { 28, 28 }, { 30, 30 }, { 33, 33 }, { 36, 24 },
                                        { 48, 36 }, { 60, 48 }, { 127, 115 }, { 0, 24 } };
    for (const auto& [root, bass] : cases)
    {
        EXPECT_EQ(bassNoteOf(root), bass) << root;
        const auto line = generateBassPattern(root, 120.0f, 1, 0, rate, 1);
        ASSERT_FALSE(line.empty());
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [&](auto& e) { return e.midiNote == bass; })) << root;
    }
}

TEST(BassPattern, EveryTypeAt120Bpm)
{
    struct Case
    {
        int pattern;
        size_t minCount, maxCount;
        int step;                                  // every start lies on this grid
        std::set<int> lengths;                     // every length is one of these
        std::set<float> velocities;                // empty: not fixed
        std::set<int> notes;                       // offsets from the bass note 33 (A1)
    };
    const Case cases[] {
        { 0, 8, 8, 2 * beat, { 36000 }, { 1.0f, 0.8f }, { 0 } },
        { 1, 32, 32, beat / 2, { 11900 }, { 0.9f, 0.7f }, { 0, -12, -10, -9 } }, // A0, B0, C1
        { 2, 16, 32, beat / 4, { 23800, 6000 }, { 0.9f, 0.6f }, { 0, 5, 7 } },
        { 3, 4, 40, beat / 4, { 48000, 5950 }, {}, { 0, 2, 4, 6 } },
        { 4, 24, 32, beat / 2, { 11920 }, { 0.92f, 0.68f }, { 0, 7 } },
        { 9, 24, 32, beat / 2, { 11920 }, { 0.92f, 0.68f }, { 0, 7 } },
        { -3, 24, 32, beat / 2, { 11920 }, { 0.92f, 0.68f }, { 0, 7 } },
    };
    for (const auto& c : cases)
        for (const int seed : { 1, 2, 3 })
        {
            SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", seed " << seed);
            const auto line = generateBassPattern(33, 120.0f, 4, c.pattern, rate, seed);
            EXPECT_GE(line.size(), c.minCount);
            EXPECT_LE(line.size(), c.maxCount);
            EXPECT_TRUE(allOnGrid(line, c.step));
            for (const auto& e : line)
            {
                EXPECT_TRUE(c.lengths.count(e.lengthSamples)) << e.lengthSamples;
                EXPECT_TRUE(c.notes.count(e.midiNote - 33)) << e.midiNote;
                EXPECT_TRUE(c.velocities.empty() || c.velocities.count(e.velocity)) << e.velocity;
                EXPECT_LT(e.startSample, 16 * beat);
            }
            EXPECT_TRUE(sameEvents(line, generateBassPattern(33, 120.0f, 4, c.pattern, rate, seed)));
        }
    // Held notes: every other beat, accented on the bar.
    const auto held = generateBassPattern(33, 120.0f, 4, 0, rate, 1);
    EXPECT_EQ(held[2].startSample, 4 * beat);
    EXPECT_EQ(held[2].velocity, 1.0f);
    EXPECT_EQ(held[3].velocity, 0.8f);
    // Runs climb by whole tones from the fourth beat at falling velocities.
    for (int seed = 1; seed < 40; ++seed)
    {
        const auto line = generateBassPattern(33, 120.0f, 4, 3, rate, seed);
        const auto run = std::find_if(line.begin(), line.end(), [](auto& e) { return e.midiNote == 35; });
        if (run == line.end())
            continue;
        ASSERT_GE(line.end() - run, 3);
        EXPECT_EQ(run->startSample % (4 * beat), 3 * beat + beat / 4);
        EXPECT_FLOAT_EQ(run->velocity, 0.6f);
        EXPECT_EQ((run + 1)->midiNote, 37);
        EXPECT_FLOAT_EQ((run + 2)->velocity, 0.4f);
        break;
    }
}

TEST(MelodicPattern, EveryTypeAt120Bpm)
{
    // D4 in D minor: index 14 of the scale, whose notes 12..18 are C4 D4 E4 F4 G4 A4 Bb4.
    const auto scale = buildScaleNotes(62);
    const auto arpeggio = generateMelodicPattern(62, 120.0f, 4, 0, rate, 1);
    ASSERT_EQ(arpeggio.size(), 64u);
    for (size_t i = 0; i < arpeggio.size(); ++i)
    {
        EXPECT_EQ(arpeggio[i].startSample, static_cast<int>(i) * beat / 4);
        EXPECT_EQ(arpeggio[i].lengthSamples, 5950);
        EXPECT_EQ(arpeggio[i].midiNote, (std::array<int, 4> { 62, 65, 69, 74 })[i % 4]);
        EXPECT_EQ(arpeggio[i].velocity, i % 4 == 0 ? 0.9f : 0.7f);
    }
    const auto motif = generateMelodicPattern(62, 120.0f, 4, 4, rate, 1);
    ASSERT_EQ(motif.size(), 32u);
    EXPECT_EQ(motif[4].midiNote, 74);
    EXPECT_EQ(motif[7].midiNote, 64);
    EXPECT_EQ(motif[3].lengthSamples, 11940);
    EXPECT_TRUE(sameEvents(motif, generateMelodicPattern(62, 120.0f, 4, -1, rate, 9)));

    for (const int seed : { 1, 2, 3 })
    {
        SCOPED_TRACE(seed);
        const auto walk = generateMelodicPattern(62, 120.0f, 4, 1, rate, seed);
        ASSERT_EQ(walk.size(), 16u);
        for (size_t k = 0; k < walk.size(); ++k)
        {
            EXPECT_EQ(walk[k].startSample, static_cast<int>(k) * beat);
            if (k % 4 == 0)
            {
                // Each bar sets out from the root.
                EXPECT_EQ(walk[k].midiNote, 62);
                EXPECT_EQ(walk[k].lengthSamples, 2 * beat);
                EXPECT_EQ(walk[k].velocity, 0.9f);
                continue;
            }
            EXPECT_TRUE(walk[k].lengthSamples == 2 * beat || walk[k].lengthSamples == beat
                        || walk[k].lengthSamples == beat / 2);
            EXPECT_GE(walk[k].velocity, 0.6f);
            EXPECT_LT(walk[k].velocity, 0.9f);
            const auto position = std::find(scale.begin(), scale.end(), walk[k].midiNote) - scale.begin();
            const auto previous = k == 0 ? 14 : std::find(scale.begin(), scale.end(), walk[k - 1].midiNote) - scale.begin();
            EXPECT_LE(std::abs(position - previous), 2);
        }
        const auto chords = generateMelodicPattern(62, 120.0f, 4, 2, rate, seed);
        EXPECT_EQ(chords.size() % 4, 0u);
        EXPECT_LE(chords.size(), 32u);
        for (const auto& e : chords)
        {
            EXPECT_EQ(e.startSample % (2 * beat), 0);
            EXPECT_EQ(e.lengthSamples, 2 * beat - 200);
            EXPECT_EQ(e.velocity, 0.7f);
            EXPECT_TRUE(e.midiNote == 62 || e.midiNote == 65 || e.midiNote == 69 || e.midiNote == 74);
        }
        const auto sparse = generateMelodicPattern(62, 120.0f, 4, 3, rate, seed);
        EXPECT_GT(sparse.size(), 16u);
        EXPECT_LT(sparse.size(), 48u);
        EXPECT_TRUE(allOnGrid(sparse, beat / 4));
        for (const auto& e : sparse)
        {
            EXPECT_TRUE(e.midiNote >= 58 && e.midiNote <= 70) << e.midiNote; // two below to four above
            if (e.startSample % (2 * beat) == 0)
            {
                EXPECT_EQ(e.midiNote, 62) << e.startSample; // each half bar opens on the root
            }
        }
    }

    // A root outside the notes starts at a note of its pitch class, else in the middle.
    for (const int root : { -1, -12, 130, 1000 })
    {
        const auto melody = generateMelodicPattern(root, 120.0f, 1, 1, rate, 4);
        const auto notes = buildScaleNotes(root);
        EXPECT_EQ(melody.empty(), notes.empty()) << root;
        for (const auto& e : melody)
            EXPECT_TRUE(std::count(notes.begin(), notes.end(), e.midiNote)) << root;
    }
}

TEST(NotePatterns, GoldenListsFixTheRandomDraws)
{
    const std::vector<NoteEvent> pickups {
        { 33, 0, 23800, 0.9f }, { 33, 24000, 23800, 0.9f }, { 33, 48000, 23800, 0.9f },
        { 40, 66000, 6000, 0.6f }, { 33, 72000, 23800, 0.9f },
    };
    EXPECT_TRUE(sameEvents(generateBassPattern(33, 120.0f, 1, 2, rate, 7), pickups));

    const std::vector<NoteEvent> sparse {
        { 62, 0, 11950, 0.9f },                    { 69, 12000, 5950, 0.7893860340118408f },
        { 64, 42000, 5950, 0.5346973538398743f }, { 62, 48000, 11950, 0.9f },
        { 64, 54000, 5950, 0.7111058831214905f }, { 62, 72000, 5950, 0.6523764133453369f },
        { 65, 84000, 5950, 0.6152582168579102f },
    };
    EXPECT_TRUE(sameEvents(generateMelodicPattern(62, 120.0f, 1, 3, rate, 7), sparse));

    // Eight sixteenths of an arpeggio, swung, lengthened, doubled, ghosted and octaved;
    // equal starts keep the order they were added in.
    auto arpeggio = generateMelodicPattern(62, 120.0f, 1, 0, rate, 7);
    arpeggio.resize(8);
    const std::vector<NoteEvent> groove {
        { 62, 0, 6188, 0.9f },      { 65, 1440, 2062, 0.189f },   { 65, 7440, 6188, 0.7f },
        { 69, 12000, 6188, 0.7f },  { 74, 13440, 2062, 0.189f },  { 62, 18000, 2062, 0.243f },
        { 65, 19440, 3094, 0.3472f }, { 74, 19440, 6188, 0.7f },  { 62, 24000, 6188, 0.9f },
        { 65, 25440, 2062, 0.189f }, { 69, 30000, 2062, 0.189f }, { 65, 31440, 6188, 0.7f },
        { 69, 36000, 6188, 0.7f },  { 74, 43440, 6188, 0.7f },    { 69, 48000, 3094, 0.3472f },
        { 74, 55440, 3094, 0.3472f },
    };
    applyGroove(arpeggio, 120.0f, 1, rate, 1, 0, 0, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 11);
    ASSERT_EQ(arpeggio.size(), groove.size());
    for (size_t i = 0; i < groove.size(); ++i)
    {
        EXPECT_EQ(arpeggio[i].midiNote, groove[i].midiNote) << i;
        EXPECT_EQ(arpeggio[i].startSample, groove[i].startSample) << i;
        EXPECT_EQ(arpeggio[i].lengthSamples, groove[i].lengthSamples) << i;
        EXPECT_FLOAT_EQ(arpeggio[i].velocity, groove[i].velocity) << i;
    }
}

TEST(Groove, DensitySwingLengthsAndExtras)
{
    const auto arpeggio = generateMelodicPattern(62, 120.0f, 4, 0, rate, 1);

    // Density 1 without extras keeps every note on its sixteenth; smoothness 0 scales lengths
    // by 0.38; equal starts keep their order.
    const auto kept = grooved(arpeggio, 4, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3);
    std::vector<NoteEvent> originals;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(originals), [](auto& e) { return e.velocity >= 0.7f; });
    ASSERT_EQ(originals.size(), arpeggio.size());
    for (size_t i = 0; i < originals.size(); ++i)
    {
        EXPECT_EQ(originals[i].startSample, arpeggio[i].startSample);
        EXPECT_EQ(originals[i].lengthSamples, static_cast<int>(5950 * 0.38f));
    }
    EXPECT_GT(kept.size(), arpeggio.size()); // doublings two steps later
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.startSample < b.startSample; }));

    // Density 0: notes a third of a step or more after a beat survive with chance 0.22; on the
    // beat every note stays.
    std::vector<NoteEvent> offBeats, onBeats;
    for (int i = 0; i < 256; ++i)
    {
        offBeats.push_back({ 60, i * beat + beat / 2, 1000, 1.0f });
        onBeats.push_back({ 60, i * beat, 1000, 1.0f });
    }
    const auto thinned = grooved(offBeats, 64, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 5);
    EXPECT_NEAR(static_cast<double>(thinned.size()) / offBeats.size(), 0.22, 0.06);
    EXPECT_EQ(grooved(onBeats, 64, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 5).size(), onBeats.size());

    // One note that is dropped comes back unchanged, not even moved to the grid.
    const NoteEvent lone { 60, beat / 2 + 7, 1000, 1.0f };
    int dropped = 0;
    for (int seed = 0; seed < 20; ++seed)
    {
        const auto one = grooved({ lone }, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, seed);
        ASSERT_EQ(one.size(), 1u);
        dropped += one[0].startSample == lone.startSample && one[0].lengthSamples == lone.lengthSamples;
        EXPECT_TRUE(one[0].startSample == lone.startSample || one[0].startSample == beat / 2) << seed;
    }
    EXPECT_GT(dropped, 5);

    // Full swing moves every odd step by 0.48 of a step (2880 samples of 6000).
    for (const auto& e : grooved(arpeggio, 4, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 3))
    {
        if (e.velocity >= 0.7f)
        {
            EXPECT_EQ(e.startSample % (beat / 4), (e.startSample / (beat / 4)) % 2 == 1 ? 2880 : 0) << e.startSample;
        }
    }

    // Nothing starts at or after the end; moved notes end inside the loop; ghosts and octaves
    // are quieter, octaves twelve semitones up.
    std::vector<NoteEvent> late { { 60, 3 * beat + 100, 90000, 1.0f }, { 60, 5 * beat, 500, 1.0f } };
    for (int i = 0; i < 8; ++i)
        late.push_back({ 60, i * beat / 4, 3000, 1.0f });
    const auto ended = grooved(late, 1, 0.3f, 0.4f, 1.0f, 1.0f, 1.0f, 3);
    for (const auto& e : ended)
    {
        EXPECT_LT(e.startSample, 4 * beat);
        if (e.velocity == 1.0f)
        {
            EXPECT_LE(e.startSample + e.lengthSamples, 4 * beat);
        }
        else
        {
            EXPECT_LT(e.velocity, 0.5f);
        }
    }
    EXPECT_TRUE(std::any_of(ended.begin(), ended.end(), [](auto& e) { return e.midiNote == 72; }));
}

TEST(Groove, NaNAmountsCountAsTheRecipeDefaults)
{
    const auto melody = generateMelodicPattern(62, 120.0f, 2, 3, rate, 4);
    const PipelineParams defaults;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sameEvents(grooved(melody, 2, nan, nan, nan, nan, nan, 8, 3),
                           grooved(melody, 2, defaults.swing, defaults.density, defaults.ghostNotes,
                                   defaults.hatPerc, defaults.smoothness, 8, 3)));
    auto untouched = melody;
    applyGroove(untouched, nan, 2, rate, 1, 1, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1);
    applyGroove(untouched, 120.0f, 0, rate, 1, 1, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1);
    EXPECT_TRUE(sameEvents(untouched, melody));
    auto extreme = melody;
    applyGroove(extreme, 1e-30f, 2, 1e300, 2, 1, 0, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1);
    EXPECT_TRUE(std::all_of(extreme.begin(), extreme.end(), [](auto& e) { return e.startSample >= 0 && e.lengthSamples >= 1; }));
    EXPECT_TRUE(generateBassPattern(33, 120.0f, kMaxPatternBars + 1, 1, rate, 1).empty());
    EXPECT_TRUE(generateBassPattern(33, 1e-30f, 1, 1, rate, 1).empty());
    EXPECT_TRUE(generateMelodicPattern(62, std::numeric_limits<float>::infinity(), 4, 1, rate, 1).empty());
}

TEST(NotePatterns, StartsStayOnTheExactGridOfLongLoops)
{
    // 128 BPM at 44.1 kHz: a beat is 20671.875 samples, so truncating it before multiplying out
    // drifts by 56 ms over 64 bars and thins notes that sit on the beat.
    const double exactBeat = 60.0 / 128.0 * 44100.0;
    for (const int bars : { 8, 64 })
    {
        SCOPED_TRACE(bars);
        const auto arpeggio = generateMelodicPattern(62, 128.0f, bars, 0, 44100.0, 1);
        const auto bassLine = generateBassPattern(33, 128.0f, bars, 0, 44100.0, 1);
        double worst = 0.0;
        for (size_t i = 0; i < arpeggio.size(); ++i)
            worst = std::max(worst, std::abs(arpeggio[i].startSample - static_cast<double>(i) * exactBeat / 4.0));
        for (size_t i = 0; i < bassLine.size(); ++i)
            worst = std::max(worst, std::abs(bassLine[i].startSample - static_cast<double>(i) * exactBeat * 2.0));

        // Grooved at density 0: every note on a beat stays and stays there.
        const auto grooveOf = [&](std::vector<NoteEvent> events) {
            applyGroove(events, 128.0f, bars, 44100.0, 1, 1, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 2);
            return events;
        };
        const auto beats = grooveOf(bassLine);
        ASSERT_EQ(beats.size(), bassLine.size());
        for (size_t i = 0; i < beats.size(); ++i)
            worst = std::max(worst, std::abs(beats[i].startSample - static_cast<double>(i) * exactBeat * 2.0));
        EXPECT_LE(worst, 0.5);
    }
}
