/*
 * Follows a job through the render engine, from submission to the posted completion. A Submission
 * hands its source, records and recipe to submitJob; progress and the completion come back as
 * posted calls, which PostedCalls holds until the test runs them. FakeEngine adds pipelines that
 * log what they receive and can be held or made to fail, so a test can stop a job at a chosen
 * moment. Marked records, such as tempo 111, show whether the source was measured again. The last
 * tests compare real pipelines with direct calls and across pool sizes.
 */
#include "analysis/SourceAnalysis.h"
#include "dsp/SampleRateConversion.h"
#include "pipelines/Targets.h"
#include "render/AdvancedFx.h"
#include "render/CandidateGenerator.h"
#include "render/RecipeCompletion.h"
#include "tests/render/EngineHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The render engine on its own thread: what it does to the source before a pipeline sees it,
// what it posts and when it posts nothing, with pipelines whose behaviour the test controls,
// and with the real pipelines.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** A second of a 220 Hz sine at 44.1 kHz with records the editor would not have made itself:
    tempo 111 and class Vocal mark records that were used as submitted. */
struct Submission
{
    juce::AudioBuffer<float> source = makeSine(220.0, 44100.0, 44100, 1);
    AnalysisResult analysis;
    ClassificationResult classification;
    PipelineParams recipe;
    int target = DrumLoop;
    double rate = 44100.0;
    int mode = SingleRender;

    Submission()
    {
        analysis.sampleRate = 44100.0;
        analysis.tempoBpm = 111.0f;
        // Note 45 is 110 Hz, an octave below the sine, so it marks the submitted records as well.
        analysis.rootNote = 45;
        analysis.sourceClass = Vocal;
        classification.bestClass = Vocal;
        recipe.bars = 1;
    }

    void submitTo(RenderEngine& engine, JobRecord& record) const
    {
        // One test submits a temporary Submission that is gone while the render still waits, so
        // the engine must not refer to these arguments after submitJob returns.
        engine.submitJob(source, analysis, classification, target, recipe, rate, mode, record.onComplete(),
                         record.onProgress());
    }
};

/** An engine with fake pipelines and its message side. */
struct FakeEngine
{
    explicit FakeEngine(RenderEngine::SourceAnalyser analyse = {})
        : engine(std::make_unique<RenderEngine>(
            RenderEngine::Services { messages.poster(), fakePipelines(control), std::move(analyse) }))
    {
    }

    /** Submits and runs posted calls until the job's completion arrives. */
    JobRecord run(const Submission& submission)
    {
        JobRecord record;
        submission.submitTo(*engine, record);
        // The posted calls are run from here, so the record is complete when runUntil returns
        // true.
        EXPECT_TRUE(messages.runUntil([&] { return record.done(); }));
        return record;
    }

    /** Submits a job whose render then waits in its second stage for a cancel; false when the
        render never got there. */
    bool startHeld(const Submission& submission, JobRecord& record)
    {
        // Set before the submission, or the worker could pass the second stage before the hold is
        // in place.
        control.holdRenders = 1;
        submission.submitTo(*engine, record);
        return waitFor([&] { return control.holding.load(); });
    }

    FakeRenderCall onlyCall()
    {
        const auto calls = control.calls();
        EXPECT_EQ(calls.size(), 1u);
        // EXPECT_EQ does not leave the function, so an empty log needs this guard before front()
        // is read; the caller then sees a default call.
        return calls.empty() ? FakeRenderCall {} : calls.front();
    }

    // The order of these members matters. The engine is built from the control and the message
    // side, so they come first, and it is destroyed before them, so a render that is still
    // stopping can use both.
    FakePipelineControl control;
    PostedCalls messages;
    std::unique_ptr<RenderEngine> engine;
};

bool isReanalysed(const FakeRenderCall& call)
{
    // An exact comparison is right, because a submitted tempo is passed on without arithmetic. It
    // relies on the measurement never giving 111 for the sources used here.
    return call.analysis.tempoBpm != 111.0f;
}
} // namespace

TEST(RenderEngine, RendersTheCompletedRecipeOnceAndPostsItsProgress)
{
    FakeEngine fake;
    Submission submission;
    JobRecord record;
    submission.submitTo(*fake.engine, record);
    // No posted call has been run yet, so the job must count as busy until its completion is
    // delivered, however fast the worker was.
    EXPECT_TRUE(fake.engine->isBusy());
    ASSERT_TRUE(fake.messages.runUntil([&] { return record.done(); }));
    EXPECT_FALSE(fake.engine->isBusy());

    ASSERT_EQ(record.completions.size(), 1u);
    const auto& result = record.completions.front();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.hasVariations || result.hasPublished);
    // The fake's render, finished with the completed recipe.
    const auto completed = finaliseParams(submission.recipe, submission.analysis, Vocal, DrumLoop);
    // The fake pipeline returns its source at half gain, and the engine then applies the finishing
    // effects. Repeating both steps in that order gives the expected samples bit for bit.
    auto expected = submission.source;
    expected.applyGain(0.5f);
    applyAdvancedFx(expected, completed, DrumLoop, submission.rate);
    EXPECT_TRUE(bitIdentical(result.audio, expected));
    EXPECT_TRUE(result.params == completed);

    const auto call = fake.onlyCall();
    // The render has to be given the map of the job and not build one of its own.
    EXPECT_TRUE(call.sharedMap);
    EXPECT_TRUE(call.params == completed);
    EXPECT_EQ(call.params.rootNote, 45);
    EXPECT_FALSE(isReanalysed(call));
    // Texts and fractions are compared as a whole list, so a missing, doubled or reordered report
    // fails the test.
    const std::vector<std::pair<float, std::string>> stages { { 0.2f, "Preparing fake..." },
                                                              { 0.6f, "Shaping fake..." },
                                                              { 1.0f, "Done" } };
    EXPECT_EQ(record.progress, stages);

    // An unknown mode is a single render.
    submission.mode = 7;
    const auto again = fake.run(submission);
    EXPECT_TRUE(bitIdentical(again.completions.front().audio, expected));
    EXPECT_EQ(again.progress, stages);
    // The fake logs calls across jobs, so two single renders make two.
    EXPECT_EQ(fake.control.calls().size(), 2u);
}

TEST(RenderEngine, ConvertsTheSourceToTheRenderRate)
{
    struct Case
    {
        const char* name;
        // The rate in the analysis is taken as the rate of the source. When one of the two rates
        // is zero or not finite, the other is used for both and nothing is converted.
        double analysisRate, renderRate;
        bool converted;
        double renderedAt;
    };
    const Case cases[] {
        { "less than 1 Hz apart", 44100.0, 44100.5, false, 44100.5 },
        { "48 kHz", 44100.0, 48000.0, true, 48000.0 },
        { "no analysis rate: the render rate", 0.0, 48000.0, false, 48000.0 },
        { "analysis rate not a number", std::nan(""), 48000.0, false, 48000.0 },
        { "no render rate: the analysis rate", 44100.0, 0.0, false, 44100.0 },
        { "render rate not finite: the analysis rate", 44100.0, HUGE_VAL, false, 44100.0 },
    };
    for (const auto& c : cases)
    {
        // A new engine for each row, because onlyCall expects a log with a single entry.
        SCOPED_TRACE(c.name);
        FakeEngine fake;
        Submission submission;
        submission.analysis.sampleRate = c.analysisRate;
        submission.rate = c.renderRate;
        submission.recipe.useSourceRegion = true;
        submission.recipe.regionCount = 1;
        // Region bounds are sample positions, so they have to be converted with the audio: 4410 x
        // 48000 / 44100 = 4800, and 22050 becomes 24000.
        submission.recipe.regions[0] = { true, 4410, 22050, 1.0f };
        ASSERT_TRUE(fake.run(submission).completions.front().ok);

        const auto call = fake.onlyCall();
        // With rates 0.5 Hz apart the source keeps its samples, and the pipeline is still told the
        // render rate of 44100.5.
        EXPECT_EQ(call.sampleRate, c.renderedAt);
        const int length = c.converted ? convertedLength(44100, 44100.0, c.renderRate) : 44100;
        EXPECT_EQ(call.length, length);
        // Converted audio no longer matches the submitted records, so it is measured again; in the
        // other rows the records are used as they came.
        EXPECT_EQ(isReanalysed(call), c.converted);
        if (c.converted)
        {
            EXPECT_EQ(call.analysis.sampleRate, c.renderRate);
            EXPECT_EQ(call.analysis.numSamples, length);
            EXPECT_EQ(call.params.regions[0], (SourceRegion { true, 4800, 24000, 1.0f }));
        }
        else
            EXPECT_EQ(call.params.regions[0], submission.recipe.regions[0]);
    }
}

TEST(RenderEngine, AnEmptySourceGivesTheConversionText)
{
    // The first buffer has a channel without samples and the second has no channel at all; both
    // must end in the same message.
    for (const auto& empty : { juce::AudioBuffer<float>(1, 0), juce::AudioBuffer<float>() })
    {
        FakeEngine fake;
        Submission submission;
        submission.source = empty;
        // Differs from the rate of the source, so the job has to attempt the conversion.
        submission.rate = 48000.0;
        const auto record = fake.run(submission);
        EXPECT_FALSE(record.completions.front().ok);
        EXPECT_EQ(record.completions.front().message,
                  "Source conversion is invalid or exceeds the 512 MiB PCM conversion budget");
        // The job ends before a pipeline is asked for anything, and the engine is free again
        // afterwards.
        EXPECT_TRUE(fake.control.calls().empty());
        EXPECT_FALSE(fake.engine->isBusy());
    }
}

TEST(RenderEngine, SplicedRegionsAreWhatThePipelineAndTheAnalysisSee)
{
    FakeEngine fake;
    Submission submission;
    auto& recipe = submission.recipe;
    recipe.useSourceRegion = true;
    recipe.regionCount = 3;
    // Three regions of 1000 samples are joined into 3000, so the third one moves from 20000 to
    // 2000 and ends at 3000.
    recipe.regions = { SourceRegion { true, 0, 1000, 1.0f }, { true, 10000, 11000, 1.0f }, { true, 20000, 21000, 1.0f },
                       {} };
    ASSERT_TRUE(fake.run(submission).completions.front().ok);
    const auto call = fake.onlyCall();
    auto spliced = submission.source;
    auto splicedRecipe = recipe;
    // The splice changes both arguments: the buffer becomes the joined audio, and the recipe's
    // regions get their new places. Copies keep the submission intact for the second half of the
    // test.
    ASSERT_EQ(spliceSourceRegions(spliced, splicedRecipe, 44100.0), SpliceOutcome::spliced);
    EXPECT_TRUE(bitIdentical(call.source, spliced));
    EXPECT_EQ(call.length, 3000);
    // The analysis describes exactly the spliced buffer the pipeline renders from.
    ASSERT_TRUE(isReanalysed(call));
    EXPECT_EQ(call.analysis.numSamples, 3000);
    EXPECT_EQ(call.params.regionCount, 3);
    EXPECT_EQ(call.params.regions[2], (SourceRegion { true, 2000, 3000, 1.0f }));

    // One active region changes nothing the editor's records describe: they are used as they came.
    FakeEngine single;
    // recipe refers into the submission, so these lines change what the second engine is given.
    // The other two regions stay in the array but are no longer counted.
    recipe.regionCount = 1;
    recipe.regionStart = 0;
    recipe.regionEnd = 100;
    ASSERT_TRUE(single.run(submission).completions.front().ok);
    EXPECT_FALSE(isReanalysed(single.onlyCall()));
    // The whole source reaches the pipeline: a single region is not cut out at this point.
    EXPECT_EQ(single.onlyCall().length, 44100);
}

TEST(RenderEngine, AFailedReanalysisKeepsTheSubmittedRecords)
{
    // An analyser can fail by returning failed records or by throwing. Neither may end the job,
    // because the submitted records still describe the source well enough to render.
    const RenderEngine::SourceAnalyser failures[] {
        [](const juce::AudioBuffer<float>&, double rate) { return failedAnalysisRecords(rate); },
        [](const juce::AudioBuffer<float>&, double) -> AnalysisRecords { throw std::runtime_error("analysis failed"); },
    };
    for (const auto& failing : failures)
    {
        FakeEngine fake(failing);
        Submission submission;
        submission.rate = 48000.0; // a conversion asks for a new analysis
        ASSERT_TRUE(fake.run(submission).completions.front().ok);
        const auto call = fake.onlyCall();
        // The conversion itself is kept, so the pipeline gets 48000 samples together with the old
        // records.
        EXPECT_EQ(call.length, 48000);
        EXPECT_FALSE(isReanalysed(call));
        EXPECT_EQ(call.params.sourceClass, Vocal);
        EXPECT_EQ(call.params.rootNote, 45);
    }
}

TEST(RenderEngine, ANewSubmissionReplacesTheRunningJob)
{
    FakeEngine fake;
    Submission submission;
    JobRecord first, second;
    // The first job is known to be inside its render here, so the next submission replaces running
    // work and not a job that has already ended.
    ASSERT_TRUE(fake.startHeld(submission, first));
    submission.recipe.seed = 7;
    submission.submitTo(*fake.engine, second);
    // Read straight after the submission and without waiting, so submitJob must not return before
    // the held render has seen the cancel.
    EXPECT_TRUE(fake.control.sawCancel.load());

    ASSERT_TRUE(fake.messages.runUntil([&] { return second.done(); }));
    // A completion of the first job could still be on its way, so posted calls are run a little
    // longer before its absence is checked.
    fake.messages.runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(first.completions.empty());
    ASSERT_EQ(second.completions.size(), 1u);
    EXPECT_TRUE(second.completions.front().ok);
    // Seed 7 belongs to the second recipe alone, which proves whose result this is.
    EXPECT_EQ(second.completions.front().params.seed, 7);
}

TEST(RenderEngine, ACancelledJobStillPostsItsOutcome)
{
    FakeEngine fake;
    Submission submission;
    JobRecord record;
    ASSERT_TRUE(fake.startHeld(submission, record));
    // Unlike a replaced job, a cancelled one still owes its submitter an answer, so its completion
    // arrives with ok false.
    fake.engine->cancel();
    ASSERT_TRUE(fake.messages.runUntil([&] { return record.done(); }));
    EXPECT_TRUE(fake.control.sawCancel.load());
    EXPECT_FALSE(record.completions.front().ok);
    EXPECT_EQ(record.completions.front().message, "Cancelled");
    EXPECT_FALSE(fake.engine->isBusy());

    // A cancel at any other moment gives the same text, or the finished result.
    for (int round = 0; round < 20; ++round)
    {
        JobRecord quick;
        submission.submitTo(*fake.engine, quick);
        // The delay grows from 0 to 1.9 ms in steps of 0.1 ms, which puts the cancel at different
        // points of the job: before the render, during it or after it.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
        fake.engine->cancel();
        ASSERT_TRUE(fake.messages.runUntil([&] { return quick.done(); }));
        const auto& result = quick.completions.front();
        // A job that beat the cancel must have its full second of audio. A success with part of
        // the samples fails the test.
        EXPECT_TRUE(result.ok ? result.audio.getNumSamples() == 44100 : result.message == "Cancelled") << result.message;
    }
}

TEST(RenderEngine, DestructionDuringARenderStopsItAndPostsNothing)
{
    FakeEngine fake;
    Submission submission;
    JobRecord record;
    ASSERT_TRUE(fake.startHeld(submission, record));
    // Progress may have been posted before the hold, so the count is taken here and compared, not
    // expected to be zero.
    const int postedBefore = fake.messages.posted();
    // Returns after the render has stopped, which is why the flags can be read at once on the next
    // lines.
    fake.engine.reset();
    EXPECT_TRUE(fake.control.sawCancel.load()); // the render stopped at its next check
    EXPECT_EQ(fake.messages.posted(), postedBefore);
    // Runs what was posted before the destruction: calls left over from a destroyed engine must be
    // harmless and deliver no completion.
    fake.messages.runFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(record.completions.empty());
}

TEST(RenderEngine, AStopDuringTheReanalysisRendersNothing)
{
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        // Declared before the engine, because the analyser refers to both flags and the engine,
        // which may still be running it, is destroyed first.
        std::atomic<bool> analysing { false }, release { false };
        FakeEngine fake([&](const juce::AudioBuffer<float>& source, double rate) {
            analysing = true;
            // Keeps the job inside its analysis until the test has asked for the stop.
            waitFor([&] { return release.load(); });
            return measureAndClassify(source, rate);
        });
        Submission submission;
        submission.rate = 48000.0; // a conversion asks for a new analysis
        JobRecord record;
        submission.submitTo(*fake.engine, record);
        ASSERT_TRUE(waitFor([&] { return analysing.load(); }));
        const int postedBefore = fake.messages.posted();
        // The destructor waits for the analysis, and the analysis waits for release. On the test's
        // own thread the reset would block before release could be set, so a second thread does
        // it.
        std::thread stopper([&] {
            if (destroy)
                fake.engine.reset(); // waits for the analysis
            else
                fake.engine->cancel();
        });
        // Gives the stopper time to make its request, so the stop is already there when the
        // analysis is let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
        stopper.join();
        // A destroyed engine posts nothing more, while a cancelled one still sends its completion.
        if (destroy)
            EXPECT_EQ(fake.messages.posted(), postedBefore);
        else
        {
            ASSERT_TRUE(fake.messages.runUntil([&] { return record.done(); }));
            EXPECT_EQ(record.completions.front().message, "Cancelled");
        }
        // The analysis itself finished normally, so an empty log shows that the stop is checked
        // between the analysis and the render.
        EXPECT_TRUE(fake.control.calls().empty());
    }
}

namespace
{
using Texts = std::vector<std::pair<float, std::string>>;

/** "Queued N candidates", "Rendered candidate k/N" for k = 1..N, then the last text. */
Texts candidateTexts(int n, const std::string& last)
{
    Texts texts { { 0.0f, "Queued " + std::to_string(n) + " candidates" } };
    // For four candidates the fractions are 0.25, 0.5, 0.75 and 1.0, and the closing text repeats
    // 1.0. They are compared exactly, so the engine has to divide in single precision as well.
    for (int k = 1; k <= n; ++k)
        texts.emplace_back(static_cast<float>(k) / static_cast<float>(n),
                           "Rendered candidate " + std::to_string(k) + "/" + std::to_string(n));
    texts.emplace_back(1.0f, last);
    return texts;
}

std::vector<int> renderedSeeds(FakeEngine& fake)
{
    std::vector<int> seeds;
    // Pool threads finish in any order, so the seeds are sorted before they are compared.
    for (const auto& call : fake.control.calls())
        seeds.push_back(call.params.seed);
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

/** A second of a real beat, so that the fake renders (at half gain) pass their reports. */
Submission beatSubmission(int mode, int quality)
{
    Submission submission;
    submission.source = makeRockBeat(120.0, 2);
    submission.mode = mode;
    // The quality sets the number of Generate candidates: 4 at quality 0, 8 at 1 and 24 at 3.
    submission.recipe.quality = quality;
    return submission;
}
} // namespace

TEST(RenderEngine, GenerateKeepsFourOfItsJitteredCandidates)
{
    FakeEngine fake;
    const auto submission = beatSubmission(GenerateRender, 0);
    const auto record = fake.run(submission);
    const auto& result = record.completions.front();
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(result.hasVariations && result.hasPublished);
    EXPECT_EQ(record.progress, candidateTexts(4, "Scoring complete"));

    // Each candidate is a jittered copy of the completed recipe, completed again by its pool job
    // so that the render profile follows its jittered controls, and reads the job's map.
    const auto completed = finaliseParams(submission.recipe, submission.analysis, Vocal, DrumLoop);
    const auto calls = fake.control.calls();
    ASSERT_EQ(calls.size(), 4u);
    // jitterParams gives the same copies for the same recipe, so the test can work out which four
    // recipes the engine must have rendered.
    for (const auto& recipe : jitterParams(completed, 4, DrumLoop))
    {
        const auto rendered = finaliseParams(recipe, submission.analysis, Vocal, DrumLoop);
        // Matches by content, since the place of a call in the log depends on the threads.
        const auto same = [&rendered](const FakeRenderCall& call) { return call.sharedMap && call.params == rendered; };
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), same)) << recipe.seed;
    }
    // The recipe keeps its default seed of 42, and each further candidate adds 7919: 42, 7961,
    // 15880 and 23799.
    const std::vector<int> seeds { 42, 42 + 7919, 42 + 2 * 7919, 42 + 3 * 7919 };
    EXPECT_EQ(renderedSeeds(fake), seeds);
    const auto& v = result.variations;
    // With just four candidates each of them has to be kept, but which one becomes A depends on
    // the selection, so the seeds are sorted first.
    std::vector<int> chosen { v.A.seed, v.B.seed, v.C.seed, v.D.seed };
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, seeds);
    EXPECT_TRUE(bitIdentical(result.audio, v.A.audio));
    EXPECT_EQ(result.published.seed, v.A.seed);
    // The result reports the completed recipe of the job, not the jittered one behind A; that one
    // goes with the variation.
    EXPECT_TRUE(result.params == completed);

    // Ultra renders 24.
    const auto ultra = fake.run(beatSubmission(GenerateRender, 3));
    EXPECT_EQ(ultra.progress, candidateTexts(24, "Scoring complete"));
    // The same fake took both jobs: 4 + 24 = 28 calls.
    EXPECT_EQ(fake.control.calls().size(), 28u);
}

TEST(RenderEngine, SmartRandomRendersSixSeedsInTheJobsFrame)
{
    FakeEngine fake;
    auto submission = beatSubmission(SmartRandomRender, 3);
    // The largest int32 is 2147483647, 647 above this seed. The first sum fits, and adding 1337
    // already wraps to -2147482959. The expected values are computed unsigned, because signed
    // overflow is undefined.
    submission.recipe.seed = 2147483000; // the sums wrap around
    submission.recipe.bars = 2;
    submission.recipe.bpm = 100.0f;
    const auto record = fake.run(submission);
    ASSERT_TRUE(record.completions.front().hasVariations);
    // Six candidates at quality 3, where Generate would render 24: Smart Random does not follow
    // the quality.
    EXPECT_EQ(record.progress, candidateTexts(6, "Scoring complete"));
    std::vector<int> seeds;
    for (uint32_t i = 0; i < 6; ++i)
        seeds.push_back(static_cast<int32_t>(2147483000u + 1337u * i));
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ(renderedSeeds(fake), seeds);
    // Smart Random draws bars and tempo of its own, so these values show that the job's frame
    // replaces the drawn one while the recipe still counts as completed.
    for (const auto& call : fake.control.calls())
        EXPECT_TRUE(call.params.bars == 2 && call.params.bpm == 100.0f && call.params.profile.completed);
}

TEST(RenderEngine, TooFewKeptCandidatesGiveTheSingleRender)
{
    FakeEngine fake;
    auto submission = beatSubmission(GenerateRender, 0);
    // Lone clicks: every candidate fails the gate (peak 30 times the RMS and more, beyond repair);
    // the single render still succeeds.
    submission.source.clear();
    // One click in 11025 samples has a peak of about 105 times the RMS, the square root of 11025.
    // Gain does not change that ratio, so neither the fake's half gain nor a peak trim helps.
    for (int i = 0; i < submission.source.getNumSamples(); i += 11025)
        submission.source.setSample(0, i, 0.9f);
    const auto record = fake.run(submission);
    const auto& result = record.completions.front();
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.hasVariations || result.hasPublished);
    auto texts = candidateTexts(4, "Scoring complete");
    // After the candidates the single render reports its own stages, so the progress goes back
    // from 1.0 to 0.2.
    texts.insert(texts.end(), { { 0.2f, "Preparing fake..." }, { 0.6f, "Shaping fake..." }, { 1.0f, "Done" } });
    EXPECT_EQ(record.progress, texts);
    // Four candidates and then the single render.
    EXPECT_EQ(fake.control.calls().size(), 5u);
}

TEST(RenderEngine, ACancelWhileCandidatesRenderEndsTheJob)
{
    FakeEngine fake;
    JobRecord record;
    // Quality 1 queues eight candidates, and one of them is held when the cancel comes.
    ASSERT_TRUE(fake.startHeld(beatSubmission(GenerateRender, 1), record));
    fake.engine->cancel();
    ASSERT_TRUE(fake.messages.runUntil([&] { return record.done(); }));
    EXPECT_EQ(record.completions.front().message, "Cancelled");
    ASSERT_FALSE(record.progress.empty());
    EXPECT_EQ(record.progress.back(), std::make_pair(1.0f, std::string("Cancelled")));
    // Eight candidates and a single render would make nine calls.
    EXPECT_LT(fake.control.calls().size(), 9u) << "no single render after a cancel";
    EXPECT_FALSE(fake.engine->isBusy());
}

TEST(RenderEngine, AThrowingPipelineReportsTheWorkerFailureOrTheMemoryThatRanOut)
{
    for (const bool outOfMemory : { false, true })
    {
        SCOPED_TRACE(outOfMemory);
        FakeEngine fake;
        // One of the two failures is switched on in each round. Running out of memory has its own
        // text, and any other exception gives the general one; in both cases the exception must
        // not escape the worker.
        fake.control.throwInRender = !outOfMemory;
        fake.control.runOutOfMemory = outOfMemory;
        const auto record = fake.run(Submission {});
        EXPECT_FALSE(record.completions.front().ok);
        EXPECT_EQ(record.completions.front().message,
                  outOfMemory ? "Not enough memory to render the target; no new result was published"
                              : "Render worker failed; no new result was published");
        EXPECT_FALSE(fake.engine->isBusy());
    }
}

TEST(RenderEngine, AResultTheFinishLeavesSilentIsNotPublished)
{
    FakeEngine fake;
    Submission submission;
    submission.source.clear(); // the fake renders half of it: silence
    const auto record = fake.run(submission);
    EXPECT_FALSE(record.completions.front().ok);
    EXPECT_EQ(record.completions.front().message, "The finished result is silent; nothing was published");
    // The failed result carries no samples, so the silence cannot be shown or saved by accident.
    EXPECT_EQ(record.completions.front().audio.getNumSamples(), 0);
}

TEST(RenderEngine, ATargetWithoutItsPipelineFailsWithAClearText)
{
    PostedCalls messages;
    // The factory returns null for each target. The engine has to notice that before it uses the
    // pipeline, and name the target in its message.
    RenderEngine engine({ messages.poster(), [](int) { return std::unique_ptr<BasePipeline>(); }, {} });
    Submission submission;
    submission.target = Whoosh;
    JobRecord record;
    submission.submitTo(engine, record);
    ASSERT_TRUE(messages.runUntil([&] { return record.done(); }));
    EXPECT_FALSE(record.completions.front().ok);
    EXPECT_EQ(record.completions.front().message, "The Whoosh pipeline is not available yet");
}

TEST(RenderEngineWithRealPipelines, RendersLikeAPipelineThatBuildsItsOwnMap)
{
    double rate = 0.0;
    // The rate comes from the file and is used for both the analysis and the job, so no conversion
    // takes place and both paths see the same samples.
    const auto kick = readAudioFile(gmRockKit("Kick-Hard.wav"), &rate);
    const auto records = measureAndClassify(kick, rate);
    int rendered = 0;
    for (int type = 0; type < numTargetTypes; ++type)
    {
        // A target without a pipeline is skipped here; the count at the end keeps the test from
        // passing with nothing rendered.
        const auto pipeline = makePipeline(type);
        if (pipeline == nullptr)
            continue;
        SCOPED_TRACE(targetTypeName(type));
        PipelineParams recipe;
        recipe.bars = 1;
        recipe.targetVariant = generationTargetFor(type, VariantNone).variant;

        PostedCalls messages;
        // Empty services make the engine use its real pipelines and its real analysis.
        RenderEngine engine({ messages.poster(), {}, {} });
        JobRecord record;
        engine.submitJob(kick, records.analysis, records.classification, type, recipe, rate, SingleRender,
                         record.onComplete(), record.onProgress());
        ASSERT_TRUE(messages.runUntil([&] { return record.done(); }));

        std::vector<std::pair<float, std::string>> reports;
        const std::atomic<bool> cancel { false };
        const auto completed = finaliseParams(recipe, records.analysis, records.classification.bestClass, type);
        // The direct call gets no map from a job, so the pipeline builds its own. Equal samples
        // then prove that the shared map changes nothing.
        const auto own = pipeline->process(kick, records.analysis, completed, rate, cancel,
                                           [&](float f, const std::string& text) { reports.emplace_back(f, text); });
        ASSERT_TRUE(own.ok) << own.message;
        // The finishing effects work in place, so they are given a copy of the pipeline's audio.
        auto finished = ownedCopy(own.audio);
        applyAdvancedFx(finished, completed, type, rate);
        const auto& result = record.completions.front();
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_TRUE(bitIdentical(result.audio, finished));
        EXPECT_EQ(record.progress, reports);
        ++rendered;
    }
    EXPECT_GE(rendered, 1);
}

TEST(RenderEngineWithRealPipelines, EveryPoolSizeKeepsTheSameVariations)
{
    // Generate and Smart Random, and a Generate whose source is converted to 48 kHz and measured
    // again on the pool: the same four on every pool size, the shown and published audio copies
    // of A.
    const auto beat = makeRockBeat(120.0, 4);
    const auto records = measureAndClassify(beat, 44100.0);
    PipelineParams recipe;
    recipe.bars = 1;
    recipe.targetVariant = VariantDrumLoop;
    struct Case
    {
        int mode;
        double rate;
    };
    for (const auto& c : { Case { GenerateRender, 44100.0 }, Case { SmartRandomRender, 44100.0 },
                           Case { GenerateRender, 48000.0 } })
    {
        // Collected anew for each case, because variations are comparable between pool sizes but
        // not between modes or rates.
        std::vector<VariationSet> sets;
        for (const int threads : { 1, 2, 8 })
        {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.rate << " Hz, " << threads
                                            << " threads");
            PostedCalls messages;
            // The fourth service is the number of pool threads. With one thread the candidates
            // finish in order and with eight they may not, so the choice must not depend on who
            // finishes first.
            RenderEngine engine({ messages.poster(), {}, {}, threads });
            JobRecord record;
            engine.submitJob(beat, records.analysis, records.classification, DrumLoop, recipe, c.rate, c.mode,
                             record.onComplete(), record.onProgress());
            ASSERT_TRUE(messages.runUntil([&] { return record.done(); }));
            const auto& result = record.completions.front();
            ASSERT_TRUE(result.hasVariations) << result.message;
            EXPECT_TRUE(bitIdentical(result.audio, result.variations.A.audio));
            ASSERT_TRUE(result.hasPublished);
            EXPECT_TRUE(bitIdentical(result.published.audio, result.variations.A.audio));
            EXPECT_EQ(result.published.seed, result.variations.A.seed);
            sets.push_back(result.variations);
            // Taken after push_back, since growing the vector would leave an earlier reference
            // dangling. In the first round the set is compared with itself.
            const auto& first = sets.front();
            // Pairs of pointers, so no variation's audio is copied for the comparison.
            for (const auto& [a, b] : { std::pair { &first.A, &sets.back().A }, { &first.B, &sets.back().B },
                                        { &first.C, &sets.back().C }, { &first.D, &sets.back().D } })
            {
                EXPECT_TRUE(bitIdentical(a->audio, b->audio));
                EXPECT_TRUE(a->params == b->params);
            }
        }
        // Guards against a trivial pass: if A and B were the same audio, the comparisons above
        // would say little about the selection.
        EXPECT_FALSE(bitIdentical(sets[0].A.audio, sets[0].B.audio));
    }
}
