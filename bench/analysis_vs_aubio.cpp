// CPU cost of the analysis, the structural map and a 4-bar Drum Loop, against aubio.
//
// First, in this process: the whole analysis (measurement and class, as `orvo-cli analyse`
// runs it) of 5 s, 30 s and 10 min, the structural map of 5 s and 30 s, and a 4-bar Drum Loop
// at 128 BPM from a 2 s and a 30 s source, each as seconds of audio per CPU second.
//
// Then, as whole processes on the same material written to 16-bit WAV files: `orvo-cli analyse`,
// `dna` and `render --target 4 --bars 4` of this build, the same commands of an earlier build
// when given with --before-cli=PATH (--in-process-only skips this part), and aubio's `tempo`, `onset` and `pitch` commands one after
// the other (Debian's aubio-tools). Each figure is the median CPU time (user + system) of three
// runs; the last column is orvo-cli analyse's CPU over the three aubio commands' CPU.
//
// Stereo 48 kHz material: a falling sine thump on every beat at 120 BPM, noise bursts on the
// off-beat eighths and a two-note bass line.
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "pipelines/DrumLoopPipeline.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr double rate = 48000.0;
constexpr int loopBars = 4;
constexpr float loopBpm = 128.0f;
constexpr double loopSeconds = loopBars * 4 * 60.0 / loopBpm;

juce::AudioBuffer<float> makeGroove(double seconds)
{
    const int length = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> audio(2, length);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const int eighth = static_cast<int>(rate / 4.0);
    for (int i = 0; i < length; ++i)
    {
        const int inEighth = i % eighth, eighthIndex = i / eighth;
        const float t = static_cast<float>(inEighth) / static_cast<float>(rate);
        const float hit = eighthIndex % 2 == 0
                              ? 0.8f * std::sin(6.2831853f * (55.0f + 90.0f * std::exp(-t * 30.0f)) * t) * std::exp(-t * 12.0f)
                              : noise(rng) * std::exp(-t * 50.0f);
        const double note = (eighthIndex / 16) % 2 == 0 ? 110.0 : 146.83;
        const auto bass = static_cast<float>(0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * note * i / rate));
        audio.setSample(0, i, hit + bass);
        audio.setSample(1, i, 0.9f * hit + bass);
    }
    return audio;
}

// ---------------------------------------------------------------------------------------------
// In this process

void wholeAnalysis(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const auto source = makeGroove(seconds);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::measureAndClassify(source, rate).analysis.tempoBpm);
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void structuralMap(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const auto source = makeGroove(seconds);
    const auto analysis = orvo::measureAndClassify(source, rate).analysis;
    for (auto _ : state)
        benchmark::DoNotOptimize(orvo::buildSourceDna(source, analysis, rate).loopScore);
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void drumLoop(benchmark::State& state)
{
    const auto source = makeGroove(static_cast<double>(state.range(0)));
    const auto analysis = orvo::measureAndClassify(source, rate).analysis;
    orvo::PipelineParams params;
    params.bars = loopBars;
    params.bpm = loopBpm;
    const orvo::DrumLoopPipeline pipeline;
    const std::atomic<bool> cancel { false };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pipeline.process(source, analysis, params, rate, cancel, [](float, const std::string&) {}).audio.getNumSamples());
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(loopSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(wholeAnalysis)->ArgName("source_s")->Arg(5)->Arg(30)->Arg(600)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(structuralMap)->ArgName("source_s")->Arg(5)->Arg(30)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(drumLoop)->ArgName("source_s")->Arg(2)->Arg(30)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Whole processes

/** CPU seconds (user + system) of one run of a command with its output discarded; -1 when it
    cannot be started or fails. */
double cpuSecondsOf(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/** Median CPU seconds of three runs of each command in turn; -1 when any run fails. */
double medianCpuSeconds(const std::vector<std::vector<std::string>>& commands)
{
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run)
    {
        double sum = 0.0;
        for (const auto& command : commands)
        {
            const double cpu = cpuSecondsOf(command);
            if (cpu < 0.0)
                return -1.0;
            sum += cpu;
        }
        runs.push_back(sum);
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

struct Workload
{
    std::string name;
    double audioSeconds;
    std::vector<std::string> arguments; // after the orvo-cli path
};

std::string figure(double value, const char* format)
{
    if (value < 0.0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

void compareWholeProcesses(const std::string& beforeCli)
{
    const auto folder = juce::File::createTempFile("orvo-bench");
    folder.createDirectory();
    const auto wavOf = [&](double seconds) {
        const auto file = folder.getChildFile(juce::String(seconds) + "s.wav");
        const auto audio = makeGroove(seconds);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(file.createOutputStream().release(), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        return file.getFullPathName().toStdString();
    };
    const std::string short2 = wavOf(2.0), short5 = wavOf(5.0), long30 = wavOf(30.0), long600 = wavOf(600.0);
    const std::string out = folder.getChildFile("out.wav").getFullPathName().toStdString();
    const auto render = [&](const std::string& file) {
        return std::vector<std::string> { "render", file, "--target", "4", "--bars", std::to_string(loopBars), "--bpm",
                                          figure(loopBpm, "%.0f"), "--out", out };
    };
    const std::vector<Workload> workloads {
        { "analyse 5 s", 5.0, { "analyse", short5 } },
        { "analyse 30 s", 30.0, { "analyse", long30 } },
        { "analyse 10 min", 600.0, { "analyse", long600 } },
        { "dna 5 s (analysis + map)", 5.0, { "dna", short5 } },
        { "dna 30 s (analysis + map)", 30.0, { "dna", long30 } },
        { "drum loop 4 bars, 2 s source", loopSeconds, render(short2) },
        { "drum loop 4 bars, 30 s source", loopSeconds, render(long30) },
    };
    const std::string afterCli = ORVO_CLI_PATH;

    std::printf("\nWhole processes, median CPU seconds of 3 runs (audio seconds per CPU second in brackets)\n");
    std::printf("%-32s %18s %18s %8s\n", "workload", "before", "after", "ratio");
    for (const auto& w : workloads)
    {
        const auto run = [&](const std::string& cli) {
            auto command = w.arguments;
            command.insert(command.begin(), cli);
            return medianCpuSeconds({ command });
        };
        const double before = beforeCli.empty() ? -1.0 : run(beforeCli), after = run(afterCli);
        const auto cell = [&](double cpu) {
            return cpu < 0.0 ? std::string("-") : figure(cpu, "%.3f") + " (" + figure(w.audioSeconds / cpu, "%.1f") + ")";
        };
        std::printf("%-32s %18s %18s %8s\n", w.name.c_str(), cell(before).c_str(), cell(after).c_str(),
                    before > 0.0 && after > 0.0 ? figure(before / after, "%.2fx").c_str() : "-");
        std::fflush(stdout);
    }

    std::printf("\naubio tempo + onset + pitch against orvo-cli analyse (CPU seconds)\n");
    std::printf("%-16s %10s %10s %10s %14s %14s\n", "file", "aubio", "before", "after", "before/aubio", "after/aubio");
    const std::pair<const char*, std::string> files[] = { { "5 s", short5 }, { "30 s", long30 }, { "10 min", long600 } };
    for (const auto& [name, file] : files)
    {
        const double aubio = medianCpuSeconds(
            { { "aubio", "tempo", file }, { "aubio", "onset", file }, { "aubio", "pitch", file } });
        const double before = beforeCli.empty() ? -1.0 : medianCpuSeconds({ { beforeCli, "analyse", file } });
        const double after = medianCpuSeconds({ { afterCli, "analyse", file } });
        const auto ratio = [&](double orvo) { return orvo > 0.0 && aubio > 0.0 ? figure(orvo / aubio, "%.2f") : "-"; };
        std::printf("%-16s %10s %10s %10s %14s %14s\n", name, figure(aubio, "%.3f").c_str(),
                    figure(before, "%.3f").c_str(), figure(after, "%.3f").c_str(), ratio(before).c_str(),
                    ratio(after).c_str());
        std::fflush(stdout);
    }
    folder.deleteRecursively();
}
} // namespace

int main(int argc, char** argv)
{
    // --before-cli=PATH: an orvo-cli of an earlier build, timed beside this build's.
    std::string beforeCli;
    bool inProcessOnly = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--before-cli=", 0) == 0)
            beforeCli = argument.substr(std::strlen("--before-cli="));
        else if (argument == "--in-process-only")
            inProcessOnly = true;
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!inProcessOnly)
        compareWholeProcesses(beforeCli);
    return 0;
}
