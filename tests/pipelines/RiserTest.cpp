#include "analysis/SourceDnaBuilder.h"
#include "dsp/BufferOps.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/Units.h"
#include "pipelines/RiserPipeline.h"
#include "render/quality/QualityMeasures.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The Riser: which part of the source it is made of, its tiled bed and end swell, and whole
// renders from drum one-shots, a piano note and a six-channel file: two channels of exactly the
// target length at -3 dBFS, with the pitch rising and the filter sweeping the way the style says.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** Three piano notes by fluidsynth, each stereo, merged into one six-channel file by sox. */
SourceFile sixChannelChord(const TempDir& tmp)
{
    std::vector<std::string> merge { "sox", "-M" };
    for (const int note : { 60, 64, 67 })
        merge.push_back(renderNoteWithFluidsynth(tmp, note, 1.0).getFullPathName().toStdString());
    const auto merged = tmp.file("six.wav");
    merge.push_back(merged.getFullPathName().toStdString());
    runOrFail(merge);
    return readSourceFile(merged);
}

PipelineResult render(const SourceFile& m, const PipelineParams& params)
{
    return probeRender(RiserPipeline {}, m.audio, params, m.sampleRate).result;
}

/** Mean spectral centroid of the mono mix over frames of 4096 samples in [from, to) of the
    length, as shares of it. */
double centroidBetween(const juce::AudioBuffer<float>& audio, double sampleRate, double from, double to)
{
    constexpr int frame = 4096;
    const int n = audio.getNumSamples();
    std::vector<float> mono(frame);
    double sum = 0.0;
    int frames = 0;
    for (int start = static_cast<int>(from * n); start + frame <= static_cast<int>(to * n); start += frame / 2)
    {
        for (int i = 0; i < frame; ++i)
            mono[static_cast<size_t>(i)] = 0.5f * (audio.getSample(0, start + i) + audio.getSample(1, start + i));
        sum += spectralCentroid(mono.data(), frame, sampleRate);
        ++frames;
    }
    return frames > 0 ? sum / frames : 0.0;
}

/** A ramp whose sample i holds i, so a slice tells where it was cut. */
juce::AudioBuffer<float> indexRamp(int length)
{
    juce::AudioBuffer<float> ramp(1, length);
    for (int i = 0; i < length; ++i)
        ramp.setSample(0, i, static_cast<float>(i));
    return ramp;
}
} // namespace

TEST(RiserRegion, HitsTakeTheirToneFirstOthersTheirTexture)
{
    // 1000 Hz: a region must be longer than 60 samples and lie inside the 10,000 samples.
    constexpr double rate = 1000.0;
    const auto buffer = indexRamp(10000);
    struct Case
    {
        const char* name;
        bool percussive;
        int sourceClass;
        std::pair<int, int> tone, body, texture;
        int expectedStart, expectedLength;
    };
    const std::pair<int, int> tone { 100, 400 }, body { 2000, 3000 }, texture { 5000, 9000 };
    const Case cases[] {
        { "tonal source: texture", false, LeadMelodic, tone, body, texture, 5000, 4000 },
        { "texture of 60 samples is unusable: body", false, Vocal, tone, body, { 5000, 5060 }, 2000, 1000 },
        { "body past the end: tone", false, NoSourceClass, tone, { 9000, 10001 }, { 0, 0 }, 100, 300 },
        { "flagged percussive: tone", true, LeadMelodic, tone, body, texture, 100, 300 },
        { "kick: tone", false, Kick, tone, body, texture, 100, 300 },
        { "snare: tone", false, SnareClap, tone, body, texture, 100, 300 },
        { "impact: tone", false, ImpactClass, tone, body, texture, 100, 300 },
        { "hat is not hit-like: texture", false, HatCymbal, tone, body, texture, 5000, 4000 },
        { "hit without a usable tone: texture", true, Kick, { -1, 400 }, body, texture, 5000, 4000 },
        { "nothing usable: whole buffer", true, Kick, { 400, 100 }, { -5, 3000 }, { 9990, 10100 }, 0, 10000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SourceDNA dna;
        dna.isPercussive = c.percussive;
        dna.sourceClass = c.sourceClass;
        for (const auto& [role, range] : { std::pair { RoleTone, c.tone }, { RoleBody, c.body }, { RoleTexture, c.texture } })
        {
            dna.roleRegions[static_cast<size_t>(role)].startSample = range.first;
            dna.roleRegions[static_cast<size_t>(role)].endSample = range.second;
        }
        const auto region = chooseRiserRegion(buffer, dna, rate);
        ASSERT_EQ(region.getNumSamples(), c.expectedLength);
        EXPECT_EQ(region.getSample(0, 0), static_cast<float>(c.expectedStart));
    }
}

TEST(RiserLayers, BedRisesAlongTheOutputAndTheSwellEndsOnItsLastSample)
{
    // A constant layer tiled over 2 s at 1 kHz: fades of 25 ms, the level rising from 0.35 to
    // 1 of the gain, the seams where two copies overlap never silent.
    constexpr double rate = 1000.0;
    juce::AudioBuffer<float> bed(2, 2000);
    bed.clear();
    juce::AudioBuffer<float> ones(1, 300);
    for (int i = 0; i < 300; ++i)
        ones.setSample(0, i, 1.0f);
    tileLayerWithFades(bed, ones, 0.5f, rate);
    EXPECT_EQ(bed.getSample(0, 0), 0.0f);
    EXPECT_NEAR(bed.getSample(1, 150), 0.5f * (0.35f + 0.65f * 150.0f / 1999.0f), 1e-6f);
    EXPECT_NEAR(bed.getSample(0, 1950), 0.5f * (0.35f + 0.65f * 1950.0f / 1999.0f), 1e-6f);
    for (int k = 25; k < 1990; ++k)
        ASSERT_GT(bed.getSample(0, k), 0.5f * 0.35f * 0.99f) << k;
    for (const float gain : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        juce::AudioBuffer<float> untouched(1, 100);
        untouched.clear();
        tileLayerWithFades(untouched, ones, gain, rate);
        addRampedLayer(untouched, ones, 0, gain);
        EXPECT_EQ(peakOf(untouched), 0.0f);
    }

    // The reversed transient of a real kick, placed as the pipeline places it: its last sample
    // lands on the last output sample, under a quadratic fade-in.
    const auto kick = readSourceFile(gmRockKit("Kick-Hard.wav"));
    auto swell = sliceBuffer(kick.audio, 0, 2000);
    swell.reverse(0, swell.getNumSamples());
    juce::AudioBuffer<float> work(2, 44100);
    work.clear();
    addRampedLayer(work, swell, work.getNumSamples() - swell.getNumSamples(), 0.3f);
    EXPECT_EQ(work.getSample(1, 44099), 0.3f * swell.getSample(0, 1999));
    EXPECT_NE(work.getSample(1, 44099), 0.0f);
    EXPECT_EQ(work.getSample(0, 44100 - 2000), 0.0f);
    EXPECT_EQ(work.getMagnitude(0, 0, 44100 - 2000), 0.0f);
    const float halfway = 999.0f / 1999.0f;
    EXPECT_FLOAT_EQ(work.getSample(0, 44100 - 1001), halfway * halfway * 0.3f * swell.getSample(0, 999));
}

TEST(Riser, OddSourcesAndRecipesStayStereoWithSilentEdges)
{
    TempDir tmp;
    struct Case
    {
        const char* name;
        SourceFile source;
        int style, bars, beatsPerBar;
        float intensity = 0.7f;
        bool brokenRecipe = false; // controls and profile values that are not numbers
        int32_t seed = 42;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] {
        { "stereo piano note, Wide", readSourceFile(renderNoteWithFluidsynth(tmp, 60, 1.0)), 2, 1, 3 },
        { "six-channel chord, Psy", sixChannelChord(tmp), 4, 1, 2 },
        { "crash, Uplift, intensity beyond 1", readSourceFile(gmRockKit("Crash-Hard.wav")), 3, 1, 3, 9.0f },
        { "snare, no such style, highest seed", readSourceFile(gmRockKit("Snare-Hard.wav")), 7, 1, 2, 0.7f, false,
          std::numeric_limits<int32_t>::max() },
        { "kick, Cinematic, broken recipe", readSourceFile(gmRockKit("Kick-Hard.wav")), 5, 1, 2, nan, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams params;
        params.styleIndex = c.style;
        params.bars = c.bars;
        params.beatsPerBar = c.beatsPerBar;
        params.intensity = c.intensity;
        params.seed = c.seed;
        if (c.brokenRecipe)
        {
            params.param1 = params.param2 = params.param3 = params.param4 = nan;
            params.profile.spaceGain = params.profile.densityGain = params.profile.widthGain = nan;
            params.profile.toneTilt = params.profile.layerThreshold = nan;
        }
        const auto result = render(c.source, params);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.audio.getNumChannels(), 2);
        EXPECT_EQ(result.audio.getNumSamples(), targetLengthOf(c.source, params));
        EXPECT_TRUE(allSamplesFinite(result.audio));
        // -3 dBFS unless the last 5 ms ramp reached the loudest sample.
        EXPECT_LE(peakOf(result.audio), dbToGain(-3.0f) * 1.000001f);
        EXPECT_GT(peakOf(result.audio), dbToGain(-3.5f));
        EXPECT_EQ(result.audio.getSample(0, 0), 0.0f);
        EXPECT_EQ(result.audio.getSample(1, result.audio.getNumSamples() - 1), 0.0f);
    }
}

TEST(Riser, EveryStyleSweepsItsFilterOpen)
{
    // A held organ chord over five octaves by fluidsynth (steady, from 65 Hz to well above
    // 8 kHz) swept as the riser sweeps its work buffer: the centroid of the late part against
    // the early part, each relative to the dry chord, shows which way the filter moved. Dark
    // opens a low-pass from 2 kHz to 8 kHz, dark yet rising; the others open a high-pass.
    TempDir tmp;
    std::vector<MidiNote> chord;
    for (const int note : { 36, 48, 55, 60, 64, 72, 79, 84 })
        chord.push_back({ note, 0.0, 2.5, 19 });
    double rate = 0.0;
    const auto organ = sliceBuffer(readAudioFile(renderNotesWithFluidsynth(tmp, chord), &rate), 22050, 99225);
    const auto relativeCentroids = [&](const juce::AudioBuffer<float>& audio) {
        return std::pair { centroidBetween(audio, rate, 0.0, 0.2) / centroidBetween(organ, rate, 0.0, 0.2),
                           centroidBetween(audio, rate, 0.8, 1.0) / centroidBetween(organ, rate, 0.8, 1.0) };
    };
    for (int style = 0; style < 6; ++style)
    {
        SCOPED_TRACE(style);
        PipelineParams params;
        params.styleIndex = style;
        params.param1 = 1.0f; // the highest Lift
        auto swept = ownedCopy(organ);
        sweepRiserFilter(swept, params, rate);
        const auto [early, late] = relativeCentroids(swept);
        EXPECT_GT(late, 1.15 * early);
        if (style == RiserDark)
        {
            EXPECT_LT(early, 0.8); // the chord's top held back from the start
        }
    }
}

TEST(Riser, KeepsItsLiftAgainstASourceThatDarkens)
{
    // Four seconds from noise to a 1 kHz tone: the start is darkened by an opening low-pass and
    // the last quarter left as it was. From noise over a 60 Hz hum soon to the hum under a trace
    // of the noise, where no low-pass makes the start darker than the end, the end is thinned as
    // well. A sound that already brightens, or is silent, stays as it is.
    constexpr double rate = 48000.0;
    constexpr int length = 192000, quarter = length / 4;
    const auto noise = makeNoise(length, 2, 7, 0.3f);
    const auto humUnder = [&](float noiseGain) {
        auto mixed = makeSine(60.0, rate, length, 2, 0.5f);
        for (int c = 0; c < 2; ++c)
            mixed.addFrom(c, 0, noise, c, 0, length, noiseGain);
        return mixed;
    };
    // From one sound to the other, the second's share rising as (k / (length - 1))^shape.
    const auto crossfade = [&](const juce::AudioBuffer<float>& from, const juce::AudioBuffer<float>& to, float shape) {
        juce::AudioBuffer<float> out(2, length);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < length; ++k)
            {
                const float t = std::pow(static_cast<float>(k) / (length - 1), shape);
                out.setSample(c, k, (1.0f - t) * from.getSample(c, k) + t * to.getSample(c, k));
            }
        return out;
    };
    const auto centroidRatio = [&](const juce::AudioBuffer<float>& b) {
        return spectralCentroidHz(b, length - quarter, quarter, rate) / spectralCentroidHz(b, 0, quarter, rate);
    };
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> dry;
        bool endKept;
    } darkening[] { { "into a tone", crossfade(noise, makeSine(1000.0, rate, length, 2, 0.5f), 1.0f), true },
                    { "over a hum", crossfade(humUnder(1.0f), humUnder(0.01f), 0.1f), false } };
    for (const auto& d : darkening)
    {
        SCOPED_TRACE(d.name);
        ASSERT_LT(centroidRatio(d.dry), 1.0);
        auto lifted = ownedCopy(d.dry);
        keepRiserLift(lifted, rate);
        EXPECT_GE(centroidRatio(lifted), 1.25);
        EXPECT_EQ(bitIdentical(sliceBuffer(lifted, 3 * quarter, length), sliceBuffer(d.dry, 3 * quarter, length)),
                  d.endKept);
    }

    const auto brightening = crossfade(makeSine(400.0, rate, length, 2, 0.5f), noise, 1.0f);
    auto kept = ownedCopy(brightening);
    keepRiserLift(kept, rate);
    EXPECT_TRUE(bitIdentical(kept, brightening));
    juce::AudioBuffer<float> silent(2, length);
    silent.clear();
    keepRiserLift(silent, rate);
    EXPECT_TRUE(silent.hasBeenCleared());
}

// The pitch rises from the source's own to the ramp's end, 12 semitones plus 12 per unit of
// intensity (half of it in the Dark style): a 220 Hz tone heard along a riser whose Rise Curve
// makes the glide linear in semitones.
TEST(Riser, PitchRisesFromTheSourceToTheRampsEnd)
{
    constexpr double rate = 48000.0;
    const auto tone = makeSine(220.0, rate, 96000, 2, 0.5f);
    for (const int style : { RiserClean, RiserDark })
    {
        SCOPED_TRACE(style);
        PipelineParams params;
        params.bars = 2;
        params.bpm = 120.0f;
        params.styleIndex = style;
        params.intensity = 0.5f;
        params.param4 = 0.0f; // a glide linear in semitones
        const auto result = probeRender(RiserPipeline {}, tone, params, rate).result;
        ASSERT_TRUE(result.ok) << result.message;
        const double end = style == RiserDark ? 9.0 : 18.0;
        const int n = result.audio.getNumSamples();
        for (const double at : { 0.3, 0.6, 0.85 })
        {
            const auto* around = result.audio.getReadPointer(0, static_cast<int>(at * n) - 4096);
            const double heard = dominantFrequency(around, 8192, rate);
            EXPECT_NEAR(heard / (220.0 * std::exp2(end * at / 12.0)), 1.0, 0.06) << at; // within a semitone
        }
    }
}

TEST(Riser, BuildsFromANoteThatDecays)
{
    // A piano note dies away long before the riser's end; the riser still ends well above where
    // it starts.
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 51, 3.0));
    PipelineParams params;
    params.bars = 1;
    params.bpm = 120.0f;
    const auto result = render(note, params);
    ASSERT_TRUE(result.ok) << result.message;
    const auto& audio = result.audio;
    const int quarter = audio.getNumSamples() / 4;
    const auto levelDb = [&](int start) { return gainToDb(rmsLevel(audio, start, quarter)); };
    EXPECT_GT(levelDb(3 * quarter), levelDb(0) + 3.0f);
}
