#pragma once

#include <cmath>
#include <cstdint>

// Unit conversions shared by the toolkit, the analysis and the pipelines.
namespace orvo
{
/** Milliseconds to samples: ms x rate / 1000, truncated; 0 for non-finite or negative results
    and clamped to int range, so no recipe value can make the conversion undefined. */
inline int32_t msToSamples(double ms, double sampleRate) noexcept
{
    const double samples = ms * sampleRate / 1000.0;
    if (!std::isfinite(samples) || samples <= 0.0)
        return 0;
    if (samples >= 2147483647.0)
        return 2147483647;
    return static_cast<int32_t>(samples);
}

/** MIDI note to frequency: 440 x 2^((n - 69) / 12). */
inline double midiToHz(double note) noexcept
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
} // namespace orvo
