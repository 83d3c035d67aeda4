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

/** The thresholds of the class rules that were chosen on labelled material, by leave-one-source-out
    (bench/class_groups.cpp); the defaults are the ones the classifier ships with. The rules' other
    bounds follow from what they describe. */
struct ClassRuleThresholds
{
    float hitSeconds = 1.25f;          // kicks, snares and hats are shorter, impacts longer
    float kickCentroid = 0.075f;       // a kick's weight lies below this centroid
    float clearNotePoints = 0.1f;      // Lead/Melodic's extra points for a clear note above the bass
    float ambienceOnsetRate = 1.2f;    // an ambience has fewer onsets a second
    float loopTempoConfidence = 0.6f;  // a drum loop's tempo is clearer
    float hatFlatness = 0.25f;         // a hat or cymbal is noisier
    float noiseFlatness = 0.15f;       // a noise texture is noisier
};

/** Zero crossings per sample pair, averaged over the channels (0 .. 1; a tone of frequency f
    at rate r gives about 2f / r, the same fraction of the Nyquist frequency as its centroid). */
float zeroCrossingRate(const juce::AudioBuffer<float>& buffer);

/** Share of the energy that sits in the head of the sound beyond the head's share of its length:
    about 0 for a steady sound, 1 when all energy is in the head. 0 under 256 samples or silent. */
float attackEnergyRatio(const juce::AudioBuffer<float>& buffer);

/** Whether dB levels rise (towards 1) or fall (towards -1) from the first half to the second;
    0 for fewer than 4 values. */
float envelopeTrend(const std::vector<float>& levelsDb);

/** Features of a source; the buffer is the one the analysis was made from. A source too short
    for the analysis' spectral frames has no centroid there; its zero-crossing rate stands in. */
ClassifierFeatures extractClassFeatures(const AnalysisResult& analysis, const juce::AudioBuffer<float>& buffer);

/** Points of every class's rules that hold, indexed by SourceClass, before normalisation. */
std::array<float, numSourceClasses> rawSourceClassScores(const ClassifierFeatures& features,
                                                        const ClassRuleThresholds& thresholds = {});

/** Best class (NoSourceClass when none scores above 0.3) with its confidence, and every class's
    share of the positive raw scores. */
ClassificationResult scoreSourceClasses(const ClassifierFeatures& features, const ClassRuleThresholds& thresholds = {});

/** extractClassFeatures then scoreSourceClasses. */
ClassificationResult classifySource(const AnalysisResult& analysis, const juce::AudioBuffer<float>& buffer);
} // namespace orvo
