/*
 * Feeds small synthetic signals to the quality checks and the measures beneath them, and compares
 * scores, pass flags and texts with values worked out beforehand. Helpers build signals whose
 * level, offset or correlation follows from simple arithmetic, and a table pairs each with its
 * expected outcome. Loudness is tested apart because it takes a ready measurement and a recipe
 * instead of audio. The last two tests cover number formatting under a foreign locale and the edge
 * cases of the measures.
 */
#include "render/quality/QualityChecks.h"

#include "render/quality/QualityMeasures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

// The eight checks on small fixtures: exact scores, pass flags and detail texts.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

/** Channels of repeating sample patterns, tiled to the given length. */
juce::AudioBuffer<float> tiled(const std::vector<std::vector<float>>& patterns, int samples)
{
    juce::AudioBuffer<float> audio(static_cast<int>(patterns.size()), samples);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // Each channel repeats its own pattern, and the lengths may differ: a single 1 can run
        // beside a pattern of 100. A pattern must not be empty, because its size is the divisor
        // that wraps the index.
        const auto& p = patterns[static_cast<size_t>(c)];
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, p[static_cast<size_t>(i) % p.size()]);
    }
    return audio;
}

/** Blocks of 882 samples (the Artifacts block at 44.1 kHz) at the given levels, the sign
    alternating sample by sample. */
juce::AudioBuffer<float> levelBlocks(const std::vector<float>& levels)
{
    // Since 882 is even, each block holds as many positive as negative samples: its mean is zero
    // and its RMS equals the given level. Levels 0.01, 0.5, 0.01, 0.5, 0.01, 0.5, 0.01 change six
    // times but count as three artifacts, one for each loud block.
    juce::AudioBuffer<float> audio(1, 882 * static_cast<int>(levels.size()));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample(0, i, (i % 2 == 0 ? 1.0f : -1.0f) * levels[static_cast<size_t>(i / 882)]);
    return audio;
}

// Takes the audio by value, so a shared sine is not altered, and writes each listed sample into
// every channel. One sample of 0.5 in stereo silence therefore makes four steps: up and down again
// in both channels.
juce::AudioBuffer<float> withSamples(juce::AudioBuffer<float> audio, const std::vector<std::pair<int, float>>& set)
{
    for (const auto& [index, value] : set)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.setSample(c, index, value);
    return audio;
}

// Shifts one channel only, on a copy. This is how a fixture puts the offset on the right channel
// while the left stays centred.
juce::AudioBuffer<float> plus(juce::AudioBuffer<float> audio, int channel, float offset)
{
    juce::FloatVectorOperations::add(audio.getWritePointer(channel), offset, audio.getNumSamples());
    return audio;
}

/** 100 samples with 65 at +1 and 35 at -1 against a channel of +1: correlation 0.3. */
std::vector<float> correlatedWithOnes(int plusOnes)
{
    // Against a channel of ones the correlation is the sum of these samples divided by 100,
    // without removing the mean. Ten at +1 give (10 - 90) / 100 = -0.8. The argument must lie
    // between 0 and 100.
    std::vector<float> right(100, -1.0f);
    std::fill(right.begin(), right.begin() + plusOnes, 1.0f);
    return right;
}

// A new buffer holds unset samples, so the clear is required before it counts as silence.
juce::AudioBuffer<float> silence(int channels, int samples)
{
    juce::AudioBuffer<float> audio(channels, samples);
    audio.clear();
    return audio;
}

struct Fixture
{
    const char* name;
    // Runs when the test calls it, not when the table is built, so a failure is reported under the
    // fixture's name.
    std::function<QualityCheck()> check;
    const char* checkName;
    float score;
    // Kept apart from the score because each check has its own pass rule: a DC offset scoring 0.91
    // fails, while two clicks scoring 0.375 pass.
    bool passed;
    const char* detail;
};

const std::vector<Fixture>& fixtures()
{
    // One period is 100 samples, so 44100 samples hold exactly 441 of them. The lambdas capture
    // this buffer by value, which they must, as the static table outlives it.
    const auto sine = makeSine(441.0, rate, 44100, 2, 0.5f); // whole periods: no DC, loops cleanly
    // Built on the first call and then reused. Several scores can be followed by hand: 5 clipped
    // samples in 10000 are 0.05 percent and cost 0.05, each artifact costs 0.15, and a DC offset
    // of 0.003 costs ten times its excess over 0.001, which leaves 0.98. The lone spike has peak 1
    // and RMS 1/210 over 44100 samples, hence a crest factor of about 210.
    static const std::vector<Fixture> table {
        // Clipping
        { "full-scale square wave", [] { return checkClipping(tiled({ { 1.0f, 1.0f, -1.0f, -1.0f } }, 4410)); },
          "Clipping", 0.0f, false, "Peak: 0.000000 dBFS, 100.000000% clipped" },
        { "peak exactly -0.1 dBFS", [sine] { return checkClipping(withSamples(sine, { { 7, clippingPeakLimit } })); },
          "Clipping", 1.0f, true, "Peak: -0.100000 dBFS - no clipping" },
        { "5 clipped samples in 10000",
          [] { return checkClipping(withSamples(makeSine(441.0, rate, 10000, 1), { { 1, 1.0f }, { 2, 1.0f }, { 3, -1.0f }, { 4, 1.0f }, { 5, 1.0f } })); },
          "Clipping", 0.95f, true, "Peak: 0.000000 dBFS, 0.050000% clipped" },
        { "a peak over -0.1 dBFS that never reaches 0.999",
          [sine] { return checkClipping(withSamples(sine, { { 7, 0.995f } })); },
          "Clipping", 1.0f, true, "Peak: -0.043538 dBFS, 0.000000% clipped" },
        // DC Offset
        { "DC 0.0005", [sine] { return checkDcOffset(plus(sine, 0, 0.0005f)); },
          "DC Offset", 1.0f, true, "DC offset: 0.000500 (OK)" },
        { "DC 0.003", [sine] { return checkDcOffset(plus(sine, 0, 0.003f)); },
          "DC Offset", 0.98f, true, "DC offset: 0.003000 (elevated)" },
        { "DC -0.01 on the right", [sine] { return checkDcOffset(plus(sine, 1, -0.01f)); },
          "DC Offset", 0.91f, false, "DC offset: 0.010000 (elevated)" },
        // Silence
        { "RMS exactly -60 dBFS", [] { return checkSilence(tiled({ { 0.001f, -0.001f } }, 4410)); },
          "Silence", 0.0f, false, "RMS: -60.000000 dBFS (effectively silent)" },
        { "digital silence", [] { return checkSilence(silence(2, 4410)); },
          "Silence", 0.0f, false, "RMS: -100.000000 dBFS (effectively silent)" },
        { "half-scale sine", [sine] { return checkSilence(sine); },
          "Silence", 1.0f, true, "RMS: -9.030900 dBFS (audible)" },
        // Artifacts
        { "1000 samples", [] { return checkArtifacts(makeSine(441.0, rate, 1000, 1), rate); },
          "Artifacts", 1.0f, true, "Audio too short to check for artifacts" },
        { "three envelope jumps", [] { return checkArtifacts(levelBlocks({ 0.01f, 0.5f, 0.01f, 0.5f, 0.01f, 0.5f, 0.01f }), rate); },
          "Artifacts", 0.55f, false, "3 potential artifact(s) detected" },
        { "two envelope jumps", [] { return checkArtifacts(levelBlocks({ 0.01f, 0.5f, 0.01f, 0.5f, 0.01f }), rate); },
          "Artifacts", 0.7f, true, "2 potential artifact(s) detected" },
        { "one spike in silence", [] { return checkArtifacts(withSamples(silence(1, 44100), { { 20000, 1.0f } }), rate); },
          "Artifacts", 0.0f, false, "Spike-dominated output (crest factor 209.999985)" },
        { "steady sine", [sine] { return checkArtifacts(sine, rate); },
          "Artifacts", 1.0f, true, "No amplitude artifacts detected" },
        // Clicks
        { "smooth sine", [sine] { return checkClicks(sine); }, "Clicks", 1.0f, true, "No clicks detected" },
        { "two steps in 16000 frames",
          [] {
              auto steps = silence(2, 16000);
              // Each channel jumps once and then holds its level to the end, so each adds one
              // click. The jumps go in opposite directions and fall at different frames, so they
              // must be counted per channel and by size, not sign.
              juce::FloatVectorOperations::fill(steps.getWritePointer(0, 8000), 0.2f, 8000);
              juce::FloatVectorOperations::fill(steps.getWritePointer(1, 12000), -0.2f, 4000);
              return checkClicks(steps); },
          "Clicks", 0.375f, true, "2 click(s) detected" },
        { "four steps in 2000 frames",
          [] { return checkClicks(withSamples(silence(2, 2000), { { 1000, 0.5f } })); },
          "Clicks", 0.0f, false, "4 click(s) detected" },
        // Mono Compatibility
        { "mono", [] { return checkMonoCompatibility(makeSine(441.0, rate, 1000, 1)); },
          "Mono Compatibility", 1.0f, true, "Mono source - perfect compatibility" },
        { "correlation -0.5", [] { return checkMonoCompatibility(tiled({ { 1, 1, 1, 1 }, { 1, -1, -1, -1 } }, 400)); },
          "Mono Compatibility", 0.0f, false, "Stereo correlation: -0.500000 (phase issues)" },
        { "correlation 0", [] { return checkMonoCompatibility(tiled({ { 1, 0 }, { 0, 1 } }, 400)); },
          "Mono Compatibility", 0.8125f, true, "Stereo correlation: 0.000000 (wide)" },
        { "correlation 0.3", [] { return checkMonoCompatibility(tiled({ { 1 }, correlatedWithOnes(65) }, 1000)); },
          "Mono Compatibility", 1.0f, true, "Stereo correlation: 0.300000 (wide)" },
        { "correlation 0.31", [] { return checkMonoCompatibility(tiled({ std::vector<float>(100, 1.0f), [] {
                                              // Sits just above the 0.3 fixture: a correlation of
                                              // exactly 0.3 still reads as wide, and 0.311562
                                              // reads as good.
                                              auto r = correlatedWithOnes(65);
                                              r[65] = 0.0f; // 65 - 34 = 31 over sqrt(100 x 99)
                                              return r; }() }, 100)); },
          "Mono Compatibility", 1.0f, true, "Stereo correlation: 0.311562 (good)" },
        { "correlation -0.8", [] { return checkMonoCompatibility(tiled({ { 1 }, correlatedWithOnes(10) }, 1000)); },
          "Mono Compatibility", 0.0f, false, "Stereo correlation: -0.800000 (phase issues)" },
        // Loopability
        { "1000 samples", [] { return checkLoopability(makeSine(441.0, rate, 1000, 1), rate); },
          "Loopability", 0.5f, true, "Audio too short for loop analysis" },
        // 44148 = 2048 + 421 periods: the head and the tail windows start at the same phase.
        { "whole periods of a sine, head and tail in phase", [] { return checkLoopability(makeSine(441.0, rate, 44148, 2), rate); },
          "Loopability", 0.99724329f, true, "Loop boundary: corr 1.000000, amp 1.000000, spectrum 0.990811" },
        { "whole periods of a sine, tail out of phase", [sine] { return checkLoopability(sine, rate); },
          "Loopability", 0.54727054f, true, "Loop boundary: corr -0.992130, amp 0.999992, spectrum 0.990908" },
        // Level and spectrum match at both ends, though the waveforms do not.
        { "noise", [] { return checkLoopability(makeNoise(44100, 2, 11), rate); },
          "Loopability", 0.53761005f, true, "Loop boundary: corr -0.006233, amp 0.992765, spectrum 0.964729" },
        { "a fade-in", [] {
              // Noise keeps its spectrum while the ramp makes the head far quieter than the tail.
              // The expected score fits 0.25 x 0.027983 + 0.3 x 0.972643 = 0.298789, with nothing
              // added for the negative correlation. Unfaded noise earns nearly the full 0.25 for
              // level and passes.
              auto fade = makeNoise(44100, 1, 12);
              fade.applyGainRamp(0, 44100, 0.0f, 1.0f);
              return checkLoopability(fade, rate); },
          "Loopability", 0.29878855f, false, "Loop boundary: corr -0.043730, amp 0.027983, spectrum 0.972643" },
    };
    return table;
}

// Builds a measurement directly, so loudness and peak can be set independently to values that
// would be hard to hit with real audio.
LoudnessMeasurement measured(float integrated, float peak, bool metered)
{
    LoudnessMeasurement m;
    m.integrated = integrated;
    m.peak = peak;
    // Both flags move together. They select the wording: LUFS and true peak when metered, an
    // unweighted estimate and a sample peak otherwise.
    m.integratedFromMeter = m.truePeakFromMeter = metered;
    return m;
}
} // namespace

TEST(QualityChecks, FixturesGiveExactScoresAndTexts)
{
    for (const auto& f : fixtures())
    {
        const auto check = f.check();
        EXPECT_EQ(check.name, f.checkName) << f.name;
        // Scores may differ by a few units in the last place of a float. Names, flags and texts
        // must match exactly.
        EXPECT_FLOAT_EQ(check.score, f.score) << f.name;
        EXPECT_EQ(check.passed, f.passed) << f.name;
        EXPECT_EQ(check.detail, f.detail) << f.name;
    }
}

TEST(QualityChecks, LoudnessAgainstTheTargetOfTheRecipe)
{
    // The recipe's variant takes part in choosing the target loudness, which is -13 for these drum
    // cases.
    PipelineParams drums;
    drums.targetVariant = VariantDrumLoop;
    struct Case
    {
        LoudnessMeasurement m;
        int target;
        float score;
        bool passed;
        const char* detail;
    };
    // Loudness carries 0.72 of the score and the peak 0.28. Being 1.5 off target gives 0.72 x (1 -
    // 1.5 / 2.2) + 0.28, about 0.509. A peak above -1 loses 0.75 of its share per dB, so -0.81
    // leaves 0.72 + 0.28 x 0.8575, about 0.960. Passing does not follow the score: 5.5 off target
    // passes with 0.28 and 5.6 fails with the same, while a peak of -0.7 fails with about 0.937.
    const Case cases[] {
        { measured(-14.5f, -1.3f, true), DrumLoop, 0.72f * (1.0f - 1.5f / 2.2f) + 0.28f, true,
          "LUFS -14.500000 target -13.000000, TP -1.300000 dBTP" },
        { measured(-30.0f, -0.5f, false), DrumLoop, 0.28f * (1.0f - 0.75f * 0.5f), false,
          "Estimated unweighted loudness -30.000000 target -13.000000, sample peak -0.500000 dBFS; intersample "
          "peak unverified" },
        { measured(-13.0f, -0.81f, true), DrumLoop, 0.72f + 0.28f * (1.0f - 0.75f * 0.19f), true,
          "LUFS -13.000000 target -13.000000, TP -0.810000 dBTP" },
        { measured(-13.0f, -0.7f, true), DrumLoop, 0.72f + 0.28f * (1.0f - 0.75f * 0.3f), false,
          "LUFS -13.000000 target -13.000000, TP -0.700000 dBTP" },
        { measured(-18.5f, -3.0f, true), DrumLoop, 0.28f, true, "LUFS -18.500000 target -13.000000, TP -3.000000 dBTP" },
        { measured(-18.6f, -3.0f, true), DrumLoop, 0.28f, false, "LUFS -18.600000 target -13.000000, TP -3.000000 dBTP" },
        { measured(-100.0f, -100.0f, false), Impact, 0.28f, false,
          "Estimated unweighted loudness -100.000000 target -9.000000, sample peak -100.000000 dBFS; intersample "
          "peak unverified" },
    };
    for (const auto& c : cases)
    {
        const auto check = checkLoudness(c.m, c.target, drums);
        EXPECT_EQ(check.name, "Loudness");
        EXPECT_FLOAT_EQ(check.score, c.score) << c.detail;
        EXPECT_EQ(check.passed, c.passed) << c.detail;
        EXPECT_EQ(check.detail, c.detail);
    }
}

TEST(QualityChecks, TextsIgnoreTheHostLocale)
{
    // A host may run with a locale whose decimal mark is a comma: build one that defines only
    // that, and switch to it in this process.
    TempDir tmp;
    // U002C is the comma and U002E the full stop. Grouping by three is defined as well, so a
    // formatter that follows the locale could also insert separators into long numbers.
    tmp.file("comma.def").replaceWithText("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                          "grouping 3;3\nEND LC_NUMERIC\n");
    // The -c option makes localedef write its output in spite of warnings, which this partial
    // definition is bound to cause.
    run({ "localedef", "-c", "-i", tmp.file("comma.def").getFullPathName().toStdString(), "-f", "UTF-8",
          tmp.file("comma.UTF-8").getFullPathName().toStdString() }); // warns about the categories left out
    ::setenv("LOCPATH", tmp.dir().getFullPathName().toRawUTF8(), 1);
    // Copied into a string because a later setlocale() call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "comma.UTF-8"), nullptr);
    char printed[16];
    // Serves as a control: if plain snprintf() did not print a comma here, the checks on the other
    // texts would prove nothing.
    std::snprintf(printed, sizeof(printed), "%f", 0.5);
    const std::string hostText = printed;
    const auto detail = checkDcOffset(plus(makeSine(441.0, rate, 44100, 1), 0, 0.003f)).detail;
    // Negative and seven digits long, so sign, grouping and decimal mark are all exercised. The
    // fraction .25 is exact in binary, so no rounding blurs the text.
    const auto number = sixDecimals(-1234567.25);
    // The locale is restored before anything is compared, so the expectations and the tests that
    // follow run under the original one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ::unsetenv("LOCPATH");

    EXPECT_EQ(hostText, "0,500000") << "the comma locale was in force";
    EXPECT_EQ(detail, "DC offset: 0.003000 (elevated)");
    EXPECT_EQ(number, "-1234567.250000");
}

TEST(QualityChecks, SignalMeasures)
{
    const auto sine = makeSine(441.0, rate, 44100, 2, 0.5f);
    EXPECT_NEAR(rmsLevel(sine, 0, 44100), 0.5f / std::sqrt(2.0f), 1e-6f);
    // A range that starts at the end of the buffer, and one of no length, both give 0 and not a
    // division by zero.
    EXPECT_EQ(rmsLevel(sine, 44100, 10), 0.0f);
    EXPECT_EQ(rmsLevel(sine, 0, 0), 0.0f);
    // The window covers samples 800 to 999: 82 from the block at 0.2 and 118 from the block at
    // 0.4. The mean square is 0.1108 and the RMS about 0.333, so squares are averaged, not levels.
    EXPECT_NEAR(rmsLevel(levelBlocks({ 0.2f, 0.4f }), 800, 200), std::sqrt((82 * 0.04f + 118 * 0.16f) / 200.0f), 1e-6f);

    const auto env = envelopeBlocks(levelBlocks({ 0.2f, 0.4f, 0.1f }), 882);
    ASSERT_EQ(env.size(), 3u);
    EXPECT_FLOAT_EQ(env[1], 0.4f);
    // Three blocks of 882 make 2646 samples, which hold two full blocks of 1000. The remaining 646
    // give no value.
    EXPECT_EQ(envelopeBlocks(levelBlocks({ 0.2f, 0.4f, 0.1f }), 1000).size(), 2u) << "a partial block is dropped";

    // Mono and silent audio have no usable pair of channels to compare, and both count as
    // perfectly correlated.
    EXPECT_EQ(stereoCorrelation(makeSine(441.0, rate, 100, 1)), 1.0f);
    EXPECT_EQ(stereoCorrelation(silence(2, 100)), 1.0f);

    // A 60 Hz tone sits in the low band, 900 Hz in the middle, 9 kHz in the high band.
    for (const auto& [frequency, band] : { std::pair { 60.0, 0 }, std::pair { 900.0, 1 }, std::pair { 9000.0, 2 } })
    {
        const auto shares = bandEnergyFractions(makeSine(frequency, rate, 44100, 2), 4410, 44100, rate);
        const float values[] { shares.low, shares.mid, shares.high };
        EXPECT_NEAR(shares.low + shares.mid + shares.high, 1.0f, 1e-5f) << frequency;
        // The shares are listed from low to high, so the position of the largest one is the band
        // number expected for the tone.
        EXPECT_EQ(std::max_element(std::begin(values), std::end(values)) - std::begin(values), band) << frequency;
    }
    // Silence has no energy to divide up, so the shares are zero and do not add up to 1. A range
    // beginning at the end of the buffer behaves the same.
    const auto none = bandEnergyFractions(silence(2, 1000), 0, 1000, rate);
    EXPECT_EQ(none.low + none.mid + none.high, 0.0f);
    const auto outside = bandEnergyFractions(sine, 44100, 100, rate);
    EXPECT_EQ(outside.low + outside.mid + outside.high, 0.0f);
    // The distance sums absolute differences: 1 + 0.5 + 0.5 = 2. That is the largest value
    // possible between two sets of shares that each add up to 1.
    EXPECT_FLOAT_EQ(bandShareDistance({ 1.0f, 0.0f, 0.0f }, { 0.0f, 0.5f, 0.5f }), 2.0f);
}
