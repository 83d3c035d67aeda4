/*
 * Renders the preview in blocks, splitting each block between a vectorised copy and a per-sample
 * path. render takes the published slot from the hand-off, adopts it when its generation is new,
 * then walks the block: steadyRunLength counts the samples that are plain gain times source,
 * renderSteady writes those, and renderSample handles samples with a fade, a gain ramp or an
 * ending. Both paths keep lastOutput current, because startCrossfade begins a transition from it.
 * The slot is released only after the last read of its audio.
 */
#include "core/PreviewPlayer.h"

#include <cmath>

namespace orvo
{
namespace
{
// The steady part of a block is a scaled copy. Its loops are compiled once per instruction set
// and the widest one the processor has is chosen off the audio thread: wider registers give the
// same bits (each sample is one product, or a sum, a halving and a product, never fused).
[[gnu::always_inline]] inline void scaledCopy(float* __restrict dest, const float* __restrict source, float gain,
                                              int count) noexcept
{
    // The __restrict pointers let the loop vectorise without overlap checks, so dest must not
    // overlap source.
    for (int k = 0; k < count; ++k)
        dest[k] = gain * source[k];
}

[[gnu::always_inline]] inline void scaledMonoFold(float* __restrict dest, const float* __restrict left,
                                                  const float* __restrict right, float gain, int count) noexcept
{
    // The halving comes before the gain, in the same order as in renderSample, so a block that
    // changes path partway has no step in level.
    for (int k = 0; k < count; ++k)
        dest[k] = gain * (0.5f * (left[k] + right[k]));
}

// The helper must be inlined here, since only then is its loop compiled for this function's
// target. Calling this is valid only once widestSteadyLoops has found the instruction set on the
// processor.
[[gnu::target("avx512f")]] void scaledCopyAvx512(float* dest, const float* source, float gain, int count) noexcept
{
    scaledCopy(dest, source, gain, count);
}

[[gnu::target("avx2")]] void scaledCopyAvx2(float* dest, const float* source, float gain, int count) noexcept
{
    scaledCopy(dest, source, gain, count);
}

void scaledCopyBaseline(float* dest, const float* source, float gain, int count) noexcept
{
    scaledCopy(dest, source, gain, count);
}

[[gnu::target("avx512f")]] void scaledMonoFoldAvx512(float* dest, const float* left, const float* right, float gain,
                                                     int count) noexcept
{
    scaledMonoFold(dest, left, right, gain, count);
}

[[gnu::target("avx2")]] void scaledMonoFoldAvx2(float* dest, const float* left, const float* right, float gain,
                                                int count) noexcept
{
    scaledMonoFold(dest, left, right, gain, count);
}

void scaledMonoFoldBaseline(float* dest, const float* left, const float* right, float gain, int count) noexcept
{
    scaledMonoFold(dest, left, right, gain, count);
}
} // namespace

PreviewPlayer::SteadyLoops PreviewPlayer::widestSteadyLoops() noexcept
{
    // The init call makes the tests below valid even if a player is constructed during static
    // initialisation. AVX-512 processors have AVX2 too, so the wider test must come first.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return { scaledCopyAvx512, scaledMonoFoldAvx512 };
    if (__builtin_cpu_supports("avx2"))
        return { scaledCopyAvx2, scaledMonoFoldAvx2 };
    return { scaledCopyBaseline, scaledMonoFoldBaseline };
}

PreviewPlayer::PreviewPlayer() : steadyLoops(widestSteadyLoops())
{
    // 240 steps match the initial fadeLength until prepare derives both from the rate.
    gainSmoother.reset(240);
    gainSmoother.setCurrentAndTargetValue(0.0f);
}

float PreviewPlayer::levelFromGain(float gain) noexcept
{
    // The finite test comes first because NaN would slip through the clamp's comparisons into the
    // smoother. So 1.5 gives 1, but infinity gives 0.
    return std::isfinite(gain) ? juce::jlimit(0.0f, 1.0f, gain) : 0.0f;
}

void PreviewPlayer::prepare(double sampleRate, float level) noexcept
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        sampleRate = 44100.0;
    // Five milliseconds in samples: 48000 gives 240, while 44100 gives 220.5, which both roundings
    // below turn into 220. The 1.0e9 cap keeps the casts within int, and the minimum of 2 keeps
    // fadeLength usable as a divisor at tiny rates.
    const double x = 0.005 * sampleRate;
    fadeLength = std::max(2, static_cast<int>(std::min(std::nearbyint(x), 1.0e9))); // ties to even
    fadeTotal = fadeLength;
    gainSmoother.reset(static_cast<int>(std::min(std::floor(x), 1.0e9)));
    gainSmoother.setCurrentAndTargetValue(levelFromGain(level));
    // With the generation forgotten, the next render adopts a slot with any non-zero generation
    // again, from its startSample.
    lastGeneration = 0;
    playPosition = 0;
    playingNow = false;
    fadeRemaining = 0;
    lastOutput[0] = lastOutput[1] = 0.0f;
}

void PreviewPlayer::bypassed() noexcept
{
    // The play position stays where it was. Arming the fade here is enough, since fadeRemaining
    // only counts down in renderSample.
    lastOutput[0] = lastOutput[1] = 0.0f;
    fadeFrom[0] = fadeFrom[1] = 0.0f;
    fadeTotal = fadeRemaining = fadeLength;
}

void PreviewPlayer::startCrossfade(int length) noexcept
{
    // Starting from the last written values also covers a fade interrupted halfway: the new one
    // continues from the mixed value, not from the old source.
    fadeFrom[0] = lastOutput[0];
    fadeFrom[1] = lastOutput[1];
    fadeTotal = fadeRemaining = length;
}

void PreviewPlayer::adoptSlot(const PreviewSlot* slot) noexcept
{
    lastGeneration = slot->generation;
    playPosition = slot->startSample;
    playingNow = slot->playing;
}

PreviewPlayer::Source PreviewPlayer::sourceOf(const PreviewSlot* slot) noexcept
{
    Source source;
    if (slot == nullptr || !hasAudio(slot->buffer.get()))
        return source;
    // The pointers are borrowed from the slot's buffer and may be used only until render releases
    // the hand-off. A mono source gets channel 0 in both entries.
    const auto& buffer = *slot->buffer;
    source.channels = buffer.getNumChannels();
    source.length = buffer.getNumSamples();
    source.channel[0] = buffer.getReadPointer(0);
    source.channel[1] = buffer.getReadPointer(std::min(1, source.channels - 1));
    return source;
}

bool PreviewPlayer::seamDiffers(const Source& source) const noexcept
{
    const int last = source.length - 1;
    for (int c = 0; c < std::min(2, source.channels); ++c)
        if (!(source.channel[c][0] == source.channel[c][last])) // NaN counts as different
            return true;
    return false;
}

int PreviewPlayer::render(juce::AudioBuffer<float>& output, PreviewHandoff& handoff, bool loop, float level) noexcept
{
    const int numSamples = output.getNumSamples();
    const PreviewSlot* slot = handoff.acquire();

    // A new generation brings its own position and play state. Otherwise only gaining or losing
    // the slot starts a fade; slotLost remembers the previous block, so a long stretch without a
    // slot does not restart the fade in every block.
    if (slot != nullptr && slot->generation != lastGeneration)
    {
        adoptSlot(slot);
        startCrossfade(fadeLength);
    }
    else if ((slot != nullptr && slotLost) || (slot == nullptr && !slotLost))
    {
        startCrossfade(fadeLength);
    }
    slotLost = slot == nullptr;

    const Source source = sourceOf(slot);
    // Near the end of the source the loop flag decides whether the fade-out applies, so toggling
    // it there would make the level jump.
    if (loop != lastLoop)
    {
        startCrossfade(fadeLength);
        lastLoop = loop;
    }
    gainSmoother.setTargetValue(levelFromGain(level));

    // Every sample of the first two channels is written below; further channels stay silent.
    const int outChannels = output.getNumChannels();
    for (int c = 2; c < outChannels; ++c)
        output.clear(c, 0, numSamples);
    float* const* out = output.getArrayOfWritePointers();
    int activeSamples = 0;
    for (int i = 0; i < numSamples;)
    {
        const bool active = slot != nullptr && playingNow && source.length > 0 && outChannels > 0
                            && playPosition < source.length;
        const int run = active ? steadyRunLength(source, loop, numSamples - i) : 0;
        if (run > 0)
        {
            renderSteady(out, outChannels, i, run, source);
            activeSamples += run;
            i += run;
            continue;
        }
        // While a fade or gain ramp is unfinished, an inactive player still goes through
        // renderSample, so the old output fades away instead of being cut.
        if (!active && fadeRemaining == 0 && !gainSmoother.isSmoothing())
        {
            // Silence for the rest of the block.
            for (int c = 0; c < std::min(2, outChannels); ++c)
                juce::FloatVectorOperations::clear(out[c] + i, numSamples - i);
            gainSmoother.skip(numSamples - i);
            lastOutput[0] = lastOutput[1] = 0.0f;
            break;
        }
        renderSample(out, outChannels, i, source, active, loop);
        activeSamples += active ? 1 : 0;
        ++i;
    }

    if (slot != nullptr)
        handoff.writeBack(slot->generation, playingNow, playPosition);
    handoff.release();
    return activeSamples;
}

// Samples from the current position that need no fade, no level ramp and no end handling: they
// are a plain scaled copy. The last sample of the source always takes the per-sample path.
int PreviewPlayer::steadyRunLength(const Source& source, bool loop, int remaining) const noexcept
{
    if (fadeRemaining > 0 || gainSmoother.isSmoothing())
        return 0;
    // Without a loop the run stops where the fade-out begins. With length 1000 and fadeLength 240,
    // end is 759: position 758 is steady, 760 already has factor 239/240. The 64-bit arithmetic
    // avoids overflow, and the clamp turns a negative distance into 0.
    const int64_t end = loop ? static_cast<int64_t>(source.length) - 1
                             : static_cast<int64_t>(source.length) - 1 - fadeLength;
    return static_cast<int>(std::clamp<int64_t>(end - playPosition, 0, remaining));
}

void PreviewPlayer::renderSteady(float* const* out, int outChannels, int offset, int count, const Source& source) noexcept
{
    // count must be at least 1, as the last written sample is read back below. The run stops short
    // of the source's final sample, so the position needs no end check here.
    const float g = gainSmoother.getCurrentValue();
    const int channelsToWrite = std::min(2, outChannels);
    for (int c = 0; c < channelsToWrite; ++c)
    {
        float* dest = out[c] + offset;
        if (outChannels == 1 && source.channels >= 2)
            steadyLoops.monoFold(dest, source.channel[0] + playPosition, source.channel[1] + playPosition, g, count);
        else
            steadyLoops.copy(dest, source.channel[std::min(c, source.channels - 1)] + playPosition, g, count);
        lastOutput[c] = dest[count - 1];
    }
    playPosition += count;
}

void PreviewPlayer::renderSample(float* const* out, int outChannels, int index, const Source& source, bool active,
                                 bool loop) noexcept
{
    // Taken once per sample, outside the channel loop, so both channels share one gain and the
    // ramp keeps its length.
    const float g = gainSmoother.getNextValue();
    const bool fading = fadeRemaining > 0;
    // The first fade sample has a = 0 and repeats fadeFrom exactly; with fadeTotal 240 the last
    // has a = 239/240.
    const float a = fading ? 1.0f - static_cast<float>(fadeRemaining) / static_cast<float>(fadeTotal) : 1.0f;
    float t = 1.0f;
    if (active && !loop)
        t = std::min(static_cast<float>(source.length - playPosition - 1) / static_cast<float>(fadeLength), 1.0f);

    for (int c = 0; c < std::min(2, outChannels); ++c)
    {
        float s = 0.0f;
        if (active)
            s = (outChannels == 1 && source.channels >= 2)
                    ? 0.5f * (source.channel[0][playPosition] + source.channel[1][playPosition])
                    : source.channel[std::min(c, source.channels - 1)][playPosition];
        const float v = g * s * t;
        const float value = fading ? (1.0f - a) * fadeFrom[c] + a * v : v;
        out[c][index] = value;
        lastOutput[c] = value;
    }
    // This must precede advance, which may start a seam crossfade that would otherwise lose its
    // first step.
    if (fading)
        --fadeRemaining;
    if (active)
        advance(source, loop);
}

void PreviewPlayer::advance(const Source& source, bool loop) noexcept
{
    if (++playPosition < source.length)
        return;
    // A loop gets a seam fade of a quarter of its length, within 2 and fadeLength: with fadeLength
    // 240, 400 samples give 100 and 48000 give 240. Equal end samples need none.
    playPosition = 0;
    if (!loop)
        playingNow = false;
    else if (seamDiffers(source))
        startCrossfade(std::min(std::max(source.length / 4, 2), fadeLength));
}
} // namespace orvo
