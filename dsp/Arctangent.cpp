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
constexpr float fromBits(uint32_t bits) noexcept
{
    return std::bit_cast<float>(bits);
}

// Bit patterns as signed integers: a magnitude's bits compare as the magnitude does.
constexpr int32_t signBit = std::numeric_limits<int32_t>::min();
constexpr int32_t magnitudeBits = 0x7fffffff;
constexpr int32_t infinityBits = 0x7f800000;
constexpr int32_t oneBits = 0x3f800000;

// atan of the reduction points 0.5, 1, 1.5 and infinity, split into a high and a low part.
constexpr float atanHigh[4] = { fromBits(0x3eed6338u), fromBits(0x3f490fdau), fromBits(0x3f7b985eu),
                                fromBits(0x3fc90fdau) };
constexpr float atanLow[4] = { fromBits(0x31ac3769u), fromBits(0x33222168u), fromBits(0x33140fb4u),
                               fromBits(0x33a22168u) };
// Coefficients of the odd polynomial: aT[0] z + aT[1] z^2 + ... for z = t^2.
constexpr float aT[11] = { fromBits(0x3eaaaaabu), fromBits(0xbe4ccccdu), fromBits(0x3e124925u),
                           fromBits(0xbde38e38u), fromBits(0x3dba2e6eu), fromBits(0xbd9d8795u),
                           fromBits(0x3d886b35u), fromBits(0xbd6ef16bu), fromBits(0x3d4bda59u),
                           fromBits(0xbd15a221u), fromBits(0x3c8569d7u) };
constexpr float pi = fromBits(0x40490fdbu);
constexpr float halfPi = fromBits(0x3fc90fdbu);
constexpr float piLow = fromBits(0x33bbbd2eu); // pi minus its float value (the code subtracts -piLow)
constexpr float halfPiLow = fromBits(0x333bbd2eu);
constexpr float tiny = fromBits(0x0da24260u); // 1e-30: keeps the rounding of the exact cases

inline int32_t bitsOf(float value) noexcept
{
    return std::bit_cast<int32_t>(value);
}

inline float withSignOf(float magnitude, int32_t sign) noexcept
{
    return std::bit_cast<float>(bitsOf(magnitude) ^ sign);
}

/** atan(a) for finite a, every step as in the classic single-precision routine. */
inline float arctangent(float a) noexcept
{
    const int32_t bits = bitsOf(a);
    const int32_t ia = bits & magnitudeBits;
    const float x = std::bit_cast<float>(ia);
    // Argument reduction: t = (x - c) / (1 + c x) for c = 0.5, 1 or 1.5, or -1 / x, by range.
    const bool below11 = ia < 0x3f300000, below19 = ia < 0x3f980000, below39 = ia < 0x401c0000;
    float numerator = choose(below39, x - 1.5f, -1.0f);
    float denominator = choose(below39, x * 1.5f + 1.0f, x);
    float high = choose(below39, atanHigh[2], atanHigh[3]);
    float low = choose(below39, atanLow[2], atanLow[3]);
    numerator = choose(below19, x - 1.0f, numerator);
    denominator = choose(below19, x + 1.0f, denominator);
    high = choose(below19, atanHigh[1], high);
    low = choose(below19, atanLow[1], low);
    numerator = choose(below11, (x + x) - 1.0f, numerator);
    denominator = choose(below11, x + 2.0f, denominator);
    high = choose(below11, atanHigh[0], high);
    low = choose(below11, atanLow[0], low);
    const bool reduced = ia >= 0x3ee00000;
    const float t = choose(reduced, numerator / denominator, a);

    const float z = t * t, w = z * z;
    const float s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const float s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    const float p = (s1 + s2) * t;

    const float magnitude = choose(ia >= 0x4c000000, atanHigh[3] + atanLow[3], high - ((p - low) - t));
    const float small = choose(ia < 0x31000000, a, t - p);
    return choose(reduced, withSignOf(magnitude, bits & signBit), small);
}

/** atan2(y, x) for finite y and x, with the exact answers of the classic routine on the axes. */
inline float arctangentOfPair(float y, float x) noexcept
{
    const int32_t hx = bitsOf(x), hy = bitsOf(y);
    const int32_t ix = hx & magnitudeBits, iy = hy & magnitudeBits;
    const bool xNegative = hx < 0, yNegative = hy < 0;

    // Exponent difference of y over x: beyond 2^60 either way the quotient is not needed.
    const int32_t difference = iy - ix;
    const bool steep = difference > 0x1e7fffff && hx != oneBits;
    const bool flatBehind = xNegative && (difference >> 23) < -60;
    float angle = arctangent(std::fabs(y / x));
    angle = choose(flatBehind, 0.0f, angle);
    angle = choose(steep, halfPi - halfPiLow, angle);

    const float lowered = angle + piLow;
    const float behind = choose(yNegative, lowered - pi, pi - lowered);
    float result = choose(xNegative, behind, withSignOf(angle, hy & signBit));
    result = choose(ix == 0, choose(yNegative, -halfPi - tiny, halfPi + tiny), result);
    return choose(iy == 0, choose(xNegative, choose(yNegative, -pi - tiny, pi + tiny), y), result);
}

/** The larger of the two magnitudes' bits: infinityBits or more when either is infinite or NaN. */
inline int32_t largerMagnitudeBits(float y, float x) noexcept
{
    return std::max(bitsOf(x) & magnitudeBits, bitsOf(y) & magnitudeBits);
}

inline bool finitePair(float y, float x) noexcept
{
    return largerMagnitudeBits(y, x) < infinityBits;
}
} // namespace

float arctangent2(float y, float x) noexcept
{
    return finitePair(y, x) ? arctangentOfPair(y, x) : std::atan2(y, x);
}

namespace
{
// The loop of phasesOf, inlined into one copy per instruction set: the same operations on wider
// registers give the same bits (the file is compiled without fused multiply-adds).
[[gnu::always_inline]] inline void phaseLoop(const float* pairs, float* phases, int count) noexcept
{
    int32_t largest = 0;
    for (int i = 0; i < count; ++i)
    {
        const float re = pairs[2 * i], im = pairs[2 * i + 1];
        phases[i] = arctangentOfPair(im, re);
        largest = std::max(largest, largerMagnitudeBits(im, re));
    }
    if (largest < infinityBits)
        return;
    for (int i = 0; i < count; ++i)
        if (!finitePair(pairs[2 * i + 1], pairs[2 * i]))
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

void phasesOf(const float* pairs, float* phases, int count) noexcept
{
    static const PhaseLoop loop = widestPhaseLoop();
    loop(pairs, phases, count);
}
} // namespace orvo
