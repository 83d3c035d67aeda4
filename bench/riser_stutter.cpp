// Cost of the Riser, Stutter and FX Lab renders at 128 BPM, 48 kHz, for 1, 4 and 8 bars from a
// 2 s and a 30 s stereo source. "result_s_per_cpu_s" is seconds of result per second of CPU
// (of the whole process, in case an engine works on threads of its own); the "ms_<stage>"
// figures split the wall time of one render by the stage its progress report starts.
// "ms_map" is the structural map alone, built once: the Riser builds it before its first
// report, so it is in the render's total but in none of the Riser's stage figures.
// Arguments: bars, source seconds.
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "pipelines/RiserPipeline.h"
#include "pipelines/StutterPipeline.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;

/** A stereo source at 120 BPM: a kick on every beat, a noise snap on the off-beats and a
    two-note pad under both, so that it has hits, a pitch and a body. */
juce::AudioBuffer<float> makeGrooveSource(int seconds)
{
    const int length = seconds * static_cast<int>(rate);
    juce::AudioBuffer<float> source(2, length);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(rate);
        const float beat = std::fmod(t, 0.5f);
        const float offBeat = std::fmod(t + 0.25f, 0.5f);
        const float kick = 0.7f * std::sin(6.2832f * (55.0f + 110.0f * std::exp(-beat * 30.0f)) * beat)
                           * std::exp(-beat * 10.0f);
        const float snap = 0.35f * noise(rng) * std::exp(-offBeat * 60.0f);
        const float pad = 0.12f * (std::sin(6.2832f * 196.0f * t) + 0.6f * std::sin(6.2832f * 293.7f * t));
        source.setSample(0, i, kick + snap + pad);
        source.setSample(1, i, kick + 0.7f * snap + 0.9f * pad);
    }
    return source;
}

void render(benchmark::State& state, const orvo::BasePipeline& pipeline, orvo::PipelineParams params,
            std::vector<std::string> stageNames)
{
    const auto source = makeGrooveSource(static_cast<int>(state.range(1)));
    const auto analysis = orvo::measureAndClassify(source, rate).analysis;
    const auto mapStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(orvo::buildSourceDna(source, analysis, rate).numSamples);
    const double mapMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mapStart).count();

    params.bars = static_cast<int>(state.range(0));
    params.bpm = 128.0f;
    orvo::bench::timeRenders(state, pipeline, source, analysis, params, rate, std::move(stageNames));
    state.counters["ms_map"] = mapMs;
}

const std::vector<std::string> stutterStages { "ms_dna", "ms_slices", "ms_pattern", "ms_repeats",
                                               "ms_effects", "ms_character", "ms_final" };

void riserRender(benchmark::State& state)
{
    render(state, orvo::RiserPipeline {}, {},
           { "ms_separate", "ms_bed", "ms_grains", "ms_pitch", "ms_sweep", "ms_texture", "ms_reverb", "ms_stereo",
             "ms_final" });
}

void stutterRender(benchmark::State& state)
{
    orvo::PipelineParams params;
    params.targetVariant = orvo::VariantStutter;
    params.styleIndex = 1; // Glitch: its filter and crush run too
    render(state, orvo::StutterPipeline {}, params, stutterStages);
}

void fxLabRender(benchmark::State& state)
{
    orvo::PipelineParams params;
    params.targetVariant = orvo::VariantFxLab;
    params.styleIndex = 2; // Granular: four times as many repeats
    params.param4 = 0.8f;
    render(state, orvo::StutterPipeline {}, params, stutterStages);
}

void barsAndSources(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "bars", "source_s" })->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    for (const int source : { 2, 30 })
        for (const int bars : { 1, 4, 8 })
            benchmark->Args({ bars, source });
}

BENCHMARK(riserRender)->Apply(barsAndSources);
BENCHMARK(stutterRender)->Apply(barsAndSources);
BENCHMARK(fxLabRender)->Apply(barsAndSources);
} // namespace

BENCHMARK_MAIN();
