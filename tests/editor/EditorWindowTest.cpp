#include "tests/editor/EditorHarness.h"

#include "files/SupportState.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::test;

namespace
{
struct Placement
{
    int width, height;
    int logicalWidth;
    float scaleX, scaleY;
};

// The main view is laid out 1110 logical pixels high and scaled to the window: uniformly between
// 4:3 and the width limits, stretched when a host forces another ratio.
const Placement placements[] {
    { 1232, 924, 1480, 1232.0f / 1480.0f, 924.0f / 1110.0f },
    { 2960, 2220, 1480, 2.0f, 2.0f },
    { 1110, 833, 1479, 1110.0f / 1479.0f, 833.0f / 1110.0f },
    { 1600, 900, 1960, 1600.0f / 1960.0f, 900.0f / 1110.0f },
};

void expectPlacement(EditorHarness& harness, const Placement& p)
{
    SCOPED_TRACE(juce::String(p.width) + " x " + juce::String(p.height));
    harness.editor().setSize(p.width, p.height);
    const auto& view = harness.view();
    EXPECT_EQ(view.getBounds(), juce::Rectangle<int>(0, 0, p.logicalWidth, 1110));
    const auto transform = view.getTransform();
    EXPECT_NEAR(transform.mat00, p.scaleX, 1e-5);
    EXPECT_NEAR(transform.mat11, p.scaleY, 1e-5);
    EXPECT_EQ(transform.mat01, 0.0f);
    EXPECT_EQ(transform.mat10, 0.0f);
    // The view covers the window exactly.
    EXPECT_EQ(harness.editor().getLocalArea(&view, view.getLocalBounds()), harness.editor().getLocalBounds());
}

ui::Reminder* supportBannerOf(TessaryEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* banner = dynamic_cast<ui::Reminder*>(child))
            return banner;
    return nullptr;
}

// Three recorded changes of the swing amount, as a user makes them.
void makeThreeChanges(EditorHarness& harness)
{
    auto& swing = harness.view().loopEnginePanel.loopSliders[0];
    for (double value : { 0.6, 0.7, 0.8 })
        swing.setValue(value, juce::sendNotificationSync);
    ASSERT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 3u);
}
} // namespace

// Sizes ---------------------------------------------------------------------------------------------

TEST(EditorSize, OpensAt1232By924ResizableWithin4To3Limits)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    EXPECT_EQ(editor.getWidth(), 1232);
    EXPECT_EQ(editor.getHeight(), 924);
    EXPECT_TRUE(editor.isResizable());
    const auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 1110);
    EXPECT_EQ(constrainer->getMinimumHeight(), 833);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2960);
    EXPECT_EQ(constrainer->getMaximumHeight(), 2220);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 4.0 / 3.0);

    for (const auto& placement : placements)
        expectPlacement(harness, placement);
}

TEST(EditorSize, HostContentScaleScalesTheWholeWindow)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    editor.setScaleFactor(2.0f);
    EXPECT_EQ(editor.getTransform(), juce::AffineTransform::scale(2.0f));
    EXPECT_EQ(editor.getWidth(), 1232);
    EXPECT_EQ(harness.view().getWidth(), 1480);
    EXPECT_EQ(editor.getScreenBounds().getWidth(), 2464);
}

// Keys -------------------------------------------------------------------------------------------

TEST(EditorKeys, ReachTheWindowOnlyAfterAClickIntoIt)
{
    EditorHarness harness;
    makeThreeChanges(harness);
    // As in a host: another window (the host's own) holds the keyboard focus until the user
    // clicks into the plug-in window.
    juce::TextEditor hostWindow;
    test::TestWindow hostFrame { hostWindow, 120, 60 };
    hostWindow.grabKeyboardFocus();
    ASSERT_FALSE(harness.editor().hasKeyboardFocus(true));
    auto& input = harness.input;
    input.holdKey("Control_L");
    input.tapKey("z");
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 3u);

    // A click on a part that takes no focus itself (the header's title) focuses the window, not
    // one of its buttons, which would take Space and Return for themselves.
    harness.clickIntoWindow();
    EXPECT_TRUE(harness.editor().hasKeyboardFocus(false));
    input.tapKey("z");
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 2u);
    input.releaseKey("Control_L");
}

TEST(EditorKeys, UndoAndBothRedoKeys)
{
    EditorHarness harness;
    makeThreeChanges(harness);
    const auto& history = harness.editor().getUndoHistory();
    auto& input = harness.input;
    harness.clickIntoWindow();

    input.holdKey("Control_L");
    input.tapKey("z");
    input.tapKey("z");
    EXPECT_NEAR(harness.plainValue("swing"), 0.6f, 1e-6);
    EXPECT_EQ(history.redoEntries().size(), 2u);

    input.holdKey("Shift_L");
    input.tapKey("z");
    input.releaseKey("Shift_L");
    EXPECT_NEAR(harness.plainValue("swing"), 0.7f, 1e-6);
    input.tapKey("y");
    input.releaseKey("Control_L");
    EXPECT_NEAR(harness.plainValue("swing"), 0.8f, 1e-6);
    EXPECT_EQ(history.undoEntries().size(), 3u);
    EXPECT_TRUE(history.redoEntries().empty());
    EXPECT_DOUBLE_EQ(harness.view().loopEnginePanel.loopSliders[0].getValue(), 0.8);
}

// X11 repeats a held key as further presses without releases.
TEST(EditorKeys, AHeldKeyActsOnce)
{
    EditorHarness harness;
    makeThreeChanges(harness);
    auto& input = harness.input;
    harness.clickIntoWindow();

    input.holdKey("Control_L");
    input.holdKey("z");
    input.repeatKey("z");
    input.repeatKey("z");
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 2u);
    input.releaseKey("z");
    input.tapKey("z");
    input.releaseKey("Control_L");
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 1u);
}

TEST(EditorKeys, TheHelpOverlaySwallowsKeysAndEscapeClosesIt)
{
    EditorHarness harness;
    makeThreeChanges(harness);
    auto& view = harness.view();
    auto& input = harness.input;
    input.clickCentre(view.helpButton);
    ASSERT_TRUE(view.helpOverlay.isVisible());

    input.holdKey("Control_L");
    input.tapKey("z");
    input.releaseKey("Control_L");
    input.tapKey("g");
    EXPECT_TRUE(view.helpOverlay.isVisible());
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 3u);

    // A click on the card hands the focus to the window, which closes the overlay on Escape too.
    input.click(view.helpOverlay, view.helpOverlay.getCard().getTopLeft() + juce::Point<int>(40, 10));
    input.holdKey("Shift_L");
    input.tapKey("Escape");
    input.releaseKey("Shift_L");
    EXPECT_TRUE(view.helpOverlay.isVisible()) << "only Escape without modifiers closes it";
    input.tapKey("Escape");
    EXPECT_FALSE(view.helpOverlay.isVisible());
}

// The component with the focus tells that the user types into a text field: a key the field
// passes on does nothing in the window either.
TEST(EditorKeys, NothingWhileATextFieldHasTheFocus)
{
    EditorHarness harness;
    makeThreeChanges(harness);
    juce::TextEditor field;
    field.setReadOnly(true); // passes Ctrl+Z on
    field.setText("a note");
    harness.view().addAndMakeVisible(field);
    field.setBounds(500, 430, 200, 30);
    harness.input.clickCentre(field);
    ASSERT_TRUE(field.hasKeyboardFocus(false));

    harness.input.holdKey("Control_L");
    harness.input.tapKey("z");
    harness.input.releaseKey("Control_L");
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 3u);
    harness.view().removeChildComponent(&field);
}

TEST(EditorKeys, GenerateKeyNeedsAReadySourceAndAnIdleEngine)
{
    EditorHarness harness;
    const auto requestsBefore = harness.editor().getRequests().current();
    harness.clickIntoWindow();
    harness.input.tapKey("g");
    harness.input.tapKey("r");
    EXPECT_FALSE(harness.editor().getRenderEngine().isBusy());
    EXPECT_FALSE(harness.view().progressOverlay.isActive());
    EXPECT_EQ(harness.editor().getRequests().current(), requestsBefore);

    harness.loadSourceForDraft();
    harness.renders.holdRenders = 100;
    harness.clickIntoWindow();
    harness.input.tapKey("g");
    ASSERT_TRUE(harness.editor().getRenderEngine().isBusy());
    EXPECT_TRUE(harness.view().progressOverlay.isActive());
    const auto request = harness.editor().getRequests().current();

    harness.input.tapKey("g"); // while the render runs
    EXPECT_EQ(harness.editor().getRequests().current(), request);
    harness.editor().cancelGeneration();
}

// Closing the window ---------------------------------------------------------------------------------

// Posted progress reports and completions of a render find the window gone and do nothing.
TEST(EditorLifetime, ClosingDuringARenderDropsWhatItStillPosts)
{
    for (const bool held : { true, false })
    {
        SCOPED_TRACE(held ? "render running" : "completion posted");
        EditorHarness harness;
        harness.loadSourceForDraft();
        const auto mediaBefore = harness.processor.getProjectMedia();
        harness.renders.holdRenders = held ? 100 : 0;
        harness.editor().startGenerate(false);
        ASSERT_TRUE(harness.editor().getRenderEngine().isBusy());
        if (held)
            ASSERT_TRUE(waitFor([&] { return harness.renders.holding.load(); }));
        else
            ASSERT_TRUE(waitFor([&] { return !harness.editor().getRenderEngine().isBusy(); }));
        juce::Thread::sleep(50); // the last posts leave the render thread

        harness.closeEditor();
        pumpMessages(200);
        EXPECT_EQ(harness.processor.getProjectMedia(), mediaBefore);
        EXPECT_FALSE(harness.renders.holding.load());
    }
}

// A cancel makes the running render's later completion stale.
TEST(EditorLifetime, CancelDropsTheRenderAtOnce)
{
    EditorHarness harness;
    harness.loadSourceForDraft();
    ASSERT_TRUE(harness.startHeldRender());

    harness.input.clickCentre(harness.view().progressOverlay.cancelButton);
    EXPECT_FALSE(harness.view().progressOverlay.isActive());
    EXPECT_FALSE(harness.view().waveformDisplay.isRendering());
    ASSERT_TRUE(pumpUntil([&] { return !harness.editor().getRenderEngine().isBusy(); }));
    pumpMessages(100);
    harness.editor().timerCallback(); // a tick sees the engine idle, however late the timer comes
    EXPECT_TRUE(harness.renders.sawCancel.load());
    EXPECT_TRUE(harness.view().actionBar.generateButton.isEnabled());
    EXPECT_TRUE(harness.view().previewPlayer.getStatusText().isEmpty());
}

// The support banner --------------------------------------------------------------------------

// In a VST3 host, once the seven days since the first window have passed, the next window shows
// the banner in its bottom right corner above every panel, and "Not now" puts it away.
TEST(EditorSupportBanner, ShowsAboveThePanelsOnceItIsDue)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    EditorHarness harness;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE(supportBannerOf(harness.editor()), nullptr);
    EXPECT_FALSE(supportBannerOf(harness.editor())->isVisible()) << "the first window only starts the count";

    constexpr juce::int64 day = 86400000;
    const auto now = juce::Time::currentTimeMillis();
    const auto stateFile = harness.folders.config().getChildFile("QUELLMARCH/Shared/support-v1.txt");
    ASSERT_TRUE(stateFile.replaceWithText(formatSupportState({ now - 8 * day, now - day, now - day, false }), false,
                                          false, nullptr));
    harness.openEditor();
    auto* banner = supportBannerOf(harness.editor());
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->getBounds(), juce::Rectangle<int>(800, 806, 418, 104));
    auto* hit = harness.editor().getComponentAt(banner->getBounds().getCentre());
    EXPECT_TRUE(hit == banner || banner->isParentOf(hit)) << "the banner lies above the panels";

    harness.input.clickCentre(banner->notNowButton);
    EXPECT_FALSE(banner->isVisible());
}
