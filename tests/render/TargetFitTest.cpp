#include "render/quality/TargetFit.h"

#include "render/quality/QualityChecks.h"
#include "render/quality/QualityMeasures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

// Target fits and tonal balance: short-buffer returns, and fixtures whose terms are known, so
// each fit is checked term by term against its shape (a rise, a swell position, on-off toggles).
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

/** Blocks of blockSize samples at the given RMS levels (the sign alternating sample by sample,
    so each block's RMS is exactly its level). */
juce::AudioBuffer<float> levelBlocks(const std::vector<float>& levels, int blockSize, int channels = 1)
{
    juce::AudioBuffer<float> audio(channels, blockSize * static_cast<int>(levels.size()));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(c, i, (i % 2 == 0 ? 1.0f : -1.0f) * levels[static_cast<size_t>(i / blockSize)]);
    return audio;
}

std::vector<float> ramp(int count, float from, float to)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(from + (to - from) * static_cast<float>(i) / static_cast<float>(count - 1));
    return values;
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PipelineParams recipe(int bars, float bpm, int variant = VariantNone)
{
    PipelineParams p;
    p.bars = bars;
    p.bpm = bpm;
    p.beatsPerBar = 4;
    p.targetVariant = variant;
    return p;
}

juce::AudioBuffer<float> silence(int channels, int samples)
{
    juce::AudioBuffer<float> audio(channels, samples);
    audio.clear();
    return audio;
}

/** A stereo sine whose right channel lags by the given phase: correlation cos(phase). */
juce::AudioBuffer<float> phasedSine(double degrees)
{
    juce::AudioBuffer<float> audio(2, 44148);
    const double step = 2.0 * juce::MathConstants<double>::pi * 441.0 / rate;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample(0, i, static_cast<float>(0.5 * std::sin(step * i)));
        audio.setSample(1, i, static_cast<float>(0.5 * std::sin(step * i - degrees * juce::MathConstants<double>::pi / 180.0)));
    }
    return audio;
}
} // namespace

TEST(TargetFit, ShortBuffersReturnTheirFixedScores)
{
    const auto params = recipe(1, 120.0f);
    struct Case
    {
        const char* name;
        std::function<float(const juce::AudioBuffer<float>&)> fit;
        int samples;
        float score;
    };
    const Case cases[] {
        { "Riser under 4 blocks of 50 ms", [&](auto& b) { return targetFitRiser(b, params, rate); }, 4 * 2205 - 1, 0.5f },
        { "Downer under 4 blocks of 50 ms", [&](auto& b) { return targetFitDowner(b, params, rate); }, 4 * 2205 - 1, 0.5f },
        { "Impact of 255 samples", [&](auto& b) { return targetFitImpact(b, rate); }, 255, 0.0f },
        { "Atmosphere of 1023 samples", [&](auto& b) { return targetFitAtmosphere(b, rate); }, 1023, 0.0f },
        { "Loop of 1023 samples", [&](auto& b) { return targetFitLoop(b, DrumLoop, params, rate); }, 1023, 0.0f },
        { "Loop under 4 blocks of 25 ms", [&](auto& b) { return targetFitLoop(b, BassLoop, params, rate); }, 4 * 1102 - 1, 0.5f },
        { "Whoosh of 511 samples", [&](auto& b) { return targetFitWhoosh(b, params, rate); }, 511, 0.0f },
        { "Whoosh under 4 blocks of 25 ms", [&](auto& b) { return targetFitWhoosh(b, params, rate); }, 4 * 1102 - 1, 0.5f },
        { "Stutter of 511 samples", [&](auto& b) { return targetFitStutter(b, params, rate); }, 511, 0.0f },
        { "Stutter of 600 samples (one block of 551)", [&](auto& b) { return targetFitStutter(b, params, rate); }, 600, 0.5f },
        { "transient density of 63 samples", [&](auto& b) { return transientDensity(b, rate); }, 63, 0.5f },
        { "transient density of 2 fine blocks", [&](auto& b) { return transientDensity(b, rate); }, 3 * 264 - 1, 0.5f },
        { "balance of 63 samples", [&](auto& b) { return tonalBalanceScore(b, DrumLoop, rate); }, 63, 0.5f },
        { "balance at rate 0", [&](auto& b) { return tonalBalanceScore(b, DrumLoop, 0.0); }, 44100, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fit(makeNoise(c.samples, 2, 4, 0.5f)), c.score) << c.name;
    EXPECT_EQ(targetFitFor(makeNoise(44100, 2, 4), 10, params, rate), 0.0f);
    EXPECT_EQ(targetFitFor(makeNoise(44100, 2, 4), -1, params, rate), 0.0f);
}

TEST(TargetFit, RiserAndDownerFollowTheLevelAndTheLength)
{
    // 80 blocks of 50 ms = 4 s = one bar of 4/4 at 60 BPM.
    const auto rising = joined(std::vector<float>(20, 0.0f), ramp(60, 0.01f, 0.8f));
    const auto atLength = recipe(1, 60.0f);
    EXPECT_FLOAT_EQ(targetFitRiser(levelBlocks(rising, 2205), atLength, rate), 1.0f) << "silent head: full rise";
    EXPECT_FLOAT_EQ(targetFitRiser(levelBlocks(rising, 2205), recipe(0, 60.0f), rate), 0.7f)
        << "no expected length: no length term";
    EXPECT_FLOAT_EQ(targetFitRiser(levelBlocks(rising, 2205), recipe(2, 60.0f), rate), 0.7f) << "half the length";

    auto dropping = rising;
    dropping[50] = 0.1f; // two drops to under half the level before
    dropping[70] = 0.2f;
    EXPECT_FLOAT_EQ(targetFitRiser(levelBlocks(dropping, 2205), atLength, rate), 0.2f * 0.6f + 0.3f + 0.5f);

    // head 0.4, tail 0.8: the rise term is (0.8 - 0.4) / 0.4, limited to 1; 0.6 to 0.8 gives 1/3.
    EXPECT_FLOAT_EQ(targetFitRiser(levelBlocks(joined(std::vector<float>(40, 0.6f), std::vector<float>(40, 0.8f)), 2205),
                                   atLength, rate),
                    0.2f + 0.3f + 0.5f * (0.2f / 0.6f));

    std::vector<float> falling(rising.rbegin(), rising.rend());
    EXPECT_FLOAT_EQ(targetFitDowner(levelBlocks(falling, 2205), atLength, rate), 1.0f);
    auto swelling = falling;
    swelling[77] = 0.001f; // two late swells among the last five blocks
    swelling[79] = 0.001f;
    EXPECT_NEAR(targetFitDowner(levelBlocks(swelling, 2205), atLength, rate), 0.2f + 0.3f * 0.6f + 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(targetFitDowner(levelBlocks(rising, 2205), atLength, rate), 0.2f + 0.3f) << "no fall";
}

TEST(TargetFit, ImpactRewardsOneEarlyHitThatDecays)
{
    auto kick = readAudioFile(gmRockKit("Kick-Hard.wav"));
    juce::AudioBuffer<float> hit(1, 44100);
    hit.clear();
    hit.copyFrom(0, 0, kick, 0, 0, std::min(kick.getNumSamples(), 44100));
    // Decays (tail under the head), one hit, peak within the first 50 ms.
    const float punch = clampUnit(0.25f * transientDensity(hit, rate) + 0.75f);
    EXPECT_FLOAT_EQ(targetFitImpact(hit, rate), 0.3f + 0.4f * punch + 0.3f);

    auto twoHits = hit;
    twoHits.addFrom(0, 13230, kick, 0, 0, kick.getNumSamples(), 0.8f); // softer, while the first still rings
    const float secondPunch = clampUnit(0.25f * transientDensity(twoHits, rate) + 0.75f);
    EXPECT_FLOAT_EQ(targetFitImpact(twoHits, rate), 0.3f + 0.4f * secondPunch + 0.3f * 0.75f) << "one re-hit";

    // A steady tone: no decay, and its peak level is reached early too.
    const auto tone = makeSine(441.0, rate, 44100, 1, 0.5f);
    EXPECT_FLOAT_EQ(targetFitImpact(tone, rate),
                    0.3f * 0.5f + 0.4f * clampUnit(0.25f * transientDensity(tone, rate) + 0.75f) + 0.3f);
}

TEST(TargetFit, AtmosphereWidthByCorrelation)
{
    const auto mono = makeSine(441.0, rate, 44148, 1, 0.5f);
    const float monoFit = targetFitAtmosphere(mono, rate); // width 0.7
    EXPECT_NEAR(monoFit, 0.35f + 0.4f * checkLoopability(mono, rate).score + 0.25f * 0.7f, 1e-3) << "steady";
    struct Case
    {
        double degrees;
        float width;
    };
    // cos 0 = 1, cos 60 = 0.5, cos 85 = 0.0872, cos 95 = -0.0872, cos 120 = -0.5: the width
    // falls from 0.5 to 0.3 as the correlation crosses 0.
    for (const auto c : { Case { 0.0, 0.7f }, Case { 60.0, 1.0f }, Case { 85.0, 0.5f + 0.087156f },
                          Case { 95.0, 0.3f - 0.087156f }, Case { 120.0, 0.0f } })
        EXPECT_NEAR(targetFitAtmosphere(phasedSine(c.degrees), rate) - monoFit, 0.25f * (c.width - 0.7f), 1e-3)
            << c.degrees << " degrees";
}

TEST(TargetFit, LoopsScoreTheirLengthAndSeam)
{
    const auto beat = makeRockBeat(120.0, 8); // two bars of 4/4 at 120 BPM
    for (const int target : { DrumLoop, BassLoop, SynthLoop, MelodicLoop })
    {
        const float atLength = targetFitLoop(beat, target, recipe(2, 120.0f), rate);
        const float lengthWeight = target == DrumLoop ? 0.22f : 0.25f;
        EXPECT_NEAR(atLength - targetFitLoop(beat, target, recipe(4, 120.0f), rate), lengthWeight, 1e-6) << target;
        EXPECT_NEAR(atLength - targetFitLoop(beat, target, recipe(0, 120.0f), rate), 0.0f, 1e-6)
            << target << ": no expected length counts as met";
        EXPECT_GT(atLength, 0.0f);
        EXPECT_LE(atLength, 1.0f);
    }
    // A drum loop is busier and punchier than a held tone, which fits a melodic loop better.
    const auto tone = makeSine(220.0, rate, beat.getNumSamples(), 1, 0.3f);
    EXPECT_GT(targetFitLoop(beat, DrumLoop, recipe(2, 120.0f), rate), targetFitLoop(tone, DrumLoop, recipe(2, 120.0f), rate));
}

TEST(TargetFit, WhooshSwellPosition)
{
    // 101 blocks of 25 ms, a swell peaking at block p: position p / 100.
    auto swell = [](int peakBlock) {
        auto levels = ramp(peakBlock + 1, 0.0f, 0.8f);       // blocks 0..p
        const auto down = ramp(101 - peakBlock, 0.8f, 0.0f); // blocks p..100
        levels.insert(levels.end(), down.begin() + 1, down.end());
        return levelBlocks(levels, 1102);
    };
    struct Case
    {
        int peakBlock, variant;
        float positionTerm;
    };
    const Case cases[] {
        { 68, VariantNone, 1.0f },
        { 94, VariantReverseSwell, 1.0f },
        { 94, VariantNone, 1.0f - 1.7f * 0.26f },
        { 68, VariantReverseSwell, 1.0f - 1.7f * 0.26f },
        { 20, VariantNone, 0.184f },
    };
    for (const auto& c : cases)
    {
        const auto audio = swell(c.peakBlock);
        const auto env = envelopeBlocks(audio, 1102);
        ASSERT_EQ(env.size(), 101u);
        const float active = static_cast<float>(std::count_if(env.begin(), env.end(), [](float v) { return v > 0.1f * 0.8f; }));
        // Length unknown (0 bars): full length term; one smooth swell: travel twice the top, no jumps.
        const float expected = 0.25f * c.positionTerm + 0.2f * clampUnit(1.25f * active / 101.0f) + 0.2f + 0.15f + 0.2f;
        EXPECT_NEAR(targetFitWhoosh(audio, recipe(0, 120.0f, c.variant), rate), expected, 1e-5)
            << "peak at block " << c.peakBlock << ", variant " << c.variant;
    }
}

TEST(TargetFit, StutterTogglesAgainstTheExpectedRate)
{
    // 8 s at 44.1 kHz = 4 bars at 120 BPM: 640 blocks of 551 samples; eight changes a second
    // would be 64, limited to 48. 25 off runs and 24 on runs: 48 toggles, 352 of 640 blocks on.
    std::vector<float> levels;
    for (int run = 0; run < 49; ++run)
    {
        const bool on = run % 2 == 1;
        const int onIndex = run / 2, offIndex = run / 2;
        const int length = on ? (onIndex < 16 ? 15 : 14) : (offIndex < 13 ? 12 : 11);
        levels.insert(levels.end(), static_cast<size_t>(length), on ? 0.5f : 0.0f);
    }
    ASSERT_EQ(levels.size(), 640u);
    auto gated = levelBlocks(levels, 551);
    gated.setSize(1, 352800, true, true);
    const auto fourBars = recipe(4, 120.0f);
    const float loop = checkLoopability(gated, rate).score;
    EXPECT_NEAR(targetFitStutter(gated, fourBars, rate),
                0.2f + 0.25f * loop + 0.25f * 1.0f + 0.22f * 1.0f + 0.08f * transientDensity(gated, rate), 1e-6);

    // FX Lab counts only activity, length and seam.
    EXPECT_NEAR(targetFitStutter(gated, recipe(4, 120.0f, VariantFxLab), rate), 0.35f + 0.4f + 0.25f * loop, 1e-6);
    EXPECT_NEAR(targetFitStutter(gated, recipe(8, 120.0f), rate),
                0.25f * loop + 0.25f + 0.22f + 0.08f * transientDensity(gated, rate), 1e-6)
        << "twice the expected length: no length term";
}

TEST(TargetFit, TonalBalanceAgainstTheIdealShares)
{
    // Three tones, one per band, levelled until their shares match a target's ideal shares.
    struct Row
    {
        int target;
        BandShares ideal;
        float tolerance;
    };
    const Row rows[] {
        { Riser, { 0.20f, 0.42f, 0.38f }, 1.0f },    { Impact, { 0.35f, 0.45f, 0.20f }, 0.85f },
        { Atmosphere, { 0.20f, 0.48f, 0.32f }, 0.95f }, { Stutter, { 0.28f, 0.42f, 0.30f }, 0.9f },
        { BassLoop, { 0.52f, 0.36f, 0.12f }, 0.7f }, { MelodicLoop, { 0.18f, 0.55f, 0.27f }, 0.85f },
        { 12, { 0.25f, 0.45f, 0.30f }, 0.75f },
    };
    const juce::AudioBuffer<float> tones[] { makeSine(60.0, rate, 22050, 2), makeSine(900.0, rate, 22050, 2),
                                             makeSine(9000.0, rate, 22050, 2) };
    for (const auto& row : rows)
    {
        float gains[] { 1.0f, 1.0f, 1.0f };
        juce::AudioBuffer<float> mix(2, 22050);
        for (int round = 0; round < 30; ++round)
        {
            mix.clear();
            for (int t = 0; t < 3; ++t)
                for (int c = 0; c < 2; ++c)
                    mix.addFrom(c, 0, tones[t], c, 0, 22050, gains[t]);
            const auto s = bandEnergyFractions(mix, 0, 22050, rate);
            gains[0] *= std::sqrt(row.ideal.low / s.low);
            gains[1] *= std::sqrt(row.ideal.mid / s.mid);
            gains[2] *= std::sqrt(row.ideal.high / s.high);
        }
        EXPECT_NEAR(tonalBalanceScore(mix, row.target, rate), 1.0f, 0.005f) << row.target;
        // Scored for a Bass Loop, its distance is that of the two rows of ideals.
        const BandShares bass { 0.52f, 0.36f, 0.12f };
        EXPECT_NEAR(tonalBalanceScore(mix, BassLoop, rate), clampUnit(1.0f - bandShareDistance(row.ideal, bass) / 0.7f),
                    0.01f)
            << row.target;
    }
    for (const int target : { 0, 2, 3, 4, 5, 6, 11 })
        EXPECT_EQ(tonalBalanceScore(silence(2, 64), target, rate), 0.0f) << target;
}
