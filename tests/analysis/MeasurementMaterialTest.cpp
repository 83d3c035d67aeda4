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
    { 76, 11, "vibraphone" }, { 55, 19, "church organ" },
};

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
};

// Mixes the tracks into one mono float file with sox, one sox stream per track.
juce::AudioBuffer<float> assemble(const TempDir& where, const std::vector<Track>& tracks, double seconds)
{
    const auto out = where.file("drums.wav");
    std::vector<std::string> command { "sox", "-m", "-v", "1", "|sox -n -r 44100 -c 1 -p trim 0 " + std::to_string(seconds) };
    for (const auto& t : tracks)
        command.insert(command.end(), { "-v", "0.6",
                                        "|sox \"" + gmRockKit(t.sample).getFullPathName().toStdString()
                                            + "\" -p rate 44100 channels 1 pad 0 " + std::to_string(t.interval)
                                            + " trim 0 " + std::to_string(t.interval) + " repeat "
                                            + std::to_string(t.count - 1) + " pad " + std::to_string(t.first) });
    command.insert(command.end(), { "-e", "floating-point", "-b", "32", out.getFullPathName().toStdString(), "trim",
                                    "0", std::to_string(seconds), "gain", "-n", "-1" });
    runOrFail(command);
    return readAudioFile(out);
}

std::vector<double> hitTimes(const std::vector<Track>& tracks)
{
    std::vector<double> times;
    for (const auto& t : tracks)
        for (int i = 0; i < t.count; ++i)
            times.push_back(t.first + i * t.interval);
    return times;
}

// Kick on the odd beats, snare on the even ones, closed hat on every eighth, from 0.1 s.
std::vector<Track> rockGroove(double bpm, int beats)
{
    const double beat = 60.0 / bpm;
    return { { "Kick-Hard.wav", 0.1, 2 * beat, beats / 2 },
             { "Snare-Hard.wav", 0.1 + beat, 2 * beat, beats / 2 },
             { "HatClosed-Hard.wav", 0.1, beat / 2, 2 * beats } };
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

TEST(DrumMaterial, EveryHitGivesOneOnset)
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
        { "kick and snare", { { "Kick-Hard.wav", 0.3, 1.0 }, { "Snare-Hard.wav", 0.8, 1.0 } }, 1.4 },
        { "120 BPM groove", rockGroove(120.0, 8), 4.2 },
    };
    TempDir tmp;
    // An onset is the start of the 2048-sample frame that peaks on the hit, so it lies up to
    // one frame before the hit and never much after it.
    constexpr double before = 2048.0 / rate, after = 0.012, hop = 512.0 / rate;
    for (const auto& c : cases)
    {
        SpectrumAnalyzer analyzer;
        const auto audio = assemble(tmp, c.tracks, c.seconds);
        const auto onsets = detectOnsets(analyzer, std::vector<float>(audio.getReadPointer(0),
                                                                      audio.getReadPointer(0) + audio.getNumSamples()),
                                         rate);
        for (const double hit : hitTimes(c.tracks))
            EXPECT_TRUE(std::any_of(onsets.begin(), onsets.end(), [&](float t) { return t >= hit - before && t <= hit + after; }))
                << c.name << ": no onset for the hit at " << hit << " s";
        // A hit's decay is no second event: two frames after an onset there is none.
        for (size_t i = 1; i < onsets.size(); ++i)
            EXPECT_GT(onsets[i] - onsets[i - 1], 2.5 * hop) << c.name << ": onsets at " << onsets[i - 1] << " and " << onsets[i];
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
        // The autocorrelation lag is a whole number of 512-sample frames: about 1% resolution.
        const float ratio = result.tempoBpm / static_cast<float>(bpm);
        EXPECT_TRUE(std::abs(ratio - 1.0f) < 0.03f || std::abs(ratio - 2.0f) < 0.06f || std::abs(ratio - 0.5f) < 0.015f)
            << bpm << " BPM measured as " << result.tempoBpm;
        EXPECT_FALSE(result.beatTimes.empty());
    }
}
