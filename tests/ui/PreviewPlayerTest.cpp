/*
 * Drives the preview player's three buttons and status line through simulated clicks and direct
 * calls, and checks what it reports back. The fixture puts a player in a test window and registers
 * a recorder as its listener, so a click travels from the synthetic input to the button, through
 * the player and into the recorder's counts. State set from outside through setPlaying or
 * setLooping must change the buttons without reaching the recorder. The last two tests use a bare
 * player without window or listener, as they need no clicks.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvo;
using namespace orvo::ui;

namespace
{
struct Recorder : PreviewPlayer::Listener
{
    int plays = 0, stops = 0;
    // Keeps the reported states in order, so one comparison checks both how many reports came and
    // what each said.
    std::vector<bool> loops;
    void previewPlayClicked() override { ++plays; }
    void previewStopClicked() override { ++stops; }
    void previewLoopChanged(bool loop) override { loops.push_back(loop); }
};

SharedResultAudio resultOf(int samples)
{
    return std::make_shared<const juce::AudioBuffer<float>>(2, samples);
}

struct PlayerWindow : ::testing::Test
{
    // Declared before the window that shows it, so the window is destroyed first. The fixture's
    // destructor body runs before its members go, while player and recorder are both still alive
    // to be unhooked.
    PreviewPlayer player;
    Recorder recorder;
    test::TestWindow window { player, 1456, 46 };
    test::SyntheticInput input;

    PlayerWindow() { player.addListener(&recorder); }
    ~PlayerWindow() override { player.removeListener(&recorder); }

    void expectEnabled(bool play, bool stop, bool loop)
    {
        EXPECT_EQ(player.playButton.isEnabled(), play);
        EXPECT_EQ(player.stopButton.isEnabled(), stop);
        EXPECT_EQ(player.loopButton.isEnabled(), loop);
    }
};
} // namespace

TEST_F(PlayerWindow, ButtonsSitRightOfTheStatusText)
{
    // The gaps are 8 pixels: Play ends at 152 + 124 = 276 and Stop starts at 284, Stop ends at 378
    // and Loop starts at 386. A height of 34 in the 46-pixel window leaves 6 above and below.
    EXPECT_EQ(player.playButton.getBounds(), juce::Rectangle<int>(152, 6, 124, 34));
    EXPECT_EQ(player.stopButton.getBounds(), juce::Rectangle<int>(284, 6, 94, 34));
    EXPECT_EQ(player.loopButton.getBounds(), juce::Rectangle<int>(386, 6, 108, 34));
    player.setSize(200, 10); // narrower than the buttons: sizes clamp at 0
    for (const auto* button : { &player.playButton, &player.stopButton, &player.loopButton })
        EXPECT_GE(button->getWidth(), 0);
}

TEST_F(PlayerWindow, WithoutAResultNothingPlays)
{
    expectEnabled(false, false, false);
    input.clickCentre(player.playButton);
    input.clickCentre(player.loopButton);
    EXPECT_EQ(recorder.plays, 0);
    EXPECT_TRUE(recorder.loops.empty());
    EXPECT_FALSE(player.isPlaying());

    // A result without samples counts as no result, so the buttons stay disabled.
    player.setResult(resultOf(0));
    expectEnabled(false, false, false);
    EXPECT_EQ(player.playButton.getTooltip(), "Audition this result through the instrument output.");
}

TEST_F(PlayerWindow, PlayRestartsAndStopReportsOnlyWhilePlaying)
{
    player.setResult(resultOf(48000));
    expectEnabled(true, false, true);
    EXPECT_EQ(player.getStatusLine(), "Ready to audition");

    input.clickCentre(player.playButton);
    EXPECT_EQ(recorder.plays, 1);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.playButton.getButtonText(), "Restart");
    EXPECT_EQ(player.stopButton.findColour(juce::TextButton::buttonColourId), TXPalette::accentDeep);
    EXPECT_EQ(player.getStatusLine(), "Playing result");
    expectEnabled(true, true, true);

    // Moves to the middle first, so that position 0 afterwards proves that Restart rewound and not
    // merely that playback never advanced.
    player.seekToFraction(0.5f);
    input.clickCentre(player.playButton); // Restart: from the start again
    EXPECT_EQ(recorder.plays, 2);
    EXPECT_EQ(player.getPosition(), 0);

    input.clickCentre(player.stopButton);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.playButton.getButtonText(), "Play");
    EXPECT_EQ(player.stopButton.findColour(juce::TextButton::buttonColourId), TXPalette::controlFill);
    expectEnabled(true, false, true);

    // The editor stops the audition itself: Stop is disabled and reports nothing more.
    player.setPlaying(true);
    player.setPlaying(false);
    input.clickCentre(player.stopButton);
    EXPECT_EQ(recorder.stops, 1);
}

TEST_F(PlayerWindow, LoopTogglesAndReportsEachClick)
{
    player.setResult(resultOf(1000));
    input.clickCentre(player.loopButton);
    EXPECT_TRUE(player.isLooping());
    EXPECT_EQ(player.loopButton.getButtonText(), "Loop On");
    EXPECT_TRUE(player.loopButton.getToggleState());
    EXPECT_EQ(player.loopButton.findColour(juce::TextButton::buttonColourId), TXPalette::accent);
    input.clickCentre(player.loopButton);
    EXPECT_EQ(recorder.loops, (std::vector<bool> { true, false }));
    EXPECT_EQ(player.loopButton.getButtonText(), "Loop");
    EXPECT_FALSE(player.loopButton.getToggleState());

    player.setLooping(true); // from the editor: no report
    EXPECT_EQ(recorder.loops.size(), 2u);
    EXPECT_TRUE(player.loopButton.getToggleState());

    // A new result stops the player but keeps the loop and the status.
    player.setStatus("Host audio idle", "Enable track monitoring.");
    player.setPlaying(true);
    player.setResult(resultOf(2000));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.isLooping());
    EXPECT_EQ(player.getStatusLine(), "Host audio idle");
}

TEST(PreviewPlayer, StatusLineAndTooltip)
{
    PreviewPlayer player;
    player.setStatus("Waiting for audio", "Enable track monitoring.");
    EXPECT_EQ(player.getStatusLine(), "Waiting for audio");
    EXPECT_EQ(player.playButton.getTooltip(), "Enable track monitoring.");
    // Clearing drops the status text, so the line again follows from the result and the playing
    // state, but the tooltip keeps its last text.
    player.clearStatus();
    EXPECT_EQ(player.getStatusLine(), "No result yet"); // every button is disabled
    EXPECT_EQ(player.playButton.getTooltip(), "Enable track monitoring.");
    player.setResult(resultOf(10));
    EXPECT_EQ(player.getStatusLine(), "Ready to audition");
    player.setPlaying(true);
    EXPECT_EQ(player.getStatusLine(), "Playing result");
}

TEST(PreviewPlayer, SeekLandsWithinTheResult)
{
    PreviewPlayer player;
    player.seekToFraction(0.5f); // no result: nothing to seek in
    EXPECT_EQ(player.getPosition(), 0);

    player.setResult(resultOf(48000));
    // The positions fit a fraction held between 0 and 0.999: 1.0 and 7.0 both give 48000 x 0.999 =
    // 47952, short of the end, and -0.3 gives 0. 0.25001 x 48000 = 12000.48 lands on the whole
    // sample 12000. NaN compares false with both limits, so it needs its own case, and must give
    // 0.
    const struct
    {
        float fraction;
        int position;
    } cases[] { { 0.5f, 24000 },   { 1.0f, 47952 }, { 7.0f, 47952 },
                { -0.3f, 0 },      { 0.25001f, 12000 },
                { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& c : cases)
    {
        player.seekToFraction(c.fraction);
        EXPECT_EQ(player.getPosition(), c.position) << c.fraction;
    }
}
