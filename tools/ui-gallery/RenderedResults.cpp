/*
 * Renders the audio and quality reports behind the result pictures from one test beat. source()
 * measures, classifies and maps the beat once, and render() reads that for each target. Results
 * sit in function-local statics, so they are made on first use and the references returned stay
 * valid until the program ends.
 */
#include "RenderedResults.h"

#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "bench/support/RockBeat.h"
#include "pipelines/Targets.h"
#include "render/quality/QualityReport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orvo::gallery
{
namespace
{
constexpr double sourceRate = 44100.0;

[[noreturn]] void fail(const juce::String& why)
{
    std::fprintf(stderr, "ui-gallery: %s\n", why.toRawUTF8());
    std::exit(1);
}

// Members are initialised in the order they are declared, and the later ones read the earlier:
// keep audio, then records, then map.
struct Source
{
    juce::AudioBuffer<float> audio = bench::rockBeat(2);
    AnalysisRecords records = measureAndClassify(audio, sourceRate);
    SourceDNA map = buildSourceDna(audio, records.analysis, sourceRate); // shared by every render of it
};

const Source& source()
{
    static const Source shared;
    return shared;
}

RenderedResult render(TargetType target, PipelineParams params)
{
    const auto pipeline = makePipeline(target);
    if (pipeline == nullptr)
        fail("no pipeline for target " + juce::String(static_cast<int>(target)));
    const std::atomic<bool> cancel { false };
    auto candidate = renderScoredCandidate(*pipeline, source().audio, source().records.analysis, source().map, target,
                                           params, sourceRate, 0.0f, cancel);
    // A rejected candidate ends the whole run with exit code 1, so no picture is made from it.
    if (!candidate.accepted)
        fail("the render of target " + juce::String(static_cast<int>(target)) + " was not usable");
    // Bars and tempo are those of the request, not measured from the audio.
    return { std::make_shared<const juce::AudioBuffer<float>>(std::move(candidate.audio)), sourceRate, params.bars,
             params.bpm, candidate.report };
}

RenderedResult drumLoopTake(int seed, int style, int pattern)
{
    // Bars and tempo stay at the PipelineParams defaults.
    PipelineParams params;
    params.seed = seed;
    params.styleIndex = style;
    params.loopPattern = pattern;
    return render(DrumLoop, params);
}
} // namespace

const AnalysedSource& analysedSource()
{
    static const AnalysedSource shown = []
    {
        // The audio is copied, as source() goes on serving renders; the map is then added to the
        // copied records.
        AnalysedSource a { std::make_shared<const juce::AudioBuffer<float>>(source().audio), sourceRate,
                           source().records };
        a.records.dna = source().map;
        return a;
    }();
    return shown;
}

const std::array<RenderedResult, 4>& drumLoopTakes()
{
    static const std::array<RenderedResult, 4> takes { drumLoopTake(1, 0, 1), drumLoopTake(2, 1, 1),
                                                       drumLoopTake(3, 2, 2), drumLoopTake(4, 3, 3) };
    return takes;
}

const RenderedResult& riser()
{
    static const RenderedResult result = []
    {
        PipelineParams params;
        params.bars = 2;
        params.bpm = 140.0f;
        params.seed = 7;
        return render(Riser, params);
    }();
    return result;
}
} // namespace orvo::gallery
