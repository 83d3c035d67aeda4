#include "analysis/SourceMeasurement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// The measurement on real material: notes rendered with a General MIDI soundfont and drum
// grooves assembled from recorded one-shots.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

AnalysisResult analyse(const juce::AudioBuffer<float>& audio)
{
    SpectrumAnalyzer analyzer;
    return analyseSource(analyzer, audio, rate);
}

juce::AudioBuffer<float> excerpt(const juce::AudioBuffer<float>& audio, double start, double seconds)
{
    const int first = static_cast<int>(start * rate);
    const int length = std::min(static_cast<int>(seconds * rate), audio.getNumSamples() - first);
    juce::AudioBuffer<float> part(audio.getNumChannels(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        part.copyFrom(c, 0, audio, c, first, length);
    return part;
}

// ------------------------------------------------------------------------------------------
// Notes: one fluidsynth run renders every note of the suite one after the other, then chords.

struct RenderedNote
{
    int note;
    int program;
    const char* instrument;
};

const std::vector<RenderedNote> singleNotes {
    { 33, 0, "piano A1" },   { 45, 0, "piano A2" },       { 60, 0, "piano C4" },   { 69, 0, "piano A4" },
    { 84, 0, "piano C6" },   { 40, 32, "acoustic bass" }, { 67, 73, "flute" },     { 60, 40, "violin" },
    { 76, 11, "vibraphone" }, { 55, 19, "church organ" }, { 72, 79, "ocarina C5" },
};

// The notes without vibrato or beating partials: the piano's and the ocarina's, close to a sine.
bool heldSteady(const RenderedNote& note)
{
    return note.program == 0 || note.program == 79;
}

struct Chord
{
    std::vector<int> notes;
    const char* name;
};

const std::vector<Chord> chords {
    { { 48, 60, 64, 67 }, "C major triad" },
    { { 45, 57, 60, 64 }, "A minor triad" },
    { { 43, 55, 59, 62, 65 }, "G dominant seventh" },
};

constexpr double noteSpacing = 2.0, noteLength = 1.2, excerptLength = 1.6;

// Block chords held one into the next, as a pad player changes them.
const std::vector<Chord> heldChords {
    { { 48, 60, 64, 67 }, "C" }, { { 45, 57, 60, 64 }, "Am" }, { { 41, 53, 57, 60 }, "F" }, { { 43, 55, 59, 62 }, "G" },
};
constexpr double chordChange = 1.5;
const double heldChordsStart = static_cast<double>(singleNotes.size() + chords.size()) * noteSpacing;

class RenderedMaterial : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempDir>();
        std::vector<MidiNote> notes;
        double start = 0.0;
        for (const auto& n : singleNotes)
        {
            notes.push_back({ n.note, start, noteLength, n.program });
            start += noteSpacing;
        }
        for (const auto& chord : chords)
        {
            for (const int note : chord.notes)
                notes.push_back({ note, start, noteLength, 0 });
            start += noteSpacing;
        }
        for (const auto& chord : heldChords)
        {
            for (const int note : chord.notes)
                notes.push_back({ note, start, chordChange, 0 });
            start += chordChange;
        }
        rendered = readAudioFile(renderNotesWithFluidsynth(*folder, notes));
    }
    static void TearDownTestSuite()
    {
        rendered = {};
        folder.reset();
    }

    static juce::AudioBuffer<float> part(size_t index) { return excerpt(rendered, static_cast<double>(index) * noteSpacing, excerptLength); }

    static inline std::unique_ptr<TempDir> folder;
    static inline juce::AudioBuffer<float> rendered;
};

TEST_F(RenderedMaterial, SustainedSoundsHaveOnsetsOnlyWhereTheyChange)
{
    // Piano and ocarina notes and piano chords, each excerpt starting at its note-on, and four
    // block chords held one into the next: the ripple of a held sound is no onset (precision at
    // least 0.9 within 50 ms of a note-on or chord change), and a single held note has no tempo.
    int onsets = 0, onNoteStarts = 0;
    auto count = [&](const AnalysisResult& result, const std::vector<double>& starts) {
        for (const float t : result.onsetTimes)
        {
            ++onsets;
            onNoteStarts += std::any_of(starts.begin(), starts.end(), [t](double s) { return std::abs(t - s) <= 0.05; }) ? 1 : 0;
        }
    };
    for (size_t i = 0; i < singleNotes.size() + chords.size(); ++i)
    {
        if (i < singleNotes.size() && !heldSteady(singleNotes[i]))
            continue;
        const auto result = analyse(part(i));
        const auto name = i < singleNotes.size() ? singleNotes[i].instrument : chords[i - singleNotes.size()].name;
        std::printf("  %-18s: %zu onsets, tempo %.2f\n", name, result.onsetTimes.size(), result.tempoBpm);
        count(result, { 0.0 });
        if (i < singleNotes.size())
        {
            EXPECT_TRUE(result.tempoCandidates.empty()) << name << ": tempo " << result.tempoBpm;
        }
    }
    const auto held = analyse(excerpt(rendered, heldChordsStart, chordChange * static_cast<double>(heldChords.size())));
    std::printf("  held chords       : %zu onsets, tempo %.2f\n", held.onsetTimes.size(), held.tempoBpm);
    std::vector<double> changes;
    for (size_t i = 0; i < heldChords.size(); ++i)
        changes.push_back(chordChange * static_cast<double>(i));
    count(held, changes);
    EXPECT_GE(onNoteStarts, static_cast<int>(0.9 * onsets)) << onNoteStarts << " of " << onsets << " onsets on a note start";
    EXPECT_GE(held.onsetTimes.size(), 3u);
}

// ------------------------------------------------------------------------------------------
// Drums

// One instrument of a groove: a real one-shot struck count times, every interval seconds from
// first on (each stroke cut at the interval, as a drummer's next stroke would damp it).
struct Track
{
    const char* sample;
    double first;
    double interval;
    int count = 1;
    float gain = 0.6f;
};

// sox time arguments in whole samples, so that every stroke starts exactly where hitTimes says.
std::string samplesOf(double seconds)
{
    return std::to_string(std::lround(seconds * rate)) + "s";
}

// Mixes the tracks into one mono float file with sox, one sox stream per track, normalised to
// -1 dBFS.
juce::AudioBuffer<float> assemble(const TempDir& where, const std::vector<Track>& tracks, double seconds)
{
    const auto out = where.file("drums.wav");
    std::vector<std::string> command { "sox", "-m", "-v", "1", "|sox -n -r 44100 -c 1 -p trim 0 " + samplesOf(seconds) };
    for (const auto& t : tracks)
        command.insert(command.end(), { "-v", std::to_string(t.gain),
                                        "|sox \"" + gmRockKit(t.sample).getFullPathName().toStdString()
                                            + "\" -p rate 44100 channels 1 pad 0 " + samplesOf(t.interval)
                                            + " trim 0 " + samplesOf(t.interval) + " repeat "
                                            + std::to_string(t.count - 1) + " pad " + samplesOf(t.first) });
    command.insert(command.end(), { "-e", "floating-point", "-b", "32", out.getFullPathName().toStdString(), "trim",
                                    "0", samplesOf(seconds), "gain", "-n", "-1" });
    runOrFail(command);
    return readAudioFile(out);
}

// The distinct stroke times of all tracks, ascending.
std::vector<double> hitTimes(const std::vector<Track>& tracks)
{
    std::vector<long> samples;
    for (const auto& t : tracks)
        for (int i = 0; i < t.count; ++i)
            samples.push_back(std::lround(t.first * rate) + i * std::lround(t.interval * rate));
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    std::vector<double> times;
    for (const long sample : samples)
        times.push_back(static_cast<double>(sample) / rate);
    return times;
}

std::vector<float> onsetsOf(const juce::AudioBuffer<float>& audio)
{
    SpectrumAnalyzer analyzer;
    return detectOnsets(analyzer, std::vector<float>(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples()),
                        rate);
}

// The measured tempo is the true one, its double or its half (the pattern decides which pulse
// is the strongest), within 0.5%; returns that octave's factor, or 0.
double octaveOf(float measured, double bpm)
{
    for (const double octave : { 1.0, 2.0, 0.5 })
        if (std::abs(measured / (bpm * octave) - 1.0) < 0.005)
            return octave;
    return 0.0;
}

// Kick on the odd beats, snare on the even ones, closed hat on every eighth, from `first`
// seconds; the eighth is a whole number of samples.
std::vector<Track> rockGroove(double bpm, int beats, double first = 0.1)
{
    const double eighth = static_cast<double>(std::lround(30.0 / bpm * rate)) / rate;
    return { { "Kick-Hard.wav", first, 4 * eighth, beats / 2 },
             { "Snare-Hard.wav", first + 2 * eighth, 4 * eighth, beats / 2 },
             { "HatClosed-Hard.wav", first, eighth, 2 * beats } };
}

double grooveBpm(double bpm)
{
    return 30.0 * rate / static_cast<double>(std::lround(30.0 / bpm * rate));
}
} // namespace

TEST_F(RenderedMaterial, RootNoteOfSingleNotesIsTheirMidiNote)
{
    for (size_t i = 0; i < singleNotes.size(); ++i)
    {
        const auto& expected = singleNotes[i];
        const auto result = analyse(part(i));
        std::printf("  %-14s note %3d: root %3d (%s), confidence %.3f, key %s (%.3f)\n", expected.instrument,
                    expected.note, result.rootNote, result.rootNoteName.toRawUTF8(), result.pitchConfidence,
                    result.keyName.toRawUTF8(), result.keyConfidence);
        EXPECT_EQ(result.rootNote, expected.note) << expected.instrument;
        EXPECT_EQ(result.rootNoteName, noteNameWithOctave(expected.note));
    }
}

TEST_F(RenderedMaterial, KeysOfChordsAreRecorded)
{
    for (size_t i = 0; i < chords.size(); ++i)
    {
        const auto result = analyse(part(singleNotes.size() + i));
        std::printf("  %-18s: key %s, confidence %.3f\n", chords[i].name, result.keyName.toRawUTF8(),
                    result.keyConfidence);
        EXPECT_EQ(result.keyName.isEmpty(), result.keyIndex < 0);
    }
}

TEST(DrumMaterial, EveryHitGivesOneOnsetOnTheHit)
{
    struct Case
    {
        const char* name;
        std::vector<Track> tracks;
        double seconds;
    };
    const std::vector<Case> cases {
        { "kick", { { "Kick-Hard.wav", 0.5, 1.0 } }, 1.5 },
        { "snare", { { "Snare-Hard.wav", 0.5, 1.0 } }, 1.5 },
        { "tom", { { "Tom1-Hard.wav", 0.5, 0.5 } }, 1.0 },
        { "crash", { { "Crash-Hard.wav", 0.5, 1.0 } }, 1.5 },
        { "hand clap", { { "HandClap.wav", 0.5, 1.0 } }, 1.5 },
        { "kick and snare", { { "Kick-Hard.wav", 0.3, 1.0 }, { "Snare-Hard.wav", 0.8, 1.0 } }, 1.4 },
        { "kick at the very start", { { "Kick-Hard.wav", 0.0, 0.6, 2 } }, 1.2 },
        { "120 BPM groove", rockGroove(120.0, 8), 4.2 },
    };
    TempDir tmp;
    for (const auto& c : cases)
    {
        const auto onsets = onsetsOf(assemble(tmp, c.tracks, c.seconds));
        const auto hits = hitTimes(c.tracks);
        // One onset per hit, on the hit: a noisy hit's second onset a few frames on is the
        // same hit, and an onset is the hit's first sample, not the start of its frame.
        ASSERT_EQ(onsets.size(), hits.size()) << c.name;
        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_NEAR(onsets[i], hits[i], 0.005) << c.name << ": hit " << i;
    }
}

TEST(DrumMaterial, LoopsFromTheirFirstHit)
{
    // Loops as a producer cuts them, starting with a kick at sample 0. Every hit is an onset
    // within 10 ms, the first included; the tempo (or its octave) is right within 0.5%; the beat
    // grid, which starts at the first onset, keeps within 30 ms of the pulse it counts.
    struct Case
    {
        double bpm;
        int bars;
        float levelDb = -1.0f;
    };
    const Case cases[] { { 80.0, 2 }, { 100.0, 2 }, { 128.0, 1 }, { 140.0, 4 }, { 174.0, 8 }, { 128.0, 2, -40.0f } };
    TempDir tmp;
    for (const auto& c : cases)
    {
        const int beats = 4 * c.bars;
        const auto tracks = rockGroove(c.bpm, beats, 0.0);
        auto audio = assemble(tmp, tracks, beats * 60.0 / grooveBpm(c.bpm));
        audio.applyGain(juce::Decibels::decibelsToGain(c.levelDb + 1.0f));
        const auto result = analyse(audio);
        std::printf("  %.0f BPM, %d bars at %.0f dBFS: tempo %.3f (confidence %.3f), %zu onsets, first at %.4f s, %zu beats\n",
                    c.bpm, c.bars, c.levelDb, result.tempoBpm, result.tempoConfidence, result.onsetTimes.size(),
                    result.onsetTimes.empty() ? -1.0f : result.onsetTimes.front(), result.beatTimes.size());
        const auto name = juce::String(c.bpm) + " BPM, " + juce::String(c.bars) + " bars, " + juce::String(c.levelDb) + " dBFS";

        const auto hits = hitTimes(tracks);
        ASSERT_EQ(result.onsetTimes.size(), hits.size()) << name;
        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_NEAR(result.onsetTimes[i], hits[i], 0.010) << name << ": hit " << i;

        const double octave = octaveOf(result.tempoBpm, grooveBpm(c.bpm));
        ASSERT_GT(octave, 0.0) << name << ": tempo " << result.tempoBpm;
        ASSERT_FALSE(result.beatTimes.empty()) << name;
        const double pulse = 60.0 / (grooveBpm(c.bpm) * octave);
        for (const float beat : result.beatTimes)
            EXPECT_NEAR(beat, std::round(beat / pulse) * pulse, 0.030) << name;
        EXPECT_NEAR(result.beatTimes.front(), 0.0, 0.010) << name;
    }
}

TEST(DrumMaterial, TempoOfGroovesIsRecorded)
{
    TempDir tmp;
    for (const double bpm : { 90.0, 120.0, 140.0 })
    {
        const int beats = 16;
        const auto result = analyse(assemble(tmp, rockGroove(bpm, beats), 0.1 + beats * 60.0 / bpm));
        std::printf("  groove at %.0f BPM: tempo %.2f (confidence %.3f), %zu beats, %zu onsets; candidates:", bpm,
                    result.tempoBpm, result.tempoConfidence, result.beatTimes.size(), result.onsetTimes.size());
        for (const auto& c : result.tempoCandidates)
            std::printf(" %.2f/%.3f", c.bpm, c.confidence);
        std::printf("\n");
        // The autocorrelation lag is refined between whole frames.
        EXPECT_GT(octaveOf(result.tempoBpm, grooveBpm(bpm)), 0.0) << bpm << " BPM measured as " << result.tempoBpm;
        EXPECT_FALSE(result.beatTimes.empty());
    }
}
