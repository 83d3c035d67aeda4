#pragma once

// What the quality sweeps measure of a result beyond the quality report: DC, the share of
// energy below 20 Hz, the levels and spectral centroids of parts of a sound.
#include "dsp/SpectralProcessors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvo::bench
{
/** The largest |mean| of a channel. */
inline double dcOffset(const juce::AudioBuffer<float>& audio)
{
    double largest = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += audio.getSample(c, i);
        largest = std::max(largest, std::abs(sum / std::max(audio.getNumSamples(), 1)));
    }
    return largest;
}

/** Share of the energy below belowHz (20 Hz unless said): frames of 2^15 samples, 1.5 Hz bins
    at 48 kHz. */
inline double subShare(const juce::AudioBuffer<float>& audio, double rate, double belowHz = 20.0)
{
    const auto power = orvo::spanPowerSpectrum(audio, 0, audio.getNumSamples(), 15);
    const double binHz = rate / (2.0 * static_cast<double>(power.size() - 1));
    double below = 0.0, total = 0.0;
    for (size_t b = 0; b < power.size(); ++b)
    {
        total += power[b];
        if (static_cast<double>(b) * binHz < belowHz)
            below += power[b];
    }
    return total > 0.0 ? below / total : 0.0;
}

inline double rmsDb(const juce::AudioBuffer<float>& audio, int start, int count)
{
    double sum = 0.0;
    int n = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = std::max(start, 0); i < std::min(start + count, audio.getNumSamples()); ++i, ++n)
            sum += audio.getSample(c, i) * audio.getSample(c, i);
    return n > 0 && sum > 0.0 ? 10.0 * std::log10(sum / n) : -100.0;
}

/** Where the loudest 50 ms lies, as a share of the length. */
inline double loudestPosition(const juce::AudioBuffer<float>& audio, double rate)
{
    const int window = static_cast<int>(0.05 * rate);
    double best = -200.0;
    int at = 0;
    for (int start = 0; start + window <= audio.getNumSamples(); start += window / 2)
        if (const double level = rmsDb(audio, start, window); level > best)
            best = level, at = start;
    return (at + window / 2.0) / std::max(audio.getNumSamples(), 1);
}
} // namespace orvo::bench
