/*
 * Judges from the map's scores whether separated layers are usable, and cuts out its texture
 * region.
 */
#include "pipelines/SourceMaterial.h"

#include "dsp/BufferOps.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <cstdint>

namespace orvo
{
bool separatedWell(const SourceDNA& dna, const PipelineParams& params)
{
    return !dna.usedFallbackSplit && dna.separationQuality > profileControl(params, &RenderProfile::layerThreshold);
}

SourceExcerpt textureRegionSlice(const juce::AudioBuffer<float>& source, const SourceDNA& dna)
{
    const auto& texture = dna.roleRegions[RoleTexture];
    // Start 1000 with end 1512 is refused, 1513 passes; the 64-bit sum cannot overflow for a start
    // near the int limit.
    if (texture.score <= 0.2f || static_cast<int64_t>(texture.startSample) + 512 >= texture.endSample)
        return {};
    return { sliceBuffer(source, texture.startSample, texture.endSample),
             std::clamp(texture.startSample, 0, source.getNumSamples()) };
}
} // namespace orvo
