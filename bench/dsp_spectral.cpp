// Cost of the phase vocoder and the spectral processors per second of one channel at 44.1 kHz.
// The "cost" column is seconds of processing per channel-second of audio (m = milli).
#include "dsp/PhaseVocoder.h"
#include "dsp/SpectralProcessors.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int seconds = 5;
// 44100 * 5 = 220500 samples.
constexpr int length = static_cast<int>(sampleRate) * seconds;

// The buffer is filled on the first call and shared by reference afterwards, so every benchmark
// reads the same samples. runPerChannelSecond makes that call before its timed loop, which keeps
// the noise generation out of the figures.
const juce::AudioBuffer<float>& monoNoise()
{
    static const juce::AudioBuffer<float> noise = [] {
        juce::AudioBuffer<float> audio(1, length);
        // A fixed seed keeps the input the same from run to run, so that figures can be compared.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (int i = 0; i < length; ++i)
            audio.setSample(0, i, dist(rng));
        return audio;
    }();
    return noise;
}

// The operation must return its result: DoNotOptimize needs a value to hold on to, or the compiler
// could drop the work.
template <typename Operation>
void runPerChannelSecond(benchmark::State& state, Operation&& operation)
{
    const auto& input = monoNoise();
    for (auto _ : state)
        benchmark::DoNotOptimize(operation(input));
    // The rate is 5 s times the iterations over the measured time, and kInvert turns it over: 10
    // iterations in 0.1 s give 500, shown as 0.002, or 2m.
    state.counters["cost"] = benchmark::Counter(static_cast<double>(seconds),
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void shiftSemitones4096(benchmark::State& state)
{
    // The vocoder is built inside the timed call, so its construction is part of the cost.
    runPerChannelSecond(state, [](const auto& in) { return orvo::PhaseVocoder().shiftSemitones(in, 7.0f); });
}

void shiftSemitones2048(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) {
        // Construction and the change of FFT size are both timed here.
        orvo::PhaseVocoder vocoder;
        vocoder.setFftSize(2048);
        return vocoder.shiftSemitones(in, 7.0f);
    });
}

void shiftGlide(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) { return orvo::PhaseVocoder().shiftGlide(in, 0.0f, 12.0f, 0.5f); });
}

void spectralTilt(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) { return orvo::applySpectralTilt(in, 0.8f, 0.5f); });
}

void blur(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) { return orvo::SpectralProcessor().blur(in, 1.0f); });
}

void smooth(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) { return orvo::SpectralProcessor().smooth(in, 0.7f); });
}

void freeze(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) { return orvo::SpectralProcessor().freeze(in, length, 0.5f); });
}

void smear(benchmark::State& state)
{
    runPerChannelSecond(state, [](const auto& in) { return orvo::smearSpectrum(in, length, 1); });
}
} // namespace

// The unit applies to the time columns only; "cost" stays in seconds.
BENCHMARK(shiftSemitones4096)->Unit(benchmark::kMillisecond);
BENCHMARK(shiftSemitones2048)->Unit(benchmark::kMillisecond);
BENCHMARK(shiftGlide)->Unit(benchmark::kMillisecond);
BENCHMARK(spectralTilt)->Unit(benchmark::kMillisecond);
BENCHMARK(blur)->Unit(benchmark::kMillisecond);
BENCHMARK(smooth)->Unit(benchmark::kMillisecond);
BENCHMARK(freeze)->Unit(benchmark::kMillisecond);
BENCHMARK(smear)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
