#pragma once

#include "analysis/AnalysisRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Stand-in for the structural-map builder the pipelines call, whose own implementation is not in
// the tree yet. It has the real operation's arguments, so replacing it is a change of one call.
// It is neutral: the map carries only the buffer's rate and length and the analysis' class,
// pitch and tempo findings (no segments, regions or layers, so slicing falls back to the whole
// source).
namespace orvo
{
/** The structural map's defaults with rate, length, class, pitch and tempo copied in. */
SourceDNA buildSourceDnaStandIn(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                                double sampleRate);
} // namespace orvo
