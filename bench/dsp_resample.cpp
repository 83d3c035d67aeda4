// Cost of the sample-rate converter's engines and of the reverb, per channel-second of audio,
// and the soxr engine next to the sox program doing the same conversion on a file.
#include "dsp/Reverb.h"
#include "dsp/SampleRateConversion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>

using namespace orvo;

namespace
{
constexpr double kFrom = 44100.0, kTo = 48000.0;

juce::AudioBuffer<float> noise(int channels, double seconds)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    juce::AudioBuffer<float> audio(channels, static_cast<int>(seconds * kFrom));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(c, i, dist(rng));
    return audio;
}

// Reports the time per channel-second of input next to the usual per-iteration time.
void countChannelSeconds(benchmark::State& state, const juce::AudioBuffer<float>& input)
{
    const double channelSeconds = input.getNumChannels() * input.getNumSamples() / kFrom;
    state.counters["s_per_channel_s"] = benchmark::Counter(
        channelSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SoxrEngine(benchmark::State& state)
{
    const auto input = noise(2, 10.0);
    for (auto _ : state)
    {
        juce::AudioBuffer<float> out(2, convertedLength(input.getNumSamples(), kFrom, kTo));
        out.clear();
        benchmark::DoNotOptimize(convertWithSoxr(input, out, kFrom, kTo));
    }
    countChannelSeconds(state, input);
}
BENCHMARK(BM_SoxrEngine)->Unit(benchmark::kMillisecond);

void BM_WindowedSincEngine(benchmark::State& state)
{
    const auto input = noise(2, 2.0);
    for (auto _ : state)
    {
        juce::AudioBuffer<float> out(2, convertedLength(input.getNumSamples(), kFrom, kTo));
        benchmark::DoNotOptimize(resampleWindowedSinc(input, out, kFrom, kTo));
    }
    countChannelSeconds(state, input);
}
BENCHMARK(BM_WindowedSincEngine)->Unit(benchmark::kMillisecond);

void BM_Reverb(benchmark::State& state)
{
    const auto input = noise(2, 10.0);
    for (auto _ : state)
    {
        Reverb reverb;
        benchmark::DoNotOptimize(reverb.applyReverb(input, { 0.8f, 0.4f, 0.4f, 20.0f, 0.7f }, kFrom));
    }
    countChannelSeconds(state, input);
}
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond);

// One minute of stereo converted in memory by convertSampleRate and by the sox program from a
// float WAV to a float WAV (its very-high-quality, linear-phase rate effect); sox's time
// includes starting the process and the file input and output.
void BM_ConverterAgainstSoxProgram(benchmark::State& state)
{
    const auto input = noise(2, 60.0);
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("orvo-bench-", "");
    folder.createDirectory();
    const auto in = folder.getChildFile("in.wav"), out = folder.getChildFile("out.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(new juce::FileOutputStream(in), kFrom, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer(input, 0, input.getNumSamples());
    }
    const std::string command = "sox -V1 -D '" + in.getFullPathName().toStdString() + "' -e floating-point -b 32 '"
                                + out.getFullPathName().toStdString() + "' rate -v -L 48000";
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, soxSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(convertSampleRate(input, kFrom, kTo));
        const auto middle = Clock::now();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("sox failed");
            break;
        }
        const auto end = Clock::now();
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        soxSeconds += std::chrono::duration<double>(end - middle).count();
    }
    folder.deleteRecursively();
    const double iterations = static_cast<double>(state.iterations());
    state.counters["orvo_ms"] = 1000.0 * oursSeconds / iterations;
    state.counters["sox_ms"] = 1000.0 * soxSeconds / iterations;
    state.counters["orvo_over_sox"] = oursSeconds / soxSeconds;
}
BENCHMARK(BM_ConverterAgainstSoxProgram)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
