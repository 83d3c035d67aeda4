#include "pipelines/Targets.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/MainView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// What each panel's listener heard.
struct Reports : TargetSelector::Listener,
                 ParameterPanel::Listener,
                 LoopEnginePanel::Listener,
                 AdvancedDrawer::Listener
{
    std::map<std::string, int> heard;
    void targetChanged(int) override { ++heard["hub"]; }
    void recipeSettingsChanged() override { ++heard["recipe"]; }
    void loopSettingsChanged() override { ++heard["loop"]; }
    void advancedSettingsChanged() override { ++heard["drawer"]; }
};

struct Action
{
    juce::String name;
    std::string panel;
    std::function<void()> perform;
};

struct ControlsWindow : ::testing::Test
{
    MainView view;
    Reports reports;
    test::TestWindow window { view, 1480, MainView::logicalHeight };
    test::SyntheticInput input;
    double now = 0.0;

    ControlsWindow()
    {
        view.targetSelector.addListener(&reports);
        view.parameterPanel.addListener(&reports);
        view.loopEnginePanel.addListener(&reports);
        view.advancedDrawer.addListener(&reports);
        auto& recipe = view.parameterPanel;
        recipe.setTargetControls(DrumLoop, VariantDrumLoop, targetStyleNames(DrumLoop, VariantDrumLoop));
        recipe.setHostSync(false);
        recipe.detectedRootNote = 45;
        recipe.tapClock = [this] { return now; };
    }

    ~ControlsWindow() override
    {
        view.targetSelector.removeListener(&reports);
        view.parameterPanel.removeListener(&reports);
        view.loopEnginePanel.removeListener(&reports);
        view.advancedDrawer.removeListener(&reports);
    }

    std::function<void()> step(juce::Component& control, const char* key)
    {
        return [this, &control, key]
        {
            control.grabKeyboardFocus();
            input.tapKey(key);
        };
    }

    std::function<void()> click(juce::Component& control)
    {
        return [this, &control] { input.clickCentre(control); };
    }

    std::function<void()> clickAt(juce::Component& panel, juce::Rectangle<float> area)
    {
        return [this, &panel, area] { input.click(panel, area.getCentre().toInt()); };
    }
};
} // namespace

TEST_F(ControlsWindow, EveryControlReportsOncePerUserAction)
{
    auto& hub = view.targetSelector;
    auto& recipe = view.parameterPanel;
    auto& loop = view.loopEnginePanel;
    auto& drawer = view.advancedDrawer;

    std::vector<Action> actions {
        { "Synth Loop tile", "hub", clickAt(hub, hub.getItems()[2].bounds) },
        { "Braam pick", "hub", clickAt(hub, hub.getQuickPicks()[5].bounds) },
        { "bars", "recipe", step(recipe.barsSlider, "Up") },
        { "bpm", "recipe", step(recipe.bpmSlider, "Up") },
        { "KEY", "recipe", step(recipe.keyBox, "Down") },
        { "STYLE", "recipe", step(recipe.styleBox, "Down") },
        { "HOST", "recipe", click(recipe.hostButton) },
        { "LOCK", "recipe", click(recipe.lockButton) },
        { "two taps", "recipe",
          [this, &recipe]
          {
              input.clickCentre(recipe.tapButton);
              now += 400.0;
              input.clickCentre(recipe.tapButton);
          } },
    };
    for (auto* knob : recipe.macroSliders())
        actions.push_back({ knob->getComponentID(), "recipe", step(*knob, "Up") });
    for (auto& button : loop.patternButtons)
        actions.push_back({ button.getComponentID(), "loop", click(button) });
    for (auto& button : loop.gridButtons)
        actions.push_back({ button.getComponentID(), "loop", click(button) });
    for (auto& slider : loop.loopSliders)
        actions.push_back({ slider.getComponentID(), "loop", step(slider, "Down") });
    for (auto& knob : drawer.knobs)
        actions.push_back({ knob.getComponentID(), "drawer", step(knob, "Up") });
    for (int tab : { 1, 2, 3, 0 })
        actions.push_back({ "tab " + juce::String(tab), "drawer", clickAt(drawer, drawer.getTabArea(tab)) });

    for (const auto& action : actions)
    {
        reports.heard.clear();
        action.perform();
        EXPECT_EQ(reports.heard, (std::map<std::string, int> { { action.panel, 1 } })) << action.name;
    }
    EXPECT_FALSE(recipe.hostSync); // the taps released the host tempo that HOST had turned on
    EXPECT_EQ(recipe.lockedNote, 45);
}
