#pragma once

#include "dsp/NotePatterns.h"
#include "dsp/NoteRendering.h"
#include "dsp/Slicing.h"
#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <vector>

// Where the loop pipelines cut their material: the recipe's source regions when the user chose
// some, else the regions of the structural map; and for the pitched loops the long, tonal pieces
// their notes are played with and the scale they play.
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
    material (3 at most); the whole material when no slice is usable. A piece that swells for
    more than 50 ms starts where it first comes within 6 dB of its loudest 10 ms (at most halfway
    in), so that its notes sound from their start; the quieter pieces are raised to the loudest
    one's RMS (by at most 18 dB); pieces shorter than 50 ms are left out when a longer one
    remains. */
TonalPieces pickTonalPieces(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                            const PipelineParams& params, double sampleRate);

/** The scale a pitched loop's notes come from: the major one when recipe completion found the
    source's key major on the root, else the natural minor. */
inline Scale scaleOf(const PipelineParams& params)
{
    return params.profile.majorKey ? Scale::Major : Scale::NaturalMinor;
}

/** One note source per picked piece at its own pitch when known, else at the reference pitch;
    the whole material at the reference pitch when nothing was picked. The sources point into
    pieces and material, which must outlive them. */
std::vector<NoteSource> noteSourcesOf(const TonalPieces& pieces, const juce::AudioBuffer<float>& material);
} // namespace orvo
