#pragma once

#include "dsp/Stft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orvo
{
/** Number of band gains applySpectralGains reads: band b is bin b of a 1024-point frame. */
constexpr int spectralGainBands = 512;

/** Filters every channel with 512 linear band gains blended toward unity by `amount`
    (gain' = (gain - 1) x amount + 1, at least 0.01; non-finite gains count as 1). An amount
    below 0.01 or not finite, or no gains, gives a copy. */
juce::AudioBuffer<float> applySpectralGains(const juce::AudioBuffer<float>& input, const float* gains, float amount);

/** A straight dB tilt around the middle band, from -6 t a at band 0 to nearly +6 t a at band 511
    (t = 2 (tilt - 0.5), a = amount), applied through applySpectralGains with the same amount. */
juce::AudioBuffer<float> applySpectralTilt(const juce::AudioBuffer<float>& input, float tilt, float amount);

/** New noise of `outputLength` samples per input channel whose spectrum follows the average
    magnitude spectrum of the input's first channel; repeatable for a seed. Silent without input
    or for a length below 1; an empty buffer beyond the render budget. */
juce::AudioBuffer<float> smearSpectrum(const juce::AudioBuffer<float>& input, int outputLength, int seed);

/** The power spectrum (2^(order - 1) + 1 bins) of samples [start, start + count) summed over
    channels: Hann-windowed frames of 2^order samples at half overlap, one frame at least, the
    samples past the span taken as silent. */
std::vector<double> spanPowerSpectrum(const juce::AudioBuffer<float>& buffer, int start, int count, int order);

/** The spectral centroid of samples [start, start + count) in Hz: the power-weighted mean
    frequency of spanPowerSpectrum in frames of 4096 samples; 0 for silence. */
double spectralCentroidHz(const juce::AudioBuffer<float>& buffer, int start, int count, double sampleRate);

/** Multiplies every channel in place by `curve` stretched over the buffer: sample j takes entry
    floor(j x (size - 1) / (length - 1)). Nothing happens for an empty curve or a cleared buffer. */
void applyGainCurve(juce::AudioBuffer<float>& buffer, const std::vector<float>& curve);

/** STFT effects on the magnitude spectrum: blur across frequency, smoothing over time, and a
    freeze that sustains one analysed spectrum. Each call keeps its state to itself. */
class SpectralProcessor : public StftSetup
{
public:
    /** Order 12 (4096 points), hop 1024, prepared. */
    SpectralProcessor() = default;

    /** Gaussian blur of every frame's magnitudes over 1..31 bins (amount limited to 0..1), phases
        kept; an amount not above 0 or not finite gives a copy. */
    juce::AudioBuffer<float> blur(const juce::AudioBuffer<float>& input, float amount) const;
    /** One-pole smoothing of every bin's magnitude from frame to frame, coefficient
        0.5 + 0.49 x amount (amount limited to 0..1); an amount not above 0 or not finite gives a copy. */
    juce::AudioBuffer<float> smooth(const juce::AudioBuffer<float>& input, float amount) const;
    /** The spectrum of the frame at `position` (0..1 of the input) sustained with running phases
        for max(outputLength, 0) samples per channel; an empty buffer beyond the render budget. */
    juce::AudioBuffer<float> freeze(const juce::AudioBuffer<float>& input, int outputLength, float position) const;

    /** blur of one channel; max(numSamples, 0) values. */
    std::vector<float> blurChannel(const float* input, int numSamples, float amount) const;
    /** smooth of one channel; max(numSamples, 0) values. */
    std::vector<float> smoothChannel(const float* input, int numSamples, float amount) const;
    /** freeze of one channel; max(outputLength, 0) values (none beyond the render budget). */
    std::vector<float> freezeChannel(const float* input, int numSamples, int outputLength, float position) const;
};
} // namespace orvo
