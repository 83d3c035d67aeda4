/*
 * Pins the figures of the measuring functions with synthetic signals whose right answer is known
 * in advance: sines, clicks, noise bursts, constant levels. The tests first call single measures
 * on a buffer or its mono mix, then run whole records through analyseSource and measureAndClassify
 * and compare them with separate calls, a repaired copy of the input or a second run. Many tests
 * are tables of cases that feed one loop, with the case printed on failure. One SpectrumAnalyzer
 * per test is handed by reference to the spectral measures, so its repeated use is exercised too.
 */
#include "analysis/KeyEstimation.h"
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceMeasurement.h"
#include "analysis/TempoPitch.h"
#include "dsp/MonoMix.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

// The measurement's own figures: input lengths below which each measure has no result, the
// level and envelope rules, the beat grid, loopability, the spectral descriptors, the record for
// empty, silent and broken input, and the same record when the measurements run on threads.
using namespace orvo;
using orvo::test::makeNoise;
using orvo::test::makeSine;

namespace
{
// Samples per second for generated signals and measuring calls, except where a test passes a rate
// of its own.
constexpr double rate = 44100.0;

// Asks value(channel, sample) for one whole channel after another. Every sample gets written,
// which matters because a JUCE buffer built from its two sizes starts with undefined contents.
juce::AudioBuffer<float> generate(int channels, int samples, const std::function<float(int, int)>& value)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, value(c, i));
    return audio;
}

// C4, E4 and G4 at 0.2 each: the sum stays within 0.6, so the chord never passes full scale.
juce::AudioBuffer<float> cMajorChord(int samples)
{
    return generate(1, samples, [](int, int i) {
        float v = 0.0f;
        for (const double hz : { 261.63, 329.63, 392.0 })
            v += 0.2f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        return v;
    });
}

// A single sample of 1 in silence. If the position lies outside the buffer the result is silence,
// not an error.
juce::AudioBuffer<float> click(int samples, int at)
{
    return generate(1, samples, [at](int, int i) { return i == at ? 1.0f : 0.0f; });
}
} // namespace

// A minimum is fixed from both sides: one sample less must give no result and the exact length
// must give one, so a limit moved in either direction fails a check.
TEST(SourceMeasurement, EachMeasureNeedsItsMinimumLength)
{
    // Declared before the table because lambdas in it capture it by reference and run later, in
    // the loop.
    SpectrumAnalyzer analyzer;
    struct Case
    {
        const char* measure;
        int minimum;
        // Builds the signal for a given length, so both lengths of a case get the same kind of
        // sound.
        std::function<juce::AudioBuffer<float>(int)> input;
        // Tells whether the measure gave a result. What counts as none differs: an empty list, a
        // negative key index, a mean of 0 or a low similarity.
        std::function<bool(const juce::AudioBuffer<float>&)> measured;
        double inputRate = rate;
    };
    const auto noise = [](int n) { return makeNoise(n, 1, 7); };
    // Inputs are chosen to succeed at the minimum. For loopability the sine has a period of 64
    // samples, and a quarter of 256 is 64: the tail starts at 192, three whole periods in, and
    // matches the head. For the envelope, 1470 is 44100 / 30, just one frame. For tempo, clicks
    // 3072 samples apart at 8 kHz are 60 * 8000 / 3072 = 156.25 BPM.
    const Case cases[] {
        { "pitch", 2048, [](int n) { return makeSine(440.0, rate, n); },
          [](const auto& a) { return !estimatePitchCandidates(monoMix(a), rate).empty(); } },
        { "key", 4096, cMajorChord, [](const auto& a) { return detectKey(a, rate).keyIndex >= 0; } },
        { "onsets", 4096, [](int n) { return click(n, 2048); },
          [&](const auto& a) { return !detectOnsets(analyzer, monoMix(a), rate).empty(); } },
        { "flux", 4096, noise, [&](const auto& a) { return meanSpectralFlux(analyzer, monoMix(a)) > 0.0f; } },
        { "centroid", 2560, noise, [&](const auto& a) { return meanSpectralCentroid(analyzer, monoMix(a)) > 0.0f; } },
        { "flatness", 2560, noise, [&](const auto& a) { return meanSpectralFlatness(analyzer, monoMix(a)) > 0.0f; } },
        { "envelope", 1470, noise, [](const auto& a) { return computeRmsEnvelopeDb(a, rate).size() == 1; } },
        { "loopability", 256, [](int n) { return makeSine(rate / 64.0, rate, n); },
          [](const auto& a) { return headTailSimilarity(a, rate) > 0.99f; } },
        // 10240 samples are 16 frames; at 8 kHz their lag range reaches down to 156 BPM.
        { "tempo", 10240, [](int n) { return generate(1, n, [](int, int i) { return i % 3072 == 100 ? 1.0f : 0.0f; }); },
          [&](const auto& a) { return !estimateTempoCandidates(analyzer, monoMix(a), 8000.0).empty(); }, 8000.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(c.measured(c.input(c.minimum - 1))) << c.measure << " below " << c.minimum;
        EXPECT_TRUE(c.measured(c.input(c.minimum))) << c.measure << " at " << c.minimum;
    }
}

TEST(SourceMeasurement, OnsetsLieOnTheHitsFromTheFirstSample)
{
    // Decaying noise bursts at known samples, the first at sample 0: each is one onset at its
    // first sample, at any level.
    SpectrumAnalyzer analyzer;
    // The first layout is an even quarter-second pulse that starts with the buffer, where there is
    // no earlier sound to rise from. The second is uneven and starts later, so neither a regular
    // rhythm nor a hit at 0 is needed.
    const std::vector<std::vector<int>> layouts { { 0, 11025, 22050, 33075 }, { 3000, 17011, 40000 } };
    for (const auto& starts : layouts)
        for (const float amplitude : { 0.5f, 0.005f })
        {
            // The two amplitudes are 40 dB apart, so a threshold tied to absolute level would fail
            // one of them.
            const auto noise = makeNoise(60000, 1, 5, amplitude);
            // Bursts add up where they overlap, but 11025 samples after a start the decay has
            // reached exp(-7.35), about 0.0006, so an old burst is almost gone when the next one
            // begins.
            const auto audio = generate(1, 60000, [&](int, int i) {
                float v = 0.0f;
                for (const int start : starts)
                    if (i >= start)
                        v += noise.getSample(0, i) * std::exp(-static_cast<float>(i - start) / 1500.0f);
                return v;
            });
            const auto onsets = detectOnsets(analyzer, monoMix(audio), rate);
            // Stops here on a wrong count, since the loop below indexes the onsets by the number
            // of starts. The positions are then allowed 1 ms, about 44 samples.
            ASSERT_EQ(onsets.size(), starts.size()) << starts.front() << " at " << amplitude;
            for (size_t k = 0; k < starts.size(); ++k)
                EXPECT_NEAR(onsets[k] * rate, starts[k], 0.001 * rate) << starts.front() << " at " << amplitude;
        }
}

TEST(SourceMeasurement, SteadyTonesHaveOneOnsetAndNoTempo)
{
    // A held tone's only event is its entry from the silence before it; the ripple of its
    // frames is neither an onset nor a rhythm.
    SpectrumAnalyzer analyzer;
    // Low, middle and high tones at two levels: the ripple between frames depends on how a period
    // fits into a frame, so one frequency would not be enough.
    for (const double hz : { 55.0, 440.0, 2000.0 })
        for (const float amplitude : { 0.5f, 0.005f })
        {
            const auto tone = monoMix(makeSine(hz, rate, 3 * 44100, 1, amplitude));
            const auto onsets = detectOnsets(analyzer, tone, rate);
            // The count must hold before front() is read, as front() on an empty vector is
            // undefined.
            ASSERT_EQ(onsets.size(), 1u) << hz << " Hz at " << amplitude;
            EXPECT_NEAR(onsets.front(), 0.0f, 0.001f) << hz << " Hz at " << amplitude;
            EXPECT_TRUE(estimateTempoCandidates(analyzer, tone, rate).empty()) << hz << " Hz at " << amplitude;
        }
}

// The peak is the largest absolute sample of any channel, while the RMS is the mean of the
// channels' linear RMS values. For DC 0.5 and -0.25 that is (0.5 + 0.25) / 2 = 0.375, or -8.52 dB;
// averaging the squares instead would give -8.06 dB. A silent channel therefore halves the RMS,
// costing 6.02 dB, and leaves the peak alone.
TEST(SourceMeasurement, LevelsAreOverAllChannels)
{
    struct Case
    {
        const char* name;
        int channels;
        std::function<float(int, int)> value;
        float peakDb, rmsDb;
    };
    // The period is 100 samples, so 44100 samples hold 441 whole periods and the RMS is the
    // amplitude over the square root of 2. The inner lambda copies the amplitude, because it
    // outlives the call that made it.
    const auto sineOf = [](float amplitude) {
        return [amplitude](int, int i) { return amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * i / 100.0 + 0.5)); };
    };
    const Case cases[] {
        { "full-scale sine", 1, sineOf(1.0f), 0.0f, -3.0103f },
        { "DC 0.5 and 0.25", 2, [](int c, int) { return c == 0 ? 0.5f : -0.25f; }, -6.0206f, -8.5194f },
        { "sine left, silent right", 2, [&](int c, int i) { return c == 0 ? sineOf(0.5f)(c, i) : 0.0f; }, -6.0206f, -15.0515f },
        { "silence", 2, [](int, int) { return 0.0f; }, -120.0f, -120.0f },
    };
    for (const auto& c : cases)
    {
        const auto audio = generate(c.channels, 44100, c.value);
        EXPECT_NEAR(peakDb(audio), c.peakDb, 0.01f) << c.name;
        EXPECT_NEAR(meanRmsDb(audio), c.rmsDb, 0.01f) << c.name;
    }
}

TEST(SourceMeasurement, EnvelopeFramesAreAThirtiethOfASecond)
{
    for (const double envelopeRate : { 44100.0, 48000.0, 22050.0 })
    {
        // Whole samples per frame: 1470, 1600 and 735 for the three rates.
        const int frame = static_cast<int>(envelopeRate) / 30;
        // A silent frame, a frame of DC 0.5 and half a frame that is dropped.
        const auto audio = generate(2, frame * 5 / 2, [frame](int, int i) { return i < frame ? 0.0f : 0.5f; });
        const auto envelope = computeRmsEnvelopeDb(audio, envelopeRate);
        // Two and a half frames must give two values; a third would mean that the incomplete frame
        // was measured.
        ASSERT_EQ(envelope.size(), 2u) << envelopeRate;
        // Silence hits the -120 dB floor exactly, with no tolerance. The step to 0.5 falls on the
        // frame border, so a frame of any other length would mix the two levels.
        EXPECT_EQ(envelope[0], -120.0f);
        EXPECT_NEAR(envelope[1], -6.0206f, 0.001f);
    }
}

// Beats are 60 / bpm seconds apart from the first onset on; later onsets do not move them. At 120
// BPM from 0.25 the step is 0.5, and the beat at 1.75 still counts because exactly half a beat,
// 0.25, is left before 2.0. With a duration of 1.2 a beat at 1.0 would need 1.25, so it is
// dropped.
TEST(SourceMeasurement, BeatGridStartsAtTheFirstOnset)
{
    struct Case
    {
        float bpm, confidence;
        std::vector<float> onsets;
        double duration;
        std::vector<float> beats;
    };
    // The last two rows have no grid at all: a tempo of 0 has no beat length, and a first onset at
    // 2.5 lies behind the end at 2.0.
    const Case cases[] {
        { 120.0f, 0.31f, { 0.25f, 0.4f }, 2.0, { 0.25f, 0.75f, 1.25f, 1.75f } },
        { 120.0f, 0.3f, { 0.25f }, 2.0, {} },       // the confidence must exceed 0.3
        { 120.0f, 0.9f, {}, 1.25, { 0.0f, 0.5f, 1.0f } }, // no onset: from 0
        { 120.0f, 0.9f, {}, 1.2, { 0.0f, 0.5f } },  // the last beat needs half a beat of source after it
        { 60.0f, 0.9f, { 1.0f }, 3.0, { 1.0f, 2.0f } },  // none at the duration itself
        // Two bars read a little fast: the ninth beat would fall 17 ms before the end.
        { 120.5f, 0.9f, { 0.0f }, 4.0, { 0.0f, 0.4979253f, 0.9958506f, 1.4937759f, 1.9917012f, 2.4896266f, 2.9875519f, 3.4854772f } },
        { 0.0f, 0.9f, { 0.1f }, 2.0, {} },
        { 90.0f, 0.9f, { 2.5f }, 2.0, {} },
    };
    for (const auto& c : cases)
    {
        const auto beats = beatGrid(c.bpm, c.confidence, c.onsets, c.duration);
        // The size is asserted first because the loop reads the expected beats with the same
        // index.
        ASSERT_EQ(beats.size(), c.beats.size()) << c.bpm << " " << c.confidence;
        for (size_t i = 0; i < beats.size(); ++i)
            EXPECT_NEAR(beats[i], c.beats[i], 1e-5f);
    }
}

// The score is 1 for equal ends and 0 for inverted ones, so opposite polarity is not rated below
// zero and does not count as a match.
TEST(SourceMeasurement, LoopabilityComparesHeadAndTail)
{
    struct Case
    {
        const char* name;
        int samples;
        float tailSign; // the tail repeats the head times this; 0 leaves the noise as it is
        float expected;
    };
    const Case cases[] {
        { "tail repeats the head", 44100, 1.0f, 1.0f },
        { "tail inverts the head", 44100, -1.0f, 0.0f },
        { "300 samples: 75 compared", 300, 1.0f, 1.0f },
        { "255 samples: too short", 255, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto audio = makeNoise(c.samples, 2, 11);
        // The stretch being compared is a quarter of the source, at most 50 ms: 2205 samples for
        // 44100, 75 for 300. The test has to write the same length as the measure reads, or
        // unrelated noise would enter the comparison.
        const int length = std::min(c.samples / 4, static_cast<int>(0.05 * rate));
        // Head and tail cannot overlap, as each is at most a quarter of the buffer, so no sample
        // is read after it was overwritten.
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < length; ++j)
                audio.setSample(ch, c.samples - length + j, c.tailSign * audio.getSample(ch, j));
        EXPECT_NEAR(headTailSimilarity(audio, rate), c.expected, 1e-5f) << c.name;
    }
}

TEST(SourceMeasurement, SpectralDescriptorsOfTonesAndNoise)
{
    SpectrumAnalyzer analyzer;
    // Half a second of tone. With Nyquist at 22050 Hz, 4410 Hz must read 0.2 and 11025 Hz 0.5.
    const auto tone = [](double hz) { return monoMix(makeSine(hz, rate, 22050)); };
    const auto noise = monoMix(makeNoise(22050, 1, 3));
    // The centroid is a fraction of Nyquist.
    EXPECT_NEAR(meanSpectralCentroid(analyzer, tone(4410.0)), 0.2f, 0.01f);
    EXPECT_NEAR(meanSpectralCentroid(analyzer, tone(11025.0)), 0.5f, 0.01f);
    // White noise spreads its energy evenly up to Nyquist, so its centre lies in the middle, the
    // same place as the 11025 Hz tone. Flatness is what tells these two apart.
    EXPECT_NEAR(meanSpectralCentroid(analyzer, noise), 0.5f, 0.02f);
    EXPECT_LT(meanSpectralFlatness(analyzer, tone(1000.0)), 0.05f);
    EXPECT_GT(meanSpectralFlatness(analyzer, noise), 0.5f);
    // A steady tone hardly changes from frame to frame; noise does.
    EXPECT_LT(meanSpectralFlux(analyzer, tone(1000.0)) * 20.0f, meanSpectralFlux(analyzer, noise));
}

// The onsets, the tempo and the spectral means share one pass over the frames; each must come
// out exactly as from a pass of its own.
TEST(SourceMeasurement, SharedFramesGiveWhatSeparatePassesGive)
{
    // 22050 samples, half a second, so the four seconds below hold eight hits.
    const int beat = static_cast<int>(rate / 2.0); // 120 BPM
    const auto noise = makeNoise(4 * static_cast<int>(rate), 1, 11, 0.8f);
    // Each hit is noise that decays over 600 samples, and a steady 110 Hz tone runs underneath.
    // The mix gives the onset, tempo and spectral measures something to find at once.
    const auto groove = generate(1, 4 * static_cast<int>(rate), [&](int, int i) {
        const float hit = std::exp(-static_cast<float>(i % beat) / 600.0f) * noise.getSample(0, i);
        return hit + 0.2f * std::sin(2.0f * juce::MathConstants<float>::pi * 110.0f * static_cast<float>(i) / static_cast<float>(rate));
    });
    SpectrumAnalyzer analyzer;
    const auto r = analyseSource(analyzer, groove, rate);
    const auto mono = monoMix(groove);
    // Without these two checks the comparisons below could pass on empty lists that agree.
    ASSERT_FALSE(r.onsetTimes.empty());
    ASSERT_FALSE(r.tempoCandidates.empty());
    // Exact equality on purpose: the shared pass must do the same arithmetic in the same order,
    // and even a difference in the last bit fails.
    EXPECT_EQ(r.onsetTimes, detectOnsets(analyzer, mono, rate));
    const auto tempo = estimateTempoCandidates(analyzer, mono, rate);
    ASSERT_EQ(r.tempoCandidates.size(), tempo.size());
    for (size_t i = 0; i < tempo.size(); ++i)
    {
        EXPECT_EQ(r.tempoCandidates[i].bpm, tempo[i].bpm);
        EXPECT_EQ(r.tempoCandidates[i].confidence, tempo[i].confidence);
    }
    EXPECT_EQ(r.spectralCentroid, meanSpectralCentroid(analyzer, mono));
    EXPECT_EQ(r.spectralFlatness, meanSpectralFlatness(analyzer, mono));
    EXPECT_EQ(r.spectralFlux, meanSpectralFlux(analyzer, mono));
}

// Unusable input gives the untouched record, not a partly filled one. The empty buffers come with
// 48000, so the 44100 expected below can only be the default and not the rate that was passed in.
TEST(SourceMeasurement, EmptyInputOrBadRateGivesTheDefaultRecord)
{
    SpectrumAnalyzer analyzer;
    const auto tone = makeSine(440.0, rate, 8192, 2);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };
    // NaN has its own row because every ordered comparison with it is false: a test for rate <= 0
    // alone would let it through.
    const Case cases[] {
        { "empty", juce::AudioBuffer<float>(), 48000.0 },
        { "no samples", juce::AudioBuffer<float>(2, 0), 48000.0 },
        { "rate 0", tone, 0.0 },
        { "negative rate", tone, -44100.0 },
        { "NaN rate", tone, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        const auto result = analyseSource(analyzer, c.audio, c.rate);
        EXPECT_EQ(result.sampleRate, 44100.0) << c.name;
        EXPECT_EQ(result.numChannels, 0) << c.name;
        EXPECT_EQ(result.numSamples, 0) << c.name;
        EXPECT_EQ(result.rootNote, -1) << c.name;
        EXPECT_TRUE(result.rmsEnvelopeDb.empty()) << c.name;
        EXPECT_EQ(result.sourceClass, 0) << c.name;
    }
}

TEST(SourceMeasurement, SilenceMeasuresAsSilence)
{
    SpectrumAnalyzer analyzer;
    // Both cases hold only zeros, but clear() also sets JUCE's internal mark that the buffer is
    // silent, which buffer operations may use as a shortcut. The result must not depend on that
    // mark.
    juce::AudioBuffer<float> flaggedClear(2, 441000);
    flaggedClear.clear();
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    const Case cases[] {
        { "zeros", makeSine(440.0, rate, 441000, 2, 0.0f) },
        { "buffer flagged as cleared", flaggedClear },
    };
    for (const auto& c : cases)
    {
        const auto r = analyseSource(analyzer, c.audio, rate);
        EXPECT_EQ(r.numChannels, 2) << c.name;
        EXPECT_EQ(r.numSamples, 441000) << c.name;
        EXPECT_DOUBLE_EQ(r.durationSeconds, 10.0) << c.name;
        EXPECT_EQ(r.peakDb, -120.0f) << c.name;
        EXPECT_EQ(r.rmsDb, -120.0f) << c.name;
        // Ten seconds at 30 frames a second make 300 values, each at the floor.
        EXPECT_EQ(r.rmsEnvelopeDb, std::vector<float>(300, -120.0f)) << c.name;
        EXPECT_TRUE(r.onsetTimes.empty()) << c.name;
        EXPECT_TRUE(r.tempoCandidates.empty()) << c.name;
        EXPECT_TRUE(r.beatTimes.empty()) << c.name;
        // No result has a fixed form per field: 0 for the tempo, -1 for root note and key, and an
        // empty name beside each of those.
        EXPECT_EQ(r.tempoBpm, 0.0f) << c.name;
        EXPECT_EQ(r.rootNote, -1) << c.name;
        EXPECT_TRUE(r.rootNoteName.isEmpty()) << c.name;
        EXPECT_EQ(r.keyIndex, -1) << c.name;
        EXPECT_TRUE(r.keyName.isEmpty()) << c.name;
        EXPECT_EQ(r.spectralCentroid, 0.0f) << c.name;
        EXPECT_EQ(r.spectralFlux, 0.0f) << c.name;
        EXPECT_EQ(r.loopability, 0.0f) << c.name;
        // Every bin holds just the 1e-10 offset, whose geometric and arithmetic means agree.
        EXPECT_NEAR(r.spectralFlatness, 1.0f, 0.01f) << c.name;
        EXPECT_TRUE(r.error.isEmpty()) << c.name;
    }
}

// A bad sample must act exactly like a zero in the same place, so the record of the broken tone is
// compared with that of a copy where those samples are zeroed.
TEST(SourceMeasurement, NonFiniteSamplesMeasureAsZero)
{
    SpectrumAnalyzer analyzer;
    auto broken = makeSine(440.0, rate, 44100, 2);
    auto zeroed = broken;
    for (const int at : { 100, 20000, 30001 })
        for (int c = 0; c < 2; ++c)
        {
            broken.setSample(c, at, at == 20000 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN());
            zeroed.setSample(c, at, 0.0f);
        }
    // The comparisons below also catch a NaN that leaks into a result: NaN equals nothing, itself
    // included, so the check would fail.
    const auto measured = analyseSource(analyzer, broken, rate);
    const auto expected = analyseSource(analyzer, zeroed, rate);
    EXPECT_EQ(measured.peakDb, expected.peakDb);
    EXPECT_EQ(measured.rmsDb, expected.rmsDb);
    EXPECT_EQ(measured.rmsEnvelopeDb, expected.rmsEnvelopeDb);
    EXPECT_EQ(measured.onsetTimes, expected.onsetTimes);
    // A fixed value, 69 being the MIDI note of 440 Hz, so the test cannot pass by both records
    // missing the pitch.
    EXPECT_EQ(measured.rootNote, 69);
    EXPECT_EQ(measured.keyIndex, expected.keyIndex);
    EXPECT_EQ(measured.spectralFlux, expected.spectralFlux);
    EXPECT_EQ(measured.loopability, expected.loopability);
}

TEST(SourceMeasurement, RecordCarriesTheEstimates)
{
    SpectrumAnalyzer analyzer;
    // Middle C for two seconds at 48 kHz, a rate other than the default, so a record that ignored
    // the rate would show a wrong duration, frame count and note.
    const auto audio = makeSine(261.63, 48000.0, 96000, 2);
    const auto r = analyseSource(analyzer, audio, 48000.0);
    EXPECT_EQ(r.sampleRate, 48000.0);
    EXPECT_EQ(r.numChannels, 2);
    EXPECT_EQ(r.numSamples, 96000);
    EXPECT_DOUBLE_EQ(r.durationSeconds, 2.0);
    EXPECT_EQ(r.rmsEnvelopeDb.size(), 60u);
    EXPECT_EQ(r.rootNote, 60);
    EXPECT_EQ(r.rootNoteName, "C4");
    ASSERT_FALSE(r.pitchCandidates.empty());
    // The single confidence belongs to the first candidate, which makes the order of the list
    // matter to readers of the record.
    EXPECT_EQ(r.pitchConfidence, r.pitchCandidates.front().confidence);
    // The name has to match the three key fields stored beside it. Which key a lone tone gets is
    // left open; only that it has a name is required next.
    EXPECT_EQ(r.keyName, keyName({ r.keyIndex, r.keyIsMinor, r.keyConfidence }));
    EXPECT_FALSE(r.keyName.isEmpty());
    EXPECT_GT(r.loopability, 0.0f);
}

// The measurements run as tasks side by side: every field comes out as from one thread, and the
// class read from them too.
TEST(SourceMeasurement, MeasurementsOnThreadsGiveTheSameRecord)
{
    // The same beat goes through both runs, which differ only in the third argument that decides
    // how the tasks are run.
    const auto beat = test::makeRockBeat(120.0, 4);
    const auto alone = measureAndClassify(beat, rate);
    const auto onThreads = measureAndClassify(beat, rate, test::threadPerTask());
    const auto& a = alone.analysis;
    const auto& t = onThreads.analysis;
    EXPECT_EQ(t.peakDb, a.peakDb);
    EXPECT_EQ(t.rmsDb, a.rmsDb);
    EXPECT_EQ(t.rmsEnvelopeDb, a.rmsEnvelopeDb);
    EXPECT_EQ(t.onsetTimes, a.onsetTimes);
    EXPECT_EQ(t.beatTimes, a.beatTimes);
    EXPECT_EQ(t.tempoBpm, a.tempoBpm);
    EXPECT_EQ(t.tempoConfidence, a.tempoConfidence);
    ASSERT_EQ(t.tempoCandidates.size(), a.tempoCandidates.size());
    // Compares raw bytes, which is stricter than ==: 0.0 and -0.0 would differ, and so would any
    // padding. The sizes are asserted first, so the index is valid in both lists.
    for (size_t i = 0; i < a.tempoCandidates.size(); ++i)
        EXPECT_EQ(std::memcmp(&t.tempoCandidates[i], &a.tempoCandidates[i], sizeof(TempoCandidate)), 0);
    ASSERT_EQ(t.pitchCandidates.size(), a.pitchCandidates.size());
    for (size_t i = 0; i < a.pitchCandidates.size(); ++i)
    {
        EXPECT_EQ(t.pitchCandidates[i].midiNote, a.pitchCandidates[i].midiNote);
        EXPECT_EQ(t.pitchCandidates[i].frequencyHz, a.pitchCandidates[i].frequencyHz);
        EXPECT_EQ(t.pitchCandidates[i].confidence, a.pitchCandidates[i].confidence);
    }
    EXPECT_EQ(t.rootNote, a.rootNote);
    EXPECT_EQ(t.rootNoteName, a.rootNoteName);
    EXPECT_EQ(t.keyIndex, a.keyIndex);
    EXPECT_EQ(t.keyIsMinor, a.keyIsMinor);
    EXPECT_EQ(t.keyConfidence, a.keyConfidence);
    EXPECT_EQ(t.spectralCentroid, a.spectralCentroid);
    EXPECT_EQ(t.spectralFlatness, a.spectralFlatness);
    EXPECT_EQ(t.spectralFlux, a.spectralFlux);
    EXPECT_EQ(t.loopability, a.loopability);
    // The class is worked out from the measurements, so these two show that it also sees finished
    // values when the tasks run side by side.
    EXPECT_EQ(onThreads.classification.bestClass, alone.classification.bestClass);
    EXPECT_EQ(onThreads.classification.scores, alone.classification.scores);
}
