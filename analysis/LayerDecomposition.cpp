#include "analysis/LayerDecomposition.h"

#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/SpectralSeparation.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

// Transient blend: the percussive layer, more of it and a share of the residual on attacks;
// body blend: the harmonic layer with a little of the percussive layer away from attacks.
void blendSeparatedLayers(SourceDecomposition& d, const juce::AudioBuffer<float>& source, double sampleRate)
{
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    d.transientBlend.setSize(channels, length);
    d.bodyBlend.setSize(channels, length);
    d.textureLayer = d.residualLayer;
    if (source.hasBeenCleared())
    {
        d.transientBlend.clear();
        d.bodyBlend.clear();
        return;
    }
    const auto curve = computeTransientCurve(source, sampleRate);
    for (int c = 0; c < channels; ++c)
    {
        const float* harmonic = d.harmonicLayer.getReadPointer(c);
        const float* percussive = d.percussiveLayer.getReadPointer(c);
        const float* residual = d.residualLayer.getReadPointer(c);
        float* transient = d.transientBlend.getWritePointer(c);
        float* body = d.bodyBlend.getWritePointer(c);
        for (int i = 0; i < length; ++i)
        {
            const float t = curve.empty() ? 0.5f : curve[static_cast<size_t>(i)];
            transient[i] = (0.45f + 0.55f * t) * percussive[i] + 0.2f * t * residual[i];
            body[i] = harmonic[i] + 0.12f * (1.0f - t) * percussive[i];
        }
    }
}

void useTransientBodySplit(SourceDecomposition& d, const juce::AudioBuffer<float>& source, double sampleRate)
{
    splitTransientBody(source, d.transientBlend, d.bodyBlend, sampleRate);
    d.textureLayer = ownedCopy(source);
    d.harmonicLayer = d.bodyBlend;
    d.percussiveLayer = d.transientBlend;
    d.residualLayer.setSize(source.getNumChannels(), source.getNumSamples());
    d.residualLayer.clear();
    d.usedFallbackSplit = true;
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

SourceDecomposition decomposeSource(const juce::AudioBuffer<float>& source, double sampleRate)
{
    auto separation = separateSpectralLayers(source, sampleRate);
    SourceDecomposition d;
    takeLayers(separation, d);
    d.separated = separation.separated;
    if (d.separated)
        blendSeparatedLayers(d, source, sampleRate);
    else
        useTransientBodySplit(d, source, sampleRate);
    return d;
}

void splitSourceLayers(SourceDNA& dna, const juce::AudioBuffer<float>& source, double sampleRate)
{
    auto d = decomposeSource(source, sampleRate);
    takeLayers(d, dna);
    dna.transientBlend = std::move(d.transientBlend);
    dna.bodyBlend = std::move(d.bodyBlend);
    dna.textureLayer = std::move(d.textureLayer);
    dna.usedFallbackSplit = d.usedFallbackSplit;
    for (auto* blend : { &dna.transientBlend, &dna.bodyBlend, &dna.textureLayer })
        if (blend->getNumSamples() == 0)
            *blend = ownedCopy(source);
}

TargetAffinity computeTargetAffinity(const SourceDNA& dna, const AnalysisResult& analysis)
{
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
