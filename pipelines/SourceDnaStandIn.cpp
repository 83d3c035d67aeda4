/*
 * Condenses a finished analysis into a map, taking only the length from the buffer and reading no
 * samples.
 */
#include "pipelines/SourceDnaStandIn.h"

namespace orvo
{
SourceDNA buildSourceDnaStandIn(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                                double sampleRate)
{
    SourceDNA dna;
    dna.sampleRate = sampleRate;
    // Counted per channel, so a stereo buffer of 48000 frames gives 48000, not 96000.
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
} // namespace orvo
