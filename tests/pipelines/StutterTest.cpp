#include "analysis/SourceDnaBuilder.h"
#include "bench/support/PublicSources.h"
#include "bench/support/SoundFigures.h"
#include "dsp/BufferOps.h"
#include "dsp/SampleRateConversion.h"
#include "dsp/Units.h"
#include "pipelines/StutterPipeline.h"
#include "render/RecipeCompletion.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/Determinism.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Stutter and FX Lab: the repeat pattern (grid, swing, accents, scatter and the draws of one
// seed), where the pieces are cut, and whole renders from drum one-shots, a kit loop made by
// sox and piano notes by fluidsynth.
using namespace orvo;
using namespace orvo::test;

namespace
{
PipelineResult render(const SourceFile& m, const PipelineParams& params)
{
    return probeRender(StutterPipeline {}, m.audio, params, m.sampleRate).result;
}

/** A 120 BPM recipe whose Repeat Rate asks for 4 repeats per beat on the 16th grid. */
PipelineParams gridRecipe(TargetVariant variant = VariantStutter)
{
    PipelineParams params;
    params.bpm = 120.0f;
    params.bars = 1;
    params.targetVariant = variant;
    params.param1 = 0.6f;
    params.rhythmDivision = 1;
    params.swing = 0.0f;
    return params;
}

constexpr int barAt120 = 96000; // 4 beats at 120 BPM, 48 kHz
} // namespace

TEST(StutterPattern, RepeatsFollowTheGridTheStyleAndTheRate)
{
    struct Case
    {
        const char* name;
        void (*change)(PipelineParams&);
        double sampleRate;
        double perBeat, baseLength;
    };
    const Case cases[] {
        { "16ths: 6000 samples", [](PipelineParams&) {}, 48000.0, 4.0, 6000.0 },
        { "8th grid", [](PipelineParams& p) { p.rhythmDivision = 0; }, 48000.0, 2.0, 12000.0 },
        { "32nd grid", [](PipelineParams& p) { p.rhythmDivision = 2; }, 48000.0, 8.0, 3000.0 },
        { "Triplet whatever the grid",
          [](PipelineParams& p) { p.styleIndex = 3, p.param1 = 0.3f, p.rhythmDivision = 2, p.density = 1.0f; }, 48000.0,
          3.0, 8000.0 },
        { "Triplet, fast", [](PipelineParams& p) { p.styleIndex = 3, p.param1 = 0.9f; }, 48000.0, 6.0, 4000.0 },
        { "Tape halves the rate", [](PipelineParams& p) { p.styleIndex = 4; }, 48000.0, 2.0, 12000.0 },
        { "slowest rate on the 8th grid", [](PipelineParams& p) { p.param1 = 0.1f, p.rhythmDivision = 0; }, 48000.0,
          1.0, 24000.0 },
        { "FX Lab Granular: 32 per beat",
          [](PipelineParams& p) { p.targetVariant = VariantFxLab, p.styleIndex = 2, p.param1 = 0.9f; }, 48000.0, 32.0,
          750.0 },
        { "FX Lab Granular at 220 BPM, 8 kHz: 128 samples at least",
          [](PipelineParams& p) { p.targetVariant = VariantFxLab, p.styleIndex = 2, p.param1 = 0.9f, p.bpm = 220.0f; },
          8000.0, 32.0, 128.0 },
    };
    const std::vector<int> pieces { 500, 3000 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = gridRecipe();
        c.change(params);
        const int total = 20 * 6000 + 1234;
        const auto pattern = planStutterPattern(pieces, total, params, c.sampleRate);
        EXPECT_EQ(pattern.repeatsPerBeat, c.perBeat);
        EXPECT_DOUBLE_EQ(pattern.baseLength, c.baseLength);
        ASSERT_FALSE(pattern.repeats.empty());
        const bool fx = params.targetVariant == VariantFxLab;
        int next = 0;
        for (size_t j = 0; j < pattern.repeats.size(); ++j)
        {
            const auto& r = pattern.repeats[j];
            EXPECT_EQ(r.start, next);
            if (!fx)
            {
                EXPECT_EQ(r.start, std::llround(static_cast<double>(j) * c.baseLength)) << j;
            }
            if (j + 1 < pattern.repeats.size())
            {
                EXPECT_GE(r.length, fx ? 64 : static_cast<int>(c.baseLength));
            }
            EXPECT_LT(r.piece, 2);
            next += r.length;
        }
        EXPECT_EQ(next, total);
        EXPECT_FALSE(pattern.missingPiece);
    }
    // A piece without samples stops the pattern at the repeat that drew it.
    const auto empty = planStutterPattern({ 0 }, barAt120, gridRecipe(), 48000.0);
    EXPECT_TRUE(empty.repeats.empty());
    EXPECT_TRUE(empty.missingPiece);
}

TEST(StutterPattern, SwingDelaysEveryOddGridLine)
{
    struct Case
    {
        float swing;
        int odd, even; // lengths of repeats 0, 2, ... and 1, 3, ...
    };
    for (const auto& c : { Case { 1.0f, 8700, 3300 }, Case { 0.5f, 7350, 4650 }, Case { 0.0f, 6000, 6000 } })
    {
        SCOPED_TRACE(c.swing);
        auto params = gridRecipe();
        params.swing = c.swing;
        const auto pattern = planStutterPattern({ 4000 }, barAt120, params, 48000.0);
        ASSERT_EQ(pattern.repeats.size(), 16u);
        for (size_t j = 0; j < pattern.repeats.size(); ++j)
        {
            EXPECT_EQ(pattern.repeats[j].length, j % 2 == 0 ? c.odd : c.even) << j;
            if (j % 2 == 0)
            {
                EXPECT_EQ(pattern.repeats[j].start, static_cast<int>(j) * 6000) << j;
            }
        }
    }
}

TEST(StutterPattern, AccentedStepsKeepTheirLevelTheOthersDip)
{
    // 4x4 accents every fourth 16th; without chaos an unaccented repeat is only scaled down.
    auto params = gridRecipe();
    params.loopPattern = 1;
    params.param4 = 0.0f;
    params.density = 0.2f;
    params.hatPerc = 0.0f;
    const float unaccented = (0.35f * 0.2f + 0.28f * params.ghostNotes + 0.05f);
    const auto pattern = planStutterPattern({ 4000 }, barAt120, params, 48000.0);
    ASSERT_EQ(pattern.repeats.size(), 16u);
    for (size_t j = 0; j < pattern.repeats.size(); ++j)
    {
        const float gain = pattern.repeats[j].gain;
        if (j % 4 == 0)
        {
            EXPECT_GE(gain, 0.8f) << j;
            EXPECT_LT(gain, 1.0f) << j;
        }
        else
        {
            EXPECT_GE(gain, 0.8f * unaccented) << j;
            EXPECT_LT(gain, unaccented) << j;
        }
    }
    // The Gate style takes 0.9 of the FX amount off every odd repeat and changes no draw.
    params.param3 = 1.0f;
    const auto open = planStutterPattern({ 4000 }, barAt120, params, 48000.0);
    params.styleIndex = 2;
    const auto gated = planStutterPattern({ 4000 }, barAt120, params, 48000.0);
    ASSERT_EQ(gated.repeats.size(), open.repeats.size());
    for (size_t j = 0; j < gated.repeats.size(); ++j)
        EXPECT_FLOAT_EQ(gated.repeats[j].gain, open.repeats[j].gain * (j % 2 == 1 ? 1.0f - 0.9f : 1.0f)) << j;
}

TEST(StutterPattern, OneSeedGivesTheSameChoices)
{
    // Worked out from the order of the draws with a separate MT19937: Stutter draws the piece
    // and the gain (a ghost draw only off the accents), FX Lab the piece, the length, the
    // direction, the read offset, the gain and its dip.
    struct Repeat
    {
        int piece, length;
        bool reversed;
        int offset;
    };
    auto stutter = gridRecipe();
    stutter.seed = 42;
    stutter.param4 = 0.5f;
    const auto grid = planStutterPattern({ 900, 900, 900, 900 }, barAt120, stutter, 48000.0);
    const int stutterPieces[] { 1, 3, 3, 0, 0, 1, 2, 2 };
    for (size_t j = 0; j < std::size(stutterPieces); ++j)
        EXPECT_EQ(grid.repeats[j].piece, stutterPieces[j]) << j;

    auto fx = gridRecipe(VariantFxLab);
    fx.seed = 7;
    fx.param4 = 0.7f;
    const auto scattered = planStutterPattern({ 1000, 1000, 1000 }, barAt120, fx, 48000.0);
    const Repeat fxRepeats[] { { 0, 4854, false, 223 }, { 2, 6938, false, 683 }, { 0, 6004, true, 50 },
                               { 0, 5999, false, 474 }, { 0, 5499, false, 46 },  { 2, 7720, false, 149 },
                               { 2, 7811, true, 17 },   { 0, 7890, false, 161 } };
    for (size_t j = 0; j < std::size(fxRepeats); ++j)
    {
        SCOPED_TRACE(j);
        const auto& r = scattered.repeats[j];
        EXPECT_EQ(r.piece, fxRepeats[j].piece);
        EXPECT_EQ(r.length, fxRepeats[j].length);
        EXPECT_EQ(r.reversed, fxRepeats[j].reversed);
        EXPECT_EQ(static_cast<int>(r.offset), fxRepeats[j].offset);
    }
}

TEST(StutterPieces, RecipeRegionsThenGrooveThenHitThenEverySegment)
{
    TempDir tmp;
    const auto loop = oneBarKitLoop(tmp);
    const auto analysis = measureAndClassify(loop.audio, loop.sampleRate).analysis;
    const auto map = buildSourceDna(loop.audio, analysis, loop.sampleRate);
    const int half = loop.audio.getNumSamples() / 2;
    struct Case
    {
        const char* name;
        float grooveScore, hitScore;
        bool region;        // a recipe region over the second quarter
        int from, to;       // where every piece must start
    };
    const Case cases[] {
        { "groove above 0.2", 0.21f, 0.9f, false, 0, half },
        { "groove at 0.2, hit at 0.25", 0.2f, 0.25f, false, half, 2 * half },
        { "a recipe region wins", 0.9f, 0.9f, true, half / 2, half },
        { "neither: every segment", 0.2f, 0.2f, false, 0, 2 * half },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dna = map;
        dna.roleRegions[RoleGroove] = { 0, half, c.grooveScore };
        dna.roleRegions[RoleHit] = { half, 2 * half, c.hitScore };
        PipelineParams params;
        if (c.region)
        {
            params.useSourceRegion = true;
            params.regionCount = 2;
            params.regions[0] = { false, 0, 2 * half, 1.0f };
            params.regions[1] = { true, half / 2, half, 1.0f };
        }
        const auto pieces = selectStutterPieces(loop.audio, dna, params, loop.sampleRate);
        ASSERT_FALSE(pieces.empty());
        EXPECT_LE(pieces.size(), 4u);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            EXPECT_GE(pieces[i].startSample, c.from);
            EXPECT_LT(pieces[i].startSample, c.to);
            if (i > 0)
            {
                EXPECT_GE(pieces[i - 1].rms, pieces[i].rms);
            }
        }
    }
}

TEST(Stutter, EveryStyleKeepsTheSourceChannelsAndEndsAtZero)
{
    // Every style of both targets but the first (the default recipe every target renders), each
    // source analysed and mapped once (as a render job does).
    struct Prepared
    {
        SourceFile file;
        AnalysisResult analysis;
        SourceDNA map;
    };
    const auto prepare = [](SourceFile file) {
        auto analysis = measureAndClassify(file.audio, file.sampleRate).analysis;
        auto map = buildSourceDna(file.audio, analysis, file.sampleRate);
        return Prepared { std::move(file), std::move(analysis), std::move(map) };
    };
    TempDir tmp;
    const Prepared sources[] { prepare(readSourceFile(gmRockKit("Kick-Hard.wav"))), prepare(oneBarKitLoop(tmp)),
                               prepare(readSourceFile(renderNoteWithFluidsynth(tmp, 57, 1.0))) }; // the note in stereo
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto variant : { VariantStutter, VariantFxLab })
        for (int style = 1; style < 8; ++style)
        {
            const auto& source = sources[style % 3];
            SCOPED_TRACE(testing::Message() << "variant " << variant << ", style " << style << ", "
                                            << source.file.audio.getNumChannels() << " channels");
            PipelineParams params;
            params.bars = 1;
            params.targetVariant = variant;
            params.styleIndex = style; // 6: no such style, limited to the last
            params.param4 = 0.8f;
            if (style == 6)
            {
                params.param1 = params.param2 = params.param3 = params.swing = params.smoothness = nan;
                params.profile.punchGain = params.profile.densityGain = params.profile.characterAmount = nan;
            }
            if (style == 7)
            {
                // Glitch with an FX amount far outside its range: its crush must stay finite.
                params.styleIndex = variant == VariantFxLab ? 0 : 1;
                params.param3 = -100.0f;
            }
            const std::atomic<bool> cancel { false };
            const auto result = StutterPipeline {}.processWithMap(source.file.audio, source.analysis, source.map, params,
                                                                  source.file.sampleRate, cancel, {});
            ASSERT_TRUE(result.ok) << result.message;
            const auto& audio = result.audio;
            EXPECT_EQ(audio.getNumChannels(), source.file.audio.getNumChannels());
            EXPECT_EQ(audio.getNumSamples(), targetLengthOf(source.file, params));
            EXPECT_TRUE(allSamplesFinite(audio));
            EXPECT_LE(peakOf(audio), dbToGain(-2.0f) * 1.000001f);
            EXPECT_GT(peakOf(audio), dbToGain(-2.5f));
            for (int c = 0; c < audio.getNumChannels(); ++c)
                EXPECT_EQ(audio.getSample(c, audio.getNumSamples() - 1), 0.0f);
        }
}

TEST(Stutter, RepeatBoundariesAreSilentOnTheGrid)
{
    // A piano note at 48 kHz, 120 BPM: every repeat starts and ends on a silent sample of its
    // envelope, so the grid lines show in the audio: multiples of 6000 samples, and with full
    // swing every odd line 2700 samples late.
    TempDir tmp;
    const auto piano = readSourceFile(renderNoteWithFluidsynth(tmp, 60, 1.0, 0, 48000));
    ASSERT_EQ(piano.sampleRate, 48000.0);
    for (const float swing : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(swing);
        auto params = gridRecipe();
        params.swing = swing;
        params.profile.characterAmount = 0.0f;
        const auto result = render(piano, params);
        ASSERT_TRUE(result.ok) << result.message;
        const auto& audio = result.audio;
        ASSERT_EQ(audio.getNumSamples(), barAt120);
        for (int line = 1; line < 16; ++line)
        {
            const int boundary = line * 6000 + (line % 2 == 1 ? static_cast<int>(swing * 2700.0f) : 0);
            EXPECT_EQ(audio.getSample(0, boundary), 0.0f) << boundary;
            EXPECT_EQ(audio.getSample(0, boundary - 1), 0.0f) << boundary;
            EXPECT_GT(rmsOf(audio.getReadPointer(0, boundary + 500), 1000), 0.0) << boundary;
        }
    }
}

TEST(Stutter, InaudibleSourceRepeatsItsFirst100ms)
{
    // A kick at -80 dBFS: no segment and no region is loud enough to be a piece, so every
    // repeat plays the first 100 ms, the first one unscaled at normal speed.
    SourceFile quiet = readSourceFile(gmRockKit("Kick-Hard.wav"));
    quiet.audio.applyGain(1e-4f / peakOf(quiet.audio));
    auto params = gridRecipe();
    params.profile.characterAmount = 0.0f;
    params.profile.layerThreshold = 2.0f; // the source itself, not a separated layer
    const auto result = render(quiet, params);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_NEAR(peakOf(result.audio), dbToGain(-2.0f), 1e-5f);
    // Samples 300..4300 of the first repeat lie past the result's 5 ms fade-in, the repeat's
    // fade-in and the piece's edge fade. The repeat is laid without its offset, so its samples
    // are compared as steps from sample 1000.
    const float* out = result.audio.getReadPointer(0);
    const float* in = quiet.audio.getReadPointer(0);
    const float scale = (out[2000] - out[1000]) / (in[2000] - in[1000]);
    for (int i = 300; i < 4300; ++i)
        ASSERT_NEAR(out[i] - out[1000], (in[i] - in[1000]) * scale, 1e-4f) << i;
    // The piece is 4410 samples; the repeat of 5513 samples wraps round to its start.
    EXPECT_NEAR(out[4410 + 300] - out[1000], (in[300] - in[1000]) * scale, 1e-4f);
}

TEST(Stutter, RepeatsOfLopsidedPiecesCarryNoRumble)
{
    // The quality sweep's rock beat at 48 kHz: the loudest pieces of its percussive layer begin
    // with kicks, whose first cycles are lopsided; laid with their offsets several times a
    // second, the repeats rumbled below 20 Hz (more than half of the energy). The recipe is
    // completed for the beat as a job completes it.
    TempDir tmp;
    bench::PublicSourceMaker make(tmp.dir());
    const auto read = readSourceFile(make.kitLoop("rock", "GMRockKit", 120.0, 2, bench::rockBar()));
    const SourceFile beat { convertSampleRate(read.audio, read.sampleRate, 48000.0), 48000.0 };
    const auto records = measureAndClassify(beat.audio, beat.sampleRate);
    PipelineParams params;
    params.targetVariant = VariantStutter;
    params = finaliseParams(params, records.analysis, records.classification.bestClass, Stutter);
    const auto result = render(beat, params);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_LT(bench::subShare(result.audio, beat.sampleRate), 0.02);
}

TEST(Stutter, FxLabChaosIsTheSameOnEveryRunAndThread)
{
    TempDir tmp;
    const auto loop = oneBarKitLoop(tmp);
    const auto analysis = measureAndClassify(loop.audio, loop.sampleRate).analysis;
    PipelineParams params;
    params.bars = 2;
    params.targetVariant = VariantFxLab;
    params.styleIndex = 5;
    params.param3 = params.param4 = 0.9f;
    params.seed = -7; // seeds wrap round in unsigned arithmetic
    const StutterPipeline shared;
    EXPECT_TRUE(repeatsBitForBit([&] {
        const std::atomic<bool> cancel { false };
        return shared.process(loop.audio, analysis, params, loop.sampleRate, cancel, {}).audio;
    }));
}
