#include "tests/editor/EditorHarness.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::test;
using Event = HostRecorder::Event;

namespace
{
// A drag of a knob by the mouse, up or down by some pixels, released at the end.
void dragKnob(EditorHarness& harness, juce::Slider& knob, int pixelsUp)
{
    auto& input = harness.input;
    input.moveToCentre(knob);
    input.press();
    input.dragTo(knob, knob.getLocalBounds().getCentre().translated(0, -pixelsUp));
    input.release();
}

void pressUndo(EditorHarness& harness, const char* key = "z")
{
    harness.input.holdKey("Control_L");
    harness.input.tapKey(key);
    harness.input.releaseKey("Control_L");
}

std::vector<Event::Kind> kindsOf(const std::vector<Event>& events)
{
    std::vector<Event::Kind> kinds;
    for (const auto& event : events)
        kinds.push_back(event.kind);
    return kinds;
}

const std::vector<Event::Kind> oneEdit { Event::begin, Event::change, Event::end };

bool recipeMarkedChanged(EditorHarness& harness)
{
    return static_cast<bool>(harness.view().recipeBox.getProperties()[ui::recipeDirtyProperty]);
}

juce::MemoryBlock parameterState(EditorHarness& harness)
{
    juce::MemoryBlock state;
    harness.processor.writeParameterState(state);
    return state;
}
} // namespace

// Undo and redo --------------------------------------------------------------------------------------

// 70 drags of a knob by the mouse: the newest 64 can be undone, each as an edit the host sees
// in a gesture of its own; a new drag after an undo ends what could be redone.
TEST(UndoByKeys, SeventyDragsAllowSixtyFourUndos)
{
    EditorHarness harness;
    auto& knob = harness.view().parameterPanel.intensitySlider;
    std::vector<float> values { harness.plainValue("intensity") };
    for (int drag = 0; drag < 70; ++drag)
    {
        dragKnob(harness, knob, drag % 2 == 0 ? 30 : -20);
        ASSERT_NE(harness.plainValue("intensity"), values.back()) << "drag " << drag;
        values.push_back(harness.plainValue("intensity"));
    }
    const auto& history = harness.editor().getUndoHistory();
    ASSERT_EQ(history.undoEntries().size(), 64u);

    harness.clickIntoWindow();
    harness.host.clear();
    pressUndo(harness);
    EXPECT_FLOAT_EQ(harness.plainValue("intensity"), values[69]);
    EXPECT_EQ(kindsOf(harness.host.eventsOf("intensity")), oneEdit);
    EXPECT_EQ(harness.host.touchedIds(), std::vector<juce::String> { "intensity" });

    for (int undo = 1; undo < 70; ++undo)
        pressUndo(harness);
    EXPECT_FLOAT_EQ(harness.plainValue("intensity"), values[6]);
    EXPECT_NEAR(knob.getValue(), values[6], 1e-6);
    EXPECT_TRUE(history.undoEntries().empty());
    EXPECT_EQ(history.redoEntries().size(), 64u);

    pressUndo(harness, "y");
    EXPECT_FLOAT_EQ(harness.plainValue("intensity"), values[7]);
    dragKnob(harness, knob, 40);
    EXPECT_TRUE(history.redoEntries().empty());
    EXPECT_EQ(history.undoEntries().size(), 2u);
}

TEST(UndoByKeys, NothingHappensDuringADrag)
{
    EditorHarness harness;
    auto& knob = harness.view().parameterPanel.brightnessSlider;
    dragKnob(harness, knob, 30);
    const float afterFirstDrag = harness.plainValue("brightness");

    auto& input = harness.input;
    input.moveToCentre(knob);
    input.press();
    input.dragTo(knob, knob.getLocalBounds().getCentre().translated(0, -30));
    const float dragged = harness.plainValue("brightness");
    ASSERT_NE(dragged, afterFirstDrag);
    input.holdKey("Control_L");
    input.tapKey("z");
    input.releaseKey("Control_L");
    EXPECT_FLOAT_EQ(harness.plainValue("brightness"), dragged);
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 1u);
    input.release();
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 2u);
}

// Recipe slots ---------------------------------------------------------------------------------------

// Each slot keeps its own recipe; a switch is an edit of the parameters it changes, as the host
// sees it, and the loaded slot is the new baseline.
TEST(RecipeSlots, EachSlotKeepsItsRecipe)
{
    EditorHarness harness;
    auto& view = harness.view();
    auto& knob = view.parameterPanel.motionSlider;
    const float inA = harness.plainValue("motion");

    harness.input.clickCentre(view.slotBButton);
    EXPECT_TRUE(view.slotBButton.getToggleState());
    EXPECT_FALSE(view.slotAButton.getToggleState());
    dragKnob(harness, knob, 40);
    const float inB = harness.plainValue("motion");
    ASSERT_NE(inB, inA);
    EXPECT_TRUE(recipeMarkedChanged(harness));

    harness.host.clear();
    harness.input.clickCentre(view.slotAButton);
    EXPECT_FLOAT_EQ(harness.plainValue("motion"), inA);
    EXPECT_EQ(kindsOf(harness.host.eventsOf("motion")), oneEdit);
    EXPECT_EQ(harness.host.touchedIds(), std::vector<juce::String> { "motion" });
    harness.editor().timerCallback();
    EXPECT_NEAR(knob.getValue(), inA, 1e-6);
    EXPECT_TRUE(view.slotAButton.getToggleState());
    EXPECT_FALSE(recipeMarkedChanged(harness));

    harness.input.clickCentre(view.slotBButton);
    harness.editor().timerCallback();
    EXPECT_FLOAT_EQ(harness.plainValue("motion"), inB);
    EXPECT_NEAR(knob.getValue(), inB, 1e-6);
    EXPECT_FALSE(recipeMarkedChanged(harness)) << "the loaded slot is the baseline";
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 1u) << "switches record nothing";
}

// COPY puts what the window shows into the other slot: switching to it gives exactly that state.
TEST(RecipeSlots, CopyThenSwitchGivesTheCopiedState)
{
    EditorHarness harness;
    auto& view = harness.view();
    dragKnob(harness, view.loopEnginePanel.loopSliders[1], 30);
    harness.input.clickCentre(view.parameterPanel.lockButton);
    pumpMessages(50); // the key combo reports asynchronously
    ASSERT_FLOAT_EQ(harness.plainValue("keyMode"), 2.0f);
    harness.input.clickCentre(view.copySlotButton);
    const auto copied = parameterState(harness);
    EXPECT_TRUE(view.slotAButton.getToggleState()) << "COPY stays in its slot";

    dragKnob(harness, view.loopEnginePanel.loopSliders[1], -50);
    harness.input.clickCentre(view.parameterPanel.lockButton);
    pumpMessages(50);
    ASSERT_NE(parameterState(harness), copied);

    harness.input.clickCentre(view.slotBButton);
    harness.editor().timerCallback();
    EXPECT_EQ(parameterState(harness), copied);
}

// A slot whose state the processor refuses leaves the window in its slot: nothing changes, and
// the next switch still finds the other slot as it was.
TEST(RecipeSlots, ARefusedSlotSwitchesNothing)
{
    EditorHarness harness;
    auto& view = harness.view();
    auto& slots = harness.editor().getRecipeSlots();
    const auto keptInA = slots.slots[0];
    slots.slots[1] = juce::MemoryBlock("not a parameter state", 21);
    const auto before = parameterState(harness);
    harness.host.clear();

    harness.input.clickCentre(view.slotBButton);
    EXPECT_EQ(slots.activeSlot, 0);
    EXPECT_TRUE(view.slotAButton.getToggleState());
    EXPECT_FALSE(view.slotBButton.getToggleState());
    EXPECT_EQ(parameterState(harness), before);
    EXPECT_TRUE(harness.host.touchedIds().empty());
    EXPECT_EQ(slots.slots[1], juce::MemoryBlock("not a parameter state", 21));
    EXPECT_EQ(slots.slots[0], keptInA);
}
