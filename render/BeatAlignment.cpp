#include "render/BeatAlignment.h"

#include "dsp/Units.h"
#include "pipelines/Targets.h"
#include "render/quality/Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvo
{
namespace
{
/** Mean magnitude over the channels at every sample. */
std::vector<float> meanMagnitude(const juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels(), length = audio.getNumSamples();
    std::vector<float> envelope(static_cast<size_t>(length), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int i = 0; i < length; ++i)
            envelope[static_cast<size_t>(i)] += std::abs(x[i]);
    }
    for (auto& value : envelope)
        value /= static_cast<float>(channels);
    return envelope;
}

// A hit is placed where it starts rising, not where it peaks: a kick drum peaks 15 ms after
// its attack, so its loudest sample would turn a loop that starts on the beat early.
//
// The rise is where the envelope first reaches 15 % of the hit's loudest point: within about a
// millisecond of where the GMRockKit's hits start, yet above the reverb tails and the decay of
// earlier hits that may still sound under it. Walking back from the loudest point, dips below
// that level of up to 10 ms are part of the hit (the envelope held at its largest over 10 ms):
// a waveform's zero crossings stay under 15 % for less than that down to 5 Hz, and a hand
// clap's bursts are about 8 ms apart. Only a hit that rises out of at least 10 ms below 15 % of
// its loudest point (16 dB under it) is counted, so sustained notes and swells, whose envelope
// never falls that far, leave the loop alone.
constexpr float riseLevel = 0.15f;
constexpr double quietBeforeRiseSeconds = 0.01;

struct BeatWindow
{
    int64_t centre = 0, window = 0;
};

/** The loudest point of the envelope within the beat's window (the first of equals), and its
    value; the beat's own position with 0 when the window is silent. */
std::pair<int64_t, float> loudestNear(const std::vector<float>& envelope, BeatWindow beat)
{
    const auto length = static_cast<int64_t>(envelope.size());
    float value = 0.0f;
    int64_t position = beat.centre;
    for (int64_t j = std::max<int64_t>(beat.centre - beat.window, 0); j <= std::min(beat.centre + beat.window, length - 1); ++j)
        if (envelope[static_cast<size_t>(j)] > value)
            value = envelope[static_cast<size_t>(j)], position = j;
    return { position, value };
}

/** The first sample of the rise to the loudest point `peak` of value `value`, walking back
    around the loop; nothing when the rise starts before the beat's window or is not preceded by
    `quiet` samples under the rise level. */
std::optional<int64_t> attackOf(const std::vector<float>& envelope, BeatWindow beat, int64_t peak, float value,
                                int quiet)
{
    const auto length = static_cast<int64_t>(envelope.size());
    const float level = riseLevel * value;
    int64_t attack = peak;
    int below = 0;
    for (int64_t j = peak - 1; below < quiet; --j)
    {
        if (j <= peak - length)
            return std::nullopt; // round the whole loop without a quiet stretch
        if (envelope[static_cast<size_t>((j % length + length) % length)] < level)
            ++below;
        else if (j < beat.centre - beat.window)
            return std::nullopt;
        else
            attack = j, below = 0;
    }
    return attack;
}

/** Offsets from every beat of the attack of the loudest hit within +-window samples of it,
    for the beats whose loudest point passes 18 % of the loop's peak and that rise clearly;
    beats stop at the end of the loop. */
std::vector<int> attackOffsets(const std::vector<float>& envelope, double beatLength, int64_t beats, int window,
                               int quiet)
{
    const auto length = static_cast<int64_t>(envelope.size());
    const float loudest = *std::max_element(envelope.begin(), envelope.end());
    std::vector<int> offsets;
    for (int64_t k = 0; k < beats; ++k)
    {
        const BeatWindow beat { std::llround(static_cast<double>(k) * beatLength), window };
        if (beat.centre >= length)
            break;
        const auto [peak, value] = loudestNear(envelope, beat);
        if (!(value > 0.18f * loudest))
            continue;
        if (const auto attack = attackOf(envelope, beat, peak, value, quiet))
            offsets.push_back(static_cast<int>(*attack - beat.centre));
    }
    return offsets;
}

/** The median offset; of an even count's two middle offsets the one nearer the beat (the upper
    one when both are as near). A swung loop has as many hits on its beats as late by the swing,
    and the later middle offset would pull its downbeat early by the swing. */
int medianNearestTheGrid(std::vector<int> offsets)
{
    std::sort(offsets.begin(), offsets.end());
    const size_t middle = offsets.size() / 2;
    if (offsets.size() % 2 == 0 && std::abs(offsets[middle - 1]) < std::abs(offsets[middle]))
        return offsets[middle - 1];
    return offsets[middle];
}

double blockRms(const juce::AudioBuffer<float>& audio, int start, int length)
{
    return std::sqrt(blockMeanSquare(audio, start, length));
}

/** The loop gate's gain moving towards its goal: opening with a time constant of 1 ms, closing
    with one of 20 ms. */
class GateFollower
{
public:
    explicit GateFollower(double sampleRate)
        : opening(1.0 - std::exp(-1.0 / (0.001 * sampleRate))), closing(1.0 - std::exp(-1.0 / (0.02 * sampleRate)))
    {
    }

    double next(double gain, double goal) const
    {
        return gain + (goal - gain) * (goal > gain ? opening : closing);
    }

private:
    const double opening, closing;
};
} // namespace

void alignLoopToBeatGrid(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                         double sampleRate)
{
    const int length = audio.getNumSamples();
    if (!isLoopTarget(targetType, recipe.targetVariant) || audio.getNumChannels() <= 0 || length < 512
        || !(recipe.bpm > 0.0f) || !isUsableRate(sampleRate))
        return;
    const double beatLength = std::max(1.0, sampleRate * 60.0 / recipe.bpm);
    const int64_t beats = std::max<int64_t>(1, int64_t { recipe.bars } * 4); // four beats a bar, whatever the metre
    const int window = std::min(truncateSamples(sampleRate * 0.12), truncateSamples(beatLength / 3.0));
    if (window < 32)
        return;
    const auto envelope = meanMagnitude(audio);
    if (*std::max_element(envelope.begin(), envelope.end()) < 0.0001f)
        return;

    const int quiet = std::max(1, truncateSamples(sampleRate * quietBeforeRiseSeconds));
    auto offsets = attackOffsets(envelope, beatLength, beats, window, quiet);
    if (offsets.empty())
        return;
    const int median = medianNearestTheGrid(offsets);
    const int least = std::max(16, truncateSamples(sampleRate * 0.004));
    if (std::abs(median) > least && std::abs(median) < beatLength / 2.0)
        rotateBuffer(audio, median);
}

void rotateBuffer(juce::AudioBuffer<float>& audio, int shift)
{
    const int length = audio.getNumSamples();
    if (length < 2 || shift == 0)
        return;
    const int first = ((shift % length) + length) % length;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* x = audio.getWritePointer(c);
        std::rotate(x, x + first, x + length);
    }
}

void applyLoopGate(juce::AudioBuffer<float>& audio, int targetType, double sampleRate)
{
    const int channels = audio.getNumChannels(), length = audio.getNumSamples();
    if ((targetType != BassLoop && targetType != SynthLoop && targetType != MelodicLoop) || channels <= 0
        || length < 512 || !isUsableRate(sampleRate))
        return;
    const double peak = audio.getMagnitude(0, length);
    if (peak < 0.001)
        return;
    const double rms = blockRms(audio, 0, length);
    const double closed = targetType == BassLoop ? std::max(rms * 0.18, peak * 0.014)
                                                 : std::max(rms * 0.24, peak * 0.022);
    const double open = 2.6 * closed;
    const int block = std::max(64, truncateSamples(sampleRate * 0.01));
    // Closed is 40 dB down, not silence: a gap is as good as gone, while a quiet note that falls
    // under the threshold (a soft velocity, a decaying piano) is turned down rather than cut out
    // of its slot.
    constexpr double closedGain = 0.01;
    std::vector<double> goals;
    for (int start = 0; start < length; start += block)
    {
        const double level = blockRms(audio, start, std::min(block, length - start));
        const double opening = level <= closed ? 0.0 : level >= open ? 1.0 : (level - closed) / (open - closed);
        goals.push_back(1.0 - (1.0 - closedGain) * (1.0 - opening));
    }

    // The gain opens within about a millisecond and closes over tens of milliseconds, so a
    // sounding note fades out rather than stops dead; and it runs round the loop, starting where
    // it ends, so the loop point is gated like any other moment.
    const GateFollower follower(sampleRate);
    double gain = 1.0;
    for (int i = 0; i < length; ++i)
        gain = follower.next(gain, goals[static_cast<size_t>(i / block)]);
    float* const* samples = audio.getArrayOfWritePointers();
    for (int i = 0; i < length; ++i)
    {
        gain = follower.next(gain, goals[static_cast<size_t>(i / block)]);
        for (int c = 0; c < channels; ++c)
            samples[c][i] *= static_cast<float>(gain);
    }
}
} // namespace orvo
