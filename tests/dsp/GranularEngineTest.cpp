#include "bench/support/SoundFigures.h"
#include "dsp/BufferOps.h"
#include "dsp/GranularEngine.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo
{
namespace
{
constexpr double rate = 48000.0;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

GrainSettings settingsOf(float grainMs, float density, float spray, float pitchRandom, float position, int seed)
{
    return { grainMs, density, spray, pitchRandom, position, seed };
}

void expectSchedule(const std::vector<Grain>& actual, const std::vector<Grain>& expected)
{
    ASSERT_GE(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].sourceStart, expected[i].sourceStart);
        EXPECT_EQ(actual[i].length, expected[i].length);
        EXPECT_EQ(actual[i].destStart, expected[i].destStart);
        EXPECT_FLOAT_EQ(actual[i].ratio, expected[i].ratio);
    }
}

/** out = (a + b) x gain, sample by sample. */
juce::AudioBuffer<float> mixed(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float gain)
{
    juce::AudioBuffer<float> out(a.getNumChannels(), a.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            out.setSample(c, i, (a.getSample(c, i) + b.getSample(c, i)) * gain);
    return out;
}
} // namespace

// Worked out independently (a separate implementation of MT19937 and of the schedule): two draws
// per grain, position first; grains near the end move back and shorten to stay inside the source.
TEST(GrainSchedule, MatchesTheWorkedOutScheduleForAFixedSeed)
{
    expectSchedule(scheduleGrains(48000, 12000, settingsOf(50.0f, 0.5f, 0.8f, 1.0f, 0.4f, 1234), rate, nullptr),
                   { { 11487, 2400, 0, 0.99986506f },
                     { 20912, 2400, 872, 1.0185286f },
                     { 16876, 2400, 1744, 1.0064969f },
                     { 24485, 2400, 2616, 1.0157979f },
                     { 24367, 2400, 3488, 1.0210516f },
                     { 13262, 2400, 4360, 0.98002225f } });
    const auto nearTheEnd = scheduleGrains(5000, 3000, settingsOf(20.0f, 1.0f, 0.0f, 2.0f, 1.0f, -7), rate, nullptr);
    expectSchedule(nearTheEnd, { { 4023, 960, 0, 1.0176071f },
                                 { 3996, 960, 96, 1.0450311f },
                                 { 3984, 960, 192, 1.0575325f },
                                 { 4015, 960, 288, 1.0254219f },
                                 { 4010, 960, 384, 1.0307653f },
                                 { 4039, 960, 480, 0.9539203f } });
    EXPECT_EQ(nearTheEnd.size(), 32u); // 3000 / 96, rounded up
}

TEST(GrainSchedule, HopFollowsDensityAndPositionFollowsTheCurve)
{
    const auto hopOf = [](float density, float grainMs) {
        const auto grains = scheduleGrains(48000, 48000, settingsOf(grainMs, density, 0.0f, 0.0f, 0.5f, 1), rate, nullptr);
        return grains.size() < 2 ? -1 : grains[1].destStart - grains[0].destStart;
    };
    EXPECT_EQ(hopOf(0.0f, 50.0f), 2400); // grains touch
    EXPECT_EQ(hopOf(1.0f, 50.0f), 240);  // a tenth of a grain
    EXPECT_EQ(hopOf(nan, 50.0f), hopOf(0.5f, 50.0f));
    EXPECT_EQ(hopOf(7.0f, 50.0f), 240);
    EXPECT_EQ(hopOf(1.0f, 1.0f), 16); // a tenth of 48 samples is below the shortest hop

    // Without spray and pitch every grain reads from position x maxStart at ratio 1.
    for (const auto& grain : scheduleGrains(48000, 9000, settingsOf(50.0f, 0.5f, 0.0f, 0.0f, 0.25f, 9), rate, nullptr))
    {
        EXPECT_EQ(grain.sourceStart, static_cast<int>(0.25f * (48000 - 2400 - 1)));
        EXPECT_EQ(grain.ratio, 1.0f);
    }
    // A curve is read by output position; an empty one leaves the settings' position.
    const std::vector<float> curve { 0.0f, 0.0f, 1.0f, 1.0f };
    const auto swept = scheduleGrains(48000, 9600, settingsOf(50.0f, 0.0f, 0.0f, 0.0f, 0.5f, 9), rate, &curve);
    ASSERT_EQ(swept.size(), 4u);
    EXPECT_EQ(swept.front().sourceStart, 0);
    EXPECT_EQ(swept.back().sourceStart, 48000 - 2400 - 1);
    const std::vector<float> empty;
    const auto plain = scheduleGrains(48000, 9600, settingsOf(50.0f, 0.0f, 0.0f, 0.0f, 0.5f, 9), rate, &empty);
    EXPECT_EQ(plain.front().sourceStart, static_cast<int>(0.5f * (48000 - 2400 - 1)));
}

// Unusable sizes and settings give fewer grains or none, never undefined conversions; the output
// keeps its requested shape.
TEST(GranularEngine, OddSettingsKeepTheRequestedShape)
{
    const auto source = test::makeNoise(4800, 2, 3);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> source;
        GrainSettings settings;
        double sampleRate;
        bool silent;
    };
    const std::vector<Case> cases {
        { "16-sample source", test::makeNoise(16, 2, 1), settingsOf(50.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1), rate, true },
        { "15-sample grain", source, settingsOf(0.3125f, 0.5f, 0.0f, 0.0f, 0.5f, 1), rate, true },
        { "NaN grain", source, settingsOf(nan, 0.5f, 0.0f, 0.0f, 0.5f, 1), rate, true },
        { "negative grain", source, settingsOf(-20.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1), rate, true },
        { "NaN rate", source, settingsOf(50.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1), std::nan(""), true },
        { "infinite grain", source, settingsOf(inf, 0.5f, 0.0f, 0.0f, 0.5f, 1), rate, true },
        { "huge grain: the whole source", source, settingsOf(1e30f, 0.5f, 0.0f, 0.0f, 0.5f, 1), rate, false },
        { "NaN spray, pitch, position", source, settingsOf(50.0f, 0.5f, nan, nan, nan, 1), rate, false },
        { "infinite spray and pitch", source, settingsOf(50.0f, 0.5f, inf, -inf, inf, 1), rate, false },
        { "huge spray and pitch", source, settingsOf(50.0f, 1.0f, 1e30f, 1e30f, -1e30f, 1), rate, false },
        { "extreme seeds", source, settingsOf(50.0f, 0.5f, 1.0f, 1.0f, 0.5f, std::numeric_limits<int>::min()), rate, false },
    };
    GranularEngine engine;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = engine.renderCloud(c.source, 7000, c.settings, c.sampleRate);
        EXPECT_EQ(out.getNumChannels(), 2);
        EXPECT_EQ(out.getNumSamples(), 7000);
        EXPECT_TRUE(allSamplesFinite(out));
        EXPECT_EQ(test::peakOf(out) == 0.0f, c.silent);
    }
    const auto settings = settingsOf(50.0f, 0.5f, 0.2f, 0.2f, 0.5f, 1);
    EXPECT_EQ(engine.renderCloud(juce::AudioBuffer<float>(0, 100), 500, settings, rate).getNumSamples(), 500);
    EXPECT_EQ(engine.renderCloud(juce::AudioBuffer<float>(0, 100), 500, settings, rate).getNumChannels(), 0);
    EXPECT_EQ(engine.renderCloud(source, -5, settings, rate).getNumSamples(), 0);
    EXPECT_EQ(engine.renderCloud(source, (1 << 26) + 1, settings, rate).getNumChannels(), 0);
    EXPECT_EQ(engine.renderVoices(source, (1 << 26) + 1, settings, 60, { 0, 7 }, 10.0f, rate, 440.0f).getNumChannels(), 0);
    EXPECT_TRUE(scheduleGrains(4800, std::numeric_limits<int>::max(), settings, rate, nullptr).empty());
    const auto wild = engine.renderVoices(source, 3000, settings, 200, { std::numeric_limits<int>::max(), -1000, 0 }, nan,
                                          rate, inf);
    EXPECT_EQ(wild.getNumSamples(), 3000);
    EXPECT_TRUE(allSamplesFinite(wild));
}

// Samples past the source hold NaN: a grain that would interpolate into them must skip those
// output samples, whatever its ratio.
TEST(GranularEngine, NeverReadsOutsideTheSource)
{
    std::vector<float> source(300, nan);
    for (int i = 0; i < 200; ++i)
        source[static_cast<size_t>(i)] = 0.5f;
    GranularEngine engine;
    for (const float ratio : { 1.0f, 2.5f, 0.3f, -1.0f, 1e30f, nan })
    {
        std::vector<float> dest(64, 0.0f);
        engine.renderGrain({ 150, 200, -10, ratio }, source.data(), 200, dest.data(), 64);
        for (const float x : dest)
            EXPECT_TRUE(std::isfinite(x)) << ratio;
    }
    // Grains reaching below the start of the source read nothing there either.
    std::vector<float> dest(64, 0.0f);
    engine.renderGrain({ -20, 64, 0, 1.0f }, source.data(), 200, dest.data(), 64);
    EXPECT_EQ(dest[10], 0.0f);
    EXPECT_GT(dest[40], 0.0f);
}

// Past 2^24 samples a float holds only even integers; the read position must still step through
// every sample and keep its fraction.
TEST(GranularEngine, ReadsPreciselyFromALongSource)
{
    const int length = (1 << 24) + 4096;
    const int start = (1 << 24) + 1001;
    std::vector<float> source(static_cast<size_t>(length), 0.0f);
    for (int i = start; i < length; ++i)
        source[static_cast<size_t>(i)] = static_cast<float>(i - start) * 1e-3f; // a ramp
    GranularEngine engine;
    for (const float ratio : { 1.0f, 0.75f })
    {
        std::vector<float> dest(1000, 0.0f);
        engine.renderGrain({ start, 1000, 0, ratio }, source.data(), length, dest.data(), 1000);
        const auto window = makeHannWindow(1000);
        for (int i = 1; i < 999; ++i)
        {
            const float expected = static_cast<float>(i) * ratio * 1e-3f * window[static_cast<size_t>(i)];
            ASSERT_NEAR(dest[static_cast<size_t>(i)], expected, 1e-5f) << ratio << " at " << i;
        }
    }
}

TEST(GranularEngine, RegionsAndCurvesChooseTheMaterial)
{
    // A source whose first half is a 300 Hz sine and second half a 2 kHz sine.
    const auto low = test::makeSine(300.0, rate, 48000, 2);
    const auto high = test::makeSine(2000.0, rate, 48000, 2);
    juce::AudioBuffer<float> source(2, 96000);
    for (int c = 0; c < 2; ++c)
    {
        source.copyFrom(c, 0, low, c, 0, 48000);
        source.copyFrom(c, 48000, high, c, 0, 48000);
    }
    const auto settings = settingsOf(250.0f, 0.6f, 0.1f, 0.0f, 0.5f, 5);
    GranularEngine engine;
    auto frequencyAt = [&](const juce::AudioBuffer<float>& out, int start) {
        return test::dominantFrequency(out.getReadPointer(1, start), 8192, rate);
    };
    const auto fromHigh = engine.renderCloudFromRegion(source, 50000, 96000, 48000, settings, rate);
    EXPECT_NEAR(frequencyAt(fromHigh, 20000), 2000.0, 10.0);
    const auto fromLow = engine.renderCloudFromRegion(source, -100, 40000, 48000, settings, rate);
    EXPECT_NEAR(frequencyAt(fromLow, 20000), 300.0, 10.0);
    // Too short or reversed regions fall back to the whole source.
    for (const auto& [first, last] : { std::pair { 1000, 1063 }, std::pair { 5000, 100 } })
        EXPECT_TRUE(test::bitIdentical(engine.renderCloudFromRegion(source, first, last, 9000, settings, rate),
                                       engine.renderCloud(source, 9000, settings, rate)));

    const auto swept = engine.renderCloudAlongCurve(source, 96000, { 0.1f, 0.1f, 0.9f, 0.9f }, settings, rate);
    EXPECT_NEAR(frequencyAt(swept, 4000), 300.0, 10.0);
    EXPECT_NEAR(frequencyAt(swept, 80000), 2000.0, 10.0);
    EXPECT_TRUE(test::bitIdentical(engine.renderCloudAlongCurve(source, 9000, {}, settings, rate),
                                   engine.renderCloud(source, 9000, settings, rate)));
}

// Grains of a low, lopsided sound (an 808 kick) each catch a part of its cycle; laid with
// their offsets, a grain or two apart, they add a rumble below hearing and an offset.
TEST(GranularEngine, CloudsOfALowSoundCarryNoRumble)
{
    double kickRate = 0.0;
    const auto kick = test::readAudioFile(test::hydrogenKitFile("TR808EmulationKit", "808_Kick_Long.flac"), &kickRate);
    ASSERT_GT(kick.getNumSamples(), 0);
    GranularEngine engine;
    for (const float grainMs : { 60.0f, 150.0f })
    {
        SCOPED_TRACE(grainMs);
        const auto cloud = engine.renderCloud(kick, 96000, settingsOf(grainMs, 0.6f, 0.4f, 0.0f, 0.3f, 3), kickRate);
        EXPECT_LT(bench::subShare(cloud, kickRate), 0.02);
        EXPECT_LT(bench::dcOffset(cloud), 2e-3);
    }
    // A grain's offset is the window-weighted mean of what it reads.
    std::vector<float> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) * 0.01f;
    EXPECT_NEAR(engine.grainOffset({ 50, 101, 0, 1.0f }, ramp.data(), 200), 1.0f, 1e-4f);
}

// A chord is one cloud per interval, voice v drawing from seed + 137 v (wrapping around past the
// largest int), scaled by 1 / sqrt(voices); a known source pitch is first moved onto midiNote.
TEST(GranularEngine, VoicesAreTransposedCloudsSummed)
{
    const auto sine = test::makeSine(440.0, rate, 48000, 1);
    GranularEngine engine;
    auto settings = settingsOf(250.0f, 0.7f, 0.05f, 0.0f, 0.5f, std::numeric_limits<int>::max());
    const auto chord = engine.renderVoices(sine, 24000, settings, -1, { 0, 7 }, 0.0f, rate, 0.0f);
    const auto root = engine.renderVoices(sine, 24000, settings, -1, { 0 }, 0.0f, rate, 0.0f);
    settings.seed = std::numeric_limits<int>::min() + 136;
    const auto fifth = engine.renderVoices(sine, 24000, settings, -1, { 7 }, 0.0f, rate, 0.0f);
    EXPECT_LT(test::residualDb(chord, mixed(root, fifth, 1.0f / std::sqrt(2.0f)), 0, 24000), -100.0);

    EXPECT_NEAR(test::dominantFrequency(root.getReadPointer(0, 4000), 16384, rate), 440.0, 2.0);
    EXPECT_NEAR(test::dominantFrequency(fifth.getReadPointer(0, 4000), 16384, rate), 440.0 * std::pow(2.0, 7.0 / 12.0),
                3.0);
    // Source pitch 440 Hz moved onto MIDI 57 (220 Hz), then an octave up.
    const auto tuned = engine.renderVoices(sine, 24000, settings, 57, { 12 }, 0.0f, rate, 440.0f);
    EXPECT_NEAR(test::dominantFrequency(tuned.getReadPointer(0, 4000), 16384, rate), 440.0, 2.0);
    const auto down = engine.renderVoices(sine, 24000, settings, 57, { 0 }, 0.0f, rate, 440.0f);
    EXPECT_NEAR(test::dominantFrequency(down.getReadPointer(0, 4000), 16384, rate), 220.0, 2.0);
    // No intervals: a plain cloud.
    EXPECT_TRUE(test::bitIdentical(engine.renderVoices(sine, 9000, settings, 60, {}, 10.0f, rate, 440.0f),
                                   engine.renderCloud(sine, 9000, settings, rate)));
}
} // namespace orvo
