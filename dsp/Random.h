#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

// Seeded random draws for every random decision of the engine. Every stream is a std::mt19937
// (or the 48-bit LCG of drand48) seeded from the recipe's seed plus a fixed offset of its own; no
// clock, no shared generator, so the same recipe renders the same audio on every thread and run.
namespace orvo::rnd
{
/** Seed plus offset with unsigned 32-bit wrap-around: defined for every seed, and equal seeds
    give equal streams. */
constexpr uint32_t offsetSeed(int32_t seed, int64_t offset) noexcept
{
    return static_cast<uint32_t>(seed) + static_cast<uint32_t>(offset);
}

inline std::mt19937 makeGenerator(int32_t seed, int64_t offset = 0)
{
    return std::mt19937(offsetSeed(seed, offset));
}

/** Uniform float in [0, 1): the top 24 bits of one 32-bit output, times 2^-24. */
inline float uniform01(std::mt19937& rng)
{
    return static_cast<float>(static_cast<uint32_t>(rng()) >> 8) * (1.0f / 16777216.0f);
}

/** Uniform float in [lo, hi). */
inline float uniformRange(std::mt19937& rng, float lo, float hi)
{
    return lo + (hi - lo) * uniform01(rng);
}

/** Uniform integer in [a, b] by the widening-multiply method with rejection, so the result does
    not depend on the standard library's distributions. Requires a <= b. */
inline int32_t uniformInt(std::mt19937& rng, int32_t a, int32_t b)
{
    const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(b) - static_cast<int64_t>(a)) + 1u;
    if (range > 0xffffffffull)
        return static_cast<int32_t>(static_cast<int64_t>(a) + static_cast<uint32_t>(rng()));
    const uint64_t threshold = (0x100000000ull % range);
    for (;;)
    {
        const uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(rng())) * range;
        if ((product & 0xffffffffull) >= threshold)
            return static_cast<int32_t>(static_cast<int64_t>(a) + static_cast<int64_t>(product >> 32));
    }
}

/** The 48-bit linear congruential generator of POSIX drand48, state' = (state x 0x5DEECE66D + 11)
    mod 2^48, kept in unsigned arithmetic so that every seed state is defined. */
class Lcg48
{
public:
    static constexpr uint64_t mask = (uint64_t { 1 } << 48) - 1;

    /** Starts from the low 48 bits of the state. */
    explicit constexpr Lcg48(uint64_t seedState) noexcept : state(seedState & mask) {}

    constexpr uint64_t next() noexcept
    {
        state = (state * 0x5DEECE66Dull + 11u) & mask;
        return state;
    }

    /** A phase in [-pi, pi) from the next step: u = min(bits 16..47 x 2^-32, 0.99999988),
        phase (2u - 1) pi, in single precision. */
    float nextPhase() noexcept
    {
        const float u = std::min(static_cast<float>(static_cast<uint32_t>(next() >> 16)) * 2.3283064365386963e-10f,
                                 0.99999988f);
        return (2.0f * u - 1.0f) * 3.14159265358979323846f;
    }

private:
    uint64_t state;
};
} // namespace orvo::rnd
