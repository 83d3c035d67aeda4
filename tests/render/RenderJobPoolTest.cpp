#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "render/quality/QualityReport.h"
#include "render/RecipeCompletion.h"
#include "render/RenderJobPool.h"
#include "render/UsableCpus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

// The candidate pool with pipelines that render what the recipe's seed asks for: the texts it
// reports, what it keeps, how many candidates render at once, and what a cancel skips.
using namespace orvo;
using namespace orvo::test;

namespace
{
enum class Outcome
{
    good,   // a real drum beat
    hot,    // the beat with a run of full-scale samples: usable only after the repair
    silent, // refused by the gate, beyond repair
    failed, // the pipeline reports a failure
    throws,
    held // waits for a cancel
};

/** What the scripted pipelines of one test render, and what they saw. */
struct Script
{
    juce::AudioBuffer<float> beat = makeRockBeat(120.0, 4);
    std::map<int, Outcome> outcomes; // by recipe seed; good when missing
    int together = 1;                // a render waits (2 s at most) until this many ran at once

    std::mutex mutex;
    std::vector<int> seeds;               // rendered, in the order they began
    std::vector<const SourceDNA*> maps;   // the map each render was given
    int inside = 0, peak = 0;             // renders running now, and at most
    std::condition_variable changed;

    juce::AudioBuffer<float> render(const PipelineParams& params, const SourceDNA* map, const std::atomic<bool>& cancel)
    {
        std::unique_lock<std::mutex> lock(mutex);
        seeds.push_back(params.seed);
        maps.push_back(map);
        peak = std::max(peak, ++inside);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(2), [this] { return peak >= together; });
        --inside;
        const auto outcome = outcomes.count(params.seed) ? outcomes[params.seed] : Outcome::good;
        lock.unlock();
        return audioFor(outcome, cancel);
    }

    juce::AudioBuffer<float> hotBeat() const
    {
        auto hot = beat;
        juce::FloatVectorOperations::fill(hot.getWritePointer(0, 30000), 1.0f, 20);
        return hot;
    }

private:
    juce::AudioBuffer<float> audioFor(Outcome outcome, const std::atomic<bool>& cancel)
    {
        auto audio = beat;
        switch (outcome)
        {
        case Outcome::good: break;
        case Outcome::hot: audio = hotBeat(); break;
        case Outcome::silent: audio.clear(); break;
        case Outcome::failed: return {};
        case Outcome::throws: throw std::runtime_error("scripted failure");
        case Outcome::held:
            while (!cancel.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {};
        }
        return audio;
    }
};

class ScriptedPipeline final : public BasePipeline
{
public:
    explicit ScriptedPipeline(Script& scriptToFollow) : script(scriptToFollow) {}

    TargetType getTargetType() const override { return DrumLoop; }

protected:
    PipelineResult render(const juce::AudioBuffer<float>&, const AnalysisResult&, const SourceDNA* sharedMap,
                          const PipelineParams& params, double, const std::atomic<bool>& cancel,
                          PipelineProgress progress) const override
    {
        PipelineRun run(cancel, std::move(progress), sharedMap);
        auto audio = script.render(params, sharedMap, cancel);
        if (audio.getNumChannels() == 0)
            return run.failure("scripted failure");
        return run.complete(std::move(audio));
    }

private:
    Script& script;
};

/** A job of the beat itself, with its analysis and map, and the texts the pool reports. */
struct PoolRun
{
    explicit PoolRun(int threads) : pool(threads, [this](int) { return std::make_unique<ScriptedPipeline>(script); }) {}

    std::vector<RenderJobCandidate> render(const std::vector<int>& seeds, float minScore = 0.3f)
    {
        std::vector<PipelineParams> recipes;
        for (const int seed : seeds)
        {
            recipes.emplace_back();
            recipes.back().seed = seed;
            recipes.back().bars = 1;
        }
        const PreparedJob job { script.beat, records.analysis, records.classification, map, DrumLoop, 44100.0 };
        return pool.renderCandidates(job, recipes, minScore, cancel,
                                     [this](int done, int total, const std::string& text) {
                                         texts.push_back({ done, total, text });
                                     });
    }

    PipelineParams completed(int seed) const
    {
        PipelineParams recipe;
        recipe.seed = seed;
        recipe.bars = 1;
        return finaliseParams(recipe, records.analysis, records.classification.bestClass, DrumLoop);
    }

    struct Text
    {
        int done, total;
        std::string text;
        bool operator==(const Text&) const = default;
    };

    /** "Queued N candidates", then "Rendered candidate k/N" for k = 1..N. */
    static std::vector<Text> expectedTexts(int n)
    {
        std::vector<Text> expected { { 0, n, "Queued " + std::to_string(n) + " candidates" } };
        for (int k = 1; k <= n; ++k)
            expected.push_back({ k, n, "Rendered candidate " + std::to_string(k) + "/" + std::to_string(n) });
        return expected;
    }

    Script script;
    AnalysisRecords records = measureAndClassify(script.beat, 44100.0);
    SourceDNA map = buildSourceDna(script.beat, records.analysis, 44100.0);
    std::atomic<bool> cancel { false };
    std::vector<Text> texts;
    RenderJobPool pool;
};

std::vector<int> seedsOf(const std::vector<RenderJobCandidate>& candidates)
{
    std::vector<int> seeds;
    for (const auto& c : candidates)
        seeds.push_back(c.params.seed);
    return seeds;
}
} // namespace

TEST(RenderJobPool, RendersOnItsThreadsAndReturnsTheAcceptedInRecipeOrder)
{
    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE(threads);
        PoolRun run(threads);
        run.script.together = threads;
        const auto accepted = run.render({ 0, 1, 2, 3, 4, 5, 6, 7 });

        EXPECT_EQ(run.texts, PoolRun::expectedTexts(8));
        EXPECT_EQ(run.script.peak, threads);
        EXPECT_EQ(seedsOf(accepted), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        for (const auto& c : accepted)
        {
            EXPECT_TRUE(c.accepted);
            EXPECT_TRUE(c.params == run.completed(c.params.seed)) << "each job completes its own recipe";
            EXPECT_TRUE(c.report.passed);
            EXPECT_GE(c.report.overall, 0.3f);
            EXPECT_TRUE(bitIdentical(c.audio, run.script.beat));
        }
        for (const auto* map : run.script.maps)
            EXPECT_EQ(map, &run.map) << "every candidate reads the job's one map";
    }
}

TEST(RenderJobPool, KeepsWhatPassesAndARepairedRenderWithItsReport)
{
    PoolRun run(2);
    run.script.outcomes = { { 1, Outcome::failed }, { 2, Outcome::silent }, { 3, Outcome::throws }, { 4, Outcome::hot } };
    const auto accepted = run.render({ 0, 1, 2, 3, 4, 5 });
    EXPECT_EQ(run.texts, PoolRun::expectedTexts(6));
    ASSERT_EQ(seedsOf(accepted), (std::vector<int> { 0, 4, 5 }));

    const auto& repaired = accepted[1];
    auto expected = run.script.hotBeat();
    ASSERT_FALSE(isRenderUsable(expected)) << "20 samples in a row at full scale";
    repairRender(expected, failedRenderRepairReport(), 44100.0);
    EXPECT_TRUE(bitIdentical(repaired.audio, expected));
    const auto report = buildQualityReport(repaired.audio, DrumLoop, repaired.params, 44100.0);
    EXPECT_EQ(repaired.report.overall, report.overall);
    ASSERT_EQ(repaired.report.checks.size(), report.checks.size());
    for (size_t i = 0; i < report.checks.size(); ++i)
        EXPECT_EQ(repaired.report.checks[i].detail, report.checks[i].detail);

    // A score under the minimum keeps nothing, and still reports every candidate.
    PoolRun strict(2);
    EXPECT_TRUE(strict.render({ 0, 1, 2 }, 1.01f).empty());
    EXPECT_EQ(strict.texts, PoolRun::expectedTexts(3));
}

TEST(RenderJobPool, ACancelSkipsTheCandidatesNotYetBegun)
{
    // Cancelled before the call: every candidate is reported, none renders.
    PoolRun before(2);
    before.cancel = true;
    EXPECT_TRUE(before.render({ 0, 1, 2, 3, 4, 5, 6, 7 }).empty());
    EXPECT_EQ(before.texts, PoolRun::expectedTexts(8));
    EXPECT_TRUE(before.script.seeds.empty());

    // Cancelled while two render: those two stop, the six others never begin.
    PoolRun during(2);
    for (int seed = 0; seed < 8; ++seed)
        during.script.outcomes[seed] = Outcome::held;
    during.script.together = 2;
    std::thread canceller([&during] {
        std::unique_lock<std::mutex> lock(during.script.mutex);
        during.script.changed.wait(lock, [&during] { return during.script.peak == 2; });
        during.cancel = true;
    });
    const auto accepted = during.render({ 0, 1, 2, 3, 4, 5, 6, 7 });
    canceller.join();
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(during.texts, PoolRun::expectedTexts(8));
    EXPECT_EQ(during.script.seeds.size(), 2u);

    // No recipes: nothing at all.
    PoolRun empty(2);
    EXPECT_TRUE(empty.render({}).empty());
    EXPECT_TRUE(empty.texts.empty());
}

TEST(RenderJobPool, ThreadsByArgumentOrByTheCpusThisProcessMayUse)
{
    EXPECT_EQ(RenderJobPool(3).threadCount(), 3);
    EXPECT_EQ(RenderJobPool(0).threadCount(), 1);
    EXPECT_EQ(RenderJobPool(16).threadCount(), 8);
    EXPECT_EQ(RenderJobPool().threadCount(), std::clamp(usableCpuCount() - 1, 1, 8));

    // Limited to two CPUs, as on a host or a CI machine that allows two: one thread.
    cpu_set_t all, two;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "needs two CPUs";
    CPU_ZERO(&two);
    int chosen = 0;
    for (size_t cpu = 0; cpu < size_t { CPU_SETSIZE } && chosen < 2; ++cpu)
        if (CPU_ISSET(cpu, &all))
            CPU_SET(cpu, &two), ++chosen;
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(two), &two), 0);
    const int usable = usableCpuCount();
    const int threads = RenderJobPool().threadCount();
    pthread_setaffinity_np(pthread_self(), sizeof(all), &all);
    EXPECT_EQ(usable, 2);
    EXPECT_EQ(threads, 1);
}

TEST(RenderJobPool, RunsTasksTogetherWithTheCallingThread)
{
    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE(threads);
        RenderJobPool pool(threads);
        // Every task waits until two run at once and the caller has taken one (or five seconds
        // have passed): a pool of one thread reaches two only because the caller takes tasks as
        // well, and helpers that are quicker to start cannot take every task before the caller.
        const auto caller = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0, most = 0;
        std::map<std::thread::id, int> byThread;
        std::vector<int> runs(6, 0);
        std::vector<std::function<void()>> tasks;
        for (size_t i = 0; i < runs.size(); ++i)
            tasks.emplace_back([&, i] {
                std::unique_lock<std::mutex> lock(mutex);
                ++runs[i], ++byThread[std::this_thread::get_id()];
                most = std::max(most, ++running);
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return most >= 2 && byThread.count(caller) > 0; });
                --running;
            });
        pool.runTogether(tasks);
        EXPECT_EQ(runs, std::vector<int>(runs.size(), 1));
        EXPECT_GE(most, 2);
        EXPECT_LE(most, threads + 1);
        EXPECT_GT(byThread[caller], 0) << "the caller took no task";
    }
}

TEST(RenderJobPool, ATaskThatThrowsStopsNoOtherAndIsThrownAgainAtTheEnd)
{
    RenderJobPool pool(2);
    std::atomic<int> finished { 0 };
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < 5; ++i)
        tasks.emplace_back([&finished, i] {
            if (i == 1)
                throw std::runtime_error("task 1");
            ++finished;
        });
    EXPECT_THROW(pool.runTogether(tasks), std::runtime_error);
    EXPECT_EQ(finished.load(), 4);
    pool.runTogether({}); // nothing to run
    EXPECT_EQ(finished.load(), 4);
}
