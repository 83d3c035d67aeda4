#include "analysis/LayerDecomposition.h"

#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/SpectralSeparation.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvo
{
namespace
{
/** Moves the three layers and copies their shares and grades, the fields that a separation, a
    decomposition and the structural map have in common. */
template <typename From, typename To>
void takeLayers(From& from, To& to)
{
    to.harmonicLayer = std::move(from.harmonicLayer);
    to.percussiveLayer = std::move(from.percussiveLayer);
    to.residualLayer = std::move(from.residualLayer);
    to.harmonicShare = from.harmonicShare;
    to.percussiveShare = from.percussiveShare;
    to.residualShare = from.residualShare;
    to.separationAccuracy = from.separationAccuracy;
    to.separationQuality = from.separationQuality;
}

bool wants(MapLayers layers, MapLayer layer)
{
    return (layers & layer) != 0;
}

/** An empty buffer in place of one that no wanted layer is made from, so that its memory goes
    before the next step needs more. */
void release(juce::AudioBuffer<float>& buffer)
{
    buffer = juce::AudioBuffer<float>();
}

/** A buffer of the source's shape whose samples are all about to be written. */
juce::AudioBuffer<float> shapedLike(const juce::AudioBuffer<float>& source)
{
    return juce::AudioBuffer<float>(source.getNumChannels(), source.getNumSamples());
}

/** Runs blend(from, to) over every range of samples, as tasks of the runner: each sample is
    computed alone, so the split changes no bit. */
template <typename Blend>
void forSampleRanges(int length, const TaskRunner& runner, Blend blend)
{
    constexpr int samplesPerTask = 1 << 17;
    std::vector<std::function<void()>> tasks;
    for (int from = 0; from < length; from += samplesPerTask)
        tasks.emplace_back([&blend, from, to = std::min(length, from + samplesPerTask)] { blend(from, to); });
    runTasks(runner, tasks);
}

// Transient blend: the percussive layer, more of it and a share of the residual on attacks;
// body blend: the harmonic layer with a little of the percussive layer away from attacks. Each
// blend is written over a layer that is not kept (the body over the harmonic layer, the
// transient blend over the residual), else into a buffer of its own.
void blendSeparatedLayers(SourceDecomposition& d, const juce::AudioBuffer<float>& source, double sampleRate,
                          MapLayers layers, const TaskRunner& runner, std::optional<std::vector<float>> transientCurve)
{
    const bool body = wants(layers, BodyBlend), transient = wants(layers, TransientBlend);
    const bool texture = wants(layers, TextureLayer), residual = wants(layers, ResidualLayer);
    if (!residual && !texture && !transient)
        release(d.residualLayer);
    if (!wants(layers, HarmonicLayer) && !body)
        release(d.harmonicLayer);
    if (!wants(layers, PercussiveLayer) && !body && !transient)
        release(d.percussiveLayer);
    if (body)
        d.bodyBlend = wants(layers, HarmonicLayer) ? shapedLike(source) : std::move(d.harmonicLayer);
    if (transient)
        d.transientBlend = residual || texture ? shapedLike(source) : std::move(d.residualLayer);
    if (source.hasBeenCleared())
    {
        if (transient)
            d.transientBlend.clear();
        if (body)
            d.bodyBlend.clear();
    }
    else if (body || transient)
    {
        const auto curve = transientCurve ? std::move(*transientCurve) : computeTransientCurve(source, sampleRate);
        // The blends read the layers before either is written over.
        const auto& harmonicIn = body && !wants(layers, HarmonicLayer) ? d.bodyBlend : d.harmonicLayer;
        const auto& residualIn = transient && !(residual || texture) ? d.transientBlend : d.residualLayer;
        for (int c = 0; c < source.getNumChannels(); ++c)
        {
            const float* harmonicSamples = body ? harmonicIn.getReadPointer(c) : nullptr;
            const float* percussive = d.percussiveLayer.getReadPointer(c);
            const float* residualSamples = transient ? residualIn.getReadPointer(c) : nullptr;
            float* transientOut = transient ? d.transientBlend.getWritePointer(c) : nullptr;
            float* bodyOut = body ? d.bodyBlend.getWritePointer(c) : nullptr;
            forSampleRanges(source.getNumSamples(), runner, [&](int from, int to) {
                for (int i = from; i < to; ++i)
                {
                    const float t = curve.empty() ? 0.5f : curve[static_cast<size_t>(i)];
                    const float p = percussive[i];
                    if (transient)
                        transientOut[i] = (0.45f + 0.55f * t) * p + 0.2f * t * residualSamples[i];
                    if (body)
                        bodyOut[i] = harmonicSamples[i] + 0.12f * (1.0f - t) * p;
                }
            });
        }
    }
    if (!wants(layers, PercussiveLayer))
        release(d.percussiveLayer);
    if (texture)
        d.textureLayer = residual ? d.residualLayer : std::move(d.residualLayer);
}

// The transient/body split in place of the separation: harmonic = body, percussive = transient,
// residual = silence, texture = the source.
void useTransientBodySplit(SourceDecomposition& d, const juce::AudioBuffer<float>& source, double sampleRate,
                           MapLayers layers)
{
    release(d.harmonicLayer);
    release(d.percussiveLayer);
    release(d.residualLayer);
    d.usedFallbackSplit = true;
    if ((layers & (TransientBlend | BodyBlend | HarmonicLayer | PercussiveLayer)) != 0)
    {
        juce::AudioBuffer<float> transient, body;
        splitTransientBody(source, transient, body, sampleRate);
        if (wants(layers, PercussiveLayer))
            d.percussiveLayer = wants(layers, TransientBlend) ? transient : std::move(transient);
        if (wants(layers, TransientBlend))
            d.transientBlend = std::move(transient);
        if (wants(layers, HarmonicLayer))
            d.harmonicLayer = wants(layers, BodyBlend) ? body : std::move(body);
        if (wants(layers, BodyBlend))
            d.bodyBlend = std::move(body);
    }
    if (wants(layers, TextureLayer))
        d.textureLayer = ownedCopy(source);
    if (wants(layers, ResidualLayer))
    {
        d.residualLayer.setSize(source.getNumChannels(), source.getNumSamples());
        d.residualLayer.clear();
    }
}

enum Measure
{
    Tonal,
    Rhythmic,
    Percussive,
    Sustain,
    Noise,
    Loop,
    Stereo,
    Low,
    numMeasures
};

struct AffinityRule
{
    float constant;
    float weights[numMeasures]; // tonal, rhythmic, percussive, sustain, noise, loop, stereo, low
};

// Indexed by TargetType.
constexpr AffinityRule kAffinityRules[numTargetTypes] = {
    { 0.18f, { 0.0f, 0.0f, 0.20f, 0.25f, 0.25f, 0.0f, 0.12f, 0.0f } },  // Riser
    { 0.18f, { 0.0f, 0.0f, 0.15f, 0.32f, 0.15f, 0.0f, 0.0f, 0.20f } },  // Downer
    { 0.08f, { 0.0f, 0.0f, 0.62f, 0.15f, 0.0f, 0.0f, 0.0f, 0.15f } },   // Impact
    { 0.08f, { 0.0f, 0.0f, 0.0f, 0.38f, 0.27f, 0.10f, 0.17f, 0.0f } },  // Atmosphere
    { 0.05f, { 0.0f, 0.37f, 0.43f, 0.0f, 0.0f, 0.15f, 0.0f, 0.0f } },   // Drum Loop
    { 0.05f, { 0.38f, 0.15f, 0.0f, 0.10f, 0.0f, 0.0f, 0.0f, 0.32f } },  // Bass Loop
    { 0.06f, { 0.42f, 0.22f, 0.0f, 0.22f, 0.0f, 0.0f, 0.08f, 0.0f } },  // Synth Loop
    { 0.06f, { 0.48f, 0.14f, 0.0f, 0.26f, 0.0f, 0.06f, 0.0f, 0.0f } },  // Melodic Loop
    { 0.16f, { 0.0f, 0.0f, 0.13f, 0.23f, 0.30f, 0.0f, 0.18f, 0.0f } },  // Whoosh
    { 0.08f, { 0.0f, 0.32f, 0.36f, 0.0f, 0.16f, 0.08f, 0.0f, 0.0f } },  // Stutter
};

std::array<float, numMeasures> affinityMeasures(const SourceDNA& dna, const AnalysisResult& analysis)
{
    const float onsetDensity =
        analysis.durationSeconds > 0.0
            ? clampUnit(static_cast<float>(static_cast<double>(analysis.onsetTimes.size()) / analysis.durationSeconds
                                           * 0.125))
            : 0.0f;
    std::array<float, numMeasures> m {};
    m[Tonal] = clampUnit(0.65f * analysis.pitchConfidence + 0.35f * dna.harmonicShare);
    m[Rhythmic] = clampUnit(0.45f * analysis.tempoConfidence + 0.35f * onsetDensity + 0.2f * analysis.loopability);
    m[Percussive] = clampUnit(0.55f * dna.percussiveShare + 0.25f * dna.hitScore + 0.2f * analysis.spectralFlux);
    m[Sustain] = clampUnit(0.15f * (1.0f - clampUnit(dna.decayRate / 40.0f)) + 0.3f * dna.tonality
                           + 0.55f * dna.harmonicShare);
    m[Noise] = clampUnit(0.4f * dna.residualShare + 0.4f * analysis.spectralFlatness + (dna.isNoisy ? 0.2f : 0.0f));
    m[Loop] = clampUnit(0.3f * analysis.tempoConfidence + 0.55f * analysis.loopability + (dna.isLoop ? 0.15f : 0.0f));
    m[Stereo] = clampUnit(0.35f * (1.0f - std::abs(dna.stereoCorrelation)) + 0.65f * dna.stereoWidth);
    m[Low] = dna.rootNote >= 0 ? clampUnit(static_cast<float>(60 - dna.rootNote) / 24.0f)
                               : clampUnit(1.0f - 4.0f * analysis.spectralCentroid);
    return m;
}
} // namespace

SourceDecomposition decomposeSeparation(SpectralSeparation separation, const juce::AudioBuffer<float>& source,
                                        double sampleRate, MapLayers layers, const TaskRunner& runner,
                                        std::optional<std::vector<float>> transientCurve)
{
    SourceDecomposition d;
    takeLayers(separation, d);
    d.separated = separation.separated;
    if (d.separated)
        blendSeparatedLayers(d, source, sampleRate, layers, runner, std::move(transientCurve));
    else
        useTransientBodySplit(d, source, sampleRate, layers);
    return d;
}

bool blendsReadTransientCurve(MapLayers layers)
{
    return wants(layers, BodyBlend) || wants(layers, TransientBlend);
}

SourceDecomposition decomposeSource(const juce::AudioBuffer<float>& source, double sampleRate, MapLayers layers,
                                    const TaskRunner& runner)
{
    return decomposeSeparation(separateSpectralLayers(source, sampleRate, runner), source, sampleRate, layers, runner);
}

void storeLayers(SourceDNA& dna, SourceDecomposition d, const juce::AudioBuffer<float>& source, MapLayers layers)
{
    takeLayers(d, dna);
    dna.transientBlend = std::move(d.transientBlend);
    dna.bodyBlend = std::move(d.bodyBlend);
    dna.textureLayer = std::move(d.textureLayer);
    dna.usedFallbackSplit = d.usedFallbackSplit;
    for (const auto& [blend, layer] : { std::pair { &dna.transientBlend, TransientBlend },
                                        std::pair { &dna.bodyBlend, BodyBlend },
                                        std::pair { &dna.textureLayer, TextureLayer } })
        if (wants(layers, layer) && blend->getNumSamples() == 0)
            *blend = ownedCopy(source);
}

void splitSourceLayers(SourceDNA& dna, const juce::AudioBuffer<float>& source, double sampleRate, MapLayers layers,
                       const TaskRunner& runner)
{
    storeLayers(dna, decomposeSource(source, sampleRate, layers, runner), source, layers);
}

TargetAffinity computeTargetAffinity(const SourceDNA& dna, const AnalysisResult& analysis)
{
    // The level-free measures would rate dither like a pad: no target suits what nobody hears.
    if (isInaudible(analysis))
        return {};
    const auto measures = affinityMeasures(dna, analysis);
    TargetAffinity result;
    for (int target = 0; target < numTargetTypes; ++target)
    {
        const auto& rule = kAffinityRules[target];
        float sum = rule.constant;
        for (int m = 0; m < numMeasures; ++m)
            sum += rule.weights[m] * measures[static_cast<size_t>(m)];
        result.affinity[static_cast<size_t>(target)] = clampUnit(sum);
    }
    auto ranked = result.affinity;
    std::stable_sort(ranked.begin(), ranked.end(), std::greater<float>());
    result.confidence = clampUnit(1.8f * (ranked[0] - ranked[1]) + 0.3f * dna.separationQuality
                                  + 0.25f * std::max(analysis.tempoConfidence, analysis.pitchConfidence));
    return result;
}
} // namespace orvo
