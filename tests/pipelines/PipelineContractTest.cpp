#include "analysis/SourceDnaBuilder.h"
#include "pipelines/DrumLoopPipeline.h"
#include "pipelines/Targets.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

// What every pipeline call promises its caller: rising reports ending in "Done", cancellation
// at exactly the polled stage, refusals before any report, and the table from targets to
// pipelines and style lists. Shown on the Drum Loop, the first pipeline.
using namespace orvo;
using namespace orvo::test;

namespace
{
juce::AudioBuffer<float> kick(double* sampleRate = nullptr)
{
    return readAudioFile(gmRockKit("Kick-Hard.wav"), sampleRate);
}

PipelineParams shortLoop()
{
    PipelineParams params;
    params.bars = 1;
    return params;
}
} // namespace

TEST(PipelineContract, ReportsRiseAndEndWithDone)
{
    double rate = 0.0;
    const auto source = kick(&rate);
    const DrumLoopPipeline pipeline;
    const auto probe = probeRender(pipeline, source, shortLoop(), rate);

    ASSERT_TRUE(probe.result.ok) << probe.result.message;
    EXPECT_TRUE(probe.result.message.empty());
    EXPECT_GE(probe.result.elapsedMs, 0.0f);
    ASSERT_GE(probe.reports.size(), 3u);
    EXPECT_EQ(probe.reports.front(), std::make_pair(0.05f, std::string("Extracting source DNA...")));
    EXPECT_EQ(probe.reports[probe.reports.size() - 2], std::make_pair(0.95f, std::string("Finalizing...")));
    EXPECT_EQ(probe.reports.back(), std::make_pair(1.0f, std::string("Done")));
    for (size_t i = 1; i < probe.reports.size(); ++i)
        EXPECT_GT(probe.reports[i].first, probe.reports[i - 1].first) << probe.reports[i].second;
    for (size_t i = 0; i + 1 < probe.reports.size(); ++i)
        EXPECT_TRUE(juce::String(probe.reports[i].second).endsWith("...")) << probe.reports[i].second;

    // Nobody listening changes nothing.
    const std::atomic<bool> cancel { false };
    const auto silent = pipeline.process(source, measureAndClassify(source, rate).analysis, shortLoop(), rate, cancel, {});
    EXPECT_TRUE(bitIdentical(silent.audio, probe.result.audio));
}

TEST(PipelineContract, ASharedSourceMapRendersTheSameAudio)
{
    double rate = 0.0;
    const auto source = kick(&rate);
    const auto analysis = measureAndClassify(source, rate).analysis;
    const auto sourceMap = buildSourceDna(source, analysis, rate);
    const DrumLoopPipeline pipeline;
    const std::atomic<bool> cancel { false };
    const auto own = pipeline.process(source, analysis, shortLoop(), rate, cancel, {});
    const auto shared = pipeline.processWithMap(source, analysis, sourceMap, shortLoop(), rate, cancel, {});
    ASSERT_TRUE(own.ok && shared.ok);
    EXPECT_TRUE(bitIdentical(own.audio, shared.audio));
}

TEST(PipelineContract, CancelStopsRightAfterThePolledStage)
{
    double rate = 0.0;
    const auto source = kick(&rate);
    const DrumLoopPipeline pipeline;
    const auto full = probeRender(pipeline, source, shortLoop(), rate);
    constexpr int cancellableStages = 7; // every stage but optimising, finalising and "Done"
    ASSERT_EQ(full.reports.size(), cancellableStages + 3u);

    for (int k = 0; k < static_cast<int>(full.reports.size()); ++k)
    {
        SCOPED_TRACE(full.reports[static_cast<size_t>(k)].second);
        const auto probe = probeRender(pipeline, source, shortLoop(), rate, k);
        if (k < cancellableStages)
        {
            EXPECT_FALSE(probe.result.ok);
            EXPECT_EQ(probe.result.message, "Cancelled");
            EXPECT_EQ(probe.result.audio.getNumSamples(), 0);
            EXPECT_EQ(probe.result.elapsedMs, 0.0f);
            EXPECT_EQ(probe.reports.size(), static_cast<size_t>(k + 1));
        }
        else
        {
            // Too late to cancel: the render completes as if nothing had been asked.
            EXPECT_TRUE(probe.result.ok);
            EXPECT_TRUE(bitIdentical(probe.result.audio, full.result.audio));
            EXPECT_EQ(probe.reports, full.reports);
        }
    }

    const auto onEntry = probeRender(pipeline, source, shortLoop(), rate, -1, true);
    EXPECT_EQ(onEntry.result.message, "Cancelled");
    EXPECT_EQ(onEntry.reports, (std::vector<std::pair<float, std::string>> { full.reports.front() }));
}

TEST(PipelineContract, RefusalsComeBeforeAnyReport)
{
    const auto mono = makeSine(100.0, 48000.0, 48000, 1);
    const std::string invalid = "Invalid source or target length";
    const std::string budget = "Target exceeds the 512 MiB PCM render budget";
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> source;
        double sampleRate;
        void (*change)(PipelineParams&);
        std::string message;
    };
    const Case cases[] {
        { "59 BPM", mono, 48000.0, [](PipelineParams& p) { p.bpm = 59.0f; }, invalid },
        { "no bars", mono, 48000.0, [](PipelineParams& p) { p.bars = 0; }, invalid },
        { "no beats per bar", mono, 48000.0, [](PipelineParams& p) { p.beatsPerBar = 0; }, invalid },
        { "no sample rate", mono, 0.0, [](PipelineParams&) {}, invalid },
        { "empty source", juce::AudioBuffer<float>(1, 0), 48000.0, [](PipelineParams&) {}, invalid },
        { "65 channels", juce::AudioBuffer<float>(65, 100), 48000.0, [](PipelineParams&) {}, invalid },
        // 64 bars of 32 beats at 60 BPM fit the budget in mono, but the loop is rendered in stereo.
        { "widened beyond the budget", mono, 48000.0,
          [](PipelineParams& p) { p.bars = 64, p.beatsPerBar = 32, p.bpm = 60.0f; }, budget },
    };
    const DrumLoopPipeline pipeline;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams params;
        c.change(params);
        std::vector<std::string> reports;
        const std::atomic<bool> cancel { false };
        const auto result = pipeline.process(c.source, AnalysisResult {}, params, c.sampleRate, cancel,
                                             [&](float, const std::string& text) { reports.push_back(text); });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.audio.getNumSamples(), 0);
        EXPECT_TRUE(reports.empty());
    }
}

TEST(PipelineContract, TargetsChooseTheirPipelineAndStyles)
{
    // Types outside 0..9 are the Riser's; the variant matters only where a class reads it.
    for (const int type : { -1, 10, 11, 1000 })
        EXPECT_EQ(pipelineTargetType(type), Riser) << type;
    struct Case
    {
        int type, variant;
        const char* target;
        const char* firstStyle;
        const char* firstMacro;
    };
    const Case cases[] {
        { 2, 7, "Braam", "Trailer", "Punch" },
        { 2, 0, "Impact", "Punchy", "Punch" },
        { 3, 5, "Ambience Loop", "Organic", "Density" },
        { 4, 3, "Drum Loop", "Tight", "Punch" },     // the Drum Loop ignores the variant
        { 6, 4, "Synth Loop", "Arp", "Complex" },    // so do the melodic loops
        { 7, 2, "Melodic Loop", "Hook", "Complex" },
        { 8, 10, "Reverse Swell", "Clean", "Curve" },
        { 9, 9, "FX Lab", "Glitch", "Grain Rate" },
        { 9, 3, "Stutter", "Tight", "Repeat Rate" }, // an unknown variant means the base target
        { 12, 0, "Riser", "Clean", "Lift" },
    };
    for (const auto& c : cases)
    {
        const auto& target = generationTargetFor(c.type, c.variant);
        EXPECT_STREQ(target.name, c.target);
        EXPECT_EQ(targetStyleNames(c.type, c.variant).front(), c.firstStyle) << c.target;
        EXPECT_STREQ(target.macros[0], c.firstMacro);
    }
    std::set<std::pair<int, int>> codes;
    for (const auto& target : generationTargets)
        EXPECT_TRUE(codes.insert({ target.type, target.variant }).second) << target.name;

    const auto drumLoop = makePipeline(DrumLoop);
    ASSERT_NE(drumLoop, nullptr);
    EXPECT_EQ(drumLoop->getTargetType(), DrumLoop);
    EXPECT_EQ(drumLoop->getStyleNames(),
              (std::vector<std::string> { "Tight", "Punchy", "Broken", "Trap", "DnB", "Percussive" }));
}
