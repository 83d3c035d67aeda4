#pragma once

#include "core/PreviewHandoff.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace orvo
{
/** Flushes denormals to zero while it lives, as the framework's ScopedNoDenormals does, but
    leaves the status register alone when both flags are set already (as many hosts set them):
    writing the register costs more than the rest of a small block. */
#if defined(__SSE__)
class FlushDenormals
{
public:
    FlushDenormals() noexcept
    {
        if (!flushing())
            _mm_setcsr(saved | mask);
    }
    ~FlushDenormals()
    {
        if (!flushing())
            _mm_setcsr(saved);
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    static constexpr unsigned int mask = 0x8040; // flush-to-zero and denormals-are-zero

    bool flushing() const noexcept { return (saved & mask) == mask; }

    const unsigned int saved = _mm_getcsr();
};
#else
using FlushDenormals = juce::ScopedNoDenormals;
#endif

/** The audio thread's side of the preview: adopts publications from the hand-off and renders
    them with click-free transitions (crossfades on every change, a fade-out before the end, a
    seam crossfade when a loop wraps), a smoothed level and a fold to mono. Never locks,
    allocates or frees. */
class PreviewPlayer
{
public:
    PreviewPlayer();

    /** Resets the playback state for a new rate (non-finite or non-positive rates count as
        44100); the level jumps to `level`. Not called concurrently with render(). */
    void prepare(double sampleRate, float level) noexcept;

    /** Renders one block, writing every sample of the output. Returns how many samples were
        rendered while a preview was active. */
    int render(juce::AudioBuffer<float>& output, PreviewHandoff& handoff, bool loop, float level) noexcept;

    /** A block the host bypassed: when processing resumes, playback fades in from silence. */
    void bypassed() noexcept;

    int getFadeLength() const noexcept { return fadeLength; }

    /** The preview level the outputGain value stands for: clamped to 0..1, 0 when not finite. */
    static float levelFromGain(float gain) noexcept;

private:
    /** The loops of a block's steady part: dest = gain x source, and the mono fold dest = gain x
        (0.5 x (left + right)). */
    struct SteadyLoops
    {
        void (*copy)(float* dest, const float* source, float gain, int count) noexcept;
        void (*monoFold)(float* dest, const float* left, const float* right, float gain, int count) noexcept;
    };
    /** Those compiled for the widest instruction set this processor has. */
    static SteadyLoops widestSteadyLoops() noexcept;

    struct Source
    {
        const float* channel[2] { nullptr, nullptr };
        int channels = 0;
        int length = 0;
    };

    void startCrossfade(int length) noexcept;
    void adoptSlot(const PreviewSlot* slot) noexcept;
    static Source sourceOf(const PreviewSlot* slot) noexcept;
    bool seamDiffers(const Source& source) const noexcept;
    int steadyRunLength(const Source& source, bool loop, int remaining) const noexcept;
    void renderSteady(float* const* out, int outChannels, int offset, int count, const Source& source) noexcept;
    void renderSample(float* const* out, int outChannels, int index, const Source& source, bool active, bool loop) noexcept;
    void advance(const Source& source, bool loop) noexcept;

    uint32_t lastGeneration = 0;
    int32_t playPosition = 0;
    bool playingNow = false;
    bool slotLost = false;
    bool lastLoop = false;
    int fadeLength = 240;
    int fadeTotal = 240;
    int fadeRemaining = 0;
    float lastOutput[2] { 0.0f, 0.0f };
    float fadeFrom[2] { 0.0f, 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother;
    const SteadyLoops steadyLoops; // chosen on construction, off the audio thread
};
} // namespace orvo
