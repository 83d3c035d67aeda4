#include "dsp/BufferOps.h"
#include "dsp/Synthesis.h"
#include "dsp/Units.h"
#include "tests/support/Determinism.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <limits>

// Tone sweeps glide where they are told and shape their edges; sub drops fall from an octave
// below the root; pads are one seamless table per channel with their energy at the harmonics.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 48000.0;

ToneSweepSettings sweep(int waveform, float startHz, float endHz, float durationMs, float curve = 1.0f)
{
    return { waveform, startHz, endHz, durationMs, 1.0f, 0.0f, 0.0f, curve };
}

/** Frequencies of the first and the last whole period between rising zero crossings,
    interpolated between samples: exact for a clean sine, also a low one. */
std::pair<double, double> firstAndLastPeriod(const juce::AudioBuffer<float>& tone, double sampleRate)
{
    const float* x = tone.getReadPointer(0);
    std::vector<double> crossings;
    for (int i = 1; i < tone.getNumSamples(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
    if (crossings.size() < 2)
        return { 0.0, 0.0 };
    const size_t n = crossings.size();
    return { sampleRate / (crossings[1] - crossings[0]), sampleRate / (crossings[n - 1] - crossings[n - 2]) };
}

/** Dominant frequency of a short window starting at `start`. */
double frequencyAt(const juce::AudioBuffer<float>& tone, int start, int window = 2048)
{
    return dominantFrequency(tone.getReadPointer(0, start), window, rate);
}

PadSynthSettings padOf(float fundamentalHz, int seed, int channels = 2)
{
    PadSynthSettings settings;
    settings.fundamentalHz = fundamentalHz;
    settings.bandwidthCents = 30.0f;
    settings.bandwidthScale = 1.0f;
    settings.seed = seed;
    settings.channels = channels;
    return settings;
}

/** Unwindowed magnitudes of one whole period (the table is periodic, so nothing leaks). */
std::vector<float> periodMagnitudes(const juce::AudioBuffer<float>& pad, int channel)
{
    const int n = pad.getNumSamples();
    juce::dsp::FFT fft(juce::roundToInt(std::log2(n)));
    std::vector<float> frame(static_cast<size_t>(2 * n), 0.0f);
    std::copy(pad.getReadPointer(channel), pad.getReadPointer(channel) + n, frame.begin());
    fft.performFrequencyOnlyForwardTransform(frame.data());
    frame.resize(static_cast<size_t>(n / 2));
    return frame;
}
} // namespace

TEST(ToneSweep, GlidesFromStartToEndAlongItsCurve)
{
    // Linear: 1000 Hz down to 250 Hz over 1 s, measured on short windows at both ends and in the
    // middle; a curve of 2 is still near the start halfway (a quarter of the way down).
    const int length = 48000, window = 2048;
    const auto linear = renderToneSweep(length, rate, sweep(0, 1000.0f, 250.0f, 1000.0f));
    EXPECT_NEAR(frequencyAt(linear, 0, window), 1000.0 - 750.0 * (window / 2.0) / length, 5.0);
    EXPECT_NEAR(frequencyAt(linear, length - window, window), 250.0 + 750.0 * (window / 2.0) / length, 5.0);
    EXPECT_NEAR(frequencyAt(linear, length / 2 - window / 2, window), 625.0, 5.0);
    const auto curved = renderToneSweep(length, rate, sweep(0, 1000.0f, 250.0f, 1000.0f, 2.0f));
    EXPECT_NEAR(frequencyAt(curved, length / 2 - window / 2, window), 1000.0 - 750.0 * 0.25, 5.0);

    // Equal ends give a steady tone whatever the curve.
    for (const float curve : { 0.5f, 1.0f, 3.0f, 0.0f, -2.0f })
    {
        const auto steady = renderToneSweep(16384, rate, sweep(0, 440.0f, 440.0f, 400.0f, curve));
        EXPECT_NEAR(frequencyAt(steady, 0, 8192), 440.0, 0.5) << curve;
        EXPECT_NEAR(frequencyAt(steady, 8192, 8192), 440.0, 0.5) << curve;
    }
}

TEST(ToneSweep, LengthEnvelopeAndWaveform)
{
    // The sound lasts its duration inside a longer buffer, the rest stays 0; no release ends
    // the tone without a fade, a release ends it on 0.
    const auto shortTone = renderToneSweep(4800, rate, sweep(1, 100.0f, 100.0f, 50.0f)); // 2400 samples
    ASSERT_EQ(shortTone.getNumChannels(), 1);
    ASSERT_EQ(shortTone.getNumSamples(), 4800);
    EXPECT_EQ(shortTone.getMagnitude(0, 2400, 2400), 0.0f);
    EXPECT_GT(std::abs(shortTone.getSample(0, 2399 - 120)), 0.9f); // a triangle peak of 100 Hz near the end
    // A triangle starts at 0, stays within -1..1 and reaches both.
    EXPECT_EQ(shortTone.getSample(0, 0), 0.0f);
    EXPECT_LE(shortTone.getMagnitude(0, 0, 2400), 1.0f);
    EXPECT_GT(shortTone.getMagnitude(0, 0, 2400), 0.99f);

    // An attack longer than the sound is cut to half of it: full level from the middle on.
    auto faded = sweep(0, 480.0f, 480.0f, 100.0f); // 4800 samples, 100 periods
    faded.attackMs = 500.0f;
    faded.releaseMs = 10.0f; // 480 samples
    const auto tone = renderToneSweep(4800, rate, faded);
    EXPECT_LT(tone.getMagnitude(0, 0, 100), 0.01f);
    EXPECT_NEAR(tone.getMagnitude(0, 2400, 100), 1.0f, 1e-3f);
    EXPECT_EQ(tone.getSample(0, 4799), 0.0f);
    EXPECT_LT(tone.getMagnitude(0, 4700, 100), 0.05f);

    // Silence of the asked length for an unknown waveform, no duration or no usable rate; no
    // samples for a negative length.
    EXPECT_EQ(renderToneSweep(100, rate, sweep(2, 100.0f, 100.0f, 50.0f)).getMagnitude(0, 0, 100), 0.0f);
    EXPECT_EQ(renderToneSweep(100, rate, sweep(0, 100.0f, 100.0f, -5.0f)).getMagnitude(0, 0, 100), 0.0f);
    EXPECT_EQ(renderToneSweep(100, std::numeric_limits<double>::quiet_NaN(), sweep(0, 100.0f, 100.0f, 50.0f))
                  .getMagnitude(0, 0, 100),
              0.0f);
    EXPECT_EQ(renderToneSweep(-3, rate, sweep(0, 100.0f, 100.0f, 50.0f)).getNumSamples(), 0);
}

TEST(SubDrop, StartsAnOctaveBelowTheRootLimitedAndFallsByTheDrop)
{
    struct Case
    {
        int root;
        float drop;
        double startHz, endHz;
    };
    const Case cases[] {
        { 36, 12.0f, 32.703, 16.352 }, // C2: from C1 down an octave
        { 96, 12.0f, 150.0, 75.0 },    // a high root starts at the limit and still drops an octave
        { 127, 24.0f, 150.0, 37.5 },
        { 72, 12.0f, 150.0, 75.0 },    // C5 unfolded starts at the limit too ...
        { foldIntoSubRange(72), 12.0f, 65.406, 32.703 }, // ... folded it starts at C2 and falls
        { 0, 12.0f, 20.0, 15.0 },      // the lowest start, the end never below 15 Hz
        { 60, -7.0f, 130.81, 130.81 }, // a negative drop never rises
    };
    // A slow glide at a low rate: a whole period at either end is close to the end frequency
    // (the last period lags the end by up to a period, hence the wider tolerance there).
    const double sampleRate = 8000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.root);
        auto base = sweep(0, 0.0f, 0.0f, 8000.0f);
        base.level = 0.5f;
        const auto drop = renderSubDrop(64000, sampleRate, c.root, c.drop, base);
        ASSERT_EQ(drop.getNumSamples(), 64000);
        const auto [first, last] = firstAndLastPeriod(drop, sampleRate);
        EXPECT_NEAR(first, c.startHz, 0.01 * c.startHz);
        EXPECT_NEAR(last, c.endHz, 0.02 * c.endHz);
        EXPECT_NEAR(drop.getMagnitude(0, 0, 64000), 0.5f, 1e-3f);
    }
}

TEST(SubDrop, NotesFoldIntoTheSubRange)
{
    const std::pair<int, int> folds[] { { 60, 48 }, { 48, 48 }, { 49, 37 }, { 61, 37 }, { 127, 43 },
                                        { 36, 36 }, { 24, 24 }, { 23, 35 },  { 20, 32 },  { 0, 24 } };
    for (const auto& [note, folded] : folds)
        EXPECT_EQ(foldIntoSubRange(note), folded) << note;
}

TEST(PadSynth, EnergySitsAtTheHarmonicsOfTheFundamental)
{
    // Root 57 is 220 Hz: with 1/h amplitudes the spectrum peaks at every multiple and is quiet
    // between them; both channels carry the same magnitudes with their own phases.
    const auto pad = renderPadSynth(65536, rate, padOf(static_cast<float>(midiToHz(57)), 11));
    ASSERT_EQ(pad.getNumChannels(), 2);
    ASSERT_EQ(pad.getNumSamples(), 65536);
    const auto left = periodMagnitudes(pad, 0), right = periodMagnitudes(pad, 1);
    const double binHz = rate / 65536;
    const auto bin = [&](double hz) { return static_cast<size_t>(std::lround(hz / binHz)); };
    for (int h = 1; h <= 12; ++h)
    {
        SCOPED_TRACE(h);
        const auto at = bin(220.0 * h);
        const float peak = *std::max_element(left.begin() + static_cast<long>(at) - 3, left.begin() + static_cast<long>(at) + 4);
        EXPECT_GT(peak, 20.0f * left[bin(220.0 * (h + 0.5))]);
        if (h > 1)
        {
            EXPECT_LT(peak, left[bin(220.0)]); // 1/h falls with the harmonic number
        }
    }
    for (size_t i = 1; i < left.size(); i += 97)
        EXPECT_NEAR(left[i], right[i], 1e-3f * left[bin(220.0)]) << i;
    EXPECT_FALSE(bitIdentical(renderPadSynth(65536, rate, padOf(220.0f, 11, 1)), renderPadSynth(65536, rate, padOf(220.0f, 12, 1))));
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(rmsOf(pad.getReadPointer(c), 65536), 0.25, 1e-4) << c;

    // Harmonics at or above half the rate are not drawn, nor any above them.
    auto high = padOf(4000.0f, 3, 1);
    high.harmonics = { 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    const auto top = periodMagnitudes(renderPadSynth(65536, 12000.0, high), 0);
    const double topBin = 12000.0 / 65536;
    EXPECT_GT(top[static_cast<size_t>(4000.0 / topBin)], 1.0f);
    for (size_t i = static_cast<size_t>(4500.0 / topBin); i < top.size(); ++i)
        ASSERT_LT(top[i], 1e-3f * top[static_cast<size_t>(4000.0 / topBin)]) << i * topBin;
}

TEST(PadSynth, TableSizeRepetitionAndRefusals)
{
    const std::pair<int, int> orders[] { { 1, 16 },      { 10, 16 },      { 65536, 16 },   { 65537, 17 },
                                         { 144000, 18 }, { 2097152, 21 }, { 2097153, 21 }, { 0, 16 } };
    for (const auto& [length, order] : orders)
        EXPECT_EQ(padTableOrder(length), order) << length;

    // A 3 s pad is cut from a table of 2^18: its first 2^18 samples are one period of the table
    // that a pad of exactly 2^18 samples shows; longer than 2^21 the table repeats seamlessly.
    const auto threeSeconds = renderPadSynth(144000, rate, padOf(110.0f, 5, 1));
    const auto fullTable = renderPadSynth(262144, rate, padOf(110.0f, 5, 1));
    EXPECT_TRUE(bitIdentical(threeSeconds, sliceBuffer(fullTable, 0, 144000)));
    const int longest = (1 << 21) + 3000;
    const auto repeated = renderPadSynth(longest, rate, padOf(110.0f, 5, 1));
    ASSERT_EQ(repeated.getNumSamples(), longest);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(repeated.getSample(0, (1 << 21) + i), repeated.getSample(0, i)) << i;

    // Ten samples still use a table of 2^16: they are its start.
    EXPECT_TRUE(bitIdentical(renderPadSynth(10, rate, padOf(110.0f, 5, 1)),
                             sliceBuffer(renderPadSynth(65536, rate, padOf(110.0f, 5, 1)), 0, 10)));

    auto zeroChannels = padOf(110.0f, 5, 0);
    for (const auto& empty : { renderPadSynth(4800, rate, padOf(19.9f, 5)), renderPadSynth(4800, rate, zeroChannels),
                               renderPadSynth(0, rate, padOf(110.0f, 5)), renderPadSynth(4800, 0.0, padOf(110.0f, 5)),
                               renderPadSynth(4800, rate, padOf(std::numeric_limits<float>::quiet_NaN(), 5)) })
        EXPECT_EQ(empty.getNumChannels(), 0);
    EXPECT_EQ(renderPadSynth(4800, rate, padOf(110.0f, 5, 7)).getNumChannels(), 2);
    EXPECT_EQ(rmsOfSamples(nullptr, 0), 0.0f);
}

TEST(PadSynth, OneSeedGivesOneTableOnEveryRunAndThread)
{
    // Worked out independently (a sparse inverse DFT of the same bands and drand48 phases in
    // double precision, the RMS by Parseval). Seeds at the ends of the range are defined too.
    auto settings = padOf(220.0f, 1234);
    settings.harmonics = { 1.0f, 0.5f, 0.0f, 0.25f };
    settings.bandwidthScale = 1.2f;
    const auto pad = renderPadSynth(65536, rate, settings);
    const std::pair<int, std::array<float, 2>> golden[] { { 0, { 0.1416480f, 0.2665396f } },
                                                          { 1, { 0.1390852f, 0.2655635f } },
                                                          { 1000, { -0.3512751f, -0.1690609f } },
                                                          { 40000, { 0.0166266f, -0.1251980f } } };
    for (const auto& [index, values] : golden)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(pad.getSample(c, index), values[static_cast<size_t>(c)], 5e-6f) << index << " " << c;

    for (const int seed : { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), -1 })
    {
        SCOPED_TRACE(seed);
        settings.seed = seed;
        EXPECT_TRUE(repeatsBitForBit([&] { return renderPadSynth(65536, rate, settings); }));
        EXPECT_NEAR(rmsOf(renderPadSynth(65536, rate, settings).getReadPointer(1), 65536), 0.25, 1e-4);
    }
}
