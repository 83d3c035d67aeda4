#pragma once

#include "analysis/SourceAnalysis.h"
#include "pipelines/BasePipeline.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// One pipeline render with its progress reports recorded, and a source read from a file with
// its rate, for the pipeline tests.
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
} // namespace orvo::test
