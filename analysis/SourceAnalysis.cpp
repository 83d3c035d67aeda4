/*
 * Runs one source through measurement, then classification from those measurements and the
 * samples, then the map, each step reading what the one before stored in the records.
 */
#include "analysis/SourceAnalysis.h"

#include "analysis/SourceClassifier.h"
#include "analysis/SourceDnaBuilder.h"
#include "analysis/SourceMeasurement.h"

namespace orvo
{
AnalysisRecords measureAndClassify(const juce::AudioBuffer<float>& source, double sampleRate)
{
    return measureAndClassify(source, sampleRate, {});
}

AnalysisRecords measureAndClassify(const juce::AudioBuffer<float>& source, double sampleRate, const TaskRunner& runner)
{
    AnalysisRecords records;
    SpectrumAnalyzer analyzer;
    records.analysis = analyseSource(analyzer, source, sampleRate, runner);
    records.classification = classifySource(records.analysis, source);
    // A top raw score of 0.3 or less copies the result's defaults here; raw scores 0.9 and 0.6
    // give confidence 0.3 * 0.3 + 0.7 * 0.9 = 0.72.
    records.analysis.sourceClass = records.classification.bestClass;
    records.analysis.classConfidence = records.classification.confidence;
    return records;
}

AnalysisRecords runSourceAnalysis(const juce::AudioBuffer<float>& source, double sampleRate)
{
    auto records = measureAndClassify(source, sampleRate);
    // Must follow classification: the builder is handed the analysis alone, not the classification
    // record.
    records.dna = buildSourceDna(source, records.analysis, sampleRate, { noMapLayers, {} });
    return records;
}
} // namespace orvo
