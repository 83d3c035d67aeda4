/*
 * Averages the channels of a buffer into one signal, either whole or in pieces on demand.
 * MonoSignal keeps pointers to the samples and does the mixing, monoMix collects its output block
 * by block, and MonoCursor caches a mixed block for readers that move forward.
 */
#include "dsp/MonoMix.h"

#include <algorithm>
#include <array>

namespace orvo
{
std::vector<float> monoMix(const juce::AudioBuffer<float>& audio)
{
    // Mixed a block at a time onto the end of the result, so that no sample is written twice.
    const MonoSignal signal(audio);
    std::vector<float> mono;
    mono.reserve(static_cast<size_t>(signal.size()));
    std::array<float, 4096> block {};
    for (int64_t from = 0; from < signal.size(); from += static_cast<int64_t>(block.size()))
    {
        const auto count = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(block.size()), signal.size() - from));
        signal.mixInto(from, count, block.data());
        mono.insert(mono.end(), block.begin(), block.begin() + count);
    }
    return mono;
}

MonoSignal::MonoSignal(const juce::AudioBuffer<float>& audio)
    : length(std::max(0, audio.getNumSamples())),
      scale(1.0f / static_cast<float>(std::max(1, audio.getNumChannels())))
{
    if (!audio.hasBeenCleared())
        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels.push_back(audio.getReadPointer(c));
}

MonoSignal::MonoSignal(std::span<const float> mono)
    : length(static_cast<int64_t>(mono.size())), channels { mono.data() }, inPlace(mono.data())
{
}

void MonoSignal::mixInto(int64_t from, int count, float* out) const
{
    const int64_t begin = std::clamp<int64_t>(from, 0, length);
    const int64_t end = std::clamp<int64_t>(from + count, begin, length);
    std::fill(out, out + (begin - from), 0.0f);
    std::fill(out + (end - from), out + count, 0.0f);
    float* inside = out + (begin - from);
    const auto n = static_cast<int>(end - begin);
    if (inPlace != nullptr)
        std::copy_n(inPlace + begin, n, inside);
    else if (channels.empty())
        std::fill_n(inside, n, 0.0f);
    else
    {
        // As onto zeros: 0 + x * scale, then the other channels in turn.
        const float* first = channels.front() + begin;
        // Adding 0.0f turns a negative zero into a positive one, as accumulating onto a zeroed
        // buffer would.
        for (int i = 0; i < n; ++i)
            inside[i] = 0.0f + first[i] * scale;
        for (size_t c = 1; c < channels.size(); ++c)
        {
            const float* x = channels[c] + begin;
            for (int i = 0; i < n; ++i)
                inside[i] += x[i] * scale;
        }
    }
}

const float* MonoSignal::read(int64_t from, int count, float* scratch) const
{
    // With one channel the scale is 1, so no mixing is needed. This path checks no bounds: the
    // range must lie inside the signal.
    if (channels.size() == 1)
        return channels.front() + from;
    mixInto(from, count, scratch);
    return scratch;
}

// Only a reference to the signal is kept, so the signal must outlive the cursor.
MonoCursor::MonoCursor(const MonoSignal& mono, int size)
    : signal(mono), blockSize(std::max(1, size))
{
}

const float* MonoCursor::view(int64_t from, int count)
{
    if (const float* samples = signal.samplesInPlace(); samples != nullptr && from >= 0 && from + count <= signal.size())
        return samples + from;
    // The new block starts at the requested position and extends forward. With blocks of 32768,
    // pieces of 2048 and a hop of 512, the piece at 30720 still fits the first block and the one
    // at 31232 causes a refill there. Refilling overwrites the storage behind pointers returned
    // earlier.
    if (from < blockStart || from + count > blockStart + blockCount)
    {
        blockStart = from;
        blockCount = std::max(count, blockSize);
        block.resize(static_cast<size_t>(blockCount));
        signal.mixInto(blockStart, blockCount, block.data());
    }
    return block.data() + (from - blockStart);
}
} // namespace orvo
