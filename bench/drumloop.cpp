// Cost of one Drum Loop render at 128 BPM, 48 kHz, from a 2 s and a 30 s source.
// "result_s_per_cpu_s" is the real-time factor: seconds of loop rendered per second of CPU; the
// "ms_<stage>" figures split the wall time of one render by the stage its progress reports start
// (dna = structural map, slices, roles, pattern, arrange, shape, colour, tail, final).
// Arguments: bars, source seconds.
#include "analysis/SourceAnalysis.h"
#include "pipelines/DrumLoopPipeline.h"
#include "support/DrumSource.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;

void drumLoopRender(benchmark::State& state)
{
    const auto source = orvo::bench::makeDrumSource(static_cast<int>(state.range(1)), rate);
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
