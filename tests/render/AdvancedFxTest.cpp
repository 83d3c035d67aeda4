#include "render/AdvancedFx.h"

#include "dsp/BufferOps.h"
#include "dsp/Units.h"
#include "pipelines/Targets.h"
#include "render/quality/Loudness.h"
#include "render/quality/QualityMeasures.h"
#include "tests/support/Determinism.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// The advanced values applied to a result: dead zones around the neutral knob, the steps that
// follow the recipe's root note, tempo and seed, and the finishing chain every result ends with.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

/** Two beats of the GMRockKit beat at 120 BPM, the right channel 100 samples behind the left. */
const juce::AudioBuffer<float>& stereoBeat()
{
    static const auto beat = [] {
        const auto mono = makeRockBeat(120.0, 2);
        juce::AudioBuffer<float> stereo(2, mono.getNumSamples());
        stereo.clear();
        stereo.copyFrom(0, 0, mono, 0, 0, mono.getNumSamples());
        stereo.copyFrom(1, 100, mono, 0, 0, mono.getNumSamples() - 100);
        return stereo;
    }();
    return beat;
}

EightValues& group(PipelineParams& recipe, int index)
{
    EightValues* groups[] { &recipe.advancedTone, &recipe.advancedTexture, &recipe.advancedSpace,
                            &recipe.advancedRhythm };
    return *groups[index];
}

juce::AudioBuffer<float> finished(const juce::AudioBuffer<float>& source, const PipelineParams& recipe,
                                  int target = Riser, double sampleRate = rate)
{
    auto audio = ownedCopy(source);
    applyAdvancedFx(audio, recipe, target, sampleRate);
    return audio;
}

PipelineParams withValue(int groupIndex, int index, float value)
{
    PipelineParams recipe;
    group(recipe, groupIndex)[static_cast<size_t>(index)] = value;
    return recipe;
}

/** Frequency of the strongest bin under 200 Hz of 65536 samples from `start`, refined by a
    parabola through its neighbours. */
double strongestLowFrequency(const juce::AudioBuffer<float>& audio, int start)
{
    constexpr int count = 65536;
    const auto spectrum = magnitudeSpectrum(audio.getReadPointer(0, start), count);
    const double binHz = rate / count;
    size_t best = 2;
    for (size_t k = 2; k * binHz < 200.0; ++k)
        if (spectrum[k] > spectrum[best])
            best = k;
    const double a = spectrum[best - 1], b = spectrum[best], c = spectrum[best + 1];
    return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz;
}

/** Phase (radians) of the component at one cycle per `period` samples over `count` samples. */
double phaseAtPeriod(const float* samples, int start, int count, double period)
{
    double re = 0.0, im = 0.0;
    for (int s = start; s < start + count; ++s)
    {
        const double angle = 2.0 * juce::MathConstants<double>::pi * s / period;
        re += samples[s] * std::cos(angle);
        im += samples[s] * std::sin(angle);
    }
    return std::atan2(im, re);
}
} // namespace

TEST(AdvancedFx, KnobsNearTheMiddleChangeNothingButTheFinish)
{
    const auto& source = stereoBeat();
    auto onlyFinished = ownedCopy(source);
    finishPublishedAudio(onlyFinished, PipelineParams {}, DrumLoop, rate);
    EXPECT_FALSE(bitIdentical(onlyFinished, source)); // the finish itself does change it

    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] { { "0.5", 0.5f }, { "0.51", 0.51f }, { "0.49", 0.49f },
                         { "not a number", std::numeric_limits<float>::quiet_NaN() },
                         { "infinite", std::numeric_limits<float>::infinity() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams recipe;
        for (int g = 0; g < 4; ++g)
            group(recipe, g).fill(c.value);
        EXPECT_TRUE(bitIdentical(finished(source, recipe, DrumLoop), onlyFinished));
    }
}

TEST(AdvancedFx, EveryStepActsOnlyOutsideItsDeadZone)
{
    // For each value: B acts at both ends, + only above the middle, - is not read here (Swing,
    // Ghost and Hat/Perc reach the loop engine instead).
    const char* reach[] { "BB+BBBB+", "++B++++B", "+B++++BB", "B+-+--++" };
    const char* groupNames[] { "Tone", "Texture", "Space", "Rhythm" };
    const auto& source = stereoBeat();
    const auto neutral = finished(source, PipelineParams {});
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE(std::string(groupNames[g]) + " " + std::to_string(i + 1));
            const char acts = reach[g][i];
            EXPECT_EQ(!bitIdentical(finished(source, withValue(g, i, 1.0f)), neutral), acts != '-');
            EXPECT_EQ(!bitIdentical(finished(source, withValue(g, i, 0.0f)), neutral), acts == 'B');
        }

    // Stereo, Sway and Spread leave a mono result alone.
    auto mono = ownedCopy(source);
    mono.setSize(1, mono.getNumSamples(), true);
    const auto monoNeutral = finished(mono, PipelineParams {});
    for (const int i : { 1, 5, 6 })
        for (const float value : { 0.0f, 1.0f })
            EXPECT_TRUE(bitIdentical(finished(mono, withValue(2, i, value)), monoNeutral)) << "Space " << i + 1;
}

TEST(AdvancedFx, LowAddsASubToneBelowTheRootNote)
{
    // A quiet 2 kHz tone, so that the sub tone is the only energy under 200 Hz.
    const auto tone = makeSine(2000.0, rate, 2 * 44100, 1, 0.3f);
    struct Case
    {
        int rootNote;
        double expectedHz;
    };
    // No root note: 55 Hz halved and raised to 28; note 60: 130.8 Hz lowered to 80; note 36: 32.7.
    for (const auto c : { Case { -1, 28.0 }, Case { 60, 80.0 }, Case { 36, 32.703 } })
    {
        auto recipe = withValue(0, 7, 1.0f);
        recipe.rootNote = c.rootNote;
        EXPECT_NEAR(strongestLowFrequency(finished(tone, recipe), 10000), c.expectedHz, 0.3) << c.rootNote;
    }
}

TEST(AdvancedFx, DelayEchoesOnTheTempo)
{
    juce::AudioBuffer<float> click(1, 2 * 44100);
    click.clear();
    click.setSample(0, 4410, 0.5f);
    struct Case
    {
        float value, bpm;
        int expectedDelay;
    };
    const Case cases[] {
        { 1.0f, 120.0f, 16537 }, // 0.375 s: a dotted eighth at full boost
        { 0.75f, 120.0f, 12403 }, // 0.28125 s
        { 1.0f, 60.0f, 33075 },   // 0.75 s
        { 1.0f, 300.0f, 9020 },   // treated as 220 BPM: 0.2045 s
        { 1.0f, std::numeric_limits<float>::quiet_NaN(), 15503 }, // treated as 128 BPM
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.bpm) + " BPM");
        auto recipe = withValue(2, 3, c.value);
        recipe.bpm = c.bpm;
        const auto echoed = finished(click, recipe);
        const float* x = echoed.getReadPointer(0);
        const auto loudestAfter = std::max_element(x + 4420, x + echoed.getNumSamples()) - x;
        EXPECT_EQ(loudestAfter, 4410 + c.expectedDelay);
    }
}

TEST(AdvancedFx, DensityAndTightPulseOnTheSixteenthGridThroughALongLoop)
{
    // A constant level shows the pulse alone (the finish takes the constant off, filtering the
    // loop as a loop, which leaves the pulse in step from its first sample). The pulse of a
    // sixteenth note of 5512.5 samples (120 BPM) or 5167.97 (128 BPM) must hold its phase from
    // the first bar to the fourth; a period of whole samples would slip by 24 or 46 samples there.
    for (const float bpm : { 120.0f, 128.0f })
        for (const int step : { 3, 7 })
        {
            SCOPED_TRACE(std::to_string(bpm) + " BPM, Rhythm " + std::to_string(step + 1));
            const double sixteenth = rate * 60.0 / bpm / 4.0;
            juce::AudioBuffer<float> level(1, static_cast<int>(64 * sixteenth) + 1);
            juce::FloatVectorOperations::fill(level.getWritePointer(0), 0.25f, level.getNumSamples());
            auto recipe = withValue(3, step, 1.0f);
            recipe.bpm = bpm;
            const auto pulsed = finished(level, recipe, Atmosphere);
            const auto span = static_cast<int>(std::llround(8 * sixteenth));
            const auto first = phaseAtPeriod(pulsed.getReadPointer(0), static_cast<int>(std::llround(sixteenth)), span,
                                             sixteenth);
            const auto last = phaseAtPeriod(pulsed.getReadPointer(0), static_cast<int>(std::llround(55 * sixteenth)),
                                            span, sixteenth);
            EXPECT_NEAR(last, first, 0.002);
        }
}

TEST(AdvancedFx, RandomStepsFollowTheRecipeSeed)
{
    const auto& source = stereoBeat();
    auto recipe = withValue(1, 0, 1.0f); // Grain
    recipe.advancedTexture[1] = 1.0f;    // Texture
    recipe.advancedTexture[5] = 1.0f;    // Noise
    recipe.seed = 9;
    EXPECT_TRUE(repeatsBitForBit([&] { return finished(source, recipe); }));
    auto otherSeed = recipe;
    otherSeed.seed = 10;
    EXPECT_FALSE(bitIdentical(finished(source, otherSeed), finished(source, recipe)));
}

TEST(AdvancedFx, TheFinishFadesOneShotsSeamsLoopsAndMeetsTheLoudnessTarget)
{
    // Noise 12 dB under its target needs a gain the 8 dB limit does not allow: it gains exactly
    // 8 dB (measured where no fade reaches); the other levels reach the target within a tenth of
    // a LU, never above the ceilings.
    const auto noise = makeNoise(44100, 2, 3, 0.1f);
    for (const auto& target : generationTargets)
    {
        SCOPED_TRACE(target.name);
        PipelineParams recipe;
        recipe.targetVariant = target.variant;
        const auto goal = loudnessTargetFor(target.type, target.variant);
        for (const float offsetDb : { -12.0f, -5.0f, 3.0f })
        {
            auto audio = ownedCopy(noise);
            audio.applyGain(dbToGain(goal.lufs + offsetDb - measureLoudness(noise, rate).integrated));
            const auto before = ownedCopy(audio);
            finishPublishedAudio(audio, recipe, target.type, rate);
            const auto m = measureLoudness(audio, rate);
            if (offsetDb < -8.0f)
                EXPECT_NEAR(gainToDb(rmsLevel(audio, 11025, 22050) / rmsLevel(before, 11025, 22050)), 8.0f, 0.05f);
            else
                EXPECT_NEAR(m.integrated, goal.lufs, 0.1) << offsetDb;
            EXPECT_LE(m.peak, -1.0f + 1e-4f);
            EXPECT_LE(m.samplePeakDb, -1.0f + 1e-4f);

            const auto last = audio.getNumSamples() - 1;
            for (int c = 0; c < 2; ++c)
                if (isLoopTarget(target.type, target.variant))
                {
                    EXPECT_EQ(audio.getSample(c, 0), audio.getSample(c, last));
                    EXPECT_NE(audio.getSample(c, 0), 0.0f);
                }
                else
                {
                    EXPECT_EQ(audio.getSample(c, 0), 0.0f);
                    EXPECT_EQ(audio.getSample(c, last), 0.0f);
                }
        }
    }
}

TEST(AdvancedFx, TheFinishTakesOffsetsOffAndFadesOneShotsStillSounding)
{
    // A second of noise over an offset of 0.2: no result keeps the offset. The one-shots that
    // still sound at their end fade out over a quarter of a second; the Reverse Swell keeps its
    // own stop and the loops their level up to the seam.
    const auto offsetNoise = [] {
        auto audio = makeNoise(44100, 2, 8, 0.1f);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::add(audio.getWritePointer(c), 0.2f, audio.getNumSamples());
        return audio;
    };
    struct Case
    {
        int target, variant;
        bool fadesOut;
    };
    for (const auto& c : { Case { Riser, VariantNone, true }, Case { Impact, VariantBraam, true },
                           Case { Whoosh, VariantReverseSwell, false }, Case { DrumLoop, VariantDrumLoop, false },
                           Case { Atmosphere, VariantAmbienceLoop, false } })
    {
        SCOPED_TRACE(generationTargetFor(c.target, c.variant).name);
        PipelineParams recipe;
        recipe.targetVariant = c.variant;
        auto audio = offsetNoise();
        finishPublishedAudio(audio, recipe, c.target, rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0.0;
            for (int i = 0; i < audio.getNumSamples(); ++i)
                sum += audio.getSample(ch, i);
            EXPECT_LT(std::abs(sum / audio.getNumSamples()), 2e-3); // of 0.2
        }
        const float overall = gainToDb(rmsLevel(audio, 0, 44100));
        const float end = gainToDb(rmsLevel(audio, 44100 - 441, 441)); // the last 10 ms
        EXPECT_EQ(end < overall - 40.0f, c.fadesOut) << end << " against " << overall;
    }
}

TEST(AdvancedFx, NonFiniteSamplesAndBadRatesAreHandled)
{
    auto audio = ownedCopy(stereoBeat());
    audio.setSample(0, 1000, std::numeric_limits<float>::quiet_NaN());
    audio.setSample(1, 2000, std::numeric_limits<float>::infinity());
    auto recipe = withValue(0, 2, 1.0f); // Drive would carry the NaN along
    applyAdvancedFx(audio, recipe, Riser, rate);
    EXPECT_TRUE(allSamplesFinite(audio));

    auto atUnknownRate = ownedCopy(stereoBeat());
    applyAdvancedFx(atUnknownRate, recipe, Riser, std::nan(""));
    EXPECT_TRUE(bitIdentical(atUnknownRate, finished(stereoBeat(), recipe, Riser, 44100.0)));

    juce::AudioBuffer<float> empty(2, 0);
    applyAdvancedFx(empty, recipe, Riser, rate);
    EXPECT_EQ(empty.getNumSamples(), 0);
}
