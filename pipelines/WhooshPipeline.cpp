/*
 * Turns a source into one sweep that swells and passes, or swells and stops dead for the reverse
 * variant. The chosen material is stretched to the target length, blended with a grain cloud read
 * along a curve, low-passed with a rising cutoff, shaped by an envelope, moved in stereo and
 * tinted. One work buffer goes through these stages, and their order matters: the stereo stage
 * needs the two channels the grain stage guarantees, and the added noise brings its own rise, so
 * it joins after the envelope. Material is passed by reference, so the buffers behind it must live
 * until the grains are made.
 */
#include "pipelines/WhooshPipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/GranularEngine.h"
#include "dsp/Random.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/StereoWidth.h"
#include "dsp/TimePitch.h"
#include "dsp/Units.h"
#include "pipelines/RecipeControls.h"
#include "pipelines/SourceMaterial.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
// The values follow the order of the style names of Whoosh and Reverse Swell in the target table,
// so the two lists must change together.
enum WhooshStyle : int
{
    WhooshClean = 0,
    WhooshBright = 1,
    WhooshDark = 2,
    WhooshFast = 3,
    WhooshWide = 4,
    WhooshNoise = 5
};

/** The recipe values the stages read; a style outside 0..5 changes nothing. */
struct WhooshControls
{
    bool reverse = false;
    int style = 0;
    float speed = 0.0f;   // param1: read-position curve; the envelope's peak or exponent
    float filter = 0.0f;  // param2: end of the low-pass sweep
    float texture = 0.0f; // param3: grains, cloud share, noise level
    float width = 0.0f;   // param4: stereo motion and width
    float densityGain = 1.0f, textureGain = 1.0f, widthGain = 1.0f;
};

WhooshControls whooshControls(const PipelineParams& params)
{
    WhooshControls c;
    c.reverse = params.targetVariant == VariantReverseSwell;
    c.style = params.styleIndex;
    c.speed = recipeControl(params, &PipelineParams::param1);
    c.filter = recipeControl(params, &PipelineParams::param2);
    c.texture = recipeControl(params, &PipelineParams::param3);
    c.width = recipeControl(params, &PipelineParams::param4);
    c.densityGain = profileControl(params, &RenderProfile::densityGain);
    c.textureGain = profileControl(params, &RenderProfile::textureGain);
    c.widthGain = profileControl(params, &RenderProfile::widthGain);
    return c;
}

/** What the stretch and the grains read: a separated layer, the texture region or the source. */
struct WhooshMaterial
{
    const juce::AudioBuffer<float>& audio;
    // Where the audio begins in the source; needed to turn the map's onset positions into
    // positions in this audio.
    int sourceStart = 0;
};

// Returns a reference into the map. None would give the body layer, but whooshMaterial does not
// ask for it.
const juce::AudioBuffer<float>& layerAudio(const SourceDNA& dna, WhooshLayer layer)
{
    switch (layer)
    {
        case WhooshLayer::Residual: return dna.residualLayer;
        case WhooshLayer::Texture: return dna.textureLayer;
        case WhooshLayer::Body:
        case WhooshLayer::None: break;
    }
    return dna.bodyBlend;
}

// The result may refer to textureSlice, so the caller has to keep that excerpt in a named
// variable; a temporary would be gone before the audio is read.
WhooshMaterial whooshMaterial(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                              const PipelineParams& params, const SourceExcerpt& textureSlice)
{
    // The order of preference is layer, texture region, whole source. A layer is treated as
    // starting where the source does, hence the start of 0.
    if (const auto layer = chooseWhooshLayer(dna, params); layer != WhooshLayer::None)
        return { layerAudio(dna, layer), 0 };
    if (textureSlice.audio.getNumSamples() > 256)
        return { textureSlice.audio, textureSlice.sourceStart };
    return { source, 0 };
}

/** The material stretched to the length with the splice-assisted engine order, cutting at the
    map's onsets; empty when the stretch misses the length. */
juce::AudioBuffer<float> stretchMaterial(const WhooshMaterial& material, const SourceDNA& dna, int length,
                                         double sampleRate)
{
    TimePitchOptions options;
    options.mode = 3;
    options.preserveFormants = false;
    options.highQuality = true;
    options.formantBaseHz = dna.fundamentalHz;
    options.onsets = onsetsInMaterial(dna.segments, material.sourceStart, material.audio.getNumSamples());
    auto stretched = stretchToLength(material.audio, length, sampleRate, options).audio;
    // A wrong length is turned into an empty buffer, which sweepGrains takes as a sign to use the
    // cloud alone.
    if (stretched.getNumSamples() != length || stretched.getNumChannels() < 1)
        return {};
    return stretched;
}

GrainSettings whooshGrains(const WhooshControls& c, const PipelineParams& params)
{
    GrainSettings grains;
    // Grains last 50 to 250 ms. A texture of 0.5 gives 150 ms, which the Fast style shortens to
    // 82.5 ms.
    grains.grainMs = 200.0f * c.texture + 50.0f;
    grains.density = std::clamp((0.3f * c.texture + 0.6f) * c.densityGain, 0.15f, 1.0f);
    grains.spray = clampUnit(0.4f * c.texture * c.textureGain);
    grains.pitchRandom = 0.1f * c.densityGain;
    grains.position = 0.5f;
    grains.seed = params.seed;
    // The style changes come after the limits above, so those that add to density or spray limit
    // the sum to 1 again.
    switch (c.style)
    {
        case WhooshClean: grains.spray *= 0.35f, grains.pitchRandom *= 0.35f; break;
        case WhooshFast: grains.grainMs *= 0.55f, grains.density = std::min(grains.density + 0.18f, 1.0f); break;
        case WhooshNoise: grains.spray = std::min(grains.spray + 0.35f, 1.0f), grains.pitchRandom += 0.12f; break;
        default: break;
    }
    return grains;
}

/** Read positions 0..1 over the length: a small Speed lingers at the start of the material and
    rushes through its end, a large one does the opposite. */
std::vector<float> readPositionCurve(const WhooshControls& c, int length)
{
    // One point per 256 samples and one more, so even a very short length has a point: 48000
    // samples give 188.
    const int points = length / 256 + 1;
    float p = 2.0f * c.speed;
    if (c.style == WhooshFast)
        p = std::min(p + 0.75f, 2.0f);
    std::vector<float> curve(static_cast<size_t>(points));
    const auto last = static_cast<float>(std::max(points - 1, 1));
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const float u = static_cast<float>(i) / last;
        // The two forms meet at p = 1, where both are a straight line, so Speed passes 0.5 without
        // a jump. Halfway through, a Speed of 0 has read a quarter of the material and a Speed of
        // 1 three quarters.
        curve[i] = p < 1.0f ? std::pow(u, 2.0f - p) : 1.0f - std::pow(1.0f - u, p);
    }
    return curve;
}

/** The grain cloud blended over the stretched material (the cloud alone without it), reversed
    for the Reverse Swell, on at least two channels. */
juce::AudioBuffer<float> sweepGrains(const WhooshMaterial& material, const juce::AudioBuffer<float>& stretched,
                                     const WhooshControls& c, const PipelineParams& params, int length,
                                     double sampleRate)
{
    auto work = GranularEngine {}.renderCloudAlongCurve(material.audio, length, readPositionCurve(c, length),
                                                        whooshGrains(c, params), sampleRate);
    if (stretched.getNumSamples() == length)
    {
        // The two shares add up to 1. A texture of 0.5 with a density gain of 1 gives the cloud
        // 1.04 * 0.55 = 0.572 and the stretch 0.428; the limit leaves the stretch at least 0.08.
        const float w = std::clamp((0.16f * c.densityGain + 0.88f) * (0.5f * c.texture + 0.3f), 0.0f, 0.92f);
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
        {
            work.applyGain(ch, 0, length, w);
            // When the stretch has fewer channels than the cloud, its last channel feeds the
            // remaining ones.
            work.addFrom(ch, 0, stretched, std::min(ch, stretched.getNumChannels() - 1), 0, length, 1.0f - w);
        }
    }
    // Reversed before the filter and the envelope, so both still run forward and the sweep opens
    // towards the end.
    if (c.reverse)
        work.reverse(0, work.getNumSamples());
    return fitChannels(std::move(work), 2);
}

/** A one-pole low-pass whose cutoff moves from the style's start to its end in steps of 20 ms. */
void sweepLowPass(juce::AudioBuffer<float>& work, const WhooshControls& c, double sampleRate)
{
    const float f = c.filter;
    // At a filter of 0.5 the sweep ends at 12000 Hz, which Clean limits to 11000; Dark runs from
    // 90 to 3200 Hz.
    float from = 200.0f, to = 8000.0f * f + 8000.0f;
    if (c.style == WhooshClean)
        to = std::min(11000.0f, to);
    else if (c.style == WhooshBright)
        to = 8000.0f * f + 10000.0f;
    else if (c.style == WhooshDark)
        from = 90.0f, to = 4000.0f * f + 1200.0f;

    const int length = work.getNumSamples();
    // A cleared JUCE buffer is known to be silent. Returning before a write pointer is taken keeps
    // that mark, so later stages can skip it too.
    if (length == 0 || work.hasBeenCleared())
        return;
    const int block = std::max(1, truncateSamples(0.02 * sampleRate));
    // Index of the last block, which may be shorter. At 48000 Hz a block has 960 samples, so one
    // second has blocks 0 to 49 and the last one reaches the end cutoff.
    const int lastBlock = (length - 1) / block;
    const auto dt = static_cast<float>(1.0 / sampleRate);
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        float* x = work.getWritePointer(ch);
        // Carried across blocks, so a change of cutoff alters the slope but does not make the
        // output jump. Each channel starts from silence.
        float y = 0.0f;
        for (int b = 0; b <= lastBlock; ++b)
        {
            const float v = static_cast<float>(b) / static_cast<float>(std::max(lastBlock, 1));
            const float cutoff = (1.0f - v) * from + v * to;
            // The usual one-pole coefficient dt / (RC + dt). For 8000 Hz at 48000 Hz it is about
            // 0.51, so the output covers roughly half the distance to the input at each sample.
            const float a = dt / (1.0f / (juce::MathConstants<float>::twoPi * cutoff) + dt);
            for (int i = b * block; i < std::min((b + 1) * block, length); ++i)
                x[i] = y = y + (x[i] - y) * a;
        }
    }
}

/** Noise with the whole source's spectrum, rising to the last sample over the envelope. */
void addSmearedNoise(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& source, const WhooshControls& c,
                     const PipelineParams& params)
{
    const int length = work.getNumSamples();
    const auto noise = smearSpectrum(source, length, static_cast<int>(rnd::offsetSeed(params.seed, 177)));
    // The loop below reads exactly this many noise samples, so noise of another length is left
    // out, as is silent noise.
    if (noise.getNumSamples() != length || noise.getNumChannels() == 0 || noise.hasBeenCleared())
        return;
    const float amount = (0.18f * c.texture + 0.08f) * c.densityGain;
    const auto last = static_cast<float>(std::max(length - 1, 1));
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        const float* n = noise.getReadPointer(std::min(ch, noise.getNumChannels() - 1));
        float* y = work.getWritePointer(ch);
        for (int k = 0; k < length; ++k)
        {
            const float t = static_cast<float>(k) / last;
            // Halfway through, the noise has half its level in a Whoosh and a quarter in a Reverse
            // Swell. It is loudest on the last sample, so the closing edge fade in render has to
            // end it.
            y[k] += amount * n[k] * (c.reverse ? t * t : t);
        }
    }
}

/** The mid leaks into the side most in the middle of the sound, then the image is widened;
    two channels from here on. */
juce::AudioBuffer<float> moveInStereo(juce::AudioBuffer<float> work, const WhooshControls& c)
{
    const bool wide = c.style == WhooshWide;
    const int length = work.getNumSamples();
    // Both channels are accessed directly, so the buffer must have two.
    if (!work.hasBeenCleared())
    {
        const float m = (wide ? 1.0f : 0.8f) * c.width;
        const auto last = static_cast<float>(std::max(length - 1, 1));
        float* left = work.getWritePointer(0);
        float* right = work.getWritePointer(1);
        for (int k = 0; k < length; ++k)
        {
            const float mid = (left[k] + right[k]) * 0.5f, side = (left[k] - right[k]) * 0.5f;
            // Zero at both ends and strongest in the middle. What is added to the left is taken
            // from the right, so their sum, the mono signal, does not change.
            const float s = 0.3f * m * std::sin(juce::MathConstants<float>::pi * static_cast<float>(k) / last) * mid;
            left[k] = mid + side + s;
            right[k] = mid - side - s;
        }
    }
    // A width of 0.5 gives 1.4 times the width gain, or 1.475 for the Wide style, limited to 2.
    return applyStereoWidth(work, std::clamp(((wide ? 0.95f : 0.8f) * c.width + 1.0f) * c.widthGain, 0.0f, 2.0f));
}
} // namespace

WhooshLayer chooseWhooshLayer(const SourceDNA& dna, const PipelineParams& params)
{
    if (!separatedWell(dna, params))
        return WhooshLayer::None;
    const int mode = params.profile.layerMode;
    // The tests form a chain: mode 3 tries the residual, then the texture, then the body; mode 6
    // starts at the texture; other modes go straight to the body. Layers of 256 samples or fewer
    // are passed over.
    if (mode == 3 && dna.residualShare > 0.03f && dna.residualLayer.getNumSamples() > 256)
        return WhooshLayer::Residual;
    if ((mode == 3 || mode == 6) && dna.textureLayer.getNumSamples() > 256)
        return WhooshLayer::Texture;
    if (dna.bodyBlend.getNumSamples() > 256)
        return WhooshLayer::Body;
    return WhooshLayer::None;
}

std::vector<int> onsetsInMaterial(const std::vector<SourceSegment>& segments, int materialStart, int materialLength)
{
    std::vector<int> onsets;
    for (const auto& segment : segments)
    {
        // Subtracted in 64 bits so that it cannot overflow. For material starting at 10000 with
        // 5000 samples, an onset at 12000 becomes 2000, while those at 9000 and 15000 are dropped.
        const int64_t onset = static_cast<int64_t>(segment.startSample) - materialStart;
        if (onset >= 0 && onset < materialLength)
            onsets.push_back(static_cast<int>(onset));
    }
    return onsets;
}

void applyWhooshEnvelope(juce::AudioBuffer<float>& work, const PipelineParams& params, double sampleRate)
{
    const int length = work.getNumSamples();
    if (length == 0 || work.hasBeenCleared())
        return;
    const auto c = whooshControls(params);
    const auto last = static_cast<float>(std::max(length - 1, 1));
    std::vector<float> gains(static_cast<size_t>(length));
    // For the reverse form, a speed of 0.5 gives an exponent of 2.7, so the level halfway through
    // is still about 0.15.
    if (c.reverse)
    {
        // A power-law rise that stops dead: full level R samples before the end, 0 on the last.
        const float exponent = 3.0f * c.speed + 1.2f + (c.style == WhooshFast ? 1.5f : 0.0f);
        // At 48000 Hz this is 576 - 1 = 575 samples. The minimum of 2 keeps the divisor at 1 or
        // more at very low rates.
        const auto fall = static_cast<float>(std::max(truncateSamples(0.012 * sampleRate), 2) - 1);
        for (int k = 0; k < length; ++k)
            gains[static_cast<size_t>(k)] = std::pow(static_cast<float>(k) / last, exponent)
                                            * std::min(static_cast<float>(length - 1 - k) / fall, 1.0f);
    }
    else
    {
        float centre = c.style == WhooshFast ? 0.38f : c.style == WhooshNoise ? 0.72f : 0.3f * c.speed + 0.6f;
        // Keeps the peak inside the sound. A speed of 0.5 puts it at 0.75, and a texture gain of
        // 1.4 moves it 0.02 earlier.
        centre = std::clamp(centre - 0.05f * (c.textureGain - 1.0f), 0.25f, 0.82f);
        const float sharpness = c.style == WhooshFast ? 5.5f : 3.0f;
        for (int k = 0; k < length; ++k)
        {
            const float d = (static_cast<float>(k) / last - centre) * sharpness;
            // A bell curve around the centre. With the centre at 0.75 it starts near 0.006 but is
            // still about 0.57 on the last sample, so a Whoosh relies on the later edge fade to
            // close.
            gains[static_cast<size_t>(k)] = std::exp(-d * d);
        }
    }
    // One gain table serves all channels, so the envelope does not shift the stereo image.
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply(work.getWritePointer(ch), gains.data(), length);
}

PipelineResult WhooshPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                      const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                      const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    // A mono source is widened to two channels after the grain sweep.
    const int length = run.targetLength(source, params, sampleRate, 2);
    if (length == 0)
        return run.failure();
    const auto c = whooshControls(params);

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());

    if (!run.beginStage(0.15f, "Stretching source..."))
        return run.failure();
    // Kept as a local because the material may refer to its audio until the grains are rendered.
    const auto textureSlice = textureRegionSlice(source, dna);
    const auto material = whooshMaterial(source, dna, params, textureSlice);
    const auto stretched = stretchMaterial(material, dna, length, sampleRate);

    if (!run.beginStage(0.3f, "Granular sweep..."))
        return run.failure();
    auto work = sweepGrains(material, stretched, c, params, length, sampleRate);

    if (!run.beginStage(0.5f, "Filter sweep..."))
        return run.failure();
    // At or below 0.05 the sweep is left out altogether, so the lowest setting leaves the spectrum
    // open rather than darkest.
    if (c.filter > 0.05f)
        sweepLowPass(work, c, sampleRate);

    if (!run.beginStage(0.65f, "Shaping whoosh envelope..."))
        return run.failure();
    applyWhooshEnvelope(work, params, sampleRate);
    // Added after the envelope, which would otherwise shape the noise a second time, and before
    // the stereo stage, so that the noise is moved and widened too.
    if (c.style == WhooshNoise)
        addSmearedNoise(work, source, c, params);

    if (!run.beginStage(0.78f, "Stereo motion..."))
        return run.failure();
    if (c.width > 0.2f || c.style == WhooshWide)
        work = moveInStereo(std::move(work), c);

    if (!run.beginStage(0.88f, "Source character..."))
        return run.failure();
    if (const float character = profileControl(params, &RenderProfile::characterAmount); character > 0.2f)
        work = applySpectralGains(work, dna.averageSpectrum.data(), 0.4f * character);

    run.reportStage(0.95f, "Finalizing...");
    // The stages before this can each change the peak, so the level is set after them and just the
    // edge fades follow.
    normalisePeakDb(work, -3.0f);
    edgeFades(work, sampleRate, 5.0f);
    return run.complete(std::move(work));
}
} // namespace orvo
