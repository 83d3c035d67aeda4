#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The sample-rate converter every subsystem uses, with its three engines: libsoxr first, a
// windowed sinc as fallback and the framework's Lagrange interpolator as the engine that always
// delivers.
namespace orvo
{
/** Converts every channel from fromRate to toRate, convertedLength samples long. Rates less
    than 1 Hz apart give a copy; an invalid rate or a result over the render budget (2^27
    samples over all channels) gives an empty buffer. */
juce::AudioBuffer<float> convertSampleRate(const juce::AudioBuffer<float>& source, double fromRate, double toRate);

/** max(1, round(length x toRate / fromRate)); 0 for length <= 0, a rate that is not finite and
    positive, or a result beyond int range. */
int convertedLength(int length, double fromRate, double toRate);

/** First engine (libsoxr, very high quality, linear phase, one thread): fills `out`, sized by
    the caller; false when its length cannot be reached after 64 blocks of trailing zeros. */
bool convertWithSoxr(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out, double fromRate,
                     double toRate);

/** Second engine: 64-tap Blackman-windowed sinc, normalised by the summed weights so a constant
    stays exactly constant; false when `out` is empty or has another channel count. */
bool resampleWindowedSinc(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out, double fromRate,
                          double toRate);

/** Last engine: the framework's 5-point Lagrange interpolator; input past the end reads as zeros. */
juce::AudioBuffer<float> resampleLagrange(const juce::AudioBuffer<float>& source, double fromRate, double toRate);
} // namespace orvo
