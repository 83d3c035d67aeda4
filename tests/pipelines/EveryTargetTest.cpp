#include "dsp/Units.h"
#include "pipelines/RenderLength.h"
#include "pipelines/Targets.h"
#include "tests/pipelines/PipelineProbe.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    bool fadesAfterPeak;            // edge fades after the normalisation may lower the peak
    std::optional<float> tail = {}; // Impact and Braam: length 0.2 s + 1.8 s x this tail
};

// The default recipe (Smooth Downer, Sub Bass Loop, Width 0.5 for the Whoosh: its stereo stage
// runs) with one bar at 128 BPM. The Impact's Punchy style shortens its tail of 0.5 by 0.62; the
// Braam's tail of 0.5 lies halfway along its range from 0.52 to 1.
const TargetFacts targetFacts[] {
    { "Riser", Channels::Two, -3.0f, true },
    { "Downer", Channels::AtLeastTwo, -3.0f, true },
    { "Impact", Channels::Two, -1.0f, false, 0.5f * 0.62f },
    { "Braam", Channels::Two, -1.0f, false, 0.52f + 0.48f * 0.5f },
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

/** The three real sources, by name: a mono rock beat of GMRockKit hits, a stereo fluidsynth
    piano A2, and stereo pink noise with a slow tremolo written by sox at 48 kHz. */
const char* const sourceNames[] { "DrumLoop", "PianoNote", "NoiseTexture" };

SourceFile makeSource(const std::string& name, const TempDir& tmp)
{
    if (name == "DrumLoop")
        return { makeRockBeat(128.0, 4), 44100.0 };
    if (name == "PianoNote")
        return readSourceFile(renderNoteWithFluidsynth(tmp, 45, 1.5));
    const auto noise = tmp.file("texture.wav");
    runOrFail({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", noise.getFullPathName().toStdString(), "synth", "2",
                "pinknoise", "tremolo", "1.5", "60", "gain", "-6" });
    return readSourceFile(noise);
}

/** What a target promises for its render from a source, checked on one render. */
void expectTargetFacts(const GenerationTarget& target, const TargetFacts& facts, const SourceFile& source,
                       const AnalysisResult& analysis)
{
    PipelineParams params;
    params.bars = 1;
    params.targetVariant = target.variant;
    const std::atomic<bool> cancel { false };
    const auto result = makePipeline(target.type)->process(source.audio, analysis, params, source.sampleRate, cancel, {});
    PipelineResult scratch;
    const int length = facts.tail ? truncateSamples((static_cast<double>(*facts.tail) * 1.8 + 0.2) * source.sampleRate)
                                  : computeTargetLength(source.audio, params, source.sampleRate, scratch);
    const int sourceChannels = source.audio.getNumChannels();
    const int channels = facts.channels == Channels::Two          ? 2
                         : facts.channels == Channels::AtLeastTwo ? std::max(2, sourceChannels)
                                                                  : sourceChannels;
    expectResultShape(result, length, channels, facts.ceilingDb, facts.fadesAfterPeak ? 1.0f : 1e-4f);
}

class EveryTarget : public ::testing::TestWithParam<const char*>
{
};
} // namespace

// One test per source, so that each source is made and analysed once.
INSTANTIATE_TEST_SUITE_P(FromRealSources, EveryTarget, ::testing::ValuesIn(sourceNames),
                         [](const ::testing::TestParamInfo<const char*>& source) { return std::string(source.param); });

TEST_P(EveryTarget, RendersItsLengthChannelsAndPeak)
{
    TempDir tmp;
    const auto source = makeSource(GetParam(), tmp);
    ASSERT_GT(source.audio.getNumSamples(), 0);
    const auto analysis = measureAndClassify(source.audio, source.sampleRate).analysis;
    for (size_t t = 0; t < generationTargets.size(); ++t)
    {
        const auto& target = generationTargets[t];
        SCOPED_TRACE(target.name);
        ASSERT_STREQ(targetFacts[t].name, target.name);
        expectTargetFacts(target, targetFacts[t], source, analysis);
    }
}
