#pragma once

#include "pipelines/BasePipeline.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

// Wall time of a pipeline render split by its stages: each progress report ends the stage
// before it, and the reports of one pipeline come in a fixed order. The CPU-time clocks every
// benchmark reads, and the loop that times repeated renders of one recipe.
namespace orvo::bench
{
class StageTimes
{
public:
    /** names[i] is the counter of the stage that report i starts; without names only the
        stages' own texts are kept. */
    explicit StageTimes(std::vector<std::string> stageNames = {})
        : names(std::move(stageNames)), seconds(names.size(), 0.0)
    {
    }

    /** A progress callback for one render; the last stage ends with the report after it. */
    PipelineProgress progress()
    {
        stage = -1;
        return [this](float, const std::string& text) {
            const auto now = std::chrono::steady_clock::now();
            if (stage >= 0)
                seconds[static_cast<size_t>(stage)] += std::chrono::duration<double>(now - stageStart).count();
            ++stage;
            const auto index = static_cast<size_t>(stage);
            if (seconds.size() <= index)
                seconds.resize(index + 1, 0.0);
            if (texts.size() <= index)
                texts.resize(index + 1);
            texts[index] = text;
            stageStart = now;
        };
    }

    /** Average milliseconds per iteration of every named stage, as counters. */
    void report(benchmark::State& state) const
    {
        for (size_t s = 0; s < names.size(); ++s)
            state.counters[names[s]] = benchmark::Counter(seconds[s] * 1000.0, benchmark::Counter::kAvgIterations);
    }

    /** The text of the stage that took the most time over all renders, and that time in ms
        per render. */
    std::pair<std::string, double> slowest(int64_t renders) const
    {
        if (seconds.empty() || renders < 1)
            return { "", 0.0 };
        const auto most = static_cast<size_t>(std::max_element(seconds.begin(), seconds.end()) - seconds.begin());
        return { most < texts.size() ? texts[most] : "", seconds[most] * 1000.0 / static_cast<double>(renders) };
    }

private:
    std::vector<std::string> names;
    std::vector<std::string> texts;
    std::vector<double> seconds;
    int stage = -1;
    std::chrono::steady_clock::time_point stageStart;
};
/** What timeRenders measured, per render. */
struct RenderFigures
{
    double resultPerCpuSecond = 0.0; // seconds of result per second of the rendering thread's CPU
    double cpuMsPerRender = 0.0;
    std::string slowestStage;        // the text of the stage that took longest
    double slowestStageMs = 0.0;
};

/** Seconds on one of the system's CPU-time clocks. */
inline double cpuClockSeconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/** CPU time of the calling thread: what one render costs, whatever else loads the machine. */
inline double threadCpuSeconds()
{
    return cpuClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

/** CPU time of every thread of the process: what a job on several threads costs. */
inline double processCpuSeconds()
{
    return cpuClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

/** User and system time of the child processes waited for so far (a reference program). */
inline double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/** Renders once per benchmark iteration and reports "result_s_per_cpu_s" (seconds of result
    per second of CPU) and the stage figures; a failed render ends the benchmark with its text. */
inline RenderFigures timeRenders(benchmark::State& state, const BasePipeline& pipeline,
                                 const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                 const PipelineParams& params, double sampleRate, std::vector<std::string> stageNames)
{
    const std::atomic<bool> cancel { false };
    StageTimes stages(std::move(stageNames));
    double resultSeconds = 0.0, cpuSeconds = 0.0;
    for (auto _ : state)
    {
        const double before = threadCpuSeconds();
        const auto result = pipeline.process(source, analysis, params, sampleRate, cancel, stages.progress());
        cpuSeconds += threadCpuSeconds() - before;
        if (!result.ok)
            state.SkipWithError(result.message.c_str());
        resultSeconds = result.audio.getNumSamples() / sampleRate;
        benchmark::DoNotOptimize(result.audio.getReadPointer(0));
    }
    state.counters["result_s_per_cpu_s"] = benchmark::Counter(resultSeconds, benchmark::Counter::kIsIterationInvariantRate);
    stages.report(state);
    const auto renders = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    const auto [stage, ms] = stages.slowest(state.iterations());
    return { cpuSeconds > 0.0 ? resultSeconds * renders / cpuSeconds : 0.0, cpuSeconds * 1000.0 / renders, stage, ms };
}
} // namespace orvo::bench
