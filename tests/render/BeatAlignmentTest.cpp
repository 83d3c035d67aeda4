#include "render/BeatAlignment.h"

#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "dsp/BufferOps.h"
#include "pipelines/Targets.h"
#include "render/AdvancedFx.h"
#include "render/RecipeCompletion.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// Beat alignment turns a loop whose hits sit off its beat grid back onto it, and the loop gate
// closes the quiet gaps of bass and melodic loops.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** Short clicks (8 samples, decaying) on every beat of a loop, `late` samples after the exact
    beat position; `late` may be negative (early). */
juce::AudioBuffer<float> clicksOnBeats(double rate, double bpm, int bars, int late, int channels = 2)
{
    const double beat = rate * 60.0 / bpm;
    const int length = static_cast<int>(std::llround(bars * 4 * beat));
    juce::AudioBuffer<float> audio(channels, length);
    audio.clear();
    for (int k = 0; k < bars * 4; ++k)
        for (int i = 0; i < 8; ++i)
        {
            const auto at = (std::llround(k * beat) + late + i + length) % length;
            for (int c = 0; c < channels; ++c)
                audio.setSample(c, static_cast<int>(at), 0.8f * (1.0f - 0.1f * static_cast<float>(i)));
        }
    return audio;
}

PipelineParams loopRecipe(double bpm, int bars, int variant = VariantDrumLoop)
{
    PipelineParams recipe;
    recipe.bpm = static_cast<float>(bpm);
    recipe.bars = bars;
    recipe.targetVariant = variant;
    return recipe;
}

/** What rotateBuffer must give: sample j is sample (j + shift) mod length of the input. */
juce::AudioBuffer<float> rotatedBy(const juce::AudioBuffer<float>& audio, int shift)
{
    const int length = audio.getNumSamples();
    juce::AudioBuffer<float> out(audio.getNumChannels(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int j = 0; j < length; ++j)
            out.setSample(c, j, audio.getSample(c, static_cast<int>(((j + shift) % length + length) % length)));
    return out;
}

/** Tone bursts of a quarter beat with low noise between them, as a bass or synth loop with gaps. */
juce::AudioBuffer<float> burstsWithQuietGaps(float level, int target)
{
    const double rate = 44100.0;
    auto audio = makeNoise(88200, 2, static_cast<unsigned>(7 + target), 0.01f * level);
    const auto tone = makeSine(110.0, rate, 88200, 2, level);
    for (int start = 0; start < 88200; start += 22050)
        for (int c = 0; c < 2; ++c)
            audio.addFrom(c, start, tone, c, start, 5512);
    return audio;
}

double rmsBetween(const juce::AudioBuffer<float>& audio, int start, int end)
{
    return rmsOf(audio.getReadPointer(0, start), end - start);
}

/** Two bars at 120 BPM from GMRockKit one-shots: Kick-Hard and Snare-Hard taking turns on the
    beats (the snares `snareLate` samples behind them) and a closed hat between them. */
juce::AudioBuffer<float> kitLoop(const TempDir& tmp, int snareLate = 0)
{
    std::vector<KitHit> hits;
    for (int beat = 0; beat < 8; ++beat)
        hits.push_back(beat % 2 == 0 ? KitHit { "Kick-Hard.wav", beat * 22050 }
                                     : KitHit { "Snare-Hard.wav", beat * 22050 + snareLate });
    for (int beat = 0; beat < 8; ++beat)
        hits.push_back({ "HatClosed-Med.wav", beat * 22050 + 11025 });
    return readAudioFile(assembleKitLoop(tmp, hits, 88200));
}

/** The shift within +-limit samples by which `rotated` is `audio` rotated, if it is. */
std::optional<int> rotationBetween(const juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& rotated,
                                   int limit)
{
    for (int shift = -limit; shift <= limit; ++shift)
        if (bitIdentical(rotated, rotatedBy(audio, shift)))
            return shift;
    return std::nullopt;
}

/** The first sample of channel 0 above 2 % of the buffer's peak. */
int firstAttack(const juce::AudioBuffer<float>& audio)
{
    const float level = 0.02f * peakOf(audio);
    int i = 0;
    while (i < audio.getNumSamples() - 1 && std::abs(audio.getSample(0, i)) <= level)
        ++i;
    return i;
}

/** Chords of one General MIDI program held two beats each, legato, over two bars at 120 BPM. */
juce::AudioBuffer<float> heldChords(const TempDir& tmp, int program)
{
    std::vector<MidiNote> notes;
    const int roots[] { 48, 53, 55, 50 };
    for (int k = 0; k < 4; ++k)
        for (const int interval : { 0, 4, 7, 12 })
            notes.push_back({ roots[k] + interval, k * 1.0, 1.0, program });
    const auto file = renderNotesWithFluidsynth(tmp, notes, 44100, "chords" + juce::String(program));
    return sliceBuffer(readAudioFile(file), 0, 176400);
}
} // namespace

TEST(BeatAlignment, RotatesHitsOntoTheGridOnlyBeyondTheThreshold)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
        int bars, late, expectedShift;
    };
    // 44.1 kHz, 120 BPM: a beat of 22050 samples, a window of 5292, a threshold of 176 samples.
    // 8 kHz, 220 BPM: a beat of 2181.8 samples, a window of 727, a threshold of 32 samples.
    const Case cases[] {
        { "300 late at 120 BPM", 44100.0, 120.0, 2, 300, 300 },
        { "300 early at 120 BPM", 44100.0, 120.0, 2, -300, -300 },
        { "150 late at 120 BPM", 44100.0, 120.0, 2, 150, 0 },
        { "176 late at 120 BPM", 44100.0, 120.0, 2, 176, 0 },
        { "177 late at 120 BPM", 44100.0, 120.0, 2, 177, 177 },
        { "30 late at 8 kHz", 8000.0, 220.0, 2, 30, 0 },
        { "40 late at 8 kHz", 8000.0, 220.0, 2, 40, 40 },
        { "700 late at 8 kHz, inside the window", 8000.0, 220.0, 2, 700, 700 },
        { "800 late at 8 kHz, outside the window", 8000.0, 220.0, 2, 800, 0 },
        // A beat of 20834.6 samples: whole-sample beats would drift 21 samples by the median beat.
        { "300 late over 16 bars at 127 BPM", 44100.0, 127.0, 16, 300, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto loop = clicksOnBeats(c.rate, c.bpm, c.bars, c.late);
        auto aligned = ownedCopy(loop);
        alignLoopToBeatGrid(aligned, loopRecipe(c.bpm, c.bars), DrumLoop, c.rate);
        EXPECT_TRUE(bitIdentical(aligned, rotatedBy(loop, c.expectedShift)));
    }
}

TEST(BeatAlignment, PlacesDrumHitsWhereTheyStartNotWhereTheyPeak)
{
    // Kick-Hard starts 53 samples into its file and peaks 687 samples in; Snare-Hard starts at 6.
    TempDir tmp;
    const auto onGrid = kitLoop(tmp);
    const auto recipe = loopRecipe(120.0, 2);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> loop;
    };
    const Case untouched[] {
        { "hits starting on the beats", onGrid },
        // Half the beats late: the median nearer the grid holds the downbeat where it is.
        { "snares 10 ms behind the beats", kitLoop(tmp, 441) },
    };
    for (const auto& c : untouched)
    {
        auto audio = ownedCopy(c.loop);
        alignLoopToBeatGrid(audio, recipe, DrumLoop, 44100.0);
        EXPECT_TRUE(bitIdentical(audio, c.loop)) << c.name;
    }
    for (const int late : { 882, 1102, 1323 }) // 20, 25 and 30 ms
    {
        SCOPED_TRACE(late);
        auto audio = rotatedBy(onGrid, -late);
        alignLoopToBeatGrid(audio, recipe, DrumLoop, 44100.0);
        ASSERT_TRUE(rotationBetween(onGrid, audio, 88).has_value()) << "not turned back to within 2 ms";
        EXPECT_GT(firstAttack(audio), 0); // the downbeat's attack did not wrap to the end
        EXPECT_LE(firstAttack(audio), 88);
    }
}

TEST(BeatAlignment, HeldChordsStayWhereTheyAre)
{
    TempDir tmp;
    struct Case
    {
        const char* name;
        int program;
        bool untouched; // else only a second pass must leave it alone
    };
    // The organ's first chord swells out of the silence at the loop's start (fluidsynth sounds
    // it 9 ms late), the only rise of the loop; strings and pads never fall quiet.
    const Case cases[] { { "strings", 48, true }, { "warm pad", 89, true }, { "church organ", 19, false } };
    for (const auto& c : cases)
    {
        const auto chords = heldChords(tmp, c.program);
        for (const int target : { int { BassLoop }, int { SynthLoop } })
        {
            SCOPED_TRACE(std::string(c.name) + " as " + targetTypeName(target));
            auto once = ownedCopy(chords);
            alignLoopToBeatGrid(once, loopRecipe(120.0, 2, VariantNone), target, 44100.0);
            EXPECT_TRUE(bitIdentical(once, chords) || !c.untouched);
            auto twice = ownedCopy(once);
            alignLoopToBeatGrid(twice, loopRecipe(120.0, 2, VariantNone), target, 44100.0);
            EXPECT_TRUE(bitIdentical(twice, once));
        }
    }
}

TEST(BeatAlignment, PublishingADrumLoopFromAKickKeepsItsDownbeat)
{
    TempDir tmp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto kick = loadAudioFile(formats, gmRockKit("Kick-Hard.wav"));
    const auto records = measureAndClassify(kick.audio, kick.sampleRate);
    const auto recipe = finaliseParams(loopRecipe(120.0, 1), records.analysis, records.classification.bestClass,
                                       DrumLoop);
    const std::atomic<bool> cancel { false };
    const auto rendered = makePipeline(DrumLoop)->process(kick.audio, records.analysis, recipe, kick.sampleRate,
                                                          cancel, {});
    ASSERT_TRUE(rendered.ok);
    auto published = ownedCopy(rendered.audio);
    finishPublishedAudio(published, recipe, DrumLoop, 44100.0);
    // Within one hop of aubio's reading of the pipeline's own loop: aligned on its loudest
    // samples, it turned 11 ms early and its downbeat's attack wrapped to the end.
    EXPECT_NEAR(nearestOnset(loopOnsets(tmp, published, 44100.0, "published"), 0.0),
                nearestOnset(loopOnsets(tmp, rendered.audio, 44100.0, "rendered"), 0.0), 0.0015);
}

TEST(BeatAlignment, OnlyLoopTargetsAreAligned)
{
    struct Case
    {
        int target, variant;
        bool aligned;
    };
    const Case cases[] {
        { Riser, VariantNone, false },  { Impact, VariantBraam, false }, { Whoosh, VariantReverseSwell, false },
        { Whoosh, VariantDrumLoop, true }, // the variant alone makes it a loop
        { DrumLoop, VariantNone, true },  { BassLoop, VariantBassLoop, true }, { Stutter, VariantFxLab, true },
        { Atmosphere, VariantAmbienceLoop, true },
    };
    const auto loop = clicksOnBeats(44100.0, 120.0, 1, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(targetTypeName(c.target) + std::string(" variant ") + std::to_string(c.variant));
        EXPECT_EQ(isLoopTarget(c.target, c.variant), c.aligned);
        auto audio = ownedCopy(loop);
        alignLoopToBeatGrid(audio, loopRecipe(120.0, 1, c.variant), c.target, 44100.0);
        EXPECT_EQ(bitIdentical(audio, loop), !c.aligned);
    }
}

TEST(BeatAlignment, LeavesWhatItCannotMeasureAlone)
{
    const auto loop = clicksOnBeats(44100.0, 120.0, 1, 300);
    juce::AudioBuffer<float> silent(2, loop.getNumSamples());
    silent.clear();
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        float bpm;
        double rate;
    };
    const Case cases[] {
        { "511 samples", sliceBuffer(loop, 0, 511), 120.0f, 44100.0 },
        { "tempo 0", loop, 0.0f, 44100.0 },
        { "tempo not a number", loop, std::nanf(""), 44100.0 },
        { "rate not a number", loop, 120.0f, std::nan("") },
        { "silence", silent, 120.0f, 44100.0 },
        { "a window under 32 samples", loop, 120.0f, 200.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto audio = ownedCopy(c.audio);
        auto recipe = loopRecipe(120.0, 1);
        recipe.bpm = c.bpm;
        alignLoopToBeatGrid(audio, recipe, DrumLoop, c.rate);
        EXPECT_TRUE(bitIdentical(audio, c.audio));
    }
}

TEST(LoopGate, ClosesTheGapsOfBassAndMelodicLoopsOnly)
{
    for (const int target : { int { BassLoop }, int { SynthLoop }, int { MelodicLoop } })
    {
        SCOPED_TRACE(targetTypeName(target));
        const auto loop = burstsWithQuietGaps(0.5f, target);
        auto gated = ownedCopy(loop);
        applyLoopGate(gated, target, 44100.0);
        // The middle of a gap loses at least 20 dB, the middle of a burst keeps its level.
        EXPECT_LT(rmsBetween(gated, 14000, 20000), 0.1 * rmsBetween(loop, 14000, 20000));
        EXPECT_NEAR(rmsBetween(gated, 23000, 27000) / rmsBetween(loop, 23000, 27000), 1.0, 0.06);
    }
    for (const int target : { int { DrumLoop }, int { Atmosphere }, int { Stutter }, int { Riser } })
    {
        const auto loop = burstsWithQuietGaps(0.5f, target);
        auto audio = ownedCopy(loop);
        applyLoopGate(audio, target, 44100.0);
        EXPECT_TRUE(bitIdentical(audio, loop)) << targetTypeName(target);
    }
}

TEST(LoopGate, ClosesOverTensOfMillisecondsAndRoundTheLoop)
{
    // A Synth Loop of one second: quiet noise, a 110 Hz tone from 0.2 to 0.7 s, quiet noise. The
    // tone's end fades out instead of stopping dead, the gap closes to 40 dB down but not to
    // digital silence (a quiet note there would go on sounding), and the loop's start is gated as
    // the end it follows, not opened for its first milliseconds.
    const double rate = 44100.0;
    auto loop = makeNoise(44100, 2, 5, 0.005f);
    const auto tone = makeSine(110.0, rate, 44100, 2, 0.5f);
    for (int c = 0; c < 2; ++c)
        loop.addFrom(c, 8820, tone, c, 8820, 22050);
    auto gated = ownedCopy(loop);
    applyLoopGate(gated, SynthLoop, rate);
    const int toneEnd = 8820 + 22050, ms = 44;
    EXPECT_GT(rmsBetween(gated, toneEnd + 5 * ms, toneEnd + 10 * ms), 0.3 * rmsBetween(loop, toneEnd + 5 * ms, toneEnd + 10 * ms));
    EXPECT_NEAR(rmsBetween(gated, 40000, 44100) / rmsBetween(loop, 40000, 44100), 0.01, 0.001);
    EXPECT_LT(rmsBetween(gated, 0, ms), 0.05 * rmsBetween(loop, 0, ms));
    EXPECT_NEAR(rmsBetween(gated, 15000, 25000) / rmsBetween(loop, 15000, 25000), 1.0, 0.02);
}

TEST(LoopGate, LeavesAConstantOrSilentLoopUntouched)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        int target;
    };
    const Case cases[] {
        { "constant Bass Loop", makeSine(100.0, 44100.0, 44100, 2, 0.5f), BassLoop },
        { "Synth Loop under 0.001", burstsWithQuietGaps(0.0008f, SynthLoop), SynthLoop },
        { "511 samples", sliceBuffer(burstsWithQuietGaps(0.5f, BassLoop), 0, 511), BassLoop },
    };
    for (const auto& c : cases)
    {
        auto audio = ownedCopy(c.audio);
        applyLoopGate(audio, c.target, 44100.0);
        EXPECT_TRUE(bitIdentical(audio, c.audio)) << c.name;
    }
}
