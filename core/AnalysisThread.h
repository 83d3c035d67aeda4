#pragma once

#include "model/AnalysisRecords.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

namespace orvo
{
/** Completion of one analysis request; always invoked on the message thread. */
using AnalysisCallback = std::function<void(AnalysisResult, ClassificationResult, SourceDNA)>;

/** The analysis chain run on the worker; replaceable for tests. */
using AnalysisFunction = std::function<AnalysisRecords(const juce::AudioBuffer<float>&, double sampleRate)>;

/** The processor's analysis worker "TX_Analysis". It holds at most one pending job (the newest
    request wins), analyses it on its own copy of the source and posts the records, by value, to
    the message thread. It never touches processor state. */
class AnalysisThread : public juce::Thread
{
public:
    explicit AnalysisThread(AnalysisFunction analyse);
    ~AnalysisThread() override;

    /** Replaces any pending job and wakes the worker (message thread). */
    void requestAnalysis(juce::AudioBuffer<float>&& buffer, double sampleRate, AnalysisCallback callback);
    /** Drops the pending job, if any; a job already taken is not affected. */
    void dropPendingJob();
    bool hasPendingJob();

    void run() override;

private:
    bool takeJob(juce::AudioBuffer<float>& buffer, double& sampleRate, AnalysisCallback& callback);
    AnalysisRecords analyseGuarded(const juce::AudioBuffer<float>& buffer, double sampleRate) const;
    static void post(AnalysisCallback callback, AnalysisRecords records, double sampleRate);

    const AnalysisFunction analyse;
    std::mutex jobMutex;
    juce::AudioBuffer<float> jobBuffer;
    double jobSampleRate = 44100.0;
    AnalysisCallback jobCallback;
    bool hasJob = false;
};
} // namespace orvo
