#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "render/RenderJobPool.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Candidate pools of one to eight threads render batches while another thread cancels them at
// random moments, with pipelines that take a varying time, and with the real Drum Loop. The
// progress callback keeps its texts without a lock, as the pool promises to call it from one
// worker at a time; under the sanitizers any race on the batch, its results or the callback,
// and any job that outlives its batch, is reported. Exit code 0 only when every batch reported
// each candidate once in rising order and returned its accepted candidates in recipe order, and
// every pool size rendered the real candidates bit for bit alike. Between the batches, tasks run
// together on the pool and the calling thread.
namespace
{
using namespace orvo;

/** The source scaled by a gain of its seed after a pause of its seed, polling the cancel flag. */
class PausingPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return DrumLoop; }

protected:
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult&, const SourceDNA* sharedMap,
                          const PipelineParams& params, double, const std::atomic<bool>& cancel,
                          PipelineProgress progress) const override
    {
        PipelineRun run(cancel, std::move(progress), sharedMap);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (params.seed % 7)));
        if (!run.beginStage(0.5f, "Pausing..."))
            return run.failure();
        juce::AudioBuffer<float> audio;
        audio.makeCopyOf(source);
        audio.applyGain(0.25f * static_cast<float>(1 + params.seed % 3));
        return run.complete(std::move(audio));
    }
};

struct Texts
{
    std::vector<int> done;
    int total = -1;
};

struct Material
{
    juce::AudioBuffer<float> source;
    AnalysisRecords records;
    SourceDNA map;

    explicit Material(juce::AudioBuffer<float> audio)
        : source(std::move(audio)), records(measureAndClassify(source, 44100.0)),
          map(buildSourceDna(source, records.analysis, 44100.0))
    {
    }

    PreparedJob job() const { return { source, records.analysis, records.classification, map, DrumLoop, 44100.0 }; }
};

std::vector<PipelineParams> recipesFor(int count)
{
    std::vector<PipelineParams> recipes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        recipes[static_cast<size_t>(i)].seed = 1000 + i;
        recipes[static_cast<size_t>(i)].bars = 1;
        recipes[static_cast<size_t>(i)].bpm = 220.0f;
    }
    return recipes;
}

/** One batch on the pool, cancelled after a random pause or not at all. */
bool playBatch(juce::Random& random, RenderJobPool& pool, const Material& material)
{
    const auto recipes = recipesFor(1 + random.nextInt(24));
    std::atomic<bool> cancel { false };
    Texts texts;
    const int pauseUs = random.nextInt(4000);
    const bool cancelling = random.nextBool();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        if (cancelling)
            cancel = true;
    });
    const auto accepted = pool.renderCandidates(material.job(), recipes, 0.0f, cancel,
                                                [&texts](int done, int total, const std::string&) {
                                                    texts.done.push_back(done);
                                                    texts.total = total;
                                                });
    canceller.join();

    const int n = static_cast<int>(recipes.size());
    bool sane = texts.total == n && static_cast<int>(texts.done.size()) == n + 1;
    for (size_t k = 0; k < texts.done.size() && sane; ++k)
        sane = texts.done[k] == static_cast<int>(k);
    for (size_t i = 1; i < accepted.size() && sane; ++i)
        sane = accepted[i - 1].params.seed < accepted[i].params.seed;
    return sane;
}

/** Tasks run together on the pool and the calling thread, each writing its own slot without a
    lock and some throwing: every task runs once, and the call ends only after all have. */
bool playTasks(juce::Random& random, RenderJobPool& pool)
{
    std::vector<int> runs(static_cast<size_t>(random.nextInt(13)), 0);
    const int throwing = random.nextInt(std::max(1, static_cast<int>(runs.size()) * 2));
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < runs.size(); ++i)
        tasks.emplace_back([&runs, i, throwing, pauseUs = random.nextInt(500)] {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
            ++runs[i];
            if (static_cast<int>(i) == throwing)
                throw std::runtime_error("task");
        });
    bool thrown = false;
    try
    {
        pool.runTogether(tasks);
    }
    catch (const std::runtime_error&)
    {
        thrown = true;
    }
    return thrown == (throwing < static_cast<int>(runs.size()))
           && std::all_of(runs.begin(), runs.end(), [](int count) { return count == 1; });
}

bool sameCandidates(const std::vector<RenderJobCandidate>& a, const std::vector<RenderJobCandidate>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i].audio;
        const auto& y = b[i].audio;
        if (x.getNumChannels() != y.getNumChannels() || x.getNumSamples() != y.getNumSamples()
            || a[i].report.overall != b[i].report.overall)
            return false;
        for (int c = 0; c < x.getNumChannels(); ++c)
            if (std::memcmp(x.getReadPointer(c), y.getReadPointer(c), sizeof(float) * static_cast<size_t>(x.getNumSamples()))
                != 0)
                return false;
    }
    return true;
}
} // namespace

int main()
{
    juce::AudioBuffer<float> tone(2, 8192);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample(ch, i, 0.5f * std::sin(0.0628f * static_cast<float>(i)) * (i % 2205 < 300 ? 1.0f : 0.3f));
    const Material material(tone);

    juce::Random random(21);
    bool sane = true;
    int batches = 0;
    for (int round = 0; round < 12 && sane; ++round)
    {
        RenderJobPool pool(1 + random.nextInt(8), [](int) { return std::make_unique<PausingPipeline>(); });
        for (int batch = 0; batch < 4 && sane; ++batch, ++batches)
            sane = playBatch(random, pool, material) && playTasks(random, pool);
    }

    // The real Drum Loop: every pool size renders the same candidates.
    std::vector<std::vector<RenderJobCandidate>> rendered;
    const std::atomic<bool> running { false };
    for (const int threads : { 1, 2, 4 })
    {
        RenderJobPool pool(threads);
        rendered.push_back(pool.renderCandidates(material.job(), recipesFor(4), 0.0f, running, {}));
        sane = sane && !rendered.back().empty() && sameCandidates(rendered.front(), rendered.back());
    }
    std::printf("%d batches, %zu real candidates kept, %s\n", batches, rendered.front().size(),
                sane ? "every text and candidate in order" : "BROKEN");
    return sane ? 0 : 1;
}
