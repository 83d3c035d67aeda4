#pragma once

#include "pipelines/BasePipeline.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

// Wall time of a pipeline render split by its stages: each progress report ends the stage
// before it, and the reports of one pipeline come in a fixed order. And the loop that times
// repeated renders of one recipe.
namespace orvo::bench
{
class StageTimes
{
public:
    /** names[i] is the counter of the stage that report i starts. */
    explicit StageTimes(std::vector<std::string> stageNames)
        : names(std::move(stageNames)), seconds(names.size(), 0.0)
    {
    }

    /** A progress callback for one render; the last stage ends with the report after it. */
    PipelineProgress progress()
    {
        stage = -1;
        return [this](float, const std::string&) {
            const auto now = std::chrono::steady_clock::now();
            if (stage >= 0 && stage < static_cast<int>(seconds.size()))
                seconds[static_cast<size_t>(stage)] += std::chrono::duration<double>(now - stageStart).count();
            ++stage;
            stageStart = now;
        };
    }

    /** Average milliseconds per iteration of every stage, as counters. */
    void report(benchmark::State& state) const
    {
        for (size_t s = 0; s < names.size(); ++s)
            state.counters[names[s]] = benchmark::Counter(seconds[s] * 1000.0, benchmark::Counter::kAvgIterations);
    }

private:
    std::vector<std::string> names;
    std::vector<double> seconds;
    int stage = -1;
    std::chrono::steady_clock::time_point stageStart;
};
/** Renders once per benchmark iteration and reports "result_s_per_cpu_s" (seconds of result
    per second of CPU) and the stage figures; a failed render ends the benchmark with its text. */
inline void timeRenders(benchmark::State& state, const BasePipeline& pipeline, const juce::AudioBuffer<float>& source,
                        const AnalysisResult& analysis, const PipelineParams& params, double sampleRate,
                        std::vector<std::string> stageNames)
{
    const std::atomic<bool> cancel { false };
    StageTimes stages(std::move(stageNames));
    double resultSeconds = 0.0;
    for (auto _ : state)
    {
        const auto result = pipeline.process(source, analysis, params, sampleRate, cancel, stages.progress());
        if (!result.ok)
            state.SkipWithError(result.message.c_str());
        resultSeconds = result.audio.getNumSamples() / sampleRate;
        benchmark::DoNotOptimize(result.audio.getReadPointer(0));
    }
    state.counters["result_s_per_cpu_s"] = benchmark::Counter(resultSeconds, benchmark::Counter::kIsIterationInvariantRate);
    stages.report(state);
}
} // namespace orvo::bench
