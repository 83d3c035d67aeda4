#pragma once

#include "dsp/AudioLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Loudness of rendered audio: integrated and short-term loudness and true peak from an EBU R128
// meter (libebur128), with an unweighted estimate wherever the meter gives no figure; the
// loudness target of every kind of result, and the gain that brings a result to it.
namespace orvo
{
/** One buffer's loudness; every level is -100 when it was not measured. */
struct LoudnessMeasurement
{
    float integrated = -100.0f;   // LUFS: metered, else the gated unweighted estimate
    float shortTermMax = -100.0f; // loudest 3 s metered, else the unweighted level of the first 3 s
    float peak = -100.0f;         // metered true peak in dBTP, else the sample peak in dBFS
    float samplePeakDb = -100.0f;
    float rmsDb = -100.0f;
    bool integratedFromMeter = false;
    bool shortTermFromMeter = false;
    bool truePeakFromMeter = false;
};

/** Where a kind of result should sit: integrated loudness, how far from it is still fine (LU)
    and the true-peak ceiling (dBTP). */
struct LoudnessTarget
{
    float lufs = -14.0f;
    float tolerance = 2.5f;
    float ceiling = -1.0f;
};

/** What a caller reads of a measurement. Following the short-term loudness through the buffer
    is a good part of the meter's time, so the callers that judge or normalise a result, which
    read only the integrated loudness and the peak, leave shortTermMax unmeasured (-100); the
    figures they read are the same to the last bit. */
enum class LoudnessFigures
{
    all,
    integratedAndPeak,
};

/** Measures a buffer at a sample rate of 1000 to 768000 Hz (otherwise every level stays -100).
    NaN and infinite samples count as 0. Channels are summed as BS.1770 does, so a mono buffer
    is measured as one channel, the way a meter does by default. */
LoudnessMeasurement measureLoudness(const juce::AudioBuffer<float>& buffer, double sampleRate,
                                    LoudnessFigures figures = LoudnessFigures::all);

/** Runs the EBU R128 meter over the buffer and overwrites the figures it delivers, with their
    flags; true when the integrated loudness came from the meter. A meter that cannot be made
    (no channels, more than the meter takes, a rate it refuses) or fed changes nothing; one that
    has no complete 400 ms block gives no integrated figure. */
bool meterLoudness(const juce::AudioBuffer<float>& buffer, double sampleRate, LoudnessMeasurement& measurement,
                   LoudnessFigures figures = LoudnessFigures::all);

/** The target of a target type and variant; codes outside 0..9 get -14 LUFS, tolerance 2.5. */
LoudnessTarget loudnessTargetFor(int targetType, int targetVariant) noexcept;

/** 0..1: mostly how close the integrated loudness is to the target, partly whether the peak
    stays under the ceiling. */
float loudnessScore(const LoudnessMeasurement& measurement, const LoudnessTarget& target) noexcept;

/** The gain in dB that moves a measurement to its target: at most largestDb either way (a
    negative or NaN limit counts as 0), never lifting the peak above the ceiling; 0 when nothing
    was measured or the change would be under 0.05 dB. */
float loudnessGainDb(const LoudnessMeasurement& measurement, const LoudnessTarget& target, float largestDb) noexcept;

/** Measures the buffer and applies loudnessGainDb towards the target of its type and variant;
    true when gain was applied. */
bool normaliseToLoudnessTarget(juce::AudioBuffer<float>& buffer, int targetType, int targetVariant,
                               double sampleRate, float largestDb);

/** 10 log10(ms) - 0.691, or -100 for a mean square at or below 1e-14. */
float loudnessFromMeanSquare(double meanSquare) noexcept;
} // namespace orvo
