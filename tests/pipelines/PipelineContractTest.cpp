#include "analysis/SourceDnaBuilder.h"
#include "pipelines/Targets.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Determinism.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <set>

// What every pipeline call promises its caller: rising reports ending in "Done", cancellation
// at exactly the polled stage, refusals before any report, the same bits on every run and
// thread, and a shared source map that changes nothing. One table over every target whose
// pipeline is registered, so that a pipeline is held to this the moment it exists.
using namespace orvo;
using namespace orvo::test;

namespace
{
using Report = std::pair<float, std::string>;

/** What the contract leaves to each pipeline class. */
struct PipelineFacts
{
    Report firstReport { 0.05f, "Extracting source DNA..." };
    std::string lastStage = "Finalizing...";
    std::optional<int> polledStages; // how many reports poll the cancel flag, where known
    bool lengthFromBars = true;      // false: ignores bars and tempo, "Invalid source" for an empty source
    bool widensAMonoSource = true;   // works on at least two channels for a mono source
};

PipelineFacts factsOf(TargetType type)
{
    PipelineFacts facts;
    switch (type)
    {
        case Riser: // builds its map before its first report
            facts.firstReport = { 0.05f, "Separating transients..." };
            facts.polledStages = 8;
            break;
        case Downer: // likewise
            facts.firstReport = { 0.1f, "Stretching..." };
            facts.polledStages = 7;
            break;
        case Impact: // its length comes from its Tail macro
            facts.lastStage = "Peak limiting...";
            facts.polledStages = 9;
            facts.lengthFromBars = false;
            break;
        case DrumLoop: facts.polledStages = 7; break; // all but optimising, finalising and "Done"
        case Stutter: // keeps the source's channels; polls stages 1 to 6 (and before every repeat)
            facts.widensAMonoSource = false;
            facts.polledStages = 6;
            break;
        case BassLoop: // keeps the source's channels; polls all but finalising and "Done"
            facts.widensAMonoSource = false;
            facts.polledStages = 7;
            break;
        case Atmosphere: facts.polledStages = 9; break;        // all but the body cloud and finalising
        case Whoosh: facts.polledStages = 7; break;            // all but finalising
        case SynthLoop:   // not the chord layer, optimising, finalising and "Done"
        case MelodicLoop: facts.polledStages = 7; break;
    }
    return facts;
}

/** Every target whose pipeline class is registered. */
std::vector<const GenerationTarget*> registeredTargets()
{
    std::vector<const GenerationTarget*> targets;
    for (const auto& target : generationTargets)
        if (makePipeline(target.type) != nullptr)
            targets.push_back(&target);
    return targets;
}

std::string testNameOf(const ::testing::TestParamInfo<const GenerationTarget*>& info)
{
    std::string name;
    for (const char* c = info.param->name; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

class EveryPipeline : public ::testing::TestWithParam<const GenerationTarget*>
{
protected:
    const GenerationTarget& target = *GetParam();
    const std::unique_ptr<BasePipeline> pipeline = makePipeline(target.type);
    const PipelineFacts facts = factsOf(target.type);
    double rate = 0.0;
    const juce::AudioBuffer<float> source = readAudioFile(gmRockKit("Kick-Hard.wav"), &rate);
    const AnalysisResult analysis = measureAndClassify(source, rate).analysis;

    /** A short render of this target. */
    PipelineParams shortRecipe() const
    {
        PipelineParams params;
        params.bars = 1;
        params.targetVariant = target.variant;
        return params;
    }

    ProbedRender probe(int cancelAtReport = -1, bool cancelOnEntry = false) const
    {
        return probeRender(*pipeline, source, analysis, shortRecipe(), rate, cancelAtReport, cancelOnEntry);
    }
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Registered, EveryPipeline, ::testing::ValuesIn(registeredTargets()), testNameOf);

TEST_P(EveryPipeline, IsTheClassOfItsTargetType)
{
    EXPECT_EQ(pipeline->getTargetType(), target.type);
    EXPECT_EQ(pipeline->getStyleNames(), pipelineStyleNames(target.type));
}

TEST_P(EveryPipeline, ReportsRiseAndEndWithDone)
{
    const auto full = probe();
    ASSERT_TRUE(full.result.ok) << full.result.message;
    EXPECT_TRUE(full.result.message.empty());
    EXPECT_GE(full.result.elapsedMs, 0.0f);
    EXPECT_GT(full.result.audio.getNumSamples(), 0);
    ASSERT_GE(full.reports.size(), 3u);
    EXPECT_EQ(full.reports.front(), facts.firstReport);
    EXPECT_EQ(full.reports[full.reports.size() - 2], Report(0.95f, facts.lastStage));
    EXPECT_EQ(full.reports.back(), Report(1.0f, "Done"));
    EXPECT_GE(full.reports.front().first, 0.0f);
    for (size_t i = 1; i < full.reports.size(); ++i)
        EXPECT_GT(full.reports[i].first, full.reports[i - 1].first) << full.reports[i].second;
    for (size_t i = 0; i + 1 < full.reports.size(); ++i)
        EXPECT_TRUE(juce::String(full.reports[i].second).endsWith("...")) << full.reports[i].second;

    // Nobody listening changes nothing.
    const std::atomic<bool> cancel { false };
    const auto silent = pipeline->process(source, analysis, shortRecipe(), rate, cancel, {});
    EXPECT_TRUE(bitIdentical(silent.audio, full.result.audio));
}

TEST_P(EveryPipeline, CancelStopsRightAfterThePolledStage)
{
    const auto full = probe();
    ASSERT_TRUE(full.result.ok) << full.result.message;
    const int reportCount = static_cast<int>(full.reports.size());
    // The report after which a cancel set during report k stops the render; -1: it completes.
    std::vector<int> stopsAfter(static_cast<size_t>(reportCount), -1);
    for (int k = 0; k < reportCount; ++k)
    {
        SCOPED_TRACE(full.reports[static_cast<size_t>(k)].second);
        const auto cancelled = probe(k);
        if (cancelled.result.ok)
        {
            // Too late to cancel: the render completes as if nothing had been asked.
            EXPECT_TRUE(bitIdentical(cancelled.result.audio, full.result.audio));
            EXPECT_EQ(cancelled.reports, full.reports);
            continue;
        }
        EXPECT_EQ(cancelled.result.message, "Cancelled");
        EXPECT_EQ(cancelled.result.audio.getNumSamples(), 0);
        EXPECT_EQ(cancelled.result.elapsedMs, 0.0f);
        ASSERT_GE(cancelled.reports.size(), static_cast<size_t>(k + 1));
        EXPECT_TRUE(std::equal(cancelled.reports.begin(), cancelled.reports.end(), full.reports.begin()));
        stopsAfter[static_cast<size_t>(k)] = static_cast<int>(cancelled.reports.size()) - 1;
    }
    // A polled report stops the render right after itself; a report that is not polled leaves
    // the cancel to the next polled one, or to none after the last.
    EXPECT_EQ(stopsAfter.front(), 0) << "every first stage polls";
    int nextPolled = -1, polled = 0;
    for (int k = reportCount - 1; k >= 0; --k)
    {
        const int stop = stopsAfter[static_cast<size_t>(k)];
        if (stop == k)
        {
            nextPolled = k, ++polled;
            EXPECT_LT(k, reportCount - 2) << "the last stage and \"Done\" are never polled";
        }
        else
        {
            EXPECT_EQ(stop, nextPolled) << full.reports[static_cast<size_t>(k)].second;
        }
    }
    if (facts.polledStages)
    {
        EXPECT_EQ(polled, *facts.polledStages);
    }

    const auto onEntry = probe(-1, true);
    EXPECT_EQ(onEntry.result.message, "Cancelled");
    EXPECT_EQ(onEntry.reports, std::vector<Report> { facts.firstReport });
}

TEST_P(EveryPipeline, RefusalsComeBeforeAnyReport)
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
    // 64 bars of 32 beats at 60 BPM fit the budget in mono, not in stereo.
    const auto longest = [](PipelineParams& p) { p.bars = 64, p.beatsPerBar = 32, p.bpm = 60.0f; };
    std::vector<Case> cases;
    if (facts.lengthFromBars)
    {
        cases = {
            { "59 BPM", mono, 48000.0, [](PipelineParams& p) { p.bpm = 59.0f; }, invalid },
            { "no bars", mono, 48000.0, [](PipelineParams& p) { p.bars = 0; }, invalid },
            { "no beats per bar", mono, 48000.0, [](PipelineParams& p) { p.beatsPerBar = 0; }, invalid },
            { "no sample rate", mono, 0.0, [](PipelineParams&) {}, invalid },
            { "empty source", juce::AudioBuffer<float>(1, 0), 48000.0, [](PipelineParams&) {}, invalid },
            { "65 channels", juce::AudioBuffer<float>(65, 100), 48000.0, [](PipelineParams&) {}, invalid },
            { "stereo beyond the budget", makeSine(100.0, 48000.0, 4800, 2), 48000.0, longest, budget },
        };
        if (facts.widensAMonoSource)
            cases.push_back({ "widened beyond the budget", mono, 48000.0, longest, budget });
    }
    else
        cases = {
            { "empty source", juce::AudioBuffer<float>(2, 0), 48000.0, [](PipelineParams&) {}, "Invalid source" },
            { "no sample rate", mono, 0.0, [](PipelineParams&) {}, invalid },
            { "rate not a number", mono, std::numeric_limits<double>::quiet_NaN(), [](PipelineParams&) {}, invalid },
            { "65 channels", juce::AudioBuffer<float>(65, 100), 48000.0, [](PipelineParams&) {}, invalid },
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = shortRecipe();
        c.change(params);
        std::vector<std::string> reports;
        const std::atomic<bool> cancel { false };
        const auto result = pipeline->process(c.source, AnalysisResult {}, params, c.sampleRate, cancel,
                                              [&](float, const std::string& text) { reports.push_back(text); });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.audio.getNumSamples(), 0);
        EXPECT_TRUE(reports.empty());
    }
}

TEST_P(EveryPipeline, SameInputsSameBitsOnEveryThreadAndWithASharedMap)
{
    const auto render = [&] {
        const std::atomic<bool> cancel { false };
        return pipeline->process(source, analysis, shortRecipe(), rate, cancel, {}).audio;
    };
    EXPECT_TRUE(repeatsBitForBit(render)); // one pipeline object serves every thread

    const auto sourceMap = buildSourceDna(source, analysis, rate);
    const std::atomic<bool> cancel { false };
    const auto shared = pipeline->processWithMap(source, analysis, sourceMap, shortRecipe(), rate, cancel, {});
    ASSERT_TRUE(shared.ok) << shared.message;
    EXPECT_TRUE(bitIdentical(shared.audio, render()));
}

// A map built with only the layers the pipeline names renders the bits of a whole map, across
// styles and layer modes, with the layers in use wherever the separation allows.
TEST_P(EveryPipeline, ItsOwnLayersRenderAsTheWholeMap)
{
    const auto whole = buildSourceDna(source, analysis, rate);
    const auto own = buildSourceDna(source, analysis, rate, { pipeline->mapLayers(), {} });
    const std::atomic<bool> cancel { false };
    for (const auto& [style, layerMode] : { std::pair { 0, 3 }, std::pair { 3, 6 } })
    {
        SCOPED_TRACE(style);
        auto params = shortRecipe();
        params.styleIndex = style;
        params.profile.layerMode = layerMode;
        params.profile.layerThreshold = 0.0f;
        const auto fromWhole = pipeline->processWithMap(source, analysis, whole, params, rate, cancel, {});
        const auto fromOwn = pipeline->processWithMap(source, analysis, own, params, rate, cancel, {});
        ASSERT_TRUE(fromWhole.ok) << fromWhole.message;
        EXPECT_TRUE(bitIdentical(fromOwn.audio, fromWhole.audio));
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
