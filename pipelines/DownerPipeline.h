#pragma once

#include "pipelines/BasePipeline.h"

// The Downer: a one-shot fall over exactly the recipe's length. The source (or its separated
// body) is stretched over the whole length, glides down in pitch, is closed by a falling
// low-pass, sinks into a growing reverb, may get a reversed copy rising underneath and a falling
// sine sub, and dies away along a fixed tail curve.
namespace orvo
{
/** The frequency a recipe's sub drop ends on for a source with that root note (-1 for none),
    in Hz; 0 when the recipe adds no sub drop. */
float downerSubDropEndHz(const PipelineParams& params, int rootNote);

class DownerPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return Downer; }
    MapLayers mapLayers() const override { return BodyBlend; }

protected:
    /** The larger of 2 and the source's channels (exactly 2 for the Cinematic style), the
        target length, peak -3 dBFS. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};
} // namespace orvo
