#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Small stateless operations every pipeline and the post-processing share: the render budget,
// root-note and density choices, buffer slicing and shaping, and a few measures. A buffer
// flagged as cleared reads as zeros and is never written sample by sample.
namespace orvo
{
/** Render-model limits: channels per buffer and samples over all channels of one render. */
inline constexpr int kMaxRenderChannels = 64;
inline constexpr int64_t kRenderSampleBudget = int64_t { 1 } << 27;

/** True when a buffer of channels x length samples would not fit the render budget. */
inline constexpr bool exceedsRenderBudget(int64_t channels, int64_t length) noexcept
{
    return std::max<int64_t>(channels, 0) * std::max<int64_t>(length, 0) > kRenderSampleBudget;
}

/** preferred if >= 0, else detected if >= 0 (both limited to 127), else fallback unchanged. */
int resolveRootNote(int preferred, int detected, int fallback);

/** Rhythmic density tier 0, 1 or 2: an explicit division 0..2 as is, else scored from density,
    hat/percussion amount, pattern and style. */
int chooseDensityTier(int rhythmDivision, float density, float hatPerc, int loopPattern, int styleIndex);

/** A copy that owns its samples (a framework copy of a buffer that refers to outside data
    would share them, so writing the copy would change the source). */
juce::AudioBuffer<float> ownedCopy(const juce::AudioBuffer<float>& source);

/** Copy of samples [start, end) of every channel, both ends limited to the buffer. */
juce::AudioBuffer<float> sliceBuffer(const juce::AudioBuffer<float>& source, int start, int end);

/** The loop behind a copy of its own last `lead` samples (at most the whole loop). Processing
    that carries state from sample to sample (a reverb's tail, an envelope follower, a filter)
    then reaches the loop's start as it does when the loop repeats; cut the lead off afterwards
    (sliceBuffer from lead). */
juce::AudioBuffer<float> behindItsOwnEnd(const juce::AudioBuffer<float>& loop, int lead);

/** Adds every sample past the first loopLength ones back onto the loop from its start (round
    and round when the overhang is longer than the loop) and shortens the buffer to loopLength:
    a note that rings past the loop's end carries on over the loop point. Nothing for a buffer
    no longer than loopLength or a loopLength below 1. */
void foldIntoLoop(juce::AudioBuffer<float>& buffer, int loopLength);

/** Widens to `channels` (at most 64) by repeating the last channel; never narrows; a buffer
    without samples or without channels comes back unchanged. */
juce::AudioBuffer<float> fitChannels(juce::AudioBuffer<float> buffer, int channels);

/** Scales down to the ceiling when the peak exceeds it; returns the change in dB (<= 0). */
float limitPeakDb(juce::AudioBuffer<float>& buffer, float ceilingDb);

/** Scales so that the peak equals targetDb; a buffer whose peak is below 1e-10 is unchanged. */
void normalisePeakDb(juce::AudioBuffer<float>& buffer, float targetDb);

/** Raised-cosine fade-in over the first ms milliseconds (the first sample becomes 0). */
void fadeInMs(juce::AudioBuffer<float>& buffer, double sampleRate, float ms);

/** Raised-cosine fade-out over the last ms milliseconds (the last sample becomes 0). */
void fadeOutMs(juce::AudioBuffer<float>& buffer, double sampleRate, float ms);

/** Fade-in and fade-out of at least 2 and at most a quarter (half for short buffers) of the
    length at each end; buffers under 4 samples are left alone. */
void edgeFades(juce::AudioBuffer<float>& buffer, double sampleRate, float ms);

/** Pulls both ends of every channel to their mean over ms milliseconds so the buffer loops
    without a step; buffers under 8 samples are left alone. */
void smoothLoopSeam(juce::AudioBuffer<float>& buffer, double sampleRate, float ms);

/** The first `count` samples of a copy of the source after smoothLoopSeam, made without copying
    the rest: what reads only the head of a long source needs. */
juce::AudioBuffer<float> loopSeamPrefix(const juce::AudioBuffer<float>& source, int count, double sampleRate, float ms);

/** A curve stretched over a buffer of `length` samples, read at `sample`: the position
    sample x (size - 1) / (length - 1), linearly interpolated between its two entries. The curve
    must not be empty. */
float curveValueAt(const std::vector<float>& curve, int sample, int length);

/** Sum of squares of all samples, accumulated in double. */
float sumOfSquares(const juce::AudioBuffer<float>& buffer);

/** Element n/2 of the ordered values (the upper middle for even counts; NaN orders last);
    0 for none. */
float medianOf(std::vector<float> values);

/** False when one sample is NaN or infinite. */
bool allSamplesFinite(const juce::AudioBuffer<float>& buffer);

/** True when no sample's magnitude exceeds limit (a NaN always does), found by a scan that runs
    on several samples at once. */
bool magnitudesWithin(const float* samples, int count, float limit) noexcept;

/** FFT order for a frame of n samples: 11, 10 or 9 for n >= 2048, 1024 or 512, else 0. */
int fftOrderForSize(int n);
} // namespace orvo
