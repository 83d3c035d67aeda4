#include "pipelines/DownerPipeline.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Filters.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/Reverb.h"
#include "dsp/StereoWidth.h"
#include "dsp/Synthesis.h"
#include "dsp/TimePitch.h"
#include "dsp/Units.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
enum DownerStyle : int
{
    DownerSmooth = 0,
    DownerDark = 1,
    DownerDeep = 2,
    DownerReverse = 3,
    DownerSubHeavy = 4,
    DownerCinematic = 5
};

/** The body blend when the map separated it well and it is as long as the source. */
const juce::AudioBuffer<float>& downerMaterial(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                               const PipelineParams& params)
{
    const bool useLayer = !dna.usedFallbackSplit
                          && dna.separationQuality > profileControl(params, &RenderProfile::layerThreshold)
                          && dna.bodyBlend.getNumSamples() == source.getNumSamples();
    return useLayer ? dna.bodyBlend : source;
}

/** The splice-assisted engine order for percussive material (or when the profile prefers it),
    else the standard one; the spectral engine allowed, formants not kept. */
TimePitchOptions stretchOptions(const SourceDNA& dna, const PipelineParams& params)
{
    TimePitchOptions options;
    options.mode = params.profile.preferSegmentStretch || dna.isPercussive ? 3 : 1;
    options.preserveFormants = false;
    options.highQuality = true;
    options.formantBaseHz = dna.fundamentalHz;
    options.onsets.reserve(dna.segments.size());
    for (const auto& segment : dna.segments)
        options.onsets.push_back(segment.startSample);
    return options;
}

/** Semitones of the glide (negative): 6 to 24 by the Drop macro, shaped by the style. */
float glideSemitones(const PipelineParams& params)
{
    const float drop = -(18.0f * clampUnit(recipeControl(params, &PipelineParams::param1)) + 6.0f);
    switch (params.styleIndex)
    {
        case DownerSmooth: return drop * 0.72f;
        case DownerDeep: return drop - 7.0f;
        case DownerSubHeavy: return drop - 3.0f;
        case DownerCinematic: return drop * 0.82f;
        default: return drop;
    }
}

/** How far the low-pass closes, 0..1, from the Darkness macro and the profile's tilt. */
float darkness(const PipelineParams& params)
{
    const float d = clampUnit(recipeControl(params, &PipelineParams::param2)
                              - 0.1f * profileControl(params, &RenderProfile::toneTilt));
    switch (params.styleIndex)
    {
        case DownerDark: return std::max(d, 0.86f);
        case DownerDeep: return std::max(d, 0.68f);
        case DownerCinematic: return std::max(d, 0.58f);
        default: return d;
    }
}

/** The low-pass falls from 12000 - 6000 d Hz to 200 + 800 (1 - d) Hz. */
juce::AudioBuffer<float> closeFilter(const juce::AudioBuffer<float>& work, float d, double sampleRate)
{
    std::vector<float> cutoff(128);
    const float start = 12000.0f - 6000.0f * d, finish = 200.0f + 800.0f * (1.0f - d);
    for (size_t j = 0; j < cutoff.size(); ++j)
        cutoff[j] = static_cast<float>(j) / 127.0f * (finish - start) + start;
    return BiquadFilter {}.processSwept(work, cutoff, LowPass, 0.707f, sampleRate);
}

/** A reverb whose feedback and wet share grow along the fall with the Space macro. */
juce::AudioBuffer<float> sinkIntoReverb(const juce::AudioBuffer<float>& work, const PipelineParams& params, float d,
                                        double sampleRate)
{
    float space = clampUnit((0.2f * profileControl(params, &RenderProfile::spaceGain) + 0.85f)
                            * recipeControl(params, &PipelineParams::param4));
    if (params.styleIndex == DownerSmooth)
        space *= 0.55f;
    if (params.styleIndex == DownerCinematic)
        space = std::min(space + 0.42f, 1.0f);
    std::vector<float> size(64), mix(64);
    for (size_t j = 0; j < size.size(); ++j)
    {
        const float v = static_cast<float>(j) / 63.0f * 0.5f * space;
        size[j] = 0.4f + v;
        mix[j] = 0.2f + v;
    }
    const ReverbSettings room { 0.5f, 0.6f + 0.3f * d, 0.5f, 20.0f, 0.7f };
    return Reverb {}.applyReverbAutomated(work, size, mix, room, sampleRate);
}

/** The material reversed and stretched over the length, fading in linearly from silence to
    its gain on the first two channels; left out when the stretch misses the length. */
void addReverseLayer(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& material,
                     const TimePitchOptions& options, const PipelineParams& params, double sampleRate)
{
    auto reversed = ownedCopy(material);
    reversed.reverse(0, reversed.getNumSamples());
    const int length = work.getNumSamples();
    const auto rising = stretchToLength(reversed, length, sampleRate, options).audio;
    if (rising.getNumSamples() != length || rising.getNumChannels() < 1 || rising.hasBeenCleared())
        return;
    const float gain = (params.styleIndex == DownerReverse ? 0.48f : 0.16f)
                       * clampUnit(recipeControl(params, &PipelineParams::intensity))
                       * (params.profile.preferSegmentStretch ? 0.78f : 1.0f);
    const float last = static_cast<float>(std::max(length - 1, 1));
    for (int c = 0; c < 2; ++c)
    {
        const float* r = rising.getReadPointer(std::min(c, rising.getNumChannels() - 1));
        float* y = work.getWritePointer(c);
        for (int k = 0; k < length; ++k)
            y[k] += static_cast<float>(k) / last * r[k] * gain;
    }
}

/** The sub's amount 0..1: the Sub macro with the profile's gain, raised by Deep and Sub-Heavy. */
float subAmount(const PipelineParams& params)
{
    const float a = clampUnit(recipeControl(params, &PipelineParams::param3) * profileControl(params, &RenderProfile::subGain));
    if (params.styleIndex == DownerDeep)
        return std::min(a + 0.2f, 1.0f);
    if (params.styleIndex == DownerSubHeavy)
        return std::min(a + 0.48f, 1.0f);
    return a;
}

/** Semitones the sub falls: with the glide, by 3 and three tenths of its depth, an octave at
    most, so that a deeper Drop takes the sub deeper too and each Drop gives a fall of its own. */
float subFallSemitones(const PipelineParams& params)
{
    return std::min(3.0f + 0.3f * std::abs(glideSemitones(params)), 12.0f);
}

/** The note the sub drop is built on: the source's root folded into the sub range like the
    Impact's, 48 when there is none. */
int subRootNote(int rootNote)
{
    return foldIntoSubRange(rootNote >= 0 ? rootNote : 48);
}

/** A sine falling with the glide from an octave below the sub root, over half the nominal length;
    it goes into the first two channels. Its level is set against a source at full scale and
    follows the source's own peak, so that a quiet recording of a sound makes the same fall as a
    loud one. */
void addSubDrop(juce::AudioBuffer<float>& work, const AnalysisResult& analysis, const PipelineParams& params,
                float amount, float sourcePeak, double sampleRate)
{
    ToneSweepSettings sweep;
    sweep.waveform = 0;
    sweep.startHz = 80.0f;
    sweep.endHz = 30.0f;
    sweep.durationMs = static_cast<float>(static_cast<double>(params.beatsPerBar) * params.bars * 60.0 / params.bpm
                                          * 1000.0 * 0.5);
    sweep.level = 0.6f * amount * sourcePeak;
    sweep.attackMs = 5.0f;
    sweep.releaseMs = 100.0f;
    sweep.curve = 1.5f;
    const auto sub = renderSubDrop(work.getNumSamples(), sampleRate, subRootNote(analysis.rootNote),
                                   subFallSemitones(params), sweep);
    if (sub.hasBeenCleared())
        return;
    const int count = std::min(sub.getNumSamples(), work.getNumSamples());
    for (int c = 0; c < 2; ++c)
        work.addFrom(c, 0, sub, 0, 0, count);
}

/** Every channel follows (1 - 0.7 t)^1.5 over the length, from 1 down to about 0.164. */
void applyTailCurve(juce::AudioBuffer<float>& work)
{
    if (work.hasBeenCleared())
        return;
    std::vector<float> curve(128);
    for (size_t j = 0; j < curve.size(); ++j)
        curve[j] = std::pow(1.0f - 0.7f * static_cast<float>(j) / 127.0f, 1.5f);
    const int length = work.getNumSamples();
    std::vector<float> gains(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k)
        gains[static_cast<size_t>(k)] = curveValueAt(curve, k, length);
    for (int c = 0; c < work.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply(work.getWritePointer(c), gains.data(), length);
}
} // namespace

float downerSubDropEndHz(const PipelineParams& params, int rootNote)
{
    return subAmount(params) > 0.1f ? subDropRange(subRootNote(rootNote), subFallSemitones(params)).endHz : 0.0f;
}

PipelineResult DownerPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                      const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                      const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    // A mono source is widened to two channels right after the stretch.
    const int length = run.targetLength(source, params, sampleRate, 2);
    if (length == 0)
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto& material = downerMaterial(source, dna, params);
    const int style = params.styleIndex;

    if (!run.beginStage(0.1f, "Stretching..."))
        return run.failure();
    const auto options = stretchOptions(dna, params);
    auto stretched = stretchToLength(material, length, sampleRate, options);
    if (stretched.audio.getNumSamples() != length)
        return run.failure("Could not stretch the source to the requested duration");
    auto work = fitChannels(std::move(stretched.audio), 2);

    if (!run.beginStage(0.25f, "Pitch dropping..."))
        return run.failure();
    work = PhaseVocoder {}.shiftGlide(work, 0.0f, glideSemitones(params), 0.5f);

    if (!run.beginStage(0.4f, "Filter closing..."))
        return run.failure();
    const float d = darkness(params);
    work = closeFilter(work, d, sampleRate);

    if (!run.beginStage(0.55f, "Adding reverb..."))
        return run.failure();
    work = sinkIntoReverb(work, params, d, sampleRate);

    if (!run.beginStage(0.65f, "Reverse layer..."))
        return run.failure();
    if (style == DownerReverse || (recipeControl(params, &PipelineParams::intensity) > 0.88f && style != DownerSmooth))
        addReverseLayer(work, material, options, params, sampleRate);

    if (!run.beginStage(0.75f, "Sub drop..."))
        return run.failure();
    // The glide takes low notes below hearing; only the sub, which may fall there by design,
    // is left to reach it.
    cutInfrasound(work, sampleRate, false);
    if (const float amount = subAmount(params); amount > 0.1f)
        addSubDrop(work, analysis, params, amount, bufferPeak(source), sampleRate);

    if (!run.beginStage(0.85f, "Smoothing tail..."))
        return run.failure();
    applyTailCurve(work);
    if (style == DownerCinematic)
        work = applyStereoWidth(work, std::min(1.65f * profileControl(params, &RenderProfile::widthGain), 2.0f));

    run.reportStage(0.95f, "Finalizing...");
    fadeInMs(work, sampleRate, 20.0f);
    fadeOutMs(work, sampleRate, 100.0f);
    normalisePeakDb(work, -3.0f);
    edgeFades(work, sampleRate, 5.0f);
    return run.complete(std::move(work));
}
} // namespace orvo
