#pragma once

#include "dsp/Slicing.h"
#include "pipelines/BasePipeline.h"
#include "pipelines/DrumPattern.h"

// The Drum Loop: a stereo, tempo-synced loop in which kick, snare, hat and perc, each a slice of
// the source (or a hit grown out of one), play a generated 16th-note pattern.
namespace orvo
{
class DrumLoopPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return DrumLoop; }
    MapLayers mapLayers() const override { return PercussiveLayer | BodyBlend; }

protected:
    /** Two channels of the target length, peak -1 dBFS. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** Whether a slice sustains like a low hit (bright false) or rings like a bright one. */
bool isHitOfRole(const SourceSlice& slice, double sampleRate, bool bright);

/** A drum hit of max(length, 35 ms) grown out of a slice: a falling sine thump (kickMode) or
    filtered slice and noise, levelled near the slice's peak; empty for an empty slice. */
juce::AudioBuffer<float> synthesiseDrumHit(const juce::AudioBuffer<float>& slice, double sampleRate,
                                           float zeroCrossingRate, int length, bool kickMode);

/** Adds at most holdLength samples of the slice at position, with a short linear fade-out. */
void placeDrumHit(juce::AudioBuffer<float>& loop, const juce::AudioBuffer<float>& slice, int position,
                  int holdLength, float gain);

/** Raised-cosine fade over the last 5 ms (at most an eighth of the buffer); the last sample
    becomes 0. */
void fadeOutTail(juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace orvo
