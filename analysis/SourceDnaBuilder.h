#pragma once

#include "dsp/TaskRunner.h"
#include "model/AnalysisRecords.h"

namespace orvo
{
/** The structural map of one source: segments at the onsets, long-term spectrum and Bark
    profile, stereo measures, tonality and noise floor, harmonics, 20 ms level and crossing
    profiles, loop, body and hit ranges, role regions, layers, role flags and target affinities.
    A pure function of its arguments; `sampleRate` is the rate of `buffer`. */
SourceDNA buildSourceDna(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis, double sampleRate);

/** How a map is built: which layer buffers it keeps (the shares and grades are measured all the
    same) and who runs its work. The measurements and the blocks of the layer separation are
    tasks for the runner, which may spread them over threads: the map has the same bits either
    way. */
struct SourceMapOptions
{
    MapLayers layers = allMapLayers;
    TaskRunner runner; // empty: every task on the calling thread
};

SourceDNA buildSourceDna(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis, double sampleRate,
                         const SourceMapOptions& options);

// The build steps, in the order buildSourceDna runs them; each fills its fields of `dna`.
void segmentAtOnsets(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                     double sampleRate);
void computeAverageSpectrum(SourceDNA& dna, const juce::AudioBuffer<float>& buffer);
void computeBarkProfile(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, double sampleRate);
void measureStereo(SourceDNA& dna, const juce::AudioBuffer<float>& buffer);
void measureTonality(SourceDNA& dna, const juce::AudioBuffer<float>& buffer);
void measureHarmonics(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                      double sampleRate);
void computeEnergyProfile(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, double sampleRate);
void findLoopWindow(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, double sampleRate);
void chooseBodyAndHitRanges(SourceDNA& dna, int numSamples, double sampleRate);
void assignRoleFlags(SourceDNA& dna, const AnalysisResult& analysis);

/** True when [start, end) lies inside the source and spans more than 64 samples. */
bool isUsableRange(int start, int end, int numSamples);
} // namespace orvo
