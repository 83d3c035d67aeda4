#include "pipelines/ImpactPipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/GranularEngine.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/Reverb.h"
#include "dsp/Saturation.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/StereoWidth.h"
#include "dsp/Synthesis.h"
#include "dsp/Units.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvo
{
namespace
{
enum ImpactStyle : int
{
    ImpactPunchy = 0,
    ImpactDeep = 1,
    ImpactCinematic = 2,
    ImpactDark = 3,
    ImpactTight = 4,
    ImpactEpic = 5
};

enum BraamStyle : int
{
    BraamTrailer = 0,
    BraamSub = 1,
    BraamBrass = 2,
    BraamDirty = 3,
    BraamWide = 4,
    BraamShort = 5
};

/** C2: the lowest root of the sub drop, which starts an octave below it. */
constexpr int lowestSubRoot = 36;

/** The macros after the Braam's shifts and the style. */
struct HitControls
{
    bool braam = false;
    float punch = 0.0f;     // transient enhancement and level
    float sub = 0.0f;       // sub level and pitch-drop depth
    float tail = 0.0f;      // length, grain size, reverb
    float dirt = 0.0f;      // saturation
    float tailBoost = 0.0f; // extra reverb size and mix
    float width = 1.0f;     // stereo width factor, used above 1.01
    bool dark = false;      // low-pass tone layer
    bool brass = false;     // band-pass tone layer

    /** Length of the result: 0.2 s plus up to 1.8 s of tail. */
    double seconds() const { return static_cast<double>(tail) * 1.8 + 0.2; }
};

void applyImpactStyle(HitControls& c, int style)
{
    switch (style)
    {
        case ImpactPunchy: c.punch = std::min(c.punch + 0.3f, 1.0f), c.tail *= 0.62f; break;
        case ImpactDeep: c.sub = std::min(c.sub + 0.42f, 1.0f), c.dark = true; break;
        case ImpactCinematic: c.tail = std::min(c.tail + 0.38f, 1.0f), c.tailBoost = 0.28f; break;
        case ImpactDark: c.dark = true, c.dirt = std::min(c.dirt + 0.2f, 1.0f); break;
        case ImpactTight: c.tail *= 0.28f, c.punch = std::min(c.punch + 0.38f, 1.0f); break;
        case ImpactEpic:
            c.tail = std::min(c.tail + 0.48f, 1.0f), c.sub = std::min(c.sub + 0.25f, 1.0f);
            c.width = 1.72f, c.tailBoost = 0.34f;
            break;
        default: break;
    }
}

/** The Tail macro (0..1) over a style's range of tails, from its shortest to the longest: the
    whole macro is heard, where a floor would make the Tails below it one length. */
float tailAbove(float shortest, float tailMacro)
{
    return shortest + (1.0f - shortest) * tailMacro;
}

/** The Braam's styles; `tailMacro` is the Tail macro as set, which every style's length follows. */
void applyBraamStyle(HitControls& c, int style, float tailMacro)
{
    switch (style)
    {
        case BraamTrailer: c.tailBoost = 0.24f; break;
        case BraamSub: c.sub = 1.0f, c.tail = tailAbove(0.72f, tailMacro); break;
        case BraamBrass: c.brass = true, c.dirt = std::min(c.dirt + 0.18f, 1.0f); break;
        case BraamDirty: c.dark = true, c.dirt = std::min(c.dirt + 0.55f, 1.0f); break;
        case BraamWide: c.width = 1.85f, c.tailBoost = 0.18f; break;
        case BraamShort: c.tail = 0.12f + 0.24f * tailMacro, c.punch = std::min(c.punch + 0.28f, 1.0f); break;
        default: break;
    }
}

HitControls hitControls(const PipelineParams& params)
{
    HitControls c;
    c.braam = params.targetVariant == VariantBraam;
    c.punch = std::clamp(recipeControl(params, &PipelineParams::param1) * profileControl(params, &RenderProfile::punchGain),
                         0.0f, 1.4f);
    c.sub = clampUnit(recipeControl(params, &PipelineParams::param2) * profileControl(params, &RenderProfile::subGain));
    // The tail sets the length, so it stays within its 0..1 range: 0.2 s to 2 s.
    c.tail = clampUnit(recipeControl(params, &PipelineParams::param3));
    c.dirt = recipeControl(params, &PipelineParams::param4);
    if (c.braam)
    {
        const float tailMacro = c.tail;
        c.tail = tailAbove(0.52f, tailMacro); // the Braam lasts 1.136 s at least
        c.sub = std::min(c.sub + 0.25f, 1.0f);
        c.punch *= 0.72f;
        applyBraamStyle(c, params.styleIndex, tailMacro);
    }
    else
        applyImpactStyle(c, params.styleIndex);
    return c;
}

// ---- Region ----------------------------------------------------------------------------------

/** A cut of at least `minimum` + 1 samples inside a buffer of `length`. */
bool usableRange(int64_t start, int64_t end, int64_t minimum, int64_t length)
{
    return start >= 0 && start + minimum < end && end <= length;
}

bool usableRange(const RoleRegion& region, int64_t minimum, int64_t length)
{
    return usableRange(region.startSample, region.endSample, minimum, length);
}

SampleRange braamRange(const SourceDNA& dna, int length, int minimum, double sampleRate)
{
    SampleRange range { 0, length };
    for (const auto role : { RoleTone, RoleBody })
    {
        const auto& region = dna.roleRegions[static_cast<size_t>(role)];
        if (usableRange(region, minimum, length))
        {
            range = { region.startSample, region.endSample };
            break;
        }
    }
    const int longest = truncateSamples(1.65 * sampleRate);
    if (range.end - range.start > longest)
        range.end = range.start + longest;
    return range;
}

/** The hit region, else the hit bounds, else the best segment (transient ones count more),
    else the whole buffer; a candidate that is not usable passes to the next. */
SampleRange impactCandidate(const SourceDNA& dna, int length, int minimum)
{
    const auto& hit = dna.roleRegions[RoleHit];
    if (usableRange(hit, minimum, length))
        return { hit.startSample, hit.endSample };
    if (usableRange(dna.hitStart, dna.hitEnd, minimum, length))
        return { dna.hitStart, dna.hitEnd };
    const SourceSegment* best = nullptr;
    float bestScore = -std::numeric_limits<float>::infinity();
    for (const auto& segment : dna.segments)
    {
        const float score = (segment.transient ? 2.0f : 0.8f) * segment.rms + 0.15f * segment.zeroCrossingRate;
        if (score > bestScore) // the first of equal scores wins
        {
            best = &segment;
            bestScore = score;
        }
    }
    if (best != nullptr && usableRange(best->startSample, best->endSample, minimum, length))
        return { best->startSample, best->endSample };
    return { 0, length };
}

/** Index of the largest absolute sample in [from, to), channel by channel; a later sample wins
    only when strictly larger, so an all-silent range gives from. */
int loudestSample(const juce::AudioBuffer<float>& buffer, int from, int to)
{
    int peak = from;
    float peakValue = 0.0f;
    if (buffer.hasBeenCleared())
        return peak;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = from; i < to; ++i)
            if (std::abs(x[i]) > peakValue)
            {
                peakValue = std::abs(x[i]);
                peak = i;
            }
    }
    return peak;
}

/** 8 ms before the candidate's loudest sample, lasting 90 ms at least (when the source allows),
    up to the candidate's end when that is later, never beyond 580 ms. */
SampleRange impactRange(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna, int minimum, double sampleRate)
{
    const int length = buffer.getNumSamples();
    const auto candidate = impactCandidate(dna, length, minimum);
    const int from = std::clamp(candidate.start, 0, length);
    const int peak = loudestSample(buffer, from, std::clamp(candidate.end, from, length));
    const int64_t start = std::max(peak - truncateSamples(0.008 * sampleRate), 0);
    const int64_t atLeast = start + truncateSamples(0.09 * sampleRate);
    const int64_t end = std::min(start + truncateSamples(0.58 * sampleRate),
                                 std::min(std::max(static_cast<int64_t>(candidate.end), atLeast), static_cast<int64_t>(length)));
    return { static_cast<int>(start), static_cast<int>(std::max(end, start)) };
}

// ---- Layers ----------------------------------------------------------------------------------

/** The transient and body the hit is built from; transientStart is the source sample at which
    the transient begins. */
struct HitLayers
{
    juce::AudioBuffer<float> transient, body;
    int transientStart = 0;
};

/** The Braam takes the map's whole-source blends when the separation is good enough; the
    Impact always splits its own region. */
HitLayers isolateTransient(const juce::AudioBuffer<float>& region, SampleRange range, const SourceDNA& dna,
                           const PipelineParams& params, bool braam, double sampleRate)
{
    HitLayers layers;
    const bool separated = !dna.usedFallbackSplit
                           && dna.separationQuality > profileControl(params, &RenderProfile::layerThreshold)
                           && dna.transientBlend.getNumSamples() > 0;
    if (braam && separated)
    {
        layers.transient = ownedCopy(dna.transientBlend);
        layers.body = ownedCopy(dna.bodyBlend);
        return layers;
    }
    splitTransientBody(region, layers.transient, layers.body, sampleRate);
    layers.transientStart = range.start;
    return layers;
}

/** The Braam's tone region when usable (50 ms at least), else the body when it holds more than
    256 samples, else the region. */
juce::AudioBuffer<float> bodyMaterial(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                      juce::AudioBuffer<float> body, juce::AudioBuffer<float> region, bool braam,
                                      double sampleRate)
{
    const auto& tone = dna.roleRegions[RoleTone];
    if (braam && usableRange(tone, truncateSamples(0.05 * sampleRate), source.getNumSamples()))
        return sliceBuffer(source, tone.startSample, tone.endSample);
    return body.getNumSamples() > 256 ? std::move(body) : std::move(region);
}

juce::AudioBuffer<float> stretchBody(const juce::AudioBuffer<float>& material, int length, const HitControls& c,
                                     const PipelineParams& params, double sampleRate)
{
    GrainSettings grains;
    grains.grainMs = 100.0f * c.tail + 30.0f;
    grains.density = std::clamp(0.7f * profileControl(params, &RenderProfile::spaceGain), 0.35f, 1.0f);
    grains.spray = 0.0f;
    grains.pitchRandom = 0.0f;
    grains.position = 0.3f;
    grains.seed = params.seed;
    return GranularEngine {}.renderCloud(material, length, grains, sampleRate);
}

/** The root the sub is built on: the source's root folded into the sub range (36, C2, when
    there is none), and raised by octaves below C2, where the sub an octave beneath it would
    start under C1 and fall out of hearing. */
int subRootNote(int rootNote)
{
    int note = foldIntoSubRange(rootNote >= 0 ? rootNote : lowestSubRoot);
    while (note < lowestSubRoot)
        note += 12;
    return note;
}

/** A sine from an octave below the sub root, falling an octave over 60 % of the length and
    released over the last 40 %. */
juce::AudioBuffer<float> subLayer(const SourceDNA& dna, int length, const HitControls& c, double sampleRate)
{
    const auto lengthMs = static_cast<float>(c.seconds() * 1000.0);
    ToneSweepSettings sweep;
    sweep.waveform = 0;
    sweep.startHz = 80.0f;
    sweep.endHz = 30.0f;
    sweep.durationMs = 0.6f * lengthMs;
    sweep.level = 0.7f * c.sub;
    sweep.attackMs = 3.0f;
    sweep.releaseMs = 0.4f * lengthMs;
    sweep.curve = 2.0f;
    return renderSubDrop(length, sampleRate, subRootNote(dna.rootNote), 12.0f, sweep);
}

/** Blends a late-falling pitch drop into the head of the body: an even blend at the first
    sample, fading out by the end of the head. */
void dropHeadPitch(juce::AudioBuffer<float>& body, const HitControls& c, int length, double sampleRate)
{
    const int n = std::min(truncateSamples((0.25 * c.tail + 0.05) * sampleRate), length);
    if (n <= 0 || body.getNumSamples() < n || body.hasBeenCleared())
        return;
    const auto pitched = PhaseVocoder {}.shiftGlide(sliceBuffer(body, 0, n), 0.0f, -(12.0f * c.sub + 6.0f), 2.0f);
    if (pitched.getNumChannels() == 0)
        return;
    for (int ch = 0; ch < body.getNumChannels(); ++ch)
    {
        float* y = body.getWritePointer(ch);
        const float* p = pitched.getReadPointer(std::min(ch, pitched.getNumChannels() - 1));
        for (int k = 0; k < n; ++k)
        {
            const float w = static_cast<float>(n - k) / static_cast<float>(n);
            y[k] = (1.0f - 0.5f * w) * y[k] + 0.5f * w * p[k];
        }
    }
}

/** Two channels: the body (a mono one in both), the first transientLength samples of the
    transient at punch + 1, and the sub in both channels. */
juce::AudioBuffer<float> mixHit(const juce::AudioBuffer<float>& body, const juce::AudioBuffer<float>& transient,
                                int transientLength, const juce::AudioBuffer<float>& sub, float punch, int length)
{
    juce::AudioBuffer<float> out(2, length);
    out.clear();
    const int bodyLength = std::min(body.getNumSamples(), length);
    const int hitLength = std::min({ length, transient.getNumSamples(), transientLength });
    for (int c = 0; c < 2; ++c)
    {
        if (bodyLength > 0 && body.getNumChannels() > 0)
            out.addFrom(c, 0, body, std::min(c, body.getNumChannels() - 1), 0, bodyLength);
        if (hitLength > 0 && transient.getNumChannels() > 0)
            out.addFrom(c, 0, transient, std::min(c, transient.getNumChannels() - 1), 0, hitLength, punch + 1.0f);
        if (sub.getNumSamples() > 0)
            out.addFrom(c, 0, sub, 0, 0, std::min(sub.getNumSamples(), length));
    }
    return out;
}

/** The reverb tail (a slowly decaying source gets the larger room), the tone layers and the
    width. */
juce::AudioBuffer<float> addTail(const juce::AudioBuffer<float>& hit, const HitControls& c, const SourceDNA& dna,
                                 const PipelineParams& params, double sampleRate)
{
    const float d = clampUnit(1.0f - dna.decayRate / 60.0f);
    ReverbSettings room;
    room.size = std::min((d * 0.5f + 0.5f) * (c.tail * 0.5f) + 0.3f + 0.35f * c.tailBoost, 0.98f);
    room.damping = c.dark ? 0.78f : 0.5f;
    room.mix = std::min(0.25f * c.tail + 0.15f + c.tailBoost, 0.62f);
    room.predelayMs = 5.0f;
    room.diffusion = 0.7f;
    auto out = Reverb {}.applyReverb(hit, room, sampleRate);

    if ((c.dark || c.brass) && !out.hasBeenCleared())
    {
        const FilterSettings tone = c.brass ? FilterSettings { BandPass, 720.0f, 2.1f }
                                            : FilterSettings { LowPass, c.braam ? 1450.0f : 2400.0f, 0.75f };
        const float blend = c.brass ? 0.48f : 0.36f;
        const auto filtered = BiquadFilter {}.process(out, tone, sampleRate);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            float* x = out.getWritePointer(ch);
            const float* f = filtered.getReadPointer(ch);
            for (int i = 0; i < out.getNumSamples(); ++i)
                x[i] = blend * f[i] + (1.0f - blend) * x[i];
        }
    }
    if (c.width > 1.01f)
        out = applyStereoWidth(out, std::min(c.width * profileControl(params, &RenderProfile::widthGain), 2.0f));
    return out;
}
} // namespace

SampleRange impactRegionRange(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna, double sampleRate,
                              bool braam)
{
    const int length = buffer.getNumSamples();
    const int minimum = truncateSamples(0.025 * sampleRate);
    const auto range = braam ? braamRange(dna, length, minimum, sampleRate) : impactRange(buffer, dna, minimum, sampleRate);
    return usableRange(range.start, range.end, minimum, length) ? range : SampleRange { 0, length };
}

juce::AudioBuffer<float> chooseImpactRegion(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna,
                                            double sampleRate, bool braam)
{
    const auto range = impactRegionRange(buffer, dna, sampleRate, braam);
    return sliceBuffer(buffer, range.start, range.end);
}

void layerSourceHit(juce::AudioBuffer<float>& transient, int transientStart, const juce::AudioBuffer<float>& source,
                    int hitStart, int hitEnd, float punch, double sampleRate)
{
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(hitEnd) - hitStart, truncateSamples(0.05 * sampleRate));
    const int channels = std::min(source.getNumChannels(), transient.getNumChannels());
    const int64_t offset = static_cast<int64_t>(hitStart) - transientStart;
    // Hit samples j that lie inside the source and land inside the transient.
    const int64_t first = std::max<int64_t>({ 0, -offset, -static_cast<int64_t>(hitStart) });
    const int64_t last = std::min({ count, transient.getNumSamples() - offset, source.getNumSamples() - static_cast<int64_t>(hitStart) });
    if (first >= last || source.hasBeenCleared())
        return;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = source.getReadPointer(c);
        float* y = transient.getWritePointer(c);
        for (int64_t j = first; j < last; ++j)
            y[offset + j] += punch * x[hitStart + j] * 0.5f;
    }
}

PipelineResult ImpactPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                      const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                      const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    if (source.getNumSamples() == 0)
        return run.failure("Invalid source");
    const auto c = hitControls(params);
    // The source's channels are split and stretched; the result has two.
    const int length = run.ownLength(source, sampleRate, c.seconds() * sampleRate, 2);
    if (length == 0)
        return run.failure();

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto range = impactRegionRange(source, dna, sampleRate, c.braam);
    auto region = sliceBuffer(source, range.start, range.end);

    if (!run.beginStage(0.15f, "Isolating source transient..."))
        return run.failure();
    auto layers = isolateTransient(region, range, dna, params, c.braam, sampleRate);

    if (!run.beginStage(0.25f, "Enhancing source transient..."))
        return run.failure();
    auto transient = TransientShaperSettings { 5.0f, 50.0f }.shapeTransients(layers.transient, c.punch, sampleRate);
    if (dna.hasStrongHit && dna.hitStart < dna.hitEnd)
        layerSourceHit(transient, layers.transientStart, source, dna.hitStart, dna.hitEnd, c.punch, sampleRate);
    const int transientLength = truncateSamples(
        (0.025 * static_cast<double>(profileControl(params, &RenderProfile::punchGain)) + 0.035) * sampleRate);

    if (!run.beginStage(0.35f, "Stretching source body..."))
        return run.failure();
    auto body = stretchBody(bodyMaterial(source, dna, std::move(layers.body), std::move(region), c.braam, sampleRate),
                            length, c, params, sampleRate);

    if (!run.beginStage(0.5f, "Adding sub..."))
        return run.failure();
    const auto sub = c.sub > 0.05f ? subLayer(dna, length, c, sampleRate) : juce::AudioBuffer<float>();

    if (!run.beginStage(0.6f, "Pitch drop..."))
        return run.failure();
    dropHeadPitch(body, c, length, sampleRate);

    if (!run.beginStage(0.7f, "Adding saturation..."))
        return run.failure();
    if (c.dirt > 0.1f)
    {
        saturate(body, 4.0f * c.dirt + 1.0f, 1.0f);
        // The curve is symmetric, but a lopsided waveform comes out of it with an offset.
        cutSubsonic(body, sampleRate, dcCutHz, false);
    }
    auto hit = mixHit(body, transient, transientLength, sub, c.punch, length);

    if (!run.beginStage(0.82f, "Adding tail..."))
        return run.failure();
    hit = addTail(hit, c, dna, params, sampleRate);

    if (!run.beginStage(0.9f, "Source character..."))
        return run.failure();
    const float character = profileControl(params, &RenderProfile::characterAmount);
    if (character > 0.3f)
        hit = applySpectralGains(hit, dna.averageSpectrum.data(), (character - 0.3f) * 0.4f);

    run.reportStage(0.95f, "Peak limiting...");
    edgeFades(hit, sampleRate, 5.0f);
    normalisePeakDb(hit, -1.0f);
    return run.complete(std::move(hit));
}
} // namespace orvo
