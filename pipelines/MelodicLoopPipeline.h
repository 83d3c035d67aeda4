#pragma once

#include "dsp/NoteRendering.h"
#include "pipelines/BasePipeline.h"

// The Melodic Loop and the Synth Loop: a generated melody in the source's key, played with
// pitched copies of the source's best tonal slices, coloured by the source's average spectrum,
// a brightness filter, space and a per-style treatment, and closed into a seamless loop. The
// Synth Loop adds a granular chord layer made from the source.
namespace orvo
{
class MelodicLoopPipeline final : public BasePipeline
{
public:
    /** SynthLoop renders the Synth Loop; any other type the Melodic Loop. */
    explicit MelodicLoopPipeline(TargetType type = MelodicLoop) : targetType(type) {}

    TargetType getTargetType() const override { return targetType; }
    MapLayers mapLayers() const override { return HarmonicLayer; }

protected:
    /** Two channels of the target length, peak -3 dBFS, first and last samples equal. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;

private:
    bool isSynth() const { return targetType == SynthLoop; }

    const TargetType targetType;
};

/** The notes a Melodic Loop (or, with synth set, a Synth Loop) of loopLength samples plays from
    a recipe: the melody on `root`, grooved (the Complex macro adding density) and edited by the
    recipe's style. */
std::vector<NoteEvent> melodicLoopNotes(const PipelineParams& params, int root, bool synth, int loopLength,
                                        double sampleRate);
} // namespace orvo
