#include "pipelines/LoopSlices.h"

#include <algorithm>

namespace orvo
{
bool regionsInUse(const PipelineParams& params)
{
    return params.useSourceRegion && params.regionCount > 0;
}

std::vector<SourceSlice> recipeRegionSlices(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                            const PipelineParams& params, double sampleRate)
{
    std::vector<SourceSlice> slices;
    if (!regionsInUse(params))
        return slices;
    const int length = material.getNumSamples();
    for (int r = 0; r < std::min(params.regionCount, 4); ++r)
    {
        const auto& region = params.regions[static_cast<size_t>(r)];
        if (!region.enabled)
            continue;
        const int start = std::clamp(region.startSample, 0, length);
        const int end = std::clamp(region.endSample, start, length);
        if (end - start <= 256)
            continue;
        for (auto& slice : collectSlices(material, dna, start, end, sampleRate))
            slices.push_back(std::move(slice));
    }
    return slices;
}
} // namespace orvo
