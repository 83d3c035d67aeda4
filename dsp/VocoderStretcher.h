#pragma once

#include "dsp/Stft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orvo
{
/** Changes the length of a buffer without changing its pitch: a phase vocoder whose synthesis
    frames advance by a fixed hop while its analysis frames advance by that hop over the stretch
    factor. Spectral peaks advance by their measured frequency and every other bin keeps its
    phase offset to its nearest peak (identity phase locking), which keeps partials coherent
    across neighbouring bins. The last resort of stretchToLength: it never refuses a usable
    size. The stretching operations leave the object unchanged; one object serves one thread at
    a time. */
class VocoderStretcher : public StftSetup
{
public:
    /** Order 12 (4096 points), hop 1024, prepared. */
    VocoderStretcher() = default;

    /** The input's channels at targetLength samples; a copy for the input's own length; empty
        without channels or samples, for a target below 1 or beyond the render budget. */
    juce::AudioBuffer<float> stretch(const juce::AudioBuffer<float>& input, int targetLength) const;

    /** One channel stretched to exactly max(outputLength, 0) values (zeros when there is nothing
        to read); empty when outputLength is beyond the render budget. */
    std::vector<float> stretchChannel(const float* input, int inputLength, int outputLength) const;
};
} // namespace orvo
