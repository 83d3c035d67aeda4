#include "analysis/SourceAnalysis.h"
#include "bench/support/SoundFigures.h"
#include "dsp/SpectralProcessors.h"
#include "pipelines/DownerPipeline.h"
#include "pipelines/Targets.h"
#include "render/quality/QualityMeasures.h"
#include "tests/render/EngineHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// What Generate publishes, heard as a producer hears it: four variations that are four sounds,
// nothing below hearing, Risers that build. Every job runs the real pipelines through the engine
// at Draft quality on a short source, one bar at 120 BPM.
using namespace orvo;
using namespace orvo::test;

namespace
{
struct Source
{
    juce::AudioBuffer<float> audio;
    double rate = 44100.0;
};

Source fromFile(const juce::File& file)
{
    Source source;
    source.audio = readAudioFile(file, &source.rate);
    return source;
}

/** Two channels of something sox makes from nothing: `sox -n -r 44100 -c 2 NAME.wav EFFECTS...`. */
Source soxSource(const TempDir& tmp, const std::string& name, const std::vector<std::string>& effects)
{
    const auto file = tmp.file(name + ".wav");
    std::vector<std::string> command { "sox", "-n", "-r", "44100", "-c", "2", "-b", "32",
                                       file.getFullPathName().toStdString() };
    command.insert(command.end(), effects.begin(), effects.end());
    runOrFail(command);
    return fromFile(file);
}

/** Vinyl-like hiss riding a turntable's rumble and warp, with an offset, mixed by sox. */
Source hissWithRumble(const TempDir& tmp)
{
    const auto hiss = tmp.file("hiss.wav"), rumble = tmp.file("rumble.wav"), vinyl = tmp.file("vinyl.wav");
    const auto path = [](const juce::File& f) { return f.getFullPathName().toStdString(); };
    runOrFail({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "32", path(hiss), "synth", "2", "pinknoise", "highpass",
                "600", "lowpass", "9000", "tremolo", "7", "30", "norm", "-18" });
    runOrFail({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "32", path(rumble), "synth", "2", "sine", "0.55", "synth",
                "sine", "mix", "11", "vol", "0.03" });
    runOrFail({ "sox", "-m", path(hiss), path(rumble), path(vinyl), "dcshift", "0.01" });
    return fromFile(vinyl);
}

/** A soft pad on A2 that fades in and out, recorded with an offset. */
Source padWithOffset(const TempDir& tmp)
{
    return soxSource(tmp, "pad", { "synth", "2", "sawtooth", "110", "sawtooth", "110.7", "synth", "sawtooth", "mix",
                                   "164.8", "sawtooth", "mix", "165.5", "lowpass", "1400", "fade", "0.5", "2", "0.5",
                                   "norm", "-6", "dcshift", "0.04" });
}

/** A bar at 120 BPM of a kick on every beat and a closed hat on every eighth. */
Source kickAndHatLoop(const TempDir& tmp)
{
    std::vector<KitHit> hits;
    for (int eighth = 0; eighth < 8; ++eighth)
    {
        if (eighth % 2 == 0)
            hits.push_back({ "Kick-Hard.wav", eighth * 11025 });
        hits.push_back({ "HatClosed-Med.wav", eighth * 11025 });
    }
    return fromFile(assembleKitLoop(tmp, hits, 88200));
}

/** A short phrase spoken by espeak-ng. */
Source spokenPhrase(const TempDir& tmp)
{
    const auto file = tmp.file("phrase.wav");
    runOrFail({ "espeak-ng", "-v", "en-us", "-s", "150", "-w", file.getFullPathName().toStdString(), "Drop one sample." });
    return fromFile(file);
}

Source kick()
{
    return fromFile(gmRockKit("Kick-Hard.wav"));
}

Source rockBeat()
{
    return { makeRockBeat(120.0, 4), 44100.0 };
}

/** The variations a Generate job at Draft quality publishes (at the source's rate), with the
    recipes they were rendered from. */
std::vector<ScoredCandidate> generate(const Source& source, const GenerationTarget& target)
{
    const auto records = measureAndClassify(source.audio, source.rate);
    PipelineParams recipe;
    recipe.bars = 1;
    recipe.bpm = 120.0f;
    recipe.quality = 0;
    recipe.targetVariant = target.variant;
    PostedCalls messages;
    RenderEngine engine({ messages.poster(), {}, {}, 2 });
    JobRecord record;
    engine.submitJob(source.audio, records.analysis, records.classification, target.type, recipe, source.rate,
                     GenerateRender, record.onComplete(), record.onProgress());
    EXPECT_TRUE(messages.runUntil([&] { return record.done(); }, std::chrono::minutes(5)));
    std::vector<ScoredCandidate> published;
    if (!record.done())
        return published;
    const auto& result = record.completions.front();
    EXPECT_TRUE(result.ok && result.hasVariations) << result.message;
    for (const auto* variation : { &result.variations.A, &result.variations.B, &result.variations.C, &result.variations.D })
        if (variation->audio.getNumSamples() > 0)
            published.push_back(*variation);
    return published;
}

GenerationTarget targetNamed(const std::string& name)
{
    const auto* found = std::find_if(std::begin(generationTargets), std::end(generationTargets),
                                     [&](const GenerationTarget& t) { return name == t.name; });
    EXPECT_NE(found, std::end(generationTargets)) << name;
    return *found;
}
} // namespace

TEST(GeneratedSound, FourVariationsAreFourSounds)
{
    // Sources whose jittered candidates used to come out as one sound: a kick (its sub drop or
    // its body the same in every candidate), hiss (nothing but the Downer's sub left under the
    // closed filter), a phrase and a kick-and-hat loop cut into Drum Loops (every candidate's
    // kicks on the same beats).
    TempDir tmp;
    const auto hiss = hissWithRumble(tmp);
    const auto oneKick = kick();
    const auto loop = kickAndHatLoop(tmp);
    const auto beat = rockBeat();
    const auto phrase = spokenPhrase(tmp);
    const struct
    {
        const char* target;
        const Source& source;
        const char* sourceName;
    } jobs[] {
        { "Braam", oneKick, "kick" },   { "Impact", oneKick, "kick" },         { "Downer", hiss, "hiss" },
        { "Downer", beat, "rock beat" }, { "Drum Loop", loop, "kick and hat" }, { "Drum Loop", phrase, "speech" },
    };
    for (const auto& job : jobs)
    {
        SCOPED_TRACE(std::string(job.target) + " from " + job.sourceName);
        const auto variations = generate(job.source, targetNamed(job.target));
        ASSERT_EQ(variations.size(), 4u);
        for (size_t i = 0; i < variations.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                EXPECT_LT(waveformCorrelation(variations[i].audio, variations[j].audio), 0.98f) << j << " and " << i;
    }
}

TEST(GeneratedSound, NothingBelowHearing)
{
    // An offset and a turntable's rumble in the source, a glide that takes low notes down, an
    // envelope that makes the rumble loudest where the sound has died away: at most a tenth of a
    // result's energy lies below 20 Hz; the Downer's below the end of its designed sub drop.
    TempDir tmp;
    const auto hiss = hissWithRumble(tmp);
    const auto pad = padWithOffset(tmp);
    const auto beat = rockBeat();
    const struct
    {
        const char* target;
        const Source& source;
        const char* sourceName;
    } jobs[] {
        { "Whoosh", pad, "pad" },          { "Reverse Swell", pad, "pad" },     { "Stutter", pad, "pad" },
        { "Synth Loop", hiss, "hiss" },    { "Melodic Loop", hiss, "hiss" },    { "FX Lab", hiss, "hiss" },
        { "Atmosphere", hiss, "hiss" },    { "Downer", beat, "rock beat" },
    };
    for (const auto& job : jobs)
    {
        SCOPED_TRACE(std::string(job.target) + " from " + job.sourceName);
        const auto target = targetNamed(job.target);
        for (const auto& variation : generate(job.source, target))
        {
            const float subEndHz = target.type == Downer ? downerSubDropEndHz(variation.params, variation.params.rootNote) : 0.0f;
            const double belowHz = subEndHz > 0.0f ? std::min(20.0, double { subEndHz }) : 20.0;
            EXPECT_LE(bench::subShare(variation.audio, job.source.rate, belowHz), 0.10) << "below " << belowHz << " Hz";
        }
    }
}

TEST(GeneratedSound, RisersBuildToTheirEnd)
{
    // Every Riser's last quarter is at least 3 dB louder than its first and brighter: from hiss,
    // whose grains read its noise evenly, and from a drum loop, whose grains move from its hats
    // into its kick's tail.
    TempDir tmp;
    const auto hiss = hissWithRumble(tmp);
    const auto beat = rockBeat();
    for (const auto* source : { &hiss, &beat })
    {
        SCOPED_TRACE(source == &hiss ? "hiss" : "rock beat");
        const auto variations = generate(*source, targetNamed("Riser"));
        EXPECT_EQ(variations.size(), 4u);
        for (const auto& variation : variations)
        {
            const auto& riser = variation.audio;
            const int length = riser.getNumSamples(), quarter = length / 4;
            EXPECT_GE(bench::rmsDb(riser, length - quarter, quarter) - bench::rmsDb(riser, 0, quarter), 3.0);
            EXPECT_GT(spectralCentroidHz(riser, length - quarter, quarter, source->rate),
                      spectralCentroidHz(riser, 0, quarter, source->rate));
        }
    }
}
