#pragma once

#include "analysis/SpectrumAnalyzer.h"
#include "model/AnalysisRecords.h"

#include <memory>
#include <span>
#include <vector>

namespace orvo
{
/** The hop-512, 2048-sample frames of a mono mix that the frame-based measurements walk:
    frame k covers samples 512k..512k + 2047, windowed with the analyser's window and
    transformed into bins 0..1024. Each measurement pass owns one and visits the frames in
    order; the work buffer is allocated once per pass. */
class SpectralFrames
{
public:
    static constexpr int frameLength = 2048;
    static constexpr int hop = 512;
    static constexpr int numBins = frameLength / 2 + 1;

    SpectralFrames(SpectrumAnalyzer& analyzer, std::span<const float> mono);

    /** (n - 2048) / 512: one frame fewer than would fit; 0 below 2048 samples. */
    static int frameCount(size_t numSamples) noexcept;
    int count() const noexcept { return frames; }

    /** Windows and transforms frame k; magnitude() and phase() then describe it. */
    void transform(int k);
    float magnitude(int bin) const noexcept;
    float phase(int bin) const noexcept;

private:
    std::unique_ptr<SpectrumAnalyzer> ownAnalyzer; // only when the caller's has another size
    SpectrumAnalyzer& analyzer;
    std::span<const float> mono;
    int frames;
    std::vector<float> work;
};
} // namespace orvo
