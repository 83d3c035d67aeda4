#pragma once

#include "dsp/NoteRendering.h"
#include "dsp/Slicing.h"
#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <vector>

// Where the loop pipelines cut their material: the recipe's source regions when the user chose
// some, else the regions of the structural map; and for the pitched loops the long, tonal pieces
// their notes are played with.
namespace orvo
{
/** The recipe's regions count when the user turned them on and at least one exists. */
bool regionsInUse(const PipelineParams& params);

/** Slices of each of the first four enabled recipe regions (limited to the material) that is
    longer than 256 samples, in region order; none when regions are not in use. */
std::vector<SourceSlice> recipeRegionSlices(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                            const PipelineParams& params, double sampleRate);

/** The recipe regions' slices; without any, those of the role region `preferred` when it scores
    above 0.2, else of `second` when that does, else of the whole material. */
std::vector<SourceSlice> regionOrRoleSlices(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                            const PipelineParams& params, RegionRole preferred, RegionRole second,
                                            double sampleRate);

/** The harmonic layer when the map separated it cleanly (above the recipe's layer threshold),
    it carries more than 5 % of the source and is as long as the source; else the source. */
const juce::AudioBuffer<float>& harmonicWorkingSource(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                                      const PipelineParams& params);

/** The pieces a pitched loop plays its notes with. */
struct TonalPieces
{
    std::vector<SourceSlice> picked; // long, loud, non-percussive slices, best first
    float referenceHz = 0.0f;        // the first piece's pitch, else the map's fundamental
};

/** The best tonal slices: from the recipe regions (8 at most, and at least one per enabled
    region that holds a slice), else from the map's body or tone region, else from the whole
    material (3 at most). */
TonalPieces pickTonalPieces(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                            const PipelineParams& params, double sampleRate);

/** One note source per picked piece at its own pitch when known, else at the reference pitch;
    the whole material at the reference pitch when nothing was picked. The sources point into
    pieces and material, which must outlive them. */
std::vector<NoteSource> noteSourcesOf(const TonalPieces& pieces, const juce::AudioBuffer<float>& material);
} // namespace orvo
