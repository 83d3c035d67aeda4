/*
 * Renders a bass loop from a source's tonal slices and holds the helpers for its root, notes, sub
 * sine and low-end narrowing. One list of notes, built from the recipe and the folded root, drives
 * both the slice playback and the sub, so the two stay on the same pitches and starts. The audio
 * then passes through spectral colouring, the sub, the style's filter and drive, and the final
 * levelling, in that order. A PipelineRun carries the failure state: each polled stage must return
 * its failure as soon as beginStage gives false.
 */
#include "pipelines/BassLoopPipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/NotePatterns.h"
#include "dsp/Saturation.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/StereoWidth.h"
#include "dsp/Units.h"
#include "pipelines/LoopSlices.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo
{
namespace
{
// The values are compared with the recipe's styleIndex and give the order of styleCutoffs, so
// renumbering one means reordering the other.
enum BassStyle : int
{
    BassSub = 0,
    BassReese = 1,
    BassPluck = 2,
    BassDrive = 3,
    BassRound = 4,
    BassDark = 5
};

juce::AudioBuffer<float> shapeBassTransients(const juce::AudioBuffer<float>& loop, float amount, double sampleRate)
{
    return TransientShaperSettings { 5.0f, 50.0f }.shapeTransients(loop, amount, sampleRate);
}

/** The style's low-pass, opened by Complex and sharpened by Artic., the style's own colour, the
    Drive macro and the final mono low end. */
juce::AudioBuffer<float> filterAndDrive(juce::AudioBuffer<float> loop, const PipelineParams& p, double sampleRate)
{
    constexpr std::array<float, 6> styleCutoffs { 360.0f, 1300.0f, 2400.0f, 1800.0f, 850.0f, 520.0f };
    const int style = p.styleIndex;
    const bool known = style >= 0 && style < 6;
    const float base = known ? styleCutoffs[static_cast<size_t>(style)] : 800.0f;
    // At param2 = 0.5 the factor is 1, so Reese stays at 1300 Hz; 0 gives 910 Hz and 1 gives 1690
    // Hz. An index outside the table starts from 800 Hz.
    const float cutoff = std::clamp(base * (0.6f * p.param2 + 0.7f), 80.0f, 12000.0f);
    // At param3 = 0.5 this is 0.4, or 0.85 for Pluck; Pluck at param3 = 1 would reach 1.1 and is
    // held at 0.95.
    const float q = std::clamp((p.param3 - 0.5f) * 0.5f + (style == BassPluck ? 0.85f : 0.4f), 0.15f, 0.95f);
    loop = BiquadFilter {}.process(loop, { LowPass, cutoff, q }, sampleRate);

    const bool monoLowEnd = p.profile.monoLowEnd;
    if (style == BassReese)
    {
        loop = applyStereoWidth(loop, std::min(1.48f * p.profile.widthGain, 2.0f));
        if (monoLowEnd)
            applyMonoLowEnd(loop, sampleRate, 115.0f, 0.42f);
    }
    if (style == BassPluck)
        loop = shapeBassTransients(loop, 0.62f, sampleRate);
    if (style == BassDrive)
        saturate(loop, 4.6f, 0.38f);
    if (style == BassRound)
        loop = shapeBassTransients(loop, -0.42f, sampleRate);
    // A param4 of 0.5 passes 2.1 and 0.175. Drive has already saturated once by here, so this adds
    // to its own colour.
    if (p.param4 > 0.02f)
        saturate(loop, 2.2f * p.param4 + 1.0f, 0.35f * p.param4);
    // Runs after the saturation so that it acts on the driven signal. For Reese it is a second
    // pass with the same values, which scales the side above the split by 0.42 again.
    if (monoLowEnd)
        applyMonoLowEnd(loop, sampleRate, style == BassReese ? 115.0f : 95.0f, style == BassReese ? 0.42f : 0.16f);
    return loop;
}
} // namespace

int bassLoopRoot(int recipeRoot, int detectedRoot)
{
    int root = resolveRootNote(recipeRoot, detectedRoot, 48);
    // Both ends are kept: 48 and 24 stay, 60 becomes 48, 57 becomes 45 and 23 becomes 35.
    while (root > 48)
        root -= 12;
    while (root < 24)
        root += 12;
    return root;
}

std::vector<NoteEvent> bassLoopNotes(const PipelineParams& p, int root, double sampleRate)
{
    auto notes = generateBassPattern(root, p.bpm, p.bars, p.loopPattern, sampleRate, p.seed, scaleOf(p));
    applyGroove(notes, p.bpm, p.bars, sampleRate, p.rhythmDivision, p.loopPattern, p.styleIndex, p.swing, p.density,
                p.ghostNotes, p.hatPerc, p.smoothness, p.seed);
    return notes;
}

void applyMonoLowEnd(juce::AudioBuffer<float>& buffer, double sampleRate, float cutoffHz, float width)
{
    // Fetching a write pointer would drop JUCE's cleared mark, so a silent buffer leaves before
    // that.
    if (buffer.getNumChannels() < 2 || buffer.getNumSamples() == 0 || !isUsableRate(sampleRate)
        || buffer.hasBeenCleared())
        return;
    const float w = clampUnit(width);
    // The fallback comes before the clamp because std::clamp hands a NaN through unchanged.
    const float fc = std::clamp(finiteOr(cutoffHz, 95.0f), 30.0f, 220.0f);
    // One-pole coefficient: 95 Hz at 48 kHz gives about 0.0124.
    const float a = 1.0f - std::exp(-juce::MathConstants<float>::twoPi * fc / static_cast<float>(sampleRate));
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    float lowL = 0.0f, lowR = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        lowL += (left[i] - lowL) * a;
        lowR += (right[i] - lowR) * a;
        const float highL = left[i] - lowL, highR = right[i] - lowR;
        // The mid keeps both bands, so the mono sum is unchanged; the side is built from the highs
        // alone. With lows 0.4 and 0.2, highs 0.6 and -0.2 and w = 0.12, mid is 0.5 and side
        // 0.048, giving 0.548 and 0.452.
        const float mid = (highL + highR) / 2.0f + (lowL + lowR) / 2.0f;
        const float side = (highL - highR) / 2.0f * w;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void addSubLayer(juce::AudioBuffer<float>& loop, const std::vector<NoteEvent>& notes, float level, double sampleRate)
{
    if (!isUsableRate(sampleRate))
        return;
    const int total = loop.getNumSamples();
    const int fadeIn = truncateSamples(0.005 * sampleRate), fadeOut = truncateSamples(0.02 * sampleRate);
    const float rate = static_cast<float>(sampleRate);
    auto* const* channels = loop.getArrayOfWritePointers();
    for (const auto& note : notes)
    {
        if (note.startSample < 0 || note.startSample >= total)
            continue;
        const float radiansPerSecond = juce::MathConstants<float>::twoPi * midiNoteToHz(note.midiNote);
        const float gain = level * note.velocity * 0.5f;
        // The sum is taken in 64 bits so that a long note cannot overflow int before it is cut to
        // the loop. A length of zero or less leaves nothing to add.
        const int end = static_cast<int>(std::min<int64_t>(int64_t { note.startSample } + note.lengthSamples, total));
        for (int s = note.startSample; s < end; ++s)
        {
            // r counts down to 0 at the cut end, so a note shortened by the loop end still fades
            // to zero. A note shorter than both ramps gets their product. A ramp of zero samples
            // is never entered, which avoids dividing by zero.
            const int k = s - note.startSample, r = end - 1 - s;
            float e = k < fadeIn ? static_cast<float>(k) / static_cast<float>(fadeIn) : 1.0f;
            if (r < fadeOut)
                e *= static_cast<float>(r) / static_cast<float>(fadeOut);
            const float value = e * std::sin(radiansPerSecond * static_cast<float>(k) / rate) * gain;
            for (int c = 0; c < loop.getNumChannels(); ++c)
                channels[c][s] += value;
        }
    }
}

PipelineResult BassLoopPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                        const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                        const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    // Use p, not params, from here on, so that later stages see the controls this call returned.
    const auto p = withFiniteControls(params);
    // Only the Reese widens, and only a source that already has two channels.
    const int length = run.targetLength(source, p, sampleRate, source.getNumChannels());
    if (length == 0)
        return run.failure();

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    // The map belongs to the caller or to run, so dna stays valid until this method returns.
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto& working = harmonicWorkingSource(source, dna, p);

    if (!run.beginStage(0.15f, "Finding best tonal slice..."))
        return run.failure();
    const auto pieces = pickTonalPieces(working, dna, p, sampleRate);

    if (!run.beginStage(0.3f, "Generating bass pattern..."))
        return run.failure();
    // The detected root comes from the map and counts only when the recipe sets none.
    const auto notes = bassLoopNotes(p, bassLoopRoot(p.rootNote, dna.rootNote), sampleRate);

    if (!run.beginStage(0.45f, "Rendering pitched bass notes..."))
        return run.failure();
    auto loop = renderNoteLoop(noteSourcesOf(pieces, working), notes, length, sampleRate);
    if (p.profile.monoLowEnd)
        applyMonoLowEnd(loop, sampleRate, 95.0f, p.styleIndex == BassReese ? 0.35f : 0.12f);

    if (!run.beginStage(0.6f, "Applying source timbre..."))
        return run.failure();
    // An amount of 0.5 passes 0.2; at 0.2 or below the loop keeps its own spectrum.
    if (p.profile.characterAmount > 0.2f)
        loop = applySpectralGains(loop, dna.averageSpectrum.data(), 0.4f * p.profile.characterAmount);

    if (!run.beginStage(0.72f, "Adding sub layer..."))
        return run.failure();
    // The sub joins after the spectral gains, which therefore do not colour it, but before the
    // low-pass and drive, which do.
    const float subLevel = std::clamp(p.param1 * p.profile.subGain, 0.0f, 1.0f);
    if (subLevel > 0.05f)
        addSubLayer(loop, notes, subLevel, sampleRate);

    if (!run.beginStage(0.82f, "Filtering..."))
        return run.failure();
    loop = filterAndDrive(std::move(loop), p, sampleRate);

    run.reportStage(0.95f, "Finalizing...");
    // The seam is treated before the peak is measured, since changing it later could move the
    // level. The edge fades come last and only lower samples, so they cannot lift the peak above
    // -2 dB.
    smoothLoopSeam(loop, sampleRate, 30.0f);
    normalisePeakDb(loop, -2.0f);
    edgeFades(loop, sampleRate, 5.0f);
    return run.complete(std::move(loop));
}
} // namespace orvo
