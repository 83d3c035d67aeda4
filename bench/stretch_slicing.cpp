// Cost of the segment splicer, the random-phase stretcher and the slicer per second of audio.
// "cpu_per_audio_s" is the processing time for one second of audio (output audio for the
// stretchers, source audio for the slicer); "audio_s" is its inverse.
#include "dsp/Slicing.h"
#include "dsp/SpliceStretch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr double rate = 44100.0;
constexpr int hitSpacing = 11025; // eighths at 120 BPM

/** A stereo loop of decaying noise hits, one every eighth note. */
juce::AudioBuffer<float> makeHitLoop(int seconds)
{
    juce::AudioBuffer<float> loop(2, seconds * static_cast<int>(rate));
    loop.clear();
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (int start = 0; start < loop.getNumSamples(); start += hitSpacing)
        for (int k = 0; k < 8000 && start + k < loop.getNumSamples(); ++k)
        {
            const float value = noise(rng) * std::exp(-static_cast<float>(k) / 1500.0f);
            loop.setSample(0, start + k, value);
            loop.setSample(1, start + k, 0.9f * value);
        }
    return loop;
}

std::vector<int> hitPositions(const juce::AudioBuffer<float>& loop)
{
    std::vector<int> onsets;
    for (int start = 0; start < loop.getNumSamples(); start += hitSpacing)
        onsets.push_back(start);
    return onsets;
}

void reportPerAudioSecond(benchmark::State& state, double audioSeconds)
{
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["audio_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: stretch ratio in percent.
void segmentSplice(benchmark::State& state)
{
    const auto loop = makeHitLoop(10);
    const auto onsets = hitPositions(loop);
    const int target = static_cast<int>(loop.getNumSamples() * state.range(0) / 100);
    const orvo::SegmentSpliceSettings settings { 70.0f, 0.76f, 5.0f, 64, true };
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::stretchSegments(loop, target, rate, onsets, settings));
    reportPerAudioSecond(state, target / rate);
}
BENCHMARK(segmentSplice)->Arg(50)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

void randomPhase(benchmark::State& state)
{
    const auto loop = makeHitLoop(5);
    const int target = static_cast<int>(loop.getNumSamples() * state.range(0) / 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::stretchRandomPhase(loop, target, rate, {}));
    reportPerAudioSecond(state, target / rate);
}
BENCHMARK(randomPhase)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void sliceAndClassify(benchmark::State& state)
{
    const auto loop = makeHitLoop(10);
    orvo::SourceDNA dna;
    for (const int start : hitPositions(loop))
        dna.segments.push_back({ start, std::min(start + hitSpacing, loop.getNumSamples()), 0.2f, 0.5f, true });
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::classifyDrumHits(orvo::extractSlices(loop, dna, rate)));
    reportPerAudioSecond(state, loop.getNumSamples() / rate);
}
BENCHMARK(sliceAndClassify)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
