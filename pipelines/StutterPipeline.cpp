/*
 * Cuts a few short pieces from a sound and lays them back to back until the requested length is
 * full, then filters, crushes, tints and levels the result. Planning is kept apart from playing:
 * the random choices of each repeat are drawn first into a StutterPattern, and the code that
 * writes the audio follows it. The pattern names pieces by index, so the vector whose lengths were
 * planned has to be the one that is played. The plan also reports when a repeat met a piece
 * without samples, and the render then fails instead of returning a partly filled output.
 */
#include "pipelines/StutterPipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/Filters.h"
#include "dsp/Random.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/Units.h"
#include "pipelines/LoopSlices.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvo
{
namespace
{
bool isFxLab(const PipelineParams& params)
{
    return params.targetVariant == VariantFxLab;
}

// An index outside 0..5 takes the nearest style, the same limit stutterSwitches applies, so the
// density tier and the switches agree on the style.
int styleOf(const PipelineParams& params)
{
    return std::clamp(params.styleIndex, 0, 5);
}

/** Repeats per beat: from the Repeat Rate, then the loop engine's grid (Stutter) and the style. */
double repeatsPerBeat(const PipelineParams& params, const StutterSwitches& switches)
{
    const float rate = params.param1;
    double perBeat = rate < 0.25f ? 1.0 : (rate < 0.5f ? 2.0 : (rate < 0.75f ? 4.0 : 8.0));
    if (!isFxLab(params))
    {
        const int tier = chooseDensityTier(params.rhythmDivision, params.density, params.hatPerc, params.loopPattern,
                                           styleOf(params));
        const double grid = tier == 0 ? 2.0 : (tier == 2 ? 8.0 : 4.0);
        // The factor 0.25 makes 4 repeats per beat the neutral rate. Tier 1 with a rate of 0.6
        // gives 4 * 4 * 0.25 = 4; tier 0 with a rate of 0.1 gives 0.5, which is raised to 1.
        perBeat = std::clamp(grid * perBeat * 0.25, 1.0, 16.0);
        if (switches.triplet)
            perBeat = rate < 0.5f ? 3.0 : 6.0;
    }
    // Halved after the limits above, so Tape may fall to 0.5, one repeat every two beats.
    if (switches.tape)
        perBeat *= 0.5;
    if (switches.rateTimes4)
        perBeat *= 4.0;
    return perBeat;
}

/** Stutter ends each repeat on the next grid line, every odd line late by 0.45 swing of a
    repeat; FX Lab scatters lengths around the grid by the Scatter amount, 64 samples at least.
    The caller cuts the length at the end of the output. */
int64_t repeatLength(const PipelineParams& params, const StutterSwitches& switches, const StutterPattern& pattern,
                     int repeat, int writePos, int total, std::mt19937& rng)
{
    if (!isFxLab(params))
    {
        const int line = repeat + 1;
        const double late = line % 2 == 1 ? 0.45 * static_cast<double>(params.swing) : 0.0;
        // Limited to the output first, so that no swing can make the rounding overflow.
        const double end = std::clamp((line + late) * pattern.baseLength, 0.0, static_cast<double>(total));
        // Measured from the absolute line rather than added up, so rounding errors do not build up
        // over many repeats. The result can be below 1 when a large swing pushes an odd line past
        // the next even one; the planner stops there.
        return std::llround(end) - writePos;
    }
    const float scatter = clampUnit(params.param4);
    const float spread = switches.chaos ? std::max(scatter, 0.5f) : scatter;
    // Drawn even when the spread is 0, so this draw does not come and go with the Scatter amount.
    // With a spread of 0.5 and u = 0.9 the factor is 1.2, so a base length of 6000 becomes 7200.
    const float u = rnd::uniform01(rng);
    return std::max(truncateSamples(static_cast<double>((u - 0.5f) * spread + 1.0f) * pattern.baseLength), 64);
}

/** The repeat's level: a random share near 1 under the punch, the gate's odd repeats, and the
    loop pattern's unaccented steps (Stutter) or random dips (FX Lab). */
float repeatGain(const PipelineParams& params, const StutterSwitches& switches, double perBeat, int repeat,
                 std::mt19937& rng)
{
    const float effect = clampUnit(params.param3);
    const float chaos = clampUnit(params.param4);
    float gain = (0.8f + 0.2f * rnd::uniform01(rng)) * std::min(params.profile.punchGain, 1.35f);
    if (switches.gate && repeat % 2 == 1)
        gain *= 1.0f - 0.9f * effect;
    if (!isFxLab(params))
    {
        // The sixteenth step the repeat falls on, counted on the straight grid without swing. At 8
        // repeats per beat, repeat 5 gives 20 / 8 = 2.5, so step 2; at 16 per beat four repeats
        // share a step.
        const int step = static_cast<int>(repeat * 4 / perBeat);
        const auto mask = LoopAccentMasks[static_cast<size_t>(std::clamp(params.loopPattern, 0, 4))];
        if (((mask >> (step % 16)) & 1u) == 0)
        {
            // The ghost level is also the floor of the unaccented level. With ghostNotes, hatPerc
            // and density all at 0.5, ghost is 0.19 and the factor (0.225 + 0.35) * 0.5 + 0.19,
            // about 0.48.
            const float ghost = 0.28f * params.ghostNotes + 0.05f;
            gain *= std::min((0.45f * params.hatPerc + 0.35f) * params.density + ghost, 1.0f);
            // This number is drawn on unaccented steps alone, so another loop pattern shifts the
            // draws that follow and changes later pieces as well as levels.
            if (0.55f * chaos > rnd::uniform01(rng))
                gain *= ghost;
        }
    }
    else if (repeat > 0 && (switches.chaos ? 0.4f : 0.2f) * chaos > rnd::uniform01(rng))
        gain *= 1.0f - 0.9f * effect;
    return gain;
}

// ---- Playing the repeats ---------------------------------------------------------------------

/** What every repeat of one render plays with. */
struct Playback
{
    float speed = 1.0f;    // from the Pitch macro, 0.25..4
    bool tape = false;
    float tapeDrop = 0.0f; // share of the speed lost by the end of the output
    int total = 0;
    int edgeSamples = 1;   // fade at the piece's ends, before limiting to a quarter piece
    double fadeMs = 0.0;   // the repeat's own fade-in and fade-out
    double sampleRate = 0.0;
};

// Collects what stays the same for all repeats, so playRepeat does not need the recipe.
Playback playbackOf(const PipelineParams& params, const StutterSwitches& switches, int total, double sampleRate)
{
    const float effect = clampUnit(params.param3);
    Playback playback;
    // A Pitch of 0.5 plays at the original speed, 0 at half and 1 at double; the limits matter for
    // values outside 0..1.
    playback.speed = std::clamp(std::pow(2.0f, (params.param2 - 0.5f) * 2.0f), 0.25f, 4.0f);
    playback.tape = switches.tape;
    // Runs from 0.35 to 0.88, always below 1, so the tape slows down without stopping or running
    // backwards.
    playback.tapeDrop = 0.53f * effect + 0.35f;
    playback.total = total;
    playback.edgeSamples = std::max(truncateSamples(sampleRate * 0.001), 1);
    // A stronger effect shortens the fade for a harder chop: FX Lab goes from 2.5 ms down to 0.5
    // ms, while Stutter at a smoothness of 0.5 goes from 2.7 ms to 2.2 ms.
    const float fadeMs = isFxLab(params) ? 2.5f - 2.0f * effect : 4.0f * params.smoothness + 0.7f - 0.5f * effect;
    playback.fadeMs = static_cast<double>(fadeMs);
    playback.sampleRate = sampleRate;
    return playback;
}

/** Writes one repeat: the piece read from its offset at the playback speed (wrapping round),
    interpolated linearly, faded at the piece's ends and under the repeat's envelope and gain.
    The repeat is laid without its offset: a short piece of a low, lopsided sound (the start of a
    kick) carries one, and repeated a few times a second the offsets add up to a rumble below
    hearing. */
void playRepeat(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& piece, const StutterRepeat& repeat,
                const Playback& playback)
{
    const int length = piece.getNumSamples();
    const float pieceLength = static_cast<float>(length);
    // At most a quarter of the piece, so the two edge fades cannot overlap. A piece under 4
    // samples gets 0 here, which is why the edge gain below tests for it before dividing.
    const int edge = std::min(playback.edgeSamples, length / 4);
    const int n = repeat.length;
    const int fade = std::min(truncateSamples(playback.fadeMs * playback.sampleRate / 1000.0), n / 4);
    const float quarter = juce::MathConstants<float>::halfPi / static_cast<float>(std::max(fade, 1));
    const float lastOutput = static_cast<float>(std::max(playback.total - 1, 1));
    const int channels = std::min(piece.getNumChannels(), output.getNumChannels());
    // A quarter sine up, a flat middle and a quarter sine down. With a fade of at least one sample
    // the first and last values are exactly 0, so neighbouring repeats meet without a step.
    const auto envelopeAt = [&](int i) {
        float envelope = i < fade ? std::sin(static_cast<float>(i) * quarter) : 1.0f;
        if (i >= n - fade)
            envelope *= std::sin(static_cast<float>(n - 1 - i) * quarter);
        return envelope;
    };
    for (int c = 0; c < channels; ++c)
    {
        const float* x = piece.getReadPointer(c);
        float* y = output.getWritePointer(c, repeat.start);
        double written = 0.0, weights = 0.0;
        for (int i = 0; i < n; ++i)
        {
            float rate = playback.speed * repeat.wobble;
            // The slowdown follows the position in the whole output, not in the repeat, so each
            // repeat starts slower than the one before.
            if (playback.tape)
                rate *= 1.0f - static_cast<float>(repeat.start + i) / lastOutput * playback.tapeDrop;
            // Speed, wobble and offset are not negative, so the remainder stays within the piece
            // and a repeat longer than its piece starts over.
            const float pos = std::fmod(rate * static_cast<float>(i) + repeat.offset, pieceLength);
            const int k = std::min(static_cast<int>(pos), length - 1);
            const float f = pos - static_cast<float>(k);
            // The neighbour of the last sample is the first. In a piece of 1000 samples, position
            // 999.25 mixes three quarters of sample 999 with one quarter of sample 0.
            const int next = (k + 1) % length;
            // Reversing mirrors the index alone, so offset, speed and wrapping work the same in
            // both directions.
            const float a = repeat.reversed ? x[length - 1 - k] : x[k];
            const float b = repeat.reversed ? x[length - 1 - next] : x[next];
            // Falls to 0 at both ends of the piece, which hides the jump where reading wraps
            // round. With an edge of 48 samples, position 12 is played at a quarter of its level.
            const float edgeGain = edge > 0 ? std::min(std::min(pieceLength - pos, pos) / static_cast<float>(edge), 1.0f)
                                            : 1.0f;
            const float envelope = envelopeAt(i);
            y[i] = ((a + f * (b - a)) * edgeGain) * (envelope * repeat.gain);
            written += y[i];
            weights += envelope;
        }
        // The mean is weighted by the envelope, and the same envelope shapes what is subtracted.
        // The repeat then sums to zero while its faded ends stay at 0; taking off a plain constant
        // would put a step back at each end.
        const auto offset = static_cast<float>(weights > 0.0 ? written / weights : 0.0);
        for (int i = 0; i < n; ++i)
            y[i] -= offset * envelopeAt(i);
    }
}

// ---- Effects ---------------------------------------------------------------------------------

void blendWith(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& processed, float mix)
{
    // The processed buffer must have at least the channels and samples of the output, as neither
    // is checked here.
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        float* x = output.getWritePointer(c);
        const float* p = processed.getReadPointer(c);
        for (int i = 0; i < output.getNumSamples(); ++i)
            x[i] = mix * p[i] + (1.0f - mix) * x[i];
    }
}

/** Glitch's high-pass or Alien's band-pass, mixed in by the FX amount. */
void applyStyleFilter(juce::AudioBuffer<float>& output, const PipelineParams& params, const StutterSwitches& switches,
                      double sampleRate)
{
    if (!switches.filterAndCrush && !switches.alien)
        return;
    const float fx = params.param3; // as set, not limited: it moves the cutoff and resonance
    // At an FX of 0.5, Alien passes a band around 2500 Hz and Glitch cuts below 1200 Hz.
    const FilterSettings settings = switches.alien ? FilterSettings { BandPass, 1200.0f + 2600.0f * fx, 1.8f }
                                                   : FilterSettings { HighPass, 200.0f + 2000.0f * fx, 0.5f + 0.3f * fx };
    const auto filtered = BiquadFilter {}.process(output, settings, sampleRate);
    // The upper limit keeps at least 18 percent of the unfiltered sound. An FX of 0.5 with a
    // density gain of 1 mixes in 0.525.
    blendWith(output, filtered, std::clamp((0.35f * fx + 0.35f) * params.profile.densityGain, 0.0f, 0.82f));
}

/** Glitch crushes to 10 - 5 FX bits every sample, Crush to 5 bits held over 4 samples; the
    crushed signal replaces the clean one by the FX amount. */
void applyCrush(juce::AudioBuffer<float>& output, const PipelineParams& params, const StutterSwitches& switches)
{
    if (!switches.filterAndCrush && !switches.crush)
        return;
    // Limited so that the step stays a finite, non-zero number for any FX value.
    const float bits = switches.crush ? 5.0f : std::clamp(10.0f - 5.0f * params.param3, -24.0f, 24.0f);
    const int hold = switches.crush ? 4 : 1;
    const float steps = std::pow(2.0f, bits);
    const float amount = clampUnit(params.param3);
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        float* x = output.getWritePointer(c);
        float held = 0.0f;
        for (int j = 0; j < output.getNumSamples(); ++j)
        {
            // With 5 bits there are 32 steps per unit, so 0.4 becomes round(12.8) / 32 = 0.40625.
            // Under Crush that value then stands for the next three samples too.
            if (j % hold == 0)
                held = std::round(steps * x[j]) / steps;
            x[j] += (held - x[j]) * amount;
        }
    }
}

// Returns a reference to one of its arguments, so the source and the map must outlive the result.
// The layer must be as long as the source, so that a sample position means the same place in both.
const juce::AudioBuffer<float>& stutterMaterial(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                                const PipelineParams& params)
{
    const bool useLayer = !isFxLab(params) && !dna.usedFallbackSplit
                          && dna.separationQuality > params.profile.layerThreshold && dna.percussiveShare > 0.04f
                          && dna.percussiveLayer.getNumSamples() == source.getNumSamples();
    return useLayer ? dna.percussiveLayer : source;
}

// Keeps the order of the pieces, since the planner's piece indexes are used on the original
// vector.
std::vector<int> lengthsOf(const std::vector<SourceSlice>& pieces)
{
    std::vector<int> lengths;
    for (const auto& piece : pieces)
        lengths.push_back(piece.audio.getNumSamples());
    return lengths;
}
} // namespace

// At most one switch is set: style 0 of Stutter sets none, and each FX Lab style sets exactly one.
StutterSwitches stutterSwitches(int styleIndex, bool fxLab)
{
    const int style = std::clamp(styleIndex, 0, 5);
    StutterSwitches s;
    if (fxLab)
    {
        s.filterAndCrush = style == 0;
        s.alien = style == 1;
        s.rateTimes4 = style == 2;
        s.reversed = style == 3;
        s.crush = style == 4;
        s.chaos = style == 5;
    }
    else
    {
        s.filterAndCrush = style == 1;
        s.gate = style == 2;
        s.triplet = style == 3;
        s.tape = style == 4;
        s.reversed = style == 5;
    }
    return s;
}

StutterPattern planStutterPattern(const std::vector<int>& pieceLengths, int total, const PipelineParams& params,
                                  double sampleRate)
{
    const bool fx = isFxLab(params);
    const auto switches = stutterSwitches(params.styleIndex, fx);
    const float effect = clampUnit(params.param3);
    const float chaos = clampUnit(params.param4);
    StutterPattern pattern;
    pattern.repeatsPerBeat = repeatsPerBeat(params, switches);
    // At 120 bpm, 48000 Hz and 4 repeats per beat this is 0.5 * 48000 / 4 = 6000 samples.
    pattern.baseLength = std::max(60.0 / static_cast<double>(params.bpm) * sampleRate / pattern.repeatsPerBeat, 128.0);
    pattern.missingPiece = pieceLengths.empty();
    if (pattern.missingPiece)
        return pattern;

    // The order of draws is part of the result: piece, length, direction, offset, then level.
    // Adding, removing or moving one changes the later repeats of recipes that already have a
    // seed.
    auto rng = rnd::makeGenerator(params.seed);
    const int lastPiece = static_cast<int>(pieceLengths.size()) - 1;
    for (int repeat = 0, writePos = 0; writePos < total; ++repeat)
    {
        StutterRepeat r;
        r.start = writePos;
        r.piece = rnd::uniformInt(rng, 0, lastPiece);
        const int pieceLength = pieceLengths[static_cast<size_t>(r.piece)];
        const int64_t n = std::min<int64_t>(repeatLength(params, switches, pattern, repeat, writePos, total, rng),
                                            total - writePos);
        // Without this stop a length of 0 would leave writePos in place and the loop would not
        // end.
        if (n < 1)
            break;
        // Tested after the length, so an empty piece counts as missing just when it would really
        // be played.
        if (pieceLength < 1)
        {
            pattern.missingPiece = true;
            break;
        }
        r.length = static_cast<int>(n);
        // FX Lab's Reverse style skips the random draw because its switch already decides; the
        // other FX Lab styles take it for each repeat.
        r.reversed = switches.reversed || (fx && 0.45f * chaos > rnd::uniform01(rng));
        if (fx)
            r.offset = rnd::uniform01(rng) * chaos * static_cast<float>(pieceLength - 1);
        // The factor stays between 0.3 and 1.7, so reading moves forward. At full effect repeat 0
        // plays at 1, repeat 1 at about 1.69 and repeat 2 at about 0.78.
        if (switches.alien)
            r.wobble = 1.0f + 0.7f * effect * std::sin(1.73f * static_cast<float>(repeat));
        r.gain = repeatGain(params, switches, pattern.repeatsPerBeat, repeat, rng);
        pattern.repeats.push_back(r);
        writePos += r.length;
    }
    return pattern;
}

std::vector<SourceSlice> selectStutterPieces(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                             const PipelineParams& params, double sampleRate)
{
    const auto slices = regionOrRoleSlices(material, dna, params, RoleGroove, RoleHit, sampleRate);
    auto pieces = pickTopSlices(slices);
    if (pieces.empty())
    {
        // 4800 samples at 48000 Hz, or the whole material when it is shorter. Empty material gives
        // a piece of length 0, which the planner reports as missing.
        const int length = std::min(truncateSamples(sampleRate * 0.1), material.getNumSamples());
        pieces.push_back({ sliceBuffer(material, 0, length), 0.0f, 1.0f, 0.0f, false, 0 });
    }
    return pieces;
}

PipelineResult StutterPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                       const SourceDNA* sharedMap, const PipelineParams& recipe, double sampleRate,
                                       const std::atomic<bool>& cancel, PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    const int total = run.targetLength(source, recipe, sampleRate, source.getNumChannels());
    if (total == 0)
        return run.failure();

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    // Made finite before the planner and the effects use them; the target length above was taken
    // from the recipe as it came.
    const auto params = withFiniteControls(recipe);
    const auto& material = stutterMaterial(source, dna, params);

    if (!run.beginStage(0.15f, "Selecting stutter slices..."))
        return run.failure();
    const auto pieces = selectStutterPieces(material, dna, params, sampleRate);

    if (!run.beginStage(0.3f, "Generating stutter pattern..."))
        return run.failure();
    const auto switches = stutterSwitches(params.styleIndex, isFxLab(params));
    const auto pattern = planStutterPattern(lengthsOf(pieces), total, params, sampleRate);
    // Cleared because the plan may end early, and samples without a repeat must be silent.
    juce::AudioBuffer<float> output(source.getNumChannels(), total);
    output.clear();

    if (!run.beginStage(0.45f, "Building stutter effect..."))
        return run.failure();
    const auto playback = playbackOf(params, switches, total, sampleRate);
    for (const auto& repeat : pattern.repeats)
    {
        if (!run.continueStage())
            return run.failure();
        playRepeat(output, pieces[static_cast<size_t>(repeat.piece)].audio, repeat, playback);
    }
    // A stop request takes precedence over the message, so a cancelled render is not reported as a
    // missing slice.
    if (pattern.missingPiece)
        return run.continueStage() ? run.failure("No playable stutter slice") : run.failure();

    if (!run.beginStage(0.7f, "Applying effects..."))
        return run.failure();
    // The filter comes first so that the crush steps stay sharp; filtering afterwards would smooth
    // them.
    applyStyleFilter(output, params, switches, sampleRate);
    applyCrush(output, params, switches);

    if (!run.beginStage(0.85f, "Source character..."))
        return run.failure();
    const float character = params.profile.characterAmount;
    // The amount grows from 0 at the threshold, so the tint sets in without a jump: a character of
    // 0.7 gives 0.2.
    if (character > 0.3f)
        output = applySpectralGains(output, dna.averageSpectrum.data(), (character - 0.3f) * 0.5f);

    run.reportStage(0.95f, "Finalizing...");
    // Levelled after the effects, the tint and the seam, since each can move the peak; the edge
    // fades come last.
    smoothLoopSeam(output, sampleRate, 12.0f);
    normalisePeakDb(output, -2.0f);
    edgeFades(output, sampleRate, 5.0f);
    return run.complete(std::move(output));
}
} // namespace orvo
