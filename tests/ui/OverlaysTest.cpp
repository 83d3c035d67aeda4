#include "tests/support/MessagePump.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/HelpOverlay.h"
#include "ui/ProgressOverlay.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace orvo;
using namespace orvo::ui;

namespace
{
struct CancelRecorder : ProgressOverlay::Listener
{
    int cancels = 0;
    void cancelClicked() override { ++cancels; }
};

// A panel below the veil: how often it was drawn, what was dropped on it and what clicked it.
struct PanelBelow : juce::Component, juce::FileDragAndDropTarget
{
    int paints = 0, clicks = 0;
    juce::StringArray dropped;
    void paint(juce::Graphics&) override { ++paints; }
    void mouseDown(const juce::MouseEvent&) override { ++clicks; }
    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void filesDropped(const juce::StringArray& files, int, int) override { dropped.addArray(files); }
};

// Two panels under the veil in a 600 x 400 window.
struct VeiledPanels
{
    VeiledPanels()
    {
        for (auto* child : std::initializer_list<juce::Component*> { &first, &second, &overlay })
            parent.addAndMakeVisible(child);
        window.emplace(parent, 600, 400);
        overlay.setBounds(parent.getLocalBounds());
    }
    ~VeiledPanels() { parent.removeChildComponent(&overlay); }

    juce::Component parent;
    PanelBelow first, second;
    ProgressOverlay overlay;
    std::optional<test::TestWindow> window;
};

// Frames until the shown progress stops moving, with the percentages it read on the way.
juce::StringArray animateToRest(ProgressOverlay& overlay, int maxFrames = 400)
{
    juce::StringArray readings;
    for (int i = 0; i < maxFrames && overlay.getShownProgress() != overlay.getTargetProgress(); ++i)
    {
        overlay.advanceAnimation();
        readings.addIfNotAlreadyThere(overlay.getPercentText());
    }
    return readings;
}
} // namespace

TEST(ProgressOverlay, ShowStartsFromZeroAndHideLetsClicksThrough)
{
    ProgressOverlay overlay;
    bool self = true, children = false;
    overlay.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);

    overlay.showOverlay("Generating Riser");
    EXPECT_TRUE(overlay.isActive());
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(overlay.cancelButton.isVisible());
    overlay.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
    EXPECT_EQ(overlay.getTitle(), "Generating Riser");
    EXPECT_EQ(overlay.getPercentText(), "0%");

    overlay.setProgress(0.6f, "Rendering...");
    animateToRest(overlay);
    overlay.showOverlay("Generating Impact"); // again: from 0 with the new title
    EXPECT_EQ(overlay.getTitle(), "Generating Impact");
    EXPECT_EQ(overlay.getCaption(), "");
    EXPECT_EQ(overlay.getShownProgress(), 0.0f);
    EXPECT_EQ(overlay.getTargetProgress(), 0.0f);

    overlay.hideOverlay();
    EXPECT_FALSE(overlay.isActive());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.cancelButton.isVisible());
    overlay.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
}

TEST(ProgressOverlay, ProgressIsClampedAndAnEmptyCaptionKeepsTheLastOne)
{
    ProgressOverlay overlay;
    overlay.showOverlay("Generating");
    overlay.setProgress(0.3f, "Separating transients...");
    overlay.setProgress(1.7f, "");
    EXPECT_EQ(overlay.getTargetProgress(), 1.0f);
    EXPECT_EQ(overlay.getCaption(), "Separating transients...");
    overlay.setProgress(-2.0f, "Done");
    EXPECT_EQ(overlay.getTargetProgress(), 0.0f);
    overlay.setProgress(std::numeric_limits<float>::quiet_NaN(), "");
    EXPECT_EQ(overlay.getTargetProgress(), 0.0f);
    EXPECT_EQ(overlay.getCaption(), "Done");
}

// Each frame moves the ring 15 % of the way; within half a pixel of arc it arrives, so a
// finished render is drawn whole instead of creeping towards it.
TEST(ProgressOverlay, RingArrivesAtItsTarget)
{
    ProgressOverlay overlay;
    overlay.showOverlay("Generating");
    overlay.setProgress(1.0f, "");
    int frames = 0;
    for (; frames < 400 && overlay.getShownProgress() != overlay.getTargetProgress(); ++frames)
        overlay.advanceAnimation();
    EXPECT_EQ(overlay.getShownProgress(), 1.0f);
    EXPECT_LT(frames, 60); // well within two seconds of 33 ms frames
}

// The number agrees with the caption at once, however few frames a busy machine has drawn: six
// of eight candidates, reported as 0.92 x 6/8 of the whole job, read 69 % before the ring has
// moved, and every reading on the ring's way there is the same.
TEST(ProgressOverlay, ThePercentageReadsTheReportedProgressWhileTheRingCatchesUp)
{
    struct Case
    {
        float fraction;
        const char* percent;
    };
    const Case cases[] { { 0.92f * 6.0f / 8.0f, "69%" }, { 0.5f, "50%" }, { 0.96f, "96%" }, { 0.999f, "99%" },
                         { 1.0f, "100%" }, { 0.02f, "2%" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        ProgressOverlay overlay;
        overlay.showOverlay("Generating");
        overlay.setProgress(c.fraction, "Render candidates - 6/8");
        EXPECT_EQ(overlay.getShownProgress(), 0.0f);
        EXPECT_EQ(overlay.getPercentText(), c.percent);
        EXPECT_EQ(animateToRest(overlay), juce::StringArray(c.percent));
    }
}

TEST(ProgressOverlay, SpinnerTurnsAndWraps)
{
    ProgressOverlay overlay;
    overlay.showOverlay("Generating");
    float previous = 0.0f;
    bool wrapped = false;
    for (int i = 0; i < 70; ++i)
    {
        overlay.advanceAnimation();
        const float angle = overlay.getSpinnerAngle();
        EXPECT_LE(angle, juce::MathConstants<float>::twoPi);
        wrapped = wrapped || angle < previous;
        previous = angle;
    }
    EXPECT_TRUE(wrapped);
}

TEST(ProgressOverlay, PaintsTheVeilOnlyWhileActive)
{
    ProgressOverlay overlay;
    overlay.setSize(300, 300);
    overlay.setVisible(true);
    EXPECT_EQ(test::snapshot(overlay).getPixelAt(5, 5).getAlpha(), 0);
    overlay.showOverlay("Generating");
    EXPECT_EQ(test::snapshot(overlay).getPixelAt(5, 5), TXPalette::scrim);
}

TEST(ProgressOverlay, AnimatesOnlyWhileShowingInAWindow)
{
    juce::Component parent;
    ProgressOverlay overlay;
    parent.addAndMakeVisible(overlay);
    test::TestWindow window(parent, 400, 300);
    overlay.setBounds(parent.getLocalBounds());
    EXPECT_FALSE(overlay.isAnimating());

    overlay.showOverlay("Generating");
    EXPECT_TRUE(overlay.isAnimating());
    test::pumpUntil([&] { return overlay.getSpinnerAngle() > 0.25f; });
    EXPECT_GT(overlay.getSpinnerAngle(), 0.25f); // the timer really ticks

    parent.setVisible(false);
    EXPECT_FALSE(overlay.isAnimating());
    parent.setVisible(true);
    EXPECT_TRUE(overlay.isAnimating());

    overlay.hideOverlay();
    EXPECT_FALSE(overlay.isAnimating());
    parent.removeChildComponent(&overlay);
}

// The veil is translucent: were all of it drawn again each frame, so would everything below it,
// and on a busy machine the window would do little else while a render runs (a click on Cancel
// waiting behind the drawing until the render is over). A frame draws the ring, and the caption
// when it changed.
TEST(ProgressOverlay, AFrameDrawsTheRingAndNothingElseBelowTheVeil)
{
    VeiledPanels veiled;
    auto& overlay = veiled.overlay;
    auto& farFromTheRing = veiled.first;
    auto& underTheRing = veiled.second;
    farFromTheRing.setBounds(10, 10, 120, 60);
    underTheRing.setBounds(overlay.getAnimatedArea().withSizeKeepingCentre(10, 10));

    ASSERT_TRUE(test::pumpUntil([&] { return farFromTheRing.paints > 0; })) << "the window is drawn";
    farFromTheRing.paints = 0;
    overlay.showOverlay("Generating");
    ASSERT_TRUE(test::pumpUntil([&] { return farFromTheRing.paints > 0; })) << "the veil is drawn over all once";
    // A window just shown may still be exposed by a loaded display server: the frames are
    // counted from a run of five that leave the far panel alone.
    farFromTheRing.paints = underTheRing.paints = 0;
    ASSERT_TRUE(test::pumpUntil(
        [&]
        {
            if (farFromTheRing.paints > 0)
                farFromTheRing.paints = underTheRing.paints = 0;
            return underTheRing.paints >= 5;
        }))
        << "the ring turns";
    farFromTheRing.paints = underTheRing.paints = 0;
    overlay.setProgress(0.5f, "Render candidates - 2/8");
    ASSERT_TRUE(test::pumpUntil([&] { return underTheRing.paints >= 5; })) << "the ring is drawn every frame";
    EXPECT_EQ(farFromTheRing.paints, 0);
}

// Files dragged onto the panel that takes them reach it through the veil, as without it; a drop
// elsewhere on the veil is refused, and a click on the panel stays on the veil.
TEST(ProgressOverlay, FilesDroppedOverTheirPanelReachItThroughTheVeil)
{
    VeiledPanels veiled;
    auto& overlay = veiled.overlay;
    auto& panel = veiled.first;
    auto& other = veiled.second;
    overlay.relayFileDropsTo(panel, panel);
    panel.setBounds(20, 20, 200, 100); // laid out after the relay was made: it follows
    other.setBounds(380, 20, 200, 100);
    overlay.showOverlay("Generating");
    test::SyntheticInput input;
    const juce::StringArray files("/tmp/dropped.wav");

    {
        test::ExternalFileDrag drag(files);
        drag.moveOver(other, other.getLocalBounds().getCentre());
        drag.drop();
    }
    EXPECT_TRUE(other.dropped.isEmpty());
    EXPECT_TRUE(panel.dropped.isEmpty());
    {
        test::ExternalFileDrag drag(files);
        drag.moveOver(panel, { 30, 40 });
        drag.drop();
    }
    ASSERT_EQ(panel.dropped.size(), 1);
    EXPECT_EQ(panel.dropped[0], files[0]);

    input.clickCentre(panel);
    EXPECT_EQ(panel.clicks, 0);
    overlay.hideOverlay();
    input.clickCentre(panel);
    EXPECT_EQ(panel.clicks, 1);
}

TEST(ProgressOverlay, CancelClickReachesTheListener)
{
    ProgressOverlay overlay;
    CancelRecorder recorder;
    overlay.addListener(&recorder);
    test::TestWindow window(overlay, 600, 400);
    test::SyntheticInput input;
    overlay.showOverlay("Generating");
    EXPECT_EQ(overlay.cancelButton.getBounds(), juce::Rectangle<int>(260, 280, 80, 28));

    input.clickCentre(overlay.cancelButton);
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_TRUE(overlay.isActive()); // the editor decides when to hide it
    overlay.removeListener(&recorder);
}

// --------------------------------------------------------------------------------------------
TEST(HelpOverlay, CardAndChildrenAtTwoWindowSizes)
{
    HelpOverlay help;
    help.setSize(1480, 1110);
    EXPECT_EQ(help.getCard(), juce::Rectangle<int>(310, 145, 860, 820));
    EXPECT_EQ(help.helpText.getBounds(), juce::Rectangle<int>(336, 221, 808, 532));
    EXPECT_EQ(help.aboutActions.getBounds(), juce::Rectangle<int>(336, 753, 808, 132));
    EXPECT_EQ(help.closeButton.getBounds(), juce::Rectangle<int>(1024, 901, 120, 38));

    // A window less than 868 px high shrinks the card, and only the text gives up height: it
    // shows whole lines of 16 px (the first 5 px down, within a 1 px border), the rest
    // widening the gap above the about block.
    help.setSize(1280, 760);
    EXPECT_EQ(help.getCard(), juce::Rectangle<int>(210, 24, 860, 712));
    EXPECT_EQ(help.helpText.getBounds(), juce::Rectangle<int>(236, 100, 808, 422));
    EXPECT_EQ(help.aboutActions.getHeight(), 132);
    EXPECT_EQ(help.closeButton.getBounds(), juce::Rectangle<int>(924, 672, 120, 38));
}

TEST(HelpOverlay, TheTextEndsOnAWholeLineInAShortWindow)
{
    TXLookAndFeel look;
    HelpOverlay help;
    help.setLookAndFeel(&look);
    for (int height = 700; height <= 790; height += 9)
    {
        SCOPED_TRACE(height);
        help.setSize(1280, height);
        const auto text = help.helpText.getBounds().withTrimmedRight(24); // without the scroll bar
        const auto image = test::snapshot(help);
        // Rows with ink, from the bottom up: the last line shown must be a whole one, at
        // least as high as a capital letter, not a sliver cut off at the bottom.
        const auto inked = [&](int y)
        {
            for (int x = text.getX(); x < text.getRight(); ++x)
                if (image.getPixelAt(x, y).getBrightness() > 0.5f)
                    return true;
            return false;
        };
        int y = text.getBottom() - 1;
        while (y > text.getY() && !inked(y))
            --y;
        const int lastInk = y;
        while (y > text.getY() && inked(y))
            --y;
        EXPECT_GE(lastInk - y, 9) << "rows " << y + 1 << " to " << lastInk;
    }
    help.setLookAndFeel(nullptr);
}

TEST(HelpOverlay, QuickStartTextAndReadOnlyEditor)
{
    HelpOverlay help;
    const auto lines = juce::StringArray::fromLines(help.helpText.getText());
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[0], "1  SOURCE DNA");
    EXPECT_EQ(lines[18], "CONTROLS");
    EXPECT_TRUE(lines[19].contains("Double-click a knob or fader (or Alt-click it")) << "both ways to reset";
    EXPECT_EQ(lines[20], "Ctrl+Z undoes a recipe edit; Ctrl+Shift+Z or Ctrl+Y redoes it. Escape closes this help.");
    EXPECT_EQ(lines[21], "");
    EXPECT_TRUE(lines[22].isNotEmpty());
    EXPECT_TRUE(help.helpText.isReadOnly());
    EXPECT_FALSE(help.helpText.getWantsKeyboardFocus());
    EXPECT_TRUE(help.getWantsKeyboardFocus());
}

TEST(HelpOverlay, EscapeAndCloseHideItButCtrlEscapeDoesNot)
{
    HelpOverlay help;
    test::TestWindow window(help, 1280, 900);
    test::SyntheticInput input;

    help.grabKeyboardFocus();
    input.holdKey("Control_L");
    input.tapKey("Escape");
    input.releaseKey("Control_L");
    EXPECT_TRUE(help.isVisible());
    input.tapKey("Escape");
    EXPECT_FALSE(help.isVisible());

    help.setVisible(true);
    input.clickCentre(help.closeButton);
    EXPECT_FALSE(help.isVisible());
}
