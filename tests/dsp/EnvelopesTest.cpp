#include "dsp/Envelopes.h"
#include "bench/support/SoundFigures.h"
#include "dsp/BufferOps.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace orvo;

namespace
{
constexpr double kRate = 48000.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Silence with one click: the transient ratio jumps to 1 at the click.
juce::AudioBuffer<float> clickAfterSilence(int channels = 1, int samples = 4800, int at = 2400)
{
    juce::AudioBuffer<float> audio(channels, samples);
    audio.clear();
    for (int c = 0; c < channels; ++c)
        audio.setSample(c, at, 0.8f);
    return audio;
}

float minimumGain(const juce::AudioBuffer<float>& shaped, const juce::AudioBuffer<float>& source)
{
    float lowest = std::numeric_limits<float>::max();
    for (int c = 0; c < source.getNumChannels(); ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            if (std::abs(source.getSample(c, i)) > 1e-6f)
                lowest = std::min(lowest, shaped.getSample(c, i) / source.getSample(c, i));
    return lowest;
}
} // namespace

TEST(Envelopes, FollowsWithAttackAndReleaseCoefficients)
{
    std::vector<float> step(480, 1.0f);
    step.resize(960, 0.0f);
    const auto e = followEnvelope(step.data(), static_cast<int>(step.size()), kRate, 1.0f, 5.0f);
    ASSERT_EQ(e.size(), step.size());
    const float attack = 1.0f - std::exp(-1.0f / 48.0f), release = 1.0f - std::exp(-1.0f / 240.0f);
    EXPECT_FLOAT_EQ(e[0], attack);
    EXPECT_FLOAT_EQ(e[1], attack + (1.0f - attack) * attack);
    for (size_t i = 1; i < 480; ++i)
        ASSERT_TRUE(e[i] >= e[i - 1] && e[i] <= 1.0f) << i;
    EXPECT_GT(e[479], 0.99f);
    EXPECT_FLOAT_EQ(e[480], e[479] * (1.0f - release));
    EXPECT_NEAR(e[959], e[479] * std::pow(1.0f - release, 480.0f), 1e-4f);

    const std::vector<float> silence(100, 0.0f);
    for (float v : followEnvelope(silence.data(), 100, kRate, 1.0f, 5.0f))
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(followEnvelope(step.data(), 0, kRate, 1.0f, 5.0f).empty());
    EXPECT_TRUE(followEnvelope(nullptr, 10, kRate, 1.0f, 5.0f).empty());
}

// Rates and times that are not finite and positive follow the input at once (|x|), infinite
// times never move; nothing becomes NaN.
TEST(Envelopes, BadTimesAndRatesStayFinite)
{
    const float input[] = { 0.5f, -1.0f, 0.25f, 0.0f };
    struct Case
    {
        double rate;
        float attackMs, releaseMs;
        std::vector<float> expected;
    };
    const std::vector<Case> cases {
        { 0.0, 5.0f, 50.0f, { 0.5f, 1.0f, 0.25f, 0.0f } },
        { -44100.0, 5.0f, 50.0f, { 0.5f, 1.0f, 0.25f, 0.0f } },
        { kNaN, 5.0f, 50.0f, { 0.5f, 1.0f, 0.25f, 0.0f } },
        { kRate, 0.0f, -3.0f, { 0.5f, 1.0f, 0.25f, 0.0f } },
        { kRate, std::nanf(""), std::nanf(""), { 0.5f, 1.0f, 0.25f, 0.0f } },
        { kRate, kInf, kInf, { 0.0f, 0.0f, 0.0f, 0.0f } },
        { 1e300, 5.0f, 50.0f, { 0.5f, 1.0f, 0.25f, 0.0f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(followEnvelope(input, 4, c.rate, c.attackMs, c.releaseMs), c.expected)
            << "rate " << c.rate << ", attack " << c.attackMs << ", release " << c.releaseMs;
}

TEST(TransientShaper, BoostsSoftensAndLeavesAlone)
{
    const auto click = clickAfterSilence(2);
    const auto music = test::makeNoise(9600, 2, 4, 0.3f);
    TransientShaperSettings shaper;

    EXPECT_TRUE(test::bitIdentical(shaper.shapeTransients(music, 0.0f, kRate), music));
    EXPECT_TRUE(test::bitIdentical(shaper.shapeTransients(music, std::nanf(""), kRate), music));
    EXPECT_TRUE(test::bitIdentical(shaper.shapeTransients(music, 0.7f, 0.0), music)); // no rate, no transients

    // On a click after silence the ratio is 1: gain 1 + 3 amount, or 1 + amount down to 0.1.
    const struct
    {
        float amount, gain;
    } clickCases[] = { { 1.0f, 4.0f }, { 0.5f, 2.5f }, { -0.5f, 0.5f }, { -1.0f, 0.1f }, { -4.0f, 0.1f } };
    for (const auto& c : clickCases)
    {
        const auto shaped = shaper.shapeTransients(click, c.amount, kRate);
        EXPECT_FLOAT_EQ(shaped.getSample(1, 2400), 0.8f * c.gain) << "amount " << c.amount;
    }
    EXPECT_GE(minimumGain(shaper.shapeTransients(music, -1.0f, kRate), music), 0.1f - 1e-6f);

    juce::AudioBuffer<float> silence(2, 1000);
    silence.clear();
    EXPECT_EQ(test::peakOf(shaper.shapeTransients(silence, 1.0f, kRate)), 0.0f);
    const auto empty = shaper.shapeTransients(juce::AudioBuffer<float>(3, 0), 1.0f, kRate);
    EXPECT_EQ(empty.getNumChannels(), 3);
    EXPECT_EQ(empty.getNumSamples(), 0);
}

TEST(TransientCurve, MarksOnsetsOfTheMonoMix)
{
    const auto curve = computeTransientCurve(clickAfterSilence(), kRate);
    ASSERT_EQ(curve.size(), 4800u);
    EXPECT_EQ(curve[2399], 0.0f);
    EXPECT_EQ(curve[2400], 1.0f);

    // A steady sine has next to no transients once both envelopes have settled.
    const auto steady = computeTransientCurve(test::makeSine(200.0, kRate, 48000), kRate);
    EXPECT_GT(*std::max_element(steady.begin(), steady.begin() + 480), 0.9f); // its onset
    EXPECT_LT(*std::max_element(steady.begin() + 24000, steady.end()), 0.05f);

    // Opposite channels cancel in the mono mix; no channels give zeros.
    auto opposite = clickAfterSilence(2);
    opposite.setSample(1, 2400, -0.8f);
    for (float v : computeTransientCurve(opposite, kRate))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(computeTransientCurve(juce::AudioBuffer<float>(0, 10), kRate), std::vector<float>(10, 0.0f));
}

TEST(TransientBodySplit, PartsAddUpToTheSource)
{
    const auto snare = test::readAudioFile(test::gmRockKit("Snare-Hard.wav"));
    ASSERT_GT(snare.getNumSamples(), 1000);
    juce::AudioBuffer<float> transient(1, 7), body; // wrong shapes get resized
    splitTransientBody(snare, transient, body, 44100.0);
    ASSERT_EQ(transient.getNumChannels(), snare.getNumChannels());
    ASSERT_EQ(body.getNumSamples(), snare.getNumSamples());
    float worst = 0.0f;
    for (int c = 0; c < snare.getNumChannels(); ++c)
        for (int i = 0; i < snare.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(transient.getSample(c, i) + body.getSample(c, i) - snare.getSample(c, i)));
    EXPECT_LT(worst, 1e-6f);
    // The attack goes to the transient part, the ringing tail to the body.
    const int attackEnd = 441, tailStart = snare.getNumSamples() / 2;
    EXPECT_GT(transient.getMagnitude(0, attackEnd), body.getMagnitude(0, 0, attackEnd) * 0.5f);
    EXPECT_LT(transient.getMagnitude(0, tailStart, snare.getNumSamples() - tailStart), 1e-3f);

    // Silence is all body; a click is all transient; the source may be an output too.
    auto click = clickAfterSilence();
    splitTransientBody(click, transient, click, kRate);
    EXPECT_EQ(transient.getSample(0, 2400), 0.8f);
    EXPECT_EQ(click.getSample(0, 2400), 0.0f);
    EXPECT_EQ(test::peakOf(click), 0.0f);
}

TEST(SoundingEnd, FadesOverALengthThatFollowsTheSound)
{
    // Noise that holds to its end fades over a quarter of its length, at most 250 ms; one that
    // builds into its end takes the shortest fade; one that has ended, or is too short to judge,
    // is left alone. A faded end lies more than 40 dB under the sound.
    const auto noise = [](double seconds) { return test::makeNoise(static_cast<int>(seconds * kRate), 2, 5, 0.5f); };
    auto rising = noise(1.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < rising.getNumSamples(); ++i)
            rising.setSample(c, i, rising.getSample(c, i) * static_cast<float>(i) / static_cast<float>(rising.getNumSamples()));
    auto ended = noise(1.0);
    ended.clear(0, 43200, 4800);
    ended.clear(1, 43200, 4800);
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        int fade;
    };
    Case cases[] {
        { "holds, 1 s", noise(1.0), 12000 },
        { "holds, 3 s", noise(3.0), 12000 },
        { "holds, 0.4 s", noise(0.4), 4800 },
        { "builds", std::move(rising), 1920 },
        { "ended", std::move(ended), 0 },
        { "70 ms", noise(0.07), 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = ownedCopy(c.audio);
        EXPECT_EQ(fadeOutSoundingEnd(c.audio, kRate), c.fade);
        const int length = c.audio.getNumSamples();
        EXPECT_TRUE(test::bitIdentical(sliceBuffer(c.audio, 0, length - c.fade), sliceBuffer(before, 0, length - c.fade)));
        if (c.fade > 0)
        {
            EXPECT_LT(bench::rmsDb(c.audio, length - 480, 480), bench::rmsDb(before, 0, length) - 40.0);
        }
    }
    juce::AudioBuffer<float> cleared(2, 48000);
    cleared.clear();
    EXPECT_EQ(fadeOutSoundingEnd(cleared, kRate), 0);
    auto anyRate = noise(1.0);
    EXPECT_EQ(fadeOutSoundingEnd(anyRate, kNaN), 0);
}
