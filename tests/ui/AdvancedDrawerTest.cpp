/*
 * Checks the drawer's four tabs of eight values, which share one set of eight knobs. A test sets
 * values for the tabs, switches tabs or turns knobs, and compares what getTabValues and the knobs
 * then say. Two counts are kept apart: the listener's changes for tabs, knobs and opening, and
 * onToggle for collapsing and expanding. Most of the totals are running sums over a test, so a
 * step added in the middle shifts the ones after it.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/AdvancedDrawer.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;

namespace
{
struct Counter : AdvancedDrawer::Listener
{
    int changes = 0;
    void advancedSettingsChanged() override { ++changes; }
};

// Spaces the values 0.01 apart so that a mixed-up knob shows: row(0.1f) runs from 0.10 to 0.17.
// Rows that start 0.2 apart share no value, so a mixed-up tab shows too.
EightValues row(float first)
{
    EightValues values {};
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = first + 0.01f * static_cast<float>(k);
    return values;
}

void expectNear(const EightValues& actual, const EightValues& expected)
{
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-6f) << k;
}

struct DrawerWindow : ::testing::Test
{
    AdvancedDrawer drawer;
    Counter counter;
    test::TestWindow window { drawer, 1456, 148 };
    test::SyntheticInput input;
    int toggles = 0;

    DrawerWindow()
    {
        // Opening counts as a change, so it comes before the counter is added and the tests start
        // from 0.
        drawer.setOpen();
        drawer.addListener(&counter);
        drawer.onToggle = [this] { ++toggles; };
    }
    ~DrawerWindow() override { drawer.removeListener(&counter); }

    // Clicks go to the drawer itself at the tab's area, because the tabs are painted and are not
    // components of their own.
    void clickTab(int tab) { input.click(drawer, drawer.getTabArea(tab).getCentre().toInt()); }
    void clickChevron() { input.click(drawer, drawer.getToggleArea().getCentre().toInt()); }

    std::vector<double> knobValues() const
    {
        std::vector<double> values;
        for (const auto& knob : drawer.knobs)
            values.push_back(knob.getValue());
        return values;
    }
};
} // namespace

TEST(AdvancedDrawer, StartsClosedOnToneWithEveryValueAtHalf)
{
    AdvancedDrawer drawer;
    Counter counter;
    drawer.addListener(&counter);
    drawer.setSize(1456, 148);
    for (int tab = 0; tab < 4; ++tab)
        expectNear(drawer.getTabValues(tab), halfEight);
    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ(drawer.knobs[k].getComponentID(), "advanced" + juce::String(static_cast<int>(k) + 1));
        EXPECT_EQ(drawer.captions[k].getText(), AdvancedLabels::knobCaptions[0][k]);
        EXPECT_FALSE(drawer.knobs[k].isVisible()); // closed: nothing shows
    }
    EXPECT_EQ(drawer.captions[0].getText(), "Pitch Curve");

    drawer.setOpen();
    // The second call finds the drawer open and reports nothing, hence one change for two calls.
    drawer.setOpen();
    EXPECT_EQ(counter.changes, 1);
    EXPECT_TRUE(drawer.knobs[0].isVisible());

    // The tab is clamped; the tab already shown says nothing.
    drawer.selectTab(7);
    EXPECT_EQ(drawer.getCurrentTab(), 3);
    EXPECT_EQ(drawer.knobs[7].getComponentID(), "advancedRhythm8");
    drawer.selectTab(-2);
    EXPECT_EQ(drawer.getCurrentTab(), 0);
    drawer.selectTab(0);
    // One change for opening, one for going to tab 3 and one for coming back to tab 0.
    EXPECT_EQ(counter.changes, 3);
    drawer.removeListener(&counter);
}

TEST(AdvancedDrawer, LayoutExpandedAndNarrow)
{
    AdvancedDrawer drawer;
    drawer.setSize(1456, 148);
    drawer.setOpen();
    using F = juce::Rectangle<float>;
    // The chevron ends 12 px before the right edge: 1422 + 22 = 1444 of 1456, and at a width of
    // 200, 166 + 22 = 188.
    EXPECT_EQ(drawer.getToggleArea(), F(1422, 8, 22, 22));
    for (int tab = 0; tab < 4; ++tab)
        EXPECT_EQ(drawer.getTabArea(tab), F(266.0f + 86.0f * static_cast<float>(tab), 9, 78, 20)) << tab;
    EXPECT_EQ(drawer.captions[0].getBounds(), juce::Rectangle<int>(18, 36, 167, 18));
    EXPECT_EQ(drawer.knobs[0].getBounds(), juce::Rectangle<int>(58, 54, 86, 86));
    // Eight columns share the width less 24 px: (1456 - 24) / 8 = 179. At a width of 200 a column
    // is 22 px, which is the step of the last check below.
    EXPECT_EQ(drawer.knobs[1].getX(), 58 + 179);

    drawer.setSize(200, 148);
    EXPECT_EQ(drawer.getToggleArea().getX(), 166.0f);
    for (int tab = 0; tab < 4; ++tab)
    {
        // With no room left beside the title the tabs shrink to zero width at one place instead of
        // getting a negative size.
        EXPECT_EQ(drawer.getTabArea(tab).getX(), 192.0f) << tab;
        EXPECT_EQ(drawer.getTabArea(tab).getWidth(), 0.0f) << tab;
    }
    EXPECT_EQ(drawer.captions[1].getX(), 18 + 22);
}

TEST_F(DrawerWindow, EveryTabKeepsItsValuesAcrossSwitches)
{
    const EightValues values[] { row(0.1f), row(0.3f), row(0.5f), row(0.7f) };
    drawer.setAllTabValues(values[0], values[1], values[2], values[3]);
    EXPECT_EQ(counter.changes, 0);

    // The user turns one knob on every tab.
    EightValues expected[4] { values[0], values[1], values[2], values[3] };
    for (int tab : { 0, 1, 2, 3 })
    {
        if (tab != 0)
            clickTab(tab);
        EXPECT_EQ(drawer.getCurrentTab(), tab);
        // A different knob on each tab, 2 to 5, so that a step stored under the wrong tab cannot
        // pass for the right one.
        const auto k = static_cast<size_t>(tab + 2);
        EXPECT_EQ(drawer.captions[k].getText(), AdvancedLabels::knobCaptions[static_cast<size_t>(tab)][k]);
        // The key goes to the component with the focus; one press of Up is a step of 0.01.
        drawer.knobs[k].grabKeyboardFocus();
        input.tapKey("Up");
        expected[tab][k] += 0.01f;
    }
    EXPECT_EQ(counter.changes, 3 + 4); // three tab switches, four knob steps

    // The walk starts from tab 3 and does not name the same tab twice in a row, so each click is a
    // real switch and adds one change. All four rows are compared after each of them, which shows
    // the switch that lost a value.
    for (int tab : { 2, 0, 3, 1, 0 })
    {
        clickTab(tab);
        for (int other = 0; other < 4; ++other)
            expectNear(drawer.getTabValues(other), expected[other]);
        EXPECT_NEAR(drawer.knobs[static_cast<size_t>(tab + 2)].getValue(), expected[tab][static_cast<size_t>(tab + 2)], 1e-6);
    }
    EXPECT_EQ(counter.changes, 7 + 5);

    // Values set while a tab shows appear on its knobs at once, quietly.
    clickTab(2);
    drawer.setAllTabValues(halfEight, halfEight, row(0.2f), halfEight);
    const auto shown = knobValues();
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_NEAR(shown[k], 0.2 + 0.01 * static_cast<double>(k), 1e-6) << k;
    // The 12 from before and the click on tab 2; setAllTabValues adds none.
    EXPECT_EQ(counter.changes, 13);
}

TEST_F(DrawerWindow, ChevronCollapsesAndExpands)
{
    drawer.setAllTabValues(row(0.1f), row(0.3f), row(0.5f), row(0.7f));
    clickChevron();
    EXPECT_TRUE(drawer.isCollapsed());
    EXPECT_EQ(toggles, 1);
    for (const auto& knob : drawer.knobs)
        EXPECT_FALSE(knob.isVisible());

    clickTab(1); // the tabs answer while collapsed
    EXPECT_EQ(drawer.getCurrentTab(), 1);
    // The tab click alone: collapsing is told through onToggle and not to the listener.
    EXPECT_EQ(counter.changes, 1);

    clickChevron();
    EXPECT_FALSE(drawer.isCollapsed());
    EXPECT_EQ(toggles, 2);
    for (const auto& knob : drawer.knobs)
        EXPECT_TRUE(knob.isVisible());
    expectNear(drawer.getTabValues(0), row(0.1f));
    expectNear(drawer.getTabValues(1), row(0.3f));
    // The knobs show tab 1, chosen while they were hidden.
    EXPECT_NEAR(drawer.knobs[0].getValue(), 0.3, 1e-6);

    drawer.setCollapsed(false); // unchanged: no toggle
    EXPECT_EQ(toggles, 2);
}

TEST(AdvancedDrawer, ValuesThatAreNotNumbersCountAsHalf)
{
    AdvancedDrawer drawer;
    EightValues odd = halfEight;
    // Replaced as soon as it is set, unlike the 1.5 below, which the knob's range cuts to 1.0 once
    // tab 1 is selected.
    odd[2] = std::nanf("");
    odd[3] = 1.5f; // kept as given until its knob shows it
    drawer.setAllTabValues(halfEight, odd, halfEight, halfEight);
    const auto stored = drawer.getTabValues(1);
    EXPECT_FLOAT_EQ(stored[2], 0.5f);
    EXPECT_FLOAT_EQ(stored[3], 1.5f);
    drawer.selectTab(1);
    EXPECT_FLOAT_EQ(drawer.getTabValues(1)[3], 1.0f);
}
