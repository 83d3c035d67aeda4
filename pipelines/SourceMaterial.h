#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Choices of the material a pipeline works from that several pipelines share.
namespace orvo
{
/** True when the map's separated layers may replace the source: a real separation (not the
    fallback split) of a quality above the recipe profile's layer threshold. */
bool separatedWell(const SourceDNA& dna, const PipelineParams& params);

/** A piece of the source and where it starts in the source. */
struct SourceExcerpt
{
    juce::AudioBuffer<float> audio;
    int sourceStart = 0;
};

/** The map's Texture region cut from the source when it scores above 0.2 and its end lies more
    than 512 samples after its start (both limited to the source); else no samples. */
SourceExcerpt textureRegionSlice(const juce::AudioBuffer<float>& source, const SourceDNA& dna);
} // namespace orvo
