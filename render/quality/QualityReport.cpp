/*
 * Decides whether a rendered buffer can be used, repairs it once if not, and scores the result.
 * renderScoredCandidate runs the pipeline and passes the audio to gateRepairAndScore, which
 * changes it in place, so the report describes the audio after any repair. The gate has to come
 * before the checks because they do not filter NaN samples. Acceptance then needs both the pass
 * flag and a high enough overall score.
 */
#include "render/quality/QualityReport.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Units.h"
#include "render/quality/Loudness.h"
#include "render/quality/QualityChecks.h"
#include "render/quality/QualityMeasures.h"
#include "render/quality/TargetFit.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
/** The longest run of samples at |x| >= 0.999, walking channel 0, then 1, and so on with one
    counter, so a run at the end of one channel continues into the start of the next. */
int longestClippedRun(const juce::AudioBuffer<float>& buffer)
{
    int run = 0, longest = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            run = std::abs(x[i]) >= 0.999f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

float weightedOverall(const QualityReport& r)
{
    // The eight weights sum to 1, as do the three below, so perfect parts give 1. With technical 1
    // and both fit and balance 0.5 the result is 0.36 + 0.26 + 0.06 = 0.68; the target fit alone
    // outweighs all eight checks together.
    const float technical = 0.18f * r.clipping + 0.08f * r.dcOffset + 0.16f * r.silence + 0.18f * r.artifacts
                            + 0.14f * r.clicks + 0.10f * r.monoCompatibility + 0.05f * r.loopability
                            + 0.11f * r.loudness;
    return clampUnit(0.36f * technical + 0.52f * r.targetFit + 0.12f * r.balance);
}
} // namespace

QualityReport buildQualityReport(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                                 double sampleRate)
{
    return buildQualityReport(buffer, targetType, params, sampleRate,
                              measureLoudness(buffer, sampleRate, LoudnessFigures::integratedAndPeak));
}

QualityReport buildQualityReport(const juce::AudioBuffer<float>& buffer, int targetType, const PipelineParams& params,
                                 double sampleRate, const LoudnessMeasurement& loudness)
{
    QualityReport report;
    if (buffer.getNumSamples() <= 0)
        return report;

    // The order is fixed: the pointer table below and the pass rule both address the checks by
    // position.
    report.checks = {
        checkClipping(buffer),          checkDcOffset(buffer),
        checkSilence(buffer),           checkArtifacts(buffer, sampleRate),
        checkClicks(buffer),            checkMonoCompatibility(buffer),
        checkLoopability(buffer, sampleRate), checkLoudness(loudness, targetType, params),
    };
    // One pointer for each check, in the same order. The loop runs to the number of checks, so a
    // further check needs a further pointer here, or the loop reads past the table.
    float* const scores[] { &report.clipping, &report.dcOffset, &report.silence,           &report.artifacts,
                            &report.clicks,   &report.monoCompatibility, &report.loopability, &report.loudness };
    for (size_t i = 0; i < report.checks.size(); ++i)
        *scores[i] = report.checks[i].score;
    report.lufs = loudness.integrated;
    report.truePeak = loudness.peak;
    report.lufsMeasured = loudness.integratedFromMeter;
    report.truePeakMeasured = loudness.truePeakFromMeter;

    // Fit and balance move the overall score but have no say in the pass flag.
    report.targetFit = targetFitFor(buffer, targetType, params, sampleRate);
    report.balance = tonalBalanceScore(buffer, targetType, sampleRate);
    // Clipping, Silence and Artifacts decide; the other checks only weigh in the score.
    report.passed = report.checks[0].passed && report.checks[2].passed && report.checks[3].passed;
    // Comes after the scores, fit and balance are filled in, since it reads them from the report.
    report.overall = weightedOverall(report);
    return report;
}

bool isRenderUsable(const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || !allSamplesFinite(buffer))
        return false;
    const float rms = bufferRms(buffer);
    // The negated comparison also refuses a NaN level, which the plain less-than would let
    // through. Past this line the division by rms is well defined.
    if (!(rms > 0.0f) || rms < silenceRmsLimit)
        return false;
    const float peak = bufferPeak(buffer);
    // A peak of 0.9 over an RMS of 0.02 is a crest of 45 and is refused: a few spikes over near
    // silence.
    if (peak / rms > 30.0f)
        return false;
    // The run is counted only when the peak is above the limit, and at a higher threshold of
    // 0.999. A peak of 0.99 therefore passes with a run of 0; a run of 10 passes, 11 does not.
    return peak <= clippingPeakLimit || longestClippedRun(buffer) <= 10;
}

void removeDcOffset(juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels() && samples > 0; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        double sum = 0.0;
        for (int i = 0; i < samples; ++i)
            sum += x[i];
        const double mean = sum / samples;
        // A NaN mean fails this comparison, so such a channel is left as it is.
        if (std::abs(mean) > 0.001)
            juce::FloatVectorOperations::add(buffer.getWritePointer(c), static_cast<float>(-mean), samples);
    }
}

void trimPeak(juce::AudioBuffer<float>& buffer)
{
    const float peak = bufferPeak(buffer);
    // One gain for all channels keeps their balance. A peak of 1.2 gives 0.891 / 1.2, about 0.743.
    if (peak > 0.99f)
        buffer.applyGain(0.891f / peak);
}

void removeClicks(juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int samples = buffer.getNumSamples();
    // At 48000 Hz this is 24 samples, so a bridge spans 49 samples, fewer near the buffer's ends.
    const int half = std::max(2, truncateSamples(0.0005 * sampleRate));
    for (int c = 0; c < buffer.getNumChannels() && samples > 2; ++c)
    {
        float* x = buffer.getWritePointer(c);
        // The scan goes on over the samples it has just straightened.
        for (int s = 1; s <= samples - 2; ++s)
        {
            if (std::abs(x[s] - x[s - 1]) <= 0.1f)
                continue;
            // The ends stay inside the buffer, and s + half is added in 64 bits so it cannot
            // overflow.
            const int a = std::max(0, s - half);
            const int b = static_cast<int>(std::min<int64_t>(int64_t { s } + half, samples - 1));
            if (b - a <= 1)
                continue;
            const float from = x[a], to = x[b];
            // Both end samples keep their values and those between are spread evenly: from 0 to
            // 0.4 over four steps gives 0, 0.1, 0.2, 0.3, 0.4.
            for (int k = a; k <= b; ++k)
                x[k] = from + static_cast<float>(k - a) / static_cast<float>(b - a) * (to - from);
        }
    }
}

void limitSide(juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float mid = (left[i] + right[i]) / 2.0f;
        float side = (left[i] - right[i]) / 2.0f;
        const float limit = 1.5f * std::abs(mid);
        // Left 0.5 and right -0.4 give mid 0.05 and side 0.45; the limit 0.075 turns them into
        // 0.125 and -0.025. With almost no mid the side is kept, since a limit near 0 would all
        // but mute an out-of-phase sound.
        if (std::abs(side) > limit && std::abs(mid) > 0.001f)
            side = std::copysign(limit, side);
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

bool repairRender(juce::AudioBuffer<float>& buffer, const QualityReport& report, double sampleRate)
{
    bool repaired = false;
    // The offset goes before the peak because shifting a channel can raise its peak: -0.98 with a
    // mean of 0.05 becomes -1.03. The click bridges and the side limit that follow stay within the
    // existing peak.
    if (report.dcOffset < 0.9f)
        removeDcOffset(buffer), repaired = true;
    if (report.clipping < 0.9f)
        trimPeak(buffer), repaired = true;
    if (report.clicks < 0.8f)
        removeClicks(buffer, sampleRate), repaired = true;
    if (report.monoCompatibility < 0.5f)
        limitSide(buffer), repaired = true;
    return repaired;
}

QualityReport failedRenderRepairReport()
{
    QualityReport report;
    // 0.5 lies under the thresholds of the first three repair steps and 1.0 above that of the side
    // limit. repairRender reads no other score.
    report.clipping = 0.5f;
    report.dcOffset = 0.5f;
    report.clicks = 0.5f;
    report.monoCompatibility = 1.0f;
    return report;
}

std::optional<QualityReport> gateRepairAndScore(juce::AudioBuffer<float>& audio, int targetType,
                                                const PipelineParams& params, double sampleRate)
{
    if (!isRenderUsable(audio))
    {
        // The return value is not needed, as the gate judges the audio again whether or not a step
        // ran.
        repairRender(audio, failedRenderRepairReport(), sampleRate);
        if (!isRenderUsable(audio))
            return std::nullopt;
    }
    return buildQualityReport(audio, targetType, params, sampleRate);
}

RenderJobCandidate renderScoredCandidate(const BasePipeline& pipeline, const juce::AudioBuffer<float>& source,
                                         const AnalysisResult& analysis, const SourceDNA& sourceMap, int targetType,
                                         const PipelineParams& params, double sampleRate, float minScore,
                                         const std::atomic<bool>& cancel)
{
    RenderJobCandidate candidate;
    // Set before any return, so a failed or cancelled render still carries its recipe.
    candidate.params = params;
    auto result = pipeline.processWithMap(source, analysis, sourceMap, params, sampleRate, cancel, {});
    // The flag is read again after the render, so a result that finished despite a cancel is
    // dropped unscored.
    if (cancel.load() || !result.ok || result.audio.getNumSamples() <= 0)
        return candidate;
    if (const auto report = gateRepairAndScore(result.audio, targetType, params, sampleRate))
    {
        candidate.report = *report;
        candidate.accepted = report->passed && report->overall >= minScore;
        // Moved only after scoring is done; the audio of a refused candidate is freed with the
        // result.
        if (candidate.accepted)
            candidate.audio = std::move(result.audio);
    }
    return candidate;
}
} // namespace orvo
