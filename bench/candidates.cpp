// What a Generate costs through the render engine, from a fixed real source: two seconds of a
// rock beat played with the GMRockKit hits of Debian's hydrogen-data, rendered as a 4-bar
// Drum Loop, Atmosphere and Riser at 128 BPM, seed 42, at Normal (8 candidates) and Ultra (24).
//
// Per job: wall and CPU time (every thread of the process), wall time by phase (prepare: submission to "Queued N candidates"; pool: to "Scoring
// complete"; pick + publish: to the completion; pick alone: the choice among the job's scored
// candidates, timed apart), candidates per second of the pool, and the speed-up of the pool at
// 1, 2, 4 and 8 threads against its ceiling N / ceil(N / threads), with the SHA-256 of the four
// variations, which must be equal at every thread count. Then, with the pool's default thread
// count (one less than the CPUs this process may use), the time to the first progress text,
// the latency of a cancel sent on the first rendered candidate and the peak memory of a job.
// Last, the whole Drum Loop job at Normal from the beat repeated to 30 s (stereo), whose
// structural map runs on the pool too: 4 threads against 1, in pairs run one after the other,
// with the median ratio against its goal of 2.5 and the machine's load.
//
// Run it under taskset to see a smaller machine: `taskset -c 0,1 orvo_bench_candidates` is the
// 2-core case. Options: --repeat R (best of R runs per figure, default 2); --quick (the Drum
// Loop at Normal only). Exit status 1 when a job fails or the variations differ between thread
// counts.
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "pipelines/Targets.h"
#include "render/CandidateGenerator.h"
#include "render/RecipeCompletion.h"
#include "render/RenderEngine.h"
#include "support/PeakMemory.h"
#include "support/RockBeat.h"
#include "support/StageTimes.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace orvo;
using Clock = std::chrono::steady_clock;
constexpr double rate = 44100.0;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct Source
{
    Source() : Source(bench::rockBeat()) {}
    explicit Source(juce::AudioBuffer<float> material) : audio(std::move(material)), records(measureAndClassify(audio, rate)) {}

    juce::AudioBuffer<float> audio;
    AnalysisRecords records;
};

PipelineParams recipeFor(int target, int quality)
{
    PipelineParams recipe;
    recipe.bars = 4;
    recipe.bpm = 128.0f;
    recipe.seed = 42;
    recipe.quality = quality;
    recipe.targetVariant = generationTargetFor(target, VariantNone).variant;
    return recipe;
}

/** When each text of one job arrived, and its outcome. The engine posts straight onto the
    thread that posts (render thread or pool worker), so the times carry no queueing delay. */
class JobTimeline
{
public:
    void started() { submitted = Clock::now(); }

    PipelineProgress progress()
    {
        return [this](float, const std::string& text) {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto now = Clock::now();
            if (!firstText)
                firstText = now;
            if (text.starts_with("Queued"))
                queued = now;
            if (text == "Scoring complete" || text == "Cancelled")
                scored = now;
            if (text.starts_with("Rendered candidate") && onFirstRendered)
                std::exchange(onFirstRendered, {})();
        };
    }

    std::function<void(RenderJobResult)> completion()
    {
        return [this](RenderJobResult result) {
            const std::lock_guard<std::mutex> lock(mutex);
            completed = Clock::now();
            outcome = std::move(result);
            finished.notify_all();
        };
    }

    const RenderJobResult& wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [this] { return outcome.has_value(); });
        return *outcome;
    }

    double prepare() const { return secondsBetween(submitted, queued); }
    double pool() const { return secondsBetween(queued, scored); }
    double pickAndPublish() const { return secondsBetween(scored, completed); }
    double wall() const { return secondsBetween(submitted, completed); }
    double toFirstText() const { return secondsBetween(submitted, firstText.value_or(completed)); }
    double cancelLatency() const { return secondsBetween(cancelled, completed); }

    std::function<void()> onFirstRendered; // called once, on the worker that reports it
    Clock::time_point cancelled;

private:
    std::mutex mutex;
    std::condition_variable finished;
    Clock::time_point submitted, queued, scored, completed;
    std::optional<Clock::time_point> firstText;
    std::optional<RenderJobResult> outcome;
};

RenderEngine::Services immediateServices(int threads)
{
    return { [](std::function<void()> call) { call(); }, {}, {}, threads };
}

std::string sha256Of(const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock bytes;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        bytes.append(audio.getReadPointer(c), sizeof(float) * static_cast<size_t>(audio.getNumSamples()));
    return juce::SHA256(bytes).toHexString().toStdString();
}

/** The SHA-256 of A, B, C and D, joined. */
std::string variationHashes(const VariationSet& v)
{
    std::string joined;
    for (const auto* audio : { &v.A.audio, &v.B.audio, &v.C.audio, &v.D.audio })
        joined += sha256Of(*audio) + " ";
    return joined;
}

struct JobFigures
{
    double prepare = 0.0, pool = 0.0, pickAndPublish = 0.0, wall = 0.0, cpu = 0.0;
    std::string hashes;
    bool ok = false;
};

/** One Generate job through an engine of the given pool size, the best of `repeat` runs. */
JobFigures runGenerate(const Source& source, int target, int quality, int threads, int repeat)
{
    JobFigures best;
    RenderEngine engine(immediateServices(threads));
    for (int run = 0; run < repeat; ++run)
    {
        JobTimeline timeline;
        const double cpuBefore = bench::processCpuSeconds();
        timeline.started();
        engine.submitJob(source.audio, source.records.analysis, source.records.classification, target,
                         recipeFor(target, quality), rate, GenerateRender, timeline.completion(), timeline.progress());
        const auto& result = timeline.wait();
        const double cpu = bench::processCpuSeconds() - cpuBefore;
        if (!result.ok || !result.hasVariations)
        {
            std::printf("    job failed: %s\n", result.ok ? "fewer than four candidates kept" : result.message.c_str());
            return {};
        }
        if (run == 0 || timeline.wall() < best.wall)
            best = { timeline.prepare(), timeline.pool(), timeline.pickAndPublish(), timeline.wall(),
                     cpu, variationHashes(result.variations), true };
    }
    return best;
}

/** The choice of the four among the job's scored candidates, timed apart: milliseconds. */
double pickMilliseconds(const Source& source, int target, int quality)
{
    const auto& analysis = source.records.analysis;
    const auto& classification = source.records.classification;
    const auto completed = finaliseParams(recipeFor(target, quality), analysis, classification.bestClass, target);
    const auto map = buildSourceDna(source.audio, analysis, rate);
    const PreparedJob job { source.audio, analysis, classification, map, target, rate };
    CandidateGenerator generator;
    const std::atomic<bool> running { false };
    const auto recipes = jitterParams(completed, candidateCountForQuality(quality), target);
    const auto scored = generator.renderScored(job, recipes, running, {});
    double best = 1e9;
    for (int run = 0; run < 5; ++run)
    {
        auto candidates = scored;
        const auto start = Clock::now();
        for (auto& candidate : candidates)
            candidate.diversity = recipeDistance(candidate.params, completed);
        const auto set = pickVariations(candidates);
        best = std::min(best, secondsBetween(start, Clock::now()) * 1000.0);
        if (!set.valid)
            return -1.0;
    }
    return best;
}

/** Submission to the first text, and a cancel sent on the first rendered candidate to the
    completion, at the default pool size: milliseconds. */
std::pair<double, double> firstTextAndCancel(const Source& source, int target, int quality)
{
    RenderEngine engine(immediateServices(0));
    JobTimeline timeline;
    timeline.onFirstRendered = [&timeline, &engine] {
        timeline.cancelled = Clock::now();
        engine.cancel();
    };
    timeline.started();
    engine.submitJob(source.audio, source.records.analysis, source.records.classification, target,
                     recipeFor(target, quality), rate, GenerateRender, timeline.completion(), timeline.progress());
    timeline.wait();
    return { timeline.toFirstText() * 1000.0, timeline.cancelLatency() * 1000.0 };
}

/** Peak resident memory that one Generate job adds, at the default pool size: MiB. */
double peakMiB(const Source& source, int target, int quality)
{
    const long kib = bench::peakMemoryKiB([&] {
        return std::function<void()>([&] {
            RenderEngine engine(immediateServices(0));
            JobTimeline timeline;
            engine.submitJob(source.audio, source.records.analysis, source.records.classification, target,
                             recipeFor(target, quality), rate, GenerateRender, timeline.completion(),
                             timeline.progress());
            timeline.wait();
        });
    });
    return static_cast<double>(kib) / 1024.0;
}

/** The whole Generate job (submission to completion) on `threads` against one thread, run in
    turn `pairs` times: the median of the pairs' ratios of wall time, the first pair's figures
    printed. False when a job fails or the variations differ. */
bool printPairedSpeedUp(const Source& source, int target, int quality, int threads, int pairs)
{
    std::vector<double> ratios;
    std::string hashes;
    bool sane = true;
    for (int pair = 0; pair < pairs; ++pair)
    {
        const auto one = runGenerate(source, target, quality, 1, 1);
        const auto many = runGenerate(source, target, quality, threads, 1);
        if (!one.ok || !many.ok)
            return false;
        sane = sane && one.hashes == many.hashes && (hashes.empty() || hashes == one.hashes);
        hashes = one.hashes;
        ratios.push_back(one.wall / many.wall);
        std::printf("  pair %d: 1 thread %.2f s (prepare %.3f, pool %.3f, pick+publish %.3f), %d threads %.2f s (prepare "
                    "%.3f, pool %.3f, pick+publish %.3f): %.2fx\n",
                    pair + 1, one.wall, one.prepare, one.pool, one.pickAndPublish, threads, many.wall, many.prepare,
                    many.pool, many.pickAndPublish, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("  whole job on %d threads against 1: median %.2fx of %d pairs (goal: at least 2.5x, %s); A-D %s\n\n",
                threads, median, pairs, median >= 2.5 ? "met" : "NOT met", sane ? "the same SHA-256" : "DIFFERENT");
    return sane;
}

const char* targetName(int target)
{
    return target == DrumLoop ? "Drum Loop" : target == Atmosphere ? "Atmosphere" : "Riser";
}
} // namespace

int main(int argc, char** argv)
{
    int repeat = 2;
    bool quick = false;
    for (int i = 1; i < argc; ++i)
    {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::clamp(std::atoi(argv[i + 1]), 1, 20);
    }
    const std::vector<int> targets = quick ? std::vector<int> { DrumLoop }
                                           : std::vector<int> { DrumLoop, Atmosphere, Riser };
    const std::vector<int> qualities = quick ? std::vector<int> { 1 } : std::vector<int> { 1, 3 };

    const Source source;
    std::printf("source: 2 s rock beat (GMRockKit), 4-bar results at 128 BPM, seed 42; default pool %d threads\n\n",
                defaultCandidateThreads());
    bool sane = true;
    for (const int target : targets)
        for (const int quality : qualities)
        {
            const int n = candidateCountForQuality(quality);
            std::printf("%s, %d candidates\n", targetName(target), n);
            std::printf("  threads  wall s  cpu s  prepare s  pool s  pick+publish ms  cand/s  speed-up  ceiling  A-D\n");
            std::optional<JobFigures> single;
            for (const int threads : { 1, 2, 4, 8 })
            {
                const auto f = runGenerate(source, target, quality, threads, repeat);
                if (!f.ok)
                {
                    sane = false;
                    continue;
                }
                if (!single)
                    single = f;
                const bool same = f.hashes == single->hashes;
                sane = sane && same;
                const int ceiling = n / ((n + threads - 1) / threads);
                std::printf("  %7d  %6.2f  %5.2f  %9.3f  %6.2f  %15.1f  %6.1f  %8.2f  %7d  %s\n", threads, f.wall,
                            f.cpu, f.prepare, f.pool, f.pickAndPublish * 1000.0, n / f.pool, single->pool / f.pool,
                            ceiling, same ? "same SHA-256" : "DIFFERENT");
            }
            if (single)
                std::printf("  A-D SHA-256: %s\n", single->hashes.c_str());
            const auto [firstText, cancel] = firstTextAndCancel(source, target, quality);
            std::printf("  pick alone %.2f ms; first text after %.0f ms; cancel on the first candidate ends the "
                        "job in %.0f ms; peak memory %.1f MiB\n\n",
                        pickMilliseconds(source, target, quality), firstText, cancel, peakMiB(source, target, quality));
        }

    // A 30 s source: the structural map of every job runs on the pool's threads too.
    double load[3] {};
    getloadavg(load, 3);
    std::printf("Drum Loop at Normal from the beat repeated to 30 s, stereo (load average %.1f on %d CPUs)\n", load[0],
                juce::SystemStats::getNumCpus());
    sane = printPairedSpeedUp(Source(bench::repeatedRockBeat(30.0)), DrumLoop, 1, 4, quick ? 3 : 5) && sane;
    return sane ? 0 : 1;
}
