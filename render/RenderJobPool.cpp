#include "render/RenderJobPool.h"

#include "pipelines/Targets.h"
#include "render/quality/QualityReport.h"
#include "render/RecipeCompletion.h"
#include "render/UsableCpus.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>

namespace orvo
{
namespace
{
std::atomic<int64_t> workCpuNanoseconds { 0 };

int64_t threadCpuNanoseconds() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t { now.tv_sec } * 1'000'000'000 + now.tv_nsec;
}

/** Adds the CPU time of the calling thread, from construction to destruction, to the pools'
    work. */
struct CountsAsWork
{
    const int64_t start = threadCpuNanoseconds();
    ~CountsAsWork() { workCpuNanoseconds.fetch_add(threadCpuNanoseconds() - start, std::memory_order_relaxed); }
};

/** One call of renderCandidates, on the caller's stack: what its jobs read, the results they
    write (each at its own index) and the counts that tell the caller when all are done. */
struct CandidateBatch
{
    CandidateBatch(const PreparedJob& jobToRender, const std::vector<PipelineParams>& recipesToRender, float minimum,
                   const std::atomic<bool>& cancelFlag, const CandidateProgress& progressCallback,
                   const PipelineFactory& factory)
        : job(jobToRender), recipes(recipesToRender), minScore(minimum), cancel(cancelFlag), progress(progressCallback),
          pipelines(factory), results(recipesToRender.size())
    {
    }

    const PreparedJob& job;
    const std::vector<PipelineParams>& recipes;
    const float minScore;
    const std::atomic<bool>& cancel;
    const CandidateProgress& progress;
    const PipelineFactory& pipelines;
    std::vector<RenderJobCandidate> results;

    std::mutex progressMutex;
    int reported = 0; // under progressMutex
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    size_t done = 0; // under doneMutex

    int total() const { return static_cast<int>(recipes.size()); }
};

/** Completes recipe i and renders, gates and scores it with a bank of this job's own; nothing
    when the job was cancelled before it began. */
RenderJobCandidate renderCandidate(const CandidateBatch& batch, size_t i)
{
    if (batch.cancel.load())
        return {};
    const PipelineBank bank(batch.pipelines);
    const auto& job = batch.job;
    const auto params = finaliseParams(batch.recipes[i], job.analysis, job.classification.bestClass, job.target);
    return renderScoredCandidate(pipelineForTarget(bank, job.target), job.source, job.analysis, job.sourceMap,
                                 job.target, params, job.sampleRate, batch.minScore, batch.cancel);
}

void reportFinished(CandidateBatch& batch)
{
    if (!batch.progress)
        return;
    const std::lock_guard<std::mutex> lock(batch.progressMutex);
    const int k = ++batch.reported;
    batch.progress(k, batch.total(), "Rendered candidate " + std::to_string(k) + "/" + std::to_string(batch.total()));
}

/** One pool job. Whatever fails in it, the candidate is left unaccepted and the job still
    reports and counts itself done, so the waiting caller always hears from every job. */
void runCandidateJob(CandidateBatch& batch, size_t i)
{
    try
    {
        const CountsAsWork work; // counted before the caller can hear that the job is done
        batch.results[i] = renderCandidate(batch, i);
    }
    catch (...)
    {
    }
    try
    {
        reportFinished(batch);
    }
    catch (...)
    {
    }
    const std::lock_guard<std::mutex> lock(batch.doneMutex);
    ++batch.done;
    batch.doneSignal.notify_one(); // under the lock: the caller may leave as soon as it sees the count
}

/** One call of runTogether, on the caller's stack: the tasks, the next one to take, and the
    first exception a task threw. */
struct TaskBatch
{
    explicit TaskBatch(const std::vector<std::function<void()>>& tasksToRun) : tasks(tasksToRun) {}

    const std::vector<std::function<void()>>& tasks;
    std::atomic<size_t> next { 0 };
    std::mutex failureMutex;
    std::exception_ptr failure {}; // under failureMutex
};

/** Takes tasks until none is left. */
void takeTasks(TaskBatch& batch)
{
    const CountsAsWork work;
    for (size_t i = batch.next.fetch_add(1); i < batch.tasks.size(); i = batch.next.fetch_add(1))
    {
        try
        {
            batch.tasks[i]();
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock(batch.failureMutex);
            if (!batch.failure)
                batch.failure = std::current_exception();
        }
    }
}

/** However a call that adds jobs ends, no job may outlive what it reads and writes: the jobs
    not yet begun are dropped and the running ones waited for. */
struct WaitForJobs
{
    juce::ThreadPool& threads;
    ~WaitForJobs() { threads.removeAllJobs(false, -1); }
};

std::vector<RenderJobCandidate> takeAccepted(std::vector<RenderJobCandidate>& results)
{
    std::vector<RenderJobCandidate> accepted;
    for (auto& candidate : results)
        if (candidate.accepted)
            accepted.push_back(std::move(candidate));
    return accepted;
}
} // namespace

int defaultCandidateThreads()
{
    return std::clamp(usableCpuCount() - 1, 1, maxCandidateThreads);
}

RenderJobPool::RenderJobPool(int threadCount, PipelineFactory factory)
    : pipelines(factory ? std::move(factory) : PipelineFactory(makePipeline)),
      threads(std::clamp(threadCount, 1, maxCandidateThreads))
{
}

RenderJobPool::~RenderJobPool()
{
    threads.removeAllJobs(false, -1);
}

double RenderJobPool::cpuSecondsInWork()
{
    return static_cast<double>(workCpuNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}

int RenderJobPool::threadCount() const
{
    return threads.getNumThreads();
}

std::vector<RenderJobCandidate> RenderJobPool::renderCandidates(const PreparedJob& job,
                                                                const std::vector<PipelineParams>& recipes,
                                                                float minScore, const std::atomic<bool>& cancel,
                                                                const CandidateProgress& progress)
{
    if (recipes.empty())
        return {};
    CandidateBatch batch(job, recipes, minScore, cancel, progress, pipelines);
    if (progress)
        progress(0, batch.total(), "Queued " + std::to_string(batch.total()) + " candidates");

    const WaitForJobs waitForJobs { threads };
    for (size_t i = 0; i < recipes.size(); ++i)
        threads.addJob([&batch, i] { runCandidateJob(batch, i); });

    std::unique_lock<std::mutex> lock(batch.doneMutex);
    batch.doneSignal.wait(lock, [&batch] { return batch.done == batch.recipes.size(); });
    return takeAccepted(batch.results);
}

void RenderJobPool::runTogether(const std::vector<std::function<void()>>& tasks)
{
    if (tasks.empty())
        return;
    TaskBatch batch(tasks);
    {
        // Every task is taken by the caller, which runs out of tasks only when all are taken,
        // or by a helper that has begun, which the guard waits for; helpers that have not begun
        // are dropped. So all tasks have finished when the guard is gone.
        const WaitForJobs waitForJobs { threads };
        // A helper more than the tasks the caller leaves would only idle.
        const auto helpers = std::min(tasks.size() - 1, static_cast<size_t>(threadCount()));
        for (size_t h = 0; h < helpers; ++h)
            threads.addJob([&batch] { takeTasks(batch); });
        takeTasks(batch);
    }
    if (batch.failure)
        std::rethrow_exception(batch.failure);
}
} // namespace orvo
