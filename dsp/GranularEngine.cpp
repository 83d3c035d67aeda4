/*
 * Builds a texture from many short, overlapping pieces of a source. A schedule is drawn first,
 * giving each grain a read start, speed ratio, length and output place, and is trimmed to the
 * source; each grain is then interpolated, freed of its weighted mean, windowed and added to a
 * silent output. The plain, curve and region renders share that path, while the voice render
 * repeats it per interval and transposes each schedule before adding it. Rendering and offset
 * measurement share one window, rebuilt when the grain length changes. Random draws come from
 * seeded generators, so their order is part of the result.
 */
#include "dsp/GranularEngine.h"

#include "dsp/BufferOps.h"
#include "dsp/Random.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvo
{
namespace
{
// This is also the smallest hop, which bounds the number of grains a schedule can hold.
constexpr int shortestGrain = 16;
constexpr int shortestRegion = 64;
constexpr uint32_t voiceSeedStep = 137;
constexpr int64_t detuneSeedOffset = 9999;

// NaN has to be caught first because std::clamp would hand it back; infinities end at the bounds.
float limitGrainRatio(float ratio)
{
    if (std::isnan(ratio))
        return 1.0f;
    return std::clamp(ratio, kLowestGrainRatio, kHighestGrainRatio);
}

/** Output length as a size the render model allows: negative counts as 0; -1 beyond the budget. */
int allowedLength(int channels, int outputLength)
{
    const int length = std::max(outputLength, 0);
    // Zero is a valid length, so refusal needs its own value: callers test for a negative result
    // and return an empty buffer. A source without channels is still checked as one channel.
    return exceedsRenderBudget(std::max(channels, 1), length) ? -1 : length;
}

// The clear is needed because a new AudioBuffer is uninitialised and grains are added to what it
// holds.
juce::AudioBuffer<float> silentOutput(int channels, int length)
{
    juce::AudioBuffer<float> output(channels, length);
    output.clear();
    return output;
}

/** The settings' read position, or the curve's value at destStart's place in the output. */
float readPosition(const GrainSettings& settings, const std::vector<float>* curve, int destStart, int outputLength)
{
    if (curve == nullptr || curve->empty())
        return settings.position;
    const size_t n = curve->size();
    const float t = static_cast<float>(destStart) / static_cast<float>(std::max(outputLength - 1, 1));
    // The curve is stepped, not interpolated: with 5 values and 1001 output samples, a grain at
    // 600 has t = 0.6 and place 2.4, and reads value 2.
    const float place = std::clamp(t * static_cast<float>(n - 1), 0.0f, static_cast<float>(n - 1));
    return (*curve)[std::min(static_cast<size_t>(place), n - 1)];
}

/** Moves the start back so that the grain's last interpolation point stays in the source, then
    shortens the grain to what the source still holds. */
void keepInsideSource(Grain& grain, int sourceLength, int grainLength)
{
    const double ratio = grain.ratio;
    // For a source of 1000, a grain of 100 and a ratio of 2, reach is 198 and the latest start
    // 801, so the whole grain fits. At a ratio of 20, reach is 1980, the start falls to 0 and the
    // grain shrinks to floor(999 / 20) + 1 = 50 samples.
    const double reach = std::ceil(ratio * static_cast<double>(grainLength - 1));
    const double latestStart = std::max(static_cast<double>(sourceLength - 1) - reach, 0.0);
    grain.sourceStart = static_cast<int>(std::min(static_cast<double>(grain.sourceStart), latestStart));
    const double fits = std::floor(static_cast<double>(sourceLength - grain.sourceStart - 1) / ratio) + 1.0;
    grain.length = static_cast<int>(std::min(fits, static_cast<double>(grainLength)));
}

/** A voice's transposition applied to a scheduled grain, which then stays inside the source. */
void transposeGrain(Grain& grain, float voiceRatio, int sourceLength)
{
    grain.ratio = limitGrainRatio(grain.ratio * voiceRatio);
    const double ratio = grain.ratio;
    const double span = static_cast<double>(grain.length - 1) * ratio;
    // The start moves only when the whole transposed grain can fit. In a source of 1000, a grain
    // of 100 at start 900 and ratio 2 spans 198, moves to 800 and keeps 99 samples. At ratio 20 it
    // spans 1980, stays at 900 and keeps 4.
    if (span <= static_cast<double>(sourceLength - 1))
    {
        const double latestStart = std::max(static_cast<double>(sourceLength - 2) - std::ceil(span), 0.0);
        grain.sourceStart = static_cast<int>(std::min(static_cast<double>(grain.sourceStart), latestStart));
    }
    // A start close to the end can leave a length of 0 or 1, which isRenderable later rejects.
    const double fits = std::max(std::floor(static_cast<double>(sourceLength - 1 - grain.sourceStart) / ratio), 0.0);
    grain.length = static_cast<int>(std::min(fits, static_cast<double>(grain.length)));
}

/** Cents from the source's pitch to midiNote, or 0 when either is unknown. */
float tuningCents(int midiNote, float sourcePitchHz)
{
    // A pitch of 20 Hz or less counts as unknown; a target at twice the source pitch gives 1200
    // cents.
    if (midiNote < 0 || midiNote > 127 || !std::isfinite(sourcePitchHz) || sourcePitchHz <= 20.0f)
        return 0.0f;
    const auto target = static_cast<float>(midiToHz(midiNote));
    return 1200.0f * std::log2(target / sourcePitchHz);
}
} // namespace

std::vector<float> makeHannWindow(int n)
{
    if (n <= 0 || exceedsRenderBudget(1, n))
        return {};
    // A single sample would make the denominator below 0.
    if (n == 1)
        return { 1.0f };
    std::vector<float> w(static_cast<size_t>(n));
    const float denominator = static_cast<float>(n - 1);
    // The window starts and ends at 0, so grains fade in and out without a step: for n = 5 it is
    // 0, 0.5, 1, 0.5, 0.
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = (1.0f - std::cos(juce::MathConstants<float>::twoPi * static_cast<float>(i) / denominator)) / 2.0f;
    return w;
}

std::vector<Grain> scheduleGrains(int sourceLength, int outputLength, const GrainSettings& settings,
                                  double sampleRate, const std::vector<float>* positionCurve)
{
    if (sourceLength <= shortestGrain || outputLength < 1 || exceedsRenderBudget(1, outputLength))
        return {};
    // Staying one sample short of the source leaves a right-hand neighbour for interpolation at a
    // ratio of 1.
    const int grainLength = std::min(sourceLength - 1, msToSamples(settings.grainMs, sampleRate));
    if (grainLength < shortestGrain)
        return {};

    const float density = std::clamp(finiteOr(settings.density, 0.5f), 0.0f, 1.0f);
    // Density 0 puts grains end to end, 0.25 gives a share of 0.55 and 1 gives 0.1, so about ten
    // grains overlap at full density.
    const float hopShare = (1.0f - std::sqrt(density)) * 0.9f + 0.1f;
    // The lower bound also keeps the hop from becoming 0, which would make the loop below endless.
    const int hop = std::max(shortestGrain, static_cast<int>(hopShare * static_cast<float>(grainLength)));
    const int maxStart = std::max(sourceLength - grainLength - 1, 0);
    const float spray = finiteOr(settings.spray, 0.0f), pitchRandom = finiteOr(settings.pitchRandom, 0.0f);

    // Each grain takes two draws, position first and pitch second, even when spray or pitchRandom
    // is 0. Adding or swapping a draw would change the grains made from existing seeds.
    std::mt19937 rng = rnd::makeGenerator(settings.seed);
    std::vector<Grain> grains;
    grains.reserve(static_cast<size_t>(outputLength / hop + 1));
    for (int destStart = 0; destStart < outputLength; destStart += hop)
    {
        const float position = finiteOr(readPosition(settings, positionCurve, destStart, outputLength), 0.0f);
        // The draw is spread to -1..1, so a spray of 1 moves the position by up to 0.3 either way
        // before it is clamped to the unit range.
        const float q = (2.0f * rnd::uniform01(rng) - 1.0f) * spray * 0.3f + position;
        Grain grain;
        grain.sourceStart = std::clamp(static_cast<int>(static_cast<float>(maxStart) * clampUnit(q)), 0, maxStart);
        // A pitchRandom of 1 detunes by up to 50 cents either way, a ratio between about 0.972 and
        // 1.029.
        grain.ratio = limitGrainRatio(std::exp2((2.0f * rnd::uniform01(rng) - 1.0f) * pitchRandom * 50.0f / 1200.0f));
        grain.destStart = destStart;
        // This needs the ratio and start set above, and may change both the start and the length.
        keepInsideSource(grain, sourceLength, grainLength);
        grains.push_back(grain);
    }
    return grains;
}

namespace
{
/** Reads a grain's interpolated samples i in [first, end) that lie inside the source, calling
    use(i, value) for each. The read position is the integer start plus an offset, so long
    sources keep the fraction that a single float position would lose past 2^24 samples. */
template <typename Use>
void readGrain(const Grain& grain, const float* source, int sourceLength, int64_t first, int64_t end, Use&& use)
{
    const double ratio = grain.ratio;
    // Each value needs source[k] and source[k + 1], so k must stay below sourceLength - 1.
    const auto lastPair = static_cast<double>(sourceLength) - 1.0;
    for (int64_t i = first; i < end; ++i)
    {
        const double offset = static_cast<double>(i) * ratio;
        const double whole = std::floor(offset);
        const double index = static_cast<double>(grain.sourceStart) + whole;
        if (!(index >= 0.0 && index < lastPair))
            continue;
        const auto k = static_cast<size_t>(index);
        // With start 100 and ratio 1.5, sample 3 has offset 4.5, so it is the mean of source[104]
        // and source[105].
        const auto f = static_cast<float>(offset - whole);
        use(i, (1.0f - f) * source[k] + f * source[k + 1]);
    }
}

// The budget test matches the one in makeHannWindow, so a grain accepted here gets a window of its
// full length and not an empty one.
bool isRenderable(const Grain& grain, const float* source) noexcept
{
    return grain.length >= 2 && source != nullptr && std::isfinite(grain.ratio) && !exceedsRenderBudget(1, grain.length);
}
} // namespace

void GranularEngine::renderGrain(const Grain& grain, const float* source, int sourceLength, float* dest,
                                 int destLength, float offset)
{
    const int n = grain.length;
    if (!isRenderable(grain, source) || dest == nullptr)
        return;
    if (window.size() != static_cast<size_t>(n))
        window = makeHannWindow(n);
    // 64-bit arithmetic keeps the negation and the sums below from overflowing for extreme start
    // positions.
    const auto destStart = static_cast<int64_t>(grain.destStart);
    const int64_t first = std::max<int64_t>(0, -destStart);
    // A grain of 100 at 950 in an output of 1000 is cut to its first 50 samples, and one starting
    // at -10 begins with its sample 10.
    const int64_t end = std::min<int64_t>(n, static_cast<int64_t>(destLength) - destStart);
    readGrain(grain, source, sourceLength, first, end, [&](int64_t i, float value) {
        // The offset comes off before the window is applied; taken off afterwards, it would leave
        // a step at the grain's edges.
        dest[destStart + i] += (value - offset) * window[static_cast<size_t>(i)];
    });
}

// The mean is weighted by the window, so the windowed grain sums to about zero once it is
// subtracted and adds no DC to the output. It is taken over the whole grain, even if the output
// cuts part of it off.
float GranularEngine::grainOffset(const Grain& grain, const float* source, int sourceLength)
{
    const int n = grain.length;
    if (!isRenderable(grain, source))
        return 0.0f;
    if (window.size() != static_cast<size_t>(n))
        window = makeHannWindow(n);
    double weighted = 0.0, weights = 0.0;
    readGrain(grain, source, sourceLength, 0, n, [&](int64_t i, float value) {
        weighted += static_cast<double>(value) * window[static_cast<size_t>(i)];
        weights += window[static_cast<size_t>(i)];
    });
    // No weight is gathered when no sample lies inside the source, and the offset is then 0.
    return weights > 0.0 ? static_cast<float>(weighted / weights) : 0.0f;
}

void GranularEngine::addGrains(const std::vector<Grain>& grains, const juce::AudioBuffer<float>& source,
                               juce::AudioBuffer<float>& output)
{
    if (grains.empty() || source.hasBeenCleared())
        return;
    const int sourceLength = source.getNumSamples(), outputLength = output.getNumSamples();
    // The source is read at the output's channel indices, so it needs at least as many channels;
    // both callers size the output from the source.
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        const float* in = source.getReadPointer(c);
        float* out = output.getWritePointer(c);
        for (const auto& grain : grains)
            renderGrain(grain, in, sourceLength, out, outputLength, grainOffset(grain, in, sourceLength));
    }
}

juce::AudioBuffer<float> GranularEngine::renderScheduled(const juce::AudioBuffer<float>& source, int outputLength,
                                                         const GrainSettings& settings, double sampleRate,
                                                         const std::vector<float>* positionCurve)
{
    const int channels = source.getNumChannels(), length = allowedLength(channels, outputLength);
    if (length < 0)
        return {};
    auto output = silentOutput(channels, length);
    if (channels > 0)
        addGrains(scheduleGrains(source.getNumSamples(), length, settings, sampleRate, positionCurve), source, output);
    return output;
}

juce::AudioBuffer<float> GranularEngine::renderCloud(const juce::AudioBuffer<float>& source, int outputLength,
                                                     const GrainSettings& settings, double sampleRate)
{
    return renderScheduled(source, outputLength, settings, sampleRate, nullptr);
}

juce::AudioBuffer<float> GranularEngine::renderCloudAlongCurve(const juce::AudioBuffer<float>& source,
                                                               int outputLength,
                                                               const std::vector<float>& positionCurve,
                                                               const GrainSettings& settings, double sampleRate)
{
    return renderScheduled(source, outputLength, settings, sampleRate, &positionCurve);
}

juce::AudioBuffer<float> GranularEngine::renderCloudFromRegion(const juce::AudioBuffer<float>& source,
                                                               int regionStart, int regionEnd, int outputLength,
                                                               const GrainSettings& settings, double sampleRate)
{
    const int64_t start = std::max(regionStart, 0);
    // The subtraction runs in 64 bits, so an extreme regionEnd gives a negative count and not an
    // overflow.
    const int64_t count = std::min(regionEnd, source.getNumSamples()) - start;
    if (count < shortestRegion)
        return renderCloud(source, outputLength, settings, sampleRate);
    // Once the region is cut out, read positions 0..1 span the region alone, and grains cannot
    // read beyond it.
    const auto region = sliceBuffer(source, static_cast<int>(start), static_cast<int>(start + count));
    return renderCloud(region, outputLength, settings, sampleRate);
}

juce::AudioBuffer<float> GranularEngine::renderVoices(const juce::AudioBuffer<float>& source, int outputLength,
                                                      const GrainSettings& settings, int midiNote,
                                                      const std::vector<int>& intervals, float detuneCents,
                                                      double sampleRate, float sourcePitchHz)
{
    // Without intervals the plain cloud is returned, with neither tuning nor detune applied.
    if (intervals.empty())
        return renderCloud(source, outputLength, settings, sampleRate);
    const int channels = source.getNumChannels(), length = allowedLength(channels, outputLength);
    if (length < 0)
        return {};
    auto output = silentOutput(channels, length);
    if (channels == 0)
        return output;

    const int sourceLength = source.getNumSamples();
    const float tuneCents = tuningCents(midiNote, sourcePitchHz);
    const float detune = finiteOr(detuneCents, 0.0f);
    // Detune has its own generator, so its one draw per voice does not shift the draws that place
    // the grains.
    std::mt19937 detuneRng = rnd::makeGenerator(settings.seed, detuneSeedOffset);
    for (size_t v = 0; v < intervals.size(); ++v)
    {
        GrainSettings voice = settings;
        // The seeds are offset by 0, 137, 274 and so on, which gives the voices different
        // schedules and not transposed copies of one.
        voice.seed = static_cast<int>(rnd::offsetSeed(settings.seed, static_cast<uint32_t>(v) * voiceSeedStep));
        // Interval 7, a tuning of -20 cents and a detune of 10 with a draw of 0.75 give 700 - 20 +
        // 5 = 685 cents, a ratio of about 1.485.
        const float cents = 100.0f * static_cast<float>(intervals[v]) + tuneCents
                            + (2.0f * rnd::uniform01(detuneRng) - 1.0f) * detune;
        const float voiceRatio = std::exp2(cents / 1200.0f);
        auto grains = scheduleGrains(sourceLength, length, voice, sampleRate, nullptr);
        // Transposing multiplies each grain's own random ratio and leaves its output place alone,
        // so the voice keeps its timing.
        for (auto& grain : grains)
            transposeGrain(grain, voiceRatio, sourceLength);
        addGrains(grains, source, output);
    }
    // Unrelated voices add in power, so dividing by the root of their number holds the level
    // roughly steady; four voices are scaled by 0.5.
    output.applyGain(1.0f / std::sqrt(static_cast<float>(intervals.size())));
    return output;
}
} // namespace orvo
