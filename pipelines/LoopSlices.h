#pragma once

#include "dsp/Slicing.h"
#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <vector>

// Where the slicing pipelines cut their material when the user chose source regions.
namespace orvo
{
/** The recipe's regions count when the user turned them on and at least one exists. */
bool regionsInUse(const PipelineParams& params);

/** Slices of each of the first four enabled recipe regions (limited to the material) that is
    longer than 256 samples, in region order; none when regions are not in use. */
std::vector<SourceSlice> recipeRegionSlices(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                            const PipelineParams& params, double sampleRate);
} // namespace orvo
