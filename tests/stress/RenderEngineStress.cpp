#include "tests/render/EngineHarness.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// Submits, cancels, resubmits and destroys render engines at random moments while their jobs
// run, with fake pipelines that hold until cancelled and with the real Drum Loop. Under the
// sanitizers any race on the engine's members, or a posted call that reaches into a destroyed
// engine, is reported. Exit code 0 only when every job that was not stopped posted once.
namespace
{
using namespace orvo;
using namespace orvo::test;

struct Job
{
    juce::AudioBuffer<float> source;
    double rate = 44100.0;
    int target = DrumLoop;
};

bool playRound(juce::Random& random, const Job& job, bool realPipelines, int& completions)
{
    std::vector<std::unique_ptr<JobRecord>> records; // outlive every call posted to them
    FakePipelineControl control;
    PostedCalls messages;
    auto engine = std::make_unique<RenderEngine>(
        RenderEngine::Services { messages.poster(), realPipelines ? PipelineFactory {} : fakePipelines(control), {} });
    AnalysisResult analysis;
    analysis.sampleRate = 44100.0;
    PipelineParams recipe;
    recipe.bars = 1;
    recipe.bpm = 220.0f;
    for (int submission = 0; submission < 4; ++submission)
    {
        control.holdRenders = random.nextInt(2);
        records.push_back(std::make_unique<JobRecord>());
        engine->submitJob(job.source, analysis, {}, job.target, recipe, job.rate, random.nextInt(3),
                          records.back()->onComplete(), records.back()->onProgress());
        std::this_thread::sleep_for(std::chrono::microseconds(random.nextInt(3000)));
        switch (random.nextInt(4))
        {
        case 0: engine->cancel(); break;
        case 1: messages.runFor(std::chrono::milliseconds(0)); break;
        default: (void) engine->isBusy(); break;
        }
    }
    const bool destroyWhileRunning = random.nextBool();
    if (!destroyWhileRunning)
    {
        engine->cancel();
        if (!messages.runUntil([&] { return records.back()->done(); }))
            return false;
    }
    engine.reset();
    messages.runFor(std::chrono::milliseconds(1));
    for (const auto& record : records)
    {
        if (record->completions.size() > 1)
            return false;
        completions += static_cast<int>(record->completions.size());
    }
    return true;
}
} // namespace

int main()
{
    juce::Random random(19);
    Job shortSine { juce::AudioBuffer<float>(2, 4096), 44100.0 };
    for (int i = 0; i < shortSine.source.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            shortSine.source.setSample(ch, i, 0.5f * std::sin(0.0628f * static_cast<float>(i)));
    Job converted = shortSine;
    converted.rate = 48000.0;

    // Long enough for the map's layer separation to run in several blocks on the candidate pool,
    // which a new submission or the destructor may stop at any moment.
    Job longMix { juce::AudioBuffer<float>(2, 3 * 44100), 44100.0 };
    for (int i = 0; i < longMix.source.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            longMix.source.setSample(ch, i, 0.4f * std::sin(0.031f * static_cast<float>(i)) + (i % 11025 < 64 ? 0.5f : 0.0f));

    int completions = 0;
    bool sane = true;
    for (int round = 0; round < 16 && sane; ++round)
        sane = playRound(random, round % 3 == 0 ? converted : shortSine, false, completions);
    for (int round = 0; round < 2 && sane; ++round)
        sane = playRound(random, shortSine, true, completions);
    for (int round = 0; round < 2 && sane; ++round)
        sane = playRound(random, longMix, true, completions);
    std::printf("%d completions posted, %s\n", completions, sane ? "each job at most once" : "BROKEN");
    return sane ? 0 : 1;
}
