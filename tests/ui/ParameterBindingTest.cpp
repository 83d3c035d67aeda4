#include "model/Parameters.h"
#include "ui/MainView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace orvo;
using namespace orvo::ui;

namespace
{
void forEachSlider(juce::Component& root, const std::function<void(juce::Slider&)>& visit)
{
    for (auto* child : root.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
            visit(*slider);
        forEachSlider(*child, visit);
    }
}
} // namespace

// Every slider of the window that names a host parameter shows that parameter's range, step and
// default, so the window, the host and a stored project agree on what a fresh recipe is.
TEST(ParameterBinding, EverySliderShowsItsParametersRangeAndDefault)
{
    MainView view;
    std::set<juce::String> bound;
    forEachSlider(view, [&](juce::Slider& slider) {
        const auto* spec = findParameterSpec(slider.getComponentID());
        if (spec == nullptr)
            return;
        SCOPED_TRACE(slider.getComponentID());
        bound.insert(spec->id);
        const auto range = slider.getRange();
        EXPECT_NEAR(range.getStart(), spec->minValue, 1e-6);
        EXPECT_NEAR(range.getEnd(), spec->maxValue, 1e-6);
        EXPECT_NEAR(slider.getInterval(), spec->step, 1e-6);
        EXPECT_NEAR(slider.getValue(), spec->defaultValue, 1e-6);
        // The slider steps by the decimal, not by its single-precision neighbour.
        EXPECT_EQ(slider.getInterval(), std::round(slider.getInterval() * 1e6) / 1e6);
    });
    // The recipe panel's six, the five loop amounts, the drawer's eight knobs and the fader.
    EXPECT_EQ(bound.size(), 20u);
    for (const char* id : { "bars", "bpm", "intensity", "brightness", "motion", "width", "swing", "smoothness",
                            "advanced1", "advanced8", "outputGain" })
        EXPECT_EQ(bound.count(id), 1u) << id;

    EXPECT_EQ(view.loopEnginePanel.getSelectedPattern(), static_cast<int>(findParameterSpec("loopPattern")->defaultValue));
    EXPECT_EQ(view.loopEnginePanel.getSelectedGrid(), static_cast<int>(findParameterSpec("rhythmDivision")->defaultValue));
    for (int tab = 0; tab < 4; ++tab)
        for (float value : view.advancedDrawer.getTabValues(tab))
            EXPECT_FLOAT_EQ(value, findParameterSpec("advancedRhythm8")->defaultValue);
}
