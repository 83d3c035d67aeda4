#pragma once

#include "analysis/SpectrumAnalyzer.h"
#include "dsp/MonoMix.h"
#include "model/AnalysisRecords.h"

#include <memory>
#include <span>
#include <vector>

namespace orvo
{
/** The hop-512, 2048-sample frames of a mono mix that the frame-based measurements walk:
    frame k covers samples 512k..512k + 2047, windowed with the analyser's window and
    transformed into bins 0..1024. The measurements of one source share one pass over the frames
    (measureFrames); the work buffers are allocated once per pass, and the mix of a buffer is
    made as the frames reach it. */
class SpectralFrames
{
public:
    static constexpr int frameLength = 2048;
    static constexpr int hop = 512;
    static constexpr int numBins = frameLength / 2 + 1;

    SpectralFrames(SpectrumAnalyzer& given, const MonoSignal& signal);
    SpectralFrames(SpectrumAnalyzer& given, std::span<const float> samples)
        : SpectralFrames(given, MonoSignal(samples))
    {
    }

    /** (n - 2048) / 512: one frame fewer than would fit; 0 below 2048 samples. */
    static int frameCount(size_t numSamples) noexcept;
    int count() const noexcept { return frames; }
    size_t sampleCount() const noexcept { return static_cast<size_t>(mono.size()); }
    const MonoSignal& samples() const noexcept { return mono; }
    /** The analyser the frames are transformed with, for frames of other samples alike. */
    SpectrumAnalyzer& spectrumAnalyzer() const noexcept { return analyzer; }

    /** Windows and transforms frame k; magnitude() and phases() then describe it. */
    void transform(int k);
    float magnitude(int bin) const noexcept { return magnitudes[static_cast<size_t>(bin)]; }
    const float* magnitudeData() const noexcept { return magnitudes.data(); }
    /** The phases of bins 0..count-1 of the frame, atan2(imaginary, real), computed together. */
    std::span<const float> phases(int count);

private:
    std::unique_ptr<SpectrumAnalyzer> ownAnalyzer; // only when the caller's has another size
    SpectrumAnalyzer& analyzer;
    MonoSignal mono;
    MonoCursor cursor { mono };
    int frames;
    std::vector<float> work, magnitudes, phaseValues;
};

/** Transforms every frame once and hands it, in order from frame 0, to each measurement's
    add(k, frames), so that the measurements of one source share the transforms; each reads the
    frames as a pass of its own would. */
template <typename... Measurements>
void measureFrames(SpectralFrames& frames, Measurements&... measurements)
{
    for (int k = 0; k < frames.count(); ++k)
    {
        frames.transform(k);
        (measurements.add(k, frames), ...);
    }
}

/** One measurement, made from `frames` and the arguments, in a pass of its own. */
template <typename Measurement, typename... Arguments>
Measurement measureAlone(SpectrumAnalyzer& analyzer, std::span<const float> mono, const Arguments&... arguments)
{
    SpectralFrames frames(analyzer, mono);
    Measurement measurement(frames, arguments...);
    measureFrames(frames, measurement);
    return measurement;
}
} // namespace orvo
