#pragma once

#include "dsp/SpectralSeparation.h"
#include "dsp/TaskRunner.h"
#include "model/AnalysisRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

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

/** The decomposition of a source from its finished separation (see decomposeSource). The blends
    read the source's computeTransientCurve: given when the caller made it beside other work,
    else made here. */
SourceDecomposition decomposeSeparation(SpectralSeparation separation, const juce::AudioBuffer<float>& source,
                                        double sampleRate, MapLayers layers, const TaskRunner& runner,
                                        std::optional<std::vector<float>> transientCurve = std::nullopt);

/** Whether decomposeSeparation reads the transient curve for these layers when the source
    separates. */
bool blendsReadTransientCurve(MapLayers layers);

/** Decomposes the source, keeping the layers in `layers` (every buffer outside it stays empty,
    its memory released as soon as nothing more is made from it); the separation and the blends
    are split into tasks for the runner, with the same bits on any threads. */
SourceDecomposition decomposeSource(const juce::AudioBuffer<float>& source, double sampleRate,
                                    MapLayers layers = allMapLayers, const TaskRunner& runner = {});

/** Decomposes the source and moves the layers, shares and grades into the SourceDNA; blends in
    `layers` that come out empty become copies of the source. */
void splitSourceLayers(SourceDNA& dna, const juce::AudioBuffer<float>& source, double sampleRate,
                       MapLayers layers = allMapLayers, const TaskRunner& runner = {});

/** The second half of splitSourceLayers: moves a decomposition into the SourceDNA. */
void storeLayers(SourceDNA& dna, SourceDecomposition decomposition, const juce::AudioBuffer<float>& source,
                 MapLayers layers);

/** Affinity of the source to each TargetType, 0..1, and a confidence; reads the finished
    SourceDNA, so it runs after every other step of its build. All 0 for an inaudible source. */
TargetAffinity computeTargetAffinity(const SourceDNA& dna, const AnalysisResult& analysis);
} // namespace orvo
