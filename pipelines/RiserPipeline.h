#pragma once

#include "pipelines/BasePipeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The Riser: a stereo one-shot that rises over exactly the recipe's length. The stretched body
// of the source is tiled along the whole length and grows louder, a grain cloud takes over more
// and more of it, the reversed transient swells into the very end; then an upward pitch glide,
// a filter sweep, spectral texture, a growing reverb and a widening stereo image.
namespace orvo
{
class RiserPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return Riser; }
    MapLayers mapLayers() const override { return TransientBlend | BodyBlend; }

protected:
    /** Two channels of the target length, peak -3 dBFS. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** Riser styles, the recipe's styleIndex; any other value changes nothing against Clean. */
enum RiserStyle : int
{
    RiserClean = 0,
    RiserDark = 1,
    RiserWide = 2,
    RiserUplift = 3,
    RiserPsy = 4,
    RiserCinematic = 5
};

/** The part of the buffer the riser is made of: the first usable role region of the map (Tone
    first for percussive material, then Texture, Body and Tone), usable when it lies inside the
    buffer and is longer than 60 ms; a copy of the whole buffer when none is. Region bounds are
    positions in the source, so this also cuts the map's blends, which have the source's length. */
juce::AudioBuffer<float> chooseRiserRegion(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna,
                                           double sampleRate);

/** The riser's filter sweep over the whole buffer: Dark opens a low-pass from 2 kHz to 8 kHz;
    every other style opens a high-pass (from 50 Hz, Uplift from 30, Psy from 180) up to a cutoff
    that rises with the Lift macro and the profile's tone tilt. The resonance grows with the
    intensity. */
void sweepRiserFilter(juce::AudioBuffer<float>& work, const PipelineParams& params, double sampleRate);

/** Keeps a riser brightening to its end against the source's own course (a hit dying into its
    body, a drum loop read from its hats into its kick's tail, a glide carrying high partials out
    of the band): when the last quarter's spectral centroid is not 1.25 times the first's, a
    low-pass opens along the sound, from the highest of 8 kHz, 4 kHz, ... 125 Hz that darkens the
    first quarter enough (the lowest when none does) to the top of the band at three quarters of
    the length, after which the sound is untouched. A silent end leaves it as it is. */
void keepRiserLift(juce::AudioBuffer<float>& work, double sampleRate);

/** Adds the layer into dest again and again from its start to its end, consecutive copies
    overlapping with quarter-sine fades, under a gain rising from 0.35 to 1 of `gain` along dest.
    Nothing for a layer under 17 samples or a gain that is not above 0. */
void tileLayerWithFades(juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& layer, float gain,
                        double sampleRate);

/** Adds the layer into dest from offset (limited to dest) under a quadratic fade-in; dest
    channel i takes layer channel min(i, last). Nothing for a gain that is not above 0. */
void addRampedLayer(juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& layer, int offset, float gain);
} // namespace orvo
