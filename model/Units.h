#pragma once

#include <cmath>
#include <cstdint>

// Value checks and unit conversions that every layer uses, the window's components included.
namespace orvo
{
/** A sample count held in a double, truncated; 0 for non-finite or negative values and clamped
    to int range, so no recipe value can make the conversion undefined. */
inline int32_t truncateSamples(double samples) noexcept
{
    if (!std::isfinite(samples) || samples <= 0.0)
        return 0;
    if (samples >= 2147483647.0)
        return 2147483647;
    return static_cast<int32_t>(samples);
}

/** True for a sample rate that can scale a time: finite and above 0. */
inline bool isUsableRate(double sampleRate) noexcept
{
    return std::isfinite(sampleRate) && sampleRate > 0.0;
}

/** The value, or the fallback when it is not finite. */
inline float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

/** An amount limited to 0..1; a value that is not a number counts as 0. */
inline float clampUnit(float value) noexcept
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

/** Decibels to an amplitude factor: 10^(dB / 20). */
inline float dbToGain(float db) noexcept
{
    return std::pow(10.0f, db / 20.0f);
}

/** An amplitude in decibels: 20 log10(x), or -100 (silence) for x at or below 1e-12. */
inline float gainToDb(float gain) noexcept
{
    return gain > 1e-12f ? 20.0f * std::log10(gain) : -100.0f;
}
} // namespace orvo
