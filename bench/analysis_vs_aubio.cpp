// CPU cost of the analysis, the structural map and a 4-bar Drum Loop, against aubio.
//
// First as whole processes, on 16-bit WAV files of the material: `orvo-cli analyse`, `dna`,
// `render --target 4 --bars 4` and a `generate --quality 3` Drum Loop of the 10-minute file, of
// this build and, with --before-cli=PATH, of an earlier build; aubio's `tempo`, `onset` and
// `pitch` commands (Debian's aubio-tools) one after the other on the analysed files, and its C
// tools aubiotrack, aubioonset and aubiopitch the same way. Each figure is the median CPU time
// (user + system) and peak memory of three rounds, the entries of a round run in turn; the
// ratios set orvo-cli's CPU against aubio's. The goals for the 10-minute file close this part:
// the analysis's CPU and memory against aubio's C tools, the structural map's memory in float
// copies of the source, and the Generate's peak against 2 GiB. --in-process-only skips it.
//
// Then in this process: the whole analysis (measurement and class, as `orvo-cli analyse` runs
// it) of 5 s, 30 s and 10 min, the structural map of 5 s and 30 s, and a 4-bar Drum Loop at
// 128 BPM from a 2 s and a 30 s source, each as seconds of audio per CPU second.
//
// Stereo 48 kHz material: a falling sine thump on every beat at 120 BPM, noise bursts on the
// off-beat eighths and a two-note bass line.
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "pipelines/DrumLoopPipeline.h"
#include "support/ProcessCost.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int loopBars = 4;
constexpr float loopBpm = 128.0f;
constexpr double loopSeconds = loopBars * 4 * 60.0 / loopBpm;

/** The groove, a block at a time: the block's samples from sample `first` on, the noise drawn
    from `rng` in sample order, so that blocks written one after the other make the whole. */
void fillGroove(juce::AudioBuffer<float>& block, int64_t first, std::mt19937& rng)
{
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const int eighth = static_cast<int>(rate / 4.0);
    for (int j = 0; j < block.getNumSamples(); ++j)
    {
        const int64_t i = first + j;
        const auto inEighth = static_cast<int>(i % eighth), eighthIndex = static_cast<int>(i / eighth);
        const float t = static_cast<float>(inEighth) / static_cast<float>(rate);
        const float hit = eighthIndex % 2 == 0
                              ? 0.8f * std::sin(6.2831853f * (55.0f + 90.0f * std::exp(-t * 30.0f)) * t) * std::exp(-t * 12.0f)
                              : noise(rng) * std::exp(-t * 50.0f);
        const double note = (eighthIndex / 16) % 2 == 0 ? 110.0 : 146.83;
        const auto bass = static_cast<float>(0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * note * static_cast<double>(i) / rate));
        block.setSample(0, j, hit + bass);
        block.setSample(1, j, 0.9f * hit + bass);
    }
}

juce::AudioBuffer<float> makeGroove(double seconds)
{
    juce::AudioBuffer<float> audio(2, static_cast<int>(seconds * rate));
    std::mt19937 rng(7);
    fillGroove(audio, 0, rng);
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

using orvo::bench::ProcessCost;
using orvo::bench::costOf;

using Command = std::vector<std::string>;

/** Per entry (commands run one after the other: their CPU summed, the largest peak kept), the
    medians over three rounds; within a round the entries run in turn, so a drift of the
    machine's speed touches all of them alike. -1 for an entry without commands or with a
    failed run. */
std::vector<ProcessCost> medianCosts(const std::vector<std::vector<Command>>& entries)
{
    constexpr int rounds = 3;
    std::vector<std::vector<ProcessCost>> runs(entries.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t e = 0; e < entries.size(); ++e)
        {
            ProcessCost sum { entries[e].empty() ? -1.0 : 0.0, 0.0 };
            for (const auto& command : entries[e])
            {
                const auto cost = sum.cpu < 0.0 ? ProcessCost {} : costOf(command);
                sum = cost.cpu < 0.0 ? ProcessCost {} : ProcessCost { sum.cpu + cost.cpu, std::max(sum.peakMiB, cost.peakMiB) };
            }
            runs[e].push_back(sum);
        }
    std::vector<ProcessCost> medians;
    for (auto& r : runs)
    {
        const auto median = [&r](auto field) {
            std::vector<double> values;
            for (const auto& cost : r)
                values.push_back(cost.*field);
            std::sort(values.begin(), values.end());
            return values.front() < 0.0 ? -1.0 : values[rounds / 2];
        };
        medians.push_back({ median(&ProcessCost::cpu), median(&ProcessCost::peakMiB) });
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

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

/** The figures the goals are read from, by workload name. */
struct Goals
{
    ProcessCost analyse600, aubioTools600, dna600, generate600;
    double sourceFloatMiB = 0.0; // one float copy of the 10-minute source

    void print() const
    {
        std::printf("\nGoals (10-minute stereo 48 kHz source):\n");
        const double cpuRatio = analyse600.cpu / aubioTools600.cpu;
        std::printf("  analysis CPU %.2fx aubio's three C tools (goal: at most 0.5x): %s\n", cpuRatio,
                    verdict(analyse600.cpu > 0.0 && cpuRatio <= 0.5));
        const double memoryLimit = 2.0 * aubioTools600.peakMiB + sourceFloatMiB;
        std::printf("  analysis peak %.0f MiB (goal: at most twice aubio's %.0f MiB plus the %.0f MiB of the source "
                    "as floats, %.0f MiB): %s\n",
                    analyse600.peakMiB, aubioTools600.peakMiB, sourceFloatMiB, memoryLimit,
                    verdict(analyse600.peakMiB > 0.0 && analyse600.peakMiB <= memoryLimit));
        const double mapMiB = dna600.peakMiB - analyse600.peakMiB;
        std::printf("  structural map: dna peak %.0f MiB, %.0f MiB above the analysis, %.1f float copies of the source "
                    "(goal: at most 4): %s\n",
                    dna600.peakMiB, mapMiB, mapMiB / sourceFloatMiB, verdict(dna600.peakMiB > 0.0 && mapMiB <= 4.0 * sourceFloatMiB));
        std::printf("  generate --quality 3 of a Drum Loop: peak %.0f MiB (goal: within 2 GiB): %s\n",
                    generate600.peakMiB, verdict(generate600.peakMiB > 0.0 && generate600.peakMiB <= 2048.0));
    }
};

void compareWholeProcesses(const std::string& beforeCli)
{
    const auto folder = juce::File::createTempFile("orvo-bench");
    folder.createDirectory();
    // Written a block at a time, so that this process never holds a long source.
    const auto wavOf = [&](double seconds) {
        const auto file = folder.getChildFile(juce::String(seconds) + "s.wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(file.createOutputStream().release(), rate, 2, 16, {}, 0));
        std::mt19937 rng(7);
        juce::AudioBuffer<float> block(2, 1 << 16);
        const auto length = static_cast<int64_t>(seconds * rate);
        for (int64_t first = 0; first < length; first += block.getNumSamples())
        {
            block.setSize(2, static_cast<int>(std::min<int64_t>(block.getNumSamples(), length - first)), true);
            fillGroove(block, first, rng);
            writer->writeFromAudioSampleBuffer(block, 0, block.getNumSamples());
        }
        return file.getFullPathName().toStdString();
    };
    const std::string short2 = wavOf(2.0), short5 = wavOf(5.0), long30 = wavOf(30.0), long600 = wavOf(600.0);
    const std::string out = folder.getChildFile("out.wav").getFullPathName().toStdString();
    const std::string outFolder = folder.getChildFile("generated").getFullPathName().toStdString();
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
        { "dna 10 min (analysis + map)", 600.0, { "dna", long600 }, "" },
        { "drum loop 4 bars, 2 s source", loopSeconds, render(short2), "" },
        { "drum loop 4 bars, 30 s source", loopSeconds, render(long30), "" },
        { "generate --quality 3, 10 min", loopSeconds,
          { "generate", long600, "--mode", "generate", "--quality", "3", "--target", "4", "--bars",
            std::to_string(loopBars), "--bpm", figure(loopBpm, "%.0f"), "--out", outFolder },
          "" },
    };
    const std::string afterCli = ORVO_CLI_PATH;

    double load[3] {};
    getloadavg(load, 3);
    std::printf("\nWhole processes: median CPU seconds of 3 rounds (audio seconds per CPU second in brackets) and "
                "median peak memory in MiB; load average %.1f on %d CPUs.\n"
                "aubio: its tempo, onset and pitch commands one after the other on the same file; aubio C tools: "
                "aubiotrack, aubioonset and aubiopitch the same way (their peak is the largest of the three).\n",
                load[0], juce::SystemStats::getNumCpus());
    std::printf("%-31s %17s %17s %13s %9s %12s %10s %12s %8s %8s\n", "workload", "before", "after", "before/after",
                "aubio", "after/aubio", "C tools", "after/tools", "peak", "tools");
    Goals goals;
    goals.sourceFloatMiB = 600.0 * rate * 2.0 * sizeof(float) / (1024.0 * 1024.0);
    for (const auto& w : workloads)
    {
        const auto orvo = [&](const std::string& cli) {
            auto command = w.arguments;
            command.insert(command.begin(), cli);
            return cli.empty() ? std::vector<Command> {} : std::vector<Command> { command };
        };
        std::vector<Command> aubio, aubioTools;
        if (!w.aubioFile.empty())
        {
            for (const char* tool : { "tempo", "onset", "pitch" })
                aubio.push_back({ "aubio", tool, w.aubioFile });
            for (const char* tool : { "aubiotrack", "aubioonset", "aubiopitch" })
                aubioTools.push_back({ tool, "-i", w.aubioFile });
        }
        const auto cost = medianCosts({ orvo(beforeCli), orvo(afterCli), aubio, aubioTools });
        const auto cell = [&](double seconds) {
            return seconds < 0.0 ? std::string("-") : figure(seconds, "%.3f") + " (" + figure(w.audioSeconds / seconds, "%.1f") + ")";
        };
        std::printf("%-31s %17s %17s %13s %9s %12s %10s %12s %8s %8s\n", w.name.c_str(), cell(cost[0].cpu).c_str(),
                    cell(cost[1].cpu).c_str(), ratio(cost[0].cpu, cost[1].cpu).c_str(), figure(cost[2].cpu, "%.3f").c_str(),
                    ratio(cost[1].cpu, cost[2].cpu).c_str(), figure(cost[3].cpu, "%.3f").c_str(),
                    ratio(cost[1].cpu, cost[3].cpu).c_str(), figure(cost[1].peakMiB, "%.0f").c_str(),
                    figure(cost[3].peakMiB, "%.0f").c_str());
        std::fflush(stdout);
        if (w.name == "analyse 10 min")
        {
            goals.analyse600 = cost[1];
            goals.aubioTools600 = cost[3];
        }
        if (w.name == "dna 10 min (analysis + map)")
            goals.dna600 = cost[1];
        if (w.name == "generate --quality 3, 10 min")
            goals.generate600 = cost[1];
    }
    goals.print();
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
    // The whole processes first, while this process is small (see costOf).
    if (!inProcessOnly)
        compareWholeProcesses(beforeCli);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
