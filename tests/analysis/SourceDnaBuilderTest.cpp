/*
 * Checks the map of a sound that buildSourceDna assembles from the samples and an earlier
 * analysis: segments, stereo measures, spectrum, harmonics, decay, loop, body and hit ranges, and
 * role flags. Generated signals with known answers go through the whole build, while single rules
 * such as the flags or the range fallbacks are called directly on a SourceDNA with just the needed
 * fields set. The last test runs the full analysis on a drum beat and requires repeated and
 * threaded builds to match it exactly.
 */
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "tests/support/Determinism.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvo;

namespace
{
juce::AudioBuffer<float> silence(int channels, int length)
{
    juce::AudioBuffer<float> b(channels, length);
    // A new JUCE buffer has undefined contents, so it must be cleared to be silent.
    b.clear();
    return b;
}

// Noise whose level decays from 1 by exp(-t / tau), starting at `start`.
juce::AudioBuffer<float> decayingNoise(double rate, int length, double tau, int start = 0)
{
    auto b = test::makeNoise(length, 1, 3, 1.0f);
    // tau is in seconds, so the index is divided by the rate first. Samples before start are set
    // to zero, which also keeps the exponent from becoming positive there.
    for (int i = 0; i < length; ++i)
        b.setSample(0, i, i < start ? 0.0f : b.getSample(0, i) * static_cast<float>(std::exp(-(i - start) / rate / tau)));
    return b;
}

// Sets only the pitch fields; tempo, onsets and the rest keep their defaults, so the tests using
// it see the effect of pitch alone.
AnalysisResult pitched(int note, float confidence)
{
    AnalysisResult a;
    a.rootNote = note;
    a.pitchConfidence = confidence;
    return a;
}
} // namespace

// No samples and no channels both count as empty, so the buffer with 0 channels and a length of
// 500 also reports 0 samples. Values copied from the analysis are still there, and measured ones
// stay at their defaults, such as 0.5 for tonality.
TEST(SourceDnaBuild, EmptySourceKeepsEveryDefaultButTheCopies)
{
    AnalysisResult a;
    a.rootNote = 60;
    a.tempoBpm = 120.0f;
    a.sourceClass = 4;
    a.pitchConfidence = 0.9f;
    a.tempoConfidence = 0.8f;
    a.pitchCandidates.resize(2);
    a.tempoCandidates.resize(3);
    for (const auto& buffer : { juce::AudioBuffer<float>(2, 0), juce::AudioBuffer<float>(0, 500) })
    {
        const auto dna = buildSourceDna(buffer, a, 48000.0);
        EXPECT_EQ(dna.numSamples, 0);
        EXPECT_EQ(dna.sampleRate, 48000.0);
        EXPECT_EQ(dna.rootNote, 60);
        EXPECT_EQ(dna.sourceClass, 4);
        EXPECT_EQ(dna.pitchCandidates.size(), 2u);
        EXPECT_EQ(dna.tempoCandidates.size(), 3u);
        EXPECT_TRUE(dna.segments.empty());
        EXPECT_TRUE(dna.rmsEnvelope.empty());
        EXPECT_EQ(dna.harmonicLayer.getNumSamples(), 0);
        EXPECT_EQ(dna.tonality, 0.5f);
        for (float v : dna.affinity.affinity)
            EXPECT_EQ(v, 0.0f);
    }
}

// Onsets become the inner boundaries between segments. The five times give only two of them,
// samples 12000 and 24000, because 0 is already the start, 0.25 s is repeated and 1.5 s is sample
// 72000 in a source of 48000.
TEST(SourceDnaBuild, SegmentsFollowTheOnsetsAndTheTransientRule)
{
    const double rate = 48000.0;
    // A fast decay for the first half second, then steady noise.
    auto buffer = decayingNoise(rate, 48000, 0.03);
    const auto steady = test::makeNoise(24000, 1, 9, 0.1f);
    buffer.copyFrom(0, 24000, steady, 0, 0, 24000);
    AnalysisResult a;
    // At 0 s, beyond the end and twice the same sample: no extra boundaries.
    a.onsetTimes = { 0.0f, 0.25f, 0.25f, 0.5f, 1.5f };
    const auto dna = buildSourceDna(buffer, a, rate);
    ASSERT_EQ(dna.segments.size(), 3u);
    EXPECT_EQ(dna.segments[0].startSample, 0);
    EXPECT_EQ(dna.segments[0].endSample, 12000);
    EXPECT_EQ(dna.segments[1].endSample, 24000);
    EXPECT_EQ(dna.segments[2].endSample, 48000);
    // With a time constant of 30 ms the first 10 ms have about 3.5 times the RMS of the whole
    // quarter second, while the steady noise in the last segment has about the same level
    // throughout.
    EXPECT_TRUE(dna.segments[0].transient) << "a fast decay is loud in its first 10 ms";
    EXPECT_FALSE(dna.segments[2].transient);
    EXPECT_GT(dna.segments[0].zeroCrossingRate, 0.3f) << "white noise crosses zero about every second sample";

    // Without onsets: one segment over the whole source; a steady sine is no transient.
    const auto sine = buildSourceDna(test::makeSine(440.0, rate, 20000, 1), AnalysisResult(), rate);
    ASSERT_EQ(sine.segments.size(), 1u);
    EXPECT_EQ(sine.segments[0].endSample, 20000);
    EXPECT_FALSE(sine.segments[0].transient);
    // The rate is crossings per second divided by 10000. A 440 Hz sine crosses twice per period,
    // so 880 / 10000 = 0.088; the tolerance absorbs the partial period at the end.
    EXPECT_NEAR(sine.segments[0].zeroCrossingRate, 880.0f / 10000.0f, 0.002f);
    EXPECT_NEAR(sine.segments[0].rms, 0.5f / std::sqrt(2.0f), 1e-3f);
}

// A mono source must read as fully correlated with no width, not as undefined for lack of a second
// channel.
TEST(SourceDnaBuild, StereoMeasuresUseTheFirstTwoChannels)
{
    const double rate = 44100.0;
    const auto mono = buildSourceDna(test::makeSine(200.0, rate, 8192, 1), AnalysisResult(), rate);
    EXPECT_EQ(mono.sideRms, 0.0f);
    EXPECT_EQ(mono.stereoWidth, 0.0f);
    EXPECT_EQ(mono.stereoCorrelation, 1.0f);
    EXPECT_NEAR(mono.midRms, 0.5f / std::sqrt(2.0f), 1e-3f);

    auto opposed = test::makeSine(200.0, rate, 8192, 3);
    // The second channel becomes the exact negative of the first, so the sum cancels and all the
    // level is in the difference: width 1 and correlation -1.
    juce::FloatVectorOperations::negate(opposed.getWritePointer(1), opposed.getReadPointer(0), 8192);
    // If this constant were averaged in, the mid level would be about 0.3 and the check for zero
    // would fail.
    juce::FloatVectorOperations::fill(opposed.getWritePointer(2), 0.9f, 8192); // ignored
    const auto dna = buildSourceDna(opposed, AnalysisResult(), rate);
    EXPECT_NEAR(dna.midRms, 0.0f, 1e-6f);
    EXPECT_NEAR(dna.stereoWidth, 1.0f, 1e-5f);
    EXPECT_NEAR(dna.stereoCorrelation, -1.0f, 1e-5f);
}

// At 4096 samples the source is long enough to be measured, so a tonality of 0 is a real result
// and differs from the 0.5 that short sources keep. Logarithms and divisions by level must not
// produce infinities or NaN here; the noise floor stops at -96 dB.
TEST(SourceDnaBuild, SilenceGivesZeroProfilesAndTheNoiseFloorFloor)
{
    const auto dna = buildSourceDna(silence(2, 4096), AnalysisResult(), 48000.0);
    for (float v : dna.averageSpectrum)
        ASSERT_EQ(v, 0.0f);
    for (float v : dna.barkProfile)
        ASSERT_EQ(v, 0.0f);
    EXPECT_NEAR(dna.tonality, 0.0f, 1e-6f) << "equal tiny magnitudes are perfectly flat";
    EXPECT_EQ(dna.noiseFloorDb, -96.0f);
    for (float v : dna.rmsEnvelope)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(dna.decayRate, 0.0f);
}

TEST(SourceDnaBuild, ShortSourcesKeepTheirDocumentedFallbacks)
{
    const double rate = 48000.0;
    // At 48 kHz 800 samples last 16.7 ms, which is less than the 1024 samples of a spectrum and
    // less than one 20 ms level frame, so several fallbacks apply at once.
    const auto dna = buildSourceDna(test::makeNoise(800, 1, 5), pitched(69, 0.9f), rate);
    EXPECT_EQ(dna.tonality, 0.5f) << "under 1024 samples";
    EXPECT_EQ(dna.noiseFloorDb, 0.0f);
    for (const auto& r : dna.roleRegions)
        EXPECT_EQ(r.endSample, 0);
    // Follows from the note number alone: note 69 is 440 Hz, and twelve notes lower would be 220
    // Hz.
    EXPECT_NEAR(dna.fundamentalHz, 440.0f, 1e-3f) << "set even without a harmonics frame";
    EXPECT_EQ(dna.harmonicCount, 0);
    EXPECT_EQ(dna.decayRate, 0.0f) << "fewer than five 20 ms frames";
    EXPECT_EQ(dna.loopScore >= 0.0f, true);
    // Under two minimum loops (0.2 s) the window search takes the whole source.
    SourceDNA loop;
    // The search works on a record whose length is already filled in, so it must be set before the
    // call.
    loop.numSamples = 800;
    findLoopWindow(loop, test::makeNoise(800, 1, 5), rate);
    EXPECT_EQ(loop.loopStart, 0);
    EXPECT_EQ(loop.loopEnd, 800);
    EXPECT_EQ(loop.loopScore, 0.0f);
    // Body and hit fall back to the middle third and the first 100 ms.
    SourceDNA ranges;
    // The role regions are left at their defaults, with no usable body or hit among them, which
    // forces the fallback: a third of 30000 is 10000, and 100 ms at 48 kHz is 4800.
    ranges.numSamples = 30000;
    chooseBodyAndHitRanges(ranges, 30000, rate);
    EXPECT_EQ(ranges.bodyStart, 10000);
    EXPECT_EQ(ranges.bodyEnd, 20000);
    EXPECT_EQ(ranges.hitStart, 0);
    EXPECT_EQ(ranges.hitEnd, 4800);
    EXPECT_EQ(ranges.hitScore, 0.0f);
}

// Note 57 is an octave below 440 Hz and so matches the 220 Hz tone that is built here.
TEST(SourceDnaBuild, HarmonicsOfATone)
{
    const double rate = 48000.0;
    // A 220 Hz tone with a second harmonic at half its amplitude.
    juce::AudioBuffer<float> tone(1, 16384);
    for (int i = 0; i < 16384; ++i)
        tone.setSample(0, i, static_cast<float>(0.4 * std::sin(2 * M_PI * 220.0 * i / rate) + 0.2 * std::sin(2 * M_PI * 440.0 * i / rate)));
    const auto dna = buildSourceDna(tone, pitched(57, 0.8f), rate);
    EXPECT_NEAR(dna.fundamentalHz, 220.0f, 1e-3f);
    // Counts the harmonics that were looked up and not those that sound: the tone has two, but all
    // 16 multiples up to 3520 Hz fit below half the sample rate.
    EXPECT_EQ(dna.harmonicCount, 16);
    // The profile is relative to its strongest entry, here the fundamental at 0.4, so the second
    // harmonic at 0.2 reads 0.5.
    EXPECT_EQ(dna.harmonicProfile[0], 1.0f);
    EXPECT_NEAR(dna.harmonicProfile[1], 0.5f, 0.05f);
    EXPECT_LT(dna.harmonicProfile[2], 0.05f);
    EXPECT_GT(dna.tonality, 0.6f);

    // The audio is the same, but a pitch confidence of 0.29 is too low: no fundamental is set and
    // no harmonics are measured.
    const auto unsure = buildSourceDna(tone, pitched(57, 0.29f), rate);
    EXPECT_EQ(unsure.fundamentalHz, 0.0f);
    EXPECT_EQ(unsure.harmonicCount, 0);
}

TEST(SourceDnaBuild, DecayRateOfAFallingLevel)
{
    const double rate = 48000.0;
    // Level halves after tau x ln 2 = 0.1 s: the rate is 6 / 0.1 = 60 per second, to one frame.
    const double tau = 0.1 / std::log(2.0);
    // The first 4800 samples are silent, which is exactly five 20 ms frames, so the peak frame
    // starts right where the noise does.
    const auto dna = buildSourceDna(decayingNoise(rate, 48000, tau, 4800), AnalysisResult(), rate);
    // Time is measured in 20 ms frames, so the halving may be seen one frame late, after 0.12 s.
    // That gives 6 / 0.12 = 50 per second, hence the tolerance of 10.
    EXPECT_NEAR(dna.decayRate, 60.0f, 60.0f - 6.0f / 0.12f);
    // 48000 samples in frames of 960 make 50 values, scaled so that the loudest is exactly 1.
    EXPECT_EQ(dna.rmsEnvelope.size(), 50u);
    EXPECT_EQ(*std::max_element(dna.rmsEnvelope.begin(), dna.rmsEnvelope.end()), 1.0f);
}

TEST(SourceDnaBuild, RoleFlagRules)
{
    // Inputs come first, then the seven expected flags in the order of the checks below. Values
    // such as 0.31, 0.51 and 30.1 sit just above a limit, so a small change of a rule shows up.
    // The last two cases both last 2 s, but the one that counts as a loop is not also a one-shot.
    // A harmonic share of 0.5 does not make the first case tonal, as its pitch confidence is 0.
    const struct
    {
        const char* what;
        float percussiveShare, harmonicShare, residualShare, quality, tonality, decay, hitScore;
        double duration;
        float pitchConfidence, tempoConfidence, loopability;
        bool percussive, tonal, noisy, loop, oneShot, strongHit, clearPitch;
    } cases[] = {
        { "percussive by shares", 0.6f, 0.5f, 0.1f, 0.4f, 0.5f, 0, 0, 5, 0, 0, 0, true, false, false, false, false, false, false },
        { "shares but poor separation", 0.6f, 0.5f, 0.1f, 0.35f, 0.5f, 0, 0, 5, 0, 0, 0, false, false, false, false, false, false, false },
        { "short and flat", 0, 0, 0, 0, 0.39f, 0, 0, 0.9, 0, 0, 0, true, false, false, false, true, false, false },
        { "fast decay", 0, 0, 0, 0, 0.5f, 30.1f, 0, 5, 0, 0, 0, true, false, false, false, false, false, false },
        { "tonal by shares", 0.2f, 0.5f, 0.1f, 0.4f, 0.5f, 0, 0, 5, 0.31f, 0, 0, false, true, false, false, false, false, false },
        { "tonal by tonality", 0, 0, 0, 0, 0.61f, 0, 0, 5, 0.41f, 0, 0, false, true, false, false, false, false, false },
        { "noisy residual", 0, 0, 0.36f, 0, 0.5f, 0, 0, 5, 0, 0, 0, false, false, true, false, false, false, false },
        { "loop", 0, 0, 0, 0, 0.5f, 0, 0, 2, 0, 0.51f, 0.51f, false, false, false, true, false, false, false },
        { "strong hit, clear pitch", 0, 0, 0, 0, 0.5f, 0, 0.31f, 2, 0.71f, 0, 0, false, false, false, false, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, so no flag can carry over from the one before.
        SourceDNA dna;
        dna.percussiveShare = c.percussiveShare;
        dna.harmonicShare = c.harmonicShare;
        dna.residualShare = c.residualShare;
        dna.separationQuality = c.quality;
        dna.tonality = c.tonality;
        dna.decayRate = c.decay;
        dna.hitScore = c.hitScore;
        AnalysisResult a;
        a.durationSeconds = c.duration;
        a.pitchConfidence = c.pitchConfidence;
        a.tempoConfidence = c.tempoConfidence;
        a.loopability = c.loopability;
        assignRoleFlags(dna, a);
        EXPECT_EQ(dna.isPercussive, c.percussive);
        EXPECT_EQ(dna.isTonal, c.tonal);
        EXPECT_EQ(dna.isNoisy, c.noisy);
        EXPECT_EQ(dna.isLoop, c.loop);
        EXPECT_EQ(dna.isOneShot, c.oneShot);
        EXPECT_EQ(dna.hasStrongHit, c.strongHit);
        EXPECT_EQ(dna.hasClearPitch, c.clearPitch);
    }
}

TEST(SourceDnaBuild, UsableRanges)
{
    // The range must be longer than 64 samples: 65 passes and 64 does not.
    EXPECT_TRUE(isUsableRange(0, 65, 100));
    EXPECT_FALSE(isUsableRange(0, 64, 100));
    EXPECT_FALSE(isUsableRange(-1, 80, 100));
    EXPECT_FALSE(isUsableRange(10, 101, 100));
    // The range is only 47 samples long, but start + 64 would exceed the largest int, so the rule
    // has to compare without forming that sum in 32 bits.
    EXPECT_FALSE(isUsableRange(2147483600, 2147483647, 2147483647)) << "no overflow in start + 64";
}

TEST(SourceDnaBuild, RealMaterialAndDeterminism)
{
    const double rate = 44100.0;
    const auto beat = test::makeRockBeat(120.0, 8);
    const auto records = runSourceAnalysis(beat, rate);
    // Refers into records, which must therefore stay alive to the end of the test.
    const auto& dna = records.dna;
    EXPECT_GT(dna.segments.size(), 4u);
    EXPECT_GT(dna.percussiveShare, 0.0f);
    std::printf("beat: class %s, %zu segments, loop %d..%d score %.3f, flags loop=%d percussive=%d\n",
                sourceClassName(dna.sourceClass), dna.segments.size(), dna.loopStart, dna.loopEnd, dna.loopScore,
                dna.isLoop, dna.isPercussive);

    // The chain's map (the editor's) keeps no layer buffers, only what is measured of them.
    const auto whole = buildSourceDna(beat, records.analysis, rate);
    EXPECT_EQ(dna.harmonicLayer.getNumSamples(), 0);
    EXPECT_EQ(dna.bodyBlend.getNumSamples(), 0);
    EXPECT_EQ(dna.harmonicShare, whole.harmonicShare);
    EXPECT_EQ(dna.separationQuality, whole.separationQuality);

    // Built again, on several threads at once, and with its tasks spread over threads of their
    // own, the map equals the chain's and its layers those of the first whole build.
    const auto sameAsBefore = [&](const SourceDNA& r, const SourceDNA&) {
        return r.segments.size() == dna.segments.size() && r.loopStart == dna.loopStart
               && r.bodyStart == dna.bodyStart && r.hitEnd == dna.hitEnd && r.rmsEnvelope == dna.rmsEnvelope
               && r.averageSpectrum == dna.averageSpectrum && r.affinity.affinity == dna.affinity.affinity
               && test::bitIdentical(r.harmonicLayer, whole.harmonicLayer)
               && test::bitIdentical(r.transientBlend, whole.transientBlend)
               && test::bitIdentical(r.textureLayer, whole.textureLayer);
    };
    EXPECT_TRUE(test::repeatsExactly([&] { return buildSourceDna(beat, records.analysis, rate); }, sameAsBefore));
    const auto onThreads = test::threadPerTask();
    EXPECT_TRUE(sameAsBefore(buildSourceDna(beat, records.analysis, rate, { allMapLayers, onThreads }), whole));
}
