#include "render/quality/TargetFit.h"

#include "render/quality/QualityMeasures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

// Target fits and tonal balance: short-buffer returns, and fixtures of known shape (a rise, a
// swell position, on-off toggles) checked by order, better shapes scoring higher, so that the
// checks hold when the weights are retuned.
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
    const auto fit = [](auto targetFit, const std::vector<float>& levels, int bars) {
        return targetFit(levelBlocks(levels, 2205), recipe(bars, 60.0f), rate);
    };
    const auto riser = [&](const std::vector<float>& levels, int bars = 1) { return fit(targetFitRiser, levels, bars); };
    const auto downer = [&](const std::vector<float>& levels) { return fit(targetFitDowner, levels, 1); };

    const auto rising = joined(std::vector<float>(20, 0.0f), ramp(60, 0.01f, 0.8f));
    EXPECT_FLOAT_EQ(riser(rising), 1.0f) << "a full rise from silence at the asked length";
    EXPECT_LT(riser(rising, 2), riser(rising)) << "half the asked length";
    EXPECT_LT(riser(rising, 0), riser(rising)) << "no expected length earns no length term";
    auto dropping = rising;
    dropping[50] = 0.1f; // two drops to under half the level before
    dropping[70] = 0.2f;
    EXPECT_LT(riser(dropping), riser(rising));
    const auto smallRise = joined(std::vector<float>(40, 0.6f), std::vector<float>(40, 0.8f));
    EXPECT_LT(riser(smallRise), riser(rising)) << "0.6 to 0.8 rises a third of the way";
    EXPECT_LT(riser(std::vector<float>(80, 0.6f)), riser(smallRise)) << "no rise";

    std::vector<float> falling(rising.rbegin(), rising.rend());
    EXPECT_FLOAT_EQ(downer(falling), 1.0f);
    auto swelling = falling;
    swelling[77] = 0.001f; // two late swells among the last five blocks
    swelling[79] = 0.001f;
    EXPECT_LT(downer(swelling), downer(falling));
    EXPECT_LT(downer(rising), downer(swelling)) << "no fall";
}
TEST(TargetFit, ImpactRewardsOneEarlyHitThatDecays)
{
    auto kick = readAudioFile(gmRockKit("Kick-Hard.wav"));
    juce::AudioBuffer<float> hit(1, 44100);
    hit.clear();
    hit.copyFrom(0, 0, kick, 0, 0, std::min(kick.getNumSamples(), 44100));
    auto twoHits = hit;
    twoHits.addFrom(0, 13230, kick, 0, 0, kick.getNumSamples(), 0.8f); // softer, while the first still rings
    // A steady tone: no decay, though its peak level is reached early too.
    const auto tone = makeSine(441.0, rate, 44100, 1, 0.5f);
    EXPECT_GT(targetFitImpact(hit, rate), targetFitImpact(twoHits, rate)) << "one re-hit";
    EXPECT_GT(targetFitImpact(hit, rate), targetFitImpact(tone, rate));
    EXPECT_LE(targetFitImpact(hit, rate), 1.0f);
}
TEST(TargetFit, AtmosphereWidthByCorrelation)
{
    // cos 0 = 1, cos 60 = 0.5, cos 85 = 0.087, cos 95 = -0.087, cos 120 = -0.5: the fit is best
    // at a correlation of 0.5, and falls faster once the channels turn against each other.
    const auto fit = [](double degrees) { return targetFitAtmosphere(phasedSine(degrees), rate); };
    EXPECT_NEAR(fit(0.0), targetFitAtmosphere(makeSine(441.0, rate, 44148, 1, 0.5f), rate), 1e-3)
        << "one channel counts as two that agree";
    EXPECT_GT(fit(60.0), fit(0.0));
    EXPECT_GT(fit(0.0), fit(85.0));
    EXPECT_GT(fit(85.0), fit(95.0));
    EXPECT_GT(fit(95.0), fit(120.0));
}
TEST(TargetFit, LoopsScoreTheirLengthAndSeam)
{
    const auto beat = makeRockBeat(120.0, 8); // two bars of 4/4 at 120 BPM
    for (const int target : { DrumLoop, BassLoop, SynthLoop, MelodicLoop })
    {
        const float atLength = targetFitLoop(beat, target, recipe(2, 120.0f), rate);
        EXPECT_LT(targetFitLoop(beat, target, recipe(4, 120.0f), rate), atLength) << target << ": half the asked length";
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
    // 101 blocks of 25 ms, a swell peaking at block p: position p / 100. The Whoosh is best near
    // two thirds of the way, the Reverse Swell near the end.
    auto swell = [](int peakBlock) {
        auto levels = ramp(peakBlock + 1, 0.0f, 0.8f);       // blocks 0..p
        const auto down = ramp(101 - peakBlock, 0.8f, 0.0f); // blocks p..100
        levels.insert(levels.end(), down.begin() + 1, down.end());
        return levelBlocks(levels, 1102);
    };
    const auto fit = [&](int peakBlock, int variant) {
        return targetFitWhoosh(swell(peakBlock), recipe(0, 120.0f, variant), rate);
    };
    EXPECT_GT(fit(68, VariantNone), fit(68, VariantReverseSwell));
    EXPECT_GT(fit(94, VariantReverseSwell), fit(94, VariantNone));
    EXPECT_GT(fit(68, VariantNone), fit(20, VariantNone));
    EXPECT_GT(fit(94, VariantReverseSwell), fit(20, VariantReverseSwell));
}
TEST(TargetFit, StutterTogglesAgainstTheExpectedRate)
{
    // 8 s at 44.1 kHz = 4 bars at 120 BPM: 640 blocks of 551 samples, 25 off runs and 24 on
    // runs: 48 toggles, as many as the fit asks for, 352 of 640 blocks on.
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
    const auto steady = levelBlocks(std::vector<float>(640, 0.5f), 551);
    for (const int variant : { VariantStutter, VariantFxLab })
    {
        SCOPED_TRACE(variant);
        const float fit = targetFitStutter(gated, recipe(4, 120.0f, variant), rate);
        EXPECT_LT(targetFitStutter(gated, recipe(8, 120.0f, variant), rate), fit) << "twice the expected length";
        EXPECT_LE(fit, 1.0f);
    }
    EXPECT_GT(targetFitStutter(gated, recipe(4, 120.0f), rate), targetFitStutter(steady, recipe(4, 120.0f), rate))
        << "a steady level never toggles";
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
    const BandShares bass { 0.52f, 0.36f, 0.12f };
    std::vector<std::pair<float, float>> asBassLoop; // distance from the Bass Loop's ideal, its balance score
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
        asBassLoop.push_back({ bandShareDistance(row.ideal, bass), tonalBalanceScore(mix, BassLoop, rate) });
    }
    // Scored for a Bass Loop, the mixes lose balance as their ideals lie further from its own.
    std::sort(asBassLoop.begin(), asBassLoop.end());
    for (size_t i = 1; i < asBassLoop.size(); ++i)
        EXPECT_LE(asBassLoop[i].second, asBassLoop[i - 1].second + 0.01f) << "distance " << asBassLoop[i].first;
    EXPECT_GT(asBassLoop.front().second, asBassLoop.back().second);
    for (const int target : { 0, 2, 3, 4, 5, 6, 11 })
        EXPECT_EQ(tonalBalanceScore(silence(2, 64), target, rate), 0.0f) << target;
}
