#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Splits a buffer into harmonic, percussive and residual layers by median filtering of its
// short-time spectrum with soft masks, and grades how well the layers add back up.
namespace orvo
{
/** The three layers and their grades. The default value is also the result of every refused
    or failed separation: its users recognise it by its empty layers. */
struct SpectralSeparation
{
    juce::AudioBuffer<float> harmonicLayer;   // steady, tonal part
    juce::AudioBuffer<float> percussiveLayer; // broadband, transient part
    juce::AudioBuffer<float> residualLayer;   // neither clearly harmonic nor percussive
    float harmonicShare = 0.0f;               // energy of the layer / summed energy of the three
    float percussiveShare = 0.0f;
    float residualShare = 0.0f;
    float separationAccuracy = 0.0f; // 0..1: how exactly the layers add up to the source
    float separationQuality = 0.0f;  // 0..1: accuracy blended with how little went to the residual
    bool separated = false;          // separationAccuracy > 0.85
};

/** The accuracy above which a separation counts as separated. */
inline constexpr float kSeparatedAccuracy = 0.85f;

/** Harmonic/percussive/residual separation with STFT frames of 2048 points (1024 or 512 for
    sources shorter than 2048 or 1024 samples) and hop N/4. Refused (default record) for no
    channel, fewer than 512 samples, a sample rate that is not above 0, or non-finite layers.
    Frames are streamed: the working memory besides the three layers is a few frames' worth,
    whatever the source's length. */
SpectralSeparation separateSpectralLayers(const juce::AudioBuffer<float>& source, double sampleRate);

/** Fills the shares and grades of a separation from energies (sums of squares) of the source,
    the three layers and the error source - harmonic - percussive - residual. */
void gradeSeparation(SpectralSeparation& separation, double sourceEnergy, double harmonicEnergy,
                     double percussiveEnergy, double residualEnergy, double errorEnergy);
} // namespace orvo
