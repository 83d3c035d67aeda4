#include "pipelines/LoopSlices.h"

#include <algorithm>

namespace orvo
{
namespace
{
/** Calls visit(start, end) for each of the first four enabled recipe regions, both ends limited
    to the material. */
template <typename Visit>
void forEachEnabledRegion(const PipelineParams& params, int length, Visit visit)
{
    for (int r = 0; r < std::min(params.regionCount, 4); ++r)
    {
        const auto& region = params.regions[static_cast<size_t>(r)];
        if (!region.enabled)
            continue;
        const int start = std::clamp(region.startSample, 0, length);
        visit(start, std::clamp(region.endSample, start, length));
    }
}

bool startsIn(const SourceSlice& slice, int start, int end)
{
    return slice.startSample >= start && slice.startSample < end;
}

/** Every enabled region that none of the picked slices starts in gets its own best slice (long,
    loud and not a hit), when one of all the slices starts there. */
void coverEveryRegion(std::vector<SourceSlice>& picked, const std::vector<SourceSlice>& slices,
                      const PipelineParams& params, int length)
{
    forEachEnabledRegion(params, length, [&](int start, int end) {
        if (std::any_of(picked.begin(), picked.end(), [&](const SourceSlice& s) { return startsIn(s, start, end); }))
            return;
        // A later slice wins only when strictly better; a score that is not a number never does.
        const SourceSlice* best = nullptr;
        float bestScore = -1.0f;
        for (const auto& slice : slices)
        {
            const float score = static_cast<float>(slice.audio.getNumSamples()) * slice.rms * (slice.transient ? 0.35f : 1.0f);
            if (startsIn(slice, start, end) && score > bestScore)
            {
                best = &slice;
                bestScore = score;
            }
        }
        if (best != nullptr)
            picked.push_back(*best);
    });
}
} // namespace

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
    forEachEnabledRegion(params, material.getNumSamples(), [&](int start, int end) {
        if (end <= start + 256)
            return;
        for (auto& slice : collectSlices(material, dna, start, end, sampleRate))
            slices.push_back(std::move(slice));
    });
    return slices;
}

std::vector<SourceSlice> regionOrRoleSlices(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                            const PipelineParams& params, RegionRole preferred, RegionRole second,
                                            double sampleRate)
{
    auto slices = recipeRegionSlices(material, dna, params, sampleRate);
    if (!slices.empty())
        return slices;
    const auto& first = dna.roleRegions[static_cast<size_t>(preferred)];
    const auto& region = first.score > 0.2f ? first : dna.roleRegions[static_cast<size_t>(second)];
    return region.score > 0.2f ? collectSlices(material, dna, region.startSample, region.endSample, sampleRate)
                               : extractSlices(material, dna, sampleRate);
}

const juce::AudioBuffer<float>& harmonicWorkingSource(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                                      const PipelineParams& params)
{
    const bool useLayer = !dna.usedFallbackSplit && dna.separationQuality > params.profile.layerThreshold
                          && dna.harmonicShare > 0.05f && dna.harmonicLayer.getNumSamples() == source.getNumSamples();
    return useLayer ? dna.harmonicLayer : source;
}

TonalPieces pickTonalPieces(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                            const PipelineParams& params, double sampleRate)
{
    const auto slices = regionOrRoleSlices(material, dna, params, RoleBody, RoleTone, sampleRate);
    const bool regions = regionsInUse(params);
    TonalPieces pieces;
    pieces.picked = pickSlices(slices, regions ? std::clamp(2 * params.regionCount, 4, 8) : 3);
    if (regions)
        coverEveryRegion(pieces.picked, slices, params, material.getNumSamples());
    pieces.referenceHz = dna.fundamentalHz;
    if (!pieces.picked.empty() && pieces.picked.front().fundamentalHz > 20.0f)
        pieces.referenceHz = pieces.picked.front().fundamentalHz;
    return pieces;
}

std::vector<NoteSource> noteSourcesOf(const TonalPieces& pieces, const juce::AudioBuffer<float>& material)
{
    if (pieces.picked.empty())
        return { { &material, pieces.referenceHz } };
    std::vector<NoteSource> sources;
    for (const auto& slice : pieces.picked)
        sources.push_back({ &slice.audio, slice.fundamentalHz > 20.0f ? slice.fundamentalHz : pieces.referenceHz });
    return sources;
}
} // namespace orvo
