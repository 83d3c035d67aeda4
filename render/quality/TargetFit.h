#pragma once

#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

// How well a rendered buffer has the shape its target asks for (most of a candidate's overall
// score), and how close its three band shares are to the ideal shares of its target. Every
// measure returns 0..1 and changes nothing. The recipe gives the expected length (bars, beats
// per bar, tempo) and the variant where a target reads it.
namespace orvo
{
/** Distance of the band shares from the ideal shares of the target type, scaled by its
    tolerance; 0.5 for fewer than 64 samples or a rate that is not positive. */
float tonalBalanceScore(const juce::AudioBuffer<float>& buffer, int targetType, double sampleRate);

/** How sharply the level rises (largest rise and crest), lower for buffers where more than half
    of the blocks are onsets; 0.5 when the buffer is too short to tell. */
float transientDensity(const juce::AudioBuffer<float>& buffer, double sampleRate);

/** A level that grows towards the end without drops, at the recipe's length. */
float targetFitRiser(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate);
/** A level that falls away without a late swell, at the recipe's length. */
float targetFitDowner(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate);
/** One early hit that decays without new hits. */
float targetFitImpact(const juce::AudioBuffer<float>& buffer, double sampleRate);
/** A steady, loopable, moderately wide bed. */
float targetFitAtmosphere(const juce::AudioBuffer<float>& buffer, double sampleRate);
/** The four loop targets (4 Drum, 5 Bass, 6 Synth, 7 Melodic): length, seam and level shape. */
float targetFitLoop(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                    double sampleRate);
/** One smooth swell that peaks late (later still for a Reverse Swell). */
float targetFitWhoosh(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate);
/** A gated on-off pattern of the expected rate (an FX Lab only needs activity and length). */
float targetFitStutter(const juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate);

/** The fit of the target type's measure; 0 for a code outside 0..9. */
float targetFitFor(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                   double sampleRate);
} // namespace orvo
