// Cost of the hit and drop one-shots at 48 kHz from a 2 s and a 30 s stereo source: the Impact
// (default recipe, 0.76 s), the Braam (Trailer, 1.14 s) and the Downer (4 bars at 128 BPM,
// 7.5 s, Smooth and Reverse); "result_s_per_cpu_s" is seconds of result per second of CPU, the "ms_<stage>" figures
// split the wall time of one render by the stage its progress report starts. Then the pad's
// table synthesis alone at its largest table (2^21 points, two channels), and for comparison
// one inverse transform of that size by the framework's portable FFT.
#include "analysis/SourceAnalysis.h"
#include "dsp/Synthesis.h"
#include "pipelines/DownerPipeline.h"
#include "pipelines/ImpactPipeline.h"
#include "support/HitSource.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double rate = 48000.0;

void renderOneShot(benchmark::State& state, const orvo::BasePipeline& pipeline, const orvo::PipelineParams& params,
                   std::vector<std::string> stageNames)
{
    const auto source = orvo::bench::makeHitSource(static_cast<int>(state.range(0)), rate);
    const auto analysis = orvo::measureAndClassify(source, rate).analysis;
    orvo::bench::timeRenders(state, pipeline, source, analysis, params, rate, std::move(stageNames));
}

const std::vector<std::string> hitStages { "ms_dna", "ms_isolate", "ms_enhance", "ms_stretch", "ms_sub",
                                           "ms_pitch", "ms_saturate", "ms_tail", "ms_character", "ms_limit" };

void impactRender(benchmark::State& state)
{
    renderOneShot(state, orvo::ImpactPipeline {}, {}, hitStages);
}

void braamRender(benchmark::State& state)
{
    orvo::PipelineParams params;
    params.targetVariant = orvo::VariantBraam;
    renderOneShot(state, orvo::ImpactPipeline {}, params, hitStages);
}

void downerRender(benchmark::State& state)
{
    orvo::PipelineParams params;
    params.bpm = 128.0f;
    params.styleIndex = static_cast<int>(state.range(1)); // 3 Reverse adds a second stretch
    // The map is built before the first report, so it counts in the first stage here.
    renderOneShot(state, orvo::DownerPipeline {}, params,
                  { "ms_stretch", "ms_pitch", "ms_filter", "ms_reverb", "ms_reverse", "ms_sub", "ms_tail", "ms_final" });
}

void padTable(benchmark::State& state)
{
    orvo::PadSynthSettings settings;
    settings.fundamentalHz = 110.0f;
    settings.bandwidthCents = 40.0f;
    settings.bandwidthScale = 1.1f;
    settings.channels = 2;
    const int length = 1 << 21;
    for (auto _ : state)
    {
        const auto pad = orvo::renderPadSynth(length, rate, settings);
        benchmark::DoNotOptimize(pad.getReadPointer(0));
    }
    state.counters["samples_per_s"] = benchmark::Counter(2.0 * length, benchmark::Counter::kIsIterationInvariantRate);
}

void frameworkInverseFft(benchmark::State& state)
{
    juce::dsp::FFT fft(21);
    std::vector<float> work(static_cast<size_t>(2 << 21), 0.0f);
    for (auto _ : state)
    {
        std::fill(work.begin(), work.end(), 0.0f);
        work[2 * 2000] = 1.0f;
        fft.performRealOnlyInverseTransform(work.data());
        benchmark::DoNotOptimize(work.data());
    }
}

BENCHMARK(impactRender)->ArgNames({ "source_s" })->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(braamRender)->ArgNames({ "source_s" })->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(downerRender)
    ->ArgNames({ "source_s", "style" })
    ->Args({ 2, 0 })
    ->Args({ 2, 3 })
    ->Args({ 30, 0 })
    ->Args({ 30, 3 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(padTable)->Unit(benchmark::kMillisecond);
BENCHMARK(frameworkInverseFft)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
