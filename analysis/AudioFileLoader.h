#pragma once

#include "analysis/AnalysisRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvo
{
/** Decodes a whole audio file into memory with the given formats (basic formats registered).
    On failure the buffer is empty and error says why. */
LoadedAudio loadAudioFile(juce::AudioFormatManager& formats, const juce::File& file);
} // namespace orvo
