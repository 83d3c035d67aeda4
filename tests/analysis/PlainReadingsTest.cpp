#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "bench/support/RockBeat.h"
#include "tests/support/LabelledMaterial.h"
#include "ui/AnalysisStrip.h"

#include <gtest/gtest.h>

#include <cstdio>

// Readings whose answer is plain, as a producer reads them on the analysis strip and hears them in
// the pitched loops: one note's key has the note as its tonic, a plain beat reads the tempo it is
// played at, and a source under the audibility floor reads nothing ("---" on the tiles) while a
// quiet real one still reads.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

enum Tile
{
    bpmTile = 3,
    keyTile = 4,
    loopTile = 6,
    affinityTile = 7
};

AnalysisRecords analysed(const juce::AudioBuffer<float>& audio)
{
    auto records = measureAndClassify(audio, rate);
    records.dna = buildSourceDna(audio, records.analysis, rate);
    return records;
}

AnalysisRecords analysed(const juce::File& file)
{
    return analysed(readAudioFile(file));
}

std::string tileText(const AnalysisRecords& r, Tile tile)
{
    return ui::makeAnalysisTiles(r.analysis, r.classification, r.dna)[static_cast<size_t>(tile)].value.toStdString();
}
} // namespace

TEST(PlainReadings, OneNoteKeysOnItself)
{
    // Bright tones, whose high harmonics spell the key a semitone up when counted in full, and low
    // piano notes, whose fundamental falls under their upper partials as they ring.
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        int note;
    };
    const TempDir tmp;
    const auto pianoNote = [&tmp](int note, const juce::File& soundfont) {
        const auto file = renderNotesWithFluidsynth(tmp, { { note, 0.1, 1.5, 0, 100 } }, static_cast<int>(rate),
                                                    "piano" + juce::String(note), soundfont);
        return readAudioFile(file);
    };
    const Case cases[] {
        { "saw A3", bandLimitedNote(Waveform::saw, 57, 2.0), 57 },
        { "square E4", bandLimitedNote(Waveform::square, 64, 2.0), 64 },
        { "saw C3", bandLimitedNote(Waveform::saw, 48, 2.0), 48 },
        { "square A3", bandLimitedNote(Waveform::square, 57, 2.0), 57 },
        { "triangle C2", bandLimitedNote(Waveform::triangle, 36, 2.0), 36 },
        { "FluidR3 piano C2", pianoNote(36, generalMidiSoundfont()), 36 },
        { "MuseScore piano C#2", pianoNote(37, juce::File("/usr/share/sounds/sf3/MuseScore_General.sf3")), 37 },
    };
    for (const auto& c : cases)
    {
        const auto a = measureAndClassify(c.audio, rate).analysis;
        std::printf("  %-20s key %-6s root %s\n", c.name, a.keyName.toRawUTF8(), a.rootNoteName.toRawUTF8());
        EXPECT_EQ(a.keyIndex, c.note % 12) << c.name << ": " << a.keyName;
        EXPECT_EQ(a.rootNote, c.note) << c.name;
    }
}

TEST(PlainReadings, PlainBeatsReadTheirPlayedTempo)
{
    // Kick on 1 and 3, snare on 2 and 4, hats on the eighths or the sixteenths: the tempo is the one
    // played, not its half, double or third. The editor's pictures show the rock beat's tiles.
    const TempDir tmp;
    const auto rockBeat = analysed(bench::rockBeat(2));
    std::printf("  %-44s tempo %7.2f, tile \"%s\"\n", "the pictures' rock beat, 120 BPM", rockBeat.analysis.tempoBpm,
                tileText(rockBeat, bpmTile).c_str());
    EXPECT_TRUE(tempoAccuracy1(rockBeat.analysis.tempoBpm, 120.0)) << rockBeat.analysis.tempoBpm;
    EXPECT_EQ(tileText(rockBeat, bpmTile).substr(0, 4), "120 ");
    for (const auto& beat : makePlainBeats(tmp, MaterialSize::small))
    {
        double read = 0.0;
        const auto audio = readAudioFile(beat.file, &read);
        const auto a = measureAndClassify(audio, read).analysis;
        std::printf("  %-44s tempo %7.2f\n", beat.name.toRawUTF8(), a.tempoBpm);
        EXPECT_TRUE(tempoAccuracy1(a.tempoBpm, beat.bpm)) << beat.name << ": " << a.tempoBpm;
    }
}

TEST(PlainReadings, NothingIsReadUnderTheAudibilityFloor)
{
    // Dither alone, pink noise and a tone or a beat under -60 dBFS peak: no tempo, key, loop or
    // suitable target, and the tiles say "---". A drum loop at -40 dBFS and a note at -50 dBFS are
    // quiet but real: they read as they would at full level.
    const TempDir tmp;
    for (const auto& source : makeQuietSources(tmp))
    {
        const auto r = analysed(source.file);
        const auto& a = r.analysis;
        std::printf("  %-24s peak %6.1f dBFS: tiles \"%s\" \"%s\" \"%s\" \"%s\"\n", source.name.toRawUTF8(), a.peakDb,
                    tileText(r, bpmTile).c_str(), tileText(r, keyTile).c_str(), tileText(r, loopTile).c_str(),
                    tileText(r, affinityTile).c_str());
        if (source.audible)
        {
            if (source.bpm > 0.0)
                EXPECT_TRUE(tempoAccuracy1(a.tempoBpm, source.bpm)) << source.name << ": " << a.tempoBpm;
            else
                EXPECT_EQ(a.keyIndex, source.tonic) << source.name << ": " << a.keyName;
            continue;
        }
        EXPECT_LT(a.peakDb, audibilityFloorDb) << source.name;
        EXPECT_EQ(a.tempoBpm, 0.0f) << source.name;
        EXPECT_TRUE(a.beatTimes.empty()) << source.name;
        EXPECT_EQ(a.keyIndex, -1) << source.name;
        EXPECT_EQ(a.rootNote, -1) << source.name;
        EXPECT_LE(a.loopability, 0.45f) << source.name;
        for (const float affinity : r.dna.affinity.affinity)
            EXPECT_EQ(affinity, 0.0f) << source.name;
        for (const auto tile : { bpmTile, keyTile, loopTile, affinityTile })
            EXPECT_EQ(tileText(r, tile), "---") << source.name << ": tile " << tile;
    }
}
