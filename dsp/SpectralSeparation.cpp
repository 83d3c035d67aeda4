#include "dsp/SpectralSeparation.h"

#include "dsp/BufferOps.h"
#include "dsp/MedianNetwork.h"
#include "dsp/FftwRealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvo
{
namespace
{
constexpr int kFrameSpan = 4;                    // frames on either side of the harmonic median
constexpr int kBinSpan = 8;                      // bins on either side of the percussive median
constexpr int kRingFrames = 2 * kFrameSpan + 1;  // spectra kept while frames stream through
constexpr int kBinWindow = 2 * kBinSpan + 1;
constexpr int kHopsPerFrame = 4;                 // hop = N / 4
constexpr int kLeadInFrames = kHopsPerFrame - 1; // frames that start before the first sample
constexpr int kFramesPerBlock = 256;             // frames whose samples one task finishes
constexpr float kMaskFloor = 1e-12f;

enum Layer
{
    Harmonic,
    Percussive,
    Residual,
    numLayers
};

// Soft masks per bin: h' + p' + r = h + p, so what both filters claim goes to the residual.
void computeMaskGains(const float* __restrict harmonic, const float* __restrict percussive, float* __restrict hGain,
                      float* __restrict pGain, float* __restrict rGain, int bins)
{
    for (int b = 0; b < bins; ++b)
    {
        const float hm = harmonic[b], pm = percussive[b];
        const float denominator = pm * pm + hm * hm + kMaskFloor;
        const float h = hm * hm / denominator;
        const float p = pm * pm / denominator;
        const float r = 2.0f * std::min(h, p);
        hGain[b] = std::max(h - r / 2.0f, 0.0f);
        pGain[b] = std::max(p - r / 2.0f, 0.0f);
        rGain[b] = r;
    }
}

void applyGains(const float* __restrict gain, const std::complex<float>* __restrict spectrum,
                std::complex<float>* __restrict masked, int bins)
{
    for (int b = 0; b < bins; ++b)
        masked[b] = { gain[b] * spectrum[b].real(), gain[b] * spectrum[b].imag() };
}

// Separates one channel, a block of frames at a time. Frame m starts at sample (m - 3) x hop;
// its spectrum goes into a ring of nine frames, and frame m - 4 is masked and resynthesised as
// soon as frame m is in, since its harmonic median needs the four frames on either side. So the
// memory in use is a few frames, not the channel's spectrogram, and every value is computed
// exactly as from a spectrogram held whole.
//
// A block of frames [first, end) finishes the samples whose earliest frame lies in it, the
// samples [first x hop, end x hop): it also analyses the four frames before it for the medians
// and resynthesises the three after it, which add to its last samples. Each sample's frames are
// added in frame order either way, so blocks computed apart, in any order, give the bits of one
// pass over the channel.
class ChannelSeparator
{
public:
    ChannelSeparator(int order, int channelLength)
        : fft(order),
          size(1 << order),
          hop(size / kHopsPerFrame),
          bins(size / 2 + 1),
          length(channelLength),
          frames(frameCountFor(size / kHopsPerFrame, channelLength))
    {
        window.resize(static_cast<size_t>(size));
        juce::dsp::WindowingFunction<float>::fillWindowingTables(window.data(), window.size(),
                                                                 juce::dsp::WindowingFunction<float>::hann, false);
        // Every sample is covered by exactly kHopsPerFrame frames, the earliest with the largest
        // window index, so the window-square sum repeats with the hop; summed in frame order.
        windowSquareSum.resize(static_cast<size_t>(hop));
        for (int r = 0; r < hop; ++r)
        {
            float sum = 0.0f;
            for (int j = kHopsPerFrame - 1; j >= 0; --j)
            {
                const float w = window[static_cast<size_t>(r + j * hop)];
                sum += w * w;
            }
            windowSquareSum[static_cast<size_t>(r)] = sum <= 1e-6f ? 1.0f : sum;
        }
        const auto ringSize = static_cast<size_t>(kRingFrames * bins);
        ringSpectrum.resize(ringSize);
        ringMagnitude.resize(ringSize);
        paddedMagnitude.resize(static_cast<size_t>(bins + 2 * kBinSpan));
        harmonicEstimate.resize(static_cast<size_t>(bins));
        percussiveEstimate.resize(static_cast<size_t>(bins));
        for (auto& gain : layerGain)
            gain.resize(static_cast<size_t>(bins));
    }

    static int frameCountFor(int hopSize, int channelLength)
    {
        return kLeadInFrames + static_cast<int>((static_cast<int64_t>(channelLength) + hopSize - 1) / hopSize);
    }

    /** Writes the samples of the block of frames [first, end) into the three layers of the
        channel, which have the channel's length. */
    void separateBlock(const float* input, float* const* layers, int first, int end)
    {
        owned = { std::min<int64_t>(static_cast<int64_t>(first) * hop, length),
                  std::min<int64_t>(static_cast<int64_t>(end) * hop, length) };
        const int lastAdding = std::min(end + kHopsPerFrame - 2, frames - 1);
        for (int m = std::max(0, first - kFrameSpan); m <= lastAdding + kFrameSpan; ++m)
        {
            if (m < frames)
                analyse(input, m);
            if (const int done = m - kFrameSpan; done >= first && done <= lastAdding)
                synthesise(done, layers);
        }
        for (int layer = 0; layer < numLayers; ++layer)
            divideByWindowSquareSum(layers[layer]);
    }

private:
    int64_t frameStart(int m) const { return static_cast<int64_t>(m - kLeadInFrames) * hop; }

    // Window indices [first, last) of frame m whose samples lie in [from, to).
    std::pair<int, int> within(int m, int64_t from, int64_t to) const
    {
        const int64_t start = frameStart(m);
        return { static_cast<int>(std::clamp<int64_t>(from - start, 0, size)),
                 static_cast<int>(std::clamp<int64_t>(to - start, 0, size)) };
    }

    size_t slot(int m) const { return static_cast<size_t>(m % kRingFrames) * static_cast<size_t>(bins); }

    void analyse(const float* input, int m)
    {
        const auto [first, last] = within(m, 0, length);
        const int64_t start = frameStart(m);
        float* frame = fft.samples();
        std::fill_n(frame, size, 0.0f);
        for (int k = first; k < last; ++k)
            frame[k] = input[start + k] * window[static_cast<size_t>(k)];
        fft.forward();

        std::copy_n(fft.spectrum(), bins, ringSpectrum.data() + slot(m));
        float* magnitude = ringMagnitude.data() + slot(m);
        for (int b = 0; b < bins; ++b)
            magnitude[b] = fft.magnitude(b);
    }

    void synthesise(int m, float* const* layers)
    {
        medians(m);
        computeMaskGains(harmonicEstimate.data(), percussiveEstimate.data(), layerGain[Harmonic].data(),
                         layerGain[Percussive].data(), layerGain[Residual].data(), bins);
        // A sample's first frame is the one whose last hop holds it: there the sum starts
        // (0 + y w, as on a zeroed accumulator), so the outputs need no clearing beforehand.
        const auto [first, last] = within(m, owned.first, owned.second);
        const int firstVisit = std::clamp(size - hop, first, last);
        const int64_t start = frameStart(m);
        for (int layer = 0; layer < numLayers; ++layer)
        {
            applyGains(layerGain[layer].data(), ringSpectrum.data() + slot(m), fft.spectrum(), bins);
            fft.inverse();
            const float* frame = fft.samples();
            float* out = layers[layer];
            for (int k = first; k < firstVisit; ++k)
                out[start + k] += frame[k] * window[static_cast<size_t>(k)];
            for (int k = firstVisit; k < last; ++k)
                out[start + k] = 0.0f + frame[k] * window[static_cast<size_t>(k)];
        }
    }

    // Harmonic estimate: median over frames m-4..m+4 per bin; percussive estimate: median over
    // bins b-8..b+8 of frame m. Indices past either end repeat the end.
    void medians(int m)
    {
        const float* rows[kRingFrames];
        for (int j = 0; j < kRingFrames; ++j)
            rows[j] = ringMagnitude.data() + slot(std::clamp(m - kFrameSpan + j, 0, frames - 1));
        timeMedian.medians(rows, bins, harmonicEstimate.data());

        const float* magnitude = ringMagnitude.data() + slot(m);
        std::fill_n(paddedMagnitude.begin(), kBinSpan, magnitude[0]);
        std::copy(magnitude, magnitude + bins, paddedMagnitude.begin() + kBinSpan);
        std::fill_n(paddedMagnitude.begin() + kBinSpan + bins, kBinSpan, magnitude[bins - 1]);
        binMedian.slidingMedians(paddedMagnitude.data(), bins, percussiveEstimate.data());
    }

    // The window-square sum of sample s is entry s mod hop.
    void divideByWindowSquareSum(float* layer) const
    {
        const float* __restrict sum = windowSquareSum.data();
        for (int64_t s = owned.first; s < owned.second;)
        {
            const auto r = static_cast<int>(s % hop);
            const int count = static_cast<int>(std::min<int64_t>(hop - r, owned.second - s));
            float* __restrict out = layer + s;
            for (int i = 0; i < count; ++i)
                out[i] /= sum[r + i];
            s += count;
        }
    }

    FftwRealFft fft;
    MedianNetwork timeMedian { kRingFrames }, binMedian { kBinWindow };
    const int size, hop, bins, length, frames;
    std::pair<int64_t, int64_t> owned {}; // the samples the current block finishes
    std::vector<float> window, windowSquareSum;
    std::vector<std::complex<float>> ringSpectrum;
    std::vector<float> ringMagnitude;
    std::vector<float> paddedMagnitude, harmonicEstimate, percussiveEstimate;
    std::vector<float> layerGain[numLayers];
};

struct Energies
{
    double source = 0.0, harmonic = 0.0, percussive = 0.0, residual = 0.0, error = 0.0;

    void add(const float* s, const float* h, const float* p, const float* r, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            source += static_cast<double>(s[i]) * s[i];
            harmonic += static_cast<double>(h[i]) * h[i];
            percussive += static_cast<double>(p[i]) * p[i];
            residual += static_cast<double>(r[i]) * r[i];
            const double e = static_cast<double>(s[i]) - h[i] - p[i] - r[i];
            error += e * e;
        }
    }

    // A sum of squares in double stays finite for any finite float samples, so this tells
    // whether every layer sample is finite.
    bool layersFinite() const { return std::isfinite(harmonic + percussive + residual); }
};
} // namespace

void gradeSeparation(SpectralSeparation& separation, double sourceEnergy, double harmonicEnergy,
                     double percussiveEnergy, double residualEnergy, double errorEnergy)
{
    separation.harmonicShare = separation.percussiveShare = separation.residualShare = 0.0f;
    separation.separationAccuracy = separation.separationQuality = 0.0f;
    separation.separated = false;
    for (double e : { sourceEnergy, harmonicEnergy, percussiveEnergy, residualEnergy, errorEnergy })
        if (!std::isfinite(e))
            return;
    const auto energy = [](double e) { return std::max(0.0, e); };
    const double source = std::max(1e-12, energy(sourceEnergy));
    const double total = std::max(1e-12, energy(percussiveEnergy) + energy(harmonicEnergy) + energy(residualEnergy));
    separation.harmonicShare = static_cast<float>(energy(harmonicEnergy) / total);
    separation.percussiveShare = static_cast<float>(energy(percussiveEnergy) / total);
    separation.residualShare = static_cast<float>(energy(residualEnergy) / total);
    separation.separationAccuracy =
        static_cast<float>(std::clamp(1.0 - std::sqrt(energy(errorEnergy) / source), 0.0, 1.0));
    separation.separationQuality = std::clamp(
        (1.0f - separation.residualShare) * 0.45f + separation.separationAccuracy * 0.55f, 0.0f, 1.0f);
    separation.separated = separation.separationAccuracy > kSeparatedAccuracy;
}

SeparationWork::SeparationWork(const juce::AudioBuffer<float>& source, double sampleRate)
    : input(source), order(fftOrderForSize(source.getNumSamples()))
{
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    refused = channels <= 0 || length <= 0 || !(sampleRate > 0.0) || order == 0;
    if (refused)
        return;
    for (auto* layer : layers())
        layer->setSize(channels, length);
    if (source.hasBeenCleared())
        for (auto* layer : layers())
            layer->clear();
}

std::array<juce::AudioBuffer<float>*, 3> SeparationWork::layers()
{
    return { &result.harmonicLayer, &result.percussiveLayer, &result.residualLayer };
}

std::vector<std::function<void()>> SeparationWork::blocks()
{
    std::vector<std::function<void()>> tasks;
    if (refused || input.hasBeenCleared())
        return tasks;
    const int length = input.getNumSamples();
    const int frames = ChannelSeparator::frameCountFor((1 << order) / kHopsPerFrame, length);
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        // Taken here: asking a buffer for a write pointer marks it, which the tasks must not do.
        const Outputs out { result.harmonicLayer.getWritePointer(c), result.percussiveLayer.getWritePointer(c),
                            result.residualLayer.getWritePointer(c) };
        const float* in = input.getReadPointer(c);
        for (int first = 0; first < frames; first += kFramesPerBlock)
            tasks.emplace_back([this, in, out, first, length, end = std::min(first + kFramesPerBlock, frames)] {
                ChannelSeparator(order, length).separateBlock(in, out.data(), first, end);
            });
    }
    return tasks;
}

SpectralSeparation SeparationWork::finish()
{
    if (refused)
        return {};
    Energies energies;
    if (!input.hasBeenCleared())
        // The grades are summed in sample order over the whole source, as one pass would.
        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            energies.add(input.getReadPointer(c), result.harmonicLayer.getReadPointer(c),
                         result.percussiveLayer.getReadPointer(c), result.residualLayer.getReadPointer(c),
                         input.getNumSamples());
            if (!energies.layersFinite())
                return {};
        }
    gradeSeparation(result, energies.source, energies.harmonic, energies.percussive, energies.residual,
                    energies.error);
    return std::move(result);
}

int separationLeadSamples(int sourceLength)
{
    const int order = fftOrderForSize(sourceLength);
    return order > 0 ? 1 << order : 0;
}

SpectralSeparation separateSpectralLayers(const juce::AudioBuffer<float>& source, double sampleRate,
                                          const TaskRunner& runner)
{
    SeparationWork work(source, sampleRate);
    runTasks(runner, work.blocks());
    return work.finish();
}
} // namespace orvo
