#pragma once

#include "dsp/TaskRunner.h"
#include "model/AnalysisRecords.h"
#include "render/CandidateGenerator.h"
#include "render/PipelineBank.h"
#include "render/RenderRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

// The worker that runs one generation job at a time on its own thread "TX_Render": it prepares
// its own copy of the source (rate conversion, region splice, re-analysis), completes the
// recipe, renders it and posts the progress and the outcome to the message thread.
namespace orvo
{
class RenderEngine : private juce::Thread
{
public:
    using RenderJobResult = orvo::RenderJobResult;
    using Call = std::function<void()>;
    /** Hands a call to the message thread; called on the render thread. */
    using Poster = std::function<void(Call)>;
    /** Measurement and classification of the working source (the class in the analysis too). */
    using SourceAnalyser = std::function<AnalysisRecords(const juce::AudioBuffer<float>&, double sampleRate)>;

    /** What the engine works with; an empty member takes its default: the framework's message
        queue, the project's pipelines, the plug-in's analysis and one candidate thread less than
        the CPUs this process may use. */
    struct Services
    {
        Poster post {};
        PipelineFactory pipelines {};
        SourceAnalyser analyse {};
        int candidateThreads = 0;
    };

    RenderEngine();
    explicit RenderEngine(Services services);
    /** Cancels and waits for the running job, which posts nothing more. */
    ~RenderEngine() override;

    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    /** Message thread only. Stops a running job (it posts nothing more), copies the job in and
        starts the render thread. A render rate that is not finite and positive falls back to the
        analysis rate, then 44100. */
    void submitJob(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                   const ClassificationResult& classification, int target, const PipelineParams& params,
                   double sampleRate, int mode, RenderCompletion onComplete, PipelineProgress onProgress);

    /** Asks the running job to stop at its next check; it still posts its outcome ("Cancelled",
        or what it finished). Any thread. */
    void cancel();

    /** A job was submitted and has not finished. Any thread. */
    bool isBusy() const;

private:
    void run() override;
    void runJob();
    /** Ends the job with a failure text (not after a cancel). */
    void reportFailure(const char* text);

    RenderJob takeJob();
    /** At a check between steps: true when the job must end here. Exiting posts nothing; a
        cancel posts "Cancelled". */
    bool stopsHere(const RenderJob& job);
    void finish(const RenderJob& job, RenderJobResult result);
    /** Measures and classifies the working source; a failed analysis keeps the submitted records. */
    void reanalyse(RenderJob& job, double workingRate);
    /** Runs the tasks of the job's work between renders on the candidate pool's threads and this
        one. */
    TaskRunner onCandidatePool();
    RenderJobResult renderOnce(const RenderJob& job, const SourceDNA& sourceMap, const PipelineParams& completed);
    /** Generate and Smart Random: the four variations chosen from the candidates; a result
        without variations for any other mode or when three or fewer candidates were kept. */
    RenderJobResult renderVariations(const RenderJob& job, const SourceDNA& sourceMap, const PipelineParams& completed);
    void postProgress(const PipelineProgress& onProgress, float fraction, const std::string& text);

    const Services services;
    std::mutex jobMutex;
    RenderJob job;
    std::atomic<bool> busy { false };
    std::atomic<bool> cancelRequested { false };
    const PipelineBank bank;
    CandidateGenerator generator;
};
} // namespace orvo
