#pragma once

#include <cmath>

// Small numeric guards shared by the measurements, so that any sample rate or sample value a
// caller passes gives a defined result.
namespace orvo
{
/** trunc(value) as an int clamped to lo..hi; lo for NaN. Rate-derived lengths and bin limits
    go through this so that no rate can make the conversion undefined. */
inline int truncClamped(double value, int lo, int hi) noexcept
{
    if (!(value > static_cast<double>(lo)))
        return lo;
    if (value >= static_cast<double>(hi))
        return hi;
    return static_cast<int>(value);
}

/** The share of a source's largest onset strength (or spectral flux) below which a frame holds
    the ripple of a sustained sound rather than an event: the floor of onset picking and of the
    tempo envelopes. */
constexpr float eventFloorShare = 0.12f;

/** Ascending order that stays a strict weak ordering with NaN present (NaN sorts last). */
inline bool lessNanLast(float a, float b) noexcept
{
    return a < b || (std::isnan(b) && !std::isnan(a));
}

/** "a ranks before b" for a descending order that stays a strict weak ordering with NaN
    present (NaN sorts last), so std::sort stays defined on any input. */
inline bool greaterNanLast(float a, float b) noexcept
{
    return a > b || (std::isnan(b) && !std::isnan(a));
}
} // namespace orvo
