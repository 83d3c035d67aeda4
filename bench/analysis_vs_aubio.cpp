// CPU cost of the analysis, the structural map and a 4-bar Drum Loop, against aubio.
//
// First, in this process: the whole analysis (measurement and class, as `orvo-cli analyse`
// runs it) of 5 s, 30 s and 10 min, the structural map of 5 s and 30 s, and a 4-bar Drum Loop
// at 128 BPM from a 2 s and a 30 s source, each as seconds of audio per CPU second.
//
// Then as whole processes, on the same material written to 16-bit WAV files: `orvo-cli
// analyse`, `dna` and `render --target 4 --bars 4` of this build and, with
// --before-cli=PATH, of an earlier build, and aubio's `tempo`, `onset` and `pitch` commands
// (Debian's aubio-tools) one after the other on the analysed files. Each figure is the median
// CPU time (user + system) of three rounds; the last column is orvo-cli analyse's CPU over
// aubio's. --in-process-only skips this part.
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

using Command = std::vector<std::string>;

/** Median CPU seconds of each entry (commands whose CPU is summed) over three rounds; within a
    round the entries run in turn, so a drift of the machine's speed touches all of them alike.
    -1 for an entry without commands or with a failed run. */
std::vector<double> medianCpuSeconds(const std::vector<std::vector<Command>>& entries)
{
    constexpr int rounds = 3;
    std::vector<std::vector<double>> runs(entries.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t e = 0; e < entries.size(); ++e)
        {
            double sum = entries[e].empty() ? -1.0 : 0.0;
            for (const auto& command : entries[e])
            {
                const double cpu = sum < 0.0 ? -1.0 : cpuSecondsOf(command);
                sum = cpu < 0.0 ? -1.0 : sum + cpu;
            }
            runs[e].push_back(sum);
        }
    std::vector<double> medians;
    for (auto& r : runs)
    {
        std::sort(r.begin(), r.end());
        medians.push_back(r.front() < 0.0 ? -1.0 : r[rounds / 2]);
    }
    return medians;
}

struct Workload
{
    std::string name;
    double audioSeconds;
    Command arguments;     // after the orvo-cli path
    std::string aubioFile; // for the analysis: the file aubio's commands measure
};

std::string figure(double value, const char* format)
{
    if (value < 0.0)
        return "-";
    char text[48];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string ratio(double numerator, double denominator)
{
    return numerator > 0.0 && denominator > 0.0 ? figure(numerator / denominator, "%.2f") : "-";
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
        return Command { "render", file, "--target", "4", "--bars", std::to_string(loopBars), "--bpm",
                         figure(loopBpm, "%.0f"), "--out", out };
    };
    const std::vector<Workload> workloads {
        { "analyse 5 s", 5.0, { "analyse", short5 }, short5 },
        { "analyse 30 s", 30.0, { "analyse", long30 }, long30 },
        { "analyse 10 min", 600.0, { "analyse", long600 }, long600 },
        { "dna 5 s (analysis + map)", 5.0, { "dna", short5 }, "" },
        { "dna 30 s (analysis + map)", 30.0, { "dna", long30 }, "" },
        { "drum loop 4 bars, 2 s source", loopSeconds, render(short2), "" },
        { "drum loop 4 bars, 30 s source", loopSeconds, render(long30), "" },
    };
    const std::string afterCli = ORVO_CLI_PATH;

    std::printf("\nWhole processes: median CPU seconds of 3 rounds, audio seconds per CPU second in brackets.\n"
                "aubio: its tempo, onset and pitch commands one after the other on the same file.\n");
    std::printf("%-31s %17s %17s %13s %9s %12s\n", "workload", "before", "after", "before/after", "aubio",
                "after/aubio");
    for (const auto& w : workloads)
    {
        const auto orvo = [&](const std::string& cli) {
            auto command = w.arguments;
            command.insert(command.begin(), cli);
            return cli.empty() ? std::vector<Command> {} : std::vector<Command> { command };
        };
        std::vector<Command> aubio;
        if (!w.aubioFile.empty())
            for (const char* tool : { "tempo", "onset", "pitch" })
                aubio.push_back({ "aubio", tool, w.aubioFile });
        const auto cpu = medianCpuSeconds({ orvo(beforeCli), orvo(afterCli), aubio });
        const auto cell = [&](double seconds) {
            return seconds < 0.0 ? std::string("-") : figure(seconds, "%.3f") + " (" + figure(w.audioSeconds / seconds, "%.1f") + ")";
        };
        std::printf("%-31s %17s %17s %13s %9s %12s\n", w.name.c_str(), cell(cpu[0]).c_str(), cell(cpu[1]).c_str(),
                    ratio(cpu[0], cpu[1]).c_str(), figure(cpu[2], "%.3f").c_str(), ratio(cpu[1], cpu[2]).c_str());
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
