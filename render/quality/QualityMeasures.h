#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Signal measures shared by the quality checks, the validity gate and the target fits. All read
// the buffer and keep nothing; sums of squares run in double precision. The peak is dsp's
// bufferPeak.
namespace orvo
{
/** Shares of signal energy below 180 Hz, from 180 to 2200 Hz and above 2200 Hz: they sum to 1,
    or are all 0 when nothing could be measured. */
struct BandShares
{
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
};

/** RMS over all channels of samples [start, start + length) (the end limited to the buffer);
    0 when nothing lies in that range. */
float rmsLevel(const juce::AudioBuffer<float>& buffer, int start, int length);

/** One rmsLevel per whole block of blockSize samples; a trailing partial block is dropped. */
std::vector<float> envelopeBlocks(const juce::AudioBuffer<float>& buffer, int blockSize);

/** Correlation of channels 0 and 1, -1..1; 1 for fewer than two channels or when either is
    (nearly) silent. */
float stereoCorrelation(const juce::AudioBuffer<float>& buffer);

/** Correlation of two buffers over the channels and samples they share, -1..1 (1 for the same
    sound at any level); 0 when either is silent there. */
float waveformCorrelation(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Band shares of samples [start, start + length) at the sample rate. Two one-pole low-passes
    (180 Hz, 2200 Hz) run from the buffer's start so they are settled when the range begins;
    NaN and infinite samples count as 0. */
BandShares bandEnergyFractions(const juce::AudioBuffer<float>& buffer, int start, int length, double sampleRate);

/** The same shares split by two one-pole low-passes y := (1 - pole) x + pole y, the low one
    below the mid one, whatever the sample rate. */
BandShares onePoleBandShares(const juce::AudioBuffer<float>& buffer, int start, int length, double lowPole,
                             double midPole);

/** Samples [start, start + length) of a buffer. */
struct SampleSpan
{
    int start = 0;
    int length = 0;
};

/** The shares of each span, as onePoleBandShares gives them one by one, from one run of the
    filters: the spans that hold samples must come in order and must not overlap. */
std::vector<BandShares> onePoleBandSharesOfSpans(const juce::AudioBuffer<float>& buffer,
                                                 const std::vector<SampleSpan>& spans, double lowPole, double midPole);

/** Sum of the absolute differences of the three shares, 0..2. */
float bandShareDistance(const BandShares& a, const BandShares& b) noexcept;
} // namespace orvo
