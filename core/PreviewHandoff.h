#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvo
{
/** One immutable publication of the preview: what to play, from where, and whether to play. */
struct PreviewSlot
{
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
    uint32_t generation = 0; // never 0 once published
    int32_t startSample = 0;
    bool playing = false;
};

/** Hands the audition buffer from the message thread to the audio thread without locks on the
    audio side. Publishers (message thread only) are serialised by a mutex; every publication is
    a new slot. The audio thread names the slot it uses in `inUse`, and a publisher releases a
    replaced slot only when the audio thread does not name it, so buffers are always freed on the
    message thread. The audio thread writes its play state back into one atomic word. */
class PreviewHandoff
{
public:
    PreviewHandoff() = default;
    ~PreviewHandoff();

    // Message thread ------------------------------------------------------------------------
    /** Publishes a copy of the buffer from its start; it keeps playing only when the preview was
        playing and the new buffer is not empty. */
    void setBuffer(const juce::AudioBuffer<float>& buffer);
    /** The same for a buffer that nobody changes any more: it is shared, not copied. */
    void setBuffer(std::shared_ptr<const juce::AudioBuffer<float>> buffer);
    /** Re-publishes the current buffer, playing or stopped, from a position 0..1 of its length
        (a non-finite position counts as 0). Stopping is playFrom(false, 0). */
    void playFrom(bool play, float position);

    // Audio thread --------------------------------------------------------------------------
    /** The slot to use for this block, or nullptr when none could be obtained safely. */
    const PreviewSlot* acquire() noexcept;
    /** Ends the block: the audio thread no longer names any slot. A publisher that still sees
        the old name only keeps that slot a little longer, so release order suffices. */
    void release() noexcept { inUse.store(nullptr, std::memory_order_release); }
    /** Writes the play state back, only if no newer publication replaced the slot's generation. */
    void writeBack(uint32_t generation, bool playing, int32_t position) noexcept;

    // Any thread ----------------------------------------------------------------------------
    uint64_t getStateWord() const noexcept { return stateWord.load(); }
    int32_t getPreviewLength() const noexcept { return previewLength.load(); }

    static uint32_t generationOf(uint64_t word) noexcept { return static_cast<uint32_t>(word >> 32); }
    static bool isPlaying(uint64_t word) noexcept { return (word & stoppedBit) == 0; }
    static int32_t positionOf(uint64_t word) noexcept { return static_cast<int32_t>(word & positionMask); }
    static uint64_t makeWord(uint32_t generation, bool playing, int32_t position) noexcept
    {
        return (static_cast<uint64_t>(generation) << 32) | (playing ? 0u : stoppedBit)
               | (static_cast<uint64_t>(position) & positionMask);
    }

private:
    static constexpr uint64_t stoppedBit = 1ull << 31;
    static constexpr uint64_t positionMask = 0x7fffffffull;

    void publish(std::shared_ptr<const juce::AudioBuffer<float>> buffer, int32_t startSample, bool playing);
    void releaseRetiredSlots();

    std::mutex mutex;
    std::unique_ptr<PreviewSlot> currentSlot;
    std::vector<std::unique_ptr<PreviewSlot>> retired;
    std::atomic<PreviewSlot*> published { nullptr };
    std::atomic<PreviewSlot*> inUse { nullptr };
    std::atomic<uint64_t> stateWord { stoppedBit };
    std::atomic<int32_t> previewLength { 0 };
    uint32_t generationCounter = 0;
};

/** True when the buffer has at least one channel and one sample. */
inline bool hasAudio(const juce::AudioBuffer<float>* buffer) noexcept
{
    return buffer != nullptr && buffer->getNumChannels() > 0 && buffer->getNumSamples() > 0;
}
} // namespace orvo
