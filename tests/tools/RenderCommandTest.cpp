/*
 * Drives the render command of the built tool from a real kick sample and checks each run three
 * ways: the exit code, the JSON lines and the audio file on disk. In a successful run the progress
 * lines come first and the outcome is the last line, so the tests read the answer from the back. A
 * request refused as wrong usage has exit code 2 and no JSON, while one that fails later has exit
 * code 1 and an outcome with a message. Output goes to a TempDir that each test makes for itself.
 */
#include "pipelines/Targets.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/CliLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// orvo-cli render: the built tool turns a real drum sample into a Drum Loop WAV, reports its
// progress and outcome as JSON lines, takes recipe fields by name and refuses bad requests.
using namespace orvo::test;

namespace
{
CliLines render(const std::vector<std::string>& args)
{
    return runCliLines("render", args);
}

// Built during static initialisation, so gmRockKit and path have to work before any test has
// started.
const std::string kick = path(gmRockKit("Kick-Hard.wav"));
} // namespace

TEST(RenderCommand, RendersADrumLoopWav)
{
    TempDir tmp;
    const auto out = tmp.file("loop.wav");
    // A --set name may be a plain field or one element of an array field, as in advancedRhythm[2].
    const auto answer = render({ kick, "--target", "4", "--bars", "2", "--bpm", "120", "--seed", "5", "--style", "1",
                                 "--set", "swing=0.3", "--set", "advancedRhythm[2]=0.8", "--out", path(out) });
    ASSERT_EQ(answer.exitCode, 0);
    // Two progress lines and the outcome are the least that gives the loop below a pair to
    // compare, and the index size() - 2 needs them as well.
    ASSERT_GE(answer.lines.size(), 3u);
    const auto& outcome = answer.lines.back();
    EXPECT_EQ(outcome["ok"], true);
    EXPECT_EQ(outcome["message"], "");
    EXPECT_EQ(outcome["length"], 176400); // 2 bars of 4 beats at 120 BPM, 44.1 kHz
    EXPECT_EQ(outcome["channels"], 2);
    EXPECT_NEAR(outcome["peakDb"].get<double>(), -1.0, 1e-4);
    const auto& done = answer.lines[answer.lines.size() - 2];
    EXPECT_EQ(done["progress"], 1.0);
    EXPECT_EQ(done["text"], "Done");
    for (size_t i = 1; i + 1 < answer.lines.size(); ++i)
        EXPECT_GT(answer.lines[i]["progress"].get<double>(), answer.lines[i - 1]["progress"].get<double>());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The caller owns the reader that JUCE returns, and it is null when no registered format can
    // read the file.
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    // A depth of 32 bits could also mean integer samples, so the float flag is checked separately.
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->lengthInSamples, 176400);
}

TEST(RenderCommand, RendersTheOneShots)
{
    // From a real kick at 44.1 kHz: the Impact and the Braam last as long as their Tail macro
    // says (0.5 in the default recipe: the Impact's Punchy style shortens it, the Braam keeps at
    // least 0.52), the others the recipe's bars. The Stutter and the FX Lab keep the kick's one
    // channel; every other one-shot is stereo.
    TempDir tmp;
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        int length, channels;
        double peakDb;
    };
    // One bar at 120 BPM is 4 beats of 0.5 s, so 2 s or 88200 samples at 44.1 kHz. The Impact's
    // 33427 samples are about 0.76 s and the Braam's 69148 about 1.57 s, and neither passes --bars
    // or --bpm. The Braam and the FX Lab share a target number with the case before them or near
    // them and differ from it by --variant.
    const Case cases[] {
        { "Impact", { "--target", "2" }, 33427, 2, -1.0 },
        { "Braam", { "--target", "2", "--variant", "7" }, 69148, 2, -1.0 },
        { "Downer", { "--target", "1", "--bars", "1", "--bpm", "120" }, 88200, 2, -3.0 },
        { "Riser", { "--target", "0", "--bars", "1", "--bpm", "120" }, 88200, 2, -3.0 },
        { "Stutter", { "--target", "9", "--bars", "1", "--bpm", "120" }, 88200, 1, -2.0 },
        { "FX Lab", { "--target", "9", "--variant", "9", "--bars", "1", "--bpm", "120" }, 88200, 1, -2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = tmp.file(juce::String(c.name) + ".wav");
        std::vector<std::string> args { kick, "--out", path(out) };
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto answer = render(args);
        // An ASSERT leaves the whole test, so a failure here also skips the remaining cases; the
        // EXPECT lines further down let the loop go on.
        ASSERT_EQ(answer.exitCode, 0);
        ASSERT_FALSE(answer.lines.empty());
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], true);
        EXPECT_EQ(outcome["length"], c.length);
        EXPECT_EQ(outcome["channels"], c.channels);
        EXPECT_NEAR(outcome["peakDb"].get<double>(), c.peakDb, 1e-4);
        // Reads the file back so that the reported length and channel count are held against what
        // was really written.
        const auto written = readAudioFile(out);
        EXPECT_EQ(written.getNumSamples(), c.length);
        EXPECT_EQ(written.getNumChannels(), c.channels);
    }
}

TEST(RenderCommand, RendersEveryTarget)
{
    // One bar of each of the fourteen targets from a real kick, chosen by type and variant.
    TempDir tmp;
    // Driven by the program's own table, so a target added there is rendered here without a change
    // to this loop. The name is qualified because only orvo::test is opened above.
    for (const auto& target : orvo::generationTargets)
    {
        SCOPED_TRACE(target.name);
        const auto out = tmp.file(juce::String(target.name).removeCharacters(" ") + ".wav");
        const auto answer = render({ kick, "--target", std::to_string(target.type), "--variant",
                                     std::to_string(target.variant), "--bars", "1", "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        ASSERT_FALSE(answer.lines.empty());
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], true);
        EXPECT_GT(outcome["length"].get<int>(), 0);
        // The length differs from target to target, so the report is compared with the file and
        // not with a fixed number.
        EXPECT_EQ(readAudioFile(out).getNumSamples(), outcome["length"].get<int>());
    }
}

// Compares whole renders bit for bit: equal audio shows that two spellings give the same recipe,
// and different audio shows that a field had an effect. This relies on one recipe rendering
// identically on each run, even though no --seed is passed.
TEST(RenderCommand, SetReachesTheRecipe)
{
    TempDir tmp;
    const auto renderTo = [&](const char* name, std::vector<std::string> options) {
        const auto out = tmp.file(name);
        std::vector<std::string> args { kick, "--target", "4", "--out", path(out) };
        args.insert(args.end(), options.begin(), options.end());
        // ASSERT_EQ returns without a value and would not compile in a lambda that returns a
        // buffer, so this is an EXPECT that names the file.
        EXPECT_EQ(render(args).exitCode, 0) << name;
        return readAudioFile(out);
    };
    const auto named = renderTo("named.wav", { "--bars", "2", "--set", "hatPerc=0" });
    // The option --bars 2 and the assignment bars=2 must end in the same recipe field.
    EXPECT_TRUE(bitIdentical(named, renderTo("set.wav", { "--set", "bars=2", "--set", "hatPerc=0" })));
    EXPECT_FALSE(bitIdentical(named, renderTo("hats.wav", { "--bars", "2", "--set", "hatPerc=1" })));
    // Changes param2 alone against the first render, so a difference can come only from that
    // field.
    EXPECT_FALSE(bitIdentical(named, renderTo("bright.wav", { "--bars", "2", "--set", "hatPerc=0", "--set", "param2=1" })));
}

TEST(RenderCommand, RefusesBadRequests)
{
    TempDir tmp;
    const auto out = path(tmp.file("out.wav"));
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message; // nullptr: no JSON at all
    };
    // The cases with code 2 are turned down as usage, the last two while the request is carried
    // out. The tempo shows the border: "fast" is not a number and gives 2, while 300 is a number
    // outside the accepted range and gives 1.
    const Case cases[] {
        { "unknown field", { kick, "--target", "4", "--set", "swang=0.3", "--out", out }, 2, nullptr },
        { "index past the array", { kick, "--target", "4", "--set", "advancedRhythm[8]=1", "--out", out }, 2, nullptr },
        { "value of the wrong kind", { kick, "--target", "4", "--set", "bars=2.5", "--out", out }, 2, nullptr },
        { "no assignment", { kick, "--target", "4", "--set", "swing", "--out", out }, 2, nullptr },
        { "no output", { kick, "--target", "4" }, 2, nullptr },
        { "no target", { kick, "--out", out }, 2, nullptr },
        { "bad number", { kick, "--target", "4", "--bpm", "fast", "--out", out }, 2, nullptr },
        { "two files", { kick, kick, "--target", "4", "--out", out }, 2, nullptr },
        { "unknown option", { kick, "--target", "4", "--loud", "--out", out }, 2, nullptr },
        { "target type out of range", { kick, "--target", "11", "--out", out }, 2, nullptr },
        { "missing file", { path(tmp.file("none.wav")), "--target", "4", "--out", out }, 1, "File does not exist" },
        { "tempo out of range", { kick, "--target", "4", "--bpm", "300", "--out", out }, 1,
          "Invalid source or target length" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto answer = render(c.args);
        EXPECT_EQ(answer.exitCode, c.exitCode);
        // All cases share one output path, so a file left by one case would make this check fail
        // for the later ones too.
        EXPECT_FALSE(juce::File(out).exists());
        if (c.message == nullptr)
        {
            EXPECT_TRUE(answer.lines.empty());
            continue;
        }
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was printed.
        ASSERT_FALSE(answer.lines.empty());
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], false);
        EXPECT_FALSE(outcome["message"].get<std::string>().empty());
        if (*c.message != '\0')
        {
            EXPECT_EQ(outcome["message"], c.message);
        }
    }
}
