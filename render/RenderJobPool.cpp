#include "render/RenderJobPool.h"

#include "pipelines/Targets.h"
#include "render/QualityReport.h"
#include "render/RecipeCompletion.h"
#include "render/UsableCpus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orvo
{
namespace
{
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

    // However this call ends, no job may outlive the batch it reads and writes.
    struct WaitForJobs
    {
        juce::ThreadPool& threads;
        ~WaitForJobs() { threads.removeAllJobs(false, -1); }
    } const waitForJobs { threads };
    for (size_t i = 0; i < recipes.size(); ++i)
        threads.addJob([&batch, i] { runCandidateJob(batch, i); });

    std::unique_lock<std::mutex> lock(batch.doneMutex);
    batch.doneSignal.wait(lock, [&batch] { return batch.done == batch.recipes.size(); });
    return takeAccepted(batch.results);
}
} // namespace orvo
