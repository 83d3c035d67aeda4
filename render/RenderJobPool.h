#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"
#include "render/PipelineBank.h"
#include "render/RenderRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Renders the candidates of one job in parallel: each recipe is completed, rendered with a
// pipeline of its own, gated, repaired once when the gate refuses it, scored and kept when it
// passes. The render thread waits meanwhile; the texts of the progress callback tell how far.
namespace orvo
{
/** Called with (done, total, text): "Queued N candidates", "Rendered candidate k/N", then the
    generator's "Scoring complete" or "Cancelled". Never entered by two threads at once. */
using CandidateProgress = std::function<void(int done, int total, const std::string& text)>;

/** What every candidate of one job renders from: the working source at the render rate, its
    analysis, classification and structural map, prepared once by the render thread and read by
    every candidate while that thread waits. */
struct PreparedJob
{
    const juce::AudioBuffer<float>& source;
    const AnalysisResult& analysis;
    const ClassificationResult& classification;
    const SourceDNA& sourceMap;
    int target = Riser;
    double sampleRate = 44100.0;
};

/** The most threads the pool runs. */
inline constexpr int maxCandidateThreads = 8;

/** One CPU less than this process may use, kept for the message and audio threads: 1..8. */
int defaultCandidateThreads();

class RenderJobPool
{
public:
    /** Starts the threads, limited to 1..8; the jobs render with the factory's pipelines (the
        project's when it is empty). */
    explicit RenderJobPool(int threads = defaultCandidateThreads(), PipelineFactory pipelines = {});
    /** Drops the jobs that have not begun and waits for the running ones. */
    ~RenderJobPool();

    RenderJobPool(const RenderJobPool&) = delete;
    RenderJobPool& operator=(const RenderJobPool&) = delete;

    int threadCount() const;

    /** One candidate per recipe, rendered in parallel; returns when every one has finished (a
        cancel skips those not yet begun). The accepted candidates come back in recipe order, each
        with its audio, completed recipe and report; a candidate is accepted when its render is
        usable (after one repair at most), its report passed and scored at least minScore. No
        recipes: nothing is rendered or reported. */
    std::vector<RenderJobCandidate> renderCandidates(const PreparedJob& job, const std::vector<PipelineParams>& recipes,
                                                     float minScore, const std::atomic<bool>& cancel,
                                                     const CandidateProgress& progress);

    /** Runs every task once, spread over the pool's threads and the calling thread, which takes
        tasks too, so that a pool of one thread still puts two cores to work; returns when all have
        finished. A task that throws stops no other: the first exception caught is thrown again
        here once all have finished. Not to be called while renderCandidates runs. */
    void runTogether(const std::vector<std::function<void()>>& tasks);

    /** CPU seconds that the jobs and tasks of every pool in this process have taken so far, on
        whichever thread ran them: the parallel part of the work, which benchmarks weigh against
        a job's whole CPU time to find what still runs alone. */
    static double cpuSecondsInWork();

private:
    const PipelineFactory pipelines;
    juce::ThreadPool threads;
};
} // namespace orvo
