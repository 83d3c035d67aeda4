#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvo
{
/** Frame geometry of a prepared STFT set-up: frame j of a channel starts at (j - leading) x hop,
    so the first `leading` frames begin before the channel and read zeros there. */
struct StftGrid
{
    int size = 4096; // frame size N
    int hop = 1024;  // frame advance H, 1..N
    int leading = 3; // max(ceil(N / H) - 1, 1)

    /** Number of spectrum bins N / 2 + 1. */
    int bins() const noexcept { return size / 2 + 1; }
    /** Frames covering a channel of `numSamples` samples: leading + ceil(numSamples / hop). */
    int64_t frameCount(int numSamples) const noexcept;
    /** First sample of frame `frame` (negative for the leading frames). */
    int64_t frameStart(int64_t frame) const noexcept;
};

/** The short-time Fourier set-up shared by the phase vocoder, the spectral processors and the
    vocoder stretcher: frame size, hop, a real FFT and the mean-1 Hann window with its square.
    The size members are public; after changing them call prepare() again. Not copyable. */
class StftSetup
{
public:
    using BinEditor = std::function<void(int64_t frame, float* bins)>;

    /** Order 12 (4096 points), hop 1024, prepared. */
    StftSetup();
    /** A prepared set-up of `size` points as setFftSize(size) makes it (4096 when unsupported). */
    explicit StftSetup(int size);
    ~StftSetup();
    StftSetup(const StftSetup&) = delete;
    StftSetup& operator=(const StftSetup&) = delete;

    /** Builds the FFT of `fftOrder` and the window tables of `fftSize` points. A size that is not
        2^fftOrder within 16..65536 falls back to 4096 points with hop 1024; the hop is limited
        to 1..fftSize. */
    void prepare();
    /** For a power of two within 16..65536: that size, its order, a quarter hop, then prepare();
        any other size changes nothing. */
    void setFftSize(int size);

    /** The geometry that prepare() built, with the current hop limited to 1..size. */
    StftGrid grid() const noexcept;

    /** Reads the frame starting at `start` (zeros outside 0..numSamples-1), windows it, pads it
        with zeros to 2N floats and transforms it in place into N interleaved (re, im) bins. */
    void analyseFrame(const float* input, int numSamples, int64_t start, float* frame) const;
    /** Inverse-transforms `frame` (2N floats), windows it and adds it to y at `start`, adding the
        squared window to the normaliser z, for positions inside 0..length-1. */
    void overlapAddFrame(float* frame, int64_t start, float* y, float* z, int length) const;
    /** Runs every frame of the grid over one channel: analysis, `editBins` on the bins 0..N/2 of
        frame j, resynthesis by windowed overlap-add; returns y / z where z > 0.001, else 0.
        Returns max(numSamples, 0) values; silence for a null input. */
    std::vector<float> processFrames(const float* input, int numSamples, const BinEditor& editBins) const;

    int fftOrder = 12;
    int fftSize = 4096;
    int hopSize = 1024;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
    std::vector<float> windowSquared;
};

/** The weighted overlap-add's normalisation: y[i] / z[i] where the summed squared window z[i] is
    above 0.001, else 0 (too little window there to divide by). */
void normaliseOverlapAdd(std::vector<float>& y, const std::vector<float>& z);

/** True for a power of two within 16..65536, the frame sizes an StftSetup accepts. */
bool isSupportedFftSize(int size) noexcept;
} // namespace orvo
