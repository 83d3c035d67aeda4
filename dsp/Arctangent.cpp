#include "dsp/Arctangent.h"

#include "dsp/Select.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvo
{
namespace
{
// Bit patterns as signed integers: a magnitude's bits compare as the magnitude does, so the
// choices below need no comparison of floats.
constexpr int32_t signBit = std::numeric_limits<int32_t>::min();
constexpr int32_t magnitudeBits = 0x7fffffff;
constexpr int32_t infinityBits = 0x7f800000;

constexpr float tanPiOver8 = 0.41421356f, quarterPi = 0.78539816f, halfPi = 1.57079633f, pi = 3.14159265f;

inline int32_t bitsOf(float value) noexcept
{
    return std::bit_cast<int32_t>(value);
}

/** atan(t) for t in 0..1. */
inline float arctangentOfUnitRatio(float t) noexcept
{
    const bool upper = bitsOf(t) > bitsOf(tanPiOver8);
    const float u = choose(upper, (t - 1.0f) / (t + 1.0f), t);
    const float z = u * u;
    const float poly =
        (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * u + u;
    return choose(upper, quarterPi, 0.0f) + poly;
}

/** atan2(y, x) for finite y and x, not both zero. */
inline float arctangentOfPair(float y, float x) noexcept
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = bitsOf(ay) > bitsOf(ax);
    float angle = arctangentOfUnitRatio(choose(steep, ax / ay, ay / ax));
    angle = choose(steep, halfPi - angle, angle);
    angle = choose(bitsOf(x) < 0, pi - angle, angle);
    return std::bit_cast<float>(bitsOf(angle) | (bitsOf(y) & signBit)); // the angle is never negative
}

/** The larger magnitude's bits: 0 when both are zero, infinityBits or more when either is not
    finite. */
inline int32_t largerMagnitudeBits(float y, float x) noexcept
{
    return std::max(bitsOf(x) & magnitudeBits, bitsOf(y) & magnitudeBits);
}

inline bool needsLibrary(int32_t largerBits) noexcept
{
    return largerBits == 0 || largerBits >= infinityBits;
}

// The loop of phasesOf, inlined into one copy per instruction set: the same operations on wider
// registers give the same bits (the file is compiled without fused multiply-adds).
[[gnu::always_inline]] inline void phaseLoop(const float* pairs, float* phases, int count) noexcept
{
    int32_t special = 0;
    for (int i = 0; i < count; ++i)
    {
        const float re = pairs[2 * i], im = pairs[2 * i + 1];
        phases[i] = arctangentOfPair(im, re);
        special |= static_cast<int32_t>(needsLibrary(largerMagnitudeBits(im, re)));
    }
    if (special == 0)
        return;
    for (int i = 0; i < count; ++i)
        if (needsLibrary(largerMagnitudeBits(pairs[2 * i + 1], pairs[2 * i])))
            phases[i] = std::atan2(pairs[2 * i + 1], pairs[2 * i]);
}

[[gnu::target("avx512f")]] void phaseLoopAvx512(const float* pairs, float* phases, int count) noexcept
{
    phaseLoop(pairs, phases, count);
}

[[gnu::target("avx2")]] void phaseLoopAvx2(const float* pairs, float* phases, int count) noexcept
{
    phaseLoop(pairs, phases, count);
}

void phaseLoopBaseline(const float* pairs, float* phases, int count) noexcept
{
    phaseLoop(pairs, phases, count);
}

using PhaseLoop = void (*)(const float*, float*, int) noexcept;

PhaseLoop widestPhaseLoop() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return phaseLoopAvx512;
    if (__builtin_cpu_supports("avx2"))
        return phaseLoopAvx2;
    return phaseLoopBaseline;
}
} // namespace

float arctangent2(float y, float x) noexcept
{
    return needsLibrary(largerMagnitudeBits(y, x)) ? std::atan2(y, x) : arctangentOfPair(y, x);
}

void phasesOf(const float* pairs, float* phases, int count) noexcept
{
    static const PhaseLoop loop = widestPhaseLoop();
    loop(pairs, phases, count);
}
} // namespace orvo
