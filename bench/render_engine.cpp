// What one render job costs, from submission to its posted completion, against the pipeline
// called directly: a 4-bar Drum Loop at 128 BPM, 48 kHz, from a 2 s and a 30 s source.
// engineJob: the job on the engine's thread (the source copied in, one structural map, the
//   render, the posted progress and completion).
// engineJobConverted: the same source submitted at 44.1 kHz, so the job also converts it to the
//   render rate and measures it again.
// directProcess: the pipeline building its own map, given the recipe as the engine completes it;
// sourceMap: the map alone;
// renderWithSharedMap: a render given a map built beforehand, what each further render of a
//   job (every candidate of a Generate) costs.
// Argument: source seconds. Read the CPU column: the CPU time of every thread of the process.
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "dsp/SampleRateConversion.h"
#include "pipelines/DrumLoopPipeline.h"
#include "render/RecipeCompletion.h"
#include "render/RenderEngine.h"
#include "tools/orvo-cli/CallQueue.h"
#include "support/DrumSource.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace
{
constexpr double rate = 48000.0;

struct Material
{
    explicit Material(benchmark::State& state)
        : source(orvo::bench::makeDrumSource(static_cast<int>(state.range(0)), rate)),
          records(orvo::measureAndClassify(source, rate))
    {
        params.bars = 4;
        params.bpm = 128.0f;
        completed = orvo::finaliseParams(params, records.analysis, records.classification.bestClass, orvo::DrumLoop);
    }

    juce::AudioBuffer<float> source;
    orvo::AnalysisRecords records;
    orvo::PipelineParams params;    // as submitted to the engine
    orvo::PipelineParams completed; // as the engine renders it
};

void runJobs(benchmark::State& state, const juce::AudioBuffer<float>& source, const orvo::AnalysisRecords& records,
             const orvo::PipelineParams& params)
{
    orvo::CallQueue messages;
    orvo::RenderEngine engine({ messages.poster(), {}, {} });
    for (auto _ : state)
    {
        std::optional<orvo::RenderJobResult> outcome;
        engine.submitJob(source, records.analysis, records.classification, orvo::DrumLoop, params, rate,
                         orvo::SingleRender, [&](orvo::RenderJobResult result) { outcome = std::move(result); },
                         [](float, const std::string&) {});
        messages.runUntil([&] { return outcome.has_value(); });
        if (!outcome->ok)
            state.SkipWithError(outcome->message.c_str());
        benchmark::DoNotOptimize(outcome->audio.getReadPointer(0));
    }
}

void engineJob(benchmark::State& state)
{
    const Material m(state);
    runJobs(state, m.source, m.records, m.params);
}

void engineJobConverted(benchmark::State& state)
{
    const Material m(state);
    const auto at441 = orvo::convertSampleRate(m.source, rate, 44100.0);
    runJobs(state, at441, orvo::measureAndClassify(at441, 44100.0), m.params);
}

void directProcess(benchmark::State& state)
{
    const Material m(state);
    const orvo::DrumLoopPipeline pipeline;
    const std::atomic<bool> cancel { false };
    for (auto _ : state)
    {
        const auto result = pipeline.process(m.source, m.records.analysis, m.completed, rate, cancel, {});
        benchmark::DoNotOptimize(result.audio.getReadPointer(0));
    }
}

void sourceMap(benchmark::State& state)
{
    const Material m(state);
    for (auto _ : state)
    {
        const auto map = orvo::buildSourceDna(m.source, m.records.analysis, rate);
        benchmark::DoNotOptimize(map.segments.data());
    }
}

void renderWithSharedMap(benchmark::State& state)
{
    const Material m(state);
    const auto map = orvo::buildSourceDna(m.source, m.records.analysis, rate);
    const orvo::DrumLoopPipeline pipeline;
    const std::atomic<bool> cancel { false };
    for (auto _ : state)
    {
        const auto result = pipeline.processWithMap(m.source, m.records.analysis, map, m.completed, rate, cancel, {});
        benchmark::DoNotOptimize(result.audio.getReadPointer(0));
    }
}

// CPU time of the whole process, so the render thread's work counts and other load does not.
#define ORVO_JOB_BENCHMARK(name) \
    BENCHMARK(name)->ArgName("source_s")->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()
ORVO_JOB_BENCHMARK(engineJob);
ORVO_JOB_BENCHMARK(engineJobConverted);
ORVO_JOB_BENCHMARK(directProcess);
ORVO_JOB_BENCHMARK(sourceMap);
ORVO_JOB_BENCHMARK(renderWithSharedMap);
} // namespace

BENCHMARK_MAIN();
