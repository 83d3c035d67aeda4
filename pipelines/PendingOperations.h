#pragma once

#include "analysis/AnalysisRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Stand-ins for two operations the pipelines call whose own implementations are not in the tree
// yet: the structural-map builder and the transient shaper. Each has the real operation's
// arguments, so replacing a stand-in is a change of one call. Both are neutral: the map carries
// only the buffer's rate and length and the analysis' pitch and tempo findings (no segments,
// regions or layers, so slicing falls back to the whole source), and the shaper changes nothing.
namespace orvo
{
/** The structural map's defaults with rate, length, class, pitch and tempo copied in. */
SourceDNA buildSourceDnaStandIn(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                                double sampleRate);

/** A copy of the source: transients neither boosted nor softened. */
juce::AudioBuffer<float> shapeTransientsStandIn(const juce::AudioBuffer<float>& source, float amount,
                                                double sampleRate);
} // namespace orvo
