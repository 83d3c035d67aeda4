#include "analysis/SourceMeasurement.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <new>
#include <random>

// Time and peak memory of analyseSource on stereo 48 kHz sources of 5 s, 30 s and 10 min:
// a synthetic groove (noise bursts on the beats under a two-note bass line) that exercises
// every measurement. Prints seconds of audio analysed per CPU second and the peak heap that the
// analysis adds on top of its input.

namespace
{
std::atomic<size_t> heapBytes { 0 }, heapPeak { 0 };

void raisePeak(size_t now)
{
    size_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed))
    {
    }
}
} // namespace

// Every allocation of the analysis goes through here, so the heap high-water mark is exact.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    const size_t bytes = malloc_usable_size(p);
    raisePeak(heapBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes);
    return p;
}

void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    heapBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

#ifndef __cpp_sized_deallocation
// <new> declares the sized form only where sized deallocation is on by default.
void operator delete(void* p, std::size_t) noexcept;
#endif

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> syntheticGroove(double seconds)
{
    const int samples = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> audio(2, samples);
    std::mt19937 random(1234u);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int beat = static_cast<int>(rate * 60.0 / 120.0);
    for (int i = 0; i < samples; ++i)
    {
        const int inBeat = i % beat;
        const double note = (i / (4 * beat)) % 2 == 0 ? 110.0 : 146.83;
        const float bass = 0.3f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * note * i / rate));
        const float hit = 0.5f * std::exp(-static_cast<float>(inBeat) / 2000.0f);
        audio.setSample(0, i, bass + hit * noise(random));
        audio.setSample(1, i, bass + hit * noise(random));
    }
    return audio;
}

void analyseSourceOf(benchmark::State& state, double seconds)
{
    const auto audio = syntheticGroove(seconds);
    double cpu = 0.0;
    size_t peak = 0;
    for (auto _ : state)
    {
        const size_t baseline = heapBytes.load();
        heapPeak.store(baseline);
        const double start = orvo::bench::threadCpuSeconds();
        orvo::SpectrumAnalyzer analyzer;
        const auto result = orvo::analyseSource(analyzer, audio, rate);
        benchmark::DoNotOptimize(result.tempoBpm);
        cpu += orvo::bench::threadCpuSeconds() - start;
        peak = std::max(peak, heapPeak.load() - baseline);
    }
    const double analysed = seconds * static_cast<double>(state.iterations());
    state.counters["audio_s_per_cpu_s"] = analysed / cpu;
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["input_MiB"] = static_cast<double>(audio.getNumChannels()) * audio.getNumSamples() * sizeof(float)
                                  / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK_CAPTURE(analyseSourceOf, stereo_48k_5s, 5.0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(analyseSourceOf, stereo_48k_30s, 30.0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(analyseSourceOf, stereo_48k_10min, 600.0)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
