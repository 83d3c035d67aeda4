/*
 * Reshapes, scales, fades and measures audio buffers, and makes a few plain choices such as the
 * root note and density tier. Functions that take a buffer by non-const reference change it in
 * place, while slicing, extending and widening hand back a buffer by value. The fades and the seam
 * smoothing ask shapeable first, because taking a write pointer drops the buffer's cleared flag.
 * The three fades share rampIn and rampOut; smoothLoopSeam and loopSeamPrefix share
 * loopSeamSamples and smoothLoopSeamOf, so a prefix gets the same samples as the fully smoothed
 * buffer.
 */
#include "dsp/BufferOps.h"

#include "dsp/Units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace orvo
{
namespace
{
bool hasAudio(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

// Raised-cosine weight (1 - c) / 2 with c = cos(pi j / d), in single precision.
float fadeInWeight(int j, float d)
{
    return (1.0f - std::cos(juce::MathConstants<float>::pi * static_cast<float>(j) / d)) / 2.0f;
}

float fadeOutWeight(int j, float d)
{
    return (1.0f + std::cos(juce::MathConstants<float>::pi * static_cast<float>(j) / d)) / 2.0f;
}

// Multiplies the first n samples of every channel by the rising weights.
void rampIn(juce::AudioBuffer<float>& buffer, int n)
{
    // Dividing by n - 1 makes the last ramped sample reach full weight: n = 5 gives 0, 0.146, 0.5,
    // 0.854, 1. The lower limit of 1 avoids 0 / 0 when n is 1.
    const float d = static_cast<float>(std::max(n - 1, 1));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c);
        for (int j = 0; j < n; ++j)
            x[j] *= fadeInWeight(j, d);
    }
}

// Multiplies the last n samples of every channel by the falling weights.
void rampOut(juce::AudioBuffer<float>& buffer, int n)
{
    const float d = static_cast<float>(std::max(n - 1, 1));
    const int start = buffer.getNumSamples() - n;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c) + start;
        for (int j = 0; j < n; ++j)
            x[j] *= fadeOutWeight(j, d);
    }
}

// In-place shaping skips buffers without audio and cleared ones (silence stays flagged).
bool shapeable(const juce::AudioBuffer<float>& buffer)
{
    return hasAudio(buffer) && !buffer.hasBeenCleared();
}
} // namespace

int resolveRootNote(int preferred, int detected, int fallback)
{
    // A negative note means "not given", so note 0 is a valid choice.
    if (preferred >= 0)
        return std::min(preferred, 127);
    if (detected >= 0)
        return std::min(detected, 127);
    return fallback;
}

int chooseDensityTier(int rhythmDivision, float density, float hatPerc, int loopPattern, int styleIndex)
{
    if (rhythmDivision >= 0 && rhythmDivision <= 2)
        return rhythmDivision;
    // A NaN amount stays NaN and lands in the middle tier.
    const float d = std::clamp(density, 0.0f, 1.0f);
    const float h = std::clamp(hatPerc, 0.0f, 1.0f);
    // The weights and the two bonuses below add up to 1 at most. Density 0.8 and hats 0.6 score
    // 0.55, the middle tier; a loopPattern of 3 lifts that to 0.73, tier 2.
    float score = 0.5f * d + 0.25f * h;
    if (loopPattern >= 3)
        score += 0.18f;
    if (styleIndex == 3 || styleIndex == 4)
        score += 0.07f;
    if (score >= 0.68f)
        return 2;
    // A low score alone is not enough for tier 0: patterns other than 0 stay at tier 1.
    if (score <= 0.28f)
        return loopPattern == 0 ? 0 : 1;
    return 1;
}

juce::AudioBuffer<float> ownedCopy(const juce::AudioBuffer<float>& source)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf(source);
    return copy;
}

juce::AudioBuffer<float> behindItsOwnEnd(const juce::AudioBuffer<float>& loop, int lead)
{
    const int length = loop.getNumSamples();
    // Limiting the lead to the loop keeps the copy's start, length - l, from going negative. Loop
    // a b c d with a lead of 2 becomes c d a b c d.
    const int l = std::clamp(lead, 0, length);
    juce::AudioBuffer<float> extended(loop.getNumChannels(), l + length);
    if (loop.hasBeenCleared())
    {
        // A newly sized buffer holds undefined samples; clear both zeroes them and carries the
        // silence flag over.
        extended.clear();
        return extended;
    }
    for (int c = 0; c < loop.getNumChannels(); ++c)
    {
        extended.copyFrom(c, 0, loop, c, length - l, l);
        extended.copyFrom(c, l, loop, c, 0, length);
    }
    return extended;
}

void foldIntoLoop(juce::AudioBuffer<float>& buffer, int loopLength)
{
    const int length = buffer.getNumSamples();
    if (loopLength < 1 || length <= loopLength)
        return;
    // Each pass adds one block of at most loopLength samples. With 10 samples and a loop of 4,
    // samples 4..7 go onto 0..3, then 8..9 onto 0..1. Source and destination never overlap, since
    // from is at least loopLength.
    if (!buffer.hasBeenCleared())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int from = loopLength; from < length; from += loopLength)
                buffer.addFrom(c, 0, buffer, c, from, std::min(loopLength, length - from));
    // Shortening comes last because the overhang must still be there to fold; the first flag keeps
    // the folded head, the last one reuses the allocation.
    buffer.setSize(buffer.getNumChannels(), loopLength, true, false, true);
}

juce::AudioBuffer<float> sliceBuffer(const juce::AudioBuffer<float>& source, int start, int end)
{
    const int length = source.getNumSamples();
    const int s = std::clamp(start, 0, length);
    // Limiting the end from below by s makes a reversed range empty instead of giving a negative
    // size: start 6, end 3 yields no samples.
    const int e = std::clamp(end, s, length);
    juce::AudioBuffer<float> slice(source.getNumChannels(), e - s);
    if (source.hasBeenCleared())
    {
        slice.clear();
        return slice;
    }
    for (int c = 0; c < source.getNumChannels(); ++c)
        slice.copyFrom(c, 0, source, c, s, e - s);
    return slice;
}

juce::AudioBuffer<float> fitChannels(juce::AudioBuffer<float> buffer, int channels)
{
    const int sourceChannels = buffer.getNumChannels();
    const int wanted = std::min(channels, kMaxRenderChannels);
    // Returning here without channels also keeps the index sourceChannels - 1 below from becoming
    // -1.
    if (sourceChannels >= wanted || !hasAudio(buffer))
        return buffer;
    juce::AudioBuffer<float> widened(wanted, buffer.getNumSamples());
    if (buffer.hasBeenCleared())
    {
        widened.clear();
        return widened;
    }
    // Stereo widened to 4 channels takes its sources from 0, 1, 1, 1.
    for (int c = 0; c < wanted; ++c)
        widened.copyFrom(c, 0, buffer, std::min(c, sourceChannels - 1), 0, buffer.getNumSamples());
    return widened;
}

float limitPeakDb(juce::AudioBuffer<float>& buffer, float ceilingDb)
{
    if (!hasAudio(buffer))
        return 0.0f;
    const float peak = buffer.getMagnitude(0, buffer.getNumSamples());
    const float ceiling = dbToGain(ceilingDb);
    // Written as a negation so that a NaN on either side also leaves the buffer alone.
    if (!(peak > ceiling))
        return 0.0f;
    // One gain for all channels keeps their balance. A peak of 2 under a ceiling of 1 is halved,
    // and about -6.02 dB is returned.
    buffer.applyGain(ceiling / peak);
    return 20.0f * std::log10(ceiling / peak);
}

void normalisePeakDb(juce::AudioBuffer<float>& buffer, float targetDb)
{
    if (!hasAudio(buffer))
        return;
    const float peak = buffer.getMagnitude(0, buffer.getNumSamples());
    // The threshold keeps near-silence from being blown up by a huge gain, and silence from
    // dividing by zero.
    if (peak >= 1e-10f)
        buffer.applyGain(dbToGain(targetDb) / peak);
}

void fadeInMs(juce::AudioBuffer<float>& buffer, double sampleRate, float ms)
{
    if (!shapeable(buffer))
        return;
    const int n = std::min(msToSamples(ms, sampleRate), buffer.getNumSamples());
    if (n > 0)
        rampIn(buffer, n);
}

void fadeOutMs(juce::AudioBuffer<float>& buffer, double sampleRate, float ms)
{
    if (!shapeable(buffer))
        return;
    const int n = std::min(msToSamples(ms, sampleRate), buffer.getNumSamples());
    if (n > 0)
        rampOut(buffer, n);
}

void edgeFades(juce::AudioBuffer<float>& buffer, double sampleRate, float ms)
{
    if (!shapeable(buffer) || buffer.getNumSamples() < 2)
        return;
    const int length = buffer.getNumSamples();
    // The inner limits give 2 to a quarter of the length; the outer one stops the two fades
    // overlapping in short buffers. For 1000 samples a request of 480 becomes 250; for 3 samples n
    // becomes 1 and nothing is done.
    const int n = std::min(std::clamp(msToSamples(ms, sampleRate), 2, std::max(2, length / 4)), length / 2);
    if (n < 2)
        return;
    rampIn(buffer, n);
    rampOut(buffer, n);
}

namespace
{
/** Samples at each end that smoothLoopSeam moves in a buffer of `length` samples; below 2,
    none. */
int loopSeamSamples(int length, double sampleRate, float ms)
{
    // The quarter limit keeps the head and tail regions apart, and below 8 samples a quarter would
    // be under the 2 that the ramp needs.
    return length < 8 ? 0 : std::min(truncateSamples(ms / 1000.0 * sampleRate), length / 4);
}

/** smoothLoopSeam of one channel of `length` samples whose ends are `first` and `last`, applied
    to the samples of it that x holds: [0, count). */
void smoothLoopSeamOf(float* x, int count, int length, int n, float first, float last)
{
    // The ends arrive by value because x[0] and x[length - 1] are overwritten before the loop uses
    // the offsets. With ends 0.2 and 0.6 the mean is 0.4: the head rises by 0.2 w and the tail
    // falls by 0.2 w, w shrinking to 0 at j = n - 1.
    const float mean = (first + last) * 0.5f;
    const float d = static_cast<float>(n - 1);
    // Both ends land exactly on the mean, so the loop closes without even a rounding step.
    if (count > 0)
        x[0] = mean;
    if (length - 1 < count)
        x[length - 1] = mean;
    for (int j = 1; j < n; ++j)
    {
        const float w = (std::cos(juce::MathConstants<float>::pi * static_cast<float>(j) / d) + 1.0f) * 0.5f;
        if (j < count)
            x[j] += (mean - first) * w;
        // A prefix may stop before the tail or inside it, so each tail index is checked against
        // count separately from the head's.
        if (length - 1 - j < count)
            x[length - 1 - j] += (mean - last) * w;
    }
}
} // namespace

void smoothLoopSeam(juce::AudioBuffer<float>& buffer, double sampleRate, float ms)
{
    const int length = buffer.getNumSamples();
    const int n = loopSeamSamples(length, sampleRate, ms);
    if (!shapeable(buffer) || n < 2)
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c);
        smoothLoopSeamOf(x, length, length, n, x[0], x[length - 1]);
    }
}

juce::AudioBuffer<float> loopSeamPrefix(const juce::AudioBuffer<float>& source, int count, double sampleRate, float ms)
{
    auto prefix = sliceBuffer(source, 0, count);
    const int length = source.getNumSamples();
    const int n = loopSeamSamples(length, sampleRate, ms);
    if (!shapeable(source) || n < 2 || prefix.getNumSamples() == 0)
        return prefix;
    // The ends and the length come from the source: the prefix usually lacks the last sample, yet
    // the mean depends on it.
    for (int c = 0; c < source.getNumChannels(); ++c)
        smoothLoopSeamOf(prefix.getWritePointer(c), prefix.getNumSamples(), length, n, source.getSample(c, 0),
                         source.getSample(c, length - 1));
    return prefix;
}

float curveValueAt(const std::vector<float>& curve, int sample, int length)
{
    const int last = static_cast<int>(curve.size()) - 1;
    // Multiplying in double avoids integer overflow. With 5 entries over 9 samples, sample 3 is at
    // 3 x 4 / 8 = 1.5, halfway between entries 1 and 2.
    const double position = static_cast<double>(sample) * last / std::max(length - 1, 1);
    const int lower = std::clamp(static_cast<int>(position), 0, last);
    // At the last entry both indices are equal, so the difference is 0 and nothing is read past
    // the end.
    const int upper = std::min(lower + 1, last);
    const float fraction = static_cast<float>(position - lower);
    return curve[static_cast<size_t>(lower)] + (curve[static_cast<size_t>(upper)] - curve[static_cast<size_t>(lower)]) * fraction;
}

float sumOfSquares(const juce::AudioBuffer<float>& buffer)
{
    if (buffer.hasBeenCleared())
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double>(x[i]) * x[i];
    }
    return static_cast<float>(sum);
}

float medianOf(std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    // NaN counts as larger than every number, which keeps the ordering strict and weak.
    const auto less = [](float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // A partial ordering is enough to put the right value at middle. The vector is a by-value
    // parameter, so the caller's order is untouched.
    std::nth_element(values.begin(), middle, values.end(), less);
    return *middle;
}

bool allSamplesFinite(const juce::AudioBuffer<float>& buffer)
{
    if (buffer.hasBeenCleared())
        return true;
    // The largest finite float is the limit, so just infinities and NaN exceed it.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (!magnitudesWithin(buffer.getReadPointer(c), buffer.getNumSamples(), std::numeric_limits<float>::max()))
            return false;
    return true;
}

bool magnitudesWithin(const float* samples, int count, float limit) noexcept
{
    // A float's magnitude orders as the integer of its bits without the sign, NaN above infinity.
    constexpr int32_t magnitudeBits = 0x7fffffff;
    int32_t largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, std::bit_cast<int32_t>(samples[i]) & magnitudeBits);
    // The limit loses its sign too, so a negative one acts as its magnitude. With no samples,
    // largest stays 0 and the result is true.
    return largest <= (std::bit_cast<int32_t>(limit) & magnitudeBits);
}

int fftOrderForSize(int n)
{
    // Rounds down to a power of two, with 2048 the largest: 1500 samples give order 10, a
    // transform of 1024.
    if (n >= 2048)
        return 11;
    if (n >= 1024)
        return 10;
    if (n >= 512)
        return 9;
    return 0;
}
} // namespace orvo
