/*
 * Checks a phase vocoder from its transform set-up up to whole-buffer pitch shifts and glides. The
 * set-up tests change the size members through setFftSize, or by direct writes followed by
 * prepare(), and then read back the sizes, the window table and the frame grid. The later tests
 * run a vocoder with its default frame of 4096 samples and hop of 1024, and many of their numbers
 * rest on those two values. Results are judged by dominant frequency or level where the sound
 * matters, and bit for bit where two routes must agree. Tests share no vocoder, so their order
 * does not matter.
 */
#include "dsp/PhaseVocoder.h"
#include "bench/support/SoundFigures.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using orvo::PhaseVocoder;
using orvo::StftSetup;
using orvo::test::dominantFrequency;
using orvo::test::rmsOf;

// The vocoder is never given this rate. It serves only to make the tones and to turn spectrum
// positions into hertz, because shifts are plain ratios.
constexpr double rate = 44100.0;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Rejects NaN as well as both infinities. A buffer without channels or samples passes, so callers
// check the shape separately.
bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i)))
                return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up: frame sizes, window and frame grid

struct SizeCase
{
    int requested;
    int order, size, hop; // after setFftSize
};

// Supported sizes run from 16 to 65536, with a hop of a quarter frame. A request such as 3000 is
// not rounded to a neighbouring power of two: it ends at 4096 and 1024.
TEST(StftSetup, SetFftSizeTakesOnlySupportedPowersOfTwo)
{
    const SizeCase cases[] = {
        { 2048, 11, 2048, 512 }, { 16, 4, 16, 4 },          { 65536, 16, 65536, 16384 }, { 3000, 12, 4096, 1024 },
        { 8, 12, 4096, 1024 },   { 131072, 12, 4096, 1024 }, { 0, 12, 4096, 1024 },       { -4096, 12, 4096, 1024 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.requested);
        // A new vocoder for each case keeps the size accepted in one case from showing up as the
        // result of the next.
        PhaseVocoder vocoder;
        vocoder.setFftSize(c.requested);
        EXPECT_EQ(vocoder.fftOrder, c.order);
        EXPECT_EQ(vocoder.fftSize, c.size);
        EXPECT_EQ(vocoder.hopSize, c.hop);
        // The transform object and the window table must follow the size members, or frames of one
        // length would meet tables of another.
        EXPECT_EQ(vocoder.fft->getSize(), c.size);
        EXPECT_EQ(vocoder.windowSquared.size(), static_cast<size_t>(c.size));
    }
}

TEST(StftSetup, WindowIsAMeanOneHannAndTheGridLeadsByThreeFrames)
{
    const StftSetup setup;
    double sum = 0.0;
    // The table holds the window squared, so the root gives back the window itself. A Hann window
    // averages one half; a mean of 1 means it is scaled by 2, which puts 2 squared, or 4, at the
    // middle.
    for (float w2 : setup.windowSquared)
        sum += std::sqrt(w2);
    EXPECT_NEAR(sum / 4096.0, 1.0, 1e-5);
    EXPECT_EQ(setup.windowSquared.front(), 0.0f);
    EXPECT_NEAR(setup.windowSquared[2048], 4.0f, 0.01f); // peak near 2 at the middle

    const auto grid = setup.grid();
    EXPECT_EQ(grid.leading, 3);
    EXPECT_EQ(grid.bins(), 2049);
    // Three leading frames of 1024 samples put the first start at -3 x 1024 = -3072, so sample 0
    // already lies under four overlapping frames.
    EXPECT_EQ(grid.frameStart(0), -3072);
    // The count is 3 plus the samples divided by the hop, rounded up: 1024 samples need 3 + 1 = 4
    // frames, 1025 need 5, and 10000 need 3 + 10 = 13.
    const std::pair<int, int64_t> counts[] = { { 0, 3 }, { 1, 4 }, { 1024, 4 }, { 1025, 5 }, { 10000, 13 } };
    for (const auto& [samples, frames] : counts)
        EXPECT_EQ(grid.frameCount(samples), frames) << samples;
}

struct MemberCase
{
    int order, size, hop;          // written directly, then prepare()
    int preparedOrder, preparedSize, preparedHop;
};

// Callers may write the size members directly; no combination may reach the transform unchecked.
TEST(StftSetup, PrepareFallsBackOrLimitsUnusableMembers)
{
    // Order and size must agree and be in range, otherwise all three members return to 12, 4096
    // and 1024, even a hop that was usable. With a valid pair only the hop is limited, to between
    // 1 and the frame size: 0 becomes 1 beside size 16, but 1024 beside the unusable size 0.
    const MemberCase cases[] = {
        { 11, 2048, 512, 11, 2048, 512 },      { 11, 2048, 300, 11, 2048, 300 },   { 40, 4096, 1024, 12, 4096, 1024 },
        { 11, 4096, 1024, 12, 4096, 1024 },    { -1, 0, 0, 12, 4096, 1024 },       { 17, 131072, 32768, 12, 4096, 1024 },
        { 4, 16, 0, 4, 16, 1 },                { 4, 16, -7, 4, 16, 1 },            { 10, 1024, 1 << 30, 10, 1024, 1024 },
    };
    const auto input = orvo::test::makeNoise(3000, 1, 7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.order << "/" << c.size << "/" << c.hop);
        PhaseVocoder vocoder;
        vocoder.fftOrder = c.order;
        vocoder.fftSize = c.size;
        vocoder.hopSize = c.hop;
        vocoder.prepare();
        EXPECT_EQ(vocoder.fftOrder, c.preparedOrder);
        EXPECT_EQ(vocoder.fftSize, c.preparedSize);
        EXPECT_EQ(vocoder.hopSize, c.preparedHop);
        // Running a shift shows that the repaired members also work together, including a hop of 1
        // and a hop as long as the frame.
        const auto out = vocoder.shiftSemitones(input, 3.0f);
        EXPECT_EQ(out.getNumSamples(), 3000);
        EXPECT_TRUE(allFinite(out));
    }

    // A size written without prepare() leaves the prepared tables in charge.
    PhaseVocoder vocoder;
    vocoder.fftSize = 65536;
    vocoder.hopSize = 0;
    // The grid takes its size from the prepared tables but reads the hop member at each call,
    // limiting it to 1 up to 4096. The written size of 65536 has no effect here.
    EXPECT_EQ(vocoder.grid().size, 4096);
    EXPECT_EQ(vocoder.grid().hop, 1);
    vocoder.hopSize = 1 << 30;
    EXPECT_EQ(vocoder.grid().hop, 4096);
    EXPECT_EQ(vocoder.shiftSemitones(orvo::test::makeNoise(300, 1, 3), 5.0f).getNumSamples(), 300);
}

// ---------------------------------------------------------------------------------------------
// Pitch

TEST(PhaseVocoder, ShiftMovesASineToTheShiftedFrequency)
{
    // The expected values are 1000 x 2^(semitones / 12); 7 semitones give 1498.307 Hz.
    const std::pair<float, double> cases[] = { { 12.0f, 2000.0 }, { -12.0f, 500.0 }, { 7.0f, 1498.307 }, { -5.0f, 749.154 } };
    const auto sine = orvo::test::makeSine(1000.0, rate, 44100, 1);
    const PhaseVocoder vocoder;
    for (const auto& [semitones, expected] : cases)
    {
        const auto shifted = vocoder.shiftSemitones(sine, semitones);
        ASSERT_EQ(shifted.getNumSamples(), 44100);
        // Skipping 8192 samples, two whole frames, keeps the start of the sound out of the
        // measurement.
        EXPECT_NEAR(dominantFrequency(shifted.getReadPointer(0) + 8192, 16384, rate), expected, expected * 0.003)
            << semitones;
    }
}

TEST(PhaseVocoder, ShiftsARealPianoNoteByAnOctave)
{
    orvo::test::TempDir tmp;
    const auto note = orvo::test::readAudioFile(orvo::test::renderNoteWithFluidsynth(tmp, 57, 1.5));
    // The shifted pitch is compared with the measured one, not with the nominal pitch of note 57.
    // The ratio holds whichever partial is strongest, as long as the same one leads after the
    // shift.
    const double original = dominantFrequency(note.getReadPointer(0) + 4096, 32768, rate);
    const PhaseVocoder vocoder;
    for (const auto& [semitones, factor] : { std::pair { 12.0f, 2.0 }, std::pair { -12.0f, 0.5 } })
    {
        const auto shifted = vocoder.shiftSemitones(note, semitones);
        ASSERT_EQ(shifted.getNumChannels(), note.getNumChannels());
        EXPECT_NEAR(dominantFrequency(shifted.getReadPointer(0) + 4096, 32768, rate) / original, factor, factor * 0.01)
            << semitones;
    }
}

TEST(PhaseVocoder, OctaveUpDropsContentAboveAQuarterOfTheRate)
{
    // An octave up would put 15 kHz at 30 kHz, above the 22050 Hz limit. Folding back would make
    // it audible at 14100 Hz, so the output must stay below a thousandth of the input level.
    const auto high = orvo::test::makeSine(15000.0, rate, 44100, 1);
    const auto shifted = PhaseVocoder().shiftSemitones(high, 12.0f);
    EXPECT_LT(rmsOf(shifted.getReadPointer(0) + 4096, 32768), 1e-3 * rmsOf(high.getReadPointer(0), 44100));
}

TEST(PhaseVocoder, DropsTonesShiftedIntoTheDcBin)
{
    // Three octaves down, a 25 Hz tone (bins 1 to 3 of 10.8 Hz) lands in the DC bin: it is
    // dropped, not turned into a wandering offset.
    const auto tone = orvo::test::makeSine(25.0, rate, 88200, 1, 0.5f);
    // The ratio is 2^-3, so 25 Hz moves to about 3.1 Hz, less than half a bin from zero.
    const auto shifted = PhaseVocoder {}.shiftSemitones(tone, -36.0f);
    ASSERT_EQ(shifted.getNumSamples(), tone.getNumSamples());
    EXPECT_LT(orvo::bench::rmsDb(shifted, 0, 88200), orvo::bench::rmsDb(tone, 0, 88200) - 15.0);
}

TEST(PhaseVocoder, GlideFollowsItsCurve)
{
    // Output around a sample comes mostly from the frames starting half a frame earlier, so a
    // 4096-sample probe from the middle hears the ratio at progress 0.5: 1000 x 2^(0.5^(2^curve)).
    const int n = 88200;
    const auto sine = orvo::test::makeSine(1000.0, rate, n, 1);
    const PhaseVocoder vocoder;
    for (float curve : { 0.0f, 1.0f, -1.0f, 0.005f })
    {
        const auto glided = vocoder.shiftGlide(sine, 0.0f, 12.0f, curve);
        // With curve 1 the progress is 0.5^2 = 0.25, giving about 1189 Hz; with -1 it is about
        // 0.707, giving about 1632 Hz. Curves within 0.01 of zero count as a straight line, so 0
        // and 0.005 both expect about 1414 Hz.
        const float shaped = std::abs(curve) > 0.01f ? std::pow(0.5f, std::exp2(curve)) : 0.5f;
        const double expected = 1000.0 * std::exp2(shaped);
        // The pitch keeps moving during the probe, by about half a semitone on the straight glide,
        // so the tolerance is wider than for a constant shift.
        EXPECT_NEAR(dominantFrequency(glided.getReadPointer(0) + n / 2, 4096, rate), expected, expected * 0.015)
            << curve;
        // Progress 0 stays 0 under every curve, since 2^curve is positive, so the opening keeps
        // the input's 1000 Hz.
        EXPECT_NEAR(dominantFrequency(glided.getReadPointer(0), 4096, rate), 1000.0, 10.0);
    }
}

// One sample has no span over which to measure progress. The two ends lie an octave up and an
// octave down, so taking the wrong one would not give the output of ratio 2.
TEST(PhaseVocoder, GlideOnOneSampleUsesTheStartPitch)
{
    const auto one = orvo::test::makeNoise(1, 1, 11);
    const PhaseVocoder vocoder;
    const auto glided = vocoder.shiftGlide(one, 12.0f, -12.0f, 0.0f);
    const auto atStart = vocoder.processChannelAtRatio(one.getReadPointer(0), 1, 2.0f);
    ASSERT_EQ(glided.getNumSamples(), 1);
    EXPECT_EQ(glided.getSample(0, 0), atStart[0]);
}

// ---------------------------------------------------------------------------------------------
// Refusals, copies and shapes

enum class Outcome { empty, copy, processed };

// For a plain shift only a is used, as the semitones; a glide reads a and b as its start and end.
struct ShiftCase
{
    const char* name;
    bool glide;
    float a, b, curve;
    Outcome outcome;
};

TEST(PhaseVocoder, RefusesUnusableShiftsAndCopiesZeroShifts)
{
    // The limit of 96 semitones is inclusive and holds for both ends of a glide. Unusable values
    // are refused before the zero-shift copy is considered: a NaN curve gives an empty result even
    // when both ends are 0, while any finite curve there gives a copy.
    const ShiftCase cases[] = {
        { "zero", false, 0.0f, 0, 0, Outcome::copy },
        { "+96", false, 96.0f, 0, 0, Outcome::processed },
        { "-96", false, -96.0f, 0, 0, Outcome::processed },
        { "96.5", false, 96.5f, 0, 0, Outcome::empty },
        { "-96.5", false, -96.5f, 0, 0, Outcome::empty },
        { "NaN", false, nan, 0, 0, Outcome::empty },
        { "inf", false, inf, 0, 0, Outcome::empty },
        { "glide zero", true, 0.0f, 0.0f, 3.7f, Outcome::copy },
        { "glide zero, steep curve", true, 0.0f, 0.0f, -50.0f, Outcome::copy },
        { "glide NaN curve", true, 0.0f, 0.0f, nan, Outcome::empty },
        { "glide NaN start", true, nan, 0.0f, 0.0f, Outcome::empty },
        { "glide inf end", true, 0.0f, inf, 0.0f, Outcome::empty },
        { "glide start 97", true, 97.0f, 0.0f, 0.0f, Outcome::empty },
        { "glide huge curve", true, 0.0f, -96.0f, 1e6f, Outcome::processed },
        { "glide very negative curve", true, 5.0f, -5.0f, -1e6f, Outcome::processed },
    };
    const auto input = orvo::test::makeNoise(5000, 2, 5);
    const PhaseVocoder vocoder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = c.glide ? vocoder.shiftGlide(input, c.a, c.b, c.curve) : vocoder.shiftSemitones(input, c.a);
        switch (c.outcome)
        {
            case Outcome::empty:
                // A refusal has neither channels nor samples, which sets it apart from the result
                // for a two-channel input of length 0, which keeps its channels.
                EXPECT_EQ(out.getNumChannels(), 0);
                EXPECT_EQ(out.getNumSamples(), 0);
                break;
            case Outcome::copy: EXPECT_TRUE(orvo::test::bitIdentical(out, input)); break;
            case Outcome::processed:
                EXPECT_EQ(out.getNumChannels(), 2);
                EXPECT_EQ(out.getNumSamples(), 5000);
                EXPECT_FALSE(orvo::test::bitIdentical(out, input));
                EXPECT_TRUE(allFinite(out));
                break;
        }
    }
}

TEST(PhaseVocoder, KeepsTheShapeOfShortAndEmptyInput)
{
    const std::pair<int, int> shapes[] = { { 2, 100 }, { 1, 1 }, { 2, 0 }, { 0, 500 } };
    const PhaseVocoder vocoder;
    for (const auto& [channels, samples] : shapes)
    {
        SCOPED_TRACE(testing::Message() << channels << "x" << samples);
        // The pairs list channels first, while makeNoise takes samples first.
        const auto input = orvo::test::makeNoise(samples, channels, 9);
        for (const auto& out : { vocoder.shiftSemitones(input, 5.0f), vocoder.shiftGlide(input, -3.0f, 4.0f, 0.5f) })
        {
            EXPECT_EQ(out.getNumChannels(), channels);
            EXPECT_EQ(out.getNumSamples(), samples);
            EXPECT_TRUE(allFinite(out));
        }
    }
}

struct RatioCase
{
    const char* name;
    std::vector<float> ratios; // the frame-ratio list given
    float equivalent;          // the constant ratio it must act as
};

TEST(PhaseVocoder, UnusableFrameRatiosActAsDocumented)
{
    const auto input = orvo::test::makeNoise(3000, 1, 13);
    const PhaseVocoder vocoder;
    // The list holds one ratio per frame, leading frames included: 3000 samples need 3 + 3 = 6.
    const auto frames = static_cast<size_t>(vocoder.grid().frameCount(3000));
    const RatioCase cases[] = {
        { "NaN acts as 1", std::vector<float>(frames, nan), 1.0f },
        { "infinity acts as 1", std::vector<float>(frames, inf), 1.0f },
        { "empty list acts as 1", {}, 1.0f },
        { "negative acts as 0.01", std::vector<float>(frames, -1.0f), 0.01f },
        { "zero acts as 0.01", std::vector<float>(frames, 0.0f), 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The comparison is exact, so a replaced ratio must follow the same arithmetic as the
        // constant one. It would also fail on a NaN in the output, since NaN never equals itself.
        EXPECT_EQ(vocoder.processChannel(input.getReadPointer(0), 3000, c.ratios),
                  vocoder.processChannelAtRatio(input.getReadPointer(0), 3000, c.equivalent));
    }

    // A huge ratio moves every bin but the lowest past the top: finite, nearly silent.
    const auto huge = vocoder.processChannelAtRatio(input.getReadPointer(0), 3000, 1e30f);
    ASSERT_EQ(huge.size(), 3000u);
    EXPECT_LT(rmsOf(huge.data(), 3000), 0.01 * rmsOf(input.getReadPointer(0), 3000));
    // A null pointer is accepted together with a length of 0, and the result is empty although the
    // grid counts three frames for no samples.
    EXPECT_TRUE(vocoder.processChannelAtRatio(nullptr, 0, 2.0f).empty());
}
} // namespace
