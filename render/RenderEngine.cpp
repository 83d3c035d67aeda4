/*
 * Takes a job from the message thread to a finished result on the render thread. submitJob fills
 * the shared job record under a mutex and starts the thread, which moves the record into a local
 * one and works on that. The steps keep a fixed order because later ones read what earlier ones
 * changed: rate conversion, splice, re-analysis, recipe completion, structural map, render,
 * publishing. Between them stopsHere checks two signals: the thread's exit flag ends a job
 * silently, the cancel flag ends it with a message. Each way out of a job clears busy, and
 * outcomes reach the caller only through the poster.
 */
#include "render/RenderEngine.h"

#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "dsp/SampleRateConversion.h"
#include "dsp/Units.h"
#include "pipelines/RenderLength.h"
#include "pipelines/Targets.h"
#include "render/Publish.h"
#include "render/RecipeCompletion.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <new>

namespace orvo
{
namespace
{
constexpr const char* conversionFailedText = "Source conversion is invalid or exceeds the 512 MiB PCM conversion budget";
constexpr const char* workerFailedText = "Render worker failed; no new result was published";
constexpr const char* outOfMemoryText = "Not enough memory to render the target; no new result was published";
constexpr const char* cancelledText = "Cancelled";

// Fills post and pipelines here once, so the rest of the engine calls them without testing for an
// empty function.
RenderEngine::Services withDefaults(RenderEngine::Services services)
{
    if (!services.post)
        services.post = [](RenderEngine::Call call) { juce::MessageManager::callAsync(std::move(call)); };
    if (!services.pipelines)
        services.pipelines = makePipeline;
    return services; // without an analyser, the plug-in's, on the candidate pool (see reanalyse)
}

RenderJobResult failedResult(const char* message)
{
    RenderJobResult result;
    result.message = message;
    return result;
}

// Needs both channels and samples: a failed conversion is recognised by this test in runJob.
bool hasAudio(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

/** Converts the source to the render rate when the rates are 1 Hz or more apart, the recipe's
    regions following; true when it converted (the result is empty when the conversion failed). */
bool convertToRenderRate(juce::AudioBuffer<float>& source, PipelineParams& recipe, double sourceRate,
                         double renderRate)
{
    // Rates less than 1 Hz apart count as equal, so 44100 against 44100.5 leaves the samples and
    // the regions untouched.
    if (std::abs(sourceRate - renderRate) < 1.0 || !hasAudio(source))
        return false;
    const int oldLength = source.getNumSamples();
    source = convertSampleRate(source, sourceRate, renderRate);
    const int newLength = source.getNumSamples();
    // The ratio comes from the lengths actually obtained, not from the rates, so the regions fit
    // the real buffer: 96000 samples that become 88200 scale positions by 0.91875. An empty result
    // is skipped and left for the caller to detect.
    if (newLength > 0)
        rescaleSourcePositions(recipe, static_cast<double>(newLength) / oldLength, newLength);
    return true;
}
} // namespace

RenderEngine::RenderEngine() : RenderEngine(Services {}) {}

// The bank and the generator are initialised from the services member, so services must stay
// declared before both in the class. A candidateThreads of zero or less selects the default count.
RenderEngine::RenderEngine(Services engineServices)
    : juce::Thread("TX_Render"), services(withDefaults(std::move(engineServices))), bank(services.pipelines),
      generator(services.candidateThreads > 0 ? services.candidateThreads : defaultCandidateThreads(), services.pipelines)
{
}

// The cancel flag is raised first so that a pipeline in the middle of a render can stop early. The
// wait has no time limit, because the thread uses members that are destroyed right after this
// body.
RenderEngine::~RenderEngine()
{
    cancelRequested.store(true);
    stopThread(-1);
}

void RenderEngine::submitJob(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                             const ClassificationResult& classification, int target, const PipelineParams& params,
                             double sampleRate, int mode, RenderCompletion onComplete, PipelineProgress onProgress)
{
    // The old thread must be gone before the job record is refilled and the flags are reset, since
    // it reads both.
    if (isThreadRunning())
    {
        cancelRequested.store(true);
        stopThread(-1); // the stopped job posts nothing more
    }
    // Cleared before the copying starts: reportFailure stays silent while the flag is set, so a
    // failed copy would otherwise never reach the new job's callback.
    cancelRequested.store(false);
    try
    {
        {
            // The inner scope releases the mutex before any handler below runs; reportFailure
            // locks the same non-recursive mutex. The callbacks go in first, so a failure while
            // copying the audio can still be reported.
            const std::lock_guard<std::mutex> lock(jobMutex);
            job.onComplete = std::move(onComplete);
            job.onProgress = std::move(onProgress);
            job.source.makeCopyOf(source);
            job.analysis = analysis;
            job.classification = classification;
            job.target = target;
            job.params = params;
            job.sampleRate = isUsableRate(sampleRate)            ? sampleRate
                             : isUsableRate(analysis.sampleRate) ? analysis.sampleRate
                                                                 : 44100.0;
            job.mode = mode;
        }
        cancelRequested.store(false);
        // Set before the thread starts: a very short job could otherwise clear busy first and
        // leave it stuck at true.
        busy.store(true);
        if (!startThread())
            reportFailure(workerFailedText);
    }
    catch (const std::bad_alloc&)
    {
        reportFailure(outOfMemoryText); // the copy of a long source
    }
    catch (...)
    {
        reportFailure(workerFailedText);
    }
}

void RenderEngine::cancel()
{
    cancelRequested.store(true);
}

bool RenderEngine::isBusy() const
{
    return busy.load();
}

// No exception may leave the thread function, so whatever runJob throws becomes a failure message
// here.
void RenderEngine::run()
{
    try
    {
        runJob();
    }
    catch (const std::bad_alloc&)
    {
        reportFailure(outOfMemoryText);
    }
    catch (...)
    {
        reportFailure(workerFailedText);
    }
}

void RenderEngine::reportFailure(const char* text)
{
    busy.store(false);
    // Exiting always comes with a cancel (submitJob, destructor), so this also posts nothing then.
    if (cancelRequested.load())
        return;
    RenderCompletion onComplete;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        // Read from the shared record because runJob's local job is already destroyed when an
        // exception arrives here. This is why takeJob copies the callback instead of moving it.
        onComplete = job.onComplete;
    }
    if (onComplete)
        services.post([onComplete, result = failedResult(text)]() mutable { onComplete(std::move(result)); });
}

RenderJob RenderEngine::takeJob()
{
    const std::lock_guard<std::mutex> lock(jobMutex);
    RenderJob taken;
    taken.source = std::move(job.source); // nothing reads the job's audio again
    taken.analysis = job.analysis;
    taken.classification = job.classification;
    taken.target = job.target;
    taken.params = job.params;
    taken.sampleRate = job.sampleRate;
    taken.mode = job.mode;
    taken.onComplete = job.onComplete;
    taken.onProgress = job.onProgress;
    return taken;
}

void RenderEngine::runJob()
{
    RenderJob current = takeJob();
    const double renderRate = current.sampleRate;
    // Without a usable analysis rate the source is taken to be at the render rate already, so no
    // conversion follows.
    const double sourceRate = isUsableRate(current.analysis.sampleRate) ? current.analysis.sampleRate : renderRate;
    auto& source = current.source;

    const bool converted = convertToRenderRate(source, current.params, sourceRate, renderRate);
    if (!hasAudio(source))
        return finish(current, failedResult(conversionFailedText));
    const double workingRate = converted ? renderRate : sourceRate;
    // Splicing follows conversion because the region positions have by now been rescaled to the
    // converted samples.
    const auto splice = spliceSourceRegions(source, current.params, workingRate);
    if (splice == SpliceOutcome::overBudget)
        return finish(current, failedResult(renderBudgetText));

    if (stopsHere(current))
        return;
    // The submitted records describe the source as it came; a converted or spliced one is
    // measured again, whole, exactly as the pipelines will read it.
    if (converted || splice == SpliceOutcome::spliced)
        reanalyse(current, workingRate);
    // Completion waits for the re-analysis, since the root note, the limits and the render profile
    // depend on the analysis and class of the working source.
    const auto completed =
        finaliseParams(current.params, current.analysis, current.classification.bestClass, current.target);

    // Every render of the job reads one structural map of the working source, with the layers
    // the target's pipeline reads, made on the candidate pool's threads and this one.
    if (stopsHere(current))
        return;
    const SourceMapOptions mapOptions { pipelineForTarget(bank, current.target).mapLayers(), onCandidatePool() };
    const SourceDNA sourceMap = buildSourceDna(source, current.analysis, renderRate, mapOptions);

    if (stopsHere(current))
        return;
    auto result = renderVariations(current, sourceMap, completed);
    if (!result.hasVariations)
    {
        // A single render, or the completed recipe standing in for too few kept candidates.
        if (stopsHere(current))
            return;
        result = renderOnce(current, sourceMap, completed);
    }

    if (stopsHere(current))
        return;
    publishWithAdvancedFx(result, completed, current.target, renderRate, &generator.workers());
    finish(current, std::move(result));
}

// The runner blocks until all tasks are done. When it finishes it drops every job still waiting in
// the pool, so it must not run while candidates are being rendered there; runJob keeps the two
// apart by calling them in sequence.
TaskRunner RenderEngine::onCandidatePool()
{
    return [this](const std::vector<std::function<void()>>& tasks) { generator.workers().runTogether(tasks); };
}

// Both records are replaced only after the new analysis has succeeded, so the analysis and the
// classification always describe the same measurement.
void RenderEngine::reanalyse(RenderJob& current, double workingRate)
{
    AnalysisRecords records;
    try
    {
        records = services.analyse ? services.analyse(current.source, workingRate)
                                   : measureAndClassify(current.source, workingRate, onCandidatePool());
    }
    catch (...)
    {
        return; // the submitted records stay
    }
    if (records.analysis.error.isNotEmpty())
        return;
    current.analysis = std::move(records.analysis);
    current.classification = records.classification;
    current.analysis.sourceClass = current.classification.bestClass;
    current.analysis.classConfidence = current.classification.confidence;
}

RenderJobResult RenderEngine::renderOnce(const RenderJob& current, const SourceDNA& sourceMap,
                                         const PipelineParams& completed)
{
    const auto& pipeline = pipelineForTarget(bank, current.target);
    auto rendered = pipeline.processWithMap(current.source, current.analysis, sourceMap, completed, current.sampleRate,
                                            cancelRequested, [this, &current](float fraction, const std::string& text) {
                                                postProgress(current.onProgress, fraction, text);
                                            });
    RenderJobResult result;
    result.audio = std::move(rendered.audio);
    result.ok = rendered.ok;
    result.message = std::move(rendered.message);
    result.elapsed = rendered.elapsedMs;
    result.params = completed;
    return result;
}

RenderJobResult RenderEngine::renderVariations(const RenderJob& current, const SourceDNA& sourceMap,
                                               const PipelineParams& completed)
{
    RenderJobResult result;
    if (current.mode != GenerateRender && current.mode != SmartRandomRender)
        return result;
    const PreparedJob prepared { current.source,  current.analysis,       current.classification,
                                 sourceMap,       current.target,         current.sampleRate };
    // Called on the pool's workers, one at a time.
    const CandidateProgress progress = [this, &current](int done, int total, const std::string& text) {
        // The fraction is done over total, so 3 of 8 gives 0.375; a total of zero gives 0 instead
        // of a division by zero.
        postProgress(current.onProgress, total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f, text);
    };
    auto set = current.mode == SmartRandomRender
                   ? generator.renderSmartRandom(prepared, completed, cancelRequested, progress)
                   : generator.renderGenerate(prepared, completed, candidateCountForQuality(completed.quality),
                                              cancelRequested, progress);
    if (!set.valid || set.A.audio.getNumSamples() <= 0)
        return result;
    // The result's and the published audio are copies of A as publishing finishes it: copying A
    // as it is now would be thrown away.
    result.published.params = set.A.params;
    result.published.report = set.A.report;
    result.published.seed = set.A.seed;
    result.published.diversity = set.A.diversity;
    // The set is moved only after the fields of A have been copied out above.
    result.variations = std::move(set);
    result.ok = result.hasVariations = result.hasPublished = true;
    result.params = completed;
    return result;
}

bool RenderEngine::stopsHere(const RenderJob& current)
{
    // Exit is tested before cancel because the destructor and submitJob raise both; in the other
    // order a replaced job would go on to the cancelled path.
    if (threadShouldExit())
    {
        busy.store(false);
        return true;
    }
    if (!cancelRequested.load())
        return false;
    finish(current, failedResult(cancelledText));
    return true;
}

// Busy is cleared before posting, so a callback that asks isBusy does not find its own job still
// running. The lambda is mutable so that the result can be moved out of it rather than copied.
void RenderEngine::finish(const RenderJob& current, RenderJobResult result)
{
    busy.store(false);
    if (current.onComplete && !threadShouldExit())
        services.post([onComplete = current.onComplete, result = std::move(result)]() mutable {
            onComplete(std::move(result));
        });
}

// The callback and the text are captured by value, because the job may have ended by the time the
// message thread runs the call.
void RenderEngine::postProgress(const PipelineProgress& onProgress, float fraction, const std::string& text)
{
    if (onProgress && !threadShouldExit())
        services.post([onProgress, fraction, text] { onProgress(fraction, text); });
}
} // namespace orvo
