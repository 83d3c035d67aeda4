#pragma once

#include "dsp/BufferOps.h"
#include "render/RenderEngine.h"
#include "tools/orvo-cli/CallQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// A pipeline whose behaviour a test controls, and the message side of an engine: its posted
// calls counted and run on the test's thread, the progress and completions of its jobs kept.
namespace orvo::test
{
/** What one fake render was given. */
struct FakeRenderCall
{
    int target = 0;
    int channels = 0;
    int length = 0;
    double sampleRate = 0.0;
    bool sharedMap = false;
    AnalysisResult analysis;
    PipelineParams params;
    juce::AudioBuffer<float> source;
};

/** Shared by the fake pipelines of one engine: set by the test, read by the render thread. */
struct FakePipelineControl
{
    std::atomic<int> holdRenders { 0 };       // this many renders wait in their second stage for a cancel
    std::atomic<int> rendersBeforeHold { 0 }; // this many renders finish before the held ones begin
    std::atomic<bool> holding { false };      // a render waits now
    std::atomic<bool> releaseHeld { false };  // while set, held renders go on as if never held
    std::atomic<bool> sawCancel { false };    // the last held render ended by a cancel (not by its limit)
    std::atomic<bool> throwInRender { false };
    std::atomic<bool> runOutOfMemory { false }; // the render throws std::bad_alloc

    void record(FakeRenderCall call)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(std::move(call));
    }

    std::vector<FakeRenderCall> calls()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }

private:
    std::mutex mutex;
    std::vector<FakeRenderCall> recorded;
};

/** Two stages, then the source at half gain. */
class FakePipeline final : public BasePipeline
{
public:
    FakePipeline(int typeRendered, FakePipelineControl& controlToUse)
        : type(static_cast<TargetType>(typeRendered)), control(controlToUse)
    {
    }

    TargetType getTargetType() const override { return type; }

protected:
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override
    {
        control.record({ type, source.getNumChannels(), source.getNumSamples(), sampleRate, sharedMap != nullptr,
                         analysis, params, ownedCopy(source) });
        PipelineRun run(cancel, std::move(progress), sharedMap);
        if (!run.beginStage(0.2f, "Preparing fake..."))
            return run.failure();
        if (control.throwInRender.load())
            throw std::runtime_error("fake render failed");
        if (control.runOutOfMemory.load())
            throw std::bad_alloc();
        if (control.rendersBeforeHold.fetch_sub(1) <= 0 && control.holdRenders.fetch_sub(1) > 0)
            holdUntilCancelled(cancel);
        if (!run.beginStage(0.6f, "Shaping fake..."))
            return run.failure();
        auto audio = ownedCopy(source);
        audio.applyGain(0.5f);
        return run.complete(std::move(audio));
    }

private:
    // Holds until the render is cancelled, as the engine's end cancels it too; the bound is only
    // for a test that forgets to, since a busy machine may take long over a test's steps.
    void holdUntilCancelled(const std::atomic<bool>& cancel) const
    {
        control.holding.store(true);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!cancel.load() && !control.releaseHeld.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        control.sawCancel.store(cancel.load());
        control.holding.store(false);
    }

    const TargetType type;
    FakePipelineControl& control;
};

inline PipelineFactory fakePipelines(FakePipelineControl& control)
{
    return [&control](int type) { return std::make_unique<FakePipeline>(type, control); };
}

/** The engine's message thread: posted calls are counted and run here. */
class PostedCalls
{
public:
    RenderEngine::Poster poster()
    {
        return [this](RenderEngine::Call call) {
            ++count;
            queue.post(std::move(call));
        };
    }

    int posted() const { return count.load(); }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return queue.runUntil(done, timeout);
    }

    /** Runs what arrives during the given time. */
    void runFor(std::chrono::milliseconds time)
    {
        queue.runUntil([] { return false; }, time);
    }

private:
    CallQueue queue;
    std::atomic<int> count { 0 };
};

/** The progress and completions one job delivered. */
struct JobRecord
{
    std::vector<RenderJobResult> completions;
    std::vector<std::pair<float, std::string>> progress;

    RenderCompletion onComplete()
    {
        return [this](RenderJobResult result) { completions.push_back(std::move(result)); };
    }

    PipelineProgress onProgress()
    {
        return [this](float fraction, const std::string& text) { progress.emplace_back(fraction, text); };
    }

    bool done() const { return !completions.empty(); }
};

/** Waits (without posting) until the condition holds or 60 s pass: a bound for what must happen,
    which only a fault reaches, however busy the machine. */
inline bool waitFor(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}
} // namespace orvo::test
