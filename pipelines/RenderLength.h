#pragma once

#include "dsp/BufferOps.h"
#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The length of a render and its budget check, with the failure texts every pipeline reports.
namespace orvo
{
/** The failure text of a render, splice or working buffer beyond the render budget. */
inline constexpr const char* renderBudgetText = "Target exceeds the 512 MiB PCM render budget";

/** Render length in samples from bars, beats per bar, tempo and rate; 0 after writing the
    failure into result (ok false, message "Invalid source or target length" or "Target
    exceeds the 512 MiB PCM render budget"). */
int computeTargetLength(const juce::AudioBuffer<float>& source, const PipelineParams& params, double sampleRate,
                        PipelineResult& result);

/** A length a pipeline computes itself (not from bars), held to the rules and texts of
    computeTargetLength: a source of 1..64 channels with samples, a render rate and a finite
    length of at least one sample, else "Invalid source or target length"; within int range and
    the budget for the source's channels, else the budget text. The truncated length, or 0 after
    writing the failure into result. */
int checkRenderLength(const juce::AudioBuffer<float>& source, double sampleRate, double length,
                      PipelineResult& result);

/** True when channels x length samples fit the render budget; otherwise false after writing the
    budget failure into result (ok false, the same message computeTargetLength gives). */
bool fitsRenderBudget(int channels, int64_t length, PipelineResult& result);
} // namespace orvo
