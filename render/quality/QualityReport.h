#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"
#include "pipelines/BasePipeline.h"
#include "render/quality/Loudness.h"
#include "render/RenderRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

// The measuring side of rendering: the report of one buffer (eight checks, target fit, tonal
// balance, one overall score and pass flag), the validity gate every candidate must pass, and
// the one repair a candidate that fails it gets. Stateless and re-entrant; only the repair
// operations change their buffer.
namespace orvo
{
/** Runs the eight checks, measures the loudness once, takes the target fit and the balance
    and folds them into the overall score. A buffer without samples gives the fresh report. */
QualityReport buildQualityReport(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                                 double sampleRate);
/** The same report with the buffer's loudness measured beforehand (measureLoudness of this
    buffer at this rate), for a caller that shows the whole measurement too. */
QualityReport buildQualityReport(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                                 double sampleRate, const LoudnessMeasurement& loudness);

/** False for a buffer without samples, with a NaN or infinite sample, under -60 dBFS RMS, with
    a crest factor above 30, or clipped (peak above -0.1 dBFS) for more than 10 samples in a row
    (counted through the channels one after another). */
bool isRenderUsable(const juce::AudioBuffer<float>& buffer);

/** Subtracts each channel's mean where it is above 0.001. */
void removeDcOffset(juce::AudioBuffer<float>& buffer);
/** Scales a peak above 0.99 down to 0.891 (about -1 dBFS). */
void trimPeak(juce::AudioBuffer<float>& buffer);
/** Bridges every step of more than 0.1 between neighbouring samples with a straight line over
    half a millisecond (at least 2 samples) either side. */
void removeClicks(juce::AudioBuffer<float>& buffer, double sampleRate);
/** Limits the side signal of channels 0 and 1 to 1.5 times the mid where the mid is audible. */
void limitSide(juce::AudioBuffer<float>& buffer);

/** The repair steps that the report's low scores ask for (DC under 0.9, clipping under 0.9,
    clicks under 0.8, mono compatibility under 0.5), in that order; true when any step ran. */
bool repairRender(juce::AudioBuffer<float>& buffer, const QualityReport& report, double sampleRate);

/** The report a candidate that failed the gate is repaired with: DC, peak and clicks are
    repaired, the side signal is left alone. */
QualityReport failedRenderRepairReport();

/** What every rendered candidate goes through: the gate; when it refuses, one repair with
    failedRenderRepairReport and the gate again; then the report of the audio as it now is.
    Nothing when the audio stays unusable. */
std::optional<QualityReport> gateRepairAndScore(juce::AudioBuffer<float>& audio, int targetType,
                                                const PipelineParams& params, double sampleRate);

/** Renders one finalised recipe with the pipeline (no progress) from the source's structural
    map and, unless the render failed, came back empty or was cancelled meanwhile, gates, repairs
    and scores it. The candidate keeps the recipe and any report; it is accepted, and keeps the
    audio, when the report passed and scored at least minScore. */
RenderJobCandidate renderScoredCandidate(const BasePipeline& pipeline, const juce::AudioBuffer<float>& source,
                                         const AnalysisResult& analysis, const SourceDNA& sourceMap, int targetType,
                                         const PipelineParams& params, double sampleRate, float minScore,
                                         const std::atomic<bool>& cancel);
} // namespace orvo
