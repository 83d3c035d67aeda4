// Cost of one Drum Loop render at 128 BPM, 48 kHz, from a 2 s and a 30 s source.
// "result_s_per_cpu_s" is the real-time factor: seconds of loop rendered per second of CPU; the
// "ms_<stage>" figures split the wall time of one render by the stage its progress reports start
// (dna = structural map, slices, roles, pattern, arrange, shape, colour, tail, final).
// Arguments: bars, source seconds.
#include "analysis/SourceAnalysis.h"
#include "pipelines/DrumLoopPipeline.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;

/** A stereo drum-like source: a falling sine thump on every quarter at 120 BPM, noise bursts
    on the off-beat eighths. */
juce::AudioBuffer<float> makeDrumSource(int seconds)
{
    juce::AudioBuffer<float> source(2, seconds * static_cast<int>(rate));
    source.clear();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    const int eighth = static_cast<int>(rate / 4.0);
    for (int start = 0, n = 0; start < source.getNumSamples(); start += eighth, ++n)
        for (int k = 0; k < eighth && start + k < source.getNumSamples(); ++k)
        {
            const float t = static_cast<float>(k) / static_cast<float>(rate);
            const float value = n % 2 == 0 ? 0.9f * std::sin(6.2832f * (60.0f + 90.0f * std::exp(-t * 30.0f)) * t)
                                                 * std::exp(-t * 12.0f)
                                           : noise(rng) * std::exp(-t * 60.0f);
            source.setSample(0, start + k, value);
            source.setSample(1, start + k, 0.95f * value);
        }
    return source;
}

void drumLoopRender(benchmark::State& state)
{
    const auto source = makeDrumSource(static_cast<int>(state.range(1)));
    const auto analysis = orvo::measureAndClassify(source, rate).analysis;
    orvo::PipelineParams params;
    params.bars = static_cast<int>(state.range(0));
    params.bpm = 128.0f;
    orvo::bench::timeRenders(state, orvo::DrumLoopPipeline {}, source, analysis, params, rate,
                             { "ms_dna", "ms_slices", "ms_roles", "ms_pattern", "ms_arrange", "ms_shape", "ms_colour",
                               "ms_tail", "ms_final" });
}
BENCHMARK(drumLoopRender)
    ->ArgNames({ "bars", "source_s" })
    ->Args({ 4, 2 })
    ->Args({ 16, 2 })
    ->Args({ 4, 30 })
    ->Args({ 16, 30 })
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
