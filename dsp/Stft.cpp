/*
 * Runs short-time Fourier processing over one channel: each frame is windowed, transformed, edited
 * by a callback, transformed back, windowed again and added to the output. The sum is then divided
 * by the summed squared window, so unedited bins give back the input. The transform and window
 * tables come from prepare(), which must run again after a size member changes; the frame geometry
 * is taken from those tables.
 */
#include "dsp/Stft.h"

#include <algorithm>

namespace orvo
{
namespace
{
constexpr int defaultOrder = 12;
constexpr int defaultSize = 4096;
constexpr int defaultHop = 1024;

// Rounds up only for a non-negative a and a positive b, which is what the callers pass.
int64_t ceilDiv(int64_t a, int64_t b) noexcept
{
    return (a + b - 1) / b;
}

int orderOf(int size) noexcept
{
    int order = 0;
    while ((1 << order) < size)
        ++order;
    return order;
}
} // namespace

int64_t StftGrid::frameCount(int numSamples) const noexcept
{
    // With size 4096 and hop 1024, 10000 samples need 3 + 10 = 13 frames, the last one starting at
    // 9216.
    return leading + ceilDiv(std::max(numSamples, 0), hop);
}

int64_t StftGrid::frameStart(int64_t frame) const noexcept
{
    return (frame - leading) * hop;
}

bool isSupportedFftSize(int size) noexcept
{
    return size >= 16 && size <= 65536 && (size & (size - 1)) == 0;
}

StftSetup::StftSetup()
{
    prepare();
}

StftSetup::StftSetup(int size)
{
    if (isSupportedFftSize(size))
    {
        fftOrder = orderOf(size);
        fftSize = size;
        hopSize = size / 4;
    }
    prepare();
}

StftSetup::~StftSetup() = default;

void StftSetup::prepare()
{
    // The members are public, so a caller may leave them inconsistent; the transform and the
    // frame buffers are sized from them, so an unusable set falls back to the default.
    const bool consistent = isSupportedFftSize(fftSize) && fftOrder >= 4 && fftOrder <= 16 && (1 << fftOrder) == fftSize;
    if (!consistent)
    {
        fftOrder = defaultOrder;
        fftSize = defaultSize;
        hopSize = defaultHop;
    }
    hopSize = juce::jlimit(1, fftSize, hopSize);

    fft = std::make_unique<juce::dsp::FFT>(fftOrder);
    window = std::make_unique<juce::dsp::WindowingFunction<float>>(
        static_cast<size_t>(fftSize), juce::dsp::WindowingFunction<float>::hann, true);
    // Windowing a run of ones yields the window itself, which is then squared. The table's length
    // also serves as the prepared frame size elsewhere.
    windowSquared.assign(static_cast<size_t>(fftSize), 1.0f);
    window->multiplyWithWindowingTable(windowSquared.data(), windowSquared.size());
    for (auto& w : windowSquared)
        w *= w;
}

void StftSetup::setFftSize(int size)
{
    if (!isSupportedFftSize(size))
        return;
    fftOrder = orderOf(size);
    fftSize = size;
    hopSize = size / 4;
    prepare();
}

StftGrid StftSetup::grid() const noexcept
{
    // The prepared tables, not the public members, decide the frame size: a member changed
    // without prepare() must not make a frame outgrow its transform.
    StftGrid g;
    g.size = static_cast<int>(windowSquared.size());
    g.hop = juce::jlimit(1, g.size, hopSize);
    // Enough early frames for sample 0 to be covered as often as later ones: with 4096 and 1024
    // they start at -3072, -2048 and -1024.
    g.leading = static_cast<int>(std::max<int64_t>(ceilDiv(g.size, g.hop) - 1, 1));
    return g;
}

void StftSetup::analyseFrame(const float* input, int numSamples, int64_t start, float* frame) const
{
    const int n = static_cast<int>(windowSquared.size());
    // Clears what the previous frame left behind, including the second half that the transform
    // needs.
    std::fill(frame, frame + 2 * n, 0.0f);
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + n, numSamples);
    if (input != nullptr && first < last)
        std::copy(input + first, input + last, frame + (first - start));
    window->multiplyWithWindowingTable(frame, static_cast<size_t>(n));
    fft->performRealOnlyForwardTransform(frame, false);
}

void StftSetup::overlapAddFrame(float* frame, int64_t start, float* y, float* z, int length) const
{
    const int n = static_cast<int>(windowSquared.size());
    fft->performRealOnlyInverseTransform(frame);
    window->multiplyWithWindowingTable(frame, static_cast<size_t>(n));
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + n, length);
    for (int64_t i = first; i < last; ++i)
    {
        // y gathers the signal times the squared window and z the squared window alone, so both
        // must cover exactly the same positions for the final division to cancel the window.
        y[i] += frame[i - start];
        z[i] += windowSquared[static_cast<size_t>(i - start)];
    }
}

std::vector<float> StftSetup::processFrames(const float* input, int numSamples, const BinEditor& editBins) const
{
    const int length = std::max(numSamples, 0);
    std::vector<float> y(static_cast<size_t>(length), 0.0f);
    if (input == nullptr || length == 0)
        return y;

    const StftGrid g = grid();
    std::vector<float> z(static_cast<size_t>(length), 0.0f);
    std::vector<float> frame(static_cast<size_t>(2 * g.size));
    const int64_t frames = g.frameCount(length);
    // Frames run in ascending order, so an editor may carry state from one frame to the next.
    for (int64_t j = 0; j < frames; ++j)
    {
        const int64_t start = g.frameStart(j);
        analyseFrame(input, length, start, frame.data());
        editBins(j, frame.data());
        overlapAddFrame(frame.data(), start, y.data(), z.data(), length);
    }
    normaliseOverlapAdd(y, z);
    return y;
}

void normaliseOverlapAdd(std::vector<float>& y, const std::vector<float>& z)
{
    for (size_t i = 0; i < y.size() && i < z.size(); ++i)
        y[i] = z[i] > 0.001f ? y[i] / z[i] : 0.0f;
}
} // namespace orvo
