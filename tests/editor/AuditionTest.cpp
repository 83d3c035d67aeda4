/*
 * Plays stored projects through the editor's buttons and checks which samples reach the audio
 * thread and what the player reports. The tests open a harness on a project of constant levels,
 * wait for the window, prepare the processor and then click. Because the source is 0.25 and the
 * result 0.5, and their lengths differ, a buffer's level or size tells which one is playing. No
 * audio block runs unless a test asks for it, so the published buffer can be inspected before
 * playback moves.
 */
#include "tests/editor/EditorHarness.h"

#include "dsp/SampleRateConversion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvo;
using namespace orvo::test;

// The test calls the processor's audio callback as the host's audio thread would.
namespace
{
// A stored project of one source (0.25 throughout, one region) and one result (0.5 throughout,
// stereo), with the rates given.
HarnessOptions projectWith(double sourceRate, double resultRate, int resultSamples,
                           std::array<float, 2> region = { 0.1f, 0.5f })
{
    // Region bounds are fractions of the source: 0.1 to 0.5 of 4800 samples selects 1920 of them.
    MediaSpec media;
    media.sourceRate = sourceRate;
    media.resultRate = resultRate;
    media.source = { 1, 4800, 0.25f };
    media.regions[0] = region[0];
    media.regions[1] = region[1];
    media.variationCount = 1;
    media.variations.push_back({});
    media.variations[0].audio = { 2, resultSamples, 0.5f };
    HarnessOptions options;
    options.state = stateWithMedia(media);
    return options;
}

// The host prepares the processor at its rate.
void prepareHost(TessaryProcessor& processor, double rate)
{
    // The rate is set first because prepareToPlay alone does not change what getSampleRate
    // returns, and processHostBlock sizes its blocks from that.
    processor.setRateAndBufferSizeDetails(rate, 512);
    processor.prepareToPlay(rate, 512);
}

// Rises from 0 at the first index to 1 at length - 1. The length must be above 1, or the division
// is by zero; a fade of 0 never gets here because the caller's range checks exclude it.
float levelOfFade(int index, int length)
{
    const float phase = static_cast<float>(index) / static_cast<float>(length - 1);
    const float c = std::cos(juce::MathConstants<float>::pi * phase);
    return 0.5f * (1.0f - c);
}
} // namespace

TEST(EditorAudition, AResultIsConvertedOnceToTheHostRate)
{
    EditorHarness harness(projectWith(48000.0, 48000.0, 4800));
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    prepareHost(harness.processor, 44100.0);
    const auto stored = harness.processor.getProjectMedia()->variations[0].audio;
    auto& player = harness.view().previewPlayer;

    // The second request must publish the same samples as the first. Converting the already
    // converted 4410 samples again would leave about 4052.
    for (int request = 0; request < 2; ++request)
    {
        SCOPED_TRACE(request);
        harness.input.clickCentre(player.playButton);
        ASSERT_TRUE(harness.processor.isPreviewPlaying());
        // No host block has run since the click, so the player can only be waiting.
        EXPECT_EQ(player.getStatusText(), "Waiting for audio");
        EXPECT_TRUE(bitIdentical(publishedPreview(harness.processor), convertSampleRate(*stored, 48000.0, 44100.0)));
        EXPECT_EQ(publishedPreview(harness.processor).getNumSamples(), 4410);
        harness.input.clickCentre(player.stopButton);
    }

    // The result lasts 4410 samples, ten blocks of 441, so looping keeps it playing however many
    // steps the status needs.
    harness.input.clickCentre(player.loopButton);
    harness.input.clickCentre(player.playButton);
    float loudest = 0.0f;
    EXPECT_TRUE(harness.runHostUntil([&] { return player.getStatusText() == "Playing result"; },
                             [&] { loudest = std::max(loudest, processHostBlock(harness.processor)); }));
    EXPECT_GT(loudest, 0.4f);
}

// What the player says about the host, by what the host does while the result plays.
TEST(EditorAudition, TheStatusTellsWhatTheHostDoes)
{
    struct Case
    {
        const char* status;
        float previewLevel;
        // Stands for the host in each 10 ms step. Doing nothing here still lets the window's clock
        // advance, which is how an idle host is shown.
        std::function<void(TessaryProcessor&)> hostBlock;
    };
    const Case cases[] {
        { "Host audio idle", 1.0f, [](TessaryProcessor&) {} },
        { "Host bypassed", 1.0f, [](TessaryProcessor& p) { processHostBlock(p, true); } },
        { "Preview muted", 0.0f, [](TessaryProcessor& p) { processHostBlock(p); } },
        { "Playing result", 1.0f, [](TessaryProcessor& p) { processHostBlock(p); } },
    };
    // One second of result is shorter than the 5 s that runHostUntil may take, hence the loop
    // button below.
    EditorHarness harness(projectWith(44100.0, 44100.0, 44100));
    ASSERT_TRUE(pumpUntil([&] { return harness.view().waveformDisplay.hasResult(); }));
    prepareHost(harness.processor, 44100.0);
    auto& player = harness.view().previewPlayer;
    harness.input.clickCentre(player.loopButton);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        // Set in each case, so the gain of 0 from the muted case is back at 1 for the one after
        // it.
        harness.setFromHost("outputGain", c.previewLevel);
        harness.input.clickCentre(player.playButton);
        EXPECT_TRUE(harness.runHostUntil([&] { return player.getStatusText() == c.status; },
                                 [&] { c.hostBlock(harness.processor); }))
            << player.getStatusText();
        // Stopping makes the next case begin with a fresh press of play.
        harness.input.clickCentre(player.stopButton);
    }
}

// The selected region plays alone with 3 ms raised-cosine fades at the host rate; one of 256
// samples or less leaves the whole source to play, unfaded.
TEST(EditorAudition, ASelectedRegionPlaysAloneWithShortFades)
{
    struct Case
    {
        const char* name;
        std::array<float, 2> region;
        int length;
        int fade;
    };
    // At 48000 Hz, 3 ms is 144 samples of fade. The second region is 0.03 of 4800, also 144
    // samples, which is below the limit, so all 4800 are expected with no fade.
    const Case cases[] { { "region of 1920 samples", { 0.1f, 0.5f }, 1920, 144 },
                         { "region of 144 samples", { 0.1f, 0.13f }, 4800, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Source, result and host share one rate, so no conversion alters the samples compared
        // below.
        EditorHarness harness(projectWith(48000.0, 48000.0, 4800, c.region));
        ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
        prepareHost(harness.processor, 48000.0);
        auto& zone = harness.view().dropZone;
        ASSERT_EQ(zone.getSelectedRegion(), 0);
        harness.input.clickCentre(zone.playButton);
        ASSERT_TRUE(harness.processor.isPreviewPlaying());

        const auto played = publishedPreview(harness.processor);
        ASSERT_EQ(played.getNumSamples(), c.length);
        for (int i = 0; i < c.length; ++i)
        {
            float expected = 0.25f;
            // The fade-out is the fade-in's complement: for 1920 samples it starts at 1776 with
            // gain 1 and reaches 0 at 1919. With a fade of 0 neither branch is taken and 0.25 is
            // expected throughout.
            if (i < c.fade)
                expected *= levelOfFade(i, c.fade);
            else if (i >= c.length - c.fade)
                expected *= 1.0f - levelOfFade(i - (c.length - c.fade), c.fade);
            ASSERT_NEAR(played.getSample(0, i), expected, 1e-6f) << i;
        }
    }
}

TEST(EditorAudition, OneAuditionAtATime)
{
    EditorHarness harness(projectWith(44100.0, 44100.0, 44100));
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    prepareHost(harness.processor, 44100.0);
    auto& zone = harness.view().dropZone;
    auto& player = harness.view().previewPlayer;

    harness.input.clickCentre(zone.playButton);
    ASSERT_TRUE(zone.stopButton.isEnabled()) << "the source plays";
    harness.input.clickCentre(player.playButton);
    EXPECT_FALSE(zone.stopButton.isEnabled()) << "the source stopped";
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(harness.processor.isPreviewPlaying());
    // The length identifies the result: the source has only 4800 samples, so it could not fill
    // 44100 at this rate.
    EXPECT_EQ(publishedPreview(harness.processor).getNumSamples(), 44100) << "the result plays";
    // This test runs no host block, so the position has not moved from the start.
    EXPECT_EQ(harness.processor.getPreviewProgress(), 0.0f);

    // Space stops and starts the result, once the window has the keyboard focus.
    harness.clickIntoWindow();
    harness.input.tapKey("space");
    EXPECT_FALSE(harness.processor.isPreviewPlaying());
    EXPECT_FALSE(player.isPlaying());
    harness.input.tapKey("space");
    EXPECT_TRUE(harness.processor.isPreviewPlaying());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(publishedPreview(harness.processor).getNumSamples(), 44100);
}
