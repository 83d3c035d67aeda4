#pragma once

#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The 32 advanced values of a recipe (Tone, Texture, Space and Rhythm, eight each) applied to a
// rendered result, and the fixed finishing chain every published result goes through: beat
// alignment and loop gate, a loop seam or edge fades, loudness normalisation and a -1 dBFS
// peak limit. Deterministic: the random steps draw from generators seeded by the recipe's seed.
namespace orvo
{
/** An advanced value as a knob reads it: NaN or infinite is the neutral 0.5, then 0..1. */
float knobValue(float value) noexcept;
/** -1..1 around the neutral middle. */
float knobBipolar(float value) noexcept;

/** Every advanced step whose value is outside its dead zone (a knob at or near 0.5 changes
    nothing), in the order Tone, Texture, Space, Rhythm, then finishPublishedAudio. A buffer
    without samples is left untouched; a rate that is not finite and positive counts as 44100. */
void applyAdvancedFx(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                     double sampleRate);

/** The finishing chain: non-finite samples to 0, beat alignment (not for Atmosphere or
    Stutter) and loop gate, what lies below hearing cut (a loop as a loop; the Downer, whose sub
    drop may fall there by design, loses its offset only), the tail fade of a one-shot still
    sounding at its end, a 4 ms loop seam for loop targets or 5 ms edge fades for the others,
    normalisation towards the target's loudness by at most 8 dB and never past its true-peak
    ceiling, and a -1 dBFS peak limit. */
void finishPublishedAudio(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                          double sampleRate);
} // namespace orvo
