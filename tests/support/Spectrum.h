#pragma once

// Spectrum probes for tests that check frequencies and levels of rendered audio.
#include <vector>

namespace orvo::test
{
/** Magnitudes of bins 0..count/2 of the Hann-windowed FFT of `count` samples (a power of two). */
std::vector<double> magnitudeSpectrum(const float* samples, int count);

/** Frequency of the strongest bin of magnitudeSpectrum, refined by parabolic interpolation. */
double dominantFrequency(const float* samples, int count, double sampleRate);

/** Magnitude-weighted mean frequency of magnitudeSpectrum, in Hz; 0 for silence. */
double spectralCentroid(const float* samples, int count, double sampleRate);

/** Root mean square of `count` samples, accumulated in double. */
double rmsOf(const float* samples, int count);
} // namespace orvo::test
