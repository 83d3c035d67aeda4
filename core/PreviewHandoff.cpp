/*
 * Passes the preview to the audio thread as numbered slots and takes the play state back.
 * setBuffer and playFrom build a new slot under the mutex through publish, which then frees
 * replaced slots no longer in use. The audio thread calls acquire, plays, may call writeBack and
 * ends with release; the pointer from acquire is valid only until then.
 */
#include "core/PreviewHandoff.h"

#include <cmath>

namespace orvo
{
PreviewHandoff::~PreviewHandoff()
{
    // The audio callback has ended for good when the owner is destroyed.
    published.store(nullptr);
}

void PreviewHandoff::setBuffer(const juce::AudioBuffer<float>& buffer)
{
    setBuffer(std::make_shared<const juce::AudioBuffer<float>>(buffer));
}

void PreviewHandoff::setBuffer(std::shared_ptr<const juce::AudioBuffer<float>> buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto word = stateWord.load();
    const bool keepPlaying = isPlaying(word) && generationOf(word) >= 1 && hasAudio(buffer.get());
    publish(std::move(buffer), 0, keepPlaying);
}

void PreviewHandoff::playFrom(bool play, float position)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto buffer = currentSlot != nullptr ? currentSlot->buffer : nullptr;
    const bool nonEmpty = hasAudio(buffer.get());
    int32_t start = 0;
    if (nonEmpty)
    {
        // Clamped before the conversion: a NaN or huge position must not reach the integer cast.
        const float p = std::isfinite(position) ? juce::jlimit(0.0f, 1.0f, position) : 0.0f;
        const int32_t last = buffer->getNumSamples() - 1;
        // The second clamp is needed because a float cannot hold every large index: 33554431
        // becomes 33554432, one past the last sample. With 101 samples, position 0.25 gives 25.
        start = juce::jlimit(0, last, static_cast<int32_t>(std::nearbyint(static_cast<float>(last) * p)));
    }
    publish(std::move(buffer), start, play && nonEmpty);
}

void PreviewHandoff::publish(std::shared_ptr<const juce::AudioBuffer<float>> buffer, int32_t startSample, bool playing)
{
    if (++generationCounter == 0)
        generationCounter = 1;
    auto slot = std::make_unique<PreviewSlot>();
    slot->buffer = std::move(buffer);
    slot->generation = generationCounter;
    slot->startSample = startSample;
    slot->playing = playing;
    if (currentSlot != nullptr)
        retired.reserve(retired.size() + 1); // may throw; nothing shared has changed yet

    previewLength.store(slot->buffer != nullptr ? slot->buffer->getNumSamples() : 0);
    // Stored before the slot is published, so the audio thread finds the matching generation when
    // it writes back for a slot just acquired. In the other order, this store could overwrite that
    // newer position.
    stateWord.store(makeWord(slot->generation, playing, startSample));
    if (currentSlot != nullptr)
        retired.push_back(std::move(currentSlot));
    currentSlot = std::move(slot);
    published.store(currentSlot.get(), std::memory_order_seq_cst);
    releaseRetiredSlots();
}

void PreviewHandoff::releaseRetiredSlots()
{
    // Sequentially consistent with the audio thread's store-then-reload in acquire(): a slot that
    // the audio thread names after this load will fail its re-check of `published`.
    const PreviewSlot* named = inUse.load(std::memory_order_seq_cst);
    retired.erase(std::remove_if(retired.begin(), retired.end(),
                                 [named](const std::unique_ptr<PreviewSlot>& s) { return s.get() != named; }),
                  retired.end());
}

const PreviewSlot* PreviewHandoff::acquire() noexcept
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        PreviewSlot* candidate = published.load(std::memory_order_seq_cst);
        inUse.store(candidate, std::memory_order_seq_cst);
        // If the slot changed before it was named, a publisher may have missed the name and freed
        // it, so the candidate is not used. Three attempts bound the time spent here.
        if (published.load(std::memory_order_seq_cst) == candidate)
            return candidate;
    }
    inUse.store(nullptr, std::memory_order_seq_cst);
    return nullptr;
}

void PreviewHandoff::writeBack(uint32_t generation, bool playing, int32_t position) noexcept
{
    auto expected = stateWord.load();
    if (generationOf(expected) != generation)
        return;
    // Fails when a publication replaces the word after the load above, so a late position cannot
    // undo a new start.
    stateWord.compare_exchange_strong(expected, makeWord(generation, playing, position));
}
} // namespace orvo
