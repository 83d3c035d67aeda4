// Cost of the pitched loops at 128 BPM, 44.1 kHz, from a 2 s stereo tonal source: one Bass,
// Synth and Melodic Loop render of 4 and 16 bars with the default recipe. "result_s_per_cpu_s"
// is seconds of loop per second of CPU; the "ms_<stage>" figures split the wall time of one
// render by stage ("ms_notes": the notes through the pitch and time engines). The second
// benchmark renders one short note transposed by a tempered interval, the unit of work the
// loops repeat. The third renders a 4-bar Bass Loop at 48 kHz from a 2 s bass note and from a
// 4.5 s sustained pad high up (C6), whose notes lie four to six octaves below it; afterwards the
// two are rendered in turn, five times each, and the median ratio of their CPU time is printed
// against its goal (at most 3x), with the peak memory of one render of each.
// Arguments: target type, bars; semitones for the note; 0 bass note, 1 pad.
#include "analysis/SourceAnalysis.h"
#include "dsp/BufferOps.h"
#include "dsp/NoteRendering.h"
#include "pipelines/Targets.h"

#include "support/PeakMemory.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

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

constexpr double bassRate = 48000.0;

/** A naive sawtooth of `hz` at time t, in -1..1. */
float sawtooth(double hz, double t)
{
    const double phase = hz * t;
    return static_cast<float>(2.0 * (phase - std::floor(phase)) - 1.0);
}

/** 2 s of a sawtooth A1 (55 Hz) that falls away, slightly different on the right. */
juce::AudioBuffer<float> makeBassNote()
{
    const int length = static_cast<int>(2.0 * bassRate);
    juce::AudioBuffer<float> note(2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / bassRate;
        const float value = 0.4f * sawtooth(55.0, t) * static_cast<float>(std::exp(-t * 1.2) * std::min(1.0, t / 0.005));
        note.setSample(0, i, value);
        note.setSample(1, i, 0.95f * value);
    }
    return note;
}

/** 4.5 s of a pad on C6: two sawtooths a few cents apart, rising over 0.4 s and falling over the
    last 0.8 s, wider on the right. */
juce::AudioBuffer<float> makeHighPad()
{
    const int length = static_cast<int>(4.5 * bassRate);
    juce::AudioBuffer<float> pad(2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / bassRate;
        const auto envelope = static_cast<float>(std::min({ 1.0, t / 0.4, (4.5 - t) / 0.8 }));
        const float left = sawtooth(1046.5, t) + sawtooth(1052.8, t), right = sawtooth(1046.5, t) + sawtooth(1040.2, t);
        pad.setSample(0, i, 0.15f * envelope * left);
        pad.setSample(1, i, 0.15f * envelope * right);
    }
    return pad;
}

struct BassMaterial
{
    explicit BassMaterial(juce::AudioBuffer<float> audio)
        : source(std::move(audio)), analysis(orvo::measureAndClassify(source, bassRate).analysis)
    {
        params.bars = 4;
        params.bpm = 128.0f;
    }

    juce::AudioBuffer<float> source;
    orvo::AnalysisResult analysis;
    orvo::PipelineParams params;
};

const BassMaterial& bassMaterial(int which)
{
    static const BassMaterial note(makeBassNote()), pad(makeHighPad());
    return which == 0 ? note : pad;
}

void bassLoopFrom(benchmark::State& state)
{
    const auto& m = bassMaterial(static_cast<int>(state.range(0)));
    orvo::bench::timeRenders(state, *orvo::makePipeline(orvo::BassLoop), m.source, m.analysis, m.params, bassRate,
                             stagesOf(orvo::BassLoop));
}
BENCHMARK(bassLoopFrom)->ArgName("pad")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/** CPU milliseconds of one Bass Loop render on this thread. */
double bassLoopCpuMs(const BassMaterial& m)
{
    const std::atomic<bool> cancel { false };
    const double before = orvo::bench::threadCpuSeconds();
    benchmark::DoNotOptimize(orvo::makePipeline(orvo::BassLoop)
                                 ->process(m.source, m.analysis, m.params, bassRate, cancel, {})
                                 .audio.getNumSamples());
    return (orvo::bench::threadCpuSeconds() - before) * 1000.0;
}

double peakMiBOfBassLoop(int which)
{
    return static_cast<double>(orvo::bench::peakMemoryKiB([which] {
               const auto& m = bassMaterial(which);
               return std::function<void()>([&m] { bassLoopCpuMs(m); });
           }))
           / 1024.0;
}

/** The pad's render against the bass note's, in turn: the median of five ratios of CPU time. */
void printPadAgainstBassNote()
{
    const auto& note = bassMaterial(0);
    const auto& pad = bassMaterial(1);
    std::vector<double> ratios, noteMs, padMs;
    for (int round = 0; round < 5; ++round)
    {
        noteMs.push_back(bassLoopCpuMs(note));
        padMs.push_back(bassLoopCpuMs(pad));
        ratios.push_back(padMs.back() / noteMs.back());
    }
    for (auto* values : { &ratios, &noteMs, &padMs })
        std::sort(values->begin(), values->end());
    std::printf("\nBass Loop, 4 bars, in turn five times: from the bass note %.0f ms CPU (peak %.1f MiB), from the "
                "pad %.0f ms (peak %.1f MiB); pad over note %.2fx (goal: at most 3x, %s)\n",
                noteMs[2], peakMiBOfBassLoop(0), padMs[2], peakMiBOfBassLoop(1), ratios[2], ratios[2] <= 3.0 ? "met" : "NOT met");
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printPadAgainstBassNote();
    return 0;
}
