#pragma once

#include "pipelines/BasePipeline.h"

#include <vector>

// The Whoosh and the Reverse Swell: source material stretched over the recipe's length and
// blended with a grain cloud whose read position sweeps through it, darkened by a low-pass that
// opens over the length, shaped by a bell (Whoosh) or by a power-law rise that stops dead at the
// end, played backwards (Reverse Swell), moved in the stereo field and coloured with the
// source's own spectrum.
namespace orvo
{
class WhooshPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return Whoosh; }
    MapLayers mapLayers() const override { return ResidualLayer | TextureLayer | BodyBlend; }

protected:
    /** The target length, peak -3 dBFS; two channels when the stereo stage ran, else the larger
        of 2 and the source's channel count. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** The separated layer a Whoosh takes in place of the source, by the profile's layer mode. */
enum class WhooshLayer
{
    Residual,
    Texture,
    Body,
    None // the source's texture region, else the whole source
};

/** With a good separation: the residual layer for layer mode 3 when its share exceeds 0.03,
    the texture layer for modes 3 and 6, else the body blend, each only when it holds more than
    256 samples. */
WhooshLayer chooseWhooshLayer(const SourceDNA& dna, const PipelineParams& params);

/** The map's segment starts, which are source positions, as positions in material that begins
    at source sample materialStart and lasts materialLength samples; starts outside it are left
    out. */
std::vector<int> onsetsInMaterial(const std::vector<SourceSegment>& segments, int materialStart, int materialLength);

/** Multiplies every channel by the Whoosh's bell around 0.25..0.82 of the length, or by the
    Reverse Swell's power-law rise that peaks 12 ms before the end and falls linearly to 0 on the
    last sample. */
void applyWhooshEnvelope(juce::AudioBuffer<float>& work, const PipelineParams& params, double sampleRate);
} // namespace orvo
