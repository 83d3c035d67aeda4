#include "pipelines/AtmospherePipeline.h"
#include "pipelines/RenderLength.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The Atmosphere and the Ambience Loop: the style map renders the same bits, every loop closes
// on itself, the pulse follows the loop grid, the pad sits on the locked root, and a locked key
// moves the material by at most six semitones.
using namespace orvo;
using namespace orvo::test;

namespace
{
PipelineParams atmosphere(int variant, int style)
{
    PipelineParams params;
    params.bars = 1;
    params.bpm = 160.0f;
    params.targetVariant = variant;
    params.styleIndex = style;
    return params;
}

/** Summed magnitude within about a semitone either side of hz in a 32768-point spectrum. */
double bandLevel(const std::vector<double>& spectrum, double hz, double sampleRate)
{
    const double bin = sampleRate / 32768.0;
    double sum = 0.0;
    for (auto k = static_cast<size_t>(hz * 0.944 / bin); k <= static_cast<size_t>(hz * 1.06 / bin); ++k)
        sum += spectrum[k];
    return sum;
}
} // namespace

TEST(AtmospherePipeline, AmbienceStylesRenderThroughTheirAtmosphereStyleAndLoopSeamlessly)
{
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 57, 1.0, 48)); // strings
    const auto analysis = measureAndClassify(note.audio, note.sampleRate).analysis;
    const auto render = [&](int variant, int style) {
        const std::atomic<bool> cancel { false };
        auto result = AtmospherePipeline {}.process(note.audio, analysis, atmosphere(variant, style), note.sampleRate,
                                                    cancel, {});
        EXPECT_TRUE(result.ok) << result.message;
        return std::move(result.audio);
    };
    const auto dark = render(VariantNone, 1);
    EXPECT_TRUE(bitIdentical(render(VariantAmbienceLoop, 4), dark)); // "Deep"
    const auto soft = render(VariantNone, 0);
    EXPECT_TRUE(bitIdentical(render(VariantAmbienceLoop, 0), soft)); // "Organic"
    EXPECT_FALSE(bitIdentical(render(VariantAmbienceLoop, 2), soft)); // "Tape" drives it

    PipelineResult scratch;
    const int length = computeTargetLength(note.audio, atmosphere(VariantNone, 0), note.sampleRate, scratch);
    for (const auto* loop : { &dark, &soft })
    {
        ASSERT_EQ(loop->getNumChannels(), 2);
        ASSERT_EQ(loop->getNumSamples(), length);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(loop->getSample(ch, 0), loop->getSample(ch, length - 1));
        EXPECT_NEAR(20.0 * std::log10(peakOf(*loop)), -3.0, 1e-4);
    }
}

TEST(AtmospherePipeline, PulseFollowsTheLoopGrid)
{
    // 120 BPM at 48 kHz in sixteenths: steps of 6000 samples; the 4x4 pattern accents every
    // fourth. With no hat swell an accented step holds 1, the others the floor
    // 1 - ((1 - 0.82) x 0.42 + 0.1) + 0.18 x 0.24 = 0.8676.
    constexpr double rate = 48000.0;
    PipelineParams params;
    params.bpm = 120.0f;
    params.rhythmDivision = 1;
    params.loopPattern = 1;
    params.hatPerc = 0.0f;
    params.swing = 0.0f;
    const auto pulse = [&](const PipelineParams& p) {
        juce::AudioBuffer<float> ones(2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(ones.getWritePointer(ch), 1.0f, 48000);
        applyPatternPulse(ones, p, rate);
        EXPECT_EQ(ones.getSample(0, 12345), ones.getSample(1, 12345));
        return ones;
    };
    const auto straight = pulse(params);
    for (int step = 0; step < 8; ++step)
        EXPECT_NEAR(straight.getSample(0, step * 6000 + 5000), step % 4 == 0 ? 1.0 : 0.8676, 1e-4) << step;
    EXPECT_NEAR(straight.getSample(0, 6000 + 48), 1.0 - 0.1324 * (1.0 - std::exp(-0.5)), 2e-3) << "2 ms smoothing";

    // Full swing: every odd step starts 0.45 of a step late, so the accent lasts longer.
    params.swing = 1.0f;
    const auto swung = pulse(params);
    EXPECT_NEAR(swung.getSample(0, 6000 + 2500), 1.0, 1e-4);
    EXPECT_NEAR(swung.getSample(0, 6000 + 5900), 0.8676, 1e-4);

    // Full hat swell: the accent rises to 1 at 0.28 of the step and settles at 0.94.
    params.swing = 0.0f;
    params.hatPerc = 1.0f;
    params.rhythmDivision = 1;
    const auto swell = pulse(params);
    EXPECT_NEAR(swell.getSample(0, 24000 + 1667), 1.0, 2e-3);
    EXPECT_NEAR(swell.getSample(0, 24000 + 5000), 0.94, 1e-4);
}

TEST(AtmospherePipeline, PadSitsOnTheLockedRootOrTheSourcePitch)
{
    struct Case
    {
        const char* name;
        int keyMode, recipeRoot, sourceRoot;
        float sourceHz;
        double padHz;
    };
    const Case cases[] {
        { "locked to A3", 2, 57, 50, 146.83f, 220.0 },
        { "locked to A6, folded down", 2, 93, -1, 0.0f, 440.0 },
        { "locked without a recipe root: the source", 2, -1, 50, 146.83f, 146.83 },
        { "no pitch and no root: C4", 0, -1, -1, 0.0f, 261.63 },
        { "the source's pitch, folded down", 0, 57, 83, 987.77f, 246.94 },
        { "the source's pitch, folded up", 0, -1, 31, 49.0f, 98.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SourceDNA dna;
        dna.rootNote = c.sourceRoot;
        dna.fundamentalHz = c.sourceHz;
        PipelineParams params;
        params.keyMode = c.keyMode;
        params.rootNote = c.recipeRoot;
        EXPECT_NEAR(padPitchHz(dna, params), c.padHz, 0.01);
    }
}

TEST(AtmospherePipeline, LockedKeyMovesTheMaterialAtMostSixSemitones)
{
    for (int root = 0; root < 128; root += 7)
        for (float hz = 20.5f; hz < 8000.0f; hz *= 1.37f)
        {
            const float shift = foldedKeyShift(hz, root);
            EXPECT_LE(std::abs(shift), 6.0f) << hz << " Hz to " << root;
            const double landsOn = 69.0 + 12.0 * std::log2(hz / 440.0) + shift;
            EXPECT_NEAR(std::remainder(landsOn - root, 12.0), 0.0, 1e-3) << hz << " Hz to " << root;
        }
    EXPECT_NEAR(foldedKeyShift(55.0f, 60), 3.0f, 1e-4);
    EXPECT_EQ(foldedKeyShift(20.0f, 60), 0.0f);

    // A real acoustic bass A1 (55 Hz) locked to C4 goes up three semitones to C2, not 27 to C4:
    // its C2 stands out against A1, where the full distance would leave almost nothing below
    // the pad's C4.
    TempDir tmp;
    const auto bass = readSourceFile(renderNoteWithFluidsynth(tmp, 33, 2.0, 32));
    const auto analysis = measureAndClassify(bass.audio, bass.sampleRate).analysis;
    ASSERT_EQ(analysis.rootNote, 33);
    auto params = atmosphere(VariantNone, 3); // Drone: voices on the root and its octave
    params.bpm = 120.0f;
    params.keyMode = 2;
    params.rootNote = 60;
    const std::atomic<bool> cancel { false };
    const auto result = AtmospherePipeline {}.process(bass.audio, analysis, params, bass.sampleRate, cancel, {});
    ASSERT_TRUE(result.ok) << result.message;
    const auto spectrum = magnitudeSpectrum(result.audio.getReadPointer(0, 20000), 32768);
    const double c2 = bandLevel(spectrum, 65.41, bass.sampleRate);
    EXPECT_GT(c2, 4.0 * bandLevel(spectrum, 55.0, bass.sampleRate));
    EXPECT_GT(c2, 0.25 * bandLevel(spectrum, 261.63, bass.sampleRate));
}

TEST(AtmospherePipeline, RegionsJoinInListOrder)
{
    juce::AudioBuffer<float> ramp(2, 2000);
    for (int i = 0; i < 2000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ramp.setSample(ch, i, static_cast<float>(i + 10000 * ch));
    PipelineParams params;
    params.useSourceRegion = true;
    params.regionCount = 4;
    params.regions = { {
        { true, 1500, 1800, 1.0f },  // 300 samples
        { true, 100, 356, 1.0f },    // 256: too short
        { false, 0, 1000, 1.0f },    // not enabled
        { true, 1200, 99999, 1.0f }, // limited to the end: 800
    } };
    const auto joined = collectRegionMaterial(ramp, params);
    ASSERT_EQ(joined.getNumChannels(), 2);
    ASSERT_EQ(joined.getNumSamples(), 1100);
    EXPECT_EQ(joined.getSample(0, 0), 1500.0f);
    EXPECT_EQ(joined.getSample(0, 299), 1799.0f);
    EXPECT_EQ(joined.getSample(1, 300), 11200.0f);
    EXPECT_EQ(joined.getSample(0, 1099), 1999.0f);

    params.regionCount = 3; // the one long enough region left out
    params.regions[0].enabled = false;
    EXPECT_EQ(collectRegionMaterial(ramp, params).getNumSamples(), 0);
}
