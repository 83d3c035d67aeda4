#include "pipelines/Targets.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/MainView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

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

    /** What a user does to a control of this type to change it once: a slider or a box steps
        towards the end it is not at, a button is clicked; nullptr for any other component. */
    std::function<void()> changeOnce(juce::Component& control)
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(&control))
            return step(control, slider->getValue() < slider->getMaximum() ? "Up" : "Down");
        if (auto* box = dynamic_cast<juce::ComboBox*>(&control))
            return step(control, box->getSelectedItemIndex() + 1 < box->getNumItems() ? "Down" : "Up");
        if (dynamic_cast<juce::Button*>(&control) != nullptr)
            return click(control);
        return nullptr;
    }

    /** An action for every showing control below the component, in child order, except those
        the test drives its own way. */
    void addControlsOf(juce::Component& parent, const std::string& panel, const std::vector<juce::Component*>& except,
                       std::vector<Action>& actions)
    {
        for (auto* child : parent.getChildren())
        {
            if (!child->isShowing() || std::find(except.begin(), except.end(), child) != except.end())
                continue;
            if (auto change = changeOnce(*child))
                actions.push_back({ nameOf(*child), panel, std::move(change) });
            else
                addControlsOf(*child, panel, except, actions);
        }
    }

    static juce::String nameOf(juce::Component& control)
    {
        if (control.getComponentID().isNotEmpty())
            return control.getComponentID();
        if (auto* button = dynamic_cast<juce::Button*>(&control); button != nullptr && button->getButtonText().isNotEmpty())
            return button->getButtonText();
        return control.getName();
    }
};
} // namespace

// Every slider, box and button of the four panels is found by walking the window's components,
// so a new control is covered without a new row; painted areas (the hub's tiles and picks, the
// drawer's tabs) and the tap button, which needs two taps, are driven by hand.
TEST_F(ControlsWindow, EveryControlReportsOncePerUserAction)
{
    auto& hub = view.targetSelector;
    auto& recipe = view.parameterPanel;
    auto& loop = view.loopEnginePanel;
    auto& drawer = view.advancedDrawer;

    std::vector<Action> actions {
        { "Synth Loop tile", "hub", clickAt(hub, hub.getItems()[2].bounds) },
        { "Braam pick", "hub", clickAt(hub, hub.getQuickPicks()[5].bounds) },
    };
    const std::pair<juce::Component*, std::string> panels[] {
        { &hub, "hub" }, { &recipe, "recipe" }, { &loop, "loop" }, { &drawer, "drawer" }
    };
    for (const auto& [panel, name] : panels)
    {
        const auto before = actions.size();
        addControlsOf(*panel, name, { &recipe.tapButton }, actions);
        if (panel != &hub)
        {
            EXPECT_GT(actions.size(), before) << name << ": no controls found";
        }
    }
    actions.push_back({ "two taps", "recipe", [this, &recipe]
                        {
                            input.clickCentre(recipe.tapButton);
                            now += 400.0;
                            input.clickCentre(recipe.tapButton);
                        } });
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
