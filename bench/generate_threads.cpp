// The `orvo-cli generate` job of a producer with a long loop, on 1, 2, 4 and 8 candidate
// threads: a 4-bar Drum Loop at Normal (Generate, 8 candidates, seed 42, 128 BPM) from 30 s of
// the GMRockKit rock beat (stereo, 44.1 kHz, written as a 32-bit float WAV at run time).
//
// First the built orvo-cli as whole processes, the four thread counts in turn in every round,
// so that a drift of the machine's speed touches all of them alike: wall and CPU time (user +
// system) as min / median / max, and the speed-up against one thread as the median of the
// rounds' ratios of wall time.
//
// Then the same job stage by stage, as orvo-cli runs it (load, analysis, preparation up to the
// first candidate with the structural map, the candidates, choice and publishing of the four
// variations, writing the WAV files side by side), each run in a fresh process of this program
// like the tool's: wall and CPU time per stage and the CPU that ran outside the candidate pool's jobs and
// tasks. The serial share s is that CPU over the job's CPU; Amdahl's bound 1 / (s + (1 - s) / n)
// is what n threads could give at best with it. The SHA-256 of the four variations must be the
// same on every thread count.
//
// Options: --rounds R (default 5), --in-process-only, --cli PATH (default: this build's
// orvo-cli). The load average is printed with the figures: on a shared machine, read the CPU
// times, the serial share and the paired ratios. Exit status 1 when a job fails or the
// variations differ between thread counts.
#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "files/WavFiles.h"
#include "render/RenderEngine.h"
#include "tools/orvo-cli/CallQueue.h"
#include "support/ProcessCost.h"
#include "support/RockBeat.h"
#include "support/StageTimes.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace orvo;
using Clock = std::chrono::steady_clock;

constexpr int threadCounts[] { 1, 2, 4, 8 };
constexpr double sourceSeconds = 30.0;

enum Stage
{
    loadStage,
    analysisStage,
    prepareStage,
    candidatesStage,
    publishStage,
    writeStage,
    stageCount
};

constexpr const char* stageNames[stageCount] { "load",           "analysis", "prepare (copy, map)", "candidates",
                                               "pick + publish", "write WAVs" };

struct Spread
{
    double min = 0.0, median = 0.0, max = 0.0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return { values.front(), values[values.size() / 2], values.back() };
}

double loadAverage()
{
    double load[3] {};
    getloadavg(load, 3);
    return load[0];
}

double amdahlBound(double serialShare, int threads)
{
    return 1.0 / (serialShare + (1.0 - serialShare) / threads);
}

// One job in this process -------------------------------------------------------------------

/** Wall time, CPU of the process and CPU of the pool's work at one moment. */
struct Mark
{
    Clock::time_point wall;
    double cpu = 0.0, poolCpu = 0.0;
};

Mark markNow()
{
    return { Clock::now(), bench::processCpuSeconds(), RenderJobPool::cpuSecondsInWork() };
}

struct StageFigures
{
    double wall = 0.0, cpu = 0.0, outsidePool = 0.0;
};

std::string sha256Of(const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock bytes;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        bytes.append(audio.getReadPointer(c), sizeof(float) * static_cast<size_t>(audio.getNumSamples()));
    return juce::SHA256(bytes).toHexString().substring(0, 16).toStdString();
}

/** Writes a 32-bit float WAV and syncs it, as orvo-cli does; false on a failure. */
bool writeSynced(const std::string& path, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryOutputStream encoded;
    if (!encodeWav(encoded, audio, rate, 32))
        return false;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    const bool written = ::write(file, encoded.getData(), encoded.getDataSize())
                             == static_cast<ssize_t>(encoded.getDataSize())
                         && ::fsync(file) == 0;
    return ::close(file) == 0 && written;
}

/** Runs the job once, as orvo-cli generate does, and prints one line per stage ("stage WALL CPU
    OUTSIDE") and the variations' hashes ("hashes ..."); exit status 1 when it fails. */
int runOneJob(int threads, const std::string& sourcePath, const std::string& outFolder)
{
    std::vector<Mark> marks { markNow() };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto loaded = loadAudioFile(formats, juce::File(sourcePath));
    marks.push_back(markNow());
    const auto records = measureAndClassify(loaded.audio, loaded.sampleRate);
    marks.push_back(markNow());

    PipelineParams recipe;
    recipe.targetVariant = VariantDrumLoop;
    recipe.quality = 1;
    CallQueue messages;
    std::optional<RenderJobResult> outcome;
    auto engine = std::make_unique<RenderEngine>(RenderEngine::Services { .post = messages.poster(),
                                                                          .candidateThreads = threads });
    engine->submitJob(
        loaded.audio, records.analysis, records.classification, DrumLoop, recipe, loaded.sampleRate,
        GenerateRender,
        [&outcome](RenderJobResult result) { outcome = std::move(result); },
        [&marks](float, const std::string& text) {
            if (text.starts_with("Queued") || text == "Scoring complete" || text == "Cancelled")
                marks.push_back(markNow());
        });
    messages.runUntil([&outcome] { return outcome.has_value(); });
    marks.push_back(markNow());
    if (!outcome->ok || !outcome->hasVariations || marks.size() != publishStage + 2)
    {
        std::printf("failed %s\n", outcome->ok ? "fewer than four candidates kept" : outcome->message.c_str());
        return 1;
    }

    const auto& v = outcome->variations;
    std::array<bool, VariationSet::count> written {};
    std::vector<std::function<void()>> writes;
    for (size_t i = 0; i < VariationSet::count; ++i)
        writes.emplace_back([&, i] {
            const auto& variation = outcome->variations[i];
            written[i] = writeSynced(outFolder + "/" + std::to_string(variation.seed) + ".wav", variation.audio,
                                     loaded.sampleRate);
        });
    engine.reset(); // the tool's own threads for the files, once the engine's are gone
    RenderJobPool(threads).runTogether(writes);
    marks.push_back(markNow());
    if (std::find(written.begin(), written.end(), false) != written.end())
        return std::printf("failed writing into %s\n", outFolder.c_str()), 1;
    std::string hashes;
    for (const auto* variation : { &v.A, &v.B, &v.C, &v.D })
        hashes += sha256Of(variation->audio) + " ";

    for (size_t s = 0; s + 1 < marks.size(); ++s)
    {
        const double cpu = marks[s + 1].cpu - marks[s].cpu;
        const double pool = marks[s + 1].poolCpu - marks[s].poolCpu;
        std::printf("stage %.6f %.6f %.6f\n", std::chrono::duration<double>(marks[s + 1].wall - marks[s].wall).count(),
                    cpu, cpu - pool);
    }
    std::printf("hashes %s\n", hashes.c_str());
    return 0;
}

// Runs of whole processes -------------------------------------------------------------------

struct StagedRun
{
    std::array<StageFigures, stageCount> stages {};
    std::string hashes;
    bool ok = false;

    double total(double StageFigures::*field) const
    {
        double sum = 0.0;
        for (const auto& stage : stages)
            sum += stage.*field;
        return sum;
    }
    double serialShare() const { return total(&StageFigures::outsidePool) / std::max(total(&StageFigures::cpu), 1e-9); }
};

/** One staged job in a fresh process of this program. */
StagedRun runStaged(const std::string& self, int threads, const juce::File& source, const juce::File& out)
{
    out.deleteRecursively();
    out.createDirectory();
    const auto command = "'" + self + "' --job " + std::to_string(threads) + " '"
                         + source.getFullPathName().toStdString() + "' '" + out.getFullPathName().toStdString() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    StagedRun run;
    if (pipe == nullptr)
        return run;
    char line[512];
    size_t stage = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr)
    {
        StageFigures f;
        if (stage < stageCount && std::sscanf(line, "stage %lf %lf %lf", &f.wall, &f.cpu, &f.outsidePool) == 3)
            run.stages[stage++] = f;
        else if (std::strncmp(line, "hashes ", 7) == 0)
            run.hashes = line + 7;
        else
            std::printf("    %s", line);
    }
    run.ok = ::pclose(pipe) == 0 && stage == stageCount;
    return run;
}

std::vector<std::string> cliCommand(const std::string& cli, const juce::File& source, int threads,
                                    const juce::File& out)
{
    return { cli,         "generate", source.getFullPathName().toStdString(),
             "--target",  "4",        "--quality",
             "1",         "--mode",   "generate",
             "--threads", std::to_string(threads), "--out",
             out.getFullPathName().toStdString() };
}

void printSpread(const char* format, const Spread& s)
{
    std::printf(format, s.min, s.median, s.max);
}

/** Whole orvo-cli processes: wall and CPU per thread count and the paired speed-up. */
bool printCliRuns(const std::string& cli, const juce::File& source, const juce::File& out, int rounds)
{
    std::printf("orvo-cli generate SOURCE --target 4 --quality 1 --mode generate --threads T --out DIR, %d rounds "
                "(load average %.1f)\n",
                rounds, loadAverage());
    std::array<std::vector<double>, std::size(threadCounts)> walls, cpus, speedUps;
    for (int round = 0; round < rounds; ++round)
        for (size_t t = 0; t < std::size(threadCounts); ++t)
        {
            out.deleteRecursively();
            const auto cost = bench::costOf(cliCommand(cli, source, threadCounts[t], out));
            if (cost.cpu < 0.0)
                return std::printf("  orvo-cli failed on %d threads\n", threadCounts[t]), false;
            walls[t].push_back(cost.wall);
            cpus[t].push_back(cost.cpu);
            speedUps[t].push_back(walls[0].back() / cost.wall);
        }
    std::printf("  threads  wall s min / median / max   CPU s min / median / max   speed-up (median of rounds)\n");
    for (size_t t = 0; t < std::size(threadCounts); ++t)
    {
        std::printf("  %7d  ", threadCounts[t]);
        printSpread("%6.2f / %6.2f / %6.2f   ", spreadOf(walls[t]));
        printSpread("%6.2f / %6.2f / %6.2f   ", spreadOf(cpus[t]));
        std::printf("%.2fx\n", spreadOf(speedUps[t]).median);
    }
    std::printf("  (load average %.1f at the end)\n\n", loadAverage());
    return true;
}

void printStageTable(const StagedRun& run, int threads)
{
    std::printf("  stages on %d thread%s (the run of median wall time):\n", threads, threads == 1 ? "" : "s");
    std::printf("    %-22s %8s %8s %18s\n", "stage", "wall s", "CPU s", "CPU outside pool s");
    for (size_t s = 0; s < stageCount; ++s)
        std::printf("    %-22s %8.3f %8.3f %18.3f\n", stageNames[s], run.stages[s].wall, run.stages[s].cpu,
                    run.stages[s].outsidePool);
    std::printf("    %-22s %8.3f %8.3f %18.3f\n", "job", run.total(&StageFigures::wall), run.total(&StageFigures::cpu),
                run.total(&StageFigures::outsidePool));
}

/** Staged runs: wall, CPU and serial share per thread count, the speed-ups against Amdahl's
    bound, and the stage tables of one and four threads. */
bool printStagedRuns(const std::string& self, const juce::File& source, const juce::File& out, int rounds)
{
    std::printf("The same job stage by stage, one fresh process per run, %d rounds (load average %.1f)\n", rounds,
                loadAverage());
    std::array<std::vector<StagedRun>, std::size(threadCounts)> runs;
    for (int round = 0; round < rounds; ++round)
        for (size_t t = 0; t < std::size(threadCounts); ++t)
        {
            auto run = runStaged(self, threadCounts[t], source, out);
            if (!run.ok)
                return std::printf("  the job failed on %d threads\n", threadCounts[t]), false;
            runs[t].push_back(std::move(run));
        }
    bool same = true;
    const double serialAlone = spreadOf([&] {
        std::vector<double> shares;
        for (const auto& run : runs[0])
            shares.push_back(run.serialShare());
        return shares;
    }()).median;
    std::printf("  threads  wall s min / median / max   CPU s min / median / max   serial share min / median / max   "
                "speed-up  Amdahl bound  A-D\n");
    for (size_t t = 0; t < std::size(threadCounts); ++t)
    {
        std::vector<double> walls, cpus, shares, ratios;
        for (size_t r = 0; r < runs[t].size(); ++r)
        {
            const auto& run = runs[t][r];
            walls.push_back(run.total(&StageFigures::wall));
            cpus.push_back(run.total(&StageFigures::cpu));
            shares.push_back(run.serialShare());
            ratios.push_back(runs[0][r].total(&StageFigures::wall) / walls.back());
            same = same && run.hashes == runs[0][0].hashes;
        }
        std::printf("  %7d  ", threadCounts[t]);
        printSpread("%6.2f / %6.2f / %6.2f   ", spreadOf(walls));
        printSpread("%6.2f / %6.2f / %6.2f   ", spreadOf(cpus));
        const auto share = spreadOf(shares);
        printSpread("  %5.1f%% / %5.1f%% / %5.1f%%       ",
                    { share.min * 100.0, share.median * 100.0, share.max * 100.0 });
        std::printf("%7.2fx  %11.2fx  %s\n", spreadOf(ratios).median, amdahlBound(serialAlone, threadCounts[t]),
                    same ? "same SHA-256" : "DIFFERENT");
    }
    std::printf("  A-D SHA-256 (first 16 digits): %s", runs[0][0].hashes.c_str());
    for (const size_t t : { size_t { 0 }, size_t { 2 } })
    {
        auto byWall = runs[t];
        std::sort(byWall.begin(), byWall.end(), [](const StagedRun& a, const StagedRun& b) {
            return a.total(&StageFigures::wall) < b.total(&StageFigures::wall);
        });
        printStageTable(byWall[byWall.size() / 2], threadCounts[t]);
    }
    std::printf("  (load average %.1f at the end)\n", loadAverage());
    return same;
}

std::string ownPath(const char* argv0)
{
    char path[4096] {};
    const auto length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv0);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--job") == 0)
        return runOneJob(std::atoi(argv[2]), argv[3], argv[4]);

    int rounds = 5;
    bool inProcessOnly = false;
    std::string cli = ORVO_CLI_PATH;
    for (int i = 1; i < argc; ++i)
    {
        inProcessOnly = inProcessOnly || std::strcmp(argv[i], "--in-process-only") == 0;
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 50);
        if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc)
            cli = argv[i + 1];
    }

    const juce::TemporaryFile folder;
    const auto work = folder.getFile();
    work.createDirectory();
    const auto source = work.getChildFile("rock-beat-30s.wav");
    const auto out = work.getChildFile("out");
    {
        juce::FileOutputStream stream(source);
        if (!stream.openedOk() || !encodeWav(stream, bench::repeatedRockBeat(sourceSeconds), bench::rockBeatRate, 32))
            return std::printf("cannot write the source\n"), 1;
    }
    std::printf("Drum Loop, 4 bars at 128 BPM, Generate at Normal (8 candidates, seed 42), from 30 s of the rock beat "
                "(stereo, 44.1 kHz) on %d CPUs\n\n",
                juce::SystemStats::getNumCpus());

    bool sane = inProcessOnly || printCliRuns(cli, source, out, rounds);
    sane = printStagedRuns(ownPath(argv[0]), source, out, rounds) && sane;
    work.deleteRecursively();
    return sane ? 0 : 1;
}
