/*
 * Clicks through an action bar in a test window and checks its layout, its captions and which
 * clicks its listener hears. The fixture joins the bar to a recorder that counts callbacks by
 * name, so a test clicks buttons and then compares the whole map. Counts add up over a test, and
 * the second expectation in a test therefore includes the first round of clicks.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/ActionBar.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// A callback that does not fire leaves no key, so comparing the whole map catches unwanted
// callbacks as well as lost ones.
struct Recorder : ActionBar::Listener
{
    std::map<std::string, int> calls;
    void generateClicked() override { ++calls["generate"]; }
    void smartRandomClicked() override { ++calls["smartRandom"]; }
    void showVariationsClicked() override { ++calls["showVariations"]; }
    void exportClicked() override { ++calls["export"]; }
    void revealClicked() override { ++calls["reveal"]; }
};

struct ActionBarWindow : ::testing::Test
{
    ActionBar bar;
    Recorder recorder;
    test::TestWindow window { bar, 1456, 64 };
    test::SyntheticInput input;

    ActionBarWindow() { bar.addListener(&recorder); }
    // The recorder is destroyed before the bar, which was declared first, so it has to be taken
    // off the bar here.
    ~ActionBarWindow() override { bar.removeListener(&recorder); }
};
} // namespace

TEST_F(ActionBarWindow, FiveButtonsInCellsAfterTheTitle)
{
    const juce::TextButton* buttons[] { &bar.generateButton, &bar.smartRandomButton, &bar.showVariationsButton,
                                        &bar.exportButton, &bar.revealButton };
    // 16 px gaps and a 16 px right margin leave 1248 px for five cells: 249 each, and the last
    // takes the remaining 3.
    const juce::Rectangle<int> expected[] { { 128, 8, 249, 48 }, { 393, 8, 249, 48 }, { 658, 8, 249, 48 },
                                            { 923, 8, 249, 48 }, { 1188, 8, 252, 48 } };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buttons[i]->getBounds(), expected[i]) << i;

    bar.setSize(100, 20); // less than the title column: no button gets a negative size
    for (const auto* button : buttons)
        EXPECT_GE(button->getWidth(), 0);
}

TEST_F(ActionBarWindow, ClicksReachTheListenerOnlyFromEnabledButtons)
{
    EXPECT_TRUE(bar.generateButton.isEnabled());
    EXPECT_TRUE(bar.smartRandomButton.isEnabled());
    EXPECT_FALSE(bar.exportButton.isEnabled());
    EXPECT_FALSE(bar.revealButton.isEnabled());

    for (auto* button : { &bar.generateButton, &bar.smartRandomButton, &bar.exportButton, &bar.revealButton })
        input.clickCentre(*button);
    EXPECT_EQ(recorder.calls, (std::map<std::string, int> { { "generate", 1 }, { "smartRandom", 1 } }));

    bar.setGenerateEnabled(false);
    bar.setExportEnabled(true);
    bar.setRevealEnabled(true);
    for (auto* button : { &bar.generateButton, &bar.smartRandomButton, &bar.exportButton, &bar.revealButton })
        input.clickCentre(*button);
    // Smart Random stays at 1 after its second click, so setGenerateEnabled(false) disables it
    // together with Generate.
    EXPECT_EQ(recorder.calls,
              (std::map<std::string, int> { { "generate", 1 }, { "smartRandom", 1 }, { "export", 1 }, { "reveal", 1 } }));
}

TEST_F(ActionBarWindow, ShowVariationsReportsWithoutChangingItsToggle)
{
    input.clickCentre(bar.showVariationsButton);
    EXPECT_EQ(recorder.calls["showVariations"], 1);
    EXPECT_FALSE(bar.showVariationsButton.getToggleState());

    // Setting the toggle from code makes no report: the count is 2 after two clicks.
    bar.setVariationsToggle(true);
    input.clickCentre(bar.showVariationsButton);
    EXPECT_EQ(recorder.calls["showVariations"], 2);
    EXPECT_TRUE(bar.showVariationsButton.getToggleState());
}

TEST(ActionBar, ExportCaptionReplacesOnlyTheSecondLine)
{
    ActionBar bar;
    EXPECT_EQ(bar.exportButton.getButtonText(), "Export WAV\n24-bit / 44.1 kHz");
    bar.setExportCaption("16-bit / 48 kHz");
    EXPECT_EQ(bar.exportButton.getButtonText(), "Export WAV\n16-bit / 48 kHz");
    EXPECT_EQ(bar.generateButton.getComponentID(), "generate");
    EXPECT_EQ(bar.revealButton.getButtonText(), "Reveal File\nShow in folder"); // opened through xdg-open
}
