#pragma once

#include "analysis/SpectrumAnalyzer.h"
#include "dsp/TaskRunner.h"
#include "model/AnalysisRecords.h"

#include <span>
#include <vector>

// Measures one source buffer into an AnalysisResult: levels and RMS envelope, pitch and root
// note, key, onsets, tempo and beat grid, spectral descriptors and loopability. Stateless apart
// from the analyser handed in, which one call uses alone.
namespace orvo
{
/** The whole measurement. Never sets error, sourceClass or classConfidence. An empty buffer or
    a rate that is not a positive finite number gives the default record; non-finite samples
    are measured as 0. The measurements are tasks for the runner, with the same result on any
    threads. */
AnalysisResult analyseSource(SpectrumAnalyzer& analyzer, const juce::AudioBuffer<float>& audio, double sampleRate,
                             const TaskRunner& runner = {});

/** Largest absolute sample over all channels in dBFS; -120 for silence or no channels. */
float peakDb(const juce::AudioBuffer<float>& audio);

/** Mean over the channels of each channel's RMS, in dB; -120 for silence. */
float meanRmsDb(const juce::AudioBuffer<float>& audio);

/** RMS in dB (averaged over channels) of consecutive frames of trunc(sampleRate) / 30 samples;
    a partial last frame is dropped. */
std::vector<float> computeRmsEnvelopeDb(const juce::AudioBuffer<float>& audio, double sampleRate);

/** Onset times in seconds, ascending, from a rectified magnitude-and-phase novelty with median
    peak picking over frames that include the silence before the source; a picked frame counts
    only where the log spectrum rises too, and is refined to the first sample of its hit. A held
    sound's change of notes, where the log spectrum rises without such a frame, is an onset half
    a frame into its frame. Of two onsets within 30 ms the stronger stays. Needs 4096 samples. */
std::vector<float> detectOnsets(SpectrumAnalyzer& analyzer, std::span<const float> mono, double sampleRate);

/** Mean spectral centroid as a fraction of Nyquist; needs 2560 samples. */
float meanSpectralCentroid(SpectrumAnalyzer& analyzer, std::span<const float> mono);

/** Mean spectral flatness (geometric over arithmetic mean), 0..1; needs 2560 samples. */
float meanSpectralFlatness(SpectrumAnalyzer& analyzer, std::span<const float> mono);

/** Mean positive spectral flux per frame after the first; needs 4096 samples. */
float meanSpectralFlux(SpectrumAnalyzer& analyzer, std::span<const float> mono);

/** Correlation of the first and the last min(n / 4, 50 ms) samples mapped to 0..1; 0 below 64
    samples. */
float headTailSimilarity(const juce::AudioBuffer<float>& audio, double sampleRate);

/** Beats every 60 / tempo seconds from the first onset (or 0) while at least half a beat of the
    source follows, only when the tempo is above 0 with confidence above 0.3. */
std::vector<float> beatGrid(float tempoBpm, float tempoConfidence, const std::vector<float>& onsetTimes,
                            double durationSeconds);
} // namespace orvo
