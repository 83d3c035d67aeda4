#include "analysis/SourceDnaBuilder.h"
#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "pipelines/ImpactPipeline.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Determinism.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"
#include "bench/support/SoundFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The Impact and the Braam: lengths from the Tail macro, the region each cuts from the source,
// the source's own hit layered onto the transient in place, and the sub on the folded root.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** A GMRockKit kick after 0.3 s of silence, padded by sox. */
SourceFile paddedKick(const TempDir& tmp)
{
    const auto padded = tmp.file("padded-kick.wav");
    runOrFail({ "sox", gmRockKit("Kick-Hard.wav").getFullPathName().toStdString(), padded.getFullPathName().toStdString(),
                "pad", "0.3", "0" });
    return readSourceFile(padded);
}

PipelineParams recipe(int variant, int style, float tail)
{
    PipelineParams params;
    params.targetVariant = variant;
    params.styleIndex = style;
    params.param3 = tail;
    return params;
}

RoleRegion role(int start, int end)
{
    RoleRegion region;
    region.startSample = start;
    region.endSample = end;
    return region;
}

int loudestIndex(const juce::AudioBuffer<float>& audio)
{
    int loudest = 0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs(audio.getSample(0, i)) > std::abs(audio.getSample(0, loudest)))
            loudest = i;
    return loudest;
}

/** Lag in -maxLag..maxLag at which sum a[i + lag] x b[i] is largest. */
int bestLag(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int maxLag)
{
    int best = 0;
    double bestSum = -std::numeric_limits<double>::infinity();
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max(0, -lag); i < b.getNumSamples() && i + lag < a.getNumSamples(); ++i)
            sum += static_cast<double>(a.getSample(0, i + lag)) * b.getSample(0, i);
        if (sum > bestSum)
            best = lag, bestSum = sum;
    }
    return best;
}
} // namespace

TEST(ImpactPipeline, LengthComesFromTheStyleAndTheTail)
{
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 57, 0.6, 0, 48000));
    struct Case
    {
        const char* name;
        PipelineParams params;
        int samples; // at 48 kHz
    };
    auto nanTail = recipe(VariantNone, 1, std::numeric_limits<float>::quiet_NaN());
    auto noBars = recipe(VariantNone, 2, 1.0f);
    noBars.bars = 0; // bars and tempo play no part
    const Case cases[] {
        { "Tight with no tail: 0.2 s", recipe(VariantNone, 4, 0.0f), 9600 },
        { "Braam Trailer with no tail: 1.136 s", recipe(VariantBraam, 0, 0.0f), 54528 },
        { "Braam Sub: at least 1.496 s", recipe(VariantBraam, 1, 0.0f), 71808 },
        { "Braam Trailer at full tail: 2 s", recipe(VariantBraam, 0, 1.0f), 96000 },
        { "Braam Short at the middle tail: 0.632 s", recipe(VariantBraam, 5, 0.5f), 30336 },
        { "Braam Short at full tail: 0.848 s", recipe(VariantBraam, 5, 1.0f), 40704 },
        { "Deep with a tail that is not a number counts 0.5: 1.1 s", nanTail, 52800 },
        { "Cinematic at full tail: 2 s", noBars, 96000 },
    };
    const auto analysis = measureAndClassify(note.audio, note.sampleRate).analysis;
    const auto dna = buildSourceDna(note.audio, analysis, note.sampleRate);
    const std::atomic<bool> cancel { false };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = ImpactPipeline {}.processWithMap(note.audio, analysis, dna, c.params, note.sampleRate, cancel, {});
        ASSERT_TRUE(result.ok) << result.message;
        // The tail is a float, so a length may land one sample short of the exact figure.
        EXPECT_NEAR(result.audio.getNumSamples(), c.samples, 1);
        EXPECT_NEAR(20.0 * std::log10(peakOf(result.audio)), -1.0, 1e-4);
    }
}

TEST(ImpactRegion, CutsFromTheRightPlaceOfTheMap)
{
    // Two clicks in 2 s of silence at 48 kHz: the louder at 0.5 s, another at 1.01 s.
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> clicks(1, 96000);
    clicks.clear();
    clicks.setSample(0, 24000, 0.9f);
    clicks.setSample(0, 48480, 0.6f);
    struct Case
    {
        const char* name;
        bool braam;
        void (*map)(SourceDNA&);
        SampleRange expected;
    };
    const auto none = [](SourceDNA&) {};
    const Case cases[] {
        // 8 ms before the loudest sample for 580 ms at most (27839 samples: 0.58 x 48000 is a
        // hair below 27840 in double precision).
        { "nothing usable: the whole source", false, none, { 23616, 51455 } },
        { "a short hit region lasts 90 ms", false,
          [](SourceDNA& d) { d.roleRegions[RoleHit] = role(48000, 49440); }, { 48096, 52416 } },
        { "hit bounds reach their end", false,
          [](SourceDNA& d) { d.roleRegions[RoleHit] = role(48000, 49000), d.hitStart = 48000, d.hitEnd = 60000; },
          { 48096, 60000 } },
        { "the best segment, a transient one", false,
          [](SourceDNA& d) {
              d.segments = { { 0, 30000, 0.1f, 0.01f, false }, { 40000, 90000, 0.05f, 0.01f, true } };
          },
          { 48096, 75935 } },
        { "Braam: the tone region", true,
          [](SourceDNA& d) { d.roleRegions[RoleTone] = role(10000, 30000), d.roleRegions[RoleBody] = role(0, 90000); },
          { 10000, 30000 } },
        { "Braam: else the body, up to 1.65 s", true,
          [](SourceDNA& d) { d.roleRegions[RoleTone] = role(-1, 30000), d.roleRegions[RoleBody] = role(5000, 95000); },
          { 5000, 84200 } },
        { "Braam: else the whole source up to 1.65 s", true, none, { 0, 79200 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SourceDNA dna;
        c.map(dna);
        const auto range = impactRegionRange(clicks, dna, rate, c.braam);
        EXPECT_EQ(range.start, c.expected.start);
        EXPECT_EQ(range.end, c.expected.end);
        EXPECT_TRUE(bitIdentical(chooseImpactRegion(clicks, dna, rate, c.braam),
                                 sliceBuffer(clicks, range.start, range.end)));
    }

    // A real kick after silence, mapped by the source-map builder: the cut starts 8 ms before
    // the kick's loudest sample.
    TempDir tmp;
    const auto kick = paddedKick(tmp);
    const auto analysis = measureAndClassify(kick.audio, kick.sampleRate).analysis;
    const auto dna = buildSourceDna(kick.audio, analysis, kick.sampleRate);
    const auto region = chooseImpactRegion(kick.audio, dna, kick.sampleRate, false);
    EXPECT_EQ(loudestIndex(region), static_cast<int>(0.008 * kick.sampleRate));
    EXPECT_GE(region.getNumSamples(), static_cast<int>(0.09 * kick.sampleRate));
}

TEST(ImpactPipeline, TheSourceHitLandsOnItselfInTheTransient)
{
    TempDir tmp;
    const auto kick = paddedKick(tmp);
    const double rate = kick.sampleRate;
    const auto analysis = measureAndClassify(kick.audio, rate).analysis;
    const auto dna = buildSourceDna(kick.audio, analysis, rate);
    ASSERT_TRUE(dna.hasStrongHit);
    const auto range = impactRegionRange(kick.audio, dna, rate, false);
    ASSERT_NE(dna.hitStart, range.start) << "the hit and the cut must start apart for this to show anything";

    const auto region = sliceBuffer(kick.audio, range.start, range.end);
    juce::AudioBuffer<float> transient, body;
    splitTransientBody(region, transient, body, rate);
    auto layered = ownedCopy(transient);
    layerSourceHit(layered, range.start, kick.audio, dna.hitStart, dna.hitEnd, 1.0f, rate);
    auto added = ownedCopy(layered);
    added.addFrom(0, 0, transient, 0, 0, transient.getNumSamples(), -1.0f);
    ASSERT_GT(peakOf(added), 0.01f);
    // What was added lines up with the region it came from: no comb from a shifted copy.
    EXPECT_EQ(bestLag(added, region, static_cast<int>(0.02 * rate)), 0);

    // Hit samples outside the transient are left out, not written past its ends.
    auto edge = ownedCopy(transient);
    layerSourceHit(edge, range.start + transient.getNumSamples() - 10, kick.audio, dna.hitStart, dna.hitEnd, 1.0f, rate);
    layerSourceHit(edge, dna.hitStart + 100000, kick.audio, dna.hitStart, dna.hitEnd, 1.0f, rate);
    EXPECT_TRUE(bitIdentical(edge, transient));
}

TEST(ImpactPipeline, SubStartsAnOctaveBelowTheFoldedRoot)
{
    // A piano C4 (MIDI 60) is folded to 48: the sub starts at 65.4 Hz, not at 130.8 Hz.
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 60, 1.0));
    const auto analysis = measureAndClassify(note.audio, note.sampleRate).analysis;
    const auto dna = buildSourceDna(note.audio, analysis, note.sampleRate);
    ASSERT_EQ(dna.rootNote, 60);
    auto params = recipe(VariantNone, 0, 0.5f);
    params.param2 = 1.0f; // full sub
    const std::atomic<bool> cancel { false };
    const auto render = [&] {
        return ImpactPipeline {}.processWithMap(note.audio, analysis, dna, params, note.sampleRate, cancel, {}).audio;
    };
    const auto hit = render();
    ASSERT_EQ(hit.getNumChannels(), 2);
    const int window = 8192;
    const auto spectrum = magnitudeSpectrum(hit.getReadPointer(0), window);
    const double binHz = note.sampleRate / window;
    size_t low = static_cast<size_t>(30.0 / binHz);
    for (size_t k = low; k < static_cast<size_t>(200.0 / binHz); ++k)
        if (spectrum[k] > spectrum[low])
            low = k;
    EXPECT_NEAR(static_cast<double>(low) * binHz, 65.0, 6.0);

    // The Braam of a tonal source renders the same bits on every run and thread.
    params.targetVariant = VariantBraam;
    EXPECT_TRUE(repeatsBitForBit(render));
}

TEST(ImpactPipeline, ALowRootsSubStaysAudibleAndTheDirtLeavesNoOffset)
{
    // A finger-bass E1 (MIDI 28): its sub an octave below the folded root would start at 20.6 Hz
    // and fall out of hearing; raised an octave it starts at 41.2 Hz. The Dirty Braam's
    // saturation of a lopsided body leaves no offset either.
    TempDir tmp;
    const auto note = readSourceFile(renderNoteWithFluidsynth(tmp, 28, 1.5, 33));
    const auto analysis = measureAndClassify(note.audio, note.sampleRate).analysis;
    ASSERT_EQ(analysis.rootNote, 28);
    auto params = recipe(VariantBraam, 3, 0.5f); // Dirty
    params.param2 = 1.0f;                        // full sub
    params.param4 = 1.0f;                        // full dirt
    const std::atomic<bool> cancel { false };
    const auto hit = ImpactPipeline {}.process(note.audio, analysis, params, note.sampleRate, cancel, {}).audio;
    EXPECT_LT(bench::subShare(hit, note.sampleRate), 0.1);
    EXPECT_LT(bench::dcOffset(hit), 0.005);
}
