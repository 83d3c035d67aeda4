/*
 * Renders one loop by passing a working buffer through a fixed chain: chord cloud, body cloud,
 * pad, source spectrum, drift, smear, reverb, widening, pulse, tape drive, seam and peak level.
 * The helpers either return a replacement buffer or edit the working one in place, and they take
 * their settings from AtmosphereControls and from the recipe and profile lookups. The source map
 * supplies the pitch, body range, harmonic layer and spectrum that tie the result to the source.
 * Order matters: the body cloud goes in before the buffer is brought to two channels, and the seam
 * and peak steps come after the stages that change level over time.
 */
#include "pipelines/AtmospherePipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/Filters.h"
#include "dsp/GranularEngine.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/Reverb.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/StereoWidth.h"
#include "dsp/Synthesis.h"
#include "dsp/Units.h"
#include "pipelines/RecipeControls.h"
#include "pipelines/SourceMaterial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orvo
{
namespace
{
// The values double as recipe style indices and as row numbers of chordIntervals, so a new or
// moved style has to change both in step.
enum AtmosphereStyle : int
{
    AtmosphereSoft = 0,
    AtmosphereDark = 1,
    AtmosphereAir = 2,
    AtmosphereDrone = 3,
    AtmosphereAmbience = 4,
    AtmosphereCinematic = 5
};

// An index in the Ambience Loop's own style list, compared before that list is mapped onto the
// Atmosphere styles.
constexpr int ambienceTapeStyle = 2;

/** One grain voice per interval, in semitones above the root. */
constexpr std::array<std::array<int, 4>, 6> chordIntervals { {
    { 0, 4, 7, 11 },  // Soft
    { 0, 3, 6, 10 },  // Dark
    { 0, 7, 12, 19 }, // Air
    { 0, 0, 12, 12 }, // Drone
    { 0, 2, 7, 9 },   // Ambience
    { 0, 3, 7, 14 },  // Cinematic
} };

/** The recipe as the stages read it. */
struct AtmosphereControls
{
    int style = 0;      // the Atmosphere style, the Ambience Loop's mapped onto it
    bool tape = false;  // the Ambience Loop's Tape style
    bool locked = false; // key mode 2: the root is the recipe's
    int root = 60;
    float density = 0.0f, motion = 0.0f, blur = 0.0f, air = 0.0f; // param1..param4
};

// Tape is decided from the unmapped index, because the mapped style no longer tells which Ambience
// style was chosen. The locked flag looks at the key mode alone; blendBodyCloud and padPitchHz
// also ask for a recipe root of 0 or more.
AtmosphereControls atmosphereControls(const PipelineParams& params, const SourceDNA& dna)
{
    AtmosphereControls c;
    // The clamp keeps a recipe style outside 0..5 from indexing beyond the six chord rows.
    const int style = std::clamp(params.styleIndex, 0, 5);
    const bool ambience = params.targetVariant == VariantAmbienceLoop;
    c.style = ambience ? AmbienceStyleMap[static_cast<size_t>(style)] : style;
    c.tape = ambience && style == ambienceTapeStyle;
    c.locked = params.keyMode == 2;
    c.root = resolveRootNote(params.rootNote, dna.rootNote, 60);
    c.density = recipeControl(params, &PipelineParams::param1);
    c.motion = recipeControl(params, &PipelineParams::param2);
    c.blur = recipeControl(params, &PipelineParams::param3);
    c.air = recipeControl(params, &PipelineParams::param4);
    return c;
}

// Sets the grain settings shared by the chord cloud and the body cloud. General controls give the
// starting values and the style then scales or replaces them, so the style has the last word.
GrainSettings cloudGrains(const PipelineParams& params, const AtmosphereControls& c)
{
    GrainSettings grains;
    // With density and smoothness both at 0.5 this is (0.36 + 0.72) * (400 + 200) = 648 ms, which
    // the Drone style then stretches by 1.75 to 1134 ms.
    grains.grainMs = (0.72f * recipeControl(params, &PipelineParams::smoothness) + 0.72f) * (800.0f * c.density + 200.0f);
    grains.density = std::clamp((0.4f * c.density + 0.5f) * profileControl(params, &RenderProfile::densityGain)
                                    * (0.55f * recipeControl(params, &PipelineParams::density) + 0.65f),
                                0.15f, 1.0f);
    grains.spray = clampUnit((0.3f * c.motion + 0.3f) * profileControl(params, &RenderProfile::textureGain)
                             + 0.18f * recipeControl(params, &PipelineParams::ghostNotes));
    grains.pitchRandom = 0.035f * recipeControl(params, &PipelineParams::hatPerc) + 0.05f;
    grains.position = 0.5f;
    grains.seed = params.seed;
    // These changes follow the clamps above. Ambience and Cinematic therefore cap their additions
    // at 1 again, Dark can take the density down to 0.15 * 0.82 = 0.123, and Drone discards the
    // computed density for a fixed 0.92.
    switch (c.style)
    {
        case AtmosphereSoft: grains.grainMs *= 1.3f, grains.pitchRandom *= 0.45f; break;
        case AtmosphereDark: grains.density *= 0.82f; break;
        case AtmosphereAir: grains.grainMs *= 0.68f, grains.spray += 0.16f; break;
        case AtmosphereDrone: grains.grainMs *= 1.75f, grains.density = 0.92f; break;
        case AtmosphereAmbience: grains.spray = std::min(grains.spray + 0.28f, 1.0f); break;
        case AtmosphereCinematic: grains.grainMs *= 1.45f, grains.density = std::min(grains.density + 0.12f, 1.0f); break;
        default: break;
    }
    return grains;
}

/** The harmonic layer when the map separated it well, it carries enough of the source and the
    style wants tone (Air and Ambience keep the source's noise). */
const juce::AudioBuffer<float>& cloudBase(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                          const PipelineParams& params, const AtmosphereControls& c)
{
    // The equal length matters because the body range and recipe regions are sample positions in
    // the source and are later applied to whichever buffer is returned here.
    const bool useLayer = separatedWell(dna, params) && dna.harmonicShare > 0.05f
                          && dna.harmonicLayer.getNumSamples() == source.getNumSamples()
                          && c.style != AtmosphereAir && c.style != AtmosphereAmbience;
    return useLayer ? dna.harmonicLayer : source;
}

/** What the chord cloud reads: the joined recipe regions when they are in use and long enough;
    else, for a base that is the source, its texture region, or the body blend the profile
    prefers; else the base. An excerpt it cuts is kept in `excerpt`. */
const juce::AudioBuffer<float>& cloudMaterial(const juce::AudioBuffer<float>& source,
                                              const juce::AudioBuffer<float>& base, const SourceDNA& dna,
                                              const PipelineParams& params, juce::AudioBuffer<float>& excerpt)
{
    if (params.useSourceRegion && params.regionCount > 0)
    {
        // The joined audio is stored in the caller's buffer because a reference to it is returned;
        // a local buffer would be gone by the time the cloud reads it.
        excerpt = collectRegionMaterial(base, params);
        // One region of 300 samples passes the 256-sample limit of collectRegionMaterial but still
        // falls back to the base here, while two of them join to 600 and are used.
        return excerpt.getNumSamples() > 512 ? excerpt : base;
    }
    // Comparing addresses tells whether cloudBase picked the harmonic layer; in that case the
    // layer is read whole and no texture excerpt is cut.
    if (&base != &source)
        return base;
    // Decided up front but used only as the fallback when the texture excerpt has 512 samples or
    // fewer.
    const bool preferBody = params.profile.preferSegmentStretch && separatedWell(dna, params)
                            && dna.bodyBlend.getNumSamples() == source.getNumSamples();
    excerpt = textureRegionSlice(source, dna).audio;
    if (excerpt.getNumSamples() > 512)
        return excerpt;
    return preferBody ? dna.bodyBlend : source;
}

/** One grain cloud per chord interval. With a locked key the voices move from the source's
    pitch to the nearest octave of the root. */
juce::AudioBuffer<float> chordCloud(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                    const AtmosphereControls& c, const GrainSettings& grains, int length,
                                    double sampleRate)
{
    const auto& chord = chordIntervals[static_cast<size_t>(c.style)];
    const std::vector<int> intervals(chord.begin(), chord.end());
    // The engine tunes the voices by the distance from the pitch it is given to its note; a
    // pitch the folded shift below A4 tunes them by exactly that shift, for every root.
    float pitchBelowA4 = 0.0f;
    // For a shift of +3 semitones the pitch handed over is 440 * 2^(-3/12), about 370 Hz, which
    // lies 3 semitones below note 69. A negative shift gives a pitch above 440 Hz in the same way.
    if (c.locked)
        pitchBelowA4 = 440.0f * std::exp2(-foldedKeyShift(dna.fundamentalHz, c.root) / 12.0f);
    return GranularEngine {}.renderVoices(material, length, grains, 69, intervals, 15.0f, sampleRate, pitchBelowA4);
}

/** A cloud of the source's body blended over the chord by the aux amount, moved to the nearest
    octave of a locked recipe root. */
void blendBodyCloud(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& base, const SourceDNA& dna,
                    const PipelineParams& params, const AtmosphereControls& c, const GrainSettings& grains,
                    double sampleRate)
{
    const int length = work.getNumSamples();
    // The body range comes from the map, so both ends are limited to the base before the region is
    // read.
    const int start = std::max(dna.bodyStart, 0);
    const int end = std::min(dna.bodyEnd, base.getNumSamples());
    auto tonal = GranularEngine {}.renderCloudFromRegion(base, start, end, length, grains, sampleRate);
    // The pitch test matches the limit in foldedKeyShift, which would return 0 below it, so a
    // source without a usable pitch skips a phase vocoder pass that would shift nothing.
    if (c.locked && params.rootNote >= 0 && dna.fundamentalHz > 20.0f)
        tonal = PhaseVocoder {}.shiftSemitones(tonal, foldedKeyShift(dna.fundamentalHz, c.root));
    // The aux amount at 1 gives 60 percent body and 40 percent chord; at 0 the chord is left as it
    // is.
    const float a = 0.6f * recipeControl(params, &PipelineParams::auxAmount);
    // Fading and adding cover the same span and the same channels, so where the body cloud is
    // shorter or has fewer channels the chord keeps its full level instead of dropping out.
    const int count = std::min(length, tonal.getNumSamples());
    for (int ch = 0; ch < std::min(work.getNumChannels(), tonal.getNumChannels()); ++ch)
    {
        work.applyGain(ch, 0, count, 1.0f - a);
        work.addFrom(ch, 0, tonal, ch, 0, count, a);
    }
}

/** The pad from the source's harmonic profile, matched to the grain bed's loudness (at most
    x4) and blended in by the Density macro, the Drone style and a percussive source. */
void blendPad(juce::AudioBuffer<float>& work, const SourceDNA& dna, const PipelineParams& params,
              const AtmosphereControls& c, double sampleRate)
{
    const int length = work.getNumSamples();
    PadSynthSettings settings;
    settings.fundamentalHz = padPitchHz(dna, params);
    settings.harmonics = dna.harmonicProfile;
    settings.bandwidthCents = 50.0f * c.motion + 30.0f;
    settings.bandwidthScale = 1.1f;
    settings.seed = params.seed;
    settings.channels = 2;
    const auto pad = renderPadSynth(length, sampleRate, settings);
    // A pad that does not fit the working buffer is skipped before any gain is applied, which
    // leaves the grain bed at full level.
    if (pad.getNumSamples() != length || pad.getNumChannels() < 1)
        return;
    // Density 0 alone gives 0.26. Density 1 with Drone and a percussive source adds up to 0.74 and
    // is held at 0.62, so at least 38 percent of the grain bed remains.
    const float level = std::clamp(0.18f * c.density + 0.26f + (c.style == AtmosphereDrone ? 0.16f : 0.0f)
                                       + (dna.isPercussive ? 0.14f : 0.0f),
                                   0.0f, 0.62f);
    // Loudness is compared on the first channel only, and one match factor serves both channels so
    // the pad's stereo balance is kept.
    const float workRms = work.hasBeenCleared() ? 0.0f : rmsOfSamples(work.getReadPointer(0), length);
    const float padRms = rmsOfSamples(pad.getReadPointer(0), length);
    // RMS values of 0.1 for the bed and 0.05 for the pad give a factor of 2; a pad at 0.01 would
    // need 10 and gets 4. If either is close to silence the factor is 1, which avoids dividing by
    // almost nothing.
    const float match = workRms > 1e-4f && padRms > 1e-6f ? std::min(workRms / padRms, 4.0f) : 1.0f;
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        work.applyGain(ch, 0, length, 1.0f - level);
        // A pad with fewer channels than the working buffer repeats its last channel.
        work.addFrom(ch, 0, pad, std::min(ch, pad.getNumChannels() - 1), 0, length, match * level);
    }
}

/** A slow amplitude drift of 0.05..0.25 Hz, each channel 1.5 rad behind the one before. */
void driftAmplitude(juce::AudioBuffer<float>& work, float m, double sampleRate)
{
    // A buffer flagged as cleared holds only zeros, and asking for a write pointer would drop that
    // flag, which later stages test to skip silent audio.
    if (work.hasBeenCleared())
        return;
    // The cycle lasts 20 s at m = 0 and 4 s at m = 1, with a gain of 0.85 to 1.15 at the deepest.
    // It is not fitted to the loop length, so the two ends can differ until the seam is smoothed.
    const double rate = juce::MathConstants<double>::twoPi * (0.05 + 0.2 * static_cast<double>(m)) / sampleRate;
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        float* x = work.getWritePointer(ch);
        for (int j = 0; j < work.getNumSamples(); ++j)
            x[j] *= 1.0f + 0.15f * m * static_cast<float>(std::sin(rate * j + 1.5 * ch));
    }
}

/** The dense reverb, the Dark style's low-pass or the Air style's high-pass, and the Air macro's
    tilt (flat at 0.5, brighter above, darker below). */
juce::AudioBuffer<float> denseReverb(const juce::AudioBuffer<float>& work, const PipelineParams& params,
                                     const AtmosphereControls& c, double sampleRate)
{
    const float intensity = recipeControl(params, &PipelineParams::intensity);
    const bool cinematic = c.style == AtmosphereCinematic;
    ReverbSettings room {};
    // With a space gain of 1 and full intensity the size is 0.95; Cinematic would reach 1.03 and
    // is held at 0.98. The mix below is capped likewise, from 0.7 to 0.68.
    room.size = std::min(0.12f * (profileControl(params, &RenderProfile::spaceGain) - 1.0f) + 0.25f * intensity + 0.7f
                             + (cinematic ? 0.08f : 0.0f),
                         0.98f);
    room.damping = c.style == AtmosphereDark ? 0.8f : 0.4f;
    room.mix = std::min(0.3f * intensity + 0.3f + (cinematic ? 0.1f : 0.0f), 0.68f);
    room.predelayMs = 30.0f;
    room.diffusion = 0.9f;
    auto wet = Reverb {}.applyReverb(work, room, sampleRate);
    // The style filters follow the reverb so that they shape its tail too. Dark cuts above 4000 Hz
    // with the aux amount at 0 and above 2000 Hz at 1; Air cuts below 200 to 400 Hz.
    if (c.style == AtmosphereDark)
        wet = BiquadFilter {}.process(
            wet, { LowPass, 2000.0f + 2000.0f * (1.0f - recipeControl(params, &PipelineParams::auxAmount)), 0.5f },
            sampleRate);
    else if (c.style == AtmosphereAir)
        wet = BiquadFilter {}.process(wet, { HighPass, 200.0f + 200.0f * c.air, 0.5f }, sampleRate);
    const float tilt = clampUnit(c.air);
    // The strength grows with the distance from the middle: an Air macro of 0.5 gives 0, 0.8 gives
    // 0.18, and either end gives 0.3.
    return applySpectralTilt(wet, tilt, 0.6f * std::abs(tilt - 0.5f));
}

/** A tape-like tanh drive whose amount wobbles at 0.42 Hz. */
void driveTape(juce::AudioBuffer<float>& work, double sampleRate)
{
    if (work.hasBeenCleared())
        return;
    // Dividing by tanh(2.2), about 0.976, brings a full-scale sample back to about 1 at the
    // nominal drive, while quiet samples are raised by about 2.25. The wobble uses the same phase
    // in both channels.
    const float norm = 1.0f / std::tanh(2.2f);
    const double rate = juce::MathConstants<double>::twoPi * 0.42 / sampleRate;
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        float* x = work.getWritePointer(ch);
        for (int j = 0; j < work.getNumSamples(); ++j)
            x[j] = std::tanh((1.0f + 0.018f * static_cast<float>(std::sin(rate * j))) * 2.2f * x[j]) * norm;
    }
}
} // namespace

// Works in two passes: the first limits and measures the ranges, the second copies them into a
// buffer allocated once at the final size.
juce::AudioBuffer<float> collectRegionMaterial(const juce::AudioBuffer<float>& buffer, const PipelineParams& params)
{
    const int length = buffer.getNumSamples();
    if (buffer.getNumChannels() == 0 || length == 0)
        return {};
    std::vector<std::pair<int, int>> ranges;
    // Held in 64 bits because four ranges, each up to the buffer's length, can add up to more than
    // an int holds.
    int64_t total = 0;
    for (int r = 0; r < std::min(params.regionCount, 4); ++r)
    {
        const auto& region = params.regions[static_cast<size_t>(r)];
        const int start = std::clamp(region.startSample, 0, length);
        // Limiting the end from the start upwards turns a reversed region, such as 1000 to 500,
        // into an empty one that the length test then drops.
        const int end = std::clamp(region.endSample, start, length);
        if (region.enabled && end - start > 256)
        {
            ranges.emplace_back(start, end);
            total += end - start;
        }
    }
    // Four ranges of one buffer may add up to more than the buffer; never beyond the budget.
    if (ranges.empty() || exceedsRenderBudget(buffer.getNumChannels(), total))
        return {};
    juce::AudioBuffer<float> joined(buffer.getNumChannels(), static_cast<int>(total));
    int at = 0;
    for (const auto& [start, end] : ranges)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            joined.copyFrom(ch, at, buffer, ch, start, end - start);
        at += end - start;
    }
    return joined;
}

// Builds one gain curve sample by sample and multiplies it into the channels, so they duck
// together and the stereo image stays put.
void applyPatternPulse(juce::AudioBuffer<float>& buffer, const PipelineParams& params, double sampleRate)
{
    const int length = buffer.getNumSamples();
    const float bpm = params.bpm;
    // The negated comparisons also catch values that are not numbers, which would otherwise reach
    // the step length as a divisor or factor.
    if (length == 0 || buffer.hasBeenCleared() || !(bpm > 0.0f) || !(sampleRate > 0.0))
        return;
    const float hatPerc = recipeControl(params, &PipelineParams::hatPerc);
    const int tier = chooseDensityTier(params.rhythmDivision, recipeControl(params, &PipelineParams::density), hatPerc,
                                       params.loopPattern, params.styleIndex);
    const int64_t stepsPerBeat = tier == 0 ? 2 : tier == 1 ? 4 : 8;
    // At 48 kHz, 120 BPM and 4 steps per beat, a step is 48000 * 60 / 480 = 6000 samples.
    const double stepLength = sampleRate * 60.0 / (static_cast<double>(stepsPerBeat) * bpm);
    const double swing = 0.45 * clampUnit(recipeControl(params, &PipelineParams::swing));
    // Without ghost notes the floor runs from 0.48 at smoothness 0 to 0.9 at smoothness 1; ghost
    // notes raise it by up to 0.18, limited to 0.96 so that some pulse remains.
    const float floorLevel = std::clamp(1.0f - ((1.0f - clampUnit(recipeControl(params, &PipelineParams::smoothness))) * 0.42f + 0.1f)
                                       + 0.18f * recipeControl(params, &PipelineParams::ghostNotes),
                                   0.35f, 0.96f);
    const uint16_t mask = LoopAccentMasks[static_cast<size_t>(std::clamp(params.loopPattern, 0, 4))];
    // A time constant of 1/500 s; at 48 kHz the gain covers about 1 percent of the remaining
    // distance per sample.
    const auto k = static_cast<float>(1.0 - std::exp(-500.0 / sampleRate));

    std::vector<float> gains(static_cast<size_t>(length));
    float v = 1.0f;
    for (int j = 0; j < length; ++j)
    {
        const double w = j / stepLength;
        auto step = static_cast<int64_t>(w);
        // With a swing of 0.3, position 5.2 still belongs to step 4 and position 5.4 to step 5.
        if (step % 2 == 1 && w - static_cast<double>(step) < swing)
            --step; // every odd step starts late by the swing
        // The mask has one bit per sixteenth of a four-beat bar, so steps are converted first:
        // with 2 per beat step 3 reads bit 6, with 8 per beat steps 6 and 7 share bit 3.
        const auto sixteenth = static_cast<unsigned>((4 * step / stepsPerBeat) % 16);
        float target = floorLevel;
        if (((static_cast<unsigned>(mask) >> sixteenth) & 1u) != 0)
        {
            const double into = w - static_cast<double>(step);
            // Swing makes even steps 1 + swing long and odd ones 1 - swing, so each is rescaled to
            // run from 0 to 1. Swing stays at or below 0.45, which keeps the divisor above 0.
            const double x = step % 2 == 0 ? into / (1.0 + swing) : (into - swing) / (1.0 - swing);
            // One raised-cosine hump that peaks at about 0.28 of the step and is back to 0 at
            // about 0.56; with hatPerc at 0 the accent stays flat at 1.
            const auto swell = static_cast<float>(0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * std::min(1.8 * x, 1.0)));
            target = 1.0f - 0.06f * hatPerc + 0.06f * hatPerc * swell;
        }
        v += (target - v) * k;
        gains[static_cast<size_t>(j)] = v;
    }
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(ch), gains.data(), length);
}

// Takes the full distance to the root and removes the nearest whole number of octaves. From 110 Hz
// to note 60 it is 15 semitones, which folds to +3; from 880 Hz it is -21, which also folds to +3.
// Exactly +6 folds to -6, because halves round away from zero.
float foldedKeyShift(float pitchHz, int rootNote)
{
    if (!(pitchHz > 20.0f) || !std::isfinite(pitchHz))
        return 0.0f;
    const double semitones = 12.0 * std::log2(midiToHz(rootNote) / static_cast<double>(pitchHz));
    return static_cast<float>(semitones - 12.0 * std::round(semitones / 12.0));
}

float padPitchHz(const SourceDNA& dna, const PipelineParams& params)
{
    const int root = resolveRootNote(params.rootNote, dna.rootNote, 60);
    const bool lockedToRecipe = params.keyMode == 2 && params.rootNote >= 0;
    // The finite test also protects the folding below, since halving an infinite pitch would not
    // end the loop.
    const bool sourcePitch = dna.fundamentalHz > 20.0f && std::isfinite(dna.fundamentalHz);
    float pitch = lockedToRecipe || !sourcePitch ? static_cast<float>(midiToHz(root)) : dna.fundamentalHz;
    // A pitch of 1000 Hz becomes 250 and one of 40 Hz becomes 80. The range spans three octaves,
    // so a pitch halved into it stays above 220 Hz and is not doubled back.
    while (pitch > 440.0f)
        pitch *= 0.5f;
    while (pitch > 0.0f && pitch < 55.0f)
        pitch *= 2.0f;
    return pitch;
}

// The stages run in order on one thread of control, and a cancel is noticed at the start of a
// stage, so a running stage finishes first. Optional stages are skipped when their amount is too
// small to matter.
PipelineResult AtmospherePipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                          const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    // The pad and the widening make two channels of a mono source.
    const int length = run.targetLength(source, params, sampleRate, 2);
    // The length check has already left its reason in the run, and failure() hands that on.
    if (length == 0)
        return run.failure();

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto c = atmosphereControls(params, dna);

    if (!run.beginStage(0.15f, "Building chord cloud from source..."))
        return run.failure();
    const auto grains = cloudGrains(params, c);
    const auto& base = cloudBase(source, dna, params, c);
    // Has to outlive the chordCloud call, because the material passed to it may be a reference to
    // this buffer.
    juce::AudioBuffer<float> excerpt;
    auto work = chordCloud(cloudMaterial(source, base, dna, params, excerpt), dna, c, grains, length, sampleRate);

    // The subtraction is done in 64 bits so that extreme bounds cannot overflow; a body of 256
    // samples or fewer adds no cloud.
    if (static_cast<int64_t>(dna.bodyEnd) - dna.bodyStart > 256)
    {
        run.reportStage(0.25f, "Tonal region granular...");
        blendBodyCloud(work, base, dna, params, c, grains, sampleRate);
    }
    work = fitChannels(std::move(work), 2);

    if (!run.beginStage(0.3f, "Resynthesizing pad bed..."))
        return run.failure();
    blendPad(work, dna, params, c, sampleRate);

    if (!run.beginStage(0.35f, "Imprinting source character..."))
        return run.failure();
    if (const float character = profileControl(params, &RenderProfile::characterAmount); character > 0.1f)
        work = applySpectralGains(work, dna.averageSpectrum.data(), 0.5f * character);

    if (!run.beginStage(0.45f, "Evolving filter..."))
        return run.failure();
    if (const float m = clampUnit(c.motion * profileControl(params, &RenderProfile::textureGain)); m > 0.05f)
        driftAmplitude(work, m, sampleRate);

    if (!run.beginStage(0.55f, "Spectral smear..."))
        return run.failure();
    if (const float b = clampUnit(c.blur * profileControl(params, &RenderProfile::densityGain)); b > 0.1f)
    {
        SpectralProcessor spectral;
        work = spectral.blur(spectral.smooth(work, 0.7f * b), 0.5f * b);
    }

    if (!run.beginStage(0.65f, "Dense reverb..."))
        return run.failure();
    work = denseReverb(work, params, c, sampleRate);

    if (!run.beginStage(0.78f, "Stereo motion..."))
        return run.failure();
    // Blur widens from 1.2 to 1.8 and Air adds 0.18; the profile's gain is applied before the cap
    // of 2.
    const float width = 0.6f * c.blur + 1.2f + (c.style == AtmosphereAir ? 0.18f : 0.0f);
    work = applyStereoWidth(work, std::min(width * profileControl(params, &RenderProfile::widthGain), 2.0f));
    // The pulse follows the reverb so that the tail is ducked as well; placed earlier, its gaps
    // would be filled by the reverb.
    applyPatternPulse(work, params, sampleRate);
    if (c.tape)
        driveTape(work, sampleRate);

    if (!run.beginStage(0.88f, "Optimizing loop..."))
        return run.failure();
    smoothLoopSeam(work, sampleRate, 100.0f);

    run.reportStage(0.95f, "Finalizing...");
    // Set last because widening, pulse and tape drive all change the peak.
    normalisePeakDb(work, -3.0f);
    return run.complete(std::move(work));
}
} // namespace orvo
