/*
 * Shifts pitch by editing short-time spectra, so the sample count stays the same. The public calls
 * turn semitones into one frequency ratio per frame and hand that list to processAllChannels,
 * which runs processChannel on one channel after another. There a callback rewrites each spectrum
 * in place: it estimates where each bin's tone really lies, gathers energy at the scaled bins and
 * rebuilds the values from accumulated phases. Those phases carry over between frames, so frames
 * must arrive in time order.
 */
#include "dsp/PhaseVocoder.h"

#include "dsp/BufferOps.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
constexpr float maxShiftSemitones = 96.0f;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

bool isUsableShift(float semitones) noexcept
{
    return std::isfinite(semitones) && std::abs(semitones) <= maxShiftSemitones;
}

float usableRatio(float ratio) noexcept
{
    // A ratio ends up as a bin index: a non-finite one takes the neutral 1.
    return std::isfinite(ratio) ? std::max(ratio, 0.01f) : 1.0f;
}

float semitonesToRatio(float semitones) noexcept
{
    return std::exp2(semitones / 12.0f);
}
} // namespace

std::vector<float> PhaseVocoder::processChannel(const float* input, int numSamples,
                                                const std::vector<float>& frameRatios) const
{
    const StftGrid g = grid();
    const int bins = g.bins();
    // Phase in radians that a tone centred on bin 1 gains over one hop; bin k gains k times as
    // much. With 4096 points and hop 1024 it is pi / 2.
    const float expectedAdvance = twoPi * static_cast<float>(g.hop) / static_cast<float>(g.size);
    std::vector<float> lastPhase(static_cast<size_t>(bins), 0.0f);
    std::vector<float> sumPhase(static_cast<size_t>(bins), 0.0f);
    std::vector<float> magAcc(static_cast<size_t>(bins));
    std::vector<float> freqAcc(static_cast<size_t>(bins));

    return processFrames(input, numSamples, [&](int64_t frame, float* spectrum) {
        const float ratio = frame < static_cast<int64_t>(frameRatios.size())
                                ? usableRatio(frameRatios[static_cast<size_t>(frame)])
                                : 1.0f;
        std::fill(magAcc.begin(), magAcc.end(), 0.0f);
        std::fill(freqAcc.begin(), freqAcc.end(), 0.0f);

        // Measure each bin's true frequency from its phase advance and move its energy to the
        // bin at the shifted frequency; bins shifted past the top are dropped, not folded, and
        // so are tones shifted down into the DC bin, where they would become a wandering offset.
        for (int k = 0; k < bins; ++k)
        {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            const float magnitude = std::sqrt(re * re + im * im);
            const float phase = std::atan2(im, re);
            // Measured minus expected advance, wrapped into [-pi, pi). fmod keeps the sign of its
            // dividend, so a negative remainder needs one more turn. An excess of 6 rad becomes
            // 9.142, then 2.858, then -0.283.
            float deviation = std::fmod(phase - lastPhase[static_cast<size_t>(k)]
                                            - static_cast<float>(k) * expectedAdvance + pi,
                                        twoPi);
            if (deviation < 0.0f)
                deviation += twoPi;
            deviation -= pi;
            lastPhase[static_cast<size_t>(k)] = phase;

            const float target = std::round(static_cast<float>(k) * ratio);
            // The range test runs on the float, before the cast, because a huge ratio can give a
            // value no index type holds.
            if (target < static_cast<float>(bins) && (target >= 1.0f || k == 0))
            {
                const auto t = static_cast<size_t>(target);
                // With an expected advance of pi / 2, a deviation of pi / 4 puts the tone half a
                // bin above k.
                const float trueBin = static_cast<float>(k) + deviation / expectedAdvance;
                magAcc[t] += magnitude;
                freqAcc[t] += trueBin * ratio * magnitude;
            }
        }

        for (int l = 0; l < bins; ++l)
        {
            const auto i = static_cast<size_t>(l);
            const float magnitude = magAcc[i];
            // A magnitude-weighted mean: 15.3 at magnitude 3 and 14.9 at magnitude 1 give 15.2. A
            // bin that received nothing takes its own centre, which avoids 0 / 0.
            const float frequency = magnitude > 1e-12f ? freqAcc[i] / magnitude : static_cast<float>(l);
            // Summed in double because a high bin advances by thousands of radians per hop (2048 x
            // pi / 2 is about 3217), where a float loses fine phase detail. The remainder keeps
            // the stored phase within half a turn of zero.
            sumPhase[i] = static_cast<float>(std::remainder(
                static_cast<double>(frequency) * static_cast<double>(expectedAdvance) + static_cast<double>(sumPhase[i]),
                juce::MathConstants<double>::twoPi));
            spectrum[2 * l] = magnitude * std::cos(sumPhase[i]);
            spectrum[2 * l + 1] = magnitude * std::sin(sumPhase[i]);
        }
    });
}

std::vector<float> PhaseVocoder::processChannelAtRatio(const float* input, int numSamples, float ratio) const
{
    const auto frames = static_cast<size_t>(grid().frameCount(numSamples));
    return processChannel(input, numSamples, std::vector<float>(frames, ratio));
}

juce::AudioBuffer<float> PhaseVocoder::shiftSemitones(const juce::AudioBuffer<float>& input, float semitones) const
{
    if (!isUsableShift(semitones))
        return {};
    if (semitones == 0.0f)
        return ownedCopy(input);
    // The count has to match the grid that processChannel uses: frames past the end of a shorter
    // list would stay unshifted.
    const auto frames = static_cast<size_t>(grid().frameCount(input.getNumSamples()));
    return processAllChannels(input, std::vector<float>(frames, semitonesToRatio(semitones)));
}

juce::AudioBuffer<float> PhaseVocoder::shiftGlide(const juce::AudioBuffer<float>& input, float startSemitones,
                                                  float endSemitones, float curve) const
{
    if (!isUsableShift(startSemitones) || !isUsableShift(endSemitones) || !std::isfinite(curve))
        return {};
    if (startSemitones == 0.0f && endSemitones == 0.0f)
        return ownedCopy(input);

    // One ratio per frame from the frame's start position; the leading frames sit at the start.
    const StftGrid g = grid();
    const int n = input.getNumSamples();
    const int64_t lastSample = std::max(n - 1, 0);
    // At least 1, so a buffer of one sample does not divide by zero.
    const auto span = static_cast<float>(std::max(n - 1, 1));
    const float exponent = std::exp2(curve);
    std::vector<float> ratios(static_cast<size_t>(g.frameCount(n)));
    for (size_t j = 0; j < ratios.size(); ++j)
    {
        const int64_t position = std::clamp<int64_t>(g.frameStart(static_cast<int64_t>(j)), 0, lastSample);
        const float progress = static_cast<float>(position) / span;
        // Curve 1 gives exponent 2: halfway through a glide from 0 to 12, progress 0.5 becomes
        // 0.25, which is 3 semitones or a ratio of about 1.19.
        const float shaped = std::abs(curve) > 0.01f ? std::pow(progress, exponent) : progress;
        ratios[j] = semitonesToRatio(startSemitones + (endSemitones - startSemitones) * shaped);
    }
    return processAllChannels(input, ratios);
}

juce::AudioBuffer<float> PhaseVocoder::processAllChannels(const juce::AudioBuffer<float>& input,
                                                          const std::vector<float>& frameRatios) const
{
    const int n = input.getNumSamples();
    juce::AudioBuffer<float> result(input.getNumChannels(), n);
    // The copy below is limited to the samples returned, and a new buffer's memory is not
    // initialised.
    result.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const auto shifted = processChannel(input.getReadPointer(c), n, frameRatios);
        result.copyFrom(c, 0, shifted.data(), std::min(static_cast<int>(shifted.size()), n));
    }
    return result;
}
} // namespace orvo
