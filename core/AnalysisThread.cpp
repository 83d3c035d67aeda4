/*
 * Runs audio analyses one at a time on a background thread and hands the results to callbacks on
 * the message thread. A request fills a single slot under jobMutex, so a newer one replaces a job
 * still waiting; run() empties the slot, analyses outside the lock and posts the outcome. An
 * exception from the analysis becomes failure records for the same callback.
 */
#include "core/AnalysisThread.h"

#include <juce_events/juce_events.h>

#include <new>

namespace orvo
{
AnalysisThread::AnalysisThread(AnalysisFunction analyseFunction)
    : juce::Thread("TX_Analysis"), analyse(std::move(analyseFunction))
{
}

AnalysisThread::~AnalysisThread()
{
    // -1 waits without a limit: run() sees the exit request only between its steps, and a running
    // analysis still uses the members.
    stopThread(-1);
}

void AnalysisThread::requestAnalysis(juce::AudioBuffer<float>&& buffer, double sampleRate, AnalysisCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(jobMutex);
        jobBuffer = std::move(buffer);
        jobSampleRate = sampleRate;
        jobCallback = std::move(callback);
        hasJob = true;
    }
    notify();
}

// Reaches only a job still in the slot; one that run() has taken goes on and can still post its
// callback.
void AnalysisThread::dropPendingJob()
{
    std::lock_guard<std::mutex> lock(jobMutex);
    jobBuffer.setSize(0, 0);
    jobCallback = nullptr;
    hasJob = false;
}

bool AnalysisThread::hasPendingJob()
{
    std::lock_guard<std::mutex> lock(jobMutex);
    return hasJob;
}

// False means exit. True without a job leaves the arguments untouched, so run() finds its empty
// buffer and waits.
bool AnalysisThread::takeJob(juce::AudioBuffer<float>& buffer, double& sampleRate, AnalysisCallback& callback)
{
    std::lock_guard<std::mutex> lock(jobMutex);
    if (threadShouldExit())
        return false;
    if (hasJob)
    {
        buffer = std::move(jobBuffer);
        jobBuffer = juce::AudioBuffer<float>();
        sampleRate = jobSampleRate;
        callback = std::move(jobCallback);
        jobCallback = nullptr;
        hasJob = false;
    }
    return true;
}

void AnalysisThread::run()
{
    for (;;)
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 44100.0;
        AnalysisCallback callback;
        if (!takeJob(buffer, sampleRate, callback))
            return;
        if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0 || !callback)
        {
            // Also the idle wait: notify() ends it early, otherwise the slot is looked at again
            // after 50 ms.
            wait(50); // an empty job is dropped here
            continue;
        }
        auto records = analyseGuarded(buffer, sampleRate);
        if (threadShouldExit())
            return; // the owner is going away; its completions would be stale anyway
        post(std::move(callback), std::move(records), sampleRate);
    }
}

AnalysisRecords AnalysisThread::analyseGuarded(const juce::AudioBuffer<float>& buffer, double sampleRate) const
{
    try
    {
        return analyse(buffer, sampleRate);
    }
    catch (const std::bad_alloc&)
    {
        return failedAnalysisRecords(sampleRate, analysisOutOfMemoryText);
    }
    catch (...)
    {
        return failedAnalysisRecords(sampleRate);
    }
}

void AnalysisThread::post(AnalysisCallback callback, AnalysisRecords records, double sampleRate)
{
    auto deliver = [](AnalysisCallback cb, AnalysisRecords r) {
        return [cb = std::move(cb), r = std::move(r)]() mutable {
            cb(std::move(r.analysis), std::move(r.classification), std::move(r.dna));
        };
    };
    try
    {
        // The callback is copied so that the second attempt still has it; the records are moved
        // and may be gone by then, so that attempt sends failure records.
        juce::MessageManager::callAsync(deliver(callback, std::move(records)));
    }
    catch (...)
    {
        try
        {
            juce::MessageManager::callAsync(deliver(std::move(callback), failedAnalysisRecords(sampleRate)));
        }
        catch (...)
        {
        }
    }
}
} // namespace orvo
