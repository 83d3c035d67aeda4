// Time of the region finder against source length: the six role regions and the zero-crossing
// loop of a stereo 48 kHz drum-loop-like source at 120 BPM.
#include "analysis/RegionFinder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// At this rate an eighth note at 120 BPM is exactly 12000 samples. A rate not divisible by four
// would truncate that step, and the hits would drift from the reported onset times.
constexpr double rate = 48000.0;

struct Source
{
    juce::AudioBuffer<float> audio;
    orvo::AnalysisResult analysis;
};

// Decaying noise hits on every eighth note over a low tone, with the onsets and beats a
// measurement would report.
Source makeSource(int seconds)
{
    Source source;
    const int n = static_cast<int>(rate * seconds);
    source.audio.setSize(2, n);
    // The fixed seed gives the same noise on every run, so timings stay comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int eighth = static_cast<int>(rate * 0.25);
    for (int i = 0; i < n; ++i)
    {
        const float tone = 0.2f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 55.0 * i / rate));
        // The modulo restarts the decay at each eighth; after 12000 samples it has fallen to
        // exp(-5), about 0.7 percent.
        const float hit = noise(rng) * std::exp(-static_cast<float>(i % eighth) / 2400.0f);
        // The peak stays within 0.2 + 0.5 = 0.7, and the unequal hit gains make the channels
        // differ.
        source.audio.setSample(0, i, tone + 0.5f * hit);
        source.audio.setSample(1, i, tone + 0.4f * hit);
    }
    source.analysis.sampleRate = rate;
    source.analysis.numChannels = 2;
    source.analysis.numSamples = n;
    source.analysis.durationSeconds = seconds;
    source.analysis.tempoBpm = 120.0f;
    source.analysis.tempoConfidence = 0.8f;
    // Stops before the end of the audio: one second gives onsets at 0, 0.25, 0.5 and 0.75, and
    // beats at 0 and 0.5.
    for (int k = 0; k * eighth < n; ++k)
    {
        source.analysis.onsetTimes.push_back(static_cast<float>(k * 0.25));
        if (k % 2 == 0)
            source.analysis.beatTimes.push_back(static_cast<float>(k * 0.25));
    }
    return source;
}

void roleRegions(benchmark::State& state)
{
    const auto source = makeSource(static_cast<int>(state.range(0)));
    const orvo::SpectrumAnalyzer analyzer(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            orvo::findRoleRegions(analyzer, source.audio, source.analysis, orvo::DrumLoopClass, rate));
    // Counted after the timed loop, so this extra call adds nothing to the measurement.
    state.counters["candidates"] = static_cast<double>(
        orvo::generateRegionCandidates(source.audio, source.analysis, orvo::DrumLoopClass, rate).size());
}

void zeroCrossingLoop(benchmark::State& state)
{
    const auto source = makeSource(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::findZeroCrossingLoop(source.audio, source.analysis, rate));
}
} // namespace

// The longest source, 600 s, holds about 230 MB of samples.
BENCHMARK(roleRegions)->Arg(1)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(zeroCrossingLoop)->Arg(1)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
