/*
 * Pins down the loop engine panel's layout in pixels, its pattern and grid choice, and a slider
 * drag cancelled by Escape. The layout test uses a bare panel; the other two share a fixture that
 * puts the panel in a window, drives it with synthetic input and counts the listener's reports.
 * Comparing that count with the visible state shows which actions report and which stay quiet.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/LoopEnginePanel.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;

namespace
{
struct Counter : LoopEnginePanel::Listener
{
    int changes = 0;
    void loopSettingsChanged() override { ++changes; }
};

struct LoopWindow : ::testing::Test
{
    // The window refers to the panel, so the panel is declared first and destroyed after it.
    LoopEnginePanel panel;
    Counter counter;
    test::TestWindow window { panel, 693, 204 };
    test::SyntheticInput input;

    LoopWindow() { panel.addListener(&counter); }
    // Runs before the members are destroyed, so the panel is not left with a pointer to a dead
    // counter.
    ~LoopWindow() override { panel.removeListener(&counter); }

    // The toggled pattern buttons and the colour each button shows.
    std::vector<juce::Colour> patternColours() const
    {
        std::vector<juce::Colour> colours;
        for (const auto& button : panel.patternButtons)
            colours.push_back(button.findColour(button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                        : juce::TextButton::buttonColourId));
        return colours;
    }
};
} // namespace

TEST(LoopEngine, ControlsAtTheirPlacesAt693)
{
    LoopEnginePanel panel;
    panel.setSize(693, 204);
    using R = juce::Rectangle<int>;
    // The rows end together at x = 676: five buttons of 114 with gaps of 6 leave one pixel over,
    // which the last button takes (561 + 115). The four grid buttons do the same (531 + 145).
    const int patternX[] { 81, 201, 321, 441, 561 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel.patternButtons[i].getBounds(), R(patternX[i], 41, i == 4 ? 115 : 114, 26)) << i;
    const int gridX[] { 81, 231, 381, 531 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(panel.gridButtons[i].getBounds(), R(gridX[i], 73, i == 3 ? 145 : 144, 26)) << i;
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel.loopSliders[i].getBounds(), R(18 + 133 * static_cast<int>(i), 126, 125, 68)) << i;

    const char* ids[] { "swing", "density", "ghostNotes", "hatPerc", "smoothness" };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel.loopSliders[i].getComponentID(), ids[i]);
    EXPECT_EQ(panel.patternButtons[3].getComponentID(), "loopPattern3");
    EXPECT_EQ(panel.gridButtons[3].getComponentID(), "rhythmDivision3");
}

TEST_F(LoopWindow, ChoosingAPatternOrGrid)
{
    EXPECT_EQ(panel.getSelectedPattern(), 1);
    EXPECT_EQ(panel.getSelectedGrid(), 1);

    input.clickCentre(panel.patternButtons[3]); // Trap
    EXPECT_EQ(panel.getSelectedPattern(), 3);
    EXPECT_EQ(counter.changes, 1);
    const auto off = TXPalette::panelFill;
    EXPECT_EQ(patternColours(), (std::vector<juce::Colour> { off, off, off, TXPalette::accent, off }));
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel.patternButtons[i].getToggleState(), i == 3) << i;

    input.clickCentre(panel.patternButtons[3]); // again: still reported
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(panel.getSelectedPattern(), 3);

    input.clickCentre(panel.gridButtons[3]); // Smart, in green
    EXPECT_EQ(panel.getSelectedGrid(), 3);
    EXPECT_EQ(counter.changes, 3);
    EXPECT_EQ(panel.gridButtons[3].findColour(juce::TextButton::buttonOnColourId), TXPalette::successDeep);
    EXPECT_TRUE(panel.gridButtons[3].getToggleState());
    EXPECT_FALSE(panel.gridButtons[1].getToggleState());

    // The editor's values are shown quietly, indices clamped.
    panel.setLoopControls(7, -2, 0.1f, 0.2f, 0.3f, 0.4f, std::nanf(""));
    // Five patterns allow indices 0 to 4, so 7 becomes 4; a grid of -2 becomes 0.
    EXPECT_EQ(panel.getSelectedPattern(), 4);
    EXPECT_EQ(panel.getSelectedGrid(), 0);
    EXPECT_TRUE(panel.patternButtons[4].getToggleState());
    EXPECT_TRUE(panel.gridButtons[0].getToggleState());
    // 0.4f widened to double is about 0.400000006, which this comparison would reject, so the
    // slider must have rounded it.
    EXPECT_DOUBLE_EQ(panel.loopSliders[3].getValue(), 0.4);
    EXPECT_DOUBLE_EQ(panel.loopSliders[4].getValue(), 0.5); // not a number: the parameter's default
    EXPECT_EQ(counter.changes, 3);
}

TEST_F(LoopWindow, ASliderDragReportsEveryChangeAndEscapeRestores)
{
    auto& swing = panel.loopSliders[0];
    std::vector<double> seen;
    // Assigning this replaces any earlier callback, so the equal counts below also need the panel
    // to report by another route.
    swing.onValueChange = [&] { seen.push_back(swing.getValue()); };
    const double start = swing.getValue();
    input.moveTo(swing, { swing.getWidth() / 2, 24 });
    input.press();
    input.dragTo(swing, { swing.getWidth() / 2, 0 });
    EXPECT_GT(swing.getValue(), start);
    EXPECT_GE(seen.size(), 2u);
    EXPECT_EQ(counter.changes, static_cast<int>(seen.size())); // one report per change of value
    // Checked before Escape, which appends the lower start value and would break the order.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    // Sent while the button is still down; the later release must not bring the dragged value
    // back.
    input.tapKey("Escape");
    input.release();
    EXPECT_DOUBLE_EQ(swing.getValue(), start);
    EXPECT_EQ(counter.changes, static_cast<int>(seen.size()));
    EXPECT_DOUBLE_EQ(seen.back(), start);
}
