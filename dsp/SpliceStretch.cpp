/*
 * Changes the length of audio in two independent ways, and finds cut points at quiet zero
 * crossings. The splicer walks the output in fixed hops, maps each hop to a proportional source
 * position, shifts that towards an onset and then to a cut point, and overlap-adds windowed source
 * segments. The random-phase path overlap-adds long frames that keep their spectral magnitudes but
 * take seeded phases, then adjusts level, peak and edges. Both collect the summed window weight
 * beside the audio and divide by it at the end, and both check the render budget before
 * allocating.
 */
#include "dsp/SpliceStretch.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Random.h"
#include "dsp/Units.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvo
{
namespace
{
/** round() with halves away from zero, limited to lowest..highest before the integer conversion
    (NaN gives lowest). */
int roundLimited(double value, int lowest, int highest)
{
    if (!(value >= static_cast<double>(lowest)))
        return lowest;
    if (value >= static_cast<double>(highest))
        return highest;
    return static_cast<int>(std::round(value));
}

// Both callers pass points - 1 as the denominator, which makes the window symmetric with zeros at
// its two ends. The denominator must not be 0.
std::vector<float> hannWindow(int points, int denominator)
{
    std::vector<float> window(static_cast<size_t>(points));
    const float step = juce::MathConstants<float>::twoPi / static_cast<float>(denominator);
    for (int k = 0; k < points; ++k)
        window[static_cast<size_t>(k)] = 0.5f - 0.5f * std::cos(step * static_cast<float>(k));
    return window;
}

/** Index of the onset nearest to position (the first one on a tie), or -1 when there is none. */
int nearestOnset(const std::vector<int>& onsets, int position)
{
    int best = -1;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        // Widened to 64 bits because the difference of two extreme ints does not fit in an int.
        const int64_t distance = std::abs(static_cast<int64_t>(onsets[i]) - position);
        if (distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

float monoSampleAt(const juce::AudioBuffer<float>& buffer, int index)
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    if (channels <= 0 || samples <= 0 || buffer.hasBeenCleared())
        return 0.0f;
    const int i = std::clamp(index, 0, samples - 1);
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
        sum += buffer.getSample(c, i);
    return sum / static_cast<float>(channels);
}

// Scans every index within radius of the clamped position and keeps the cheapest. In digital
// silence every pair counts as a crossing and only the distance term is left, so the clamped
// position itself wins.
int findSplicePoint(const juce::AudioBuffer<float>& buffer, int position, int radius, int lowest, int highest)
{
    const int n = buffer.getNumSamples();
    if (n < 2)
        return 0;
    // The limits stop at n - 2 because each candidate i also reads sample i + 1.
    const int lo = std::clamp(lowest, 0, n - 2);
    const int hi = std::clamp(highest, lo, n - 2);
    const int p = std::clamp(position, lo, hi);
    // Held in 64 bits because stretchSegments may pass a radius up to the largest int, and p + r
    // would then overflow.
    const int64_t r = std::max(radius, 0);
    const auto first = static_cast<int>(std::max<int64_t>(lo, p - r));
    const auto last = static_cast<int>(std::min<int64_t>(hi, p + r));
    const auto distanceDivisor = static_cast<float>(std::max<int64_t>(r, 1));

    int answer = p;
    float bestCost = std::numeric_limits<float>::max();
    bool tookCrossing = false;
    for (int i = first; i <= last; ++i)
    {
        const float a = monoSampleAt(buffer, i), b = monoSampleAt(buffer, i + 1);
        const bool crossing = (a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f);
        // The distance term grows from 0 at p to 0.02 at the full radius, so a crossing at the
        // edge wins only if its two samples are quieter by more than 0.02 in total than a crossing
        // at p.
        const float cost = std::abs(a) + std::abs(b) + 0.02f * static_cast<float>(std::abs(i - p)) / distanceDivisor;
        // The first crossing replaces any earlier choice whatever its cost; after that only a
        // cheaper crossing can. The strict comparison keeps the earlier index on a tie.
        if ((crossing && (!tookCrossing || cost < bestCost)) || (!crossing && !tookCrossing && cost < bestCost))
        {
            answer = i;
            bestCost = cost;
            tookCrossing = tookCrossing || crossing;
        }
    }
    return answer;
}

juce::AudioBuffer<float> stretchSegments(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                         const std::vector<int>& onsets, const SegmentSpliceSettings& settings)
{
    const int channels = input.getNumChannels(), length = input.getNumSamples();
    const int target = std::max(targetLength, 0);
    if (exceedsRenderBudget(channels, target))
        return {};
    juce::AudioBuffer<float> out(channels, target);
    out.clear();
    if (channels < 1 || length < 2 || target < 1 || !isUsableRate(sampleRate) || input.hasBeenCleared())
        return out;
    if (target == length)
    {
        out.makeCopyOf(input);
        return out;
    }

    const SegmentSpliceSettings defaults;
    const double wanted = std::round(finiteOr(settings.segmentMs, defaults.segmentMs) * sampleRate / 1000.0);
    // For inputs shorter than 16 samples this limit drops to the input length, which is what leads
    // to the silent return below.
    const int lowest = std::min(std::max(settings.minSegmentSamples, 16), length);
    const int segment = wanted > length ? length : roundLimited(wanted, lowest, length);
    if (segment < 16)
        return out;

    const float overlap = std::clamp(finiteOr(settings.overlap, defaults.overlap), 0.2f, 0.9f);
    // With the defaults at 44100 Hz a segment is 3087 samples and the hop is 0.24 x 3087, rounded
    // to 741. The floor of 8 keeps the loop advancing for tiny segments: 16 samples at overlap 0.9
    // would otherwise give a hop of 2.
    const int hop = std::max(static_cast<int>(std::lround((1.0f - overlap) * static_cast<float>(segment))), 8);
    const int radius = roundLimited(finiteOr(settings.searchMs, defaults.searchMs) * sampleRate / 1000.0, 1,
                                    std::numeric_limits<int>::max());
    // The last start from which a whole segment can still be read.
    const int lastStart = std::max(length - segment, 0);
    const auto window = hannWindow(segment, std::max(segment - 1, 1));
    std::vector<float> norm(static_cast<size_t>(target), 0.0f);
    // An empty onset list turns alignment off, so nearestOnset cannot return -1 where its result
    // is used as an index.
    const bool align = settings.alignToOnsets && !onsets.empty();

    // g is where the segment begins in the output and centre is where its window peaks. Starting
    // half a segment early puts the first peak on output sample 0, so the beginning is not left
    // with only the weak edge of a window.
    for (int g = -(segment / 2), centre = 0; g < target; g += hop, centre += hop)
    {
        const float progress = std::clamp(static_cast<float>(centre) / static_cast<float>(std::max(target - 1, 1)), 0.0f, 1.0f);
        int start = static_cast<int>(std::lround(static_cast<float>(lastStart) * progress));
        if (align)
        {
            const int onset = onsets[static_cast<size_t>(nearestOnset(onsets, start))];
            // Only an onset within half a segment attracts the start. With 3087-sample segments,
            // start 9000 and onset 10000 are 1000 apart, within 1543, so the start becomes 10000 -
            // 308 = 9692 and the attack falls shortly after the segment begins.
            if (std::abs(static_cast<int64_t>(onset) - start) <= segment / 2)
                start = clampToInt(static_cast<int64_t>(onset) - segment / 10);
        }
        // Must come after the onset shift, which can leave the start negative or too late. The
        // 0..lastStart limits bring it back into range, so in[k] below stays inside the input.
        start = findSplicePoint(input, start, radius, 0, lastStart);

        // Clips the segment to the output: with g = -1543 the first 1543 window positions are
        // skipped.
        const int kBegin = std::max(0, -g), kEnd = std::min(segment, target - g);
        // One weight array serves all channels because they share the same start, which also keeps
        // them aligned in time.
        for (int k = kBegin; k < kEnd; ++k)
            norm[static_cast<size_t>(g + k)] += window[static_cast<size_t>(k)];
        for (int c = 0; c < channels; ++c)
        {
            const float* in = input.getReadPointer(c, start);
            float* y = out.getWritePointer(c);
            for (int k = kBegin; k < kEnd; ++k)
                y[g + k] += window[static_cast<size_t>(k)] * in[k];
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        float* y = out.getWritePointer(c);
        for (int i = 0; i < target; ++i)
        {
            const float z = norm[static_cast<size_t>(i)];
            // Cut points are irregular but the output hops are not, so dividing by the summed
            // window evens out the gain. Where almost no window reached, the sample is set to 0
            // instead of being divided by a tiny number.
            y[i] = z > 1e-5f ? y[i] / z : 0.0f;
        }
    }
    return out;
}

int randomPhaseWindowSize(int wanted)
{
    for (int size = 2048; size < 32768; size *= 2)
        if (size >= wanted)
            return size;
    return 32768;
}

namespace
{
/** Random phases of frame j in -pi..pi; depend only on the seed and the frame index. */
void drawFramePhases(int seed, int64_t frame, std::vector<float>& phases)
{
    // Unsigned arithmetic wraps in a defined way, so negative seeds and large frame numbers are
    // valid.
    rnd::Lcg48 lcg(static_cast<uint64_t>(static_cast<int64_t>(seed)) * 7919u + static_cast<uint64_t>(frame) * 104729u);
    for (auto& phase : phases)
        phase = lcg.nextPhase();
}

/** Gain stages after the overlap-add: loudness match to the input (at most x4), peak limit at
    0.999 and short linear fades at both ends. */
void finishRandomPhaseResult(juce::AudioBuffer<float>& result, const juce::AudioBuffer<float>& input)
{
    // Gain is skipped when either side is practically silent, which avoids dividing by zero. The
    // order matters: the loudness gain can raise peaks, so the limit follows it, and the fades
    // come last because they only lower the level.
    const float inputRms = bufferRms(input), resultRms = bufferRms(result);
    if (inputRms > 1e-6f && resultRms > 1e-6f)
        result.applyGain(std::min(inputRms / resultRms, 4.0f));
    const float peak = bufferPeak(result);
    if (peak > 0.999f)
        result.applyGain(0.999f / peak);
    const int length = result.getNumSamples();
    // Results under 16 samples get no fade, since length / 8 is then below 2.
    const int fade = std::min(length / 8, 256);
    if (fade >= 2)
    {
        result.applyGainRamp(0, fade, 0.0f, 1.0f);
        result.applyGainRamp(length - fade, fade, 1.0f, 0.0f);
    }
}
} // namespace

juce::AudioBuffer<float> stretchRandomPhase(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                            const RandomPhaseSettings& settings)
{
    const int channels = input.getNumChannels(), length = input.getNumSamples(), target = targetLength;
    // The extra 32768 samples cover the largest possible tail of the accumulator, so target + size
    // below cannot overflow an int.
    if (channels < 1 || length < 1 || target < 1 || !isRenderRate(sampleRate)
        || !std::isfinite(settings.windowSeconds) || settings.windowSeconds <= 0.0f
        || exceedsRenderBudget(channels, static_cast<int64_t>(target) + 32768))
        return {};

    // Clamped as a double before the conversion. The default 0.28 s at 44100 Hz asks for 12348
    // samples and gets 16384.
    const int size = randomPhaseWindowSize(
        static_cast<int>(std::clamp(static_cast<double>(settings.windowSeconds) * sampleRate, 2048.0, 32768.0)));
    const int hop = size / 4, half = size / 2;
    juce::dsp::FFT fft(static_cast<int>(std::lround(std::log2(size))));
    const auto window = hannWindow(size, size - 1);

    juce::AudioBuffer<float> accumulator(channels, target + size);
    accumulator.clear();
    std::vector<float> norm(static_cast<size_t>(target + size), 0.0f);
    // The in-place real transform needs room for twice the frame size.
    std::vector<float> frame(static_cast<size_t>(2 * size));
    std::vector<float> phases(static_cast<size_t>(half + 1));
    std::vector<float> phaseCos(phases.size()), phaseSin(phases.size());
    const double readRatio = static_cast<double>(length) / static_cast<double>(target);
    const bool silentInput = input.hasBeenCleared();

    for (int64_t j = 0, outStart = 0; outStart < static_cast<int64_t>(target) + half; ++j, outStart += hop)
    {
        // The output frame's start lines up with the centre of its source frame.
        const int64_t sourceStart = static_cast<int64_t>(std::floor(static_cast<double>(outStart) * readRatio)) - half;
        // Drawn once per frame and used for all channels, so a bin has the same phase in each of
        // them.
        drawFramePhases(settings.seed, j, phases);
        for (size_t b = 0; b < phases.size(); ++b)
        {
            phaseCos[b] = std::cos(phases[b]);
            phaseSin[b] = std::sin(phases[b]);
        }
        // Shortens the last frames so that writing stops at the accumulator's end.
        const int span = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(target) + size - outStart, size));
        const auto d = static_cast<int>(outStart);

        for (int c = 0; c < channels; ++c)
        {
            // The previous channel's inverse transform left data here, and positions outside the
            // source must read as zeros.
            std::fill(frame.begin(), frame.end(), 0.0f);
            const int kBegin = static_cast<int>(std::clamp<int64_t>(-sourceStart, 0, size));
            const int kEnd = static_cast<int>(std::clamp<int64_t>(length - sourceStart, 0, size));
            if (!silentInput)
            {
                const float* in = input.getReadPointer(c);
                for (int k = kBegin; k < kEnd; ++k)
                    frame[static_cast<size_t>(k)] = in[sourceStart + k] * window[static_cast<size_t>(k)];
            }
            fft.performRealOnlyForwardTransform(frame.data(), false);
            // Bins 0 and half are real for a real signal and stay as they are. Bins above half
            // need no edit because the inverse uses only the lower ones.
            for (int b = 1; b < half; ++b)
            {
                float& re = frame[static_cast<size_t>(2 * b)];
                float& im = frame[static_cast<size_t>(2 * b + 1)];
                const float magnitude = std::sqrt(re * re + im * im);
                re = magnitude * phaseCos[static_cast<size_t>(b)];
                im = magnitude * phaseSin[static_cast<size_t>(b)];
            }
            fft.performRealOnlyInverseTransform(frame.data());
            float* acc = accumulator.getWritePointer(c, d);
            for (int k = 0; k < span; ++k)
                acc[k] += frame[static_cast<size_t>(k)] * window[static_cast<size_t>(k)];
        }
        // The window is applied before the forward and after the inverse transform, so the weight
        // is its square.
        for (int k = 0; k < span; ++k)
            norm[static_cast<size_t>(d + k)] += window[static_cast<size_t>(k)] * window[static_cast<size_t>(k)];
    }

    juce::AudioBuffer<float> result(channels, target);
    for (int c = 0; c < channels; ++c)
    {
        const float* acc = accumulator.getReadPointer(c);
        float* y = result.getWritePointer(c);
        // Four overlapping squared Hann windows sum to about 1.5. The floor of 0.35 matters near
        // the start, where few frames overlap and a smaller divisor would amplify weak samples.
        for (int i = 0; i < target; ++i)
            y[i] = acc[i] / std::max(norm[static_cast<size_t>(i)], 0.35f);
    }
    finishRandomPhaseResult(result, input);
    return result;
}
} // namespace orvo
