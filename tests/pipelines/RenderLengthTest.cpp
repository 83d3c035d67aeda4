/*
 * Feeds computeTargetLength a table of source shapes, recipes and sample rates, and checks its
 * return value, ok flag and message together. An accepted length leaves ok set and the message
 * empty; a refusal returns 0, clears ok and says why.
 */
#include "pipelines/RenderLength.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace orvo;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kInvalid = "Invalid source or target length";
// 512 MiB holds 2^27 four-byte float samples, counted over all channels together.
const std::string kBudget = "Target exceeds the 512 MiB PCM render budget";
} // namespace

struct TargetLengthCase
{
    int channels, samples, bars, beatsPerBar;
    float bpm;
    double sampleRate;
    // Samples per channel, or 0 for a refusal.
    int expected;
    std::string message;
};

TEST(TargetLength, LengthsAndRefusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first row is 16 beats of 0.5 s, so 8 s at 44100 Hz give 352800. In the third, 2048 beats
    // of 1 s at 65536 Hz give exactly 2^27; a second channel doubles that and is refused. Each
    // kInvalid row breaks just one input.
    const std::vector<TargetLengthCase> cases {
        { 2, 100, 4, 4, 120.0f, 44100.0, 352800, "" },
        { 1, 100, 64, 32, 60.0f, 768000.0, 0, kBudget },     // below int range, above the budget
        { 1, 100, 64, 32, 60.0f, 65536.0, 134217728, "" },   // exactly 2^27 is allowed
        { 2, 100, 64, 32, 60.0f, 65536.0, 0, kBudget },      // the source's channels count
        { 64, 100, 4, 4, 120.0f, 44100.0, 352800, "" },
        { 1, 100, 4, 4, 59.9f, 44100.0, 0, kInvalid },
        { 1, 100, 4, 4, 220.1f, 44100.0, 0, kInvalid },
        { 1, 100, 65, 4, 120.0f, 44100.0, 0, kInvalid },
        { 1, 100, 4, 33, 120.0f, 44100.0, 0, kInvalid },
        { 1, 100, 0, 4, 120.0f, 44100.0, 0, kInvalid },
        { 1, 100, 4, 4, 120.0f, 999.0, 0, kInvalid },
        { 1, 100, 4, 4, 120.0f, nan, 0, kInvalid },
        { 1, 100, 4, 4, kNaN, 44100.0, 0, kInvalid },
        { 65, 100, 4, 4, 120.0f, 44100.0, 0, kInvalid },
        { 0, 100, 4, 4, 120.0f, 44100.0, 0, kInvalid },
        { 1, 0, 4, 4, 120.0f, 44100.0, 0, kInvalid },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.channels << " ch, " << k.bars << "x" << k.beatsPerBar << " @ " << k.bpm
                                        << " BPM, " << k.sampleRate << " Hz");
        // The samples are never filled, as the expected results depend on the buffer's dimensions
        // alone.
        const juce::AudioBuffer<float> source(k.channels, k.samples);
        PipelineParams params;
        params.bars = k.bars;
        params.beatsPerBar = k.beatsPerBar;
        params.bpm = k.bpm;
        PipelineResult result;
        // Set beforehand, so a refusal passes only if the call itself clears it.
        result.ok = true;
        EXPECT_EQ(computeTargetLength(source, params, k.sampleRate, result), k.expected);
        EXPECT_EQ(result.ok, k.message.empty());
        EXPECT_EQ(result.message, k.message);
    }
}
