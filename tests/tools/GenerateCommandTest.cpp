#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "pipelines/Targets.h"
#include "render/QualityReport.h"
#include "render/RecipeCompletion.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/CliLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


// orvo-cli generate: one job through a real render engine from a real drum sample, its progress
// and outcome lines, the WAV and JSON files it writes, and its refusals.
using namespace orvo;
using namespace orvo::test;

namespace
{
CliLines generate(const std::vector<std::string>& args)
{
    return runCliLines("generate", args);
}

const juce::File kick = gmRockKit("Kick-Hard.wav");

/** What the tool renders, worked out here: the same loader, analysis, completion and pipeline. */
PipelineResult directRender(int type, const PipelineParams& recipe, PipelineParams& completed)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto loaded = loadAudioFile(formats, kick);
    const auto records = measureAndClassify(loaded.audio, loaded.sampleRate);
    completed = finaliseParams(recipe, records.analysis, records.classification.bestClass, type);
    const std::atomic<bool> cancel { false };
    return makePipeline(type)->process(loaded.audio, records.analysis, completed, loaded.sampleRate, cancel, {});
}
} // namespace

TEST(GenerateCommand, SingleModeWritesWhatAPipelineRenders)
{
    TempDir tmp;
    int rendered = 0;
    for (int type = 0; type < numTargetTypes; ++type)
    {
        if (makePipeline(type) == nullptr)
            continue;
        SCOPED_TRACE(targetTypeName(type));
        const auto out = tmp.file("out" + juce::String(type));
        const auto answer = generate({ path(kick), "--target", std::to_string(type), "--mode", "single", "--bars", "1",
                                       "--seed", "5", "--set", "intensity=0.9", "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        ASSERT_GE(answer.lines.size(), 3u);
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], true);
        EXPECT_EQ(outcome["hasVariations"], false);
        EXPECT_EQ(outcome["files"], nlohmann::json({ path(out.getChildFile("result.wav")),
                                                      path(out.getChildFile("result.json")) }));
        EXPECT_EQ(answer.lines[answer.lines.size() - 2], nlohmann::json({ { "progress", 1.0 }, { "text", "Done" } }));

        PipelineParams recipe;
        recipe.bars = 1;
        recipe.seed = 5;
        recipe.intensity = 0.9f;
        recipe.targetVariant = generationTargetFor(type, VariantNone).variant;
        PipelineParams completed;
        const auto direct = directRender(type, recipe, completed);
        ASSERT_TRUE(direct.ok);
        double rate = 0.0;
        const auto written = readAudioFile(out.getChildFile("result.wav"), &rate);
        EXPECT_EQ(rate, 44100.0);
        EXPECT_TRUE(bitIdentical(written, direct.audio));
        EXPECT_EQ(outcome["length"], direct.audio.getNumSamples());

        const auto json = nlohmann::json::parse(out.getChildFile("result.json").loadFileAsString().toStdString());
        EXPECT_EQ(json["target"], type);
        EXPECT_EQ(json["mode"], 0);
        EXPECT_EQ(json["sampleRate"], 44100.0);
        EXPECT_EQ(json["length"], direct.audio.getNumSamples());
        EXPECT_EQ(json["channels"], direct.audio.getNumChannels());
        const auto& r = json["recipe"];
        EXPECT_EQ(r["bars"], 1);
        EXPECT_EQ(r["seed"], 5);
        EXPECT_FLOAT_EQ(r["intensity"].get<float>(), completed.intensity);
        EXPECT_EQ(r["rootNote"], completed.rootNote);
        EXPECT_EQ(r["sourceClass"], completed.sourceClass);
        EXPECT_EQ(r["targetVariant"], completed.targetVariant);
        EXPECT_EQ(r["regions"].size(), 4u);
        EXPECT_EQ(r["advancedSpace"].size(), 8u);
        EXPECT_EQ(r["profile"]["layerMode"], completed.profile.layerMode);
        EXPECT_FLOAT_EQ(r["profile"]["punchGain"].get<float>(), completed.profile.punchGain);
        EXPECT_EQ(r["profile"]["completed"], true);
        EXPECT_FLOAT_EQ(r["smoothness"].get<float>(), completed.smoothness);
        const auto report = buildQualityReport(direct.audio, type, completed, 44100.0);
        EXPECT_FLOAT_EQ(json["report"]["overall"].get<float>(), report.overall);
        EXPECT_EQ(json["report"]["passed"], report.passed);
        EXPECT_EQ(json["report"]["checks"].size(), report.checks.size());
        ++rendered;
    }
    EXPECT_GE(rendered, 1);
}

TEST(GenerateCommand, RendersAtTheAskedRateInEveryMode)
{
    TempDir tmp;
    std::vector<juce::AudioBuffer<float>> results;
    for (const char* mode : { "single", "generate", "smart" })
    {
        SCOPED_TRACE(mode);
        const auto out = tmp.file(mode);
        const auto answer = generate({ path(kick), "--target", "4", "--mode", mode, "--quality", "0", "--bpm", "120",
                                       "--bars", "1", "--rate", "48000", "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        double rate = 0.0;
        results.push_back(readAudioFile(out.getChildFile("result.wav"), &rate));
        EXPECT_EQ(rate, 48000.0);
        EXPECT_EQ(results.back().getNumSamples(), 96000); // one bar of four beats at 120 BPM
        EXPECT_EQ(answer.lines.back()["sampleRate"], 48000.0);
    }
    // Until candidates render, every mode renders the recipe once.
    EXPECT_TRUE(bitIdentical(results[0], results[1]));
    EXPECT_TRUE(bitIdentical(results[0], results[2]));
}

TEST(GenerateCommand, RefusesBadRequests)
{
    TempDir tmp;
    const auto out = tmp.file("out");
    const auto aFile = tmp.file("file.txt");
    ASSERT_TRUE(aFile.replaceWithText("x"));
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message; // nullptr: no JSON at all
    };
    std::vector<Case> cases {
        { "unknown mode", { path(kick), "--target", "4", "--mode", "many", "--out", path(out) }, 2, nullptr },
        { "quality above 3", { path(kick), "--target", "4", "--quality", "4", "--out", path(out) }, 2, nullptr },
        { "no rate", { path(kick), "--target", "4", "--rate", "0", "--out", path(out) }, 2, nullptr },
        { "rate not a number", { path(kick), "--target", "4", "--rate", "fast", "--out", path(out) }, 2, nullptr },
        { "no output folder", { path(kick), "--target", "4" }, 2, nullptr },
        { "unknown field", { path(kick), "--target", "4", "--set", "swang=1", "--out", path(out) }, 2, nullptr },
        { "output is a file", { path(kick), "--target", "4", "--out", path(aFile) }, 1, "Could not write " },
        { "missing source", { path(tmp.file("none.wav")), "--target", "4", "--out", path(out) }, 1, "File does not exist" },
        { "tempo out of range", { path(kick), "--target", "4", "--bpm", "300", "--out", path(out) }, 1,
          "Invalid source or target length" },
    };
    for (int type = 0; type < numTargetTypes; ++type)
        if (makePipeline(type) == nullptr)
        {
            cases.push_back({ "a pipeline not built yet", { path(kick), "--target", std::to_string(type), "--out", path(out) },
                              1, "" });
            break;
        }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto answer = generate(c.args);
        EXPECT_EQ(answer.exitCode, c.exitCode);
        EXPECT_FALSE(out.exists());
        if (c.message == nullptr)
        {
            EXPECT_TRUE(answer.lines.empty());
            continue;
        }
        ASSERT_FALSE(answer.lines.empty());
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], false);
        const auto message = outcome["message"].get<std::string>();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}
