#include "dsp/VocoderStretcher.h"

#include "dsp/BufferOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace orvo
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float peakFloor = 1e-9f;

int64_t ceilDiv(int64_t a, int64_t b) noexcept
{
    return (a + b - 1) / b;
}

float wrapPhase(double phase) noexcept
{
    return static_cast<float>(std::remainder(phase, twoPi));
}

/** Per-bin state of one channel, carried from frame to frame. */
struct PhaseTrack
{
    explicit PhaseTrack(int bins)
        : magnitude(static_cast<size_t>(bins)), phase(static_cast<size_t>(bins)),
          previousPhase(static_cast<size_t>(bins), 0.0f), instantFrequency(static_cast<size_t>(bins)),
          synthesisPhase(static_cast<size_t>(bins), 0.0f), nearestPeak(static_cast<size_t>(bins))
    {
        const double binWidth = twoPi / static_cast<double>(2 * (bins - 1));
        for (size_t k = 0; k < instantFrequency.size(); ++k)
            instantFrequency[k] = static_cast<float>(binWidth * static_cast<double>(k));
        peaks.reserve(256);
    }

    std::vector<float> magnitude, phase, previousPhase;
    std::vector<float> instantFrequency; // radians per sample
    std::vector<float> synthesisPhase;
    std::vector<int> peaks, nearestPeak;
};

/** Magnitudes and phases of the frame; on later frames with a positive analysis hop, each bin's
    frequency from its phase advance over that hop (kept when the hop is 0). */
void measureFrame(PhaseTrack& track, const float* bins, int fftSize, bool firstFrame, int64_t analysisHop)
{
    const bool measure = !firstFrame && analysisHop > 0;
    const auto hop = static_cast<double>(analysisHop);
    for (size_t k = 0; k < track.magnitude.size(); ++k)
    {
        const float re = bins[2 * k], im = bins[2 * k + 1];
        track.magnitude[k] = std::sqrt(re * re + im * im);
        track.phase[k] = std::atan2(im, re);
        if (firstFrame)
            track.synthesisPhase[k] = track.phase[k];
        else if (measure)
        {
            const double expected = hop * twoPi * static_cast<double>(k) / static_cast<double>(fftSize);
            const double deviation =
                std::remainder(static_cast<double>(track.phase[k] - track.previousPhase[k]) - expected, twoPi);
            track.instantFrequency[k] = static_cast<float>((expected + deviation) / hop);
        }
    }
}

/** Bins 2..B-3 above the floor and at least as strong as the two bins on either side. */
void findPeaks(PhaseTrack& track)
{
    const auto& m = track.magnitude;
    track.peaks.clear();
    for (size_t k = 2; k + 2 < m.size(); ++k)
        if (m[k] > peakFloor && m[k] >= m[k - 2] && m[k] >= m[k - 1] && m[k] >= m[k + 1] && m[k] >= m[k + 2])
            track.peaks.push_back(static_cast<int>(k));
}

/** Locks every bin to its nearest peak (the higher one on a tie), or to itself without peaks. */
void lockToPeaks(PhaseTrack& track)
{
    const auto& peaks = track.peaks;
    size_t j = 0;
    for (size_t k = 0; k < track.nearestPeak.size(); ++k)
    {
        if (peaks.empty())
        {
            track.nearestPeak[k] = static_cast<int>(k);
            continue;
        }
        const auto bin = static_cast<int>(k);
        while (j + 1 < peaks.size() && std::abs(peaks[j + 1] - bin) <= std::abs(peaks[j] - bin))
            ++j;
        track.nearestPeak[k] = peaks[j];
    }
    for (const int p : peaks)
        track.nearestPeak[static_cast<size_t>(p)] = p;
}

/** Advances peak phases by their frequency, moves every other bin with its peak, and writes the
    synthesis spectrum into bins. A frame without peaks advances every bin on its own. */
void synthesiseFrame(PhaseTrack& track, float* bins, bool firstFrame, int synthesisHop)
{
    const auto hop = static_cast<double>(synthesisHop);
    auto advance = [&](size_t k) {
        track.synthesisPhase[k] = wrapPhase(static_cast<double>(track.instantFrequency[k]) * hop
                                            + static_cast<double>(track.synthesisPhase[k]));
    };
    if (!firstFrame)
        for (const int p : track.peaks)
            advance(static_cast<size_t>(p));

    const bool advanceAlone = !firstFrame && track.peaks.empty();
    for (size_t k = 0; k < track.magnitude.size(); ++k)
    {
        const auto q = static_cast<size_t>(track.nearestPeak[k]);
        if (q != k)
            track.synthesisPhase[k] = track.phase[k] - track.phase[q] + track.synthesisPhase[q];
        else if (advanceAlone)
            advance(k);
        track.previousPhase[k] = track.phase[k];
        bins[2 * k] = track.magnitude[k] * std::cos(track.synthesisPhase[k]);
        bins[2 * k + 1] = track.magnitude[k] * std::sin(track.synthesisPhase[k]);
    }
}
} // namespace

std::vector<float> VocoderStretcher::stretchChannel(const float* input, int inputLength, int outputLength) const
{
    if (exceedsRenderBudget(1, outputLength))
        return {};
    const int lo = std::max(outputLength, 0);
    std::vector<float> y(static_cast<size_t>(lo), 0.0f);
    if (input == nullptr || inputLength < 1 || lo < 1)
        return y;

    const StftGrid g = grid();
    const double factor = static_cast<double>(lo) / static_cast<double>(inputLength);
    // Stretching keeps a quarter-frame synthesis hop and shrinks the analysis hop; compression
    // shrinks the synthesis hop with the factor and keeps the analysis hop near a quarter frame.
    const int synthesisHop = factor >= 1.0 ? g.hop : std::max(static_cast<int>(std::lround(g.hop * factor)), 1);
    const int64_t leading = std::max<int64_t>(ceilDiv(g.size, synthesisHop) - 1, 1);
    const int64_t lastFrame = ceilDiv(lo, synthesisHop) - 1;
    const double halfFrame = g.size / 2;

    PhaseTrack track(g.bins());
    std::vector<float> z(y.size(), 0.0f);
    std::vector<float> frame(static_cast<size_t>(2 * g.size));
    int64_t previousStart = 0;
    for (int64_t o = -leading; o <= lastFrame; ++o)
    {
        // Frame centres map through the stretch factor.
        const int64_t outputStart = o * synthesisHop;
        const int64_t analysisStart =
            std::llround((static_cast<double>(outputStart) + halfFrame) / factor) - static_cast<int64_t>(halfFrame);
        const bool firstFrame = o == -leading;
        analyseFrame(input, inputLength, analysisStart, frame.data());
        measureFrame(track, frame.data(), g.size, firstFrame, analysisStart - previousStart);
        findPeaks(track);
        lockToPeaks(track);
        synthesiseFrame(track, frame.data(), firstFrame, synthesisHop);
        overlapAddFrame(frame.data(), outputStart, y.data(), z.data(), lo);
        previousStart = analysisStart;
    }
    normaliseOverlapAdd(y, z);
    return y;
}

juce::AudioBuffer<float> VocoderStretcher::stretch(const juce::AudioBuffer<float>& input, int targetLength) const
{
    const int channels = input.getNumChannels(), length = input.getNumSamples();
    if (channels < 1 || length < 1 || targetLength < 1 || exceedsRenderBudget(channels, targetLength))
        return {};
    if (targetLength == length)
        return ownedCopy(input);

    juce::AudioBuffer<float> result(channels, targetLength);
    result.clear();
    if (input.hasBeenCleared())
        return result;
    for (int c = 0; c < channels; ++c)
    {
        const auto stretched = stretchChannel(input.getReadPointer(c), length, targetLength);
        result.copyFrom(c, 0, stretched.data(), std::min(static_cast<int>(stretched.size()), targetLength));
    }
    return result;
}
} // namespace orvo
