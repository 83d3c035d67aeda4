/*
 * Runs the score command of the built tool on audio made by sox, fluidsynth and a drum kit, and
 * compares its loudness figures with ffmpeg's for the same file. The score helper splits each run
 * into exit code, parsed JSON and raw output, and the raw output doubles as the failure message.
 * Further tests vary one recipe option at a time to see which figures move, and separate wrong
 * usage, exit code 2, from files that cannot be read, exit code 1.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// orvo-cli score: the built tool's report of files made by real encoders, its loudness read
// against ffmpeg's meter on the same files, the recipe options, and wrong usage.
using namespace orvo::test;

namespace
{
struct CliAnswer
{
    int exitCode = -1;
    // Stays null when the tool prints no object, as after a usage error.
    nlohmann::json json;
    std::string output;
};

// Parses from the first brace to the end of its line, so text before or after the object does no
// harm. If no newline follows, the length passed to substr is huge and substr cuts it at the end
// of the string.
CliAnswer score(const std::vector<std::string>& args)
{
    std::vector<std::string> command { "score" };
    command.insert(command.end(), args.begin(), args.end());
    const auto result = runOrvoCli(command);
    CliAnswer answer { result.exitCode, nullptr, result.output };
    const auto start = result.output.find('{');
    if (start != std::string::npos)
        answer.json = nlohmann::json::parse(result.output.substr(start, result.output.find('\n', start) - start));
    return answer;
}

std::string path(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** Two bars of a rock beat at 120 BPM from the GMRockKit, 4 s. */
juce::File kitLoop(const TempDir& tmp)
{
    std::vector<KitHit> hits;
    // A beat at 120 BPM lasts 0.5 s, which is 22050 samples at 44.1 kHz; eight of them make
    // 176400. Kick and snare alternate, and the hat falls on each beat.
    for (int beat = 0; beat < 8; ++beat)
    {
        hits.push_back({ beat % 2 == 0 ? "Kick-Hard.wav" : "Snare-Hard.wav", beat * 22050 });
        hits.push_back({ "HatClosed-Hard.wav", beat * 22050 });
    }
    return assembleKitLoop(tmp, hits, 8 * 22050);
}
} // namespace

TEST(ScoreCommand, LoudnessAgreesWithFfmpegAndTheReportIsComplete)
{
    TempDir tmp;
    const auto mono = kitLoop(tmp);
    const auto stereo = tmp.file("loop48k.wav");
    // Makes a 24-bit, 48 kHz stereo copy whose right channel is the mono signal at 0.6 of its
    // level, so the meter is also tried on another rate and on unequal channels.
    runOrFail({ "sox", path(mono), "-b", "24", path(stereo), "remix", "1", "1v0.6", "rate", "48000" });
    std::vector<MidiNote> phrase;
    for (int i = 0; i < 6; ++i)
        phrase.push_back({ 60 + 2 * i, 0.4 * i, 0.6 });
    const auto piano = renderNotesWithFluidsynth(tmp, phrase, 44100, "piano");
    // The order counts: entry i is compared with check i of the report.
    const char* names[] { "Clipping", "DC Offset", "Silence", "Artifacts", "Clicks", "Mono Compatibility",
                          "Loopability", "Loudness" };

    for (const auto& file : { mono, stereo, piano })
    {
        const auto answer = score({ path(file), "--target", "4", "--bars", "2", "--bpm", "120" });
        ASSERT_EQ(answer.exitCode, 0) << answer.output;
        const auto& j = answer.json;
        const auto name = file.getFileName().toStdString();
        EXPECT_EQ(j["error"], "") << name;
        const auto oracle = ffmpegLoudness(tmp, file);
        EXPECT_TRUE(j["loudness"]["integratedFromMeter"].get<bool>()) << name;
        EXPECT_NEAR(j["loudness"]["integrated"].get<double>(), oracle.integrated, 0.1) << name;
        // True peak is estimated between the samples and depends on the interpolation used, so two
        // meters agree on it less closely than on integrated loudness.
        EXPECT_NEAR(j["loudness"]["truePeak"].get<double>(), oracle.truePeakDb, 0.6) << name;
        // No --variant is passed, so this is the variant the tool picks for target 4 by itself.
        EXPECT_EQ(j["targetVariant"], 1) << name;
        EXPECT_EQ(j["loudnessTarget"]["lufs"], -13.0) << name;
        EXPECT_TRUE(j["usable"].get<bool>()) << name;

        const auto& report = j["report"];
        // Must stop the test on a wrong count, because the loop below indexes eight entries.
        ASSERT_EQ(report["checks"].size(), 8u) << name;
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(report["checks"][i]["name"], names[i]) << name;
            EXPECT_FALSE(report["checks"][i]["detail"].get<std::string>().empty()) << name;
        }
        // Compared exactly: the report has to repeat the measured figure, not a rounded one.
        EXPECT_EQ(report["lufs"], j["loudness"]["integrated"]) << name;
        for (const char* key : { "overall", "targetFit", "balance" })
        {
            EXPECT_GE(report[key].get<double>(), 0.0) << name << " " << key;
            EXPECT_LE(report[key].get<double>(), 1.0) << name << " " << key;
        }
    }
}

TEST(ScoreCommand, RecipeOptionsChangeTheFitAndTheTarget)
{
    TempDir tmp;
    const auto loop = path(kitLoop(tmp)); // 4 s: two bars at 120 BPM
    const auto atLength = score({ loop, "--target", "4", "--bars", "2", "--bpm", "120" });
    const auto twiceAsLong = score({ loop, "--target", "4", "--bars", "4", "--bpm", "120" });
    const auto halfTempo = score({ loop, "--target", "4", "--bars", "2", "--bpm", "60" });
    ASSERT_EQ(atLength.exitCode, 0) << atLength.output;
    // The Drum Loop fit weighs its length term 0.22; half the expected length scores it 0.
    EXPECT_NEAR(atLength.json["report"]["targetFit"].get<double>() - twiceAsLong.json["report"]["targetFit"].get<double>(),
                0.22, 1e-5);
    // Four bars at 120 BPM are 16 beats of 0.5 s, and two bars at 60 BPM are 8 beats of 1 s. Both
    // expect 8 s, so the 4 s loop must fit them equally well.
    EXPECT_EQ(twiceAsLong.json["report"]["targetFit"], halfTempo.json["report"]["targetFit"]);

    // Both runs use target 2, so the different loudness targets come from the variant alone.
    const auto impact = score({ loop, "--target", "2" });
    const auto braam = score({ loop, "--target", "2", "--variant", "7" });
    EXPECT_EQ(impact.json["loudnessTarget"]["lufs"], -9.0);
    EXPECT_EQ(braam.json["loudnessTarget"]["lufs"], -10.0);
    EXPECT_EQ(braam.json["targetVariant"], 7);
}

TEST(ScoreCommand, RefusesWrongUsageAndUnreadableFiles)
{
    TempDir tmp;
    const auto loop = path(kitLoop(tmp));
    // Besides missing parts, these include values that a lenient number reader would let through:
    // "nan", zero and the negative "-1". The entry ending in --bars has an option without its
    // value, and --out is not an option of this command.
    const std::vector<std::vector<std::string>> usageErrors {
        {},
        { loop },
        { "--target", "4" },
        { loop, "--target", "10" },
        { loop, "--target", "-1" },
        { loop, "--target", "four" },
        { loop, "--target", "4", "--bpm", "nan" },
        { loop, "--target", "4", "--bpm", "0" },
        { loop, "--target", "4", "--bars", "0" },
        { loop, "--target", "4", "--bars" },
        { loop, "--target", "4", "--out", "x.wav" },
        { loop, loop, "--target", "4" },
    };
    for (const auto& args : usageErrors)
    {
        const auto answer = score(args);
        EXPECT_EQ(answer.exitCode, 2) << answer.output;
        EXPECT_NE(answer.output.find("usage: orvo-cli score FILE --target N"), std::string::npos) << answer.output;
    }
    EXPECT_NE(score({ loop, "--target", "12" }).output.find("--target must be 0 to 9"), std::string::npos);

    const auto text = tmp.file("notes.txt");
    text.replaceWithText("not audio");
    // One file exists but holds no audio, the other does not exist. Both are well-formed requests,
    // so the error arrives as JSON and not as usage text.
    for (const auto& file : { path(text), path(tmp.file("missing.wav")) })
    {
        const auto answer = score({ file, "--target", "4" });
        EXPECT_EQ(answer.exitCode, 1) << answer.output;
        EXPECT_FALSE(answer.json["error"].get<std::string>().empty()) << answer.output;
    }
}
