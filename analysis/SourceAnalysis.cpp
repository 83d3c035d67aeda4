#include "analysis/SourceAnalysis.h"

#include "analysis/SourceClassifier.h"
#include "analysis/SourceMeasurement.h"

namespace orvo
{
AnalysisRecords runSourceAnalysis(const juce::AudioBuffer<float>& source, double sampleRate)
{
    AnalysisRecords records;
    SpectrumAnalyzer analyzer;
    records.analysis = analyseSource(analyzer, source, sampleRate);
    records.classification = classifySource(records.analysis, source);
    auto& a = records.analysis;
    a.sourceClass = records.classification.bestClass;
    a.classConfidence = records.classification.confidence;
    records.dna.sampleRate = sampleRate;
    records.dna.numSamples = source.getNumSamples();
    return records;
}
} // namespace orvo
