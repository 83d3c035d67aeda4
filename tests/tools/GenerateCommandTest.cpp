#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "files/FileNames.h"
#include "files/PresetStore.h"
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
PipelineResult directRender(int type, const PipelineParams& recipe, PipelineParams& completed,
                            juce::String* rootNoteName = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto loaded = loadAudioFile(formats, kick);
    const auto records = measureAndClassify(loaded.audio, loaded.sampleRate);
    completed = finaliseParams(recipe, records.analysis, records.classification.bestClass, type);
    if (rootNoteName != nullptr)
        *rootNoteName = records.analysis.rootNoteName;
    const std::atomic<bool> cancel { false };
    return makePipeline(type)->process(loaded.audio, records.analysis, completed, loaded.sampleRate, cancel, {});
}
/** The written file of the outcome's list whose name ends with the extension. */
juce::File writtenFile(const CliLines& answer, const char* extension)
{
    for (const auto& written : answer.lines.back()["files"])
        if (juce::String(written.get<std::string>()).endsWith(extension))
            return juce::File::getCurrentWorkingDirectory().getChildFile(written.get<std::string>());
    return {};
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
        EXPECT_EQ(answer.lines[answer.lines.size() - 2], nlohmann::json({ { "progress", 1.0 }, { "text", "Done" } }));

        PipelineParams recipe;
        recipe.bars = 1;
        recipe.seed = 5;
        recipe.intensity = 0.9f;
        recipe.targetVariant = generationTargetFor(type, VariantNone).variant;
        PipelineParams completed;
        juce::String rootNoteName;
        const auto direct = directRender(type, recipe, completed, &rootNoteName);
        ASSERT_TRUE(direct.ok);
        // Named as the plug-in names a result it exports or drags.
        const auto name = makeRenderFileName(type, completed, rootNoteName);
        EXPECT_EQ(outcome["files"], nlohmann::json({ path(out.getChildFile(name)),
                                                      path(out.getChildFile(name).withFileExtension("json")) }));
        double rate = 0.0;
        const auto written = readAudioFile(out.getChildFile(name), &rate);
        EXPECT_EQ(rate, 44100.0);
        EXPECT_TRUE(bitIdentical(written, direct.audio));
        EXPECT_EQ(outcome["length"], direct.audio.getNumSamples());

        const auto json = nlohmann::json::parse(
            out.getChildFile(name).withFileExtension("json").loadFileAsString().toStdString());
        EXPECT_EQ(json["variation"], "result");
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
        results.push_back(readAudioFile(writtenFile(answer, ".wav"), &rate));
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
        { "bits not offered", { path(kick), "--target", "4", "--bits", "8", "--out", path(out) }, 2, nullptr },
        { "missing preset", { path(kick), "--preset", path(tmp.file("none.json")), "--out", path(out) }, 1,
          "Could not read " },
        { "preset that is not one", { path(kick), "--preset", path(aFile), "--out", path(out) }, 1, "Could not read " },
        { "preset that is a folder", { path(kick), "--preset", path(tmp.dir()), "--out", path(out) }, 1,
          "Could not read " },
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

TEST(GenerateCommand, WritesTheAskedSampleFormat)
{
    TempDir tmp;
    struct Format
    {
        const char* bits;
        unsigned int bitsPerSample;
        bool floating;
        float step; // the largest rounding error against the float render
    };
    juce::AudioBuffer<float> floatRender;
    for (const auto& f : { Format { "32", 32, true, 0.0f }, Format { "24", 24, false, 1.0f / 8388608.0f },
                           Format { "16", 16, false, 1.0f / 32768.0f } })
    {
        SCOPED_TRACE(f.bits);
        const auto out = tmp.file(juce::String("bits") + f.bits);
        const auto answer = generate({ path(kick), "--target", "4", "--bars", "1", "--bits", f.bits, "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(writtenFile(answer, ".wav")));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->bitsPerSample, f.bitsPerSample);
        EXPECT_EQ(reader->usesFloatingPointData, f.floating);
        double rate = 0.0;
        const auto audio = readAudioFile(writtenFile(answer, ".wav"), &rate);
        if (f.floating)
        {
            floatRender = audio;
            continue;
        }
        ASSERT_EQ(audio.getNumSamples(), floatRender.getNumSamples());
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_NEAR(audio.getSample(c, i), floatRender.getSample(c, i), f.step) << c << " " << i;
    }
}

TEST(GenerateCommand, StartsFromAPresetAndAppliesTheOptionsAfterIt)
{
    TempDir tmp;
    PresetEntry preset;
    preset.name = "Slow Groove";
    preset.target = 4;
    preset.params.targetVariant = 1;
    preset.params.bars = 1;
    preset.params.bpm = 100.0f;
    preset.params.swing = 0.3f;
    preset.params.seed = 77;
    preset.advancedParams[0] = 0.2f; // a neutral Tone group takes these
    const auto file = tmp.file("Slow Groove.json");
    ASSERT_TRUE(file.replaceWithText(PresetStore().writePresetJson(preset)));

    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        float bpm;
    };
    for (const auto& c : { Case { "preset alone", { "--preset", path(file) }, 100.0f },
                           Case { "options after it apply", { "--preset", path(file), "--bpm", "120" }, 120.0f },
                           Case { "options before it give way", { "--target", "2", "--bpm", "90", "--preset", path(file) },
                                  100.0f } })
    {
        SCOPED_TRACE(c.name);
        const auto out = tmp.file(c.name);
        std::vector<std::string> args { path(kick) };
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), { "--out", path(out) });
        const auto answer = generate(args);
        ASSERT_EQ(answer.exitCode, 0);
        const auto json = nlohmann::json::parse(writtenFile(answer, ".json").loadFileAsString().toStdString());
        EXPECT_EQ(json["target"], 4);
        const auto& r = json["recipe"];
        EXPECT_FLOAT_EQ(r["bpm"].get<float>(), c.bpm);
        EXPECT_EQ(r["bars"], 1);
        EXPECT_EQ(r["seed"], 77);
        EXPECT_FLOAT_EQ(r["swing"].get<float>(), 0.3f);
        EXPECT_FLOAT_EQ(r["advancedTone"][0].get<float>(), 0.2f);
    }
}
