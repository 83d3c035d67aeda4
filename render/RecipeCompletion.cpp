/*
 * Turns a given or drawn recipe into one that is ready to render, and keeps its source regions in
 * step with the audio. finaliseParams resolves the root note, brings intensity and macros into
 * range and derives the profile from those cleaned values; smartRandomParams draws a recipe from a
 * seed and ends in the same step. The profile is built in layers, each able to overwrite the one
 * before: source class, target, noise adjustments, then clamps. The region functions edit a recipe
 * in place when its source is joined or its positions are scaled. No mutable state is shared, so
 * results depend on the arguments alone.
 */
#include "render/RecipeCompletion.h"

#include "dsp/BufferOps.h"
#include "dsp/Random.h"
#include "dsp/Units.h"
#include "pipelines/Targets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvo
{
namespace
{
// Source of the fallback for controls that are not finite: changing a default in PipelineParams
// changes the fallback with it.
const PipelineParams defaultRecipe {};

bool isPercussiveClass(int sourceClass)
{
    return sourceClass == Kick || sourceClass == SnareClap || sourceClass == HatCymbal || sourceClass == DrumLoopClass
           || sourceClass == ImpactClass;
}

bool isNoiseClass(int sourceClass)
{
    return sourceClass == NoiseTexture || sourceClass == AmbienceClass;
}

bool isTonalSource(int sourceClass, const AnalysisResult& analysis)
{
    // A confident pitch makes a source of any class tonal, so a source can be percussive and tonal
    // at once, such as a Kick with a pitch confidence of 0.6.
    return sourceClass == Bass || sourceClass == LeadMelodic || sourceClass == Vocal || analysis.pitchConfidence > 0.45f;
}

int completedRootNote(const PipelineParams& recipe, const AnalysisResult& analysis)
{
    // Key mode 3 gives up the root: the negative note also keeps estimateIsMajorOnTheRoot from
    // answering true.
    if (recipe.keyMode == 3)
        return -1;
    return recipe.keyMode == 2 ? recipe.rootNote : analysis.rootNote;
}

/** In Auto (and Host) key mode the root is the source's pitch, and a key estimate whose tonic
    is that pitch's class says whether the loops play its major scale: the estimate alone names a
    key a fifth off, or the relative major, too often to move the tonic. */
bool estimateIsMajorOnTheRoot(const PipelineParams& completed, const AnalysisResult& analysis)
{
    const bool automatic = completed.keyMode != 2 && completed.keyMode != 3;
    // Root 45 has pitch class 45 % 12 = 9, so only a major estimate with key index 9 counts. The
    // test for a negative root comes first because -1 % 12 is -1, not a pitch class.
    return automatic && completed.rootNote >= 0 && analysis.keyIndex == completed.rootNote % 12
           && !analysis.keyIsMinor;
}

/** A control that is not a finite number counts as its default. */
float controlOrDefault(float value, float PipelineParams::*field)
{
    return finiteOr(value, defaultRecipe.*field);
}

/** The controls the profile is derived from, each finite. */
struct ProfileInputs
{
    // Values are made finite but not clamped, so a recipe passed straight to deriveRenderProfile
    // can still push a gain out of range; the clamps at its end deal with that. finaliseParams
    // leaves smoothness alone, which makes this its only finite check.
    explicit ProfileInputs(const PipelineParams& p)
        : intensity(controlOrDefault(p.intensity, &PipelineParams::intensity)), param1(controlOrDefault(p.param1, &PipelineParams::param1)),
          param2(controlOrDefault(p.param2, &PipelineParams::param2)), param3(controlOrDefault(p.param3, &PipelineParams::param3)),
          param4(controlOrDefault(p.param4, &PipelineParams::param4)), auxAmount(controlOrDefault(p.auxAmount, &PipelineParams::auxAmount)),
          smoothness(controlOrDefault(p.smoothness, &PipelineParams::smoothness)), styleIndex(p.styleIndex),
          targetVariant(p.targetVariant)
    {
    }

    float intensity, param1, param2, param3, param4, auxAmount, smoothness;
    int styleIndex, targetVariant;
};

void setLayers(RenderProfile& profile, int primary, int secondary, float threshold)
{
    profile.layerMode = primary;
    profile.secondaryLayerMode = secondary;
    profile.layerThreshold = threshold;
}

void markPercussive(RenderProfile& profile)
{
    profile.percussiveHint = true;
    profile.transientHint = true;
}

/** The target's layers, gains and switches over the class-based start. */
void applyTargetProfile(RenderProfile& r, const ProfileInputs& in, int target, bool percussive, bool tonal)
{
    // Assignments here replace what the source class set, they do not scale it. Fields a case
    // leaves out keep their class-based value, and an unknown target keeps them all.
    switch (target)
    {
    case Riser:
        setLayers(r, percussive ? 5 : 6, 5, 0.48f);
        // With param2 at 0.4 this gives 0.4 * 0.75 + 0.85 = 1.15; the other derived gains follow
        // the same pattern of a slope plus a floor.
        r.densityGain = in.param2 * 0.75f + 0.85f;
        r.textureGain = in.intensity * 0.55f + 1.05f;
        r.widthGain = in.param3 * 0.45f + 1.0f;
        r.preferSegmentStretch = true;
        break;
    case Downer:
        setLayers(r, 5, tonal ? 1 : 6, 0.48f);
        r.spaceGain = 1.22f;
        r.subGain = in.param3 * 0.65f + 0.85f;
        r.textureGain = in.intensity * 0.35f + 0.82f;
        r.preferSegmentStretch = percussive;
        break;
    case Impact:
        // The braam variant takes fixed gains and ignores the macros here, while the other
        // variants follow param1 to param3. Both get the percussive hints after the branch,
        // whatever the source class.
        if (in.targetVariant == VariantBraam)
        {
            setLayers(r, 5, 1, 0.45f);
            r.subGain = 1.22f;
            r.punchGain = 0.78f;
            r.spaceGain = 1.42f;
            r.monoLowEnd = true;
        }
        else
        {
            setLayers(r, 4, 5, 0.45f);
            r.punchGain = in.param1 * 0.35f + 1.32f;
            r.spaceGain = in.param3 * 0.45f + 0.85f;
            r.subGain = in.param2 * 0.55f + 0.85f;
        }
        markPercussive(r);
        break;
    case Atmosphere:
        setLayers(r, tonal ? 1 : 6, 5, 0.52f);
        r.spaceGain = 1.28f;
        r.densityGain = in.param3 * 0.55f + 0.92f;
        r.textureGain = in.param2 * 0.85f + 0.65f;
        r.widthGain = in.param3 * 0.32f + 1.18f;
        r.preferSegmentStretch = true;
        r.characterAmount = clampUnit(in.auxAmount * 0.82f); // replaces the tonal raise
        break;
    case DrumLoop:
        setLayers(r, 2, 5, 0.52f);
        r.punchGain = 1.18f;
        r.transientWeight = 1.0f;
        // The offset makes this rougher than the general 1 - smoothness: a smoothness of 0.3 gives
        // 0.88 instead of 0.7. Below 0.18 the sum passes 1 and is clamped.
        r.roughness = clampUnit(1.0f - in.smoothness + 0.18f);
        markPercussive(r);
        break;
    case BassLoop:
        setLayers(r, 1, 5, 0.52f);
        r.harmonicWeight = 1.0f;
        r.spaceGain = 1.18f;
        r.subGain = in.param1 * 0.55f + 0.95f;
        r.widthGain = in.styleIndex == 1 ? 1.12f : 0.72f;
        r.monoLowEnd = true;
        break;
    case SynthLoop:
    case MelodicLoop:
        setLayers(r, 1, 5, 0.52f);
        r.harmonicWeight = 0.95f;
        r.spaceGain = 1.08f;
        r.textureGain = in.param1 * 0.5f + 0.9f;
        r.widthGain = in.param4 * 0.45f + 0.95f;
        break;
    case Whoosh:
        setLayers(r, in.styleIndex == 5 ? 3 : 6, 5, 0.48f);
        r.densityGain = in.param3 * 0.65f + 1.05f;
        r.textureGain = in.param1 * 0.65f + 1.0f;
        r.widthGain = in.param4 * 0.5f + 1.02f;
        r.preferSegmentStretch = true;
        break;
    case Stutter:
        setLayers(r, 2, 0, 0.52f);
        r.transientWeight = 0.95f;
        r.punchGain = 1.08f;
        r.roughness = 0.82f;
        markPercussive(r);
        break;
    default:
        break;
    }
}

float clampGain(float gain)
{
    return std::clamp(gain, 0.25f, 2.0f);
}
} // namespace

IntensityBounds intensityBounds(int sourceClass, int target)
{
    // Tested before the noise rule, but the two name different classes and targets, so their order
    // does not matter. Any other pair gets the default bounds of IntensityBounds.
    if ((sourceClass == Kick || sourceClass == SnareClap || sourceClass == HatCymbal)
        && (target == Riser || target == Downer))
        return { 0.5f, 1.0f };
    if (isNoiseClass(sourceClass) && target == Atmosphere)
        return { 0.2f, 0.7f };
    return {};
}

PipelineParams finaliseParams(const PipelineParams& recipe, const AnalysisResult& analysis, int sourceClass,
                              int target)
{
    // Works on a copy; the untouched input is still needed below to tell whether it had been
    // completed before.
    PipelineParams p = recipe;
    p.rootNote = completedRootNote(recipe, analysis);
    p.sourceClass = sourceClass;

    p.intensity = controlOrDefault(p.intensity, &PipelineParams::intensity);
    // Noise into an atmosphere is rendered gentler. The scaling belongs to the user's value, so
    // a recipe that has been completed (every candidate of a job) is not scaled again.
    if (isNoiseClass(sourceClass) && target == Atmosphere && !recipe.profile.completed)
        p.intensity *= 0.7f;
    // Clamping follows the scaling so that the bounds hold for the final value: noise into an
    // atmosphere at 0.2 scales to 0.14 and is raised back to 0.2, while 1.0 scales to 0.7 and
    // stays there.
    const auto bounds = intensityBounds(sourceClass, target);
    p.intensity = std::clamp(p.intensity, bounds.lower, bounds.upper);

    p.param1 = clampUnit(controlOrDefault(p.param1, &PipelineParams::param1));
    // A bass source rising keeps param1 at 0.4 or more, applied after the unit clamp so that the
    // result stays within 0.4 to 1.
    if (sourceClass == Bass && target == Riser)
        p.param1 = std::max(0.4f, p.param1);
    p.param2 = clampUnit(controlOrDefault(p.param2, &PipelineParams::param2));
    p.param3 = clampUnit(controlOrDefault(p.param3, &PipelineParams::param3));
    const float param4 = controlOrDefault(p.param4, &PipelineParams::param4);
    // The Riser alone has a signed param4; clamping it to 0..1 like the others would erase its
    // negative half.
    p.param4 = target == Riser ? std::clamp(param4, -1.0f, 1.0f) : clampUnit(param4);
    p.auxAmount = clampUnit(controlOrDefault(p.auxAmount, &PipelineParams::auxAmount));

    // Derived from p, not from the input, so the profile sees the scaled and clamped values. It
    // replaces the whole profile, which is why the completed flag is set afterwards: set earlier,
    // it would be lost and a second completion would scale noise again.
    p.profile = deriveRenderProfile(p, analysis, sourceClass, target);
    p.profile.completed = true;
    return p;
}

RenderProfile deriveRenderProfile(const PipelineParams& completed, const AnalysisResult& analysis, int sourceClass,
                                  int target)
{
    const ProfileInputs in(completed);
    RenderProfile r;
    r.textureGain = in.intensity * 0.5f + 0.75f;
    r.widthGain = in.param4 * 0.35f + 0.85f;
    // Maps param1 from 0..1 to -1..1 with 0.5 as neutral, so 0.75 gives a tilt of 0.5.
    r.toneTilt = std::clamp((in.param1 - 0.5f) * 2.0f, -1.0f, 1.0f);
    r.characterAmount = in.auxAmount;
    r.roughness = 1.0f - in.smoothness;
    r.majorKey = estimateIsMajorOnTheRoot(completed, analysis);

    const bool percussive = isPercussiveClass(sourceClass);
    const bool tonal = isTonalSource(sourceClass, analysis);
    if (percussive)
    {
        r.transientWeight = 0.85f;
        r.harmonicWeight = 0.3f;
        r.punchGain = 1.18f;
        markPercussive(r);
    }
    // Runs after the percussive block and raises by maximum, so a pitched kick goes from a
    // harmonic weight of 0.3 to 0.82 and keeps its transient weight of 0.85. In the other order
    // the percussive block would put 0.3 back.
    if (tonal)
    {
        r.spaceGain = 1.16f;
        r.harmonicWeight = std::max(0.82f, r.harmonicWeight);
        r.characterAmount = std::max(0.62f, r.characterAmount);
    }
    applyTargetProfile(r, in, target, percussive, tonal);
    // Comes after the target profile because each target assigns its own threshold, which would
    // overwrite this one. A threshold of 0.52 drops to 0.47, while 0.48 would drop to 0.43 and
    // stops at 0.44.
    if (isNoiseClass(sourceClass))
    {
        r.layerThreshold = std::max(r.layerThreshold - 0.05f, 0.44f);
        r.noiseWeight = 0.78f;
        r.densityGain = std::max(1.18f, r.densityGain);
    }

    r.harmonicWeight = clampUnit(r.harmonicWeight);
    r.transientWeight = clampUnit(r.transientWeight);
    r.noiseWeight = clampUnit(r.noiseWeight);
    // Walks pointers to the members so that each gain is limited in place to 0.25..2. A Riser
    // given an unclamped param2 of 3 would reach 3.1 and is held at 2.
    for (float* gain : { &r.punchGain, &r.spaceGain, &r.densityGain, &r.subGain, &r.textureGain, &r.widthGain })
        *gain = clampGain(*gain);
    r.characterAmount = clampUnit(r.characterAmount);
    r.roughness = clampUnit(r.roughness);
    return r;
}

// ---- Smart Random ------------------------------------------------------------------------------

namespace
{
/** The draws of one Smart Random recipe: u is the top 24 bits of the next output times 2^-24. */
class RecipeDraws
{
public:
    explicit RecipeDraws(uint32_t seed) : rng(seed) {}

    float u() { return rnd::uniform01(rng); }
    float span(float low, float width) { return low + width * u(); }
    // The upper end is excluded because u stays below 1: whole(2, 6) yields 2 to 7, and a draw of
    // 0.5 gives 2 + 3 = 5.
    int whole(int low, int count) { return low + static_cast<int>(static_cast<float>(count) * u()); }
    uint32_t next() { return static_cast<uint32_t>(rng()); }

private:
    std::mt19937 rng;
};

struct Span
{
    float low, width;
};

// Takes five draws in a fixed order, intensity first and then param1 to param4. Each span is a low
// end and a width, not a low and a high end.
void drawIntensityAndMacros(RecipeDraws& d, PipelineParams& p, Span intensity, std::array<Span, 4> macros)
{
    p.intensity = d.span(intensity.low, intensity.width);
    float* fields[] { &p.param1, &p.param2, &p.param3, &p.param4 };
    for (size_t i = 0; i < macros.size(); ++i)
        *fields[i] = d.span(macros[i].low, macros[i].width);
}

/** Pattern and grid of a loop: the grid is Smart above 0.55, else one of the three fixed ones. */
void drawPatternAndGrid(RecipeDraws& d, PipelineParams& p)
{
    p.loopPattern = d.whole(0, 5);
    // Takes one draw when the grid is Smart and two otherwise, so the draws that follow shift with
    // the outcome.
    p.rhythmDivision = d.u() > 0.55f ? 3 : d.whole(0, 3);
}

void drawForTarget(RecipeDraws& d, PipelineParams& p, int target)
{
    // Each case sets only what its target varies; the rest keeps the defaults of PipelineParams.
    // Whatever is drawn here still passes through finaliseParams, which can narrow it further.
    switch (target)
    {
    case Riser:
        p.bars = d.whole(2, 6);
        // The last span runs from -0.5 to 0.5, using the signed param4 that finaliseParams allows
        // for this target only.
        drawIntensityAndMacros(d, p, { 0.4f, 0.5f }, { { { 0.3f, 0.5f }, { 0.2f, 0.5f }, { 0.3f, 0.5f }, { -0.5f, 1.0f } } });
        break;
    case Downer:
        p.bars = d.whole(2, 6);
        drawIntensityAndMacros(d, p, { 0.4f, 0.5f }, { { { 0.3f, 0.6f }, { 0.2f, 0.6f }, { 0.1f, 0.5f }, { 0.2f, 0.6f } } });
        break;
    case Impact:
        // Fixed rather than drawn, so this case consumes nothing from the sequence for its bars.
        p.bars = 1;
        drawIntensityAndMacros(d, p, { 0.5f, 0.4f }, { { { 0.4f, 0.5f }, { 0.2f, 0.6f }, { 0.0f, 1.0f }, { 0.1f, 0.5f } } });
        break;
    case Atmosphere:
        p.bars = d.whole(4, 12);
        drawIntensityAndMacros(d, p, { 0.3f, 0.5f }, { { { 0.3f, 0.5f }, { 0.1f, 0.5f }, { 0.2f, 0.6f }, { 0.3f, 0.5f } } });
        p.rhythmDivision = d.u() > 0.65f ? 3 : 1;
        break;
    case DrumLoop:
        p.bars = d.whole(2, 6);
        // Intensity is drawn by itself because this target varies the loop-engine values in place
        // of param1 to param4.
        p.intensity = d.span(0.5f, 0.4f);
        drawPatternAndGrid(d, p);
        p.density = d.span(0.4f, 0.5f);
        p.swing = d.span(0.0f, 0.4f);
        p.ghostNotes = d.span(0.0f, 0.5f);
        p.hatPerc = d.span(0.3f, 0.5f);
        p.smoothness = d.span(0.3f, 0.5f);
        p.auxAmount = d.span(0.5f, 0.4f);
        break;
    case BassLoop:
        p.bars = d.whole(2, 6);
        drawIntensityAndMacros(d, p, { 0.5f, 0.4f }, { { { 0.3f, 0.5f }, { 0.2f, 0.6f }, { 0.3f, 0.5f }, { 0.0f, 0.5f } } });
        drawPatternAndGrid(d, p);
        p.auxAmount = d.span(0.6f, 0.3f);
        break;
    case SynthLoop:
    case MelodicLoop:
        p.bars = d.whole(2, 6);
        drawIntensityAndMacros(d, p, { 0.4f, 0.5f }, { { { 0.3f, 0.5f }, { 0.1f, 0.5f }, { 0.3f, 0.5f }, { 0.2f, 0.5f } } });
        drawPatternAndGrid(d, p);
        p.auxAmount = d.span(0.5f, 0.4f);
        break;
    case Whoosh:
        p.bars = d.whole(1, 3);
        drawIntensityAndMacros(d, p, { 0.5f, 0.4f }, { { { 0.3f, 0.5f }, { 0.4f, 0.5f }, { 0.2f, 0.6f }, { 0.3f, 0.5f } } });
        p.auxAmount = d.span(0.5f, 0.4f);
        break;
    case Stutter:
        p.bars = d.whole(1, 3);
        drawIntensityAndMacros(d, p, { 0.5f, 0.4f }, { { { 0.3f, 0.6f }, { 0.0f, 0.5f }, { 0.0f, 0.6f }, { 0.0f, 0.5f } } });
        p.auxAmount = d.span(0.6f, 0.3f);
        break;
    default:
        break;
    }
}

// The pick takes its remainder by a literal 5, so the length of this list and that number must
// change together.
constexpr std::array<float, 5> smartRandomTempos { 120.0f, 128.0f, 140.0f, 150.0f, 174.0f };
} // namespace

PipelineParams smartRandomParams(int target, const AnalysisResult& analysis, int sourceClass, uint32_t seed)
{
    RecipeDraws draws(seed);
    PipelineParams p;
    p.seed = static_cast<int32_t>(seed);
    p.rootNote = analysis.rootNote;
    p.sourceClass = sourceClass;
    // The tempo draw happens only when the analysis is not confident, so the same seed gives
    // different later values on either side of the 0.5 confidence limit.
    p.bpm = analysis.tempoConfidence > 0.5f ? analysis.tempoBpm : smartRandomTempos[draws.next() % 5u];
    drawForTarget(draws, p, target);
    // Drawn last, after the target's own values, and gives 0 to 5. A target out of range has no
    // styles to choose from, so it takes no draw and keeps the default index.
    if (target >= 0 && target < numTargetTypes)
        p.styleIndex = draws.whole(0, 6);
    return finaliseParams(p, analysis, sourceClass, target);
}

// Adds to the current values, so it belongs once in the life of a recipe: a second call would
// shift them again.
void foldRhythmIntoLoopEngine(PipelineParams& recipe, int target)
{
    struct RhythmOffset
    {
        float PipelineParams::*field;
        size_t rhythmIndex;
        float span;
    };
    // Each entry pairs a loop-engine field with its slot in advancedRhythm and the full width of
    // the shift. The slots are not consecutive, so the indices must follow the layout of that
    // array.
    constexpr RhythmOffset offsets[] { { &PipelineParams::swing, 2, 0.3f },
                                       { &PipelineParams::density, 3, 0.45f },
                                       { &PipelineParams::ghostNotes, 4, 0.45f },
                                       { &PipelineParams::hatPerc, 5, 0.4f },
                                       { &PipelineParams::smoothness, 7, 0.35f } };
    if (!isLoopTarget(target))
        return;
    for (const auto& offset : offsets)
    {
        // A rhythm value of 0.5 changes nothing, and the ends move the field by half the span: for
        // swing, 1.0 adds 0.15 and 0.0 takes 0.15 away, with the sum held within 0..1.
        const float shift = (recipe.advancedRhythm[offset.rhythmIndex] - 0.5f) * offset.span;
        recipe.*offset.field = std::clamp(recipe.*offset.field + shift, 0.0f, 1.0f);
    }
}

int candidateCountForQuality(int quality)
{
    // Values below 0 count as the lowest quality and values above 2 as the highest. All results
    // lie within the 4 to 24 that renderGenerate clamps its count to.
    if (quality <= 0)
        return 4;
    if (quality == 1)
        return 8;
    return quality == 2 ? 12 : 24;
}

// ---- Source regions ----------------------------------------------------------------------------

namespace
{
constexpr int minSplicedRegion = 256; // samples a region must exceed to join a splice

// A region already clamped to the source, as a half-open range. holdsRegionStart remembers that
// the recipe's selected position lay inside it, since that position loses its meaning once the
// audio is joined.
struct RetainedRegion
{
    int start = 0;
    int end = 0;
    float weight = 1.0f;
    bool holdsRegionStart = false;

    int length() const { return end - start; }
};

int usedRegionCount(const PipelineParams& recipe)
{
    // The stored count may be negative or larger than the array; bounding it here keeps the loops
    // over regions inside the array.
    return std::clamp(recipe.regionCount, 0, static_cast<int>(recipe.regions.size()));
}

// Keeps the recipe's order, which need not be the order in time, and lets regions overlap;
// overlapping audio is then copied twice.
std::vector<RetainedRegion> regionsToSplice(const PipelineParams& recipe, int length)
{
    std::vector<RetainedRegion> retained;
    for (int r = 0; r < usedRegionCount(recipe); ++r)
    {
        const auto& region = recipe.regions[static_cast<size_t>(r)];
        if (!region.enabled)
            continue;
        const int start = std::clamp(region.startSample, 0, length);
        // Using start as the lower bound turns a reversed region such as 500 to 300 into an empty
        // one at 500, which the length test then drops. A length of exactly 256 is dropped too.
        const int end = std::clamp(region.endSample, start, length);
        if (end - start > minSplicedRegion)
            retained.push_back({ start, end, region.weight,
                                 recipe.regionStart >= start && recipe.regionStart < end });
    }
    return retained;
}

/** Splice fade: max(8, 2 ms) at a known rate, else 64 samples. */
int spliceFadeLength(double sampleRate)
{
    // At 44100 Hz, 2 ms is 88.2 samples, rounded to 88.
    return isUsableRate(sampleRate) ? std::max(8, truncateSamples(std::round(sampleRate * 0.002))) : 64;
}

/** Quarter-sine fade over the first and last f samples of one segment, f at most an eighth. */
void fadeSegment(juce::AudioBuffer<float>& buffer, int start, int length, int fade)
{
    // The eighth keeps the fade-in and fade-out of a short segment apart: 400 samples with a
    // requested fade of 88 get 50 at each end.
    const int f = std::min(length / 8, fade);
    // A fade of one sample would divide by f - 1 = 0 below.
    if (f <= 1)
        return;
    constexpr float halfPi = 1.5707964f;
    for (int j = 0; j < f; ++j)
    {
        // Runs from 0 at the segment's edge to 1 at the last faded sample, so neighbouring
        // segments meet at zero and the seam has no jump.
        const float gain = std::sin(static_cast<float>(j) / static_cast<float>(f - 1) * halfPi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* samples = buffer.getWritePointer(ch, start);
            samples[j] *= gain;
            samples[length - 1 - j] *= gain;
        }
    }
}

// Resets the entries beyond the used ones, so that no positions from before the edit linger in the
// recipe.
void clearRegionsFrom(PipelineParams& recipe, size_t first)
{
    for (size_t r = first; r < recipe.regions.size(); ++r)
        recipe.regions[r] = SourceRegion {};
}
} // namespace

// The checks all come before the first write, so a result of unchanged or overBudget leaves both
// the audio and the recipe as they were.
SpliceOutcome spliceSourceRegions(juce::AudioBuffer<float>& source, PipelineParams& recipe, double sampleRate)
{
    if (!recipe.useSourceRegion || recipe.regionCount < 2 || source.getNumChannels() == 0 || source.getNumSamples() == 0)
        return SpliceOutcome::unchanged;
    const auto retained = regionsToSplice(recipe, source.getNumSamples());
    if (retained.size() < 2)
        return SpliceOutcome::unchanged;
    // Summed in 64 bits because overlapping regions can add up to more than the source holds; the
    // budget is checked before the total is narrowed to int.
    int64_t total = 0;
    for (const auto& region : retained)
        total += region.length();
    if (exceedsRenderBudget(source.getNumChannels(), total))
        return SpliceOutcome::overBudget;

    // The new buffer's contents are undefined until written, but the segments are laid end to end
    // and add up to exactly its length, so each sample gets a value.
    juce::AudioBuffer<float> joined(source.getNumChannels(), static_cast<int>(total));
    const int fade = spliceFadeLength(sampleRate);
    // The first segment stands in when none held the selected position; when several did, the last
    // one wins.
    size_t selected = 0;
    int write = 0;
    for (size_t k = 0; k < retained.size(); ++k)
    {
        const auto& region = retained[k];
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            joined.copyFrom(ch, write, source, ch, region.start, region.length());
        fadeSegment(joined, write, region.length(), fade);
        // Overwriting the recipe's entries during the loop is harmless to it, because the loop
        // reads its own copies in retained.
        recipe.regions[k] = { true, write, write + region.length(), region.weight };
        if (region.holdsRegionStart)
            selected = k;
        write += region.length();
    }
    clearRegionsFrom(recipe, retained.size());
    recipe.regionCount = static_cast<int32_t>(retained.size());
    // The selection becomes the whole chosen segment. Regions 1000 to 2000 and 5000 to 5500 turn
    // into 0 to 1000 and 1000 to 1500, so a regionStart of 5200 gives a selection of 1000 to 1500.
    recipe.regionStart = recipe.regions[selected].startSample;
    recipe.regionEnd = recipe.regions[selected].endSample;
    source = std::move(joined);
    return SpliceOutcome::spliced;
}

void rescaleSourcePositions(PipelineParams& recipe, double ratio, int newLength)
{
    // Written as a negated comparison so that a NaN ratio is refused along with zero and negative
    // ones; infinity needs the second test.
    if (!recipe.useSourceRegion || !(ratio > 0.0) || !std::isfinite(ratio))
        return;
    const double limit = std::max(newLength, 0);
    const auto scaled = [&](int32_t position) {
        // Clamped while still a double, because converting an oversized product to int32_t would
        // be undefined. With a ratio of 0.5, position 1001 becomes 500.5 and rounds to 501.
        return static_cast<int32_t>(std::clamp(std::round(static_cast<double>(position) * ratio), 0.0, limit));
    };
    recipe.regionStart = scaled(recipe.regionStart);
    recipe.regionEnd = scaled(recipe.regionEnd);

    // Compacts in place: kept never runs ahead of r, so an entry is overwritten only once it has
    // been read.
    size_t kept = 0;
    for (int r = 0; r < usedRegionCount(recipe); ++r)
    {
        const auto region = recipe.regions[static_cast<size_t>(r)];
        if (!region.enabled)
            continue;
        const int start = scaled(region.startSample);
        const int end = scaled(region.endSample);
        // Shrinking can collapse a short region: 100 to 102 at a ratio of 0.5 becomes 50 to 51, a
        // single sample, and is dropped.
        if (end - start > 1)
            recipe.regions[kept++] = { true, start, end, region.weight };
    }
    clearRegionsFrom(recipe, kept);
    recipe.regionCount = static_cast<int32_t>(kept);
    // Disabled and collapsed regions are no longer counted, and when none is left the use of
    // source regions is switched off.
    recipe.useSourceRegion = kept > 0;
}
} // namespace orvo
