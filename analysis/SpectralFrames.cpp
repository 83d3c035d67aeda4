#include "analysis/SpectralFrames.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvo
{
namespace
{
// The frames are defined on 2048 points; an analyser of another order cannot transform them.
SpectrumAnalyzer* analyzerOfFrameSize(SpectrumAnalyzer& given, std::unique_ptr<SpectrumAnalyzer>& own)
{
    if (given.size() == SpectralFrames::frameLength)
        return &given;
    own = std::make_unique<SpectrumAnalyzer>(11);
    return own.get();
}

// atan of 0..1 to about one float ulp (Cephes' single-precision arctangent): above tan(pi/8) the
// argument is moved around pi/4, then an odd polynomial.
float arctangentOfUnitRatio(float t) noexcept
{
    constexpr float tanPiOver8 = 0.41421356f, quarterPi = 0.78539816f;
    const bool upper = t > tanPiOver8;
    const float u = upper ? (t - 1.0f) / (t + 1.0f) : t;
    const float z = u * u;
    const float poly = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * u + u;
    return (upper ? quarterPi : 0.0f) + poly;
}

// atan2 as std::atan2 gives it to about an ulp, at a fraction of its cost: the onset strength
// reads a phase for every bin of every frame.
float quickAtan2(float y, float x) noexcept
{
    const float ax = std::abs(x), ay = std::abs(y);
    if (!(ax > 0.0f || ay > 0.0f) || !std::isfinite(ax) || !std::isfinite(ay))
        return std::atan2(y, x); // zeros keep their signed results, and the rest as they were
    constexpr float halfPi = 1.57079633f, pi = 3.14159265f;
    const bool steep = ay > ax;
    float angle = arctangentOfUnitRatio(steep ? ax / ay : ay / ax);
    if (steep)
        angle = halfPi - angle;
    if (std::signbit(x))
        angle = pi - angle;
    return std::copysign(angle, y);
}
} // namespace

SpectralFrames::SpectralFrames(SpectrumAnalyzer& given, std::span<const float> monoMix)
    : analyzer(*analyzerOfFrameSize(given, ownAnalyzer)),
      mono(monoMix),
      frames(frameCount(monoMix.size())),
      work(2 * frameLength, 0.0f),
      magnitudes(numBins, 0.0f)
{
}

int SpectralFrames::frameCount(size_t numSamples) noexcept
{
    if (numSamples < static_cast<size_t>(frameLength))
        return 0;
    return static_cast<int>(std::min<size_t>((numSamples - frameLength) / hop, INT_MAX));
}

void SpectralFrames::transform(int k)
{
    const float* frame = mono.data() + static_cast<size_t>(k) * hop;
    for (int i = 0; i < frameLength; ++i)
        work[static_cast<size_t>(i)] = frame[i] * analyzer.window[static_cast<size_t>(i)];
    std::fill(work.begin() + frameLength, work.end(), 0.0f);
    analyzer.fft.performRealOnlyForwardTransform(work.data(), true);
    for (size_t b = 0; b < numBins; ++b)
        magnitudes[b] = std::sqrt(work[2 * b] * work[2 * b] + work[2 * b + 1] * work[2 * b + 1]);
}

float SpectralFrames::phase(int bin) const noexcept
{
    return quickAtan2(work[static_cast<size_t>(2 * bin + 1)], work[static_cast<size_t>(2 * bin)]);
}
} // namespace orvo
