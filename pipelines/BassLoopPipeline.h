#pragma once

#include "dsp/NoteRendering.h"
#include "pipelines/BasePipeline.h"

#include <vector>

// The Bass Loop: a generated bass line in the source's key and a low register, played with
// pitched copies of the source's best tonal slices, coloured by the source's average spectrum,
// reinforced by a sine sub that follows the same notes, then filtered, driven and, when the
// profile asks, made mono in the lowest band.
namespace orvo
{
class BassLoopPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return BassLoop; }
    MapLayers mapLayers() const override { return HarmonicLayer; }

protected:
    /** The target length at peak -2 dBFS with 5 ms fades at both ends; the channels of the
        rendered notes (the source's, 1 when no slice is usable), exactly 2 for the Reese style
        from a source of two or more channels. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** The root a bass line is built on: the recipe's root, else the detected one, else C3 (48),
    folded by octaves into 24..48. */
int bassLoopRoot(int recipeRoot, int detectedRoot);

/** The notes a Bass Loop plays from a recipe: the bass line on `root` (see bassLoopRoot),
    grooved with the recipe's loop-engine values unchanged. */
std::vector<NoteEvent> bassLoopNotes(const PipelineParams& params, int root, double sampleRate);

/** Makes channels 0 and 1 mono below cutoffHz (30..220 Hz, one-pole split) and scales the width
    above it by width (0..1); further channels, a single channel and a cleared buffer are left
    alone. */
void applyMonoLowEnd(juce::AudioBuffer<float>& buffer, double sampleRate, float cutoffHz, float width);

/** Adds a sine at every note's pitch under the loop (5 ms rise, 20 ms fall, phase from 0 at
    each note start), level x velocity x 0.5, on every channel; notes past the end are cut. */
void addSubLayer(juce::AudioBuffer<float>& loop, const std::vector<NoteEvent>& notes, float level,
                 double sampleRate);
} // namespace orvo
