#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <span>
#include <vector>

namespace orvo
{
/** The analysis's mono mix: m[i] = sum over channels of x[c][i] / max(1, channels), accumulated
    channel by channel in single precision. A buffer flagged as cleared reads as zeros. */
std::vector<float> monoMix(const juce::AudioBuffer<float>& audio);

/** The mono mix of a buffer, made piece by piece where it is read, so that no copy of a long
    source is held: every sample comes out exactly as monoMix would give it. Samples that are
    mono already (a span) are read as they are. The buffer or span must outlive the signal. */
class MonoSignal
{
public:
    explicit MonoSignal(const juce::AudioBuffer<float>& audio);
    explicit MonoSignal(std::span<const float> mono);

    int64_t size() const noexcept { return length; }

    /** Writes samples [from, from + count) of the mix to out; positions outside read as 0. */
    void mixInto(int64_t from, int count, float* out) const;

    /** Samples [from, from + count), all inside the signal: the single channel itself when there
        is one (which differs from the mix only in the sign of zeros), otherwise mixed into
        scratch, which must hold count values. */
    const float* read(int64_t from, int count, float* scratch) const;

    /** The samples in place when the signal is a span, else null. */
    const float* samplesInPlace() const noexcept { return inPlace; }

private:
    int64_t length = 0;
    float scale = 1.0f;
    std::vector<const float*> channels; // none for a cleared buffer
    const float* inPlace = nullptr;
};

/** Reads a MonoSignal forward in overlapping pieces, as passes of frames do, so that each
    sample is mixed about once: the mix is made a block at a time and kept while the pieces
    asked for lie inside the block. */
class MonoCursor
{
public:
    explicit MonoCursor(const MonoSignal& signal, int blockSize = 1 << 15);

    /** Samples [from, from + count) of the mix, zeros outside the signal; valid until the next
        call. */
    const float* view(int64_t from, int count);

private:
    const MonoSignal& signal;
    const int blockSize;
    std::vector<float> block;
    int64_t blockStart = 0;
    int blockCount = 0;
};
} // namespace orvo
