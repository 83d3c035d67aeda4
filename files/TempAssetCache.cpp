/*
 * Runs the exporter's WAV preparation on a one-thread pool and publishes the result as a state and
 * a current file. prepare and reset raise the generation number under the mutex; runJob compares
 * its own number with it before rendering and again when publishing, and the queued callback does
 * so once more before calling the completion. A file that loses its place is handed back to the
 * exporter to be discarded.
 */
#include "files/TempAssetCache.h"

namespace orvo
{
// The job's own copy of the arguments; the audio is shared instead, which keeps the buffer alive
// until the job is done.
struct TempAssetCache::Request
{
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double renderRate = 0.0;
    int targetType = 0;
    PipelineParams params;
    juce::String rootNoteName;
    Completion completion;
    uint64_t generation = 0;
};

TempAssetCache::TempAssetCache(ExportManager& exporter) : store(exporter) {}

TempAssetCache::~TempAssetCache()
{
    // Making the request stale first has a running job discard its file and stops a completion
    // already queued on the message thread.
    reset();
    // Jobs are never interrupted: a running one finishes before the exporter can go away.
    pool.removeAllJobs(false, -1);
}

void TempAssetCache::prepare(std::shared_ptr<const juce::AudioBuffer<float>> audio, double renderRate, int targetType,
                             const PipelineParams& params, const juce::String& rootNoteName, Completion completion)
{
    uint64_t requested = 0;
    juce::File previous;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Number, state and file change in one locked step. An older job has therefore either
        // published already, and its file is taken out here, or it will find the new number.
        requested = ++*generation;
        state = State::preparing;
        previous = std::exchange(current, juce::File());
    }
    discardUnhanded(previous);
    try
    {
        // The completion is copied, not moved, because the handler below still needs it if
        // queueing throws.
        auto request = std::make_shared<Request>(
            Request { std::move(audio), renderRate, targetType, params, rootNoteName, completion, requested });
        pool.addJob([this, request] { runJob(*request); });
    }
    catch (...)
    {
        bool stillCurrent = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // If another prepare or reset came in meanwhile, its state stays untouched and no
            // failure is reported.
            stillCurrent = generation->load() == requested;
            if (stillCurrent)
                state = State::failed, current = juce::File();
        }
        if (stillCurrent && completion)
            completion(State::failed, {});
    }
}

void TempAssetCache::runJob(const Request& request)
{
    if (generation->load() != request.generation)
        return;
    juce::File file;
    try
    {
        if (request.audio != nullptr)
            file = store.prepareTempAsset(*request.audio, request.renderRate, request.targetType, request.params,
                                          request.rootNoteName);
    }
    catch (...)
    {
        file = juce::File();
    }
    const bool valid = isValidWavFile(file);

    std::unique_lock<std::mutex> lock(mutex);
    // Rendering ran without the mutex, so a newer request may have taken over. This check and the
    // publishing below share one hold of the lock.
    if (generation->load() != request.generation)
    {
        lock.unlock();
        store.discardTempAsset(file);
        return;
    }
    state = valid ? State::ready : State::failed;
    current = valid ? file : juce::File();
    const auto outcome = state;
    lock.unlock();
    if (!valid)
        store.discardTempAsset(file);
    // The callback holds the counter itself, not the cache, so it can run after the cache is gone.
    // If request 4 finishes and reset then raises the number to 5, the comparison fails and the
    // completion is skipped.
    if (request.completion)
        juce::MessageManager::callAsync([completion = request.completion, outcome, file, counter = generation,
                                         expected = request.generation] {
            if (counter->load() == expected)
                completion(outcome, file);
        });
}

void TempAssetCache::reset()
{
    juce::File previous;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++*generation;
        state = State::idle;
        previous = std::exchange(current, juce::File());
    }
    discardUnhanded(previous);
}

void TempAssetCache::discardUnhanded(const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;
    ExportManager* exporter = &store;
    pool.addJob([exporter, file] { exporter->discardTempAsset(file); });
}

TempAssetCache::State TempAssetCache::getState() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return state;
}

juce::File TempAssetCache::getCurrentFile() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return current;
}
} // namespace orvo
