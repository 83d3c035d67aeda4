/*
 * Checks the main view's layout, stacking order, drawing and input. The layout tests set a size
 * and flags on a bare view and compare its children with tables of expected bounds; the fixture
 * tests click and type in a real window. Bounds are read straight after a flag changes, with no
 * new setSize, so the view has to lay itself out again inside those setters.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/MainView.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;

namespace
{
using Bounds = juce::Rectangle<int>;

struct Expected
{
    // Rows hold references, so a table must not outlive its view; the tables here are temporaries
    // that end with the call.
    const char* name;
    const juce::Component& component;
    Bounds bounds;
};

void expectBounds(const std::vector<Expected>& table)
{
    // EXPECT lets the loop go on after a mismatch, so one run lists all the misplaced children by
    // name.
    for (const auto& e : table)
        EXPECT_EQ(e.component.getBounds(), e.bounds) << e.name;
}

// JUCE paints children in index order, so a higher index lies further in front; a component that
// is not a child gives -1.
int childIndex(const MainView& view, const juce::Component& child)
{
    return view.getIndexOfChildComponent(&child);
}

struct MainViewWindow : ::testing::Test
{
    // Declared before the window that refers to it, so it outlives that window.
    MainView view;
    test::TestWindow window { view, 1480, MainView::logicalHeight };
    test::SyntheticInput input;
};
} // namespace

TEST(MainViewLayout, EveryChildAtItsLogicalPlaceAt1480)
{
    MainView view;
    // Sets the drawer explicitly, so the 44 pixel height below does not rest on the view's
    // starting state.
    view.setAdvancedOpen(false);
    view.setSize(1480, 1110);
    // Down the lower rows the heights add up: the waveform ends at 612 + 284 = 896, the player
    // starts 3 below it, and the closed drawer ends at 1065, 5 above the output level. A change to
    // one row's height therefore moves others or comes out of the waveform.
    expectBounds({ { "<", view.prevPresetButton, { 459, 14, 30, 36 } },
                   { "recipe box", view.recipeBox, { 494, 15, 537, 34 } },
                   { ">", view.nextPresetButton, { 1036, 14, 30, 36 } },
                   { "A", view.slotAButton, { 1079, 15, 39, 34 } },
                   { "B", view.slotBButton, { 1124, 15, 39, 34 } },
                   { "COPY", view.copySlotButton, { 1169, 15, 58, 34 } },
                   { "?", view.helpButton, { 1233, 15, 39, 34 } },
                   { "ADVANCED", view.advancedButton, { 1278, 15, 106, 34 } },
                   { "MENU", view.menuButton, { 1390, 15, 70, 34 } },
                   { "Re-analyze", view.reanalyseButton, { 1219, 67, 118, 32 } },
                   { "Load Sample", view.loadSampleButton, { 1343, 67, 122, 32 } },
                   { "drop zone", view.dropZone, { 12, 64, 955, 160 } },
                   { "analysis strip", view.analysisStrip, { 975, 102, 491, 118 } },
                   { "target hub", view.targetSelector, { 12, 230, 1456, 166 } },
                   { "recipe panel", view.parameterPanel, { 12, 402, 757, 204 } },
                   { "loop engine", view.loopEnginePanel, { 775, 402, 693, 204 } },
                   { "waveform", view.waveformDisplay, { 12, 612, 1456, 284 } },
                   { "player", view.previewPlayer, { 12, 899, 1456, 46 } },
                   { "action bar", view.actionBar, { 12, 951, 1456, 64 } },
                   { "drawer", view.advancedDrawer, { 12, 1021, 1456, 44 } },
                   { "output level", view.outputLevelSlider, { 1242, 1070, 226, 38 } },
                   { "progress overlay", view.progressOverlay, { 0, 0, 1480, 1110 } },
                   { "help overlay", view.helpOverlay, { 0, 0, 1480, 1110 } } });

    // The drawer open and the cards shown take their room from the waveform.
    view.setAdvancedOpen(true);
    view.setVariationsVisible(true);
    // The drawer grows by 148 - 44 = 104 and the cards take 60 plus a gap of 6, so the waveform
    // drops from 284 to 284 - 170 = 114. The drawer's bottom stays at 1065.
    expectBounds({ { "waveform", view.waveformDisplay, { 12, 612, 1456, 114 } },
                   { "player", view.previewPlayer, { 12, 729, 1456, 46 } },
                   { "variations", view.variationsPanel, { 12, 781, 1456, 60 } },
                   { "action bar", view.actionBar, { 12, 847, 1456, 64 } },
                   { "drawer", view.advancedDrawer, { 12, 917, 1456, 148 } } });
}

TEST(MainViewLayout, NarrowestAndWidestWindows)
{
    MainView view;
    view.setAdvancedOpen(false);
    view.setSize(MainView::minLogicalWidth, MainView::logicalHeight);
    // The recipe box absorbs the whole change in header width: 200 pixels less than at 1480 turns
    // 537 into 337, while MENU keeps its size and its 20 pixel distance from the right edge.
    expectBounds({ { "recipe box", view.recipeBox, { 494, 15, 337, 34 } },
                   { "MENU", view.menuButton, { 1190, 15, 70, 34 } },
                   { "recipe panel", view.parameterPanel, { 12, 402, 653, 204 } },
                   { "loop engine", view.loopEnginePanel, { 671, 402, 597, 204 } },
                   { "analysis strip", view.analysisStrip, { 843, 102, 423, 118 } },
                   { "output level", view.outputLevelSlider, { 1042, 1070, 226, 38 } } });

    view.setSize(MainView::maxLogicalWidth, MainView::logicalHeight);
    expectBounds({ { "recipe box", view.recipeBox, { 494, 15, 1017, 34 } },
                   { ">", view.nextPresetButton, { 1516, 14, 30, 36 } },
                   { "MENU", view.menuButton, { 1870, 15, 70, 34 } },
                   { "target hub", view.targetSelector, { 12, 230, 1936, 166 } } });

    // Without the loop engine the recipe panel takes the whole row.
    view.setLoopEngineVisible(false);
    EXPECT_EQ(view.parameterPanel.getBounds(), Bounds(12, 402, 1936, 204));
    // A hidden panel must also give up its old bounds, not just its visibility.
    EXPECT_EQ(view.loopEnginePanel.getBounds(), Bounds());
    EXPECT_FALSE(view.loopEnginePanel.isVisible());
}

TEST(MainViewLayout, WaveformKeepsNinetyPixelsWhileThereIsRoom)
{
    MainView view;
    view.setVariationsVisible(true);
    view.setSize(1480, 900);
    // At 1110 high the cards leave the waveform at most 284 - 66 = 218. Taking off another 210
    // would leave 8, so the 90 comes from a minimum height.
    EXPECT_EQ(view.waveformDisplay.getHeight(), 90);
    view.setSize(1480, 300); // no room left at all: every cell clamps to what is left
    EXPECT_GE(view.waveformDisplay.getHeight(), 0);
    EXPECT_LE(view.advancedDrawer.getBottom(), 300);
}

TEST(MainViewLook, ReadoutsLogoAndColours)
{
    MainView view;
    EXPECT_EQ(view.getReadoutText(), "BPM 138  Host   |   KEY Auto   |   NORMAL");
    view.setReadouts("92.0  Manual", "A min", "Ultra");
    // The third readout is put in capitals, while the first two keep their case.
    EXPECT_EQ(view.getReadoutText(), "BPM 92.0  Manual   |   KEY A min   |   ULTRA");
    EXPECT_TRUE(view.hasLogo());

    TXLookAndFeel look;
    view.setLookAndFeel(&look);
    view.setSize(1480, 1110);
    const auto image = test::snapshot(view);
    EXPECT_EQ(image.getPixelAt(6, 400), TXPalette::background);                       // a gap
    EXPECT_EQ(image.getPixelAt(10, 30), TXPalette::controlFill);                      // header card
    // The header's accent line at 68 % over the card's outline.
    const auto line = TXPalette::outline.overlaidWith(TXPalette::accent.withAlpha(static_cast<juce::uint8>(173)));
    // An alpha of 173 out of 255 is the 68 %. Blending may round differently when drawn, hence the
    // tolerance of 1 per channel.
    const auto drawn = image.getPixelAt(600, 59);
    EXPECT_NEAR(drawn.getRed(), line.getRed(), 1);
    EXPECT_NEAR(drawn.getGreen(), line.getGreen(), 1);
    EXPECT_NEAR(drawn.getBlue(), line.getBlue(), 1);
    // Looks for one strongly red pixel with little blue in the logo's area; both loop conditions
    // stop the scan at the first hit.
    bool logoAccent = false;
    for (int x = 17; x < 251 && !logoAccent; ++x)
        for (int y = 10; y < 54 && !logoAccent; ++y)
            logoAccent = image.getPixelAt(x, y).getRed() > 200 && image.getPixelAt(x, y).getBlue() < 60;
    EXPECT_TRUE(logoAccent);
    // The look is declared after the view and so destroyed first; the view has to let go of it
    // before that.
    view.setLookAndFeel(nullptr);
}

TEST(MainViewOrder, OverlaysLieAboveEveryOtherChild)
{
    MainView view;
    const int progress = childIndex(view, view.progressOverlay);
    // The last index is the front, so the progress overlay covers its siblings even before it is
    // shown.
    EXPECT_EQ(progress, view.getNumChildComponents() - 1);
    for (const auto* c : std::initializer_list<const juce::Component*> { &view.menuButton, &view.loadSampleButton,
                                                                          &view.reanalyseButton, &view.actionBar,
                                                                          &view.variationsPanel })
        EXPECT_LT(childIndex(view, *c), progress);
    // The help overlay waits behind the panels until it is opened.
    EXPECT_LT(childIndex(view, view.helpOverlay), childIndex(view, view.dropZone));
}

TEST_F(MainViewWindow, NoButtonTakesAClickWhileARenderRuns)
{
    int menuClicks = 0, loadClicks = 0, reanalyseClicks = 0, copyClicks = 0;
    view.menuButton.onClick = [&] { ++menuClicks; };
    view.loadSampleButton.onClick = [&] { ++loadClicks; };
    view.reanalyseButton.onClick = [&] { ++reanalyseClicks; };
    view.copySlotButton.onClick = [&] { ++copyClicks; };
    // The same clicks run with the overlay up and then gone. The second round shows that they do
    // hit the buttons, so the zero in the first is down to the overlay and not to bad aim.
    auto clickAll = [&]
    {
        for (auto* button : { &view.menuButton, &view.loadSampleButton, &view.reanalyseButton, &view.copySlotButton })
            input.clickCentre(*button);
    };

    view.progressOverlay.showOverlay("Generating");
    clickAll();
    EXPECT_EQ(menuClicks + loadClicks + reanalyseClicks + copyClicks, 0);

    view.progressOverlay.hideOverlay();
    clickAll();
    EXPECT_EQ(menuClicks, 1);
    EXPECT_EQ(loadClicks, 1);
    EXPECT_EQ(reanalyseClicks, 1);
    EXPECT_EQ(copyClicks, 1);
}

TEST_F(MainViewWindow, HelpOpensAboveThePanelsAndEscapeClosesIt)
{
    input.clickCentre(view.helpButton);
    ASSERT_TRUE(view.helpOverlay.isVisible());
    // Opening has to bring the overlay to the front, since it starts behind the panels.
    EXPECT_EQ(childIndex(view, view.helpOverlay), view.getNumChildComponents() - 1);
    // Passing false asks for focus on the overlay itself, not on a child; Escape goes to the
    // focused component.
    EXPECT_TRUE(view.helpOverlay.hasKeyboardFocus(false));
    // The point (700, 300) lies over the target hub at this size. isParentOf is false for the
    // overlay itself, so the hit must be on something inside it.
    EXPECT_TRUE(view.helpOverlay.isParentOf(view.getComponentAt(700, 300)));

    input.tapKey("Escape");
    EXPECT_FALSE(view.helpOverlay.isVisible());
}

TEST_F(MainViewWindow, AdvancedButtonTogglesTheDrawerAndStaysInStep)
{
    // The starting state is read, not assumed, and the later checks are written relative to it.
    const bool firstCollapsed = view.advancedDrawer.isCollapsed();
    EXPECT_EQ(view.advancedButton.getToggleState(), !firstCollapsed);
    // isOpen is expected to be true whether or not the drawer is collapsed, so it is not the
    // opposite of isCollapsed.
    EXPECT_TRUE(view.advancedDrawer.isOpen());

    input.clickCentre(view.advancedButton);
    EXPECT_EQ(view.advancedDrawer.isCollapsed(), !firstCollapsed);
    EXPECT_EQ(view.advancedButton.getToggleState(), firstCollapsed);
    EXPECT_EQ(view.advancedDrawer.getHeight(), firstCollapsed ? 148 : 44);

    input.clickCentre(view.advancedButton);
    EXPECT_EQ(view.advancedDrawer.isCollapsed(), firstCollapsed);
    EXPECT_EQ(view.advancedButton.getToggleState(), !firstCollapsed);

    // The repeated true shows that the call sets a state and does not toggle it; button, drawer
    // and height must agree after each step.
    for (bool open : { false, true, true, false })
    {
        view.setAdvancedOpen(open);
        EXPECT_EQ(view.advancedDrawer.isCollapsed(), !open);
        EXPECT_EQ(view.advancedButton.getToggleState(), open);
        EXPECT_EQ(view.advancedDrawer.getHeight(), open ? 148 : 44);
    }
}

TEST_F(MainViewWindow, VariationsToggleFollowsTheView)
{
    // The button is not clicked here: the view has to pass its own state on to the toggle in the
    // action bar.
    view.setVariationsVisible(true);
    EXPECT_TRUE(view.variationsPanel.isVisible());
    EXPECT_TRUE(view.actionBar.showVariationsButton.getToggleState());
    view.setVariationsVisible(false);
    EXPECT_FALSE(view.variationsPanel.isVisible());
    EXPECT_FALSE(view.actionBar.showVariationsButton.getToggleState());
}
