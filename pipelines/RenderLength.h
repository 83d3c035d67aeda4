#pragma once

#include "dsp/BufferOps.h"
#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The length of a render and its budget check, with the failure texts every pipeline reports.
namespace orvo
{
/** Render length in samples from bars, beats per bar, tempo and rate; 0 after writing the
    failure into result (ok false, message "Invalid source or target length" or "Target
    exceeds the 512 MiB PCM render budget"). */
int computeTargetLength(const juce::AudioBuffer<float>& source, const PipelineParams& params, double sampleRate,
                        PipelineResult& result);

/** True when channels x length samples fit the render budget; otherwise false after writing the
    budget failure into result (ok false, the same message computeTargetLength gives). */
bool fitsRenderBudget(int channels, int64_t length, PipelineResult& result);
} // namespace orvo
