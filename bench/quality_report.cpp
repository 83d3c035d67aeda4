// The quality report of one result, a 4-bar stereo 48 kHz drum loop at 120 BPM (8 s): the
// loudness measurement alone (the meter with true peak, the estimate), the full report (the
// eight checks, the loudness, target fit and balance), and ffmpeg's EBU R128 meter with true
// peak on the same audio as a file in the same run, as ratios of wall-clock and of CPU time.
// ffmpeg's time includes starting the process and reading the file.
#include "model/Records.h"
#include "render/quality/Loudness.h"
#include "render/quality/QualityReport.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;

/** Noise-burst hits on every beat and a bass line, stereo. */
juce::AudioBuffer<float> drumLoop(int bars)
{
    const int beat = static_cast<int>(rate * 60.0 / 120.0);
    juce::AudioBuffer<float> audio(2, bars * 4 * beat);
    std::mt19937 random(20u);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double note = (i / (4 * beat)) % 2 == 0 ? 55.0 : 73.42;
        const float bass = 0.3f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * note * i / rate));
        const float hit = 0.5f * std::exp(-static_cast<float>(i % beat) / 2400.0f);
        audio.setSample(0, i, bass + hit * noise(random));
        audio.setSample(1, i, bass + hit * noise(random));
    }
    return audio;
}

orvo::PipelineParams fourBars()
{
    orvo::PipelineParams params;
    params.bars = 4;
    params.bpm = 120.0f;
    params.targetVariant = orvo::VariantDrumLoop;
    return params;
}

void BM_LoudnessMeasurement(benchmark::State& state)
{
    const auto audio = drumLoop(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::measureLoudness(audio, rate).integrated);
    state.counters["audio_s_per_s"] = benchmark::Counter(audio.getNumSamples() / rate,
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoudnessMeasurement)->Unit(benchmark::kMillisecond);

void BM_FullReport(benchmark::State& state)
{
    const auto audio = drumLoop(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::buildQualityReport(audio, orvo::DrumLoop, fourBars(), rate).overall);
    state.counters["audio_s_per_s"] = benchmark::Counter(audio.getNumSamples() / rate,
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullReport)->Unit(benchmark::kMillisecond);

bool runFfmpegMeter(const juce::File& file)
{
    juce::ChildProcess ffmpeg;
    const juce::StringArray command { "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(),
                                      "-af", "ebur128=peak=true", "-f", "null", "-" };
    if (!ffmpeg.start(command, juce::ChildProcess::wantStdErr))
        return false;
    ffmpeg.readAllProcessOutput();
    return ffmpeg.waitForProcessToFinish(60000) && ffmpeg.getExitCode() == 0;
}

// Wall-clock times, and CPU times (this thread's; ffmpeg's as a waited-for child), so that the
// ratio also holds on a busy machine.
void BM_ReportAgainstFfmpegMeter(benchmark::State& state)
{
    const auto audio = drumLoop(4);
    const juce::TemporaryFile wav(".wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::FileOutputStream(wav.getFile()), rate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    using Clock = std::chrono::steady_clock;
    double reportSeconds = 0.0, meterSeconds = 0.0, reportCpu = 0.0, meterCpu = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const double startCpu = orvo::bench::threadCpuSeconds();
        benchmark::DoNotOptimize(orvo::buildQualityReport(audio, orvo::DrumLoop, fourBars(), rate).overall);
        reportCpu += orvo::bench::threadCpuSeconds() - startCpu;
        const auto middle = Clock::now();
        const double childrenBefore = orvo::bench::childrenCpuSeconds();
        if (!runFfmpegMeter(wav.getFile()))
        {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        meterCpu += orvo::bench::childrenCpuSeconds() - childrenBefore;
        reportSeconds += std::chrono::duration<double>(middle - start).count();
        meterSeconds += std::chrono::duration<double>(Clock::now() - middle).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["report_ms"] = 1000.0 * reportSeconds / iterations;
    state.counters["ffmpeg_meter_ms"] = 1000.0 * meterSeconds / iterations;
    state.counters["report_over_ffmpeg"] = reportSeconds / meterSeconds;
    state.counters["report_cpu_ms"] = 1000.0 * reportCpu / iterations;
    state.counters["ffmpeg_cpu_ms"] = 1000.0 * meterCpu / iterations;
    state.counters["report_over_ffmpeg_cpu"] = reportCpu / meterCpu;
}
BENCHMARK(BM_ReportAgainstFfmpegMeter)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
