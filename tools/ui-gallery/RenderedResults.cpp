#include "RenderedResults.h"

#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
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

juce::AudioBuffer<float> kitHit(const char* name)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = juce::File("/usr/share/hydrogen/data/drumkits/GMRockKit").getChildFile(name);
    auto loaded = loadAudioFile(formats, file);
    if (loaded.error.isNotEmpty() || loaded.sampleRate != sourceRate)
        fail("cannot use " + file.getFullPathName() + " " + loaded.error);
    return std::move(loaded.audio);
}

// Two bars of a rock beat at 120 BPM: kick on 1 and 3, snare on 2 and 4, a closed hat on
// every eighth.
juce::AudioBuffer<float> rockBeat()
{
    const auto kick = kitHit("Kick-Hard.wav"), snare = kitHit("Snare-Hard.wav"), hat = kitHit("HatClosed-Hard.wav");
    const int eighth = static_cast<int>(sourceRate / 4.0);
    juce::AudioBuffer<float> beat(1, 16 * eighth);
    beat.clear();
    auto place = [&beat](const juce::AudioBuffer<float>& hit, int at, float gain)
    { beat.addFrom(0, at, hit, 0, 0, std::min(hit.getNumSamples(), beat.getNumSamples() - at), gain); };
    for (int step = 0; step < 16; ++step)
    {
        if (step % 4 == 0)
            place(step % 8 == 0 ? kick : snare, step * eighth, 0.6f);
        place(hat, step * eighth, step % 2 == 0 ? 0.4f : 0.25f);
    }
    return beat;
}

struct Source
{
    juce::AudioBuffer<float> audio = rockBeat();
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
    if (!candidate.accepted)
        fail("the render of target " + juce::String(static_cast<int>(target)) + " was not usable");
    return { std::make_shared<const juce::AudioBuffer<float>>(std::move(candidate.audio)), sourceRate, params.bars,
             params.bpm, candidate.report };
}

RenderedResult drumLoopTake(int seed, int style, int pattern)
{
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
