#pragma once

#include "model/AnalysisRecords.h"

#include <array>
#include <vector>

// Decides what kind of sound a source is (kick, bass, ambience, ...) from its measurements plus
// one look at the audio, by fixed additive rules per class.
namespace orvo
{
/** The few numbers the class rules read, condensed from an AnalysisResult and the buffer. */
struct ClassifierFeatures
{
    float durationSeconds = 0.0f;
    float peakDb = 0.0f;
    float rmsDb = 0.0f;
    float spectralCentroid = 0.0f; // 0..1, 1 = Nyquist
    float spectralFlatness = 0.0f; // 0..1
    float spectralFlux = 0.0f;
    float pitchConfidence = 0.0f;
    float tempoConfidence = 0.0f;
    float attackEnergyRatio = 0.0f; // 0..1
    float loopability = 0.0f;
    int onsetCount = 0;
    float onsetRate = 0.0f; // onsets per second
    bool hasPitch = false;
    float envelopeTrend = 0.0f; // -1 (decays) .. 1 (swells)
    int rootNote = -1;          // MIDI note of the pitch, -1 for none
};

/** Share of the energy that sits in the head of the sound beyond the head's share of its length:
    about 0 for a steady sound, 1 when all energy is in the head. 0 under 256 samples or silent. */
float attackEnergyRatio(const juce::AudioBuffer<float>& buffer);

/** Whether dB levels rise (towards 1) or fall (towards -1) from the first half to the second;
    0 for fewer than 4 values. */
float envelopeTrend(const std::vector<float>& levelsDb);

/** Features of a source; the buffer is the one the analysis was made from. */
ClassifierFeatures extractClassFeatures(const AnalysisResult& analysis, const juce::AudioBuffer<float>& buffer);

/** Points of every class's rules that hold, indexed by SourceClass, before normalisation. */
std::array<float, numSourceClasses> rawSourceClassScores(const ClassifierFeatures& features);

/** Best class (NoSourceClass when none scores above 0.3) with its confidence, and every class's
    share of the positive raw scores. */
ClassificationResult scoreSourceClasses(const ClassifierFeatures& features);

/** extractClassFeatures then scoreSourceClasses. */
ClassificationResult classifySource(const AnalysisResult& analysis, const juce::AudioBuffer<float>& buffer);
} // namespace orvo
