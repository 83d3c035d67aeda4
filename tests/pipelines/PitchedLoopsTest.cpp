#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Filters.h"
#include "pipelines/BassLoopPipeline.h"
#include "pipelines/LoopSlices.h"
#include "pipelines/MelodicLoopPipeline.h"
#include "pipelines/RenderLength.h"
#include "render/CandidateGenerator.h"
#include "render/RecipeCompletion.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

// The Bass, Melodic and Synth Loops from real notes: in the source's key (or the one the recipe
// asks for), on the exact grid of long loops, with the channels, level and seam each target
// promises, and played with pieces that sound from their start.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 22050.0; // half the engines' work of 44.1 kHz, the same behaviour
constexpr int acousticBass = 32, fingerBass = 33;

/** The first `seconds` of a General MIDI note from fluidsynth, with `channels` channels (the
    stereo render mixed down, or its two channels repeated). */
juce::AudioBuffer<float> gmNote(const TempDir& tmp, int note, double seconds, int program, int channels)
{
    const auto stereo = readAudioFile(renderNoteWithFluidsynth(tmp, note, seconds, program, static_cast<int>(rate)));
    const int length = std::min(stereo.getNumSamples(), static_cast<int>(seconds * rate));
    juce::AudioBuffer<float> out(channels, length);
    out.clear();
    for (int c = 0; c < channels; ++c)
    {
        if (channels == 1)
        {
            out.addFrom(0, 0, stereo, 0, 0, length, 0.5f);
            out.addFrom(0, 0, stereo, 1, 0, length, 0.5f);
        }
        else
            out.copyFrom(c, 0, stereo, c % 2, 0, length);
    }
    return out;
}

std::unique_ptr<BasePipeline> pipelineFor(TargetType target)
{
    if (target == BassLoop)
        return std::make_unique<BassLoopPipeline>();
    return std::make_unique<MelodicLoopPipeline>(target);
}

PipelineResult render(TargetType target, const juce::AudioBuffer<float>& source, const PipelineParams& params)
{
    return probeRender(*pipelineFor(target), source, params, rate).result;
}

/** A plain recipe: held bass notes or an arpeggio on the grid, no swing, thinning or extras. */
PipelineParams plainRecipe(int bars)
{
    PipelineParams params;
    params.bars = bars;
    params.bpm = 120.0f;
    params.loopPattern = 0;
    params.rhythmDivision = 1;
    params.swing = 0.0f;
    params.density = 0.6f;
    params.ghostNotes = 0.0f;
    params.hatPerc = 0.0f;
    return params;
}

/** The root whose minor triad holds the most of the loop's energy between lowHz and highHz. */
int bestMinorTriadRoot(const juce::AudioBuffer<float>& loop, double lowHz, double highHz, int frameSize)
{
    const auto energy = pitchClassEnergy(loop, rate, lowHz, highHz, frameSize);
    int best = 0;
    double bestShare = -1.0;
    for (int r = 0; r < 12; ++r)
    {
        const double share = energy[static_cast<size_t>(r)] + energy[static_cast<size_t>((r + 3) % 12)]
                             + energy[static_cast<size_t>((r + 7) % 12)];
        if (share > bestShare)
            best = r, bestShare = share;
    }
    return best;
}

int strongestPitchClass(const juce::AudioBuffer<float>& loop, double lowHz, double highHz, int frameSize)
{
    const auto energy = pitchClassEnergy(loop, rate, lowHz, highHz, frameSize);
    return static_cast<int>(std::max_element(energy.begin(), energy.end()) - energy.begin());
}
} // namespace

TEST(PitchedLoops, PlayInTheKeyOfTheSourceOrOfTheRecipe)
{
    TempDir tmp;
    const auto bassA1 = gmNote(tmp, 33, 1.2, acousticBass, 1);
    const auto bassE1 = gmNote(tmp, 28, 1.2, acousticBass, 1);
    const auto pianoD4 = gmNote(tmp, 62, 1.0, 0, 2);
    struct Case
    {
        const char* name;
        TargetType target;
        const juce::AudioBuffer<float>& source;
        int style;
        int rootNote;   // -1: the source's
        int pitchClass; // of the loop's root
    };
    const Case cases[] {
        { "bass from A1", BassLoop, bassA1, 0, -1, 9 },
        { "bass from E1", BassLoop, bassE1, 0, -1, 4 },
        { "bass from E1 in G", BassLoop, bassE1, 0, 43, 7 },
        { "melodic from D4", MelodicLoop, pianoD4, 0, -1, 2 },
        { "synth from D4", SynthLoop, pianoD4, 3, -1, 2 },
        { "melodic from D4 in F", MelodicLoop, pianoD4, 0, 65, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = plainRecipe(c.target == BassLoop ? 2 : 1);
        params.styleIndex = c.style;
        params.rootNote = c.rootNote;
        params.keyMode = c.rootNote >= 0 ? 2 : 0;
        params.param1 = c.target == BassLoop ? 0.0f : 0.5f; // the bass without its sine sub
        const auto result = render(c.target, c.source, params);
        ASSERT_TRUE(result.ok) << result.message;
        if (c.target == BassLoop)
        {
            EXPECT_EQ(strongestPitchClass(result.audio, 25.0, 300.0, 32768), c.pitchClass);
        }
        else
        {
            EXPECT_EQ(bestMinorTriadRoot(result.audio, 100.0, 2000.0, 8192), c.pitchClass);
        }
    }
}

TEST(PitchedLoops, LoopsFromALowNoteKeepItsKey)
{
    // The candidates of a Draft job from a finger bass E1 (41 Hz), in styles that hold their
    // notes: each holds at least three quarters of its energy on the scale of E. Transposed with
    // a window too short for so low a note, their partials rang in the neighbouring semitones.
    // (Notes a few cycles long, as the Arp, Pluck and Bell styles cut them from a note this low,
    // have no pitch of their own to keep.)
    TempDir tmp;
    const auto bass = gmNote(tmp, 28, 1.5, fingerBass, 2);
    const auto records = measureAndClassify(bass, rate);
    for (const auto& [target, style] : { std::pair { SynthLoop, 2 }, std::pair { MelodicLoop, 3 } })
    {
        PipelineParams recipe;
        recipe.bars = 2;
        recipe.bpm = 128.0f;
        recipe.quality = 0;
        recipe.styleIndex = style;
        recipe.targetVariant = target == SynthLoop ? VariantSynthLoop : VariantMelodicLoop;
        for (const auto& candidate : jitterParams(recipe, candidateCountForQuality(recipe.quality), target))
        {
            SCOPED_TRACE(std::to_string(target) + " seed " + std::to_string(candidate.seed));
            const auto params = finaliseParams(candidate, records.analysis, records.classification.bestClass, target);
            const auto result = probeRender(*pipelineFor(target), bass, records.analysis, params, rate).result;
            ASSERT_TRUE(result.ok) << result.message;
            EXPECT_GE(keyFit(instantaneousChroma(result.audio, rate), 4).share, 0.75);
        }
    }
}

TEST(BassLoop, FromAChordPadPlaysItsRoot)
{
    // A pad of detuned sawtooths on C5, E5 and G5, low-passed at 2 kHz: its bass line lies three
    // to four octaves below it, shifts whose exact ratios once cost the library seconds and
    // hundreds of megabytes per note. Its notes are in C, with C the strongest class below
    // 300 Hz.
    const int length = static_cast<int>(2.0 * rate);
    juce::AudioBuffer<float> pad(2, length);
    const auto sawtooth = [](double hz, int i) {
        const double phase = hz * i / rate;
        return static_cast<float>(2.0 * (phase - std::floor(phase)) - 1.0);
    };
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double detune = c == 0 ? 1.003 : 0.997;
            float value = 0.0f;
            for (const double hz : { 523.25, 659.26, 783.99 })
                value += sawtooth(hz, i) + sawtooth(hz * detune, i);
            pad.setSample(c, i, 0.05f * value * std::min(1.0f, static_cast<float>(i) / 4410.0f));
        }
    pad = BiquadFilter {}.process(pad, { LowPass, 2000.0f, 0.707f }, rate);
    auto params = plainRecipe(2);
    params.param1 = 0.0f; // the bass without its sine sub
    const auto result = render(BassLoop, pad, params);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(strongestPitchClass(result.audio, 25.0, 300.0, 32768), 0);
    EXPECT_GE(keyFit(instantaneousChroma(result.audio, rate), 0).share, 0.75);
}

TEST(PitchedLoops, EveryWrittenNoteIsInTheKey)
{
    // Every style of both targets, every pattern, both scales of E: no note the loop plays lies
    // outside the scale, the Chord style's stacked thirds and fifths included (a fixed minor
    // triad on every note would add G over E major's E, or D over its B).
    for (const bool major : { false, true })
    {
        const std::set<int> scale = major ? std::set<int> { 4, 6, 8, 9, 11, 1, 3 }
                                          : std::set<int> { 4, 6, 7, 9, 11, 0, 2 };
        for (const bool synth : { false, true })
            for (int style = 0; style < 6; ++style)
                for (int pattern = 0; pattern < 5; ++pattern)
                {
                    auto params = plainRecipe(2);
                    params.profile.majorKey = major;
                    params.styleIndex = style;
                    params.loopPattern = pattern;
                    params.ghostNotes = 0.5f;
                    params.hatPerc = 0.5f;
                    const int length = static_cast<int>(2 * 4 * 0.5 * rate);
                    for (const auto& note : melodicLoopNotes(params, 52, synth, length, rate))
                        EXPECT_TRUE(scale.count(note.midiNote % 12))
                            << (synth ? "synth" : "melodic") << " style " << style << " pattern " << pattern
                            << (major ? " major" : " minor") << " note " << note.midiNote;
                }
    }
}

TEST(PitchedLoops, BassNotesStayOnTheGridOfLongLoops)
{
    // 128 BPM at 22.05 kHz: a beat is 10335.9375 samples. Held notes every other beat, short
    // enough to leave silence between them. The three pieces of the source take turns and the
    // velocities alternate, and each piece has its own short lead-in, so every sixth note starts
    // the same way: its onset must lie the same distance after the exact grid all through the
    // loop.
    TempDir tmp;
    const auto bass = gmNote(tmp, 28, 1.0, acousticBass, 1);
    for (const int bars : { 8, 64 })
    {
        SCOPED_TRACE(bars);
        auto params = plainRecipe(bars);
        params.bpm = 128.0f;
        params.smoothness = 0.0f;
        const auto result = render(BassLoop, bass, params);
        ASSERT_TRUE(result.ok) << result.message;
        const auto& loop = result.audio;
        const double twoBeats = 2.0 * 60.0 / 128.0 * rate;
        const float threshold = 0.005f * bufferPeak(loop);
        std::array<std::pair<double, double>, 6> spans; // lowest and highest offset per turn
        spans.fill({ 1e9, -1e9 });
        for (int n = 1; n < 2 * bars; ++n) // the first note starts inside the loop's fade-in
        {
            const double expected = n * twoBeats;
            int onset = static_cast<int>(expected - 0.25 * twoBeats);
            while (onset < loop.getNumSamples() && std::abs(loop.getSample(0, onset)) < threshold)
                ++onset;
            auto& [lowest, highest] = spans[static_cast<size_t>(n % 6)];
            lowest = std::min(lowest, onset - expected);
            highest = std::max(highest, onset - expected);
        }
        for (const auto& [lowest, highest] : spans)
        {
            EXPECT_GT(lowest, -0.001 * rate);
            EXPECT_LT(highest, 0.002 * rate);
            EXPECT_LE(highest - lowest, 0.001 * rate);
        }
    }
}

TEST(PitchedLoops, ChannelsLevelSeamAndLength)
{
    TempDir tmp;
    struct Material
    {
        juce::AudioBuffer<float> audio;
        AnalysisResult analysis;
    };
    const auto material = [&](int channels) {
        auto audio = gmNote(tmp, 57, 0.4, 0, channels);
        auto analysis = measureAndClassify(audio, rate).analysis;
        return Material { std::move(audio), std::move(analysis) };
    };
    const auto mono = material(1), stereo = material(2), six = material(6);
    struct Case
    {
        const char* name;
        TargetType target;
        const Material& source;
        int style;
        float complexity, width;
        bool monoLowEnd;
        int channels;
    };
    const Case cases[] {
        { "melodic, stereo, no width", MelodicLoop, stereo, 5, 0.5f, 0.0f, false, 2 },
        { "synth, six channels", SynthLoop, six, 2, 0.8f, 0.7f, false, 2 },
        { "synth, no chord layer, no style", SynthLoop, stereo, 7, 0.2f, 0.5f, false, 2 },
        { "bass, mono", BassLoop, mono, 2, 0.5f, 0.5f, true, 1 },
        { "bass, six channels", BassLoop, six, 5, 0.5f, 0.5f, false, 6 },
        { "bass Reese, six channels", BassLoop, six, 1, 0.5f, 0.5f, true, 2 },
        { "bass Reese, mono", BassLoop, mono, 1, 0.5f, 0.5f, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams params;
        params.bars = 1;
        params.loopPattern = 0;
        params.styleIndex = c.style;
        params.param1 = c.complexity;
        params.param4 = c.width;
        params.profile.monoLowEnd = c.monoLowEnd;
        const auto probe = probeRender(*pipelineFor(c.target), c.source.audio, c.source.analysis, params, rate);
        PipelineResult scratch;
        const bool bass = c.target == BassLoop;
        // The Bass Loop's edge fades run after its normalisation.
        expectResultShape(probe.result, computeTargetLength(c.source.audio, params, rate, scratch), c.channels,
                          bass ? -2.0f : -3.0f, bass ? 0.5f : 1e-4f);
        const auto& loop = probe.result.audio;
        const int last = loop.getNumSamples() - 1;
        const bool chordLayer = std::any_of(probe.reports.begin(), probe.reports.end(),
                                            [](auto& r) { return r.second == "Adding granular chord layer..."; });
        EXPECT_EQ(chordLayer, c.target == SynthLoop && c.complexity > 0.3f);
        if (bass)
        {
            for (int ch = 0; ch < loop.getNumChannels(); ++ch)
            {
                EXPECT_EQ(loop.getSample(ch, 0), 0.0f);
                EXPECT_EQ(loop.getSample(ch, last), 0.0f);
            }
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(loop.getSample(ch, 0), loop.getSample(ch, last));
        if (c.width == 0.0f)
        {
            EXPECT_TRUE(std::equal(loop.getReadPointer(0), loop.getReadPointer(0) + last + 1, loop.getReadPointer(1)));
        }
    }
}

TEST(PitchedLoops, ControlsThatAreNotNumbersCountAsTheirDefaults)
{
    TempDir tmp;
    const auto piano = gmNote(tmp, 57, 0.6, 0, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PipelineParams broken;
    broken.bars = 1;
    broken.loopPattern = 0;
    broken.param1 = broken.param2 = broken.param3 = broken.param4 = nan;
    broken.swing = broken.density = broken.ghostNotes = broken.hatPerc = broken.smoothness = nan;
    broken.profile.spaceGain = broken.profile.widthGain = broken.profile.subGain = nan;
    broken.profile.characterAmount = broken.profile.toneTilt = std::numeric_limits<float>::infinity();
    PipelineParams plain;
    plain.bars = 1;
    plain.loopPattern = 0;
    for (const auto target : { BassLoop, SynthLoop })
    {
        const auto fromBroken = render(target, piano, broken);
        ASSERT_TRUE(fromBroken.ok) << fromBroken.message;
        EXPECT_TRUE(bitIdentical(fromBroken.audio, render(target, piano, plain).audio)) << target;
    }
}

TEST(BassLoop, RootSubAndMonoLowEnd)
{
    // Recipe root, else the detected one, else C3, folded into 24..48.
    const std::tuple<int, int, int> roots[] { { 60, -1, 48 }, { 72, -1, 48 }, { 30, -1, 30 }, { 10, -1, 34 },
                                              { -1, -1, 48 }, { -1, 33, 33 }, { -1, 57, 45 }, { 200, 33, 43 } };
    for (const auto& [recipe, detected, root] : roots)
        EXPECT_EQ(bassLoopRoot(recipe, detected), root) << recipe << " " << detected;

    // The sub: a sine at the note's pitch on every channel, rising over 5 ms; a note that starts
    // on the last sample adds nothing.
    juce::AudioBuffer<float> loop(2, 44100);
    loop.clear();
    addSubLayer(loop, { { 33, 1000, 30000, 0.8f }, { 33, 44099, 500, 1.0f } }, 1.0f, rate);
    EXPECT_EQ(loop.getSample(0, 1000), 0.0f);
    EXPECT_EQ(loop.getSample(1, 44099), 0.0f);
    EXPECT_NEAR(dominantFrequency(loop.getReadPointer(1, 2000), 16384, rate), 55.0, 0.5);
    EXPECT_NEAR(bufferPeak(loop), 0.4f, 0.001f);
    EXPECT_TRUE(std::equal(loop.getReadPointer(0), loop.getReadPointer(0) + 44100, loop.getReadPointer(1)));

    // Below the cutoff the sides go; above it their width is scaled; the mid stays; a single
    // channel is left alone.
    struct Case
    {
        double hz;
        float width;
        double keptSide; // share of the side signal's RMS left
    };
    for (const auto& c : { Case { 30.0, 1.0f, 0.3 }, Case { 2000.0, 1.0f, 1.0 }, Case { 2000.0, 0.16f, 0.16 } })
    {
        SCOPED_TRACE(c.hz);
        auto side = makeSine(c.hz, rate, 44100, 2);
        juce::FloatVectorOperations::negate(side.getWritePointer(1), side.getReadPointer(1), 44100);
        const double before = rmsOf(side.getReadPointer(0, 4410), 39690);
        applyMonoLowEnd(side, rate, 95.0f, c.width);
        EXPECT_NEAR(rmsOf(side.getReadPointer(0, 4410), 39690) / before, c.keptSide, 0.05);
    }
    auto mid = makeSine(40.0, rate, 4410, 2);
    const auto original = ownedCopy(mid);
    applyMonoLowEnd(mid, rate, 95.0f, 0.0f);
    EXPECT_LT(residualDb(mid, original, 0, 4410), -100.0);
    auto single = makeSine(40.0, rate, 4410, 1);
    applyMonoLowEnd(single, rate, 95.0f, 0.0f);
    EXPECT_TRUE(bitIdentical(single, makeSine(40.0, rate, 4410, 1)));
}

TEST(PitchedLoops, PiecesOfASwellingPadSoundFromTheirStartAtOneLevel)
{
    // A General MIDI warm pad rises for a few hundred milliseconds. Played from their own starts
    // its pieces would give notes that rise through their slots, every other one quieter than
    // the last; the pieces start where they sound instead and take turns at one level.
    TempDir tmp;
    const auto pad = gmNote(tmp, 52, 2.0, 89, 1);
    const int tenMs = static_cast<int>(0.01 * rate);
    const auto level = [tenMs](const juce::AudioBuffer<float>& audio, int start) {
        return rmsOf(audio.getReadPointer(0, start), tenMs);
    };
    double loudest = 0.0;
    for (int start = 0; start + tenMs <= pad.getNumSamples(); start += tenMs)
        loudest = std::max(loudest, level(pad, start));
    ASSERT_LT(level(pad, 0), 0.1 * loudest); // the source does swell

    const auto records = measureAndClassify(pad, rate);
    const auto dna = buildSourceDna(pad, records.analysis, rate);
    const auto pieces = pickTonalPieces(pad, dna, PipelineParams {}, rate);
    ASSERT_FALSE(pieces.picked.empty());
    const float firstRms = bufferRms(pieces.picked.front().audio);
    for (const auto& piece : pieces.picked)
    {
        double pieceLoudest = 0.0;
        for (int start = 0; start + tenMs <= piece.audio.getNumSamples(); start += tenMs)
            pieceLoudest = std::max(pieceLoudest, level(piece.audio, start));
        EXPECT_GE(level(piece.audio, 0), 0.5 * pieceLoudest) << piece.startSample;
        EXPECT_GE(piece.audio.getNumSamples(), static_cast<int>(0.05 * rate)) << piece.startSample;
        EXPECT_NEAR(bufferRms(piece.audio) / firstRms, 1.0, 0.02) << piece.startSample;
    }
}

TEST(PitchedLoops, ThePulseGateKeepsToTheEighthsOfTheLoop)
{
    // The Synth Loop's Pulse style turns the second half of every eighth down to 0.32. Its space
    // stage runs over the loop's own end first; the gate must still count its eighths from the
    // loop's start. At 100 BPM that lead is not a whole number of eighths.
    TempDir tmp;
    const auto piano = gmNote(tmp, 57, 0.4, 0, 2);
    const auto analysis = measureAndClassify(piano, rate).analysis;
    auto params = plainRecipe(1);
    params.bpm = 100.0f;
    params.styleIndex = 2;
    params.param1 = 0.2f; // no chord layer
    params.param2 = 0.0f; // no reverb
    const auto result = probeRender(*pipelineFor(SynthLoop), piano, analysis, params, rate).result;
    ASSERT_TRUE(result.ok) << result.message;
    const double eighth = rate * 60.0 / 100.0 / 2.0;
    double open = 0.0, closed = 0.0;
    for (int k = 0; (k + 1) * eighth < result.audio.getNumSamples(); ++k)
    {
        const auto rmsOver = [&](double from, double to) {
            const int start = static_cast<int>((k + from) * eighth), end = static_cast<int>((k + to) * eighth);
            return rmsOf(result.audio.getReadPointer(0, start), end - start);
        };
        open += rmsOver(0.1, 0.5);
        closed += rmsOver(0.6, 0.95);
    }
    EXPECT_LT(closed, 0.6 * open);
}
