#pragma once

#include "model/AnalysisRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The source's layers for the pipelines (harmonic, percussive and residual, and three blends
// made from them) and how well the source suits each generation target.
namespace orvo
{
/** The layers of one source. The first nine fields are those of a SpectralSeparation. When
    the separation is not accurate enough the layers come from a transient/body split instead
    (harmonic = body, percussive = transient, residual = silence) and usedFallbackSplit says
    so, while the shares and grades stay the separation's. */
struct SourceDecomposition
{
    juce::AudioBuffer<float> harmonicLayer, percussiveLayer, residualLayer;
    float harmonicShare = 0.0f, percussiveShare = 0.0f, residualShare = 0.0f;
    float separationAccuracy = 0.0f, separationQuality = 0.0f;
    bool separated = false;
    juce::AudioBuffer<float> transientBlend, bodyBlend, textureLayer;
    bool usedFallbackSplit = false;
};

SourceDecomposition decomposeSource(const juce::AudioBuffer<float>& source, double sampleRate);

/** Decomposes the source and moves the layers, shares and grades into the SourceDNA; blends
    that come out empty become copies of the source. */
void splitSourceLayers(SourceDNA& dna, const juce::AudioBuffer<float>& source, double sampleRate);

/** Affinity of the source to each TargetType, 0..1, and a confidence; reads the finished
    SourceDNA, so it runs after every other step of its build. */
TargetAffinity computeTargetAffinity(const SourceDNA& dna, const AnalysisResult& analysis);
} // namespace orvo
