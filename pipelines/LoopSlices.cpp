#include "pipelines/LoopSlices.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>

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

/** Where a piece that swells first comes within 6 dB of its loudest 10 ms, at most halfway into
    it; 0 for a piece that gets there within 50 ms, whose rise is its attack. */
int soundingStart(const juce::AudioBuffer<float>& piece, double sampleRate)
{
    const int length = piece.getNumSamples();
    const int block = std::max(1, msToSamples(10.0, sampleRate));
    std::vector<double> levels;
    for (int start = 0; start + block <= length; start += block)
        levels.push_back(blockMeanSquare(piece, start, block));
    if (levels.empty())
        return 0;
    const double loudest = *std::max_element(levels.begin(), levels.end());
    const auto first = std::find_if(levels.begin(), levels.end(), [&](double level) { return level >= 0.25 * loudest; });
    const int start = static_cast<int>(first - levels.begin()) * block;
    return start < msToSamples(50.0, sampleRate) ? 0 : std::min(start, length / 2);
}

/** A piece that swells (a pad, a bowed or blown note) starts where it sounds: played from its
    own start, every note would rise through its first few hundred milliseconds. An attack, done
    within 50 ms, is kept whole. */
void startWhereItSounds(SourceSlice& piece, double sampleRate)
{
    if (const int start = soundingStart(piece.audio, sampleRate); start > 0)
        piece.audio = sliceBuffer(piece.audio, start, piece.audio.getNumSamples());
}

/** Pieces shorter than 50 ms leave when a longer one stays: stretched to a note they smear or
    fall back to buzzing repetitions of themselves. */
void dropShortPieces(std::vector<SourceSlice>& pieces, double sampleRate)
{
    const int shortest = msToSamples(50.0, sampleRate);
    const auto isShort = [shortest](const SourceSlice& piece) { return piece.audio.getNumSamples() < shortest; };
    if (!std::all_of(pieces.begin(), pieces.end(), isShort))
        std::erase_if(pieces, isShort);
}

/** Raises every piece quieter than the loudest to its RMS (by at most 18 dB): the pieces take
    turns note by note, and a quiet one would play every other note near silence. */
void levelPieces(std::vector<SourceSlice>& pieces)
{
    double loudest = 0.0;
    for (const auto& piece : pieces)
        loudest = std::max(loudest, blockMeanSquare(piece.audio, 0, piece.audio.getNumSamples()));
    for (auto& piece : pieces)
        if (const double level = blockMeanSquare(piece.audio, 0, piece.audio.getNumSamples()); level > 0.0 && level < loudest)
            piece.audio.applyGain(static_cast<float>(std::min(std::sqrt(loudest / level), 8.0)));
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
    if (pieces.picked.empty() && material.getNumSamples() > 0)
        pieces.picked.push_back({ ownedCopy(material), dna.fundamentalHz, 1.0f, 0.0f, false, 0 });
    for (auto& piece : pieces.picked)
        startWhereItSounds(piece, sampleRate);
    dropShortPieces(pieces.picked, sampleRate);
    levelPieces(pieces.picked);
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
