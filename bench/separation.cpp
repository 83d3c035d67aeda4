// Cost of the spectral layer separation against source length (stereo, 48 kHz), and of the
// whole layer decomposition of a 30 s stereo source.
//
// Peak memory: each length is also separated once in a forked child process, which reads its
// own getrusage maxrss right after building the source and again after the separation; the
// difference is the separation's peak (its three output layers plus its working memory).
// "beyond_layers_KiB" subtracts the layers' exact size, leaving the working memory, which
// stays a few frames' worth whatever the length. The time includes first touching the
// freshly allocated layers (expensive in some virtual machines); "touch_ms" is that cost
// alone, measured on buffers of the layers' size in the same run.
#include "analysis/LayerDecomposition.h"
#include "dsp/SpectralSeparation.h"
#include "support/PeakMemory.h"

#include <benchmark/benchmark.h>


#include <chrono>
#include <cmath>
#include <random>

using namespace orvo;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kChannels = 2;

// Noise under a slow chord with a click every half second: all three layers get something.
juce::AudioBuffer<float> makeSource(double seconds)
{
    const int length = static_cast<int>(seconds * kRate);
    juce::AudioBuffer<float> audio(kChannels, length);
    std::mt19937 rng(7);
    for (int c = 0; c < kChannels; ++c)
    {
        float* x = audio.getWritePointer(c);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / kRate;
            const float noise = static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f) - 0.5f;
            x[i] = 0.1f * noise + static_cast<float>(0.2 * std::sin(2.0 * M_PI * 220.0 * t) + 0.15 * std::sin(2.0 * M_PI * 330.0 * t))
                   + (i % 24000 == 0 ? 0.8f : 0.0f);
        }
    }
    return audio;
}

// Peak memory of one separation, in KiB, measured in a child process; -1 when it fails.
long separationPeakKiB(double seconds)
{
    return bench::peakMemoryKiB([seconds] {
        auto source = std::make_shared<juce::AudioBuffer<float>>(makeSource(seconds));
        return [source] { benchmark::DoNotOptimize(separateSpectralLayers(*source, kRate).harmonicShare); };
    });
}

double firstTouchMs(int length)
{
    const auto start = std::chrono::steady_clock::now();
    for (int layer = 0; layer < 3; ++layer)
    {
        juce::AudioBuffer<float> buffer(kChannels, length);
        for (int c = 0; c < kChannels; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, length);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Separation(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const auto source = makeSource(seconds);
    const long peakKiB = separationPeakKiB(seconds);
    const double layersKiB = 3.0 * kChannels * source.getNumSamples() * sizeof(float) / 1024.0;
    for (auto _ : state)
    {
        auto layers = separateSpectralLayers(source, kRate);
        benchmark::DoNotOptimize(layers.separationAccuracy);
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["beyond_layers_KiB"] = static_cast<double>(peakKiB) - layersKiB;
    state.counters["touch_ms"] = firstTouchMs(source.getNumSamples());
}
BENCHMARK(BM_Separation)->Arg(1)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_Decomposition30sStereo(benchmark::State& state)
{
    const auto source = makeSource(30.0);
    for (auto _ : state)
    {
        auto layers = decomposeSource(source, kRate);
        benchmark::DoNotOptimize(layers.separationQuality);
    }
}
BENCHMARK(BM_Decomposition30sStereo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

BENCHMARK_MAIN();
