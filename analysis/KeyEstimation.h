#pragma once

#include "dsp/MonoMix.h"
#include "model/AnalysisRecords.h"

#include <array>
#include <span>

// Musical key of a source: a chroma vector of the log-compressed magnitudes of the spectral
// peaks, each by how close it lies to a semitone, the harmonics of lower peaks about as strong
// counted a fifth, correlated with every rotation of Temperley's (1999) major and minor key
// profiles.
namespace orvo
{
using Chroma = std::array<float, 12>; // index = pitch class, 0 = C

/** Temperley's revised key profiles, index 0 = tonic, ascending by semitone. */
extern const Chroma majorKeyProfile;
extern const Chroma minorKeyProfile;

/** Key of a buffer (all channels mixed to mono); none for fewer than 4096 samples, silence or
    toneless material. */
KeyEstimate detectKey(const juce::AudioBuffer<float>& audio, double sampleRate);

/** detectKey of an already mixed mono signal. */
KeyEstimate detectKeyOfMono(std::span<const float> mono, double sampleRate);
KeyEstimate detectKeyOfMono(const MonoSignal& mono, double sampleRate);

/** The best-scoring key of a chroma vector of any scale; none when its sum is below 1e-6 or
    the confidence below 0.05. Ties go to the lower tonic and to major. */
KeyEstimate keyOfChroma(const Chroma& chroma);

/** Pearson correlation of the chroma, rotated to the tonic, with a key profile; 0 when either
    series is flat. */
float keyProfileCorrelation(const Chroma& chroma, const Chroma& profile, int tonic);
} // namespace orvo
