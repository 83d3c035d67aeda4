#include "pipelines/DownerPipeline.h"
#include "render/quality/QualityMeasures.h"
#include "pipelines/RenderLength.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The Downer: exactly the target length, its channel counts, a pitch that glides down by the
// Drop macro and the style, and a sub that falls from an octave below the folded root.
using namespace orvo;
using namespace orvo::test;

namespace
{
PipelineParams downer(int style, float drop, float sub)
{
    PipelineParams params;
    params.bars = 1;
    params.bpm = 120.0f;
    params.styleIndex = style;
    params.param1 = drop;
    params.param3 = sub;
    params.param4 = 0.0f; // a small, steady room keeps the pitch readable
    return params;
}

/** Frequency of the strongest bin between lo and hi Hz in a window starting at `start`. */
double strongestBetween(const juce::AudioBuffer<float>& audio, int start, int window, double sampleRate, double lo,
                        double hi)
{
    const auto spectrum = magnitudeSpectrum(audio.getReadPointer(0, start), window);
    const double binHz = sampleRate / window;
    auto best = static_cast<size_t>(lo / binHz);
    for (auto k = best; k <= static_cast<size_t>(hi / binHz); ++k)
        if (spectrum[k] > spectrum[best])
            best = k;
    return static_cast<double>(best) * binHz;
}
} // namespace

TEST(DownerPipeline, KeepsMoreThanTwoChannelsUnlessCinematicAtAnOddTempo)
{
    // The kick on four channels at different levels, at a tempo whose length is not a whole
    // number of samples.
    const auto kick = readSourceFile(gmRockKit("Kick-Hard.wav"));
    const auto four = spreadOverChannels(kick.audio, 4, 0.2f);
    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>& source;
        int style;
        int channels;
    };
    const Case cases[] {
        { "four channels stay four", four, 3, 4 },
        { "Cinematic is always stereo", four, 5, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = downer(c.style, 0.5f, 0.5f);
        params.bpm = 127.0f;
        PipelineResult scratch;
        const int expected = computeTargetLength(c.source, params, kick.sampleRate, scratch);
        ASSERT_EQ(expected, 83338); // 4 beats at 127 BPM, 44.1 kHz: 83338.58 samples
        const auto result = probeRender(DownerPipeline {}, c.source, params, kick.sampleRate).result;
        expectResultShape(result, expected, c.channels, -3.0f, 0.5f);
    }
}

TEST(DownerPipeline, GlidesDownByTheDropAndTheStyle)
{
    // A steady 1760 Hz tone, so that the measured pitch is the glide alone: it falls along
    // u^(2^0.5) to 4.32 semitones down (Smooth, no drop) or 31 semitones down (Deep, full drop).
    constexpr double rate = 48000.0;
    const auto tone = makeSine(1760.0, rate, 96000, 1, 0.5f);
    struct Case
    {
        int style;
        float drop;
        double semitones;
    };
    for (const auto& c : { Case { 0, 0.0f, -4.32 }, Case { 2, 1.0f, -31.0 } })
    {
        SCOPED_TRACE(c.style);
        const auto result = probeRender(DownerPipeline {}, tone, downer(c.style, c.drop, 0.0f), rate).result;
        ASSERT_TRUE(result.ok) << result.message;
        ASSERT_EQ(result.audio.getNumSamples(), 96000);
        const int window = 4096;
        // Past the middle, where the Deep style's sub has ended. The pitch shifter takes each
        // frame's shift at the frame's start, half of its 4096 points before the window's centre.
        for (const double u : { 0.6, 0.75, 0.9 })
        {
            const int start = static_cast<int>(u * 96000) - window / 2;
            const double shiftedAt = u - 2048.0 / 96000.0;
            const double expected = 1760.0 * std::pow(2.0, c.semitones * std::pow(shiftedAt, std::sqrt(2.0)) / 12.0);
            const double measured = dominantFrequency(result.audio.getReadPointer(0, start), window, rate);
            EXPECT_NEAR(12.0 * std::log2(measured / expected), 0.0, 0.3) << u << ": " << measured << " Hz";
        }
    }
}

TEST(DownerPipeline, SubFallsFromAnOctaveBelowTheFoldedRoot)
{
    // A piano C5 (MIDI 72) is folded to 48: the sub starts at or below 65.4 Hz and falls, where an
    // unfolded root would hold a steady 150 Hz.
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 72, 1.0));
    const auto analysis = measureAndClassify(note.audio, note.sampleRate).analysis;
    ASSERT_EQ(analysis.rootNote, 72);
    const auto params = downer(4, 0.5f, 1.0f); // Sub-Heavy, full sub
    const std::atomic<bool> cancel { false };
    const auto drop = DownerPipeline {}.process(note.audio, analysis, params, note.sampleRate, cancel, {}).audio;
    const int window = 8192;
    const double early = strongestBetween(drop, 2048, window, note.sampleRate, 20.0, 200.0);
    const double later = strongestBetween(drop, 30000, window, note.sampleRate, 20.0, 200.0);
    EXPECT_LE(early, 65.4 + note.sampleRate / window);
    EXPECT_GT(early, 50.0);
    EXPECT_LT(later, early - 5.0);
}

TEST(DownerPipeline, AQuietRecordingFallsLikeALoudOne)
{
    // The sub is set against a source at full scale and follows the source's peak: a piano note
    // at -1 dBFS and the same note 20 dB down make the same fall, not, for the quiet one, a bare
    // sub with a trace of the piano.
    TempDir tmp;
    auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 60, 1.0));
    normalisePeakDb(note.audio, -1.0f);
    auto quiet = ownedCopy(note.audio);
    quiet.applyGain(0.1f);
    const auto params = downer(0, 0.5f, 1.0f);
    const std::atomic<bool> cancel { false };
    const auto fall = [&](const juce::AudioBuffer<float>& source) {
        const auto analysis = measureAndClassify(source, note.sampleRate).analysis;
        return DownerPipeline {}.process(source, analysis, params, note.sampleRate, cancel, {}).audio;
    };
    EXPECT_GT(waveformCorrelation(fall(note.audio), fall(quiet)), 0.99f);

    // C4 folds to C3: the sub falls from C2 (65.4 Hz) by 6.24 semitones, 3 and three tenths of the
    // Smooth glide's 10.8. E1 stays: from 20.6 Hz to the 15 Hz floor.
    EXPECT_NEAR(downerSubDropEndHz(params, 60), 65.406f * std::exp2(-6.24f / 12.0f), 0.01f);
    EXPECT_NEAR(downerSubDropEndHz(params, 28), 15.0f, 0.01f);
    EXPECT_EQ(downerSubDropEndHz(downer(0, 0.5f, 0.0f), 60), 0.0f); // no sub at all
}
