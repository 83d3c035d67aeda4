#include "analysis/SourceAnalysis.h"
#include "analysis/SourceDnaBuilder.h"
#include "render/RenderJobPool.h"
#include "tests/support/BufferCompare.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// Structural maps built on candidate pools of one to eight threads and the calling thread: the
// blocks of the layer separation, the blends and the measurements run as tasks together, while
// another pool builds the map of another source at the same time; and the source's measurements
// (frames, pitch, key, levels, loopability) run as tasks the same way. Under the sanitizers any
// race on the map or the record under construction, its layers or the tasks is reported. Exit
// code 0 only when every map, with every layer set a pipeline asks for, and every record have
// the bits of the one built on one thread.
namespace
{
using namespace orvo;

constexpr double rate = 44100.0;

/** Long enough for several blocks of frames per channel: a falling chord, clicks and noise. */
juce::AudioBuffer<float> makeSource(int channels, int length, unsigned seed)
{
    juce::AudioBuffer<float> source(channels, length);
    juce::Random random(seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float t = static_cast<float>(i) / static_cast<float>(rate);
            const float chord = 0.3f * std::sin(6.2831853f * 220.0f * t) + 0.2f * std::sin(6.2831853f * 330.0f * t);
            const float click = i % 11025 < 64 ? 0.7f : 0.0f;
            source.setSample(c, i, chord * std::exp(-0.2f * t) + click + 0.05f * (random.nextFloat() - 0.5f));
        }
    return source;
}

/** The map as the reference has it, in the layers asked for; the others empty. */
bool sameMap(const SourceDNA& map, const SourceDNA& reference, MapLayers layers)
{
    const auto layerMatches = [&](const juce::AudioBuffer<float>& mine, const juce::AudioBuffer<float>& theirs,
                                  MapLayer layer) {
        return (layers & layer) != 0 ? test::bitIdentical(mine, theirs) : mine.getNumSamples() == 0;
    };
    return layerMatches(map.harmonicLayer, reference.harmonicLayer, HarmonicLayer)
           && layerMatches(map.percussiveLayer, reference.percussiveLayer, PercussiveLayer)
           && layerMatches(map.residualLayer, reference.residualLayer, ResidualLayer)
           && layerMatches(map.transientBlend, reference.transientBlend, TransientBlend)
           && layerMatches(map.bodyBlend, reference.bodyBlend, BodyBlend)
           && layerMatches(map.textureLayer, reference.textureLayer, TextureLayer)
           && map.harmonicShare == reference.harmonicShare && map.separationAccuracy == reference.separationAccuracy
           && map.segments.size() == reference.segments.size() && map.loopStart == reference.loopStart
           && map.loopEnd == reference.loopEnd && map.bodyStart == reference.bodyStart
           && map.hitStart == reference.hitStart && map.tonality == reference.tonality
           && map.averageSpectrum == reference.averageSpectrum && map.barkProfile == reference.barkProfile
           && map.rmsEnvelope == reference.rmsEnvelope && map.affinity.affinity == reference.affinity.affinity;
}

/** The measurements as the reference has them. */
bool sameRecords(const AnalysisRecords& records, const AnalysisRecords& reference)
{
    const auto& r = records.analysis;
    const auto& a = reference.analysis;
    return r.onsetTimes == a.onsetTimes && r.beatTimes == a.beatTimes && r.tempoBpm == a.tempoBpm
           && r.tempoConfidence == a.tempoConfidence && r.tempoCandidates.size() == a.tempoCandidates.size()
           && r.rootNote == a.rootNote && r.pitchConfidence == a.pitchConfidence
           && r.pitchCandidates.size() == a.pitchCandidates.size() && r.keyIndex == a.keyIndex
           && r.keyConfidence == a.keyConfidence && r.rmsEnvelopeDb == a.rmsEnvelopeDb && r.peakDb == a.peakDb
           && r.spectralCentroid == a.spectralCentroid && r.spectralFlux == a.spectralFlux
           && r.loopability == a.loopability && records.classification.scores == reference.classification.scores;
}

struct Material
{
    juce::AudioBuffer<float> source;
    AnalysisRecords records;
    AnalysisResult analysis;
    SourceDNA reference;

    explicit Material(juce::AudioBuffer<float> audio)
        : source(std::move(audio)), records(measureAndClassify(source, rate)), analysis(records.analysis),
          reference(buildSourceDna(source, analysis, rate))
    {
    }

    bool measuresAlike(RenderJobPool& pool) const
    {
        return sameRecords(measureAndClassify(source, rate, [&pool](const auto& tasks) { pool.runTogether(tasks); }),
                           records);
    }

    bool buildsAlike(RenderJobPool& pool, MapLayers layers) const
    {
        const SourceMapOptions options { layers, [&pool](const auto& tasks) { pool.runTogether(tasks); } };
        return sameMap(buildSourceDna(source, analysis, rate, options), reference, layers);
    }
};
} // namespace

int main()
{
    const Material stereo(makeSource(2, 5 * 44100, 3)), mono(makeSource(1, 4 * 44100, 4));
    const MapLayers layerSets[] = { allMapLayers, noMapLayers, PercussiveLayer | BodyBlend, HarmonicLayer | BodyBlend,
                                    TransientBlend | BodyBlend, ResidualLayer | TextureLayer | BodyBlend };
    bool sane = true;
    int maps = 0;
    for (const int threads : { 1, 3, 8 })
    {
        RenderJobPool pool(threads), other(9 - threads);
        {
            bool otherSane = true;
            std::thread beside([&] { otherSane = mono.measuresAlike(other); });
            sane = stereo.measuresAlike(pool) && sane;
            beside.join();
            sane = sane && otherSane;
        }
        for (const auto layers : layerSets)
        {
            // A second map on another pool at the same time.
            bool otherSane = true;
            std::thread beside([&] { otherSane = mono.buildsAlike(other, layers); });
            sane = stereo.buildsAlike(pool, layers) && sane;
            beside.join();
            sane = sane && otherSane;
            maps += 2;
        }
    }
    std::printf("%d maps and 6 measurements made on pools of 1 to 8 threads, %s\n", maps,
                sane ? "all with the bits of one thread" : "BROKEN");
    return sane ? 0 : 1;
}
