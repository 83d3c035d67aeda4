#pragma once

#include "dsp/TaskRunner.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <vector>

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
    whatever the source's length. The frames are split into blocks that the runner may spread
    over threads; the layers come out with the same bits either way. */
/** How far ahead of a sound's start the layers separated from a source this long already carry
    it: about a frame's length, from where most of the frames the harmonic median reads hold the
    sound. 0 when the source is too short to separate. */
int separationLeadSamples(int sourceLength);

SpectralSeparation separateSpectralLayers(const juce::AudioBuffer<float>& source, double sampleRate,
                                          const TaskRunner& runner = {});

/** One separation split into work: the blocks of frames are tasks to run in any order, on any
    threads (beside other work, if the caller likes); finish() grades the layers once all have
    run and gives the record separateSpectralLayers gives. The source must outlive the work. */
class SeparationWork
{
public:
    SeparationWork(const juce::AudioBuffer<float>& source, double sampleRate);

    SeparationWork(const SeparationWork&) = delete;
    SeparationWork& operator=(const SeparationWork&) = delete;

    /** The tasks; none when the separation is refused or the source is silent. */
    std::vector<std::function<void()>> blocks();

    SpectralSeparation finish();

private:
    using Outputs = std::array<float*, 3>;
    std::array<juce::AudioBuffer<float>*, 3> layers();

    const juce::AudioBuffer<float>& input;
    const int order;
    bool refused = false;
    SpectralSeparation result;
};

/** Fills the shares and grades of a separation from energies (sums of squares) of the source,
    the three layers and the error source - harmonic - percussive - residual. */
void gradeSeparation(SpectralSeparation& separation, double sourceEnergy, double harmonicEnergy,
                     double percussiveEnergy, double residualEnergy, double errorEnergy);
} // namespace orvo
