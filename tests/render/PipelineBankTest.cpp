/*
 * Checks how a target type leads to its pipeline and how render results behave when copied or
 * moved. Each bank test builds one bank and queries it by type through free functions, comparing
 * object addresses as well as names. A second bank, whose factory returns nothing, shows that a
 * lookup still gives a pipeline that can be called and that reports its own failure.
 */
#include "pipelines/Targets.h"
#include "render/PipelineBank.h"
#include "render/RenderRecords.h"

#include <gtest/gtest.h>

#include <set>

// The bank through which jobs reach the pipelines, and the render records' value semantics.
using namespace orvo;

TEST(PipelineBank, OnePipelinePerTargetTypeAndTheRiserForAnyOther)
{
    const PipelineBank bank;
    std::set<const BasePipeline*> distinct;
    for (int type = 0; type < numTargetTypes; ++type)
    {
        const auto& pipeline = pipelineForTarget(bank, type);
        EXPECT_EQ(pipeline.getTargetType(), type);
        EXPECT_EQ(styleNamesForTarget(bank, type), pipelineStyleNames(static_cast<TargetType>(type)));
        distinct.insert(&pipeline);
    }
    EXPECT_EQ(distinct.size(), 10u); // the Synth and Melodic Loop have objects of their own
    // The probes lie just below the first index, just past the last of the ten and far beyond it.
    for (int type : { -1, 10, 1000 })
        EXPECT_EQ(&pipelineForTarget(bank, type), &pipelineForTarget(bank, Riser)) << type;
    EXPECT_EQ(styleNamesForTarget(bank, DrumLoop),
              (std::vector<std::string> { "Tight", "Punchy", "Broken", "Trap", "DnB", "Percussive" }));
}

TEST(PipelineBank, APipelineNotBuiltYetFailsEveryRenderWithItsName)
{
    // The factory returns a null pointer for each type, yet the lookup must still give a reference
    // on which process() can be called.
    const PipelineBank bank([](int) { return std::unique_ptr<BasePipeline>(); });
    const juce::AudioBuffer<float> source(1, 1000);
    const std::atomic<bool> cancel { false };
    for (int type = 0; type < numTargetTypes; ++type)
    {
        int reports = 0;
        const auto result = pipelineForTarget(bank, type).process(source, {}, {}, 44100.0, cancel,
                                                                  [&](float, const std::string&) { ++reports; });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, std::string("The ") + targetTypeName(type) + " pipeline is not available yet");
        EXPECT_EQ(result.audio.getNumSamples(), 0);
        EXPECT_EQ(reports, 0);
    }
}

TEST(RenderRecords, DefaultsCopiesAndMoves)
{
    const RenderJobResult fresh;
    EXPECT_FALSE(fresh.ok || fresh.hasVariations || fresh.hasPublished || fresh.variations.valid);
    EXPECT_TRUE(fresh.message.empty());
    EXPECT_EQ(fresh.elapsed, 0.0f);

    RenderJobResult result;
    result.audio.setSize(2, 100);
    // setSize() leaves new samples unset, so this clear is what makes the 0.0 read back below
    // meaningful.
    result.audio.clear();
    result.variations.B.audio.setSize(1, 50);
    result.variations.B.audio.clear();
    result.variations.B.report.checks.push_back({ "Clipping", 1.0f, true, "" });

    auto copy = result;
    copy.audio.setSample(0, 0, 1.0f);
    copy.variations.B.audio.setSample(0, 0, 1.0f);
    EXPECT_EQ(result.audio.getSample(0, 0), 0.0f);
    EXPECT_EQ(result.variations.B.audio.getSample(0, 0), 0.0f);

    const auto moved = std::move(result);
    EXPECT_EQ(moved.audio.getNumSamples(), 100);
    EXPECT_EQ(moved.variations.B.report.checks.size(), 1u);
    // A move hands over the sample memory and the checks, so the source must read as empty and not
    // keep a size for memory it no longer owns.
    EXPECT_EQ(result.audio.getNumSamples(), 0);              // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(result.variations.B.report.checks.empty()); // NOLINT(bugprone-use-after-move)

    RenderJobCandidate candidate;
    candidate.params.seed = 99;
    candidate.audio.setSize(1, 10);
    // The conversion takes over the audio, lifts the seed out of params and starts diversity at
    // zero.
    const ScoredCandidate scored(std::move(candidate));
    EXPECT_EQ(scored.seed, 99);
    EXPECT_EQ(scored.audio.getNumSamples(), 10);
    EXPECT_EQ(scored.diversity, 0.0f);
}
