#include "analysis/SourceAnalysis.h"

namespace orvo
{
AnalysisRecords runSourceAnalysis(const juce::AudioBuffer<float>& source, double sampleRate)
{
    AnalysisRecords records;
    auto& a = records.analysis;
    a.sampleRate = sampleRate;
    a.numChannels = source.getNumChannels();
    a.numSamples = source.getNumSamples();
    a.durationSeconds = sampleRate > 0.0 ? static_cast<double>(a.numSamples) / sampleRate : 0.0;
    a.sourceClass = records.classification.bestClass;
    a.classConfidence = records.classification.confidence;
    records.dna.sampleRate = sampleRate;
    records.dna.numSamples = source.getNumSamples();
    return records;
}
} // namespace orvo
