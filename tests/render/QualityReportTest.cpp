/*
 * Scores audio whose damage is known in advance, from a single report up to the decision to keep a
 * candidate. Clean audio (a beat, noise, a sine or a chord) is damaged in a copy, and the outcome
 * is compared with the clean twin or with a value worked out by hand. FixedRender hands chosen
 * audio to the candidate path, which scores it, repairs it and scores it again. The tests rely on
 * the places in the report's list of checks: 0 is Clipping, 1 is DC Offset and 2 is Silence.
 */
#include "render/quality/QualityReport.h"

#include "render/quality/Loudness.h"
#include "render/quality/QualityChecks.h"
#include "render/quality/TargetFit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

// The report of one buffer, the validity gate, the repair, and a candidate render that passes
// only after its repair.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

// The right channel is the left at 0.7 gain, so the two are in phase but not equal: a left sample
// of 1.0 gives mid 0.85 and side 0.15. Eight beats at 120 BPM last four seconds, the two bars that
// twoBars() asks for.
juce::AudioBuffer<float> stereoBeat()
{
    const auto mono = makeRockBeat(120.0, 8);
    juce::AudioBuffer<float> stereo(2, mono.getNumSamples());
    stereo.copyFrom(0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom(1, 0, mono, 0, 0, mono.getNumSamples());
    stereo.applyGain(1, 0, mono.getNumSamples(), 0.7f);
    return stereo;
}

/** Audio driven into hard clipping, as a render that went too hot. */
juce::AudioBuffer<float> hardClipped(juce::AudioBuffer<float> hot, float drive)
{
    // The buffer came in by value, so the gain and the clip change a copy and the caller's clean
    // audio stays as it was.
    hot.applyGain(drive);
    for (int c = 0; c < hot.getNumChannels(); ++c)
        juce::FloatVectorOperations::clip(hot.getWritePointer(c), hot.getReadPointer(c), -1.0f, 1.0f, hot.getNumSamples());
    return hot;
}

PipelineParams twoBars()
{
    PipelineParams p;
    p.bars = 2;
    p.bpm = 120.0f;
    p.targetVariant = VariantDrumLoop;
    return p;
}

QualityReport allGood()
{
    // The list of checks stays empty and loudness keeps its default. A test can then lower one
    // score and see just the repair step tied to it.
    QualityReport r;
    r.clipping = r.dcOffset = r.silence = r.artifacts = r.clicks = r.monoCompatibility = r.loopability = 1.0f;
    return r;
}

/** A pipeline that returns a fixed render, to drive the candidate path with chosen audio. */
class FixedRender : public BasePipeline
{
public:
    // With succeeds set to false the result still carries its audio, so a refusal has to come from
    // the ok flag and not from an empty buffer.
    explicit FixedRender(juce::AudioBuffer<float> rendered, bool succeeds = true)
        : audio(std::move(rendered)), ok(succeeds)
    {
    }
    TargetType getTargetType() const override { return DrumLoop; }

protected:
    // The cancel flag is not read here, so a cancelled job has to be refused by the code around
    // this call.
    PipelineResult render(const juce::AudioBuffer<float>&, const AnalysisResult&, const SourceDNA*,
                          const PipelineParams&, double, const std::atomic<bool>&, PipelineProgress) const override
    {
        PipelineResult result;
        result.audio = audio;
        result.ok = ok;
        return result;
    }

private:
    juce::AudioBuffer<float> audio;
    bool ok;
};

// Scores are compared for exact equality, since the same functions run on the same samples must
// give the same bits.
void expectSameReport(const QualityReport& a, const QualityReport& b)
{
    EXPECT_EQ(a.overall, b.overall);
    // A difference in length leaves this helper before the loop could read past the end of a list;
    // the calling test carries on.
    ASSERT_EQ(a.checks.size(), b.checks.size());
    for (size_t i = 0; i < a.checks.size(); ++i)
    {
        EXPECT_EQ(a.checks[i].score, b.checks[i].score) << a.checks[i].name;
        EXPECT_EQ(a.checks[i].detail, b.checks[i].detail);
    }
    EXPECT_EQ(a.passed, b.passed);
    EXPECT_EQ(a.lufs, b.lufs);
    EXPECT_EQ(a.truePeak, b.truePeak);
    EXPECT_EQ(a.targetFit, b.targetFit);
    EXPECT_EQ(a.balance, b.balance);
}
} // namespace

TEST(QualityReport, EmptyBufferGivesTheFreshReport)
{
    // Two channels without samples leave nothing to measure, so the levels stay at their floor of
    // -100 and no logarithm of zero is taken.
    const auto report = buildQualityReport(juce::AudioBuffer<float>(2, 0), DrumLoop, twoBars(), rate);
    EXPECT_EQ(report.overall, 0.0f);
    EXPECT_TRUE(report.checks.empty());
    EXPECT_FALSE(report.passed);
    EXPECT_EQ(report.lufs, -100.0f);
    EXPECT_EQ(report.truePeak, -100.0f);
}

// A wiring check: the report carries what the checks, the meter, the target fit and the tonal
// balance measure, each compared with the function that made it.
TEST(QualityReportWiring, CarriesTheChecksLoudnessFitAndBalance)
{
    const auto beat = stereoBeat();
    const auto report = buildQualityReport(beat, DrumLoop, twoBars(), rate);
    const char* names[] { "Clipping", "DC Offset", "Silence", "Artifacts", "Clicks", "Mono Compatibility", "Loopability",
                          "Loudness" };
    // The size is asserted before the loops index eight entries. The order of the names matters
    // too, because other tests here reach a check by its place.
    ASSERT_EQ(report.checks.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(report.checks[i].name, names[i]);
    const float scores[] { report.clipping, report.dcOffset, report.silence,  report.artifacts,
                           report.clicks,   report.monoCompatibility, report.loopability, report.loudness };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(scores[i], report.checks[i].score) << names[i];

    const auto loudness = measureLoudness(beat, rate);
    EXPECT_EQ(report.lufs, loudness.integrated);
    EXPECT_EQ(report.truePeak, loudness.peak);
    EXPECT_TRUE(report.lufsMeasured);
    EXPECT_TRUE(report.truePeakMeasured);
    EXPECT_EQ(report.targetFit, targetFitLoop(beat, DrumLoop, twoBars(), rate));
    EXPECT_EQ(report.balance, tonalBalanceScore(beat, DrumLoop, rate));
    // Target 10 is past the last target type, so its fit is exactly 0 whatever the audio.
    EXPECT_EQ(buildQualityReport(beat, 10, twoBars(), rate).targetFit, 0.0f);
}

// Orders rather than weights, so that retuning keeps them: a damaged twin of a clean render
// loses on the check that sees the damage, clipping and near silence lose overall too, and only
// Clipping, Silence and Artifacts decide the pass flag.
TEST(QualityReport, DamagedRendersScoreBelowTheirCleanTwin)
{
    const auto beat = stereoBeat();
    const auto clean = buildQualityReport(beat, DrumLoop, twoBars(), rate);
    EXPECT_TRUE(clean.passed);
    EXPECT_GT(clean.overall, 0.0f);
    EXPECT_LE(clean.overall, 1.0f);

    auto quiet = beat;
    // A gain of 0.001 is 60 dB down: the beat keeps its shape but is nearly silent.
    quiet.applyGain(0.001f);
    auto offset = beat;
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::add(offset.getWritePointer(c), 0.02f, offset.getNumSamples());
    struct Twin
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        size_t check; // the check that sees the damage
        bool losesOverall;
        // The verdict of the whole report, which can differ from the damaged check: the DC offset
        // twin fails its own check and still passes.
        bool passes;
    };
    // A drive of 4 sends any sample above 0.25 into the clip at 1.0.
    const Twin twins[] {
        { "clipped", hardClipped(beat, 4.0f), 0, true, false },
        { "nearly silent", quiet, 2, true, false },
        { "with a DC offset", offset, 1, false, true },
    };
    for (const auto& twin : twins)
    {
        SCOPED_TRACE(twin.name);
        const auto report = buildQualityReport(twin.audio, DrumLoop, twoBars(), rate);
        EXPECT_LT(report.checks[twin.check].score, clean.checks[twin.check].score);
        EXPECT_FALSE(report.checks[twin.check].passed);
        if (twin.losesOverall)
        {
            EXPECT_LT(report.overall, clean.overall);
        }
        EXPECT_EQ(report.passed, twin.passes);
    }
}

TEST(QualityReport, GateRefusesWhatCannotBeScored)
{
    const auto noise = makeNoise(4410, 2, 9, 0.5f);
    // Each case changes its own copy of the noise, so the damage of one row never reaches the
    // next.
    auto with = [&noise](std::function<void(juce::AudioBuffer<float>&)> change) {
        auto audio = noise;
        change(audio);
        return audio;
    };
    // Alternates 1.0 and -0.9995, so a run is counted on magnitude across both signs, and a value
    // slightly below full scale still counts as clipped.
    auto clipRun = [](juce::AudioBuffer<float>& a, int channel, int start, int length) {
        for (int i = start; i < start + length; ++i)
            a.setSample(channel, i, i % 2 == 0 ? 1.0f : -0.9995f);
    };
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        bool usable;
    };
    // The unchanged noise comes first to prove that the base is usable. The limits are inclusive:
    // exactly -60 dBFS and a run of 10 still pass, while a lower level or one more clipped sample
    // does not.
    const Case cases[] {
        { "noise", noise, true },
        { "no samples", juce::AudioBuffer<float>(2, 0), false },
        { "a NaN", with([](auto& a) { a.setSample(1, 7, std::numeric_limits<float>::quiet_NaN()); }), false },
        { "an infinity", with([](auto& a) { a.setSample(0, 7, -std::numeric_limits<float>::infinity()); }), false },
        { "RMS exactly -60 dBFS", with([](auto& a) {
              // A square wave of plus and minus 0.001 has an RMS of 0.001, and 20 log10(0.001) is
              // -60.
              for (int c = 0; c < 2; ++c)
                  for (int i = 0; i < a.getNumSamples(); ++i)
                      a.setSample(c, i, i % 2 == 0 ? 0.001f : -0.001f);
          }), true },
        { "RMS under -60 dBFS", with([](auto& a) { a.applyGain(0.001f); }), false },
        { "digital silence", with([](auto& a) { a.clear(); }), false },
        { "one spike: crest factor above 30", with([](auto& a) {
              // A spike of 0.95 among 4410 quiet samples gives its channel an RMS of about 0.0145,
              // so the peak is some 65 times the RMS. The level is well above -60 dBFS, which
              // leaves the crest factor as the reason for the refusal.
              a.applyGain(0.01f);
              a.setSample(0, 100, 0.95f);
          }), false },
        { "peak exactly -0.1 dBFS", with([](auto& a) { a.setSample(0, 9, clippingPeakLimit); }), true },
        { "a run of 10 clipped samples", with([&](auto& a) { clipRun(a, 0, 1000, 10); }), true },
        { "a run of 11 clipped samples", with([&](auto& a) { clipRun(a, 1, 1000, 11); }), false },
        { "6 at the end of channel 0 and 5 at the start of channel 1", with([&](auto& a) {
              // The count carries over from one channel to the next: 6 + 5 = 11, one more than a
              // run may have.
              clipRun(a, 0, 4410 - 6, 6);
              clipRun(a, 1, 0, 5);
          }), false },
        { "two runs of 10", with([&](auto& a) {
              // Samples 100 to 109 and 111 to 120 are clipped, and sample 110 keeps its noise
              // value. That one sample ends the first run, so the count starts again instead of
              // going on to 20.
              clipRun(a, 0, 100, 10);
              clipRun(a, 0, 111, 10);
          }), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRenderUsable(c.audio), c.usable) << c.name;
}

TEST(QualityReport, RepairStepsFollowTheReport)
{
    // One period at 100 Hz is 441 samples, so 4410 samples hold ten whole periods and the mean is
    // practically zero.
    const auto sine = makeSine(100.0, rate, 4410, 2, 0.3f);
    auto untouched = sine;
    EXPECT_FALSE(repairRender(untouched, allGood(), rate));
    EXPECT_TRUE(bitIdentical(untouched, sine));
    // The return value tells that a step was run, not that a sample changed: this call returns
    // true and the buffer stays bit-identical.
    EXPECT_TRUE(repairRender(untouched, failedRenderRepairReport(), rate)) << "the peak step counts under 0.99 too";
    EXPECT_TRUE(bitIdentical(untouched, sine)) << "nothing to repair in a clean sine";

    // DC: each channel's own mean goes.
    auto offset = sine;
    // The two offsets differ on purpose. Taking their average of 0.024 from both channels would
    // leave 0.026 and -0.026.
    juce::FloatVectorOperations::add(offset.getWritePointer(0), 0.05f, 4410);
    juce::FloatVectorOperations::add(offset.getWritePointer(1), -0.002f, 4410);
    removeDcOffset(offset);
    EXPECT_EQ(checkDcOffset(offset).detail, "DC offset: 0.000000 (OK)");

    // Peak: trimmed to 0.891.
    auto hot = sine;
    // 0.3 times 4 is a peak of 1.2, so the trim has to scale by about 0.74 to reach 0.891, which
    // is about -1 dBFS.
    hot.applyGain(4.0f);
    trimPeak(hot);
    EXPECT_NEAR(peakOf(hot), 0.891f, 1e-6f);

    // Clicks: a step bridged by a line over half a millisecond either side.
    auto stepped = sine;
    // From sample 2000 to the end both channels sit 0.4 higher, which makes one jump in each and
    // so two clicks.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::add(stepped.getWritePointer(c, 2000), 0.4f, 2410);
    ASSERT_EQ(checkClicks(stepped).detail, "2 click(s) detected");
    removeClicks(stepped, rate);
    EXPECT_EQ(checkClicks(stepped).detail, "No clicks detected");
    // Half a millisecond is 22 samples at 44.1 kHz, so the line covers 1978 to 2022. Sample 2023
    // keeps the raised level: the repair smooths the jump and does not undo the shift after it.
    EXPECT_EQ(stepped.getSample(0, 1977), sine.getSample(0, 1977)) << "outside the 22 samples either side";
    EXPECT_EQ(stepped.getSample(0, 2023), sine.getSample(0, 2023) + 0.4f);

    // Side: limited to 1.5 times the mid in channels 0 and 1 only.
    juce::AudioBuffer<float> wide(3, 2);
    // The second frame has mid 0 and side 0.0005. The 1.5 rule alone would cut that side to zero;
    // the floor on the mid prevents it.
    const float frames[][3] { { 1.0f, -0.5f, 0.9f }, { 0.0005f, -0.0005f, 0.2f } };
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            wide.setSample(c, i, frames[i][c]);
    QualityReport narrow = allGood();
    // No other score is lowered, so the true returned below comes from the side step.
    narrow.monoCompatibility = 0.2f;
    EXPECT_TRUE(repairRender(wide, narrow, rate));
    EXPECT_FLOAT_EQ(wide.getSample(0, 0), 0.625f); // mid 0.25, side 0.75 -> 0.375
    EXPECT_FLOAT_EQ(wide.getSample(1, 0), -0.125f);
    EXPECT_EQ(wide.getSample(2, 0), 0.9f);
    EXPECT_FLOAT_EQ(wide.getSample(0, 1), 0.0005f) << "a mid under 0.001 is left alone";
    auto mono = makeSine(100.0, rate, 100, 1);
    limitSide(mono);
    EXPECT_TRUE(bitIdentical(mono, makeSine(100.0, rate, 100, 1)));
}

TEST(QualityReport, CandidateThatPassesOnlyAfterRepairCarriesTheRepairedReport)
{
    const std::atomic<bool> running { false };
    const juce::AudioBuffer<float> source(2, 100);
    const AnalysisResult analysis;
    // A held piano chord (its level changes smoothly, so only the clipping is wrong) rendered hot.
    TempDir tmp;
    const auto chord = readAudioFile(renderNotesWithFluidsynth(tmp, { { 48, 0.0, 4.0 }, { 55, 0.0, 4.0 }, { 64, 0.0, 4.0 } }));
    const auto hot = hardClipped(chord, 8.0f);
    // Without this the test could pass on audio that was usable from the start and never needed
    // the repair.
    ASSERT_FALSE(isRenderUsable(hot)) << "long runs of clipped samples";

    const auto candidate = renderScoredCandidate(FixedRender(hot), source, analysis, {}, MelodicLoop, twoBars(), rate, 0.3f, running);
    ASSERT_TRUE(candidate.accepted);
    EXPECT_NEAR(peakOf(candidate.audio), 0.891f, 1e-6f) << "the repaired audio is kept";
    // Building the report again from the kept audio shows that the candidate's scores were
    // measured after the repair, not on the hot render.
    expectSameReport(candidate.report, buildQualityReport(candidate.audio, MelodicLoop, twoBars(), rate));
    EXPECT_TRUE(candidate.report.checks[0].passed);
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(candidate.report.checks[0].detail.rfind("Peak: -1.0", 0), 0u) << candidate.report.checks[0].detail;
    EXPECT_EQ(candidate.params.bars, 2);

    // Audio the repair cannot save, a failed render, a cancelled job, a score under the minimum.
    auto broken = hot; // a channel that came out as NaN
    // Scaling or shifting a NaN gives NaN again, so trimming the peak or the offset cannot bring
    // this channel back.
    juce::FloatVectorOperations::fill(broken.getWritePointer(1), std::numeric_limits<float>::quiet_NaN(),
                                      broken.getNumSamples());
    const std::atomic<bool> cancelled { true };
    // The overall score ends at 1, so the minimum of 1.01 in the last call refuses audio that was
    // accepted above with 0.3 for another target.
    for (const auto& refused : {
             renderScoredCandidate(FixedRender(broken), source, analysis, {}, DrumLoop, twoBars(), rate, 0.3f, running),
             renderScoredCandidate(FixedRender(hot, false), source, analysis, {}, DrumLoop, twoBars(), rate, 0.3f, running),
             renderScoredCandidate(FixedRender(hot), source, analysis, {}, DrumLoop, twoBars(), rate, 0.3f, cancelled),
             renderScoredCandidate(FixedRender(hot), source, analysis, {}, DrumLoop, twoBars(), rate, 1.01f, running) })
    {
        EXPECT_FALSE(refused.accepted);
        EXPECT_EQ(refused.audio.getNumSamples(), 0);
    }
}
