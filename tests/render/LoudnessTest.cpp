/*
 * Checks loudness figures from three sides: against ffmpeg reading the same samples from a WAV
 * file, against levels that follow from the signal's amplitude, and against a second measurement
 * that should come out identical. Signals are built in memory and measured there, and a copy goes
 * to a temporary directory when ffmpeg has to read it. Scoring and gain are first tested on
 * measurements filled in by hand, without audio; the last test then chains measuring, gain and
 * normalising on a piano phrase. In the measurements, -100 is the floor that silence reads, and
 * the FromMeter flags tell metered figures from estimates.
 */
#include "render/quality/Loudness.h"

#include "dsp/BufferOps.h"
#include "model/Records.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Loudness measurement against ffmpeg's EBU R128 meter on real material, the unweighted
// estimate where the meter has no figure, the targets, and the normalising gain.
using namespace orvo;
using namespace orvo::test;

namespace
{
// Copies one channel to both sides and scales the right. A gain of 0.5 puts the right 6.02 dB
// under the left, so a measurement that swaps, drops or averages channels gives a different
// figure.
juce::AudioBuffer<float> toStereo(const juce::AudioBuffer<float>& mono, float rightGain)
{
    juce::AudioBuffer<float> stereo(2, mono.getNumSamples());
    stereo.copyFrom(0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom(1, 0, mono, 0, 0, mono.getNumSamples());
    stereo.applyGain(1, 0, mono.getNumSamples(), rightGain);
    return stereo;
}

// Keeps the left channel alone instead of mixing down, so nothing cancels between the channels and
// the samples stay exactly those of the stereo case.
juce::AudioBuffer<float> toMono(const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> mono(1, audio.getNumSamples());
    mono.copyFrom(0, 0, audio, 0, 0, audio.getNumSamples());
    return mono;
}

// Eight melody notes start 0.35 s apart and last 0.5 s, so neighbours overlap by 0.15 s; the last
// ends at 2.95 s, just inside the 3 s bass note. The rate is part of the file name, so renders at
// different rates in one TempDir do not overwrite each other.
juce::AudioBuffer<float> pianoPhrase(const TempDir& tmp, int sampleRate)
{
    std::vector<MidiNote> notes;
    const int melody[] { 60, 64, 67, 72, 71, 67, 64, 62 };
    for (int i = 0; i < 8; ++i)
        notes.push_back({ melody[i], 0.35 * i, 0.5 });
    notes.push_back({ 48, 0.0, 3.0 });
    return readAudioFile(renderNotesWithFluidsynth(tmp, notes, sampleRate, "phrase" + juce::String(sampleRate)));
}

/** A stereo sine 45 degrees off its peaks, faded in and out over 50 ms so that its true peak is
    the sine's own and not the ringing of an abrupt start. */
juce::AudioBuffer<float> fadedSine(double frequency, double sampleRate, double seconds, float amplitude)
{
    const int samples = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<float> audio(2, samples);
    // Phase advance per sample. At 11025 Hz and 44.1 kHz it is a quarter turn, so with the 45
    // degree offset the samples fall at 45, 135, 225 and 315 degrees and none lands on a peak.
    const double step = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample(c, i, static_cast<float>(amplitude * std::sin(step * i + juce::MathConstants<double>::pi / 4.0)));
    fadeInMs(audio, sampleRate, 50.0f);
    fadeOutMs(audio, sampleRate, 50.0f);
    return audio;
}

// Compares exactly, without tolerance: both sides are expected to come from the same arithmetic on
// the same data. A NaN in a field fails even when both sides hold one.
void expectSameMeasurement(const LoudnessMeasurement& a, const LoudnessMeasurement& b)
{
    EXPECT_EQ(a.integrated, b.integrated);
    EXPECT_EQ(a.shortTermMax, b.shortTermMax);
    EXPECT_EQ(a.peak, b.peak);
    EXPECT_EQ(a.samplePeakDb, b.samplePeakDb);
    EXPECT_EQ(a.rmsDb, b.rmsDb);
    EXPECT_EQ(a.integratedFromMeter, b.integratedFromMeter);
    EXPECT_EQ(a.shortTermFromMeter, b.shortTermFromMeter);
    EXPECT_EQ(a.truePeakFromMeter, b.truePeakFromMeter);
}
} // namespace

TEST(Loudness, IntegratedLoudnessAgreesWithFfmpegOnRealMaterial)
{
    TempDir tmp;
    const auto drums = makeRockBeat(120.0, 8); // 4 s of GMRockKit hits, mono 44.1 kHz
    const auto piano = pianoPhrase(tmp, 48000); // stereo from fluidsynth
    // Three seconds at 48 kHz. The 44.1 kHz mono case reuses these samples at the lower rate,
    // where they last about 3.27 s.
    const auto noise = makeNoise(3 * 48000, 2, 7, 0.3f);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };
    const Case cases[] {
        { "drum loop mono", drums, 44100.0 },
        { "drum loop stereo", toStereo(drums, 0.5f), 44100.0 },
        { "piano stereo", piano, 48000.0 },
        { "piano mono", toMono(piano), 48000.0 },
        { "noise stereo", noise, 48000.0 },
        { "noise mono 44.1 kHz", toMono(noise), 44100.0 },
    };
    for (const auto& c : cases)
    {
        // Characters are replaced one for one, so "noise mono 44.1 kHz" becomes
        // "noise_mono_44_1_kHz" and the only dot left is the extension's.
        const auto file = tmp.file(juce::String(c.name).replaceCharacters(" .", "__") + ".wav");
        writeFloatWav(file, c.audio, c.rate);
        const auto oracle = ffmpegLoudness(tmp, file);
        const auto m = measureLoudness(c.audio, c.rate);
        EXPECT_TRUE(m.integratedFromMeter) << c.name;
        EXPECT_TRUE(m.truePeakFromMeter) << c.name;
        EXPECT_NEAR(m.integrated, oracle.integrated, 0.1) << c.name;
        // On white noise, at full level up to Nyquist, the meter's 4x interpolator reads the
        // true peak about 1 dB under ffmpeg's 192 kHz one; the other material agrees closely.
        if (!juce::String(c.name).startsWith("noise"))
        {
            EXPECT_NEAR(m.peak, oracle.truePeakDb, 0.6) << c.name;
        }
        // A true peak cannot lie under the highest sample; the 0.01 allows for rounding.
        EXPECT_GE(m.peak, m.samplePeakDb - 0.01f) << c.name;
        // Gating leaves quiet blocks out of the integrated figure, while a short-term window
        // averages its pauses in, so the short-term maximum may fall slightly below it.
        EXPECT_GE(m.shortTermMax, m.integrated - 0.5f) << c.name;
    }
}

TEST(Loudness, TruePeakAgreesWithFfmpegNearNyquist)
{
    TempDir tmp;
    struct Case
    {
        double frequency, rate;
    };
    // The frequencies run from a quarter of the rate to 22 kHz of a possible 24 kHz. Each is used
    // once, which keeps the file names built from them distinct.
    for (const auto c : { Case { 11025.0, 44100.0 }, Case { 19000.0, 44100.0 }, Case { 21000.0, 44100.0 },
                          Case { 20000.0, 48000.0 }, Case { 22000.0, 48000.0 } })
    {
        const auto audio = fadedSine(c.frequency, c.rate, 1.0, 0.5f);
        const auto file = tmp.file("tp" + juce::String(static_cast<int>(c.frequency)) + ".wav");
        writeFloatWav(file, audio, c.rate);
        const auto m = measureLoudness(audio, c.rate);
        ASSERT_TRUE(m.truePeakFromMeter) << c.frequency;
        EXPECT_NEAR(m.peak, ffmpegLoudness(tmp, file).truePeakDb, 0.6) << c.frequency;
        // An amplitude of 0.5 is 20 log10(0.5) = -6.02 dB. This second check does not depend on
        // ffmpeg.
        EXPECT_NEAR(m.peak, -6.02, 0.35) << c.frequency << ": the sine's own peak";
    }
    // At a quarter of the rate, 45 degrees off its peaks, every sample sits 3 dB under the peak.
    const auto m = measureLoudness(fadedSine(11025.0, 44100.0, 1.0, 0.5f), 44100.0);
    // The samples reach 0.5 x 0.707 = 0.354, or -9.03 dB.
    EXPECT_NEAR(m.samplePeakDb, -6.02 - 3.01, 0.01);
    EXPECT_NEAR(m.peak, -6.02, 0.1);
}

TEST(Loudness, EstimateSumsTheChannelsWhereTheMeterHasNoFigure)
{
    // 300 ms has no complete 400 ms block for the meter; the estimate must still read a stereo
    // result as loud as a meter does (within the missing frequency weighting), not 3 dB low.
    TempDir tmp;
    for (const int channels : { 1, 2 })
    {
        const auto shortSine = makeSine(1000.0, 48000.0, 14400, channels, 0.1f);
        const auto m = measureLoudness(shortSine, 48000.0);
        EXPECT_FALSE(m.integratedFromMeter) << channels;
        const auto file = tmp.file("sine" + juce::String(channels) + ".wav");
        writeFloatWav(file, makeSine(1000.0, 48000.0, 3 * 48000, channels, 0.1f), 48000.0);
        // ffmpeg reads a 3 s version of the same sine, long enough for its gated blocks. For mono
        // the unweighted estimate is -23.01 - 0.69 = -23.70, while the meter's weighting lifts 1
        // kHz by about 0.69 dB to -23.0; the tolerance of 0.75 just covers that gap.
        EXPECT_NEAR(m.integrated, ffmpegLoudness(tmp, file).integrated, 0.75) << channels;
    }
    const auto mono = measureLoudness(makeSine(1000.0, 48000.0, 14400, 1, 0.1f), 48000.0);
    const auto stereo = measureLoudness(makeSine(1000.0, 48000.0, 14400, 2, 0.1f), 48000.0);
    // Two equal channels double the summed power, and 10 log10(2) = 3.01.
    EXPECT_NEAR(stereo.integrated - mono.integrated, 3.01, 0.01);
    EXPECT_NEAR(stereo.rmsDb, mono.rmsDb, 0.001) << "the RMS level is per sample, not summed";

    // The meter takes at most 64 channels; 65 channels of noise are estimated, summed.
    const auto wide = measureLoudness(makeNoise(48000, 65, 3, 0.5f), 48000.0);
    EXPECT_FALSE(wide.integratedFromMeter);
    EXPECT_FALSE(wide.truePeakFromMeter);
    // Uniform noise within ±0.5 has a mean square of 0.25 / 3 per channel. Over 65 channels that
    // sums to 5.42, or 7.34 dB, and the -0.691 offset gives about 6.65 LUFS.
    EXPECT_NEAR(wide.integrated, 10.0 * std::log10(65.0 * 0.25 / 3.0) - 0.691, 0.1);
}

TEST(Loudness, IntegratedAndPeakAloneAreTheFullMeasurementsFigures)
{
    // Metered, estimated (under 400 ms, more channels than the meter takes) and silent.
    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    // At the 44.1 kHz used below, 14400 frames last about 327 ms, still short of one block.
    for (const auto& audio : { toStereo(makeRockBeat(120.0, 8), 0.5f), makeNoise(14400, 2, 4, 0.3f), makeNoise(48000, 65, 3, 0.5f),
                               silence })
    {
        SCOPED_TRACE(testing::Message() << audio.getNumChannels() << " x " << audio.getNumSamples());
        auto full = measureLoudness(audio, 44100.0);
        const auto reduced = measureLoudness(audio, 44100.0, LoudnessFigures::integratedAndPeak);
        EXPECT_EQ(reduced.shortTermMax, -100.0f);
        EXPECT_FALSE(reduced.shortTermFromMeter);
        // The short-term fields are the ones meant to differ, so they are levelled here and the
        // exact comparison then covers the rest.
        full.shortTermMax = reduced.shortTermMax;
        full.shortTermFromMeter = reduced.shortTermFromMeter;
        expectSameMeasurement(reduced, full);
    }
}

TEST(Loudness, LimitsSilenceAndBadSamples)
{
    // Input that cannot be measured has to return the default record. The noise in the first and
    // third calls is loud enough to measure, so there the rate alone is the cause.
    const LoudnessMeasurement unmeasured;
    expectSameMeasurement(measureLoudness(makeNoise(48000, 2, 1), 800.0), unmeasured);
    expectSameMeasurement(measureLoudness(juce::AudioBuffer<float>(2, 0), 48000.0), unmeasured);
    expectSameMeasurement(measureLoudness(makeNoise(48000, 2, 1), std::numeric_limits<double>::quiet_NaN()), unmeasured);

    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    const auto quiet = measureLoudness(silence, 48000.0);
    EXPECT_EQ(quiet.integrated, -100.0f);
    EXPECT_EQ(quiet.rmsDb, -100.0f);
    EXPECT_EQ(quiet.samplePeakDb, -100.0f);
    EXPECT_EQ(quiet.peak, -100.0f);
    // Silence is measured, not rejected: gating leaves no integrated figure, but the meter still
    // supplies a true peak, which is held at the floor.
    EXPECT_FALSE(quiet.integratedFromMeter);
    EXPECT_TRUE(quiet.truePeakFromMeter);

    auto zeroed = makeNoise(48000, 2, 5, 0.4f);
    // Copied before either buffer is edited, so the two differ at just these two positions. Equal
    // results show that NaN and infinity count as zero, in either channel, and leave the other
    // samples' contribution alone.
    auto spoiled = zeroed;
    zeroed.setSample(1, 1000, 0.0f);
    zeroed.setSample(0, 30000, 0.0f);
    spoiled.setSample(1, 1000, std::numeric_limits<float>::quiet_NaN());
    spoiled.setSample(0, 30000, std::numeric_limits<float>::infinity());
    expectSameMeasurement(measureLoudness(spoiled, 48000.0), measureLoudness(zeroed, 48000.0));
}

TEST(Loudness, TargetsByTypeAndVariant)
{
    struct Case
    {
        int target, variant;
        float lufs, tolerance;
    };
    // The last two rows pin the fallback of -14 LUFS: type 10 with VariantBraam does not pick up
    // the -10 that Impact gets with that variant.
    const Case cases[] {
        { Riser, VariantNone, -15.0f, 3.5f },         { Downer, VariantNone, -15.0f, 3.5f },
        { Whoosh, VariantReverseSwell, -15.0f, 3.5f }, { Impact, VariantBraam, -10.0f, 2.0f },
        { Impact, VariantNone, -9.0f, 2.0f },         { Atmosphere, VariantAmbienceLoop, -20.0f, 4.0f },
        { Atmosphere, VariantNone, -19.0f, 4.0f },    { DrumLoop, VariantDrumLoop, -13.0f, 2.2f },
        { BassLoop, VariantBassLoop, -13.5f, 2.8f },  { SynthLoop, VariantSynthLoop, -15.0f, 3.0f },
        { MelodicLoop, VariantNone, -15.0f, 3.0f },   { Stutter, VariantFxLab, -14.0f, 3.0f },
        { -1, VariantNone, -14.0f, 2.5f },            { 10, VariantBraam, -14.0f, 2.5f },
    };
    for (const auto& c : cases)
    {
        const auto t = loudnessTargetFor(c.target, c.variant);
        EXPECT_EQ(t.lufs, c.lufs) << c.target << "/" << c.variant;
        EXPECT_EQ(t.tolerance, c.tolerance) << c.target << "/" << c.variant;
        EXPECT_EQ(t.ceiling, -1.0f) << c.target << "/" << c.variant;
    }
}

TEST(Loudness, ScoreAndNormalisingGain)
{
    const LoudnessTarget t { -14.0f, 2.5f, -1.0f };
    // Sets just the two figures the expectations below vary; the rest keep their defaults.
    auto measured = [](float integrated, float peak) {
        LoudnessMeasurement m;
        m.integrated = integrated;
        m.peak = peak;
        return m;
    };
    EXPECT_FLOAT_EQ(loudnessScore(measured(-14.0f, -3.0f), t), 1.0f);
    // Loudness weighs 0.72 and peak 0.28. Here 1.25 LU off is half the 2.5 tolerance and earns
    // half the loudness share, and a peak right at the ceiling keeps its full share: 0.36 + 0.28 =
    // 0.64. In the next line, 1 dB over the ceiling leaves a quarter of the peak share.
    EXPECT_FLOAT_EQ(loudnessScore(measured(-15.25f, -1.0f), t), 0.72f * 0.5f + 0.28f);
    EXPECT_FLOAT_EQ(loudnessScore(measured(-14.0f, 0.0f), t), 0.72f + 0.28f * 0.25f);
    EXPECT_FLOAT_EQ(loudnessScore(measured(-30.0f, 2.0f), t), 0.0f);

    struct Case
    {
        float integrated, peak, largest, gain;
    };
    // The gain is the distance to -14, limited to the largest gain and then to the headroom under
    // -1. In the third row 6 dB are wanted but -1 - (-3) leaves 2. In the seventh the limit
    // permits no move, yet a peak of 0.5 must still come down by 1.5. A NaN limit permits no move
    // either.
    const Case cases[] {
        { -20.0f, -12.0f, 8.0f, 6.0f },  // to the target
        { -30.0f, -12.0f, 8.0f, 8.0f },  // no more than the largest gain
        { -20.0f, -3.0f, 8.0f, 2.0f },   // no further than the ceiling
        { -14.03f, -12.0f, 8.0f, 0.0f }, // under 0.05 dB: nothing
        { -100.0f, -100.0f, 8.0f, 0.0f }, // nothing measured
        { -6.0f, -0.5f, 8.0f, -8.0f },   // down, by at most the largest gain
        { -20.0f, 0.5f, -3.0f, -1.5f },  // a negative limit moves nothing but the ceiling's cut
        { -20.0f, -12.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(loudnessGainDb(measured(c.integrated, c.peak), t, c.largest), c.gain, 1e-5)
            << c.integrated << " LUFS, " << c.peak << " dBTP, largest " << c.largest;
}

TEST(Loudness, NormalisesRealMaterialToItsTarget)
{
    TempDir tmp;
    const auto piano = pianoPhrase(tmp, 48000);
    // Quiet: lifted by the largest gain. Loud: brought down to the target. Hot: held under the
    // ceiling, so it ends below the target.
    for (const float level : { 0.1f, 1.0f, 4.0f })
    {
        // Normalising works in place, so each level starts from a fresh copy.
        auto audio = piano;
        audio.applyGain(level);
        const auto before = measureLoudness(audio, 48000.0);
        // Computed separately, so the checks below can show that normalising applied exactly this
        // gain to both loudness and peak.
        const float gain = loudnessGainDb(before, loudnessTargetFor(DrumLoop, VariantDrumLoop), 8.0f);
        ASSERT_NE(gain, 0.0f) << level;
        ASSERT_TRUE(normaliseToLoudnessTarget(audio, DrumLoop, VariantDrumLoop, 48000.0, 8.0f)) << level;
        const auto after = measureLoudness(audio, 48000.0);
        EXPECT_NEAR(after.integrated, before.integrated + gain, 0.01) << level;
        EXPECT_NEAR(after.peak, before.peak + gain, 0.01) << level;
        EXPECT_LE(after.peak, -1.0f + 0.01f) << level;
        // One of three limits must explain where the level stopped: the target, the largest gain
        // or the ceiling. The 13 is DrumLoop's target and the 8 is the limit passed above, so they
        // have to change together.
        EXPECT_TRUE(std::abs(after.integrated + 13.0f) < 0.01f || std::abs(gain) == 8.0f
                    || std::abs(after.peak + 1.0f) < 0.01f) << level;
    }

    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    // With nothing to measure, the call reports false, for silence as for a buffer without
    // samples.
    EXPECT_FALSE(normaliseToLoudnessTarget(silence, DrumLoop, VariantNone, 48000.0, 8.0f));
    juce::AudioBuffer<float> empty(2, 0);
    EXPECT_FALSE(normaliseToLoudnessTarget(empty, DrumLoop, VariantNone, 48000.0, 8.0f));
}
