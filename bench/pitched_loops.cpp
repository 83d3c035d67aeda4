// Cost of the pitched loops at 128 BPM, 44.1 kHz, from a 2 s stereo tonal source: one Bass,
// Synth and Melodic Loop render of 4 and 16 bars with the default recipe. "result_s_per_cpu_s"
// is seconds of loop per second of CPU; the "ms_<stage>" figures split the wall time of one
// render by stage ("ms_notes": the notes through the pitch and time engines). The second
// benchmark renders one short note transposed by a tempered interval, the unit of work the
// loops repeat.
// Arguments: target type, bars; semitones for the note.
#include "analysis/SourceAnalysis.h"
#include "dsp/BufferOps.h"
#include "dsp/NoteRendering.h"
#include "pipelines/Targets.h"

#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

/** A plucked A3: eight harmonics falling off as 1/h, decaying over the two seconds, slightly
    different on the right. */
juce::AudioBuffer<float> makeTonalSource()
{
    const int length = static_cast<int>(2.0 * rate);
    juce::AudioBuffer<float> source(2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double value = 0.0;
        for (int h = 1; h <= 8; ++h)
            value += std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * h * t) / h;
        value *= 0.3 * std::exp(-t * 1.5) * std::min(1.0, t / 0.005);
        source.setSample(0, i, static_cast<float>(value));
        source.setSample(1, i, static_cast<float>(value * 0.9));
    }
    return source;
}

const juce::AudioBuffer<float>& tonalSource()
{
    static const auto source = makeTonalSource();
    return source;
}

/** The stages each target reports with the default recipe (the Synth Loop's Complex macro is
    high enough for its chord layer). */
std::vector<std::string> stagesOf(int target)
{
    if (target == orvo::BassLoop)
        return { "ms_dna", "ms_slices", "ms_pattern", "ms_notes", "ms_timbre", "ms_sub", "ms_filter", "ms_final" };
    std::vector<std::string> stages { "ms_dna", "ms_slices", "ms_pattern", "ms_notes" };
    if (target == orvo::SynthLoop)
        stages.emplace_back("ms_chord");
    for (const char* stage : { "ms_character", "ms_filter", "ms_space", "ms_seam", "ms_final" })
        stages.emplace_back(stage);
    return stages;
}

void pitchedLoopRender(benchmark::State& state)
{
    const auto& source = tonalSource();
    const auto analysis = orvo::measureAndClassify(source, rate).analysis;
    const int target = static_cast<int>(state.range(0));
    orvo::PipelineParams params;
    params.bars = static_cast<int>(state.range(1));
    params.bpm = 128.0f;
    orvo::bench::timeRenders(state, *orvo::makePipeline(target), source, analysis, params, rate, stagesOf(target));
}
BENCHMARK(pitchedLoopRender)
    ->ArgNames({ "target", "bars" })
    ->Args({ orvo::BassLoop, 4 })
    ->Args({ orvo::BassLoop, 16 })
    ->Args({ orvo::SynthLoop, 4 })
    ->Args({ orvo::SynthLoop, 16 })
    ->Args({ orvo::MelodicLoop, 4 })
    ->Args({ orvo::MelodicLoop, 16 })
    ->Unit(benchmark::kMillisecond);

void shortNoteRender(benchmark::State& state)
{
    const auto piece = orvo::sliceBuffer(tonalSource(), 0, static_cast<int>(0.25 * rate));
    const int note = 57 + static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::renderNote(piece, 220.0f, note, static_cast<int>(0.2 * rate), rate));
}
BENCHMARK(shortNoteRender)->ArgName("semitones")->Arg(-24)->Arg(-7)->Arg(5)->Arg(12)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
