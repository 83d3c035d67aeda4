/*
 * Runs the dna command on a rendered drum loop, a sustained organ note and a text file posing as a
 * WAV, and checks the JSON map it prints. Each test makes its input in a temporary folder, dnaOf
 * runs the tool and parses its answer, and region picks one role out of it. Checks on detected
 * beats leave some slack, while the numbers of targets and regions are exact.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// orvo-cli dna: the structural map of a real drum loop and of a real sustained note.
using namespace orvo::test;

namespace
{
// Text before the first brace is skipped and parsing stops at the next line break. Output without
// a brace gives a null value, which is_object rejects. The exit code is stored in either case.
nlohmann::json dnaOf(const juce::File& file, int* exitCode = nullptr)
{
    const auto result = runOrvoCli({ "dna", file.getFullPathName().toStdString() });
    if (exitCode != nullptr)
        *exitCode = result.exitCode;
    const auto start = result.output.find('{');
    return start == std::string::npos ? nlohmann::json()
                                      : nlohmann::json::parse(result.output.substr(start, result.output.find('\n', start) - start));
}

// Returns a reference into dna, which must outlive it. A missing role throws, so the running test
// fails instead of going on with a wrong region.
const nlohmann::json& region(const nlohmann::json& dna, const std::string& role)
{
    for (const auto& r : dna["roleRegions"])
        if (r["role"] == role)
            return r;
    throw std::runtime_error("no region " + role);
}
} // namespace

TEST(DnaCommand, DrumLoopIsCutAtItsOnsetsAndHasALoopRegion)
{
    TempDir tmp;
    const auto file = tmp.file("beat.wav");
    writeFloatWav(file, makeRockBeat(120.0, 8), 44100.0);
    int exitCode = -1;
    const auto dna = dnaOf(file, &exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_TRUE(dna.is_object());
    EXPECT_EQ(dna["affinity"]["targets"].size(), 10u);
    EXPECT_EQ(dna["roleRegions"].size(), 6u);

    // Segments start at the detected onsets, which find nearly every beat (each 22050 samples)
    // within the onset detector's 23 ms resolution.
    const auto& segments = dna["segments"];
    ASSERT_GE(segments.size(), 8u);
    // Beat 0 is left out because a segment at the very start proves nothing about onset detection.
    // Of the seven beats left, one may be missed.
    int beatsFound = 0;
    for (int beat = 1; beat < 8; ++beat)
    {
        bool found = false;
        for (const auto& s : segments)
            found = found || std::abs(s["startSample"].get<int>() - beat * 22050) < 1024;
        beatsFound += found ? 1 : 0;
        if (!found)
            std::printf("no segment starts at beat %d\n", beat);
    }
    EXPECT_GE(beatsFound, 6);
    const auto& loop = region(dna, "Loop");
    const auto& groove = region(dna, "Groove");
    EXPECT_TRUE(loop["endSample"].get<int>() > loop["startSample"].get<int>()
                || groove["endSample"].get<int>() > groove["startSample"].get<int>());
    std::printf("beat: %s, percussive %d, loop %d..%d\n", dna["sourceClassName"].get<std::string>().c_str(),
                dna["isPercussive"].get<bool>(), dna["loopStart"].get<int>(), dna["loopEnd"].get<int>());
}

TEST(DnaCommand, SustainedNoteHasAToneRegion)
{
    TempDir tmp;
    const auto note = renderNoteWithFluidsynth(tmp, 60, 2.0, 19); // church organ
    const auto dna = dnaOf(note);
    ASSERT_TRUE(dna.is_object());
    const auto& tone = region(dna, "Tone");
    EXPECT_GT(tone["endSample"].get<int>(), tone["startSample"].get<int>());
    EXPECT_EQ(dna["rootNote"], 60);
    EXPECT_GT(dna["harmonicCount"].get<int>(), 0);
    std::printf("organ: %s, tonal %d, harmonic share %.2f\n", dna["sourceClassName"].get<std::string>().c_str(),
                dna["isTonal"].get<bool>(), dna["harmonicShare"].get<double>());
}

TEST(DnaCommand, RefusedFileAndUsage)
{
    TempDir tmp;
    const auto bogus = tmp.file("bogus.wav");
    bogus.replaceWithText("not audio");
    int exitCode = -1;
    const auto dna = dnaOf(bogus, &exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(dna["error"].get<std::string>().empty());
    // A call without a file is a usage error with exit code 2, while an unreadable file gives 1.
    EXPECT_EQ(runOrvoCli({ "dna" }).exitCode, 2);
}
