#pragma once

#include "dsp/Units.h"
#include "model/Records.h"
#include "render/quality/Loudness.h"
#include "render/RenderRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

// The eight named checks of a quality report. Each reads the buffer and returns its check with
// a score 0..1, its own pass rule and one line for the user; measured values in the texts are
// written with six decimals in the C locale, whatever the host's locale is. The checks do not
// filter NaN samples: candidates reach them only after the validity gate has refused those.
namespace orvo
{
/** -0.1 dBFS and -60 dBFS as amplitudes. The checks and the gate compare amplitudes with these,
    so a peak of exactly -0.1 dBFS or an RMS of exactly -60 dBFS falls on the same side in all of
    them, whatever the rounding of a logarithm. */
inline const float clippingPeakLimit = dbToGain(-0.1f);
inline constexpr float silenceRmsLimit = 0.001f;

QualityCheck checkClipping(const juce::AudioBuffer<float>& buffer);
QualityCheck checkDcOffset(const juce::AudioBuffer<float>& buffer);
QualityCheck checkSilence(const juce::AudioBuffer<float>& buffer);
QualityCheck checkArtifacts(const juce::AudioBuffer<float>& buffer, double sampleRate);
QualityCheck checkClicks(const juce::AudioBuffer<float>& buffer);
QualityCheck checkMonoCompatibility(const juce::AudioBuffer<float>& buffer);
QualityCheck checkLoopability(const juce::AudioBuffer<float>& buffer, double sampleRate);
/** Scores the measurement against the target of the recipe's target type and variant. */
QualityCheck checkLoudness(const LoudnessMeasurement& measurement, int targetType, const PipelineParams& params);

/** A value as printf's "%f" writes it in the C locale: fixed, six decimals. */
std::string sixDecimals(double value);
} // namespace orvo
