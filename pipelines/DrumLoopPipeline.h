#pragma once

#include "dsp/Slicing.h"
#include "pipelines/BasePipeline.h"

#include <vector>

// The Drum Loop: a stereo, tempo-synced loop in which kick, snare, hat and perc, each a slice of
// the source (or a hit grown out of one), play a generated 16th-note pattern.
namespace orvo
{
/** One event of the generated pattern. */
struct DrumHit
{
    int role = DrumKick;   // DrumHitRole: 0 kick, 1 snare, 2 hat, 3 perc
    float time = 0.0f;     // in 16th notes from the loop start; bar b starts at 16 b
    float velocity = 1.0f; // 0..1
    bool ghost = false;    // a quiet extra hit, played at 0.4 of its velocity and never doubled
};

/** The loop-engine controls after the profile and the style have adjusted them. */
struct DrumLoopControls
{
    float density = 0.0f;
    float ghost = 0.0f;
    float hatPerc = 0.0f;
    float swing = 0.0f;
    float smooth = 0.0f;
};

class DrumLoopPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return DrumLoop; }

    /** Two channels of the target length, peak -1 dBFS. */
    PipelineResult process(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                           const PipelineParams& params, double sampleRate, const std::atomic<bool>& cancel,
                           PipelineProgress progress) const override;

    std::vector<std::string> getStyleNames() const override;
};

/** Density, ghosts, hats, swing and smoothness of a recipe, each 0..1 (a value that is not a
    number counts as 0), with the style's adjustments applied. */
DrumLoopControls drumLoopControls(const PipelineParams& params);

/** The pattern of `bars` bars for a loopPattern (0 Minimal, 1 4x4, 2 Breakbeat, 3 Trap, any
    other value DnB), with ghost hits; random choices come from `seed` alone. */
std::vector<DrumHit> generateDrumPattern(int loopPattern, int bars, float density, float ghost, float hatPerc,
                                         int seed);

/** Moves every hit to the nearest multiple of step (in 16ths; halves away from zero). */
void snapDrumHitsToGrid(std::vector<DrumHit>& hits, float step);

/** 32nd-note doubles: each non-ghost hit before the last half 16th may get a quieter copy half
    a 16th later, by a chance that grows with hatPerc (hats) or density (other roles). */
void addThirtySecondDoubles(std::vector<DrumHit>& hits, int bars, float density, float hatPerc, int seed);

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
