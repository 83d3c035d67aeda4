#pragma once

#include "pipelines/BasePipeline.h"

// The Impact and the Braam: a hit made of the source's sharpened transient with its own hit
// layered on, over a body of grains stretched from source material, a falling sine sub, a pitch
// drop at the head, saturation, a reverb tail and tone filters. The Braam takes the tonal part
// of the source and is longer and darker. The length comes from the Tail macro, not from bars.
namespace orvo
{
class ImpactPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return Impact; }
    MapLayers mapLayers() const override { return TransientBlend | BodyBlend; }

protected:
    /** Two channels of 0.2..2 s, peak -1 dBFS. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** Samples [start, end) of a source. */
struct SampleRange
{
    int start = 0;
    int end = 0;
};

/** Where chooseImpactRegion cuts: for the Impact from 8 ms before the loudest sample of the hit
    region (or hit bounds, best segment, whole source) for 90..580 ms; for the Braam the tone
    region (else the body region, else the whole source) up to 1.65 s. The whole source when
    the cut would not be usable. */
SampleRange impactRegionRange(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna, double sampleRate,
                              bool braam);

/** The hit region (Impact) or tonal region (Braam) of impactRegionRange as a copy. */
juce::AudioBuffer<float> chooseImpactRegion(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna,
                                            double sampleRate, bool braam);

/** Layers the first 50 ms of the source's hit [hitStart, hitEnd), times punch x 0.5, onto a
    transient whose first sample is source sample transientStart, each sample at its own place,
    so the hit reinforces itself instead of combing against a shifted copy. */
void layerSourceHit(juce::AudioBuffer<float>& transient, int transientStart, const juce::AudioBuffer<float>& source,
                    int hitStart, int hitEnd, float punch, double sampleRate);
} // namespace orvo
