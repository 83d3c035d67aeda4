/*
 * Rates from 0 to 1 how well a buffer suits its target type. targetFitFor picks the scorer for the
 * type; the scorers cut the sound into short RMS blocks, derive partial scores from their shape,
 * and from the recipe's length or the loop check where these matter, and mix them with weights
 * that sum to 1. tonalBalanceScore is separate and compares band shares with a table of ideals.
 * Input too short to judge gives a fixed 0 or 0.5, depending on the scorer and on which size test
 * fails.
 */
#include "render/quality/TargetFit.h"

#include "dsp/AudioLevels.h"
#include "dsp/Units.h"
#include "render/quality/QualityChecks.h"
#include "render/quality/QualityMeasures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvo
{
namespace
{
using Envelope = std::vector<float>;

/** An envelope with blocks of trunc(seconds x rate) samples, but at least minimumBlock. */
Envelope envelopeOf(const juce::AudioBuffer<float>& buffer, double seconds, double sampleRate, int minimumBlock)
{
    // At 48000 Hz, 0.05 s is a block of 2400 samples; at 8000 Hz it would be 400, which a minimum
    // of 512 raises.
    return envelopeBlocks(buffer, std::max(minimumBlock, truncateSamples(seconds * sampleRate)));
}

float meanOf(Envelope::const_iterator first, Envelope::const_iterator last)
{
    double sum = 0.0;
    for (auto it = first; it != last; ++it)
        sum += *it;
    // An empty range gives 0 instead of dividing 0 by 0.
    return first == last ? 0.0f : static_cast<float>(sum / static_cast<double>(last - first));
}

float meanOf(const Envelope& values)
{
    return meanOf(values.begin(), values.end());
}

/** Index of the largest value, the first of equal ones; 0 for an empty envelope. */
size_t loudestIndex(const Envelope& values)
{
    return static_cast<size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

double actualSeconds(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // An unusable rate gives 0 seconds, which lengthScore rates as a complete miss when the recipe
    // has a length.
    return isUsableRate(sampleRate) ? buffer.getNumSamples() / sampleRate : 0.0;
}

/** The length the recipe asks for: bars x beats per bar x 60 / tempo. */
double expectedLengthSeconds(const PipelineParams& params)
{
    // 4 bars of 4 beats at 120 give 8 seconds. A zero tempo makes this infinite, not an error; the
    // length ratio is then 0 and the score 0.
    return static_cast<double>(params.bars) * params.beatsPerBar * 60.0 / static_cast<double>(params.bpm);
}

/** 1 at the recipe's length, falling by k per unit of relative difference. A length the recipe
    does not give (not positive) counts as met when unknownLengthFits, else as missed. */
float lengthScore(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate, float k,
                  bool unknownLengthFits)
{
    const double expected = expectedLengthSeconds(params);
    // The negated test also catches NaN.
    if (!(expected > 0.0) && unknownLengthFits)
        return 1.0f;
    const double ratio = actualSeconds(buffer, sampleRate) / expected;
    // With an expected length of 0 the ratio is infinite or NaN, which counts as missed.
    if (!std::isfinite(ratio))
        return 0.0f;
    // With k = 5 and 8 s expected, 8.8 s is 0.1 off and scores 0.5; the score reaches 0 at 20
    // percent off. A k of 3 stretches that to a third.
    return 1.0f - std::min(1.0f, k * static_cast<float>(std::abs(ratio - 1.0)));
}

float loopScore(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return checkLoopability(buffer, sampleRate).score;
}

/** Head and tail: the means of the first and of the last quarter of the envelope. */
std::pair<float, float> headAndTail(const Envelope& env)
{
    // Needs at least 4 blocks, which both callers check; with fewer the quarter is empty and both
    // means are 0. Ten blocks give quarters of 2.
    const auto quarter = static_cast<std::ptrdiff_t>(env.size() / 4);
    return { meanOf(env.begin(), env.begin() + quarter), meanOf(env.end() - quarter, env.end()) };
}

struct BalanceRow
{
    BandShares ideal;
    // The share distance at which the score reaches 0: the smaller, the stricter.
    float tolerance;
};

BalanceRow balanceRowFor(int targetType)
{
    // The shares of each row sum to 1. No tolerance is above 1, so a silent buffer, whose shares
    // are all 0 and whose distance is about 1, scores about 0 for each type.
    switch (targetType)
    {
        case Riser:
        case Downer:
        case Whoosh:
            return { { 0.20f, 0.42f, 0.38f }, 1.0f };
        case Impact:
            return { { 0.35f, 0.45f, 0.20f }, 0.85f };
        case Atmosphere:
            return { { 0.20f, 0.48f, 0.32f }, 0.95f };
        case DrumLoop:
        case Stutter:
            return { { 0.28f, 0.42f, 0.30f }, 0.9f };
        case BassLoop:
            return { { 0.52f, 0.36f, 0.12f }, 0.7f };
        case SynthLoop:
        case MelodicLoop:
            return { { 0.18f, 0.55f, 0.27f }, 0.85f };
        default:
            return { { 0.25f, 0.45f, 0.30f }, 0.75f };
    }
}
} // namespace

float tonalBalanceScore(const juce::AudioBuffer<float>& buffer, int targetType, double sampleRate)
{
    if (buffer.getNumSamples() < 64 || buffer.getNumChannels() <= 0 || !(sampleRate > 0.0))
        return 0.5f;
    const auto shares = bandEnergyFractions(buffer, 0, buffer.getNumSamples(), sampleRate);
    const auto row = balanceRowFor(targetType);
    // For BassLoop, shares of 0.42, 0.41 and 0.17 are 0.1 + 0.05 + 0.05 = 0.2 from the ideal, and
    // 1 - 0.2 / 0.7 is about 0.71.
    return clampUnit(1.0f - bandShareDistance(shares, row.ideal) / row.tolerance);
}

// Combines the steepest rise between neighbouring fine blocks with the peak's height over the mean
// coarse level, so one sharp attack is enough for a high value. Buffers with too few blocks get a
// neutral 0.5.
float transientDensity(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumSamples() < 64 || !(sampleRate > 0.0))
        return 0.5f;
    // At 48000 Hz the fine blocks hold 288 samples and the coarse ones 1440.
    const int fineBlock = std::max(32, truncateSamples(0.006 * sampleRate));
    const int coarseBlock = std::max(2 * fineBlock, truncateSamples(0.03 * sampleRate));
    const auto fine = envelopeBlocks(buffer, fineBlock);
    if (fine.size() < 3)
        return 0.5f;

    const float meanFine = meanOf(fine);
    int onsets = 0;
    float maxRise = 0.0f;
    for (size_t i = 1; i < fine.size(); ++i)
    {
        // The rise is relative to the block before: 0.1 to 0.15 is 0.5 and counts as an onset. The
        // floor of 15 percent of the mean keeps a start from silence finite and stops tiny wobbles
        // in quiet parts from counting.
        const float rise = (fine[i] - fine[i - 1]) / std::max(0.15f * meanFine + 0.00001f, fine[i - 1]);
        onsets += rise > 0.3f ? 1 : 0;
        maxRise = std::max(maxRise, rise);
    }
    const auto coarse = envelopeBlocks(buffer, coarseBlock);
    const float meanCoarse = coarse.empty() ? meanFine : meanOf(coarse);
    const float crest = meanCoarse > 0.000001f ? bufferPeak(buffer) / meanCoarse : 0.0f;
    // A rise of 5 times the reference level is full marks.
    const float rises = clampUnit(maxRise / 5.0f);
    // A crest of 1.5 gives 0 and one of 9.5 gives 1.
    const float peakiness = clampUnit((crest - 1.5f) * 0.125f);
    // When more than half of the blocks count as onsets, the sound is closer to constant flutter
    // than to separate hits, and the value is cut by 18 percent.
    const float penalty = onsets > static_cast<int>(fine.size() / 2) ? 0.82f : 1.0f;
    return clampUnit(penalty * (0.42f * peakiness + 0.58f * rises));
}

float targetFitRiser(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate)
{
    const auto env = envelopeOf(buffer, 0.05, sampleRate, 512);
    if (env.size() < 4)
        return 0.5f;
    const auto [head, tail] = headAndTail(env);
    // Full marks once the tail is twice the head; 0.1 to 0.15 gives 0.5. A silent head has no
    // ratio, so there it is enough that the tail is audible.
    const float rise = head > 0.0001f ? clampUnit(std::min(1.0f, (tail - head) / head)) : (tail > 0.001f ? 1.0f : 0.0f);
    // Blocks that fall below half of the one before, unless that one was already quiet. Each costs
    // 0.2 of the smoothness part, so five use it up.
    int drops = 0;
    for (size_t i = 1; i < env.size(); ++i)
        drops += env[i] < 0.5f * env[i - 1] && env[i - 1] > 0.01f ? 1 : 0;
    return 0.2f * std::max(0.0f, 1.0f - 0.2f * static_cast<float>(drops))
           + 0.3f * lengthScore(buffer, params, sampleRate, 5.0f, false) + 0.5f * rise;
}

float targetFitDowner(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate)
{
    const auto env = envelopeOf(buffer, 0.05, sampleRate, 512);
    if (env.size() < 4)
        return 0.5f;
    const auto [head, tail] = headAndTail(env);
    // Head 0.2 and tail 0.05 give 0.75. A silent head has nothing to fall from and scores 0.
    const float fall = head > 0.0001f ? clampUnit((head - tail) / head) : 0.0f;
    // A swell among the last five blocks works against the fall.
    float late = 1.0f;
    // Five blocks make four comparisons: with 10 blocks i runs from 6 to 9. The +1 also keeps i -
    // 1 valid when there are just 4 blocks.
    for (size_t i = env.size() - std::min<size_t>(env.size(), 5) + 1; i < env.size(); ++i)
        late -= env[i] > 1.5f * env[i - 1] ? 0.2f : 0.0f;
    return 0.2f * lengthScore(buffer, params, sampleRate, 5.0f, false) + 0.3f * std::max(0.0f, late) + 0.5f * fall;
}

float targetFitImpact(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int samples = buffer.getNumSamples();
    if (samples < 256)
        return 0.0f;
    const float peak = bufferPeak(buffer);
    const int earlyEnd = std::min(samples, truncateSamples(0.05 * sampleRate));
    float early = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < earlyEnd; ++i)
            early = std::max(early, std::abs(buffer.getSample(c, i)));
    // The ratio is 1 when the loudest sample falls in the first 50 ms. A hit that comes later, say
    // 0.3 early against a peak of 0.9, gives a third.
    const float punch = clampUnit(0.25f * transientDensity(buffer, sampleRate) + 0.75f * (peak > 0.001f ? early / peak : 0.0f));

    const int head = std::min(samples, truncateSamples(0.1 * sampleRate));
    const float headRms = rmsLevel(buffer, 0, head);
    const float tailRms = head < samples ? rmsLevel(buffer, head, samples - head) : 0.0f;
    // Halved when what follows the first 100 ms stays above 80 percent of its level; a tail under
    // 0.01 is too quiet to count against it.
    const float decay = tailRms > 0.8f * headRms && tailRms > 0.01f ? 0.5f : 1.0f;

    // New hits after the loudest block (the block right after it is its own tail).
    const auto env = envelopeOf(buffer, 0.02, sampleRate, 256);
    // Stays 1 when there are fewer than 6 blocks to judge. Otherwise each block that jumps to over
    // 1.8 times the one before costs 0.25, so four new hits bring it to 0.
    float single = 1.0f;
    if (env.size() >= 6)
    {
        int rehits = 0;
        for (size_t i = loudestIndex(env) + 2; i < env.size(); ++i)
            rehits += env[i] > 1.8f * env[i - 1] && env[i - 1] > 0.01f ? 1 : 0;
        single = std::max(0.0f, 1.0f - 0.25f * static_cast<float>(rehits));
    }
    return 0.3f * decay + 0.4f * punch + 0.3f * single;
}

float targetFitAtmosphere(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumSamples() < 1024)
        return 0.0f;
    const auto env = envelopeOf(buffer, 0.05, sampleRate, 512);
    float steadiness = 1.0f;
    if (env.size() > 2)
    {
        double movement = 0.0;
        for (size_t i = 1; i < env.size(); ++i)
            movement += std::abs(env[i] - env[i - 1]);
        // The mean change between blocks is an absolute level, not relative to the loudness: 0.04
        // gives 0.8 and 0.2 gives 0.
        steadiness = std::max(0.0f, 1.0f - 5.0f * static_cast<float>(movement / static_cast<double>(env.size() - 1)));
    }
    float width = 0.7f;
    if (buffer.getNumChannels() >= 2)
    {
        const float c = stereoCorrelation(buffer);
        // Correlation from 0.3 to 0.8 is the ideal width. Above it the sound is nearly mono and
        // gets the same 0.7 as a mono buffer; below it the score drops, with 0.2 giving 0.7, -0.1
        // giving 0.2 and -0.3 giving 0.
        width = c > 0.8f ? 0.7f : c >= 0.3f ? 1.0f : c >= 0.0f ? c + 0.5f : std::max(0.0f, c + 0.3f);
    }
    return 0.35f * steadiness + 0.4f * loopScore(buffer, sampleRate) + 0.25f * width;
}

float targetFitLoop(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                    double sampleRate)
{
    if (buffer.getNumSamples() < 1024)
        return 0.0f;
    const auto env = envelopeOf(buffer, 0.025, sampleRate, 128);
    if (env.size() < 4)
        return 0.5f;
    // A recipe without a length is not held against a loop here, unlike in the riser and downer
    // scores.
    const float length = lengthScore(buffer, params, sampleRate, 5.0f, true);
    const float loop = loopScore(buffer, sampleRate);

    const float mean = meanOf(env);
    double spread = 0.0;
    int activeBlocks = 0;
    for (const float v : env)
    {
        spread += (v - mean) * (v - mean);
        // With a mean of 0.1 a block is active above 0.035; the fixed floor keeps a near-silent
        // buffer from counting as active.
        activeBlocks += v > 0.35f * mean && v > 0.0001f ? 1 : 0;
    }
    const auto n = static_cast<double>(env.size());
    const float active = static_cast<float>(static_cast<double>(activeBlocks) / n);
    // Standard deviation over mean, so the measure does not depend on loudness: 0 for a steady
    // level, larger for separate hits.
    const float cv = static_cast<float>(std::sqrt(spread / n)) / std::max(0.00001f, mean);

    // Drums gain from strong variation, full at 0.75, and from attacks. The others have an ideal
    // and lose on either side of it: a bass at 0.58 is 0.2 off 0.38 and gets 1 - 1.8 * 0.2 = 0.64
    // for that part. The active part is full from about 74 percent of the blocks for drums, 62.5
    // for bass and 80 for the rest.
    switch (targetType)
    {
        case DrumLoop:
            return 0.17f * clampUnit(cv / 0.75f) + 0.22f * length + 0.28f * loop + 0.18f * clampUnit(1.35f * active)
                   + 0.15f * transientDensity(buffer, sampleRate);
        case BassLoop:
            return 0.35f * loop + 0.25f * length + 0.2f * clampUnit(1.6f * active)
                   + 0.2f * (1.0f - std::min(1.0f, 1.8f * std::abs(cv - 0.38f)));
        default:
            return 0.35f * loop + 0.25f * length + 0.2f * clampUnit(1.25f * active)
                   + 0.2f * (1.0f - std::min(1.0f, 1.7f * std::abs(cv - 0.28f)));
    }
}

float targetFitWhoosh(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate)
{
    if (buffer.getNumSamples() < 512)
        return 0.0f;
    const auto env = envelopeOf(buffer, 0.025, sampleRate, 128);
    if (env.size() < 4)
        return 0.5f;
    const size_t loudest = loudestIndex(env);
    const float top = env[loudest];
    int active = 0, jumps = 0;
    double travel = 0.0;
    for (size_t i = 0; i < env.size(); ++i)
    {
        // In a silent buffer top is 0 and no block is above it, so nothing is active.
        active += env[i] > 0.1f * top ? 1 : 0;
        if (i == 0)
            continue;
        const float step = std::abs(env[i] - env[i - 1]);
        // A change of more than 55 percent of the top within one block is abrupt, where a whoosh
        // should glide.
        jumps += step > 0.55f * top ? 1 : 0;
        travel += step;
    }
    const float n = static_cast<float>(env.size());
    // 0 for the first block, 1 for the last.
    const float position = static_cast<float>(loudest) / std::max(1.0f, n - 1.0f);
    // A reverse swell peaks almost at its end, the others about two thirds of the way through.
    const float ideal = params.targetVariant == VariantReverseSwell ? 0.94f : 0.68f;
    // A peak halfway against 0.68 gives 1 - 1.7 * 0.18, about 0.69. Travel is full at twice the
    // top level, which is one complete rise from silence and fall back to it. Each abrupt jump
    // costs 0.18 of the last part.
    return 0.25f * (1.0f - std::min(1.0f, 1.7f * std::abs(position - ideal)))
           + 0.2f * clampUnit(1.25f * static_cast<float>(active) / n)
           + 0.2f * lengthScore(buffer, params, sampleRate, 3.0f, true)
           + 0.15f * clampUnit(static_cast<float>(travel) / std::max(0.00001f, 2.0f * top))
           + 0.2f * std::max(0.0f, 1.0f - 0.18f * static_cast<float>(jumps));
}

float targetFitStutter(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate)
{
    if (buffer.getNumSamples() < 512)
        return 0.0f;
    const auto env = envelopeOf(buffer, 0.0125, sampleRate, 64);
    if (env.size() < 6)
        return 0.5f;
    const float loop = loopScore(buffer, sampleRate);
    const float length = lengthScore(buffer, params, sampleRate, 4.0f, true);

    // A block is on above 55 percent of the mean level, so the gate follows the loudness of the
    // sound.
    const float threshold = std::max(0.0001f, 0.55f * meanOf(env));
    int onBlocks = 0, toggles = 0;
    for (size_t i = 0; i < env.size(); ++i)
    {
        onBlocks += env[i] > threshold ? 1 : 0;
        // Switching on and switching off count separately, so one isolated burst inside the buffer
        // makes two toggles.
        toggles += i > 0 && (env[i] > threshold) != (env[i - 1] > threshold) ? 1 : 0;
    }
    const float active = static_cast<float>(onBlocks) / static_cast<float>(env.size());
    // This variant is not judged by its on-off rhythm: it only has to be active, in full from a
    // third of the blocks, with length and loop making up the rest.
    if (params.targetVariant == VariantFxLab)
        return 0.35f * std::min(1.0f, 3.0f * active) + 0.4f * length + 0.25f * loop;

    // About eight on-off changes a second, within 4 to 48.
    const float expected = std::clamp(8.0f * static_cast<float>(actualSeconds(buffer, sampleRate)), 4.0f, 48.0f);
    // Active time is best at 55 percent, and both silence and constant sound lose most of that
    // part. Over 2 seconds 16 toggles are expected, so 12 give 1 - 4 / 16 = 0.75.
    return 0.2f * length + 0.25f * loop + 0.25f * (1.0f - std::min(1.0f, 2.0f * std::abs(active - 0.55f)))
           + 0.22f * (1.0f - std::min(1.0f, std::abs(static_cast<float>(toggles) - expected) / expected))
           + 0.08f * transientDensity(buffer, sampleRate);
}

float targetFitFor(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                   double sampleRate)
{
    // Impact and Atmosphere take no recipe, so their length is not judged. A type not listed gets
    // 0 here, while the tonal balance still has a default row for it.
    switch (targetType)
    {
        case Riser:
            return targetFitRiser(buffer, params, sampleRate);
        case Downer:
            return targetFitDowner(buffer, params, sampleRate);
        case Impact:
            return targetFitImpact(buffer, sampleRate);
        case Atmosphere:
            return targetFitAtmosphere(buffer, sampleRate);
        case DrumLoop:
        case BassLoop:
        case SynthLoop:
        case MelodicLoop:
            return targetFitLoop(buffer, targetType, params, sampleRate);
        case Whoosh:
            return targetFitWhoosh(buffer, params, sampleRate);
        case Stutter:
            return targetFitStutter(buffer, params, sampleRate);
        default:
            return 0.0f;
    }
}
} // namespace orvo
