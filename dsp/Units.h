#pragma once

#include "model/Units.h"

#include <cmath>
#include <cstdint>

// The toolkit's time, rate and pitch conversions, beside the shared value checks of the model.
namespace orvo
{
/** Milliseconds to samples: ms x rate / 1000, truncated as truncateSamples does. */
inline int32_t msToSamples(double ms, double sampleRate) noexcept
{
    return truncateSamples(ms * sampleRate / 1000.0);
}

/** True for a sample rate the render model works at: finite within 1000..768000 Hz. */
inline bool isRenderRate(double sampleRate) noexcept
{
    return std::isfinite(sampleRate) && sampleRate >= 1000.0 && sampleRate <= 768000.0;
}

/** MIDI note to frequency: 440 x 2^((n - 69) / 12). */
inline double midiToHz(double note) noexcept
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
} // namespace orvo
