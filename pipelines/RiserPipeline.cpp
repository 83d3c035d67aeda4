#include "pipelines/RiserPipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/GranularEngine.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/Random.h"
#include "dsp/Reverb.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/StereoWidth.h"
#include "dsp/TimePitch.h"
#include "dsp/Units.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

namespace orvo
{
namespace
{
constexpr int curvePoints = 64;
constexpr int sweepPoints = 128;
constexpr double buildDb = 6.0;
constexpr double maxTiltDb = 60.0;
constexpr double liftRatio = 1.25;         // the last quarter's spectral centroid over the first's
constexpr float liftOpensAt = 0.75f;       // of the length: from here the sound is left as it is
constexpr float highestLiftStartHz = 8000.0f;
constexpr float lowestLiftStartHz = 125.0f;
constexpr float lowestThinningHz = 80.0f;
constexpr float highestThinningHz = 2560.0f;
constexpr double soundingBelowLoudestDb = 24.0;

/** What one render reads of the recipe, every value finite. */
struct RiserControls
{
    float intensity = 0.0f; // I, limited to 0..1: beyond it the glide would pass the shifter's
                            // +-96 semitones and come back empty
    int style = RiserClean;
    PipelineParams params;
    bool percussive = false;
};

RiserControls riserControls(const PipelineParams& params, bool percussive)
{
    RiserControls controls;
    controls.params = withFiniteControls(params);
    controls.intensity = clampUnit(controls.params.intensity);
    controls.style = controls.params.styleIndex;
    controls.percussive = percussive;
    return controls;
}

/** `points` values f(x) for x = j / (points - 1). */
template <typename Shape>
std::vector<float> curveOf(int points, Shape shape)
{
    std::vector<float> curve(static_cast<size_t>(points));
    for (int j = 0; j < points; ++j)
        curve[static_cast<size_t>(j)] = shape(static_cast<float>(j) / static_cast<float>(points - 1));
    return curve;
}

/** Adds count samples of the layer into dest; dest channel i takes layer channel min(i, last). */
void addLayer(juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& layer, float gain, int count)
{
    const int layerChannels = layer.getNumChannels();
    const int n = std::min({ count, dest.getNumSamples(), layer.getNumSamples() });
    if (layerChannels == 0 || n <= 0)
        return;
    for (int c = 0; c < dest.getNumChannels(); ++c)
        dest.addFrom(c, 0, layer, std::min(c, layerChannels - 1), 0, n, gain);
}

/** The buffer at exactly `length` samples, or the buffer itself when no engine gets there. */
juce::AudioBuffer<float> stretchedOrAsIs(juce::AudioBuffer<float> buffer, int length, double sampleRate,
                                         const TimePitchOptions& options)
{
    auto stretched = stretchToLength(buffer, length, sampleRate, options);
    return stretched.audio.getNumSamples() == length ? std::move(stretched.audio) : std::move(buffer);
}

// ---- Source parts ----------------------------------------------------------------------------

struct TransientAndBody
{
    juce::AudioBuffer<float> transient, body;
};

/** The map's blends, cut by the same region, when the map separated them well; else the
    region split here. A body too short to stretch is the whole region. */
TransientAndBody separateTransients(const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& region,
                                    const SourceDNA& dna, const RiserControls& controls, double sampleRate)
{
    TransientAndBody parts;
    const int length = source.getNumSamples();
    const bool useBlends = !dna.usedFallbackSplit && dna.separationQuality > controls.params.profile.layerThreshold
                           && dna.transientBlend.getNumSamples() == length && dna.bodyBlend.getNumSamples() == length;
    if (useBlends)
    {
        parts.transient = chooseRiserRegion(dna.transientBlend, dna, sampleRate);
        parts.body = chooseRiserRegion(dna.bodyBlend, dna, sampleRate);
    }
    else
        splitTransientBody(region, parts.transient, parts.body, sampleRate);
    if (parts.body.getNumSamples() < 128)
        parts.body = ownedCopy(region);
    return parts;
}

// ---- Bed -------------------------------------------------------------------------------------

TimePitchOptions bedStretchOptions(const SourceDNA& dna, const RiserControls& controls)
{
    TimePitchOptions options;
    options.mode = controls.params.profile.preferSegmentStretch || controls.percussive ? 2 : 1;
    options.preserveFormants = false;
    options.highQuality = true;
    options.formantBaseHz = dna.fundamentalHz;
    return options;
}

/** The body stretched to a few times its length (the whole output when that is longer),
    tiled along the output and rising. */
void addBed(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& body, const SourceDNA& dna,
            const RiserControls& controls, double sampleRate)
{
    const int bodyLength = body.getNumSamples();
    if (bodyLength <= 256)
        return;
    const int total = work.getNumSamples();
    const int grown = truncateSamples(static_cast<float>(bodyLength) * (controls.percussive ? 2.2f : 3.5f));
    const int target = grown > total ? total : std::max(grown, std::min(truncateSamples(0.2 * sampleRate), total));
    auto bed = fitChannels(stretchedOrAsIs(ownedCopy(body), target, sampleRate, bedStretchOptions(dna, controls)),
                           work.getNumChannels());
    edgeFades(bed, sampleRate, 12.0f);
    const float gain = std::min((0.12f * controls.intensity + 0.38f) * controls.params.profile.spaceGain, 0.75f);
    tileLayerWithFades(work, bed, gain, sampleRate);
}

/** Noisy material also sustains one spectrum of its body under the whole output. */
void addFrozenLayer(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& body, const SourceDNA& dna,
                    const RiserControls& controls, double sampleRate)
{
    if (!dna.isNoisy || body.getNumSamples() < 4096)
        return;
    const int total = work.getNumSamples();
    auto frozen = SpectralProcessor {}.freeze(body, total, 0.6f);
    if (frozen.getNumSamples() != total || frozen.getNumChannels() < 1)
        return;
    frozen = fitChannels(std::move(frozen), work.getNumChannels());
    edgeFades(frozen, sampleRate, 12.0f);
    addLayer(work, frozen, 0.22f * controls.params.param2 + 0.28f, total);
}

// ---- Grains and swell ------------------------------------------------------------------------

GrainSettings cloudSettings(const RiserControls& controls)
{
    const float intensity = controls.intensity;
    const auto& profile = controls.params.profile;
    GrainSettings settings;
    settings.grainMs = 150.0f * intensity + 70.0f;
    settings.density = std::min((0.35f * intensity + 0.55f) * profile.densityGain, 1.0f);
    settings.spray = (controls.percussive ? 0.38f : 0.24f) * profile.densityGain;
    settings.pitchRandom = (0.16f * intensity + 0.06f) * profile.textureGain;
    settings.position = 0.5f;
    settings.seed = controls.params.seed;
    if (controls.style == RiserWide)
    {
        settings.spray = 0.45f;
        settings.pitchRandom += 0.08f;
    }
    else if (controls.style == RiserPsy)
    {
        settings.grainMs *= 0.55f;
        settings.density = std::min(settings.density + 0.18f, 1.0f);
    }
    else if (controls.style == RiserCinematic)
    {
        settings.grainMs *= 1.65f;
        settings.pitchRandom *= 0.45f;
    }
    return settings;
}

/** Where the region sounds, as shares of its length: from its first to its last 10 ms within
    24 dB of its loudest; all of it when it is silent or shorter than 40 ms. */
std::pair<float, float> soundingSpan(const juce::AudioBuffer<float>& region, double sampleRate)
{
    const int block = std::max(1, truncateSamples(0.01 * sampleRate));
    const auto levels = blockLevelsDb(region, block);
    if (levels.size() < 4)
        return { 0.0f, 1.0f };
    const double floor = *std::max_element(levels.begin(), levels.end()) - soundingBelowLoudestDb;
    const auto sounds = [floor](double level) { return level >= floor; };
    const auto first = static_cast<int>(std::find_if(levels.begin(), levels.end(), sounds) - levels.begin());
    const auto last = static_cast<int>(levels.rend() - std::find_if(levels.rbegin(), levels.rend(), sounds));
    const int lead = region.getNumSamples() % block; // the blocks are counted back from the end
    const auto length = static_cast<float>(region.getNumSamples());
    return { static_cast<float>(lead + first * block) / length, static_cast<float>(lead + last * block) / length };
}

/** A grain cloud of the region that takes over more and more of the output: its share rises
    from 0.45 towards 0.92 along the output. The grains read where the region sounds, so that a
    region that fades in or out does not leave the riser ending in its silence; percussive
    material keeps them between 18 % and 82 % of that, away from the hit and the silence after
    it. */
void crossfadeCloud(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& region,
                    const RiserControls& controls, double sampleRate)
{
    const int total = work.getNumSamples();
    const auto span = soundingSpan(region, sampleRate);
    const float from = span.first, to = span.second;
    const auto readPositions = curveOf(curvePoints, [&](float x) {
        return from + (to - from) * (controls.percussive ? std::clamp(0.64f * x + 0.18f, 0.0f, 1.0f) : x);
    });
    const auto cloud = fitChannels(GranularEngine {}.renderCloudAlongCurve(region, total, readPositions,
                                                                           cloudSettings(controls), sampleRate),
                                   work.getNumChannels());
    const int cloudChannels = cloud.getNumChannels();
    if (cloudChannels == 0 || cloud.getNumSamples() != total)
        return;
    const float rise = 0.2f * controls.intensity + 0.35f;
    const float scale = 0.18f * controls.params.profile.densityGain + 0.88f;
    const float last = static_cast<float>(std::max(total - 1, 1));
    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        const float* grains = cloud.getReadPointer(std::min(c, cloudChannels - 1));
        float* x = work.getWritePointer(c);
        for (int k = 0; k < total; ++k)
        {
            const float w = std::clamp((static_cast<float>(k) / last * rise + 0.45f) * scale, 0.0f, 0.92f);
            x[k] = w * grains[k] + (1.0f - w) * x[k];
        }
    }
}

/** The transient reversed and stretched to at least 0.35 s (at most the output), rising into
    the last sample of the output. */
void addReverseSwell(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& transient,
                     const RiserControls& controls, double sampleRate)
{
    const int transientLength = transient.getNumSamples();
    if (transientLength <= 64)
        return;
    const int total = work.getNumSamples();
    const int64_t grown = std::min<int64_t>(6 * int64_t { transientLength }, truncateSamples(1.4 * sampleRate));
    const int length = static_cast<int>(std::min<int64_t>(total, std::max<int64_t>(truncateSamples(0.35 * sampleRate), grown)));
    TimePitchOptions options;
    options.mode = 2;
    options.highQuality = true;
    auto swell = ownedCopy(transient);
    swell.reverse(0, transientLength);
    swell = fitChannels(stretchedOrAsIs(std::move(swell), length, sampleRate, options), work.getNumChannels());
    edgeFades(swell, sampleRate, 18.0f);
    addRampedLayer(work, swell, total - swell.getNumSamples(),
                   (0.16f * controls.intensity + 0.12f) * controls.params.profile.punchGain);
}

// ---- Pitch, filter, texture, space -----------------------------------------------------------

float glideEndSemitones(const RiserControls& controls)
{
    const float end = 12.0f * controls.intensity + 12.0f;
    switch (controls.style)
    {
        case RiserDark: return end * 0.5f;
        case RiserUplift: return end + 7.0f;
        case RiserPsy: return 7.0f;
        case RiserCinematic: return end * 0.72f;
        default: return end;
    }
}

/** The pitch rises from unshifted to the glide's end along the Rise Curve. */
void applyPitchRamp(juce::AudioBuffer<float>& work, const RiserControls& controls)
{
    work = PhaseVocoder {}.shiftGlide(work, 0.0f, glideEndSemitones(controls), controls.params.param4);
}

struct Sweep
{
    int type = HighPass;
    float startHz = 0.0f, finishHz = 0.0f;
};

Sweep sweepOf(const RiserControls& controls)
{
    const auto& params = controls.params;
    const float lift = std::clamp(0.12f * params.profile.toneTilt + params.param1, 0.0f, 1.0f);
    switch (controls.style)
    {
        case RiserDark: return { LowPass, 2000.0f, 8000.0f }; // dark, yet opening as a riser must
        case RiserUplift: return { HighPass, 30.0f, 1800.0f * lift + 1600.0f };
        case RiserPsy: return { HighPass, 180.0f, 1800.0f * lift + 2200.0f };
        default: return { HighPass, 50.0f, 600.0f * lift + 200.0f };
    }
}

void applyFilterSweep(juce::AudioBuffer<float>& work, const RiserControls& controls, double sampleRate)
{
    const auto sweep = sweepOf(controls);
    const auto cutoffs = curveOf(sweepPoints, [&](float x) { return sweep.startHz + x * (sweep.finishHz - sweep.startHz); });
    const float q = 0.5f * controls.intensity + 0.707f + (controls.style == RiserPsy ? 0.9f : 0.0f);
    work = BiquadFilter {}.processSwept(work, cutoffs, sweep.type, q, sampleRate);
}

/** Noise shaped like the region's spectrum, fading in quadratically and swept by the riser's
    filter as the rest was: unswept, the noise of a low region would grow into a rumble that
    darkens the riser's end. */
void addTexture(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& region, const RiserControls& controls,
                double sampleRate)
{
    const auto& params = controls.params;
    const float amount = std::clamp(params.profile.densityGain * params.param2, 0.0f, 1.0f);
    if (!(amount > 0.1f))
        return;
    const int total = work.getNumSamples();
    auto texture = smearSpectrum(region, total, static_cast<int32_t>(rnd::offsetSeed(params.seed, 1)));
    if (texture.getNumChannels() == 0)
        return;
    applyGainCurve(texture, curveOf(curvePoints, [&](float x) { return x * x * amount * 0.3f; }));
    texture = fitChannels(std::move(texture), 2);
    applyFilterSweep(texture, controls, sampleRate);
    addLayer(work, texture, 1.0f, total);
}

/** A reverb whose size and wet share grow along the output. */
void applyReverbSwell(juce::AudioBuffer<float>& work, const RiserControls& controls, double sampleRate)
{
    const bool cinematic = controls.style == RiserCinematic;
    const auto sizes = curveOf(curvePoints, [&](float x) { return std::min(0.65f * x + 0.3f + (cinematic ? 0.12f : 0.0f), 0.98f); });
    const auto mixes = curveOf(curvePoints, [&](float x) { return (cinematic ? 0.88f : 0.7f) * x * controls.intensity; });
    const ReverbSettings settings { 0.5f, 0.4f, 0.5f, 15.0f, 0.8f };
    work = Reverb {}.applyReverbAutomated(work, sizes, mixes, settings, sampleRate);
}

/** The first two channels only, their side signal scaled from 0.5 up to the Width's end; Psy
    adds a tremolo that speeds up from 8 to 64 cycles over the output. */
juce::AudioBuffer<float> expandStereo(const juce::AudioBuffer<float>& work, const RiserControls& controls)
{
    const auto& params = controls.params;
    const int total = work.getNumSamples();
    const float widthEnd = std::min((params.param3 + 1.0f + (controls.style == RiserWide ? 0.45f : 0.0f))
                                        * params.profile.widthGain,
                                    2.0f);
    const auto widths = curveOf(curvePoints, [&](float x) { return 0.5f + x * (widthEnd - 0.5f); });

    juce::AudioBuffer<float> stereo(2, total);
    float* mid = stereo.getWritePointer(0);
    float* side = stereo.getWritePointer(1);
    encodeMidSide(work.getReadPointer(0), work.getReadPointer(1), mid, side, total);
    for (int k = 0; k < total; ++k)
        side[k] *= curveValueAt(widths, k, total);
    decodeMidSide(mid, side, mid, side, total);

    const float last = static_cast<float>(std::max(total - 1, 1));
    if (controls.style == RiserPsy)
        for (int c = 0; c < 2; ++c)
        {
            float* x = stereo.getWritePointer(c);
            for (int k = 0; k < total; ++k)
            {
                const float t = static_cast<float>(k) / last;
                x[k] *= 0.72f + 0.28f * (0.5f + 0.5f * std::sin(juce::MathConstants<float>::twoPi * t * (28.0f * t + 8.0f)));
            }
        }
    return stereo;
}

/** The build the stages intend, kept against the source's own course: a loud start (a hit, a
    note that decays) or a body thinned by the rising high-pass would otherwise outweigh the
    rising curves. When the last quarter is less than buildDb louder than the first, the sound is
    tilted, evenly in decibels from a cut at the start to the untouched end, by what the quarters
    lack (at most maxTiltDb over the length). Only the course changes: every hit and swell within
    it keeps its shape. */
void keepTheBuild(juce::AudioBuffer<float>& work)
{
    const int length = work.getNumSamples();
    const auto quarters = blockLevelsDb(work, length / 4);
    if (quarters.size() != 4 || quarters[3] <= quarters[0] - maxTiltDb)
        return; // nothing at the end to build towards
    // The quarters' centres lie three quarters of the length apart.
    const double tilt = std::min((buildDb - (quarters[3] - quarters[0])) / 0.75, maxTiltDb);
    if (!(tilt > 0.0))
        return;
    const float last = static_cast<float>(std::max(length - 1, 1));
    std::vector<float> gains(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k)
        gains[static_cast<size_t>(k)] = dbToGain(static_cast<float>(-tilt) * (1.0f - static_cast<float>(k) / last));
    for (int c = 0; c < work.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply(work.getWritePointer(c), gains.data(), length);
}

/** The sound darkened from its start by a low-pass that opens, evenly in octaves, from
    startHz to the top of the band at liftOpensAt of the length; from there on it is the sound
    itself, taken over within 10 ms. */
juce::AudioBuffer<float> openingLowPass(const juce::AudioBuffer<float>& work, float startHz, double sampleRate)
{
    const int length = work.getNumSamples();
    const float openHz = static_cast<float>(0.45 * sampleRate);
    const auto cutoffs = curveOf(sweepPoints, [&](float x) {
        return startHz * std::pow(openHz / startHz, std::min(x / liftOpensAt, 1.0f));
    });
    auto opened = BiquadFilter {}.processSwept(work, cutoffs, LowPass, 0.707f, sampleRate);
    const int open = truncateSamples(static_cast<double>(liftOpensAt) * length);
    const int handover = std::min(truncateSamples(0.01 * sampleRate), open);
    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        const float* dry = work.getReadPointer(c);
        float* y = opened.getWritePointer(c);
        for (int k = open - handover; k < length; ++k)
        {
            const float w = k >= open ? 1.0f : static_cast<float>(k - (open - handover)) / static_cast<float>(handover);
            y[k] = w * dry[k] + (1.0f - w) * y[k];
        }
    }
    return opened;
}

/** The sound thinned towards its end by a high-pass that leaves its first quarter and then
    rises, evenly in octaves, from the bottom of hearing to endHz at its last sample. */
juce::AudioBuffer<float> risingHighPass(const juce::AudioBuffer<float>& work, float endHz, double sampleRate)
{
    const auto floorHz = static_cast<float>(hearingFloorHz);
    const auto cutoffs = curveOf(sweepPoints, [&](float x) {
        return floorHz * std::pow(endHz / floorHz, std::max(x - 0.25f, 0.0f) / 0.75f);
    });
    return BiquadFilter {}.processSwept(work, cutoffs, HighPass, 0.707f, sampleRate);
}

void finalise(juce::AudioBuffer<float>& work, const RiserControls& controls, double sampleRate)
{
    fadeInMs(work, sampleRate, controls.style == RiserCinematic ? 500.0f : 100.0f);
    fadeOutMs(work, sampleRate, 50.0f);
    normalisePeakDb(work, -3.0f);
    edgeFades(work, sampleRate, 5.0f);
}

bool isUsableRegion(const RoleRegion& region, int bufferLength, int minimum)
{
    return region.startSample >= 0 && int64_t { region.startSample } + minimum < region.endSample
           && region.endSample <= bufferLength;
}
} // namespace

void keepRiserLift(juce::AudioBuffer<float>& work, double sampleRate)
{
    const int length = work.getNumSamples();
    const int quarter = length / 4;
    if (quarter < 1 || work.hasBeenCleared() || !isUsableRate(sampleRate))
        return;
    const auto first = [&](const juce::AudioBuffer<float>& b) { return spectralCentroidHz(b, 0, quarter, sampleRate); };
    const auto last = [&](const juce::AudioBuffer<float>& b) {
        return spectralCentroidHz(b, length - quarter, quarter, sampleRate);
    };
    const auto lifts = [&](const juce::AudioBuffer<float>& b) { return last(b) >= liftRatio * first(b); };
    if (!(last(work) > 0.0) || lifts(work))
        return;
    // The start darkened by the highest cutoff, halving, that is enough...
    juce::AudioBuffer<float> lifted;
    for (float startHz = highestLiftStartHz; startHz >= lowestLiftStartHz; startHz *= 0.5f)
    {
        lifted = openingLowPass(work, startHz, sampleRate);
        if (lifts(lifted))
            break;
    }
    // ... and where even the lowest is not (the end itself holds only lows), the end thinned too.
    if (!lifts(lifted))
    {
        const auto darkened = std::move(lifted);
        for (float endHz = lowestThinningHz; endHz <= highestThinningHz; endHz *= 2.0f)
        {
            lifted = risingHighPass(darkened, endHz, sampleRate);
            if (lifts(lifted))
                break;
        }
    }
    work = std::move(lifted);
}

juce::AudioBuffer<float> chooseRiserRegion(const juce::AudioBuffer<float>& buffer, const SourceDNA& dna,
                                           double sampleRate)
{
    const int minimum = truncateSamples(0.06 * sampleRate);
    const bool hitLike = dna.isPercussive || dna.sourceClass == Kick || dna.sourceClass == SnareClap
                         || dna.sourceClass == ImpactClass;
    // Hit-like material tries its Tone region first, before the order every source follows.
    constexpr RegionRole order[] { RoleTone, RoleTexture, RoleBody, RoleTone };
    for (size_t i = hitLike ? 0 : 1; i < std::size(order); ++i)
    {
        const auto& region = dna.roleRegions[static_cast<size_t>(order[i])];
        if (isUsableRegion(region, buffer.getNumSamples(), minimum))
            return sliceBuffer(buffer, region.startSample, region.endSample);
    }
    return ownedCopy(buffer);
}

void sweepRiserFilter(juce::AudioBuffer<float>& work, const PipelineParams& params, double sampleRate)
{
    applyFilterSweep(work, riserControls(params, false), sampleRate);
}

void tileLayerWithFades(juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& layer, float gain,
                        double sampleRate)
{
    const int destLength = dest.getNumSamples();
    const int layerLength = layer.getNumSamples();
    const int layerChannels = layer.getNumChannels();
    if (destLength == 0 || layerLength < 17 || layerChannels == 0 || !(gain > 0.0f))
        return;
    const int fade = std::max(8, std::min(layerLength / 3, truncateSamples(0.025 * sampleRate)));
    const int step = std::max(1, layerLength - fade);
    const float quarter = juce::MathConstants<float>::halfPi / static_cast<float>(fade);
    const float last = static_cast<float>(std::max(destLength - 1, 1));
    for (int64_t start = 0; start < destLength; start += step)
    {
        const int p = static_cast<int>(start);
        const int n = std::min(layerLength, destLength - p);
        for (int c = 0; c < dest.getNumChannels(); ++c)
        {
            const float* x = layer.getReadPointer(std::min(c, layerChannels - 1));
            float* y = dest.getWritePointer(c, p);
            for (int k = 0; k < n; ++k)
            {
                float weight = k < fade ? std::sin(static_cast<float>(k) * quarter) : 1.0f;
                if (k > n - fade)
                    weight *= std::sin(static_cast<float>(n - k) * quarter);
                const float rise = 0.35f + 0.65f * static_cast<float>(p + k) / last;
                y[k] += rise * gain * x[k] * weight;
            }
        }
    }
}

void addRampedLayer(juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& layer, int offset, float gain)
{
    const int layerChannels = layer.getNumChannels();
    if (layer.getNumSamples() == 0 || layerChannels == 0 || !(gain > 0.0f))
        return;
    const int start = std::clamp(offset, 0, dest.getNumSamples());
    const int n = std::min(layer.getNumSamples(), dest.getNumSamples() - start);
    if (n < 1)
        return;
    const float last = static_cast<float>(std::max(n - 1, 1));
    for (int c = 0; c < dest.getNumChannels(); ++c)
    {
        const float* x = layer.getReadPointer(std::min(c, layerChannels - 1));
        float* y = dest.getWritePointer(c, start);
        for (int k = 0; k < n; ++k)
        {
            const float ramp = static_cast<float>(k) / last;
            y[k] += ramp * ramp * gain * x[k];
        }
    }
}

PipelineResult RiserPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                     const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                     const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    // Every channel of the source is worked on, and a mono source is widened to stereo.
    const int channels = std::max(2, source.getNumChannels());
    const int length = run.targetLength(source, params, sampleRate, channels);
    if (length == 0)
        return run.failure();

    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto controls = riserControls(params, dna.isPercussive);
    const auto region = chooseRiserRegion(source, dna, sampleRate);

    if (!run.beginStage(0.05f, "Separating transients..."))
        return run.failure();
    const auto parts = separateTransients(source, region, dna, controls, sampleRate);

    if (!run.beginStage(0.15f, "Building source bed..."))
        return run.failure();
    juce::AudioBuffer<float> work(channels, length);
    work.clear();
    addBed(work, parts.body, dna, controls, sampleRate);
    addFrozenLayer(work, parts.body, dna, controls, sampleRate);

    if (!run.beginStage(0.3f, "Adding granular layer..."))
        return run.failure();
    crossfadeCloud(work, region, controls, sampleRate);
    addReverseSwell(work, parts.transient, controls, sampleRate);

    if (!run.beginStage(0.45f, "Applying pitch ramp..."))
        return run.failure();
    applyPitchRamp(work, controls);

    if (!run.beginStage(0.55f, "Filter sweep..."))
        return run.failure();
    applyFilterSweep(work, controls, sampleRate);

    if (!run.beginStage(0.65f, "Adding texture..."))
        return run.failure();
    addTexture(work, region, controls, sampleRate);

    if (!run.beginStage(0.75f, "Reverb swell..."))
        return run.failure();
    applyReverbSwell(work, controls, sampleRate);

    if (!run.beginStage(0.85f, "Stereo expansion..."))
        return run.failure();
    work = expandStereo(work, controls);

    run.reportStage(0.95f, "Finalizing...");
    keepRiserLift(work, sampleRate);
    keepTheBuild(work);
    finalise(work, controls, sampleRate);
    return run.complete(std::move(work));
}
} // namespace orvo
