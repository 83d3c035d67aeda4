// Cost of a whole structural-map build against source length (stereo, 48 kHz), its peak memory,
// and where the time of a 30 s build goes, step by step.
#include "analysis/LayerDecomposition.h"
#include "analysis/RegionFinder.h"
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

using namespace orvo;

namespace
{
constexpr double kRate = 48000.0;

// A drum-loop-like source: a click every half second on a chord over noise.
juce::AudioBuffer<float> makeSource(double seconds)
{
    const int length = static_cast<int>(seconds * kRate);
    juce::AudioBuffer<float> audio(2, length);
    // The seed is fixed, so each call with the same length yields the same samples. The generator
    // runs on from the left channel into the right, so only the noise differs between them.
    std::mt19937 rng(3);
    for (int c = 0; c < 2; ++c)
    {
        float* x = audio.getWritePointer(c);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / kRate;
            // The top 24 bits fit a float exactly, and the scaling by 2^-24 puts the noise in -0.5
            // to just under 0.5.
            const float noise = static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f) - 0.5f;
            // 24000 samples are half a second at kRate. A click has decayed to 0.6 * exp(-5),
            // about 0.004, when it is cut after 200 samples.
            x[i] = 0.1f * noise + static_cast<float>(0.2 * std::sin(2.0 * M_PI * 110.0 * t))
                   + (i % 24000 < 200 ? 0.6f * static_cast<float>(std::exp(-(i % 24000) / 40.0)) : 0.0f);
        }
    }
    return audio;
}

void BM_BuildSourceDna(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const auto source = makeSource(seconds);
    // Analysed once outside the loop, so the timing covers the build alone.
    const auto analysis = measureAndClassify(source, kRate).analysis;
    for (auto _ : state)
    {
        auto dna = buildSourceDna(source, analysis, kRate);
        benchmark::DoNotOptimize(dna.loopScore);
    }
    // Seconds of audio built per second of measured time: a 60 s source built in 0.5 s reads 120.
    state.counters["realtime_x"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    // The input and its analysis are made inside the forked child before its first reading, so the
    // figure is how far the build raises the peak above what they left. The returned closure
    // outlives this lambda, and the shared pointers keep both alive without copying the audio.
    state.counters["peak_MiB"] = static_cast<double>(bench::peakMemoryKiB([seconds] {
                                     auto input = std::make_shared<juce::AudioBuffer<float>>(makeSource(seconds));
                                     auto a = std::make_shared<AnalysisResult>(measureAndClassify(*input, kRate).analysis);
                                     return [input, a] { benchmark::DoNotOptimize(buildSourceDna(*input, *a, kRate).loopScore); };
                                 }))
                                 / 1024.0;
}
// The arguments are source lengths in seconds. Each length is built exactly once, which keeps the
// 600 s case affordable.
BENCHMARK(BM_BuildSourceDna)->Arg(1)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

template <typename Step>
double millisecondsOf(Step step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Time of each build step on a 30 s source, printed after the benchmarks.
void printStepTimes()
{
    const auto source = makeSource(30.0);
    const auto analysis = measureAndClassify(source, kRate).analysis;
    // One dna passes through all the steps, so a later step receives it as the earlier ones left
    // it. Keep the order when adding a step.
    SourceDNA dna;
    dna.numSamples = source.getNumSamples();
    dna.sampleRate = kRate;
    std::printf("\nsteps of a 30 s stereo build (ms)\n");
    std::printf("  segments          %8.1f\n", millisecondsOf([&] { segmentAtOnsets(dna, source, analysis, kRate); }));
    std::printf("  average spectrum  %8.1f\n", millisecondsOf([&] { computeAverageSpectrum(dna, source); }));
    std::printf("  bark profile      %8.1f\n", millisecondsOf([&] { computeBarkProfile(dna, source, kRate); }));
    std::printf("  stereo            %8.1f\n", millisecondsOf([&] { measureStereo(dna, source); }));
    std::printf("  tonality          %8.1f\n", millisecondsOf([&] { measureTonality(dna, source); }));
    std::printf("  harmonics         %8.1f\n", millisecondsOf([&] { measureHarmonics(dna, source, analysis, kRate); }));
    std::printf("  energy profile    %8.1f\n", millisecondsOf([&] { computeEnergyProfile(dna, source, kRate); }));
    std::printf("  loop window       %8.1f\n", millisecondsOf([&] { findLoopWindow(dna, source, kRate); }));
    // The analyzer is constructed inside the lambda, so its set-up counts towards this step.
    std::printf("  role regions      %8.1f\n", millisecondsOf([&] {
                    const SpectrumAnalyzer analyzer(10);
                    dna.roleRegions = findRoleRegions(analyzer, source, analysis, analysis.sourceClass, kRate);
                }));
    // The result is not stored in dna, so DoNotOptimize keeps the call from being dropped as
    // unused.
    std::printf("  zero-crossing loop%8.1f\n", millisecondsOf([&] { benchmark::DoNotOptimize(findZeroCrossingLoop(source, analysis, kRate)); }));
    std::printf("  layers            %8.1f\n", millisecondsOf([&] { splitSourceLayers(dna, source, kRate); }));
    // Runs last because it takes the dna that the steps above have filled.
    std::printf("  affinity          %8.1f\n", millisecondsOf([&] { dna.affinity = computeTargetAffinity(dna, analysis); }));
}
} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, and has to come before the run for them to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printStepTimes();
    return 0;
}
