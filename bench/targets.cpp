// Render time of every target: 4 bars at 128 BPM (7.5 s of result; the Impact and the Braam
// their own 0.76 s and 1.14 s) at 48 kHz from a 2 s stereo source with hits, a pitch and a body,
// default recipe. One line per target: "result_s_per_cpu_s" is seconds of result per second of
// CPU, the label names the stage that took longest and its milliseconds per render. The last
// lines name the slowest target (least result per CPU second) and the longest render, each
// with its slowest stage.
#include "analysis/SourceAnalysis.h"
#include "pipelines/Targets.h"
#include "support/HitSource.h"
#include "support/StageTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace
{
constexpr double rate = 48000.0;

struct Source
{
    juce::AudioBuffer<float> audio = orvo::bench::makeHitSource(2, rate);
    orvo::AnalysisResult analysis = orvo::measureAndClassify(audio, rate).analysis;
};

const Source& source()
{
    static const Source shared;
    return shared;
}

std::map<std::string, orvo::bench::RenderFigures>& figures()
{
    static std::map<std::string, orvo::bench::RenderFigures> all;
    return all;
}

void renderTarget(benchmark::State& state, const orvo::GenerationTarget* target)
{
    orvo::PipelineParams params;
    params.bars = 4;
    params.bpm = 128.0f;
    params.targetVariant = target->variant;
    const auto measured = orvo::bench::timeRenders(state, *orvo::makePipeline(target->type), source().audio,
                                                   source().analysis, params, rate, {});
    char label[160];
    std::snprintf(label, sizeof(label), "slowest stage: %s %.1f ms", measured.slowestStage.c_str(),
                  measured.slowestStageMs);
    state.SetLabel(label);
    figures()[target->name] = measured;
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const auto& target : orvo::generationTargets)
        benchmark::RegisterBenchmark(target.name, renderTarget, &target)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto print = [](const char* what, const auto& entry) {
        const auto& [name, f] = entry;
        std::printf("%s: %s, %.2f s of result per CPU second, %.0f ms of CPU per render; its slowest stage: %s %.1f ms\n",
                    what, name.c_str(), f.resultPerCpuSecond, f.cpuMsPerRender, f.slowestStage.c_str(), f.slowestStageMs);
    };
    const auto& all = figures();
    if (all.empty())
        return 0;
    print("slowest target", *std::min_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second.resultPerCpuSecond < b.second.resultPerCpuSecond;
    }));
    print("longest render", *std::max_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second.cpuMsPerRender < b.second.cpuMsPerRender;
    }));
    return 0;
}
