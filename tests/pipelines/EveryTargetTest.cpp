#include "dsp/BufferOps.h"
#include "dsp/Units.h"
#include "pipelines/RenderLength.h"
#include "pipelines/Targets.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>

// Every one of the fourteen targets renders from three real sources (a drum loop, a piano note
// and a noise texture): ok, finite, exactly its length, and with the channel count and peak
// level its pipeline promises.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** How a target's channel count follows from the source's. */
enum class Channels
{
    Two,            // always stereo
    AtLeastTwo,     // a mono source is widened, more channels are kept
    SourceChannels, // the source's own
};

struct TargetFacts
{
    const char* name;
    Channels channels;
    float ceilingDb;
    bool fadesAfterPeak;                // edge fades after the normalisation may lower the peak
    std::optional<float> tail = {};     // Impact and Braam: length 0.2 s + 1.8 s x this tail
};

// The default recipe (Smooth Downer, Sub Bass Loop, Width 0.5 for the Whoosh: its stereo stage
// runs) with one bar at 128 BPM. The Impact's Punchy style shortens its tail of 0.5 by 0.62, the
// Braam keeps at least 0.52.
const TargetFacts targetFacts[] {
    { "Riser", Channels::Two, -3.0f, true },
    { "Downer", Channels::AtLeastTwo, -3.0f, true },
    { "Impact", Channels::Two, -1.0f, false, 0.5f * 0.62f },
    { "Braam", Channels::Two, -1.0f, false, 0.52f },
    { "Atmosphere", Channels::Two, -3.0f, false },
    { "Ambience Loop", Channels::Two, -3.0f, false },
    { "Drum Loop", Channels::Two, -1.0f, false },
    { "Bass Loop", Channels::SourceChannels, -2.0f, true },
    { "Synth Loop", Channels::Two, -3.0f, false },
    { "Melodic Loop", Channels::Two, -3.0f, false },
    { "Whoosh", Channels::Two, -3.0f, true },
    { "Reverse Swell", Channels::Two, -3.0f, true },
    { "Stutter", Channels::SourceChannels, -2.0f, true },
    { "FX Lab", Channels::SourceChannels, -2.0f, true },
};

struct RealSource
{
    SourceFile file;
    AnalysisResult analysis;
};

const char* const sourceNames[] { "DrumLoop", "PianoNote", "NoiseTexture" };

/** The three sources, made and analysed once: a mono rock beat of GMRockKit hits, a stereo
    fluidsynth piano A2, and stereo pink noise with a slow tremolo written by sox at 48 kHz. */
const std::vector<RealSource>& realSources()
{
    static const std::vector<RealSource> sources = [] {
        TempDir tmp;
        const auto noise = tmp.file("texture.wav");
        runOrFail({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "24", noise.getFullPathName().toStdString(), "synth",
                    "2", "pinknoise", "tremolo", "1.5", "60", "gain", "-6" });
        std::vector<RealSource> made;
        made.push_back({ { makeRockBeat(128.0, 4), 44100.0 }, {} });
        made.push_back({ readSourceFile(renderNoteWithFluidsynth(tmp, 45, 1.5)), {} });
        made.push_back({ readSourceFile(noise), {} });
        for (auto& source : made)
            source.analysis = measureAndClassify(source.file.audio, source.file.sampleRate).analysis;
        return made;
    }();
    return sources;
}

using Case = std::pair<size_t, size_t>; // target, source

std::vector<Case> everyCase()
{
    std::vector<Case> cases;
    for (size_t t = 0; t < generationTargets.size(); ++t)
        for (size_t s = 0; s < 3; ++s)
            cases.emplace_back(t, s);
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char* c = generationTargets[info.param.first].name; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name + "_" + sourceNames[info.param.second];
}

class EveryTarget : public ::testing::TestWithParam<Case>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P(FromRealSources, EveryTarget, ::testing::ValuesIn(everyCase()), caseName);

TEST_P(EveryTarget, RendersItsLengthChannelsAndPeak)
{
    const auto& target = generationTargets[GetParam().first];
    const auto& facts = targetFacts[GetParam().first];
    ASSERT_STREQ(facts.name, target.name);
    const auto pipeline = makePipeline(target.type);
    if (pipeline == nullptr)
        GTEST_SKIP() << "the " << target.name << " pipeline is not registered yet";
    const auto& source = realSources()[GetParam().second];
    const double rate = source.file.sampleRate;

    PipelineParams params;
    params.bars = 1;
    params.targetVariant = target.variant;
    const std::atomic<bool> cancel { false };
    const auto result = pipeline->process(source.file.audio, source.analysis, params, rate, cancel, {});
    ASSERT_TRUE(result.ok) << result.message;
    const auto& audio = result.audio;
    EXPECT_TRUE(allSamplesFinite(audio));

    PipelineResult scratch;
    const int length = facts.tail ? truncateSamples((static_cast<double>(*facts.tail) * 1.8 + 0.2) * rate)
                                  : computeTargetLength(source.file.audio, params, rate, scratch);
    EXPECT_EQ(audio.getNumSamples(), length);

    const int sourceChannels = source.file.audio.getNumChannels();
    const int channels = facts.channels == Channels::Two          ? 2
                         : facts.channels == Channels::AtLeastTwo ? std::max(2, sourceChannels)
                                                                  : sourceChannels;
    EXPECT_EQ(audio.getNumChannels(), channels);

    const float peakDb = gainToDb(peakOf(audio));
    EXPECT_LE(peakDb, facts.ceilingDb + 1e-4f);
    EXPECT_GE(peakDb, facts.ceilingDb - (facts.fadesAfterPeak ? 1.0f : 1e-4f));
}
