#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Buffer levels used to match loudness and to judge whether cut material is audible.
// A buffer flagged as cleared reads as silence.
namespace orvo
{
/** Largest absolute sample over all channels; 0 without channels or samples. */
float bufferPeak(const juce::AudioBuffer<float>& buffer);

/** Square root of the mean square over all channels and samples, summed in double precision;
    0 without channels or samples. */
float bufferRms(const juce::AudioBuffer<float>& buffer);

/** Mean square over all channels of samples [start, start + length), NaN and infinite samples
    skipped; 0 when nothing was counted. */
double blockMeanSquare(const juce::AudioBuffer<float>& buffer, int start, int length);

/** The largest absolute value of the signal the samples stand for, between them as well as at
    them: the peak of all channels oversampled 8 times (the framework's equiripple half-band
    filters, the signal taken as silent before and after the buffer), to the last bit what the
    framework's oversampler gives, in a fraction of its time. At least the sample peak; 0
    without channels or samples. */
float interSamplePeak(const juce::AudioBuffer<float>& buffer);
} // namespace orvo
