#pragma once

#include "dsp/TaskRunner.h"
#include "model/AnalysisRecords.h"

namespace orvo
{
/** Measurement and classification of one source; the analysis carries the best class and its
    confidence. */
AnalysisRecords measureAndClassify(const juce::AudioBuffer<float>& source, double sampleRate);

/** The same with the measurements as tasks for the runner: the same records on any threads. */
AnalysisRecords measureAndClassify(const juce::AudioBuffer<float>& source, double sampleRate, const TaskRunner& runner);

/** The whole analysis of one source: measurement, classification (stored into the analysis's
    class fields) and the structural map, which reads that class. The map keeps no layer
    buffers: only the pipelines read those, and each builds the map it renders from. Runs on any
    thread. */
AnalysisRecords runSourceAnalysis(const juce::AudioBuffer<float>& source, double sampleRate);
} // namespace orvo
