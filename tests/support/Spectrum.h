#pragma once

// Spectrum probes for tests that check frequencies and levels of rendered audio.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace orvo::test
{
/** Magnitudes of bins 0..count/2 of the Hann-windowed FFT of `count` samples (a power of two). */
std::vector<double> magnitudeSpectrum(const float* samples, int count);

/** Frequency of the strongest bin of magnitudeSpectrum, refined by parabolic interpolation. */
double dominantFrequency(const float* samples, int count, double sampleRate);

/** Magnitude-weighted mean frequency of magnitudeSpectrum, in Hz; 0 for silence. */
double spectralCentroid(const float* samples, int count, double sampleRate);

/** Energy per pitch class (0 = C) over every channel of the audio, in frames of frameSize
    samples (a power of two): each bin between lowHz and highHz counts for its nearest
    equal-tempered note. */
std::array<double, 12> pitchClassEnergy(const juce::AudioBuffer<float>& audio, double sampleRate, double lowHz,
                                        double highHz, int frameSize = 16384);

/** Energy per pitch class (0 = C) of the mono mix, from Hann frames of 4096 samples overlapping
    by half, each bin's energy counted at its instantaneous frequency (its phase advance over one
    sample) when that lies between 25 Hz and 5 kHz: a low note shorter than a frame that resolves
    its semitone by bins still lands on its own class. */
std::array<double, 12> instantaneousChroma(const juce::AudioBuffer<float>& audio, double sampleRate);

/** How a chroma fits the key on `tonic` (a pitch class). */
struct KeyFit
{
    double share = 0.0; // of the energy on the scale tones, of the major or the minor scale, whichever holds more
    bool minor = false;
    int strongest = 0; // the pitch class holding the most
};

KeyFit keyFit(const std::array<double, 12>& chroma, int tonic);

/** Root mean square of `count` samples, accumulated in double. */
double rmsOf(const float* samples, int count);
} // namespace orvo::test
