#pragma once

#include "pipelines/BasePipeline.h"

// The Atmosphere and the Ambience Loop: a seamless stereo loop of the recipe's length made of a
// chord of grain clouds tuned from the source, a grain cloud of the source's body, a pad
// resynthesised from the source's harmonics, the source's average spectrum, a slow drift,
// spectral smoothing and blur, a dense reverb with style filters and a tilt, widening and a
// pulse on the loop grid. The Ambience Loop renders through the Atmosphere style its own style
// maps to, with a tape drive for its Tape style.
namespace orvo
{
class AtmospherePipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return Atmosphere; }
    MapLayers mapLayers() const override { return HarmonicLayer | BodyBlend; }

protected:
    /** Two channels of the target length, peak -3 dBFS, first and last samples equal. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** The enabled recipe regions among the first min(regionCount, 4), limited to the buffer and
    longer than 256 samples, joined end to end in list order without fades; empty when none
    takes part or the buffer has no channels or samples. */
juce::AudioBuffer<float> collectRegionMaterial(const juce::AudioBuffer<float>& buffer, const PipelineParams& params);

/** Multiplies the buffer by a gain that keeps the loop pattern's accented steps at full level
    (with a small swell early in the step) and ducks the others to a floor set by smoothness and
    ghost notes; odd steps start late by the swing, and a 2 ms one-pole removes clicks. */
void applyPatternPulse(juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate);

/** Semitones that move a pitch onto the nearest note of the root's pitch class: -6..+6, so a
    locked key never drags material by octaves; 0 for a pitch of 20 Hz or less. */
float foldedKeyShift(float pitchHz, int rootNote);

/** The pad's fundamental: the root when the key is locked to a recipe root (or the source has
    no usable pitch), else the source's pitch; folded by octaves into 55..440 Hz. */
float padPitchHz(const SourceDNA& dna, const PipelineParams& params);
} // namespace orvo
