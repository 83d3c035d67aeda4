#include "analysis/SourceDnaBuilder.h"
#include "dsp/Filters.h"
#include "pipelines/RenderLength.h"
#include "pipelines/WhooshPipeline.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The Whoosh and the Reverse Swell: the bell and the rising envelope with their figures, the
// low-pass sweep of the styles, the layer taken at its exact thresholds, onsets moved into the
// material that is stretched, and the channel counts with and without the stereo stage.
using namespace orvo;
using namespace orvo::test;

namespace
{
PipelineParams whoosh(bool reverse, int style, float speed)
{
    PipelineParams params;
    params.bars = 1;
    params.bpm = 120.0f;
    params.targetVariant = reverse ? VariantReverseSwell : VariantWhoosh;
    params.styleIndex = style;
    params.param1 = speed;
    return params;
}

/** The envelope alone: applyWhooshEnvelope on a buffer of ones. */
std::vector<float> envelopeOf(const PipelineParams& params, int length, double sampleRate)
{
    juce::AudioBuffer<float> ones(1, length);
    for (int k = 0; k < length; ++k)
        ones.setSample(0, k, 1.0f);
    applyWhooshEnvelope(ones, params, sampleRate);
    return { ones.getReadPointer(0), ones.getReadPointer(0) + length };
}

int loudestIndex(const std::vector<float>& values)
{
    return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}
} // namespace

TEST(WhooshPipeline, WhooshBellPeaksWhereTheSpeedAndStyleSay)
{
    // T = N - 1 = 10000, so sample k sits at k / 10000 of the length.
    constexpr int length = 10001;
    struct Case
    {
        const char* name;
        int style;
        float speed, textureGain;
        double centre;
        std::vector<std::pair<int, double>> figures; // sample, envelope
    };
    const Case cases[] {
        // Fast: 1 at 38 %, about 0.09 at 10 % and 0.05 at 70 %.
        { "Fast", 3, 0.5f, 1.0f, 0.38, { { 3800, 1.0 }, { 1000, 0.0933 }, { 7000, 0.0452 } } },
        { "Noise", 5, 0.0f, 1.0f, 0.72, { { 7200, 1.0 }, { 3800, std::exp(-std::pow(0.34 * 3.0, 2.0)) } } },
        { "Clean by the speed", 0, 0.5f, 1.0f, 0.75, { { 0, std::exp(-std::pow(0.75 * 3.0, 2.0)) } } },
        { "texture gain moves it earlier", 0, 0.5f, 2.0f, 0.70, {} },
        { "limited to 0.82", 1, 1.0f, 0.0f, 0.82, {} },
        { "limited to 0.25", 3, 0.5f, 4.0f, 0.25, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = whoosh(false, c.style, c.speed);
        params.profile.textureGain = c.textureGain;
        const auto envelope = envelopeOf(params, length, 48000.0);
        EXPECT_NEAR(loudestIndex(envelope), c.centre * 10000.0, 1.0);
        for (const auto& [sample, value] : c.figures)
            EXPECT_NEAR(envelope[static_cast<size_t>(sample)], value, 5e-4) << sample;
    }
}

namespace
{
/** Energy of channel 0 in a band around `hz` over [from, to) of the buffer's length. */
double bandEnergy(const juce::AudioBuffer<float>& audio, double sampleRate, float hz, double from, double to)
{
    const auto band = BiquadFilter {}.process(audio, { BandPass, hz, 1.0f }, sampleRate);
    const int n = band.getNumSamples();
    const int start = static_cast<int>(from * n), end = static_cast<int>(to * n);
    const double rms = rmsOf(band.getReadPointer(0, start), end - start);
    return rms * rms;
}
} // namespace

// The low-pass opens over the length from its style's start to its end: against the same whoosh
// without the sweep (a Filter of 0.05 or less), 3 kHz is held back early and passes late in the
// Clean style (200 Hz to 8480 Hz), and is still held back late in the Dark one (90 Hz to 1440 Hz).
TEST(WhooshPipeline, FilterSweepOpensFromTheStylesStartToItsEnd)
{
    constexpr double rate = 48000.0;
    const auto noise = makeNoise(48000, 1, 7);
    const auto render = [&](int style, float filter) {
        auto params = whoosh(false, style, 0.5f);
        params.param2 = filter;
        const auto result = probeRender(WhooshPipeline {}, noise, params, rate).result;
        EXPECT_TRUE(result.ok) << result.message;
        return result.audio;
    };
    // What the sweep leaves of 3 kHz over part of the length, measured against 100 Hz, which
    // every cutoff of these parts passes, so that the final level takes no part.
    const auto left = [&](const juce::AudioBuffer<float>& swept, const juce::AudioBuffer<float>& open, double from,
                          double to) {
        const auto ratio = [&](float hz) {
            return bandEnergy(swept, rate, hz, from, to) / bandEnergy(open, rate, hz, from, to);
        };
        return ratio(3000.0f) / ratio(100.0f);
    };
    const auto clean = render(0, 0.06f), cleanOpen = render(0, 0.05f);
    EXPECT_LT(left(clean, cleanOpen, 0.05, 0.2), 0.3) << "early: a cutoff near 1 kHz";
    EXPECT_GT(left(clean, cleanOpen, 0.75, 0.9), 0.45) << "late: a cutoff near 7 kHz";
    const auto dark = render(2, 0.06f), darkOpen = render(2, 0.05f);
    EXPECT_LT(left(dark, darkOpen, 0.75, 0.9), 0.3) << "late: a cutoff near 1.2 kHz";
    EXPECT_TRUE(bitIdentical(render(0, 0.0f), cleanOpen)) << "no sweep at all up to 0.05";
}

TEST(WhooshPipeline, ReverseSwellRisesToTwelveMillisecondsBeforeTheEndAndStopsDead)
{
    // At 48 kHz the fall lasts R = 576 samples: full level at N - R, 0 on the last sample.
    constexpr double rate = 48000.0;
    constexpr int length = 96000, fall = 576;
    struct Case
    {
        int style;
        float curve;
        double exponent;
    };
    for (const auto& c : { Case { 0, 0.0f, 1.2 }, Case { 0, 1.0f, 4.2 }, Case { 3, 0.5f, 4.2 } })
    {
        SCOPED_TRACE(c.exponent);
        const auto envelope = envelopeOf(whoosh(true, c.style, c.curve), length, rate);
        const double last = length - 1;
        EXPECT_EQ(loudestIndex(envelope), length - fall);
        EXPECT_NEAR(envelope[length - fall], std::pow((length - fall) / last, c.exponent), 1e-5);
        EXPECT_NEAR(envelope[length / 2], std::pow((length / 2) / last, c.exponent), 1e-5);
        // Half-way down the fall: 287 of its 575 steps remain.
        EXPECT_NEAR(envelope[length - fall / 2], std::pow((length - fall / 2) / last, c.exponent) * 287.0 / 575.0, 1e-5);
        EXPECT_EQ(envelope.front(), 0.0f);
        EXPECT_EQ(envelope.back(), 0.0f);
    }

    // Through the whole pipeline, from a real kick: silent at both ends, loudest near the end.
    const auto kick = readSourceFile(gmRockKit("Kick-Hard.wav"));
    const auto swell = probeRender(WhooshPipeline {}, kick.audio, whoosh(true, 0, 0.5f), kick.sampleRate).result;
    ASSERT_TRUE(swell.ok) << swell.message;
    const int n = swell.audio.getNumSamples();
    for (int ch = 0; ch < swell.audio.getNumChannels(); ++ch)
    {
        EXPECT_EQ(swell.audio.getSample(ch, 0), 0.0f);
        EXPECT_EQ(swell.audio.getSample(ch, n - 1), 0.0f);
    }
    EXPECT_GT(swell.audio.getMagnitude(n * 7 / 8, n / 8), 4.0f * swell.audio.getMagnitude(0, n / 2));
}

TEST(WhooshPipeline, TakesTheLayerTheProfileAsksForAtItsExactThresholds)
{
    SourceDNA dna;
    dna.usedFallbackSplit = false;
    dna.separationQuality = 0.6f;
    dna.residualShare = 0.03f;
    dna.residualLayer.setSize(1, 300);
    dna.textureLayer.setSize(1, 300);
    dna.bodyBlend.setSize(1, 300);
    const auto choice = [&](int layerMode, void (*change)(SourceDNA&)) {
        auto changed = dna;
        change(changed);
        PipelineParams params;
        params.profile.layerMode = layerMode; // threshold 0.5
        return chooseWhooshLayer(changed, params);
    };
    const auto same = [](SourceDNA&) {};
    EXPECT_EQ(choice(3, same), WhooshLayer::Texture); // a residual share of exactly 0.03 is not enough
    EXPECT_EQ(choice(3, [](SourceDNA& d) { d.residualShare = 0.0301f; }), WhooshLayer::Residual);
    EXPECT_EQ(choice(3, [](SourceDNA& d) { d.residualShare = 0.5f, d.residualLayer.setSize(1, 256); }),
              WhooshLayer::Texture);
    EXPECT_EQ(choice(6, [](SourceDNA& d) { d.residualShare = 0.5f; }), WhooshLayer::Texture);
    EXPECT_EQ(choice(6, [](SourceDNA& d) { d.textureLayer.setSize(1, 256); }), WhooshLayer::Body);
    EXPECT_EQ(choice(0, same), WhooshLayer::Body);
    EXPECT_EQ(choice(0, [](SourceDNA& d) { d.bodyBlend.setSize(1, 256); }), WhooshLayer::None);
    EXPECT_EQ(choice(3, [](SourceDNA& d) { d.separationQuality = 0.5f; }), WhooshLayer::None);
    EXPECT_EQ(choice(3, [](SourceDNA& d) { d.usedFallbackSplit = true; }), WhooshLayer::None);
}

TEST(WhooshPipeline, RendersTheLayerItChose)
{
    // A real piano note's map with its residual layer replaced by a 300 Hz tone and its texture
    // layer by a 1200 Hz tone: the residual share decides which one the whoosh is made of.
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 60, 1.0));
    const auto analysis = measureAndClassify(note.audio, note.sampleRate).analysis;
    auto dna = buildSourceDna(note.audio, analysis, note.sampleRate);
    const int length = note.audio.getNumSamples();
    dna.usedFallbackSplit = false;
    dna.separationQuality = 1.0f;
    dna.residualLayer = makeSine(300.0, note.sampleRate, length, 2);
    dna.textureLayer = makeSine(1200.0, note.sampleRate, length, 2);
    auto params = whoosh(false, 0, 0.5f);
    params.param2 = 0.0f; // no low-pass
    params.profile.layerMode = 3;
    params.profile.characterAmount = 0.0f;
    for (const auto& [share, hz] : { std::pair { 0.03f, 1200.0 }, std::pair { 0.2f, 300.0 } })
    {
        SCOPED_TRACE(share);
        dna.residualShare = share;
        const std::atomic<bool> cancel { false };
        const auto result = WhooshPipeline {}.processWithMap(note.audio, analysis, dna, params, note.sampleRate, cancel, {});
        ASSERT_TRUE(result.ok) << result.message;
        const int middle = result.audio.getNumSamples() * 3 / 4 - 4096;
        EXPECT_NEAR(dominantFrequency(result.audio.getReadPointer(0, middle), 8192, note.sampleRate), hz, 10.0);
    }
}

TEST(WhooshPipeline, OnsetsAreMovedIntoTheStretchedMaterial)
{
    std::vector<SourceSegment> segments(4);
    for (size_t i = 0; i < segments.size(); ++i)
        segments[i].startSample = static_cast<int32_t>(i) * 3000; // 0, 3000, 6000, 9000
    // A texture slice from 2000 to 8000 holds the onsets at 3000 and 6000, now at 1000 and 4000.
    EXPECT_EQ(onsetsInMaterial(segments, 2000, 6000), (std::vector<int> { 1000, 4000 }));
    EXPECT_EQ(onsetsInMaterial(segments, 0, 12000), (std::vector<int> { 0, 3000, 6000, 9000 }));
    EXPECT_EQ(onsetsInMaterial(segments, 0, 9000), (std::vector<int> { 0, 3000, 6000 }));
    EXPECT_TRUE(onsetsInMaterial(segments, 9001, 500).empty());
}

TEST(WhooshPipeline, ChannelsFollowTheStereoStage)
{
    // A real kick on six channels at different levels; 1 bar at 127 BPM, 44.1 kHz.
    const auto kick = readSourceFile(gmRockKit("Kick-Hard.wav"));
    const auto six = spreadOverChannels(kick.audio, 6, 0.1f);
    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>& source;
        bool reverse;
        int style;
        float width;
        int channels;
    };
    const Case cases[] {
        { "six channels without the stereo stage", six, false, 0, 0.2f, 6 },
        { "six channels, Reverse Swell", six, true, 1, 0.0f, 6 },
        { "six channels through the stereo stage", six, false, 0, 0.21f, 2 },
        { "Wide always has the stereo stage", six, true, 4, 0.0f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = whoosh(c.reverse, c.style, 0.5f);
        params.bpm = 127.0f;
        params.param4 = c.width;
        PipelineResult scratch;
        const int expected = computeTargetLength(c.source, params, kick.sampleRate, scratch);
        ASSERT_EQ(expected, 83338); // 4 beats at 127 BPM, 44.1 kHz: 83338.58 samples
        const auto result = probeRender(WhooshPipeline {}, c.source, params, kick.sampleRate).result;
        expectResultShape(result, expected, c.channels, -3.0f, 0.5f);
    }
}
