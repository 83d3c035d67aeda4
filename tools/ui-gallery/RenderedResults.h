#pragma once

#include "model/AnalysisRecords.h"
#include "render/RenderRecords.h"
#include "ui/PeakEnvelope.h"

#include <array>

// Real results for the result views' pictures: rendered through the pipelines, gated and
// scored as candidates are, from a beat of real drum one-shots (Debian's hydrogen-data), once
// per gallery run.
namespace orvo::gallery
{
struct RenderedResult
{
    ui::SharedResultAudio audio;
    double sampleRate = 44100.0;
    int bars = 4;
    float bpm = 128.0f;
    QualityReport report;
};

/** The beat every result is rendered from, with its whole analysis. */
struct AnalysedSource
{
    ui::SharedResultAudio audio;
    double sampleRate = 44100.0;
    AnalysisRecords records;
};
const AnalysedSource& analysedSource();

/** Four takes of a 4-bar Drum Loop at 128 BPM, each with its own seed, style and pattern;
    take 0 is the result shown. */
const std::array<RenderedResult, 4>& drumLoopTakes();

/** A 2-bar Riser at 140 BPM. */
const RenderedResult& riser();
} // namespace orvo::gallery
