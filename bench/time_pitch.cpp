// Cost of every time-stretch and pitch-shift engine on 30 s of stereo at 48 kHz (stretched by 1.5,
// shifted by +7 semitones), per channel-second of output, with the rubberband program doing the
// same work on a WAV file in the same run; and of grain clouds eight bars long.
#include "dsp/GranularEngine.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/SpliceStretch.h"
#include "dsp/TimePitch.h"
#include "dsp/VocoderStretcher.h"
#include "support/StageTimes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <random>

using namespace orvo;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kSeconds = 30.0;
constexpr double kStretch = 1.5;
constexpr float kShift = 7.0f;

/** A stereo phrase: a slowly changing chord of harmonic tones and a decaying noise hit on every
    beat at 120 BPM, so that the engines meet both tones and transients. */
const juce::AudioBuffer<float>& phrase()
{
    static const juce::AudioBuffer<float> audio = [] {
        const int length = static_cast<int>(kSeconds * kRate), beat = static_cast<int>(kRate / 2.0);
        juce::AudioBuffer<float> out(2, length);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const double roots[] = { 110.0, 146.83, 130.81, 98.0 };
        for (int i = 0; i < length; ++i)
        {
            const double root = roots[(i / (4 * beat)) % 4], t = i / kRate;
            double tone = 0.0;
            for (const double interval : { 1.0, 1.2599, 1.4983 })
                for (int h = 1; h <= 6; ++h)
                    tone += std::sin(2.0 * juce::MathConstants<double>::pi * root * interval * h * t) / (h * 12.0);
            const float hit = noise(rng) * std::exp(-static_cast<float>(i % beat) / 2000.0f) * 0.4f;
            out.setSample(0, i, static_cast<float>(tone) + hit);
            out.setSample(1, i, static_cast<float>(tone) * 0.9f - hit);
        }
        return out;
    }();
    return audio;
}

int stretchedLength()
{
    return static_cast<int>(phrase().getNumSamples() * kStretch);
}

void countOutputChannelSeconds(benchmark::State& state, int channels, int samples)
{
    const double channelSeconds = channels * samples / kRate;
    state.counters["s_per_channel_s"] = benchmark::Counter(
        channelSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void runStretch(benchmark::State& state, const std::function<juce::AudioBuffer<float>()>& engine)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(engine());
    countOutputChannelSeconds(state, 2, stretchedLength());
}

void runShift(benchmark::State& state, const std::function<juce::AudioBuffer<float>()>& engine)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(engine());
    countOutputChannelSeconds(state, 2, phrase().getNumSamples());
}

TimePitchOptions spectralOptions()
{
    TimePitchOptions options;
    options.highQuality = true;
    return options;
}

void BM_StretchRubberBand(benchmark::State& state)
{
    runStretch(state, [] {
        juce::AudioBuffer<float> out;
        stretchWithRubberBand(phrase(), out, stretchedLength(), kRate, 0.0f, spectralOptions());
        return out;
    });
}
BENCHMARK(BM_StretchRubberBand)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StretchSegmentSplice(benchmark::State& state)
{
    runStretch(state, [] { return stretchSegments(phrase(), stretchedLength(), kRate, {}, { 38.0f, 0.62f, 5.0f, 64, true }); });
}
BENCHMARK(BM_StretchSegmentSplice)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StretchRandomPhase(benchmark::State& state)
{
    runStretch(state, [] { return stretchRandomPhase(phrase(), stretchedLength(), kRate, { 0.28f, 23063 }); });
}
BENCHMARK(BM_StretchRandomPhase)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StretchVocoder(benchmark::State& state)
{
    runStretch(state, [] { return VocoderStretcher().stretch(phrase(), stretchedLength()); });
}
BENCHMARK(BM_StretchVocoder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShiftRubberBand(benchmark::State& state)
{
    runShift(state, [] {
        juce::AudioBuffer<float> out;
        stretchWithRubberBand(phrase(), out, phrase().getNumSamples(), kRate, kShift, spectralOptions());
        return out;
    });
}
BENCHMARK(BM_ShiftRubberBand)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShiftPhaseVocoder(benchmark::State& state)
{
    runShift(state, [] { return PhaseVocoder().shiftSemitones(phrase(), kShift); });
}
BENCHMARK(BM_ShiftPhaseVocoder)->Unit(benchmark::kMillisecond)->Iterations(1);

/** Processor seconds the rubberband program (finer engine) takes for the same work on a float
    WAV, including its start and the file input and output; negative when it fails. Processor
    time, not wall time, keeps the comparison fair on a busy machine. */
double rubberBandProgramSeconds(const juce::StringArray& ratioArguments)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("orvo-bench-", "");
    folder.createDirectory();
    const auto in = folder.getChildFile("in.wav"), out = folder.getChildFile("out.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(in), kRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer(phrase(), 0, phrase().getNumSamples());
    }
    juce::StringArray command { "rubberband", "-3", "-q" };
    command.addArray(ratioArguments);
    command.add(in.getFullPathName());
    command.add(out.getFullPathName());
    const double before = bench::childrenCpuSeconds();
    juce::ChildProcess process;
    const bool ran = process.start(command) && process.waitForProcessToFinish(600000) && process.getExitCode() == 0;
    const double seconds = bench::childrenCpuSeconds() - before;
    folder.deleteRecursively();
    return ran ? seconds : -1.0;
}

/** Our spectral engine and the rubberband program on the same work, one after the other, in
    processor seconds. */
void compareWithProgram(benchmark::State& state, float semitones, double timeRatio, const juce::StringArray& arguments)
{
    double oursSeconds = 0.0, programSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = bench::processCpuSeconds();
        juce::AudioBuffer<float> out;
        const int target = static_cast<int>(phrase().getNumSamples() * timeRatio);
        benchmark::DoNotOptimize(stretchWithRubberBand(phrase(), out, target, kRate, semitones, spectralOptions()));
        oursSeconds += bench::processCpuSeconds() - start;
        const double program = rubberBandProgramSeconds(arguments);
        if (program < 0.0)
        {
            state.SkipWithError("the rubberband program failed");
            return;
        }
        programSeconds += program;
    }
    state.counters["orvo_s"] = oursSeconds;
    state.counters["program_s"] = programSeconds;
    state.counters["orvo_over_program"] = oursSeconds / programSeconds;
}

void BM_StretchAgainstRubberBandProgram(benchmark::State& state)
{
    compareWithProgram(state, 0.0f, kStretch, { "-t", juce::String(kStretch) });
}
BENCHMARK(BM_StretchAgainstRubberBandProgram)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShiftAgainstRubberBandProgram(benchmark::State& state)
{
    compareWithProgram(state, kShift, 1.0, { "-p", juce::String(kShift) });
}
BENCHMARK(BM_ShiftAgainstRubberBandProgram)->Unit(benchmark::kMillisecond)->Iterations(1);

/** Eight bars at 120 BPM: 16 s. Argument 0: a cloud sweeping through the source; 1: a chord of
    three voices. */
void BM_GrainCloudEightBars(benchmark::State& state)
{
    const int length = static_cast<int>(16.0 * kRate);
    const GrainSettings settings { 80.0f, 0.7f, 0.3f, 0.1f, 0.5f, 11 };
    const std::vector<float> sweep { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    for (auto _ : state)
    {
        GranularEngine engine;
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(engine.renderCloudAlongCurve(phrase(), length, sweep, settings, kRate));
        else
            benchmark::DoNotOptimize(engine.renderVoices(phrase(), length, settings, 48, { 0, 7, 12 }, 10.0f, kRate, 110.0f));
    }
    countOutputChannelSeconds(state, 2, length);
}
BENCHMARK(BM_GrainCloudEightBars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
