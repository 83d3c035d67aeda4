/*
 * Turns overlapping stretches of a mono signal into spectra, one frame at a time. transform()
 * leaves the complex bins in a shared work buffer and derives the magnitudes at once, while
 * phases() computes angles from that buffer on demand, so it must follow the transform of the
 * frame it describes.
 */
#include "analysis/SpectralFrames.h"

#include "dsp/Arctangent.h"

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
} // namespace

// ownAnalyzer must stay declared before analyzer: members initialise in declaration order, and the
// helper may fill it while the reference is being bound.
SpectralFrames::SpectralFrames(SpectrumAnalyzer& given, const MonoSignal& signal)
    : analyzer(*analyzerOfFrameSize(given, ownAnalyzer)),
      mono(signal),
      frames(frameCount(static_cast<size_t>(signal.size()))),
      work(2 * frameLength, 0.0f),
      magnitudes(numBins, 0.0f)
{
}

int SpectralFrames::frameCount(size_t numSamples) noexcept
{
    if (numSamples < static_cast<size_t>(frameLength))
        return 0;
    // 4096 samples give (4096 - 2048) / 512 = 4 frames, 0..3; exactly 2048 give none.
    return static_cast<int>(std::min<size_t>((numSamples - frameLength) / hop, INT_MAX));
}

void SpectralFrames::transform(int k)
{
    const float* frame = cursor.view(static_cast<int64_t>(k) * hop, frameLength);
    for (int i = 0; i < frameLength; ++i)
        work[static_cast<size_t>(i)] = frame[i] * analyzer.window[static_cast<size_t>(i)];
    // The transform works in place, so this half still holds the previous frame's bins.
    std::fill(work.begin() + frameLength, work.end(), 0.0f);
    analyzer.fft.performRealOnlyForwardTransform(work.data(), true);
    for (size_t b = 0; b < numBins; ++b)
        magnitudes[b] = std::sqrt(work[2 * b] * work[2 * b] + work[2 * b + 1] * work[2 * b + 1]);
}

std::span<const float> SpectralFrames::phases(int count)
{
    const auto n = static_cast<size_t>(std::clamp(count, 0, numBins));
    phaseValues.resize(n);
    phasesOf(work.data(), phaseValues.data(), static_cast<int>(n));
    // The view is overwritten by the next call.
    return { phaseValues.data(), n };
}
} // namespace orvo
