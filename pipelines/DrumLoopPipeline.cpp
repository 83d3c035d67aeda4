#include "pipelines/DrumLoopPipeline.h"

#include "analysis/SourceDnaBuilder.h"
#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/Saturation.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/SpectralSeparation.h"
#include "dsp/StereoWidth.h"
#include "dsp/Units.h"
#include "pipelines/LoopSlices.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo
{
namespace
{
constexpr int numDrumRoles = 4;

// ---- Slices and roles ------------------------------------------------------------------------

void append(std::vector<SourceSlice>& to, std::vector<SourceSlice> more)
{
    for (auto& slice : more)
        to.push_back(std::move(slice));
}

std::vector<SourceSlice> collectRoleRegion(const juce::AudioBuffer<float>& working, const SourceDNA& dna,
                                           RegionRole role, double sampleRate)
{
    const auto& region = dna.roleRegions[static_cast<size_t>(role)];
    return collectSlices(working, dna, region.startSample, region.endSample, sampleRate);
}

/** Slices from the enabled recipe regions, else the groove region or the whole map, plus the
    hit region; the whole working source as one slice when nothing comes out. */
std::vector<SourceSlice> extractDrumSlices(const juce::AudioBuffer<float>& working, const SourceDNA& dna,
                                           const PipelineParams& params, double sampleRate)
{
    auto slices = regionOrRoleSlices(working, dna, params, RoleGroove, RoleGroove, sampleRate);
    if (!regionsInUse(params) && dna.roleRegions[RoleHit].score > 0.2f)
        append(slices, collectRoleRegion(working, dna, RoleHit, sampleRate));
    if (slices.empty())
        slices.push_back({ ownedCopy(working), 0.0f, 1.0f, 0.5f, true, 0 });
    return slices;
}

/** Best index by score; a later candidate wins only when strictly larger, every best starts at
    -1, so a slice whose score is not a number is never chosen. */
struct BestSlice
{
    int index = -1;
    float score = -1.0f;

    void offer(int candidate, float candidateScore)
    {
        if (candidateScore > score)
        {
            index = candidate;
            score = candidateScore;
        }
    }
};

struct RoleChoice
{
    int slice = -1;         // index into the slices; -1 = the role stays silent
    bool hasDonor = false;  // false when the slice was borrowed from another role
};

struct SliceTraits
{
    bool low = false;
    bool bright = false;
};

std::array<RoleChoice, numDrumRoles> chooseRoleSlices(const std::vector<SourceSlice>& slices,
                                                      const std::vector<SliceTraits>& traits)
{
    BestSlice scannedKick, scannedBright, scannedMiddle;
    for (int i = 0; i < static_cast<int>(slices.size()); ++i)
    {
        const auto& s = slices[static_cast<size_t>(i)];
        const auto& t = traits[static_cast<size_t>(i)];
        const float kickFactor = t.low ? 1.0f : (t.bright ? 0.48f : 0.12f);
        const float snareFactor = t.bright ? 1.0f : 0.22f;
        scannedKick.offer(i, s.rms * (s.transient ? 1.25f : 0.85f) * kickFactor);
        scannedBright.offer(i, (s.rms + 0.35f) * s.zeroCrossingRate * snareFactor);
        scannedMiddle.offer(i, (1.0f - std::min(2.0f * std::abs(s.zeroCrossingRate - 0.48f), 1.0f)) * s.rms * kickFactor
                                   + (s.transient ? 0.25f * snareFactor : 0.0f));
    }

    BestSlice kick, snare, hat;
    int perc = -1;
    const auto classified = classifyDrumHits(slices);
    for (int i = 0; i < static_cast<int>(classified.size()); ++i)
    {
        const auto& c = classified[static_cast<size_t>(i)];
        const auto& t = traits[static_cast<size_t>(i)];
        const float lowWeight = t.low ? 1.0f : (t.bright ? 0.42f : 0.1f);
        if (c.role == DrumHat)
            hat.offer(i, (t.bright ? 1.0f : 0.25f) * c.strength);
        else if (c.role == DrumKick)
            kick.offer(i, lowWeight * c.strength);
        else if (c.role == DrumSnare)
            snare.offer(i, lowWeight * c.strength);
        else if (c.role == DrumPerc && perc < 0)
            perc = i;
    }

    std::array<RoleChoice, numDrumRoles> roles;
    roles[DrumKick] = { kick.index >= 0 ? kick.index : scannedKick.index, true };
    // A fallback from the scans is the role's own choice; one taken from another role is not.
    const auto fallBack = [](int own, int scanned, const RoleChoice& other) -> RoleChoice {
        if (own >= 0)
            return { own, true };
        if (scanned >= 0)
            return { scanned, true };
        return { other.slice, false };
    };
    roles[DrumSnare] = fallBack(snare.index, scannedMiddle.index, roles[DrumKick]);
    roles[DrumHat] = fallBack(hat.index, scannedBright.index, roles[DrumSnare]);
    roles[DrumPerc] = fallBack(perc, scannedMiddle.index, roles[DrumHat]);
    return roles;
}

/** The sound of each role: its slice, or a hit grown out of it (slices are not copied, a long
    source would make that costly). */
class DrumKit
{
public:
    explicit DrumKit(const std::vector<SourceSlice>& cutSlices) : slices(cutSlices) {}

    /** The role's hit; empty when the role stays silent. */
    const juce::AudioBuffer<float>& hit(int role) const
    {
        const auto r = static_cast<size_t>(role);
        if (grown[r].getNumSamples() > 0)
            return grown[r];
        return sliceOf[r] >= 0 ? slices[static_cast<size_t>(sliceOf[r])].audio : silence;
    }

    const std::vector<SourceSlice>& slices;
    std::array<int, numDrumRoles> sliceOf { -1, -1, -1, -1 };
    std::array<juce::AudioBuffer<float>, numDrumRoles> grown;
    std::array<int, numDrumRoles> soundStart {}; // where each hit's sound starts after its pre-roll
    bool reinforced = false; // at least one role plays a grown hit

private:
    const juce::AudioBuffer<float> silence;
};

/** Each role's slice, or a hit grown out of it when the slice does not behave like the role:
    kick and snare must sustain like low hits, hat and perc must ring brightly. */
void buildDrumKit(DrumKit& kit, double sampleRate)
{
    const auto& slices = kit.slices;
    std::vector<SliceTraits> traits;
    traits.reserve(slices.size());
    for (const auto& slice : slices)
        traits.push_back({ isHitOfRole(slice, sampleRate, false), isHitOfRole(slice, sampleRate, true) });
    const auto roles = chooseRoleSlices(slices, traits);

    struct Reinforcement
    {
        double seconds;
        bool needsLow;
        bool kickMode;
    };
    constexpr std::array<Reinforcement, numDrumRoles> reinforcements { {
        { 0.115, true, true }, { 0.09, true, false }, { 0.04, false, false }, { 0.06, false, false } } };

    for (int role = 0; role < numDrumRoles; ++role)
    {
        const auto r = static_cast<size_t>(role);
        const auto& choice = roles[r];
        kit.sliceOf[r] = choice.slice;
        if (choice.slice < 0)
            continue;
        const auto& slice = slices[static_cast<size_t>(choice.slice)];
        const auto& t = traits[static_cast<size_t>(choice.slice)];
        if (!(reinforcements[r].needsLow ? t.low : t.bright))
        {
            const float z = choice.hasDonor ? slice.zeroCrossingRate : 0.5f;
            kit.grown[r] = synthesiseDrumHit(slice.audio, sampleRate, z,
                                             truncateSamples(reinforcements[r].seconds * sampleRate),
                                             reinforcements[r].kickMode);
            kit.reinforced = kit.reinforced || kit.grown[r].getNumSamples() > 0;
        }
        kit.soundStart[r] = std::max(findSoundStart(kit.hit(role), sampleRate, slice.transient), 0);
    }
}

// ---- Pattern on the grid ---------------------------------------------------------------------

float stepInSixteenths(int tier)
{
    return tier == 0 ? 2.0f : (tier == 1 ? 1.0f : 0.5f);
}

std::vector<DrumHit> drumPattern(const PipelineParams& params, const DrumLoopControls& controls, float step)
{
    auto hits = generateDrumPattern(params.loopPattern, params.bars, controls.density, controls.ghost,
                                    controls.hatPerc, params.seed);
    snapDrumHitsToGrid(hits, step);
    if (step < 1.0f)
        addThirtySecondDoubles(hits, params.bars, controls.density, controls.hatPerc, params.seed);
    return hits;
}

/** The length of a 16th in samples, exact: positions are multiplied out from it so that hits
    stay on the grid however long the loop is. */
double sixteenthSamples(const PipelineParams& params, double sampleRate)
{
    return 60.0 / static_cast<double>(params.bpm) * 0.25 * sampleRate;
}

/** A stretch of a hit to add to the loop: `count` samples from its sample `from` on. */
struct HitSpan
{
    const juce::AudioBuffer<float>& audio;
    int64_t from = 0;
    int64_t count = 0;
};

/** Adds the span at `position` with a linear fade-out over its last min(n / 3, maxFade)
    samples (n: the samples that fit); samples before the loop start or past its end are left
    out. */
void addSpan(juce::AudioBuffer<float>& loop, const HitSpan& span, int64_t position, float gain, int maxFade)
{
    const int64_t loopLength = loop.getNumSamples();
    const int64_t skip = std::max<int64_t>(-position, 0);
    const int64_t available = std::min(span.count, static_cast<int64_t>(span.audio.getNumSamples()) - span.from);
    const int64_t n = std::min(available, loopLength - position) - skip;
    const int channels = std::min(span.audio.getNumChannels(), loop.getNumChannels());
    if (n <= 0 || channels <= 0 || span.from < 0)
        return;
    const int count = static_cast<int>(n);
    const int fade = std::min(count / 3, maxFade);
    const float fadeDenominator = static_cast<float>(std::max(fade - 1, 1));
    for (int c = 0; c < channels; ++c)
    {
        const float* x = span.audio.getReadPointer(c, static_cast<int>(span.from + skip));
        float* y = loop.getWritePointer(c, static_cast<int>(position + skip));
        for (int k = 0; k < count; ++k)
        {
            const float weight = k >= count - fade ? static_cast<float>(count - 1 - k) / fadeDenominator : 1.0f;
            y[k] += gain * weight * x[k];
        }
    }
}

/** The fade-out of a hit in the loop: a hit cut by its hold while it still sounds clicks when
    faded over the 96 samples of a single placement, and a click is one more attack off the
    grid. */
int loopFadeSamples(double sampleRate)
{
    return std::max(msToSamples(5.0, sampleRate), 96);
}

/** Places every hit of the pattern so that its sound, not the pre-roll before it, starts on its
    grid position: a slice cut a little before its hit would otherwise drag behind the grid. The
    pre-roll of a hit on the loop's first sample is left out, so the loop starts on its downbeat.
    The loop length is the target's. */
juce::AudioBuffer<float> arrangeHits(const std::vector<DrumHit>& hits, const DrumKit& kit, int channels, int length,
                                     const PipelineParams& params, const DrumLoopControls& controls, float step,
                                     double sampleRate)
{
    juce::AudioBuffer<float> loop(channels, length);
    loop.clear();
    const double sixteenth = sixteenthSamples(params, sampleRate);
    const int fade = loopFadeSamples(sampleRate);
    const int beat = std::max(truncateSamples(4.0 * sixteenth), 1);
    const int gridStep = std::max(truncateSamples(static_cast<double>(step) * sixteenth), 1);
    const float offBeatGain = 1.0f + (clampUnit(params.param3) - 0.5f) * 0.5f;
    const std::array<int, numDrumRoles> holds {
        static_cast<int>(static_cast<float>(beat) * 0.92f),
        static_cast<int>(static_cast<float>(beat) * 0.72f),
        std::max(truncateSamples(0.025 * sampleRate), static_cast<int>(static_cast<float>(gridStep) * 0.86f)),
        std::max(truncateSamples(0.035 * sampleRate), static_cast<int>(static_cast<float>(gridStep) * 0.95f)),
    };

    for (const auto& hit : hits)
    {
        if (hit.role < 0 || hit.role >= numDrumRoles)
            continue;
        int64_t position = std::llround(static_cast<double>(hit.time) * sixteenth);
        const auto gridIndex = std::lround(hit.time / step);
        if (controls.swing > 0.01f && gridIndex % 2 == 1)
            position += static_cast<int>(static_cast<float>(gridStep) * controls.swing * 0.5f);
        if (position >= length)
            continue;
        float gain = hit.velocity * (hit.ghost ? 0.4f : 1.0f);
        if (std::abs(std::remainder(hit.time, 4.0f)) > 0.01f)
            gain *= offBeatGain;
        const auto role = static_cast<size_t>(hit.role);
        addSpan(loop, { kit.hit(hit.role), 0, holds[role] }, position - kit.soundStart[role], gain, fade);
    }
    return loop;
}

// ---- Sound -----------------------------------------------------------------------------------

juce::AudioBuffer<float> shapeLoopTransients(const juce::AudioBuffer<float>& loop, float amount, double sampleRate)
{
    return TransientShaperSettings { 5.0f, 50.0f }.shapeTransients(loop, amount, sampleRate);
}

void mixInto(juce::AudioBuffer<float>& loop, const juce::AudioBuffer<float>& filtered, float mix)
{
    for (int c = 0; c < loop.getNumChannels(); ++c)
    {
        float* x = loop.getWritePointer(c);
        const float* f = filtered.getReadPointer(c);
        for (int i = 0; i < loop.getNumSamples(); ++i)
            x[i] = x[i] * (1.0f - mix) + f[i] * mix;
    }
}

/** Softening for smooth settings, the style's punch, filter colour and saturation. */
juce::AudioBuffer<float> shapeLoop(juce::AudioBuffer<float> loop, const PipelineParams& params,
                                   const DrumLoopControls& controls, bool gentlePunch, double sampleRate)
{
    if (controls.smooth > 0.2f)
        loop = shapeLoopTransients(loop, -(controls.smooth - 0.2f) * 0.8f, sampleRate);

    const int style = params.styleIndex;
    if (style == DrumTight || style == DrumPunchy || style == DrumDnB)
    {
        const float base = style == DrumTight ? 0.3f : (style == DrumPunchy ? 0.72f : 0.48f);
        loop = shapeLoopTransients(loop, base * params.profile.punchGain * (gentlePunch ? 0.55f : 1.0f), sampleRate);
    }
    if (style == DrumBroken || style == DrumDnB || style == DrumPercussive)
    {
        const FilterSettings settings = style == DrumBroken ? FilterSettings { BandPass, 900.0f, 1.1f }
                                        : style == DrumDnB  ? FilterSettings { HighPass, 120.0f, 0.65f }
                                                        : FilterSettings { HighPass, 350.0f, 0.65f };
        BiquadFilter filter;
        mixInto(loop, filter.process(loop, settings, sampleRate), style == DrumBroken ? 0.42f : 0.28f);
    }
    if (style == DrumPunchy)
        saturate(loop, 2.8f, 0.24f);
    if (style == DrumTrap)
        saturate(loop, 4.2f, 0.34f);
    return loop;
}

/** Where the body's pieces start: at the source's onsets, each piece at least half a 16th long
    (a shorter one joins the piece before it), the first at the body's start. */
std::vector<int> bodyPieceStarts(const SourceDNA& dna, int length, double sixteenth)
{
    std::vector<int> starts { 0 };
    for (const auto& segment : dna.segments)
        if (segment.startSample < length && segment.startSample - starts.back() >= sixteenth / 2.0)
            starts.push_back(segment.startSample);
    return starts;
}

/** One piece of the body and where the loop plays it. */
struct BodyPiece
{
    int64_t from, count, position;
};

/** The body's pieces in the order they fill the loop, over and over: each starts on a 16th and
    lasts the whole number of 16ths nearest its length (at least one), cut where the next one
    starts. A piece plays only up to `lead` samples before the source's next onset: a separated
    body already carries that onset there, and played where the onset is not, it is an attack
    off the grid. A piece with less than `shortest` samples left stays out. */
std::vector<BodyPiece> placeBodyPieces(const std::vector<int>& starts, double sixteenth, int64_t loopLength,
                                       int lead, int shortest)
{
    std::vector<BodyPiece> pieces;
    for (int64_t slot = 0;;)
        for (size_t p = 0; p + 1 < starts.size(); ++p)
        {
            const int64_t position = std::llround(static_cast<double>(slot) * sixteenth);
            if (position >= loopLength)
                return pieces;
            const int pieceLength = starts[p + 1] - starts[p];
            slot += std::max<int64_t>(std::llround(pieceLength / sixteenth), 1);
            const int64_t slotLength = std::llround(static_cast<double>(slot) * sixteenth) - position;
            const int64_t count = std::min<int64_t>(pieceLength - lead, slotLength);
            if (count >= shortest)
                pieces.push_back({ starts[p], count, position });
        }
}

/** Adds the source's body under the hits, from the loop start on and over and over. Each piece
    of it between two of the source's onsets starts on a 16th and lasts the whole number of
    16ths nearest its length (at least one): cut with the hits' fade-out, or followed by
    silence. Repeated at its own length, or with its pieces at the source's timing, the body
    would put its attacks between the hits. */
void blendBody(juce::AudioBuffer<float>& loop, const SourceDNA& dna, const PipelineParams& params,
               double sampleRate)
{
    const float character = params.profile.characterAmount;
    const float gain = std::min(params.profile.spaceGain, 1.3f) * (character - 0.3f) * 0.3f;
    // A profile value that is not a number must not turn the whole loop into NaN.
    if (!(character > 0.3f) || !std::isfinite(gain) || dna.bodyBlend.getNumSamples() == 0)
        return;
    const int bodyLength = dna.bodyBlend.getNumSamples();
    const double sixteenth = sixteenthSamples(params, sampleRate);
    auto starts = bodyPieceStarts(dna, bodyLength, sixteenth);
    starts.push_back(bodyLength);
    const int fade = loopFadeSamples(sampleRate);
    const int lead = dna.usedFallbackSplit ? 0 : separationLeadSamples(bodyLength);
    const auto pieces = placeBodyPieces(starts, sixteenth, loop.getNumSamples(), lead, 2 * fade);
    int64_t readEnd = 0;
    for (const auto& piece : pieces)
        readEnd = std::max(readEnd, piece.from + piece.count);
    // The loop reads the head of the body only: a long source's body is not copied whole.
    const auto body = loopSeamPrefix(dna.bodyBlend, static_cast<int>(readEnd), sampleRate, 4.0f);
    for (const auto& piece : pieces)
        addSpan(loop, { body, piece.from, piece.count }, piece.position, gain, fade);
}

/** Scales the side signal of the first two channels in place and drops any further channel;
    in place because a long loop is costly to allocate again. */
void setStereoWidth(juce::AudioBuffer<float>& loop, float width)
{
    const int length = loop.getNumSamples();
    float* left = loop.getWritePointer(0);
    float* right = loop.getWritePointer(1);
    encodeMidSide(left, right, left, right, length);
    juce::FloatVectorOperations::multiply(right, width, length);
    decodeMidSide(left, right, left, right, length);
    loop.setSize(2, length, true, false, true);
}

/** Body blend, the Punch and Tone macros, and the stereo image set by the Width macro. */
juce::AudioBuffer<float> colourLoop(juce::AudioBuffer<float> loop, const SourceDNA& dna,
                                    const PipelineParams& params, double sampleRate)
{
    blendBody(loop, dna, params, sampleRate);
    const float punch = (clampUnit(params.param1) - 0.5f) * 1.2f;
    if (std::abs(punch) > 0.001f)
        loop = shapeLoopTransients(loop, punch, sampleRate);
    const float tone = clampUnit(params.param2);
    loop = applySpectralTilt(loop, tone, std::abs(tone - 0.5f) * 0.6f);
    loop = fitChannels(std::move(loop), 2);
    setStereoWidth(loop, 2.0f * clampUnit(params.param4));
    return loop;
}

/** The percussive layer when the map separated it well and it carries enough of the source. */
const juce::AudioBuffer<float>& workingSource(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                             const PipelineParams& params)
{
    const bool useLayer = !dna.usedFallbackSplit && dna.separationQuality > params.profile.layerThreshold
                          && dna.percussiveShare > 0.05f
                          && dna.percussiveLayer.getNumSamples() == source.getNumSamples();
    return useLayer ? dna.percussiveLayer : source;
}

double rmsOver(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    if (count <= 0 || buffer.getNumChannels() == 0)
        return 0.0;
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = start; i < start + count; ++i)
            sum += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(sum / (static_cast<double>(count) * buffer.getNumChannels()));
}
} // namespace

bool isHitOfRole(const SourceSlice& slice, double sampleRate, bool bright)
{
    const auto& audio = slice.audio;
    const int length = audio.getNumSamples();
    const float peak = bufferPeak(audio);
    if (length < truncateSamples((bright ? 0.018 : 0.045) * sampleRate) || !(peak >= 0.001f))
        return false;
    const double head = rmsOver(audio, 0, std::min(truncateSamples(0.008 * sampleRate), length));
    const int from = std::min(truncateSamples(0.012 * sampleRate), length);
    const double tail = rmsOver(audio, from, std::min(truncateSamples((bright ? 0.03 : 0.09) * sampleRate), length - from));
    if (bright)
        return tail > 0.012 * peak || head > 0.08 * peak;
    return tail > 0.02 * peak || tail > 0.12 * head;
}

juce::AudioBuffer<float> synthesiseDrumHit(const juce::AudioBuffer<float>& slice, double sampleRate,
                                           float zeroCrossingRate, int length, bool kickMode)
{
    const int channels = slice.getNumChannels();
    const int sliceLength = slice.getNumSamples();
    if (channels == 0 || sliceLength == 0 || !(sampleRate > 0.0))
        return {};
    const int n = std::max(length, truncateSamples(0.035 * sampleRate));
    const float peak = std::max(bufferPeak(slice), 0.001f);
    const float z = zeroCrossingRate;
    const float decay = kickMode ? 5.0f : 8.0f;
    const float twoPiOverRate = juce::MathConstants<float>::twoPi / static_cast<float>(sampleRate);
    const float denominator = static_cast<float>(std::max(n - 1, 1));

    juce::AudioBuffer<float> out(channels, n);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = slice.getReadPointer(c);
        float* y = out.getWritePointer(c);
        float phase = 0.0f, s = 0.0f;
        for (int k = 0; k < n; ++k)
        {
            const float t = static_cast<float>(k) / denominator;
            const float e = std::exp(-t * decay);
            const float original = k < sliceLength ? x[k] : 0.0f;
            if (kickMode)
            {
                phase += (96.0f - 48.0f * t + 18.0f * z) * twoPiOverRate;
                s = 0.008f * original + 0.992f * s;
                y[k] = (std::sin(phase) * peak * (0.18f * z + 0.62f) * 1.12f + 0.34f * s) * e + 0.55f * original;
                continue;
            }
            float input = original;
            if (k >= sliceLength)
            {
                // A fixed hash noise, so the hit is the same on every run without a generator.
                const float f = std::sin(static_cast<float>(k + 1) * 12.9898f + static_cast<float>(c + 1) * 78.233f)
                                * 43758.547f;
                input = ((f - std::floor(f)) * 2.0f - 1.0f) * peak * (0.25f * z + 0.2f);
            }
            s = 0.42f * input + 0.58f * s;
            y[k] = (0.9f * s + 0.52f * original) * e * (0.45f * z + 0.55f);
        }
    }
    const float outPeak = bufferPeak(out);
    if (outPeak > 1e-4f)
        out.applyGain(std::clamp(0.85f * peak / outPeak, 0.25f, 1.6f));
    return out;
}

void placeDrumHit(juce::AudioBuffer<float>& loop, const juce::AudioBuffer<float>& slice, int position,
                  int holdLength, float gain)
{
    if (position >= 0)
        addSpan(loop, { slice, 0, holdLength }, position, gain, 96);
}

void fadeOutTail(juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int length = buffer.getNumSamples();
    const int n = std::min(truncateSamples(0.005 * sampleRate), length / 8);
    if (n < 8 || buffer.hasBeenCleared())
        return;
    const float denominator = static_cast<float>(n - 1);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c);
        for (int i = 0; i < n; ++i)
            x[length - 1 - i] *= (1.0f - std::cos(juce::MathConstants<float>::pi * static_cast<float>(i) / denominator)) * 0.5f;
    }
}

PipelineResult DrumLoopPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                        const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                        const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    // A mono source is widened to stereo at the end, so two channels must fit the budget.
    const int length = run.targetLength(source, params, sampleRate, 2);
    if (length == 0)
        return run.failure();

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto& working = workingSource(source, dna, params);

    if (!run.beginStage(0.15f, "Extracting slices from best regions..."))
        return run.failure();
    const auto slices = extractDrumSlices(working, dna, params, sampleRate);

    if (!run.beginStage(0.25f, "Classifying drum hits..."))
        return run.failure();
    DrumKit kit(slices);
    buildDrumKit(kit, sampleRate);

    if (!run.beginStage(0.4f, "Generating pattern..."))
        return run.failure();
    const auto controls = drumLoopControls(params);
    const int tier = chooseDensityTier(params.rhythmDivision, controls.density, controls.hatPerc, params.loopPattern,
                                       params.styleIndex);
    const float step = stepInSixteenths(tier);
    const auto hits = drumPattern(params, controls, step);

    if (!run.beginStage(0.55f, "Arranging hits on grid..."))
        return run.failure();
    auto loop = arrangeHits(hits, kit, std::max(source.getNumChannels(), 1), length, params, controls, step,
                            sampleRate);

    if (!run.beginStage(0.7f, "Shaping transients..."))
        return run.failure();
    loop = shapeLoop(std::move(loop), params, controls, regionsInUse(params) || kit.reinforced, sampleRate);

    if (!run.beginStage(0.8f, "Blending source character..."))
        return run.failure();
    loop = colourLoop(std::move(loop), dna, params, sampleRate);

    run.reportStage(0.9f, "Optimizing loop...");
    fadeOutTail(loop, sampleRate);

    run.reportStage(0.95f, "Finalizing...");
    normalisePeakDb(loop, -1.0f);
    return run.complete(std::move(loop));
}
} // namespace orvo
