/*
 * Fills a structural map from the buffer's rate and length and the analysis' findings without
 * looking at a sample, and hands audio back as a separate copy.
 */
#include "pipelines/PendingOperations.h"

#include "dsp/BufferOps.h"

namespace orvo
{
SourceDNA buildSourceDnaStandIn(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                                double sampleRate)
{
    // Whatever is not assigned below keeps the record's own defaults.
    SourceDNA dna;
    dna.sampleRate = sampleRate;
    dna.numSamples = buffer.getNumSamples();
    dna.rootNote = analysis.rootNote;
    dna.tempoBpm = analysis.tempoBpm;
    dna.sourceClass = analysis.sourceClass;
    dna.pitchCandidates = analysis.pitchCandidates;
    dna.tempoCandidates = analysis.tempoCandidates;
    dna.pitchConfidence = analysis.pitchConfidence;
    dna.tempoConfidence = analysis.tempoConfidence;
    return dna;
}

juce::AudioBuffer<float> shapeTransientsStandIn(const juce::AudioBuffer<float>& source, float, double)
{
    return ownedCopy(source);
}
} // namespace orvo
