#pragma once

#include "files/ExportManager.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Prepares the temporary WAV of the current result on a worker thread, so that it exists before
// the user drags it into the host. Only the latest request counts: every request or reset makes
// earlier jobs and completions stale, and a stale job's file is deleted unless it was handed off.
namespace orvo
{
class TempAssetCache
{
public:
    enum class State
    {
        idle = 0,      // nothing requested, or reset
        preparing = 1, // a request is queued or running
        ready = 2,     // the file is written and is a valid WAV
        failed = 3
    };
    using Completion = std::function<void(State, juce::File)>;

    /** The exporter writes the files and must outlive the cache. */
    explicit TempAssetCache(ExportManager& exporter);
    /** Resets, drops the jobs that have not started and waits for a running one to finish. */
    ~TempAssetCache();
    TempAssetCache(const TempAssetCache&) = delete;
    TempAssetCache& operator=(const TempAssetCache&) = delete;

    /** Queues the preparation of a temporary file of this result, which nobody may change any
        more (the job reads it as it is, without a copy). The completion runs on the message
        thread, at once with failed when the job cannot be queued, and never when a later
        prepare or reset made the request stale. */
    void prepare(std::shared_ptr<const juce::AudioBuffer<float>> audio, double renderRate, int targetType,
                 const PipelineParams& params, const juce::String& rootNoteName, Completion completion);

    /** Forgets the current request and its file (deleted unless handed off). */
    void reset();

    State getState() const;
    juce::File getCurrentFile() const;

private:
    struct Request;
    void discardUnhanded(const juce::File& file);
    void runJob(const Request& request);

    ExportManager& store;
    juce::ThreadPool pool { 1 };
    std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
    mutable std::mutex mutex; // guards state and current; never held while calling the exporter
    State state = State::idle;
    juce::File current;
};
} // namespace orvo
