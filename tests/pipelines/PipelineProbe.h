#pragma once

#include "analysis/SourceAnalysis.h"
#include "dsp/BufferOps.h"
#include "dsp/Units.h"
#include "pipelines/BasePipeline.h"
#include "pipelines/RenderLength.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// One pipeline render with its progress reports recorded, the shape every result promises, a
// source read from a file with its rate, and a source spread over several channels, for the
// pipeline tests.
namespace orvo::test
{
struct SourceFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

inline SourceFile readSourceFile(const juce::File& file)
{
    SourceFile source;
    source.audio = readAudioFile(file, &source.sampleRate);
    return source;
}

/** Channel 0 of a source on `channels` channels, each `step` quieter than the one before, so
    that a render keeping the channels apart shows it. */
inline juce::AudioBuffer<float> spreadOverChannels(const juce::AudioBuffer<float>& source, int channels, float step)
{
    juce::AudioBuffer<float> spread(channels, source.getNumSamples());
    spread.clear();
    for (int c = 0; c < channels; ++c)
        spread.addFrom(c, 0, source, 0, 0, source.getNumSamples(), 1.0f - step * static_cast<float>(c));
    return spread;
}

/** What a result promises its caller: ok, finite, exactly `length` samples of `channels`
    channels, and its peak at the ceiling, or up to `belowDb` under it where fades run after
    the normalisation. */
inline void expectResultShape(const PipelineResult& result, int length, int channels, float ceilingDb,
                              float belowDb = 1e-4f)
{
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(allSamplesFinite(result.audio));
    EXPECT_EQ(result.audio.getNumSamples(), length);
    EXPECT_EQ(result.audio.getNumChannels(), channels);
    const float peakDb = gainToDb(peakOf(result.audio));
    EXPECT_LE(peakDb, ceilingDb + 1e-4f);
    EXPECT_GE(peakDb, ceilingDb - belowDb);
}

struct ProbedRender
{
    PipelineResult result;
    std::vector<std::pair<float, std::string>> reports;
};

/** Renders once; when cancelAtReport >= 0 the cancel flag is set during that report (0 = the
    first), and cancelOnEntry sets it before the call. */
inline ProbedRender probeRender(const BasePipeline& pipeline, const juce::AudioBuffer<float>& source,
                                const AnalysisResult& analysis, const PipelineParams& params, double sampleRate,
                                int cancelAtReport = -1, bool cancelOnEntry = false)
{
    std::atomic<bool> cancel { cancelOnEntry };
    ProbedRender probe;
    probe.result = pipeline.process(source, analysis, params, sampleRate, cancel,
                                    [&](float fraction, const std::string& text) {
                                        if (static_cast<int>(probe.reports.size()) == cancelAtReport)
                                            cancel.store(true);
                                        probe.reports.emplace_back(fraction, text);
                                    });
    return probe;
}

/** The same, analysing the source first. */
inline ProbedRender probeRender(const BasePipeline& pipeline, const juce::AudioBuffer<float>& source,
                                const PipelineParams& params, double sampleRate)
{
    return probeRender(pipeline, source, measureAndClassify(source, sampleRate).analysis, params, sampleRate);
}
/** Kick, snare and closed hats of one bar at 120 BPM, 44.1 kHz, mono, assembled by sox from
    the GMRockKit. */
inline SourceFile oneBarKitLoop(const TempDir& where)
{
    const int eighth = 11025;
    std::vector<KitHit> hits;
    for (int i = 0; i < 8; ++i)
        hits.push_back({ "HatClosed-Med.wav", i * eighth });
    for (const int at : { 0, 3 * eighth, 5 * eighth })
        hits.push_back({ "Kick-Hard.wav", at });
    for (const int at : { 2 * eighth, 6 * eighth })
        hits.push_back({ "Snare-Hard.wav", at });
    return readSourceFile(assembleKitLoop(where, hits, 8 * eighth));
}

/** The length computeTargetLength gives a render of the source with the recipe (0 if refused). */
inline int targetLengthOf(const SourceFile& source, const PipelineParams& params)
{
    PipelineResult scratch;
    return computeTargetLength(source.audio, params, source.sampleRate, scratch);
}
} // namespace orvo::test
