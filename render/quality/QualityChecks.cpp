/*
 * Judges a rendered buffer one aspect at a time, giving for each a score, a pass flag and a line
 * of text with the measured figure. The functions only read the buffer and keep no state between
 * calls, so none depends on another having run. The score and the pass flag have separate limits:
 * a result can lose points and still pass. The loudness check works from a finished
 * LoudnessMeasurement instead of the buffer, so the caller has to measure first.
 */
#include "render/quality/QualityChecks.h"

#include "dsp/AudioLevels.h"
#include "render/quality/QualityMeasures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace orvo
{
namespace
{
/** 20 log10 of a level above 0, else -100. */
float decibels(float level)
{
    // The comparison keeps log10 away from 0, and a NaN level fails it too, so the texts show -100
    // instead of an infinity.
    return level > 0.0f ? 20.0f * std::log10(level) : -100.0f;
}

QualityCheck makeCheck(const char* name, float score, bool passed, std::string detail)
{
    return { name, score, passed, std::move(detail) };
}

// Counts single channel samples of either polarity, so the share must be taken over channels times
// frames.
int64_t countClippedSamples(const juce::AudioBuffer<float>& buffer)
{
    int64_t clipped = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        clipped += std::count_if(x, x + buffer.getNumSamples(), [](float v) { return std::abs(v) >= 0.999f; });
    }
    return clipped;
}

/** Steps of more than 0.1 between neighbouring samples, counted in every channel. */
int64_t countSteps(const juce::AudioBuffer<float>& buffer)
{
    int64_t steps = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            steps += std::abs(x[i] - x[i - 1]) > 0.1f ? 1 : 0;
    }
    return steps;
}

/** Envelope blocks i >= 1 that jump by more than 0.3 and more than five times a level above
    0.001. */
int countEnvelopeJumps(const std::vector<float>& envelope)
{
    int jumps = 0;
    for (size_t i = 1; i < envelope.size(); ++i)
    {
        const float before = envelope[i - 1], jump = std::abs(envelope[i] - before);
        // For levels of 0 or more only rises can count, because a fall is never larger than the
        // level before it. From 0.05 to 0.4 the jump is 0.35, seven times the level, and counts;
        // from 0.1 to 0.5 it is only four times. A start out of silence (0.001 or less) is no
        // jump.
        if (jump > 0.3f && before > 0.001f && jump / std::max(0.001f, before) > 5.0f)
            ++jumps;
    }
    return jumps;
}
} // namespace

std::string sixDecimals(double value)
{
    char text[400]; // the largest double in fixed notation with six decimals fits
    // to_chars ignores the locale, so the decimal sign is a point everywhere. It writes no
    // terminating zero, hence the string is built from the two pointers.
    const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6).ptr;
    return { text, end };
}

QualityCheck checkClipping(const juce::AudioBuffer<float>& buffer)
{
    const float peak = bufferPeak(buffer);
    const std::string peakText = "Peak: " + sixDecimals(decibels(peak)) + " dBFS";
    if (peak <= clippingPeakLimit)
        return makeCheck("Clipping", 1.0f, true, peakText + " - no clipping");
    // With 48 clipped samples in 48000 stereo frames the share is 48 / 96000 = 0.0005: score 0.95,
    // passed, shown as 0.05%.
    const double share = static_cast<double>(countClippedSamples(buffer))
                         / (static_cast<double>(buffer.getNumChannels()) * buffer.getNumSamples());
    return makeCheck("Clipping", static_cast<float>(std::max(0.0, 1.0 - 100.0 * share)), share < 0.001,
                     peakText + ", " + sixDecimals(100.0 * share) + "% clipped");
}

QualityCheck checkDcOffset(const juce::AudioBuffer<float>& buffer)
{
    double dc = 0.0;
    for (int c = 0; c < buffer.getNumChannels() && buffer.getNumSamples() > 0; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        double sum = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += x[i];
        // The worst channel decides. Averaging per channel keeps opposite offsets on left and
        // right from cancelling.
        dc = std::max(dc, std::abs(sum / buffer.getNumSamples()));
    }
    const std::string dcText = "DC offset: " + sixDecimals(dc);
    if (dc <= 0.001)
        return makeCheck("DC Offset", 1.0f, true, dcText + " (OK)");
    // An offset of 0.003 scores 1 - 10 * 0.002 = 0.98 and passes; from 0.005 on the check fails
    // although the score is still about 0.96.
    return makeCheck("DC Offset", static_cast<float>(std::max(0.0, 1.0 - 10.0 * (dc - 0.001))), dc < 0.005,
                     dcText + " (elevated)");
}

QualityCheck checkSilence(const juce::AudioBuffer<float>& buffer)
{
    const float rms = rmsLevel(buffer, 0, buffer.getNumSamples());
    const std::string rmsText = "RMS: " + sixDecimals(decibels(rms)) + " dBFS";
    if (rms > silenceRmsLimit)
        return makeCheck("Silence", 1.0f, true, rmsText + " (audible)");
    return makeCheck("Silence", 0.0f, false, rmsText + " (effectively silent)");
}

QualityCheck checkArtifacts(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // Blocks of 20 ms, 882 samples at 44100 Hz; below 12800 Hz the floor of 256 samples takes
    // over.
    const auto envelope = envelopeBlocks(buffer, std::max(256, truncateSamples(0.02 * sampleRate)));
    if (envelope.size() < 3)
        return makeCheck("Artifacts", 1.0f, true, "Audio too short to check for artifacts");
    const float rms = rmsLevel(buffer, 0, buffer.getNumSamples());
    // A nearly silent buffer gets crest 0, which avoids dividing by almost nothing and leaves the
    // verdict to the silence check.
    const float crest = rms > 1e-8f ? bufferPeak(buffer) / rms : 0.0f;
    if (crest > 30.0f)
        return makeCheck("Artifacts", 0.0f, false, "Spike-dominated output (crest factor " + sixDecimals(crest) + ")");
    const int jumps = countEnvelopeJumps(envelope);
    // One jump scores 0.85 and two 0.70, both passing; three score 0.55 and fail.
    if (jumps > 0)
        return makeCheck("Artifacts", std::max(0.0f, 1.0f - 0.15f * static_cast<float>(jumps)), jumps < 3,
                         std::to_string(jumps) + " potential artifact(s) detected");
    return makeCheck("Artifacts", 1.0f, true, "No amplitude artifacts detected");
}

QualityCheck checkClicks(const juce::AudioBuffer<float>& buffer)
{
    // A step present in both channels counts twice: three of them in 48000 frames give 6 / 48000 =
    // 0.000125, above the reporting limit of 0.0001, while in one channel they give 0.0000625 and
    // stay below it.
    const int64_t steps = countSteps(buffer);
    // per sample frame, not per channel sample
    const double rate = buffer.getNumSamples() > 0 ? static_cast<double>(steps) / buffer.getNumSamples() : 0.0;
    if (rate < 0.0001)
        return makeCheck("Clicks", 1.0f, true, "No clicks detected");
    return makeCheck("Clicks", static_cast<float>(std::max(0.0, 1.0 - 5000.0 * rate)), rate < 0.001,
                     std::to_string(steps) + " click(s) detected");
}

QualityCheck checkMonoCompatibility(const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return makeCheck("Mono Compatibility", 1.0f, true, "Mono source - perfect compatibility");
    const float c = stereoCorrelation(buffer);
    const std::string correlationText = "Stereo correlation: " + sixDecimals(c);
    if (c > 0.3f)
        return makeCheck("Mono Compatibility", 1.0f, true, correlationText + " (good)");
    // Rises linearly from 0.5 at a correlation of -0.5 to 1 at 0.3, meeting the branch above
    // without a step; -0.1 gives 0.75.
    if (c > -0.5f)
        return makeCheck("Mono Compatibility", 0.5f + 0.5f * (c + 0.5f) / 0.8f, true, correlationText + " (wide)");
    return makeCheck("Mono Compatibility", std::max(0.0f, c + 0.5f), false, correlationText + " (phase issues)");
}

QualityCheck checkLoopability(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int samples = buffer.getNumSamples(), channels = buffer.getNumChannels();
    // Also guarantees at least 102 samples in each compared stretch, since that is a tenth of the
    // buffer, up to 2048.
    if (samples < 1024)
        return makeCheck("Loopability", 0.5f, true, "Audio too short for loop analysis");

    // The first and the last L samples of every channel, paired index by index.
    const int L = std::min(samples / 10, 2048);
    double hh = 0.0, tt = 0.0, ht = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* head = buffer.getReadPointer(c);
        const float* tail = head + (samples - L);
        for (int i = 0; i < L; ++i)
        {
            hh += static_cast<double>(head[i]) * head[i];
            tt += static_cast<double>(tail[i]) * tail[i];
            ht += static_cast<double>(head[i]) * tail[i];
        }
    }
    const double root = std::sqrt(hh * tt);
    // Silence at either end makes the root 0 and counts as no correlation; the clamp catches
    // rounding just beyond 1.
    const float corr = std::clamp(root > 0.0 ? static_cast<float>(ht / root) : 0.0f, -1.0f, 1.0f);
    const double paired = L * channels < 2 ? 1.0 : static_cast<double>(L) * channels;
    const float rmsHead = static_cast<float>(std::sqrt(hh / paired)), rmsTail = static_cast<float>(std::sqrt(tt / paired));
    // The level difference relative to the louder end: 0.2 against 0.1 gives 0.5. The 1e-6
    // prevents 0 / 0 when both ends are silent, which then count as equal.
    const float amp = 1.0f - std::min(1.0f, std::abs(rmsHead - rmsTail) / std::max({ rmsHead, rmsTail, 1e-6f }));
    const float distance = bandShareDistance(bandEnergyFractions(buffer, 0, L, sampleRate),
                                             bandEnergyFractions(buffer, samples - L, L, sampleRate));
    const float spec = 1.0f - std::min(1.0f, 1.35f * distance);
    // A negative correlation costs no more than none at all. Matching level and spectrum alone
    // reach 0.55, enough to pass without any correlation.
    const float score = 0.45f * std::max(0.0f, corr) + 0.25f * amp + 0.3f * spec;
    return makeCheck("Loopability", score, score > 0.4f,
                     "Loop boundary: corr " + sixDecimals(corr) + ", amp " + sixDecimals(amp) + ", spectrum "
                         + sixDecimals(spec));
}

QualityCheck checkLoudness(const LoudnessMeasurement& m, int targetType, const PipelineParams& params)
{
    const auto t = loudnessTargetFor(targetType, params.targetVariant);
    const float distance = std::abs(m.integrated - t.lufs);
    // Wider than the score's own range, whose distance part is used up at one tolerance. A drum
    // loop (-13 LUFS, tolerance 2.2) passes up to 5.5 LU away with a peak of at most -0.8 dB, so
    // at 4 LU off and under the ceiling it passes with a score of 0.28.
    const bool passed = m.peak <= t.ceiling + 0.2f && distance <= 2.5f * t.tolerance;
    // The two flags are read separately because the meter can deliver a true peak without an
    // integrated loudness, as for a buffer shorter than 400 ms.
    const std::string detail = (m.integratedFromMeter ? "LUFS " : "Estimated unweighted loudness ")
                               + sixDecimals(m.integrated) + " target " + sixDecimals(t.lufs)
                               + (m.truePeakFromMeter ? ", TP " : ", sample peak ") + sixDecimals(m.peak)
                               + (m.truePeakFromMeter ? " dBTP" : " dBFS; intersample peak unverified");
    return makeCheck("Loudness", loudnessScore(m, t), passed, detail);
}
} // namespace orvo
