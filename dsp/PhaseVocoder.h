#pragma once

#include "dsp/Stft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orvo
{
/** Pitch shifter that keeps the length: every analysis bin's energy moves to the bin at the
    shifted frequency, resynthesised with running phases and weighted overlap-add. The shifting
    operations leave the object unchanged; one object serves one thread at a time. */
class PhaseVocoder : public StftSetup
{
public:
    /** Order 12 (4096 points), hop 1024, prepared. */
    PhaseVocoder() = default;

    /** One channel shifted by one pitch ratio per frame of grid() (ratio 1 past the list's end;
        ratios below 0.01 act as 0.01, non-finite ones as 1); exactly max(numSamples, 0) values. */
    std::vector<float> processChannel(const float* input, int numSamples, const std::vector<float>& frameRatios) const;
    /** processChannel with the same ratio for every frame. */
    std::vector<float> processChannelAtRatio(const float* input, int numSamples, float ratio) const;

    /** Constant shift; semitones must be finite within -96..96 (else an empty buffer); 0 gives a
        copy. Same channels and length as the input. */
    juce::AudioBuffer<float> shiftSemitones(const juce::AudioBuffer<float>& input, float semitones) const;
    /** Shift gliding from start to end semitones along progress^(2^curve) (linear when
        |curve| <= 0.01); all values finite, both shifts within -96..96, else an empty buffer;
        0 and 0 give a copy. Same channels and length as the input. */
    juce::AudioBuffer<float> shiftGlide(const juce::AudioBuffer<float>& input, float startSemitones,
                                        float endSemitones, float curve) const;

private:
    juce::AudioBuffer<float> processAllChannels(const juce::AudioBuffer<float>& input,
                                                const std::vector<float>& frameRatios) const;
};
} // namespace orvo
