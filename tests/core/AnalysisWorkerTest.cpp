/*
 * Drives the analysis worker alone, then through the processor and its file loading, with a
 * scripted analysis in place of the real one, so that each test decides when an analysis ends and
 * whether it throws. A request carries a buffer and a rate to the worker thread; the completion
 * comes back through the message queue and is seen only while the test pumps messages. Flags on
 * the script hold or fail the analysis, and logs record what arrived. Tests that expect silence
 * pump for a fixed time and then check that the counts have not moved.
 */
#include "core/AnalysisThread.h"
#include "core/TessaryProcessor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace orvo;

namespace
{
// The content is silence because the scripted analysis reads only the length; tests use different
// lengths to tell requests apart.
juce::AudioBuffer<float> samples(int length)
{
    juce::AudioBuffer<float> b(1, length);
    b.clear();
    return b;
}

// An analysis that records what it was given and can be held until released.
struct ScriptedAnalysis
{
    // Covers the two pushes below, which run on the worker thread.
    std::mutex mutex;
    std::vector<int> lengths;
    std::vector<double> rates;
    // Atomic because the test thread sets or polls them while the worker runs. holdFirst may stay
    // true for a whole test: once released is set, later analyses pass straight through.
    std::atomic<bool> holdFirst { false }, started { false }, released { false }, throwAlways { false },
        runOutOfMemory { false };

    // The returned function captures this, so the script has to outlive the worker or processor
    // that holds it. The tests declare the script first, which makes it the last of the two to be
    // destroyed.
    AnalysisFunction function()
    {
        return [this](const juce::AudioBuffer<float>& buffer, double rate) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                lengths.push_back(buffer.getNumSamples());
                rates.push_back(rate);
            }
            // Set after the input is recorded, so a test that has seen started knows that this job
            // has been taken up and logged.
            started = true;
            while (holdFirst && !released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (throwAlways)
                throw std::runtime_error("analysis failed");
            if (runOutOfMemory)
                throw std::bad_alloc();
            AnalysisRecords r;
            // Echoes the input, so a result can be traced to its request. Class 3 is simply
            // different from the 10 that a failure reports.
            r.analysis.sampleRate = rate;
            r.analysis.numSamples = buffer.getNumSamples();
            r.analysis.sourceClass = 3;
            r.classification.bestClass = 3;
            return r;
        };
    }
};

// Has no lock: it relies on callbacks being delivered while the test thread pumps messages, the
// same thread that reads the vectors.
struct CallbackLog
{
    std::vector<AnalysisResult> analyses;
    std::vector<ClassificationResult> classes;

    AnalysisCallback callback()
    {
        return [this](AnalysisResult a, ClassificationResult c, SourceDNA) {
            analyses.push_back(std::move(a));
            classes.push_back(c);
        };
    }
};

// Keeps the number of updates and the last analysis, enough to tell a missing, a repeated and an
// outdated delivery apart.
struct RecordingListener : TessaryProcessor::Listener
{
    int calls = 0;
    AnalysisResult last;
    void analysisUpdated(const AnalysisResult& a, const ClassificationResult&, const SourceDNA&) override
    {
        ++calls;
        last = a;
    }
};

std::shared_ptr<ProjectMedia> mediaWithSource(int length, double rate)
{
    auto media = std::make_shared<ProjectMedia>();
    media->source = std::make_shared<juce::AudioBuffer<float>>(samples(length));
    media->sourceSampleRate = rate;
    return media;
}
} // namespace

// While the 100-sample job is held, 200, 300 and 400 are requested. Each waiting request gives way
// to the next, so the worker runs 100 and then 400, and the requests for 200 and 300 get no
// callback at all.
TEST(AnalysisWorker, RequestsWhileBusyCollapseToTheNewest)
{
    ScriptedAnalysis script;
    script.holdFirst = true;
    AnalysisThread worker(script.function());
    ASSERT_TRUE(worker.startThread());
    CallbackLog log;

    worker.requestAnalysis(samples(100), 44100.0, log.callback());
    // The first job must be running before the others are requested; if it were still waiting, it
    // could be replaced too and the lengths would not begin with 100.
    ASSERT_TRUE(test::pumpUntil([&] { return script.started.load(); }));
    worker.requestAnalysis(samples(200), 44100.0, log.callback());
    worker.requestAnalysis(samples(300), 44100.0, log.callback());
    worker.requestAnalysis(samples(400), 48000.0, log.callback());
    script.released = true;

    ASSERT_TRUE(test::pumpUntil([&] { return log.analyses.size() == 2; }));
    // Pumps on after the second result, so that an unwanted third callback would have time to
    // show.
    test::pumpMessages(100);
    EXPECT_EQ(log.analyses.size(), 2u);
    EXPECT_EQ(script.lengths, (std::vector<int> { 100, 400 }));
    EXPECT_EQ(log.analyses[1].numSamples, 400);
    EXPECT_EQ(log.analyses[1].sampleRate, 48000.0);
}

// Covers three kinds of empty job: no samples, no channels, and no callback to report to. None of
// them may reach the analysis function, which the empty list of lengths shows.
TEST(AnalysisWorker, EmptyJobsNeverCallBack)
{
    ScriptedAnalysis script;
    AnalysisThread worker(script.function());
    ASSERT_TRUE(worker.startThread());
    CallbackLog log;
    worker.requestAnalysis(samples(0), 44100.0, log.callback());
    worker.requestAnalysis(juce::AudioBuffer<float>(0, 100), 44100.0, log.callback());
    worker.requestAnalysis(samples(100), 44100.0, nullptr);
    test::pumpMessages(200);
    EXPECT_TRUE(log.analyses.empty());
    EXPECT_TRUE(script.lengths.empty());
}

TEST(AnalysisWorker, ThrowingAnalysisGivesExactlyOneFailure)
{
    ScriptedAnalysis script;
    script.throwAlways = true;
    AnalysisThread worker(script.function());
    ASSERT_TRUE(worker.startThread());
    CallbackLog log;
    worker.requestAnalysis(samples(100), 22050.0, log.callback());
    ASSERT_TRUE(test::pumpUntil([&] { return !log.analyses.empty(); }));
    test::pumpMessages(100);
    ASSERT_EQ(log.analyses.size(), 1u);
    EXPECT_EQ(log.analyses[0].error, "Source analysis failed; retry analysis or choose another source");
    // The analysis threw before it returned a record, so this rate can only come from the request
    // itself.
    EXPECT_EQ(log.analyses[0].sampleRate, 22050.0);
    EXPECT_EQ(log.analyses[0].sourceClass, 10) << "a failure reports no class, like its classification";
    EXPECT_EQ(log.classes[0].bestClass, 10);
    EXPECT_EQ(log.classes[0].confidence, 0.0f);
}

// Running out of memory has its own message, distinct from the general failure. The second request
// shows that the exception did not end the worker thread.
TEST(AnalysisWorker, AnalysisOutOfMemorySaysSoAndTheWorkerGoesOn)
{
    ScriptedAnalysis script;
    script.runOutOfMemory = true;
    AnalysisThread worker(script.function());
    ASSERT_TRUE(worker.startThread());
    CallbackLog log;
    worker.requestAnalysis(samples(100), 44100.0, log.callback());
    ASSERT_TRUE(test::pumpUntil([&] { return log.analyses.size() == 1; }));
    EXPECT_EQ(log.analyses[0].error, "Not enough memory to analyse the source");
    EXPECT_EQ(log.classes[0].bestClass, 10);

    // Cleared only after the first callback has arrived, so the first job is sure to have seen the
    // flag, and before the second request, so that job succeeds.
    script.runOutOfMemory = false;
    worker.requestAnalysis(samples(200), 44100.0, log.callback());
    ASSERT_TRUE(test::pumpUntil([&] { return log.analyses.size() == 2; }));
    EXPECT_TRUE(log.analyses[1].error.isEmpty());
    EXPECT_EQ(log.analyses[1].numSamples, 200);
}

TEST(ProcessorAnalysis, AppliedMediaIsAnalysedAtItsRateAndReachesTheListener)
{
    ScriptedAnalysis script;
    TessaryProcessor processor(script.function());
    RecordingListener listener;
    processor.addListener(&listener);
    processor.applyProjectMedia(mediaWithSource(1000, 48000.0));
    // Holds even if the worker has already finished, since the completion is not handled until
    // messages are pumped.
    EXPECT_TRUE(processor.isAnalyzing.load());
    ASSERT_TRUE(test::pumpUntil([&] { return listener.calls == 1; }));
    EXPECT_FALSE(processor.isAnalyzing.load());
    EXPECT_EQ(processor.analysis.numSamples, 1000);
    EXPECT_EQ(processor.classification.bestClass, 3);
    EXPECT_EQ(script.rates.back(), 48000.0);

    // Re-analysis while nothing is outstanding uses the analysed rate again.
    processor.reAnalyzeSource();
    ASSERT_TRUE(test::pumpUntil([&] { return listener.calls == 2; }));
    EXPECT_EQ(script.rates.back(), 48000.0);
    // The listener is declared after the processor and so is destroyed before it; it has to be
    // unregistered while both exist.
    processor.removeListener(&listener);
}

// An unchanged generation shows that the second request was not started. The hold keeps the first
// analysis outstanding during the call.
TEST(ProcessorAnalysis, ReAnalysisWhileOutstandingDoesNothing)
{
    ScriptedAnalysis script;
    script.holdFirst = true;
    TessaryProcessor processor(script.function());
    processor.applyProjectMedia(mediaWithSource(500, 44100.0));
    const auto generation = processor.analysisGeneration.load();
    processor.reAnalyzeSource();
    EXPECT_EQ(processor.analysisGeneration.load(), generation);
    // Without the release the held analysis would never return, and the worker could not finish.
    script.released = true;
    ASSERT_TRUE(test::pumpUntil([&] { return !processor.isAnalyzing.load(); }));
}

// The analysis is held across the state load and released afterwards, so its completion belongs to
// the time before the load. It must neither reach the listener nor clear the analysing flag.
TEST(ProcessorAnalysis, StateLoadMakesTheRunningAnalysisStale)
{
    ScriptedAnalysis script;
    script.holdFirst = true;
    TessaryProcessor processor(script.function());
    RecordingListener listener;
    processor.addListener(&listener);
    processor.applyProjectMedia(mediaWithSource(500, 44100.0));
    ASSERT_TRUE(test::pumpUntil([&] { return script.started.load(); }));

    juce::MemoryBlock blob;
    // The processor's own state is written and read back, which gives the load a well-formed blob.
    processor.writeParameterState(blob);
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    script.released = true;
    test::pumpMessages(300);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_TRUE(processor.isAnalyzing.load()) << "the editor's following apply clears it";
    processor.removeListener(&listener);
}

// A processor destroyed with its listener still registered: neither a completion already
// waiting in the message queue nor an analysis still running reaches the listener afterwards.
// (tests/stress runs random interleavings of the same under the sanitizers.)
TEST(ProcessorAnalysis, DestroyingDuringAnalysisPostsNothing)
{
    enum class Destroyed
    {
        afterDelivery, // the control: a completion that waits to be delivered does arrive
        withCompletionQueued,
        whileAnalysing
    };
    for (const auto when : { Destroyed::afterDelivery, Destroyed::withCompletionQueued, Destroyed::whileAnalysing })
    {
        SCOPED_TRACE(static_cast<int>(when));
        // Declared outside the inner block so that it outlives the processor: a late call would
        // then be counted instead of touching a destroyed object.
        RecordingListener listener;
        ScriptedAnalysis script;
        script.holdFirst = when == Destroyed::whileAnalysing;
        std::thread releaser;
        {
            TessaryProcessor processor(script.function());
            processor.addListener(&listener);
            processor.applyProjectMedia(mediaWithSource(64, 44100.0));
            // Waits without pumping messages; pumping here could deliver the completion that the
            // second case needs to leave in the queue.
            while (!script.started)
                std::this_thread::yield();
            // The release must come from another thread, because this one is about to be inside
            // the destructor, waiting for the worker.
            if (when == Destroyed::whileAnalysing)
                releaser = std::thread([&script] {
                    // Lets the analysis end while the destructor waits for the worker.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    script.released = true;
                });
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the worker posts its completion
            if (when == Destroyed::afterDelivery)
            {
                EXPECT_TRUE(test::pumpUntil([&] { return listener.calls == 1; }));
            }
        }
        // Only the whileAnalysing case starts the thread. Destroying a std::thread that is still
        // joinable would terminate the program.
        if (releaser.joinable())
            releaser.join();
        // Runs whatever the destroyed processor left in the queue; a call to the listener from
        // there would raise the count above the expected 0 or 1.
        test::pumpMessages(100);
        EXPECT_EQ(listener.calls, when == Destroyed::afterDelivery ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading a file into the project.

TEST(SourceLoading, RealFileIsPublishedAnalysedAndReported)
{
    test::TempDir tmp;
    const auto file = tmp.file("tone.wav");
    test::writeFloatWav(file, test::makeSine(440.0, 48000.0, 24000, 2), 48000.0);

    ScriptedAnalysis script;
    TessaryProcessor processor(script.function());
    RecordingListener listener;
    processor.addListener(&listener);
    // One variation and one region are put in place first, so that the zero counts after the load
    // prove they were discarded.
    auto old = std::make_shared<ProjectMedia>();
    old->variationCount = 1;
    old->variations[0].audio = std::make_shared<juce::AudioBuffer<float>>(1, 10);
    old->regionCount = 1;
    old->regions[0] = { 0.1f, 0.2f };
    processor.setProjectMedia(old);
    // Read after setProjectMedia, so the later comparison measures the load alone.
    const auto revision = processor.mediaRevision.load();

    ASSERT_TRUE(processor.loadSourceFile(file)) << processor.lastError;
    const auto media = processor.getProjectMedia();
    EXPECT_EQ(media->sourceName, "tone.wav");
    EXPECT_EQ(media->sourceSampleRate, 48000.0);
    EXPECT_EQ(media->source->getNumSamples(), 24000);
    EXPECT_EQ(media->variationCount, 0) << "a new source discards the results";
    EXPECT_EQ(media->regionCount, 0);
    EXPECT_EQ(processor.mediaRevision.load(), revision) << "a commit is not a revision";
    EXPECT_EQ(processor.sourceBuffer.getNumSamples(), 24000);
    EXPECT_EQ(processor.sourceName, "tone.wav");
    EXPECT_TRUE(processor.isAnalyzing.load());
    ASSERT_TRUE(test::pumpUntil([&] { return listener.calls == 1; }));
    EXPECT_EQ(script.rates.back(), 48000.0);
    EXPECT_EQ(processor.analysis.numSamples, 24000);
    processor.removeListener(&listener);
}

TEST(SourceLoading, RefusedFileChangesNothing)
{
    test::TempDir tmp;
    const auto good = tmp.file("good.wav");
    test::writeFloatWav(good, test::makeSine(220.0, 44100.0, 4410, 1), 44100.0);
    const auto bad = tmp.file("bad.wav");
    bad.replaceWithText("RIFF but not really");

    ScriptedAnalysis script;
    TessaryProcessor processor(script.function());
    ASSERT_TRUE(processor.loadSourceFile(good));
    // Lets the good file's analysis finish first, so that the generation read below is settled
    // before the refused loads.
    ASSERT_TRUE(test::pumpUntil([&] { return !processor.isAnalyzing.load(); }));
    const auto media = processor.getProjectMedia();
    const auto generation = processor.analysisGeneration.load();

    // The three refusals are a file that is not audio, a missing file and a folder. The folder
    // comes last because the check after the loop reads the error it leaves.
    for (const auto& file : { bad, tmp.file("missing.wav"), tmp.dir() })
    {
        EXPECT_FALSE(processor.loadSourceFile(file));
        EXPECT_FALSE(processor.lastError.isEmpty());
        // Compares pointers: the very same media object must still be in place, not an equal copy.
        EXPECT_EQ(processor.getProjectMedia(), media);
        EXPECT_EQ(processor.analysisGeneration.load(), generation);
        EXPECT_EQ(processor.sourceName, "good.wav");
        EXPECT_EQ(processor.sourceBuffer.getNumSamples(), 4410);
    }
    EXPECT_EQ(processor.lastError, "Path is a directory, not an audio file") << "the loader's own text for a folder";
}

TEST(SourceLoading, SecondLoadSupersedesTheFirstAnalysis)
{
    test::TempDir tmp;
    const auto first = tmp.file("first.wav");
    const auto second = tmp.file("second.wav");
    test::writeFloatWav(first, test::makeSine(220.0, 44100.0, 1000, 1), 44100.0);
    test::writeFloatWav(second, test::makeSine(220.0, 44100.0, 2000, 1), 44100.0);

    ScriptedAnalysis script;
    script.holdFirst = true;
    TessaryProcessor processor(script.function());
    RecordingListener listener;
    processor.addListener(&listener);
    ASSERT_TRUE(processor.loadSourceFile(first));
    ASSERT_TRUE(test::pumpUntil([&] { return script.started.load(); }));
    ASSERT_TRUE(processor.loadSourceFile(second));
    script.released = true;
    // Accepts one call or more, so a wrongly delivered first completion does not stall the wait;
    // the exact count is checked after further pumping.
    ASSERT_TRUE(test::pumpUntil([&] { return listener.calls >= 1; }));
    test::pumpMessages(100);
    EXPECT_EQ(listener.calls, 1) << "the first file's completion is stale";
    // 2000 samples is the second file's length; 1000 here would mean that the first file's result
    // had been delivered.
    EXPECT_EQ(listener.last.numSamples, 2000);
    EXPECT_FALSE(processor.isAnalyzing.load());
    processor.removeListener(&listener);
}
