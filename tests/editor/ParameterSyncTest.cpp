#include "tests/editor/EditorHarness.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::test;
using Event = HostRecorder::Event;

namespace
{
int countOf(const std::vector<Event>& events, Event::Kind kind)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; }));
}

// Every value change of the parameter lies inside one begin and end.
void expectOneGestureAroundChanges(const std::vector<Event>& events)
{
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, Event::begin);
    EXPECT_EQ(events.back().kind, Event::end);
    EXPECT_EQ(countOf(events, Event::begin), 1);
    EXPECT_EQ(countOf(events, Event::end), 1);
}

bool recipeMarkedChanged(EditorHarness& harness)
{
    return static_cast<bool>(harness.view().recipeBox.getProperties()[ui::recipeDirtyProperty]);
}

// A press in the middle of a knob and a drag upwards by some pixels, without the release.
void pressAndDragUp(EditorHarness& harness, juce::Slider& knob, int pixels)
{
    auto& input = harness.input;
    input.moveToCentre(knob);
    input.press();
    const auto centre = knob.getLocalBounds().getCentre();
    input.dragTo(knob, centre.translated(0, -pixels));
}

void clickTarget(EditorHarness& harness, const juce::String& name)
{
    auto& hub = harness.view().targetSelector;
    for (const auto& pick : hub.getQuickPicks())
        if (pick.name == name)
            return harness.input.click(hub, pick.bounds.getCentre().toInt());
    for (const auto& item : hub.getItems())
        if (item.name == name && !item.bounds.isEmpty())
            return harness.input.click(hub, item.bounds.getCentre().toInt());
    FAIL() << "no target " << name;
}
} // namespace

// Slider drags ------------------------------------------------------------------------------------

TEST(SliderGestures, ADragIsOneHostGestureAndOneUndoEntryOfItsParameter)
{
    struct Case
    {
        const char* id;
        std::function<juce::Slider&(ui::MainView&)> slider;
    };
    const Case cases[] {
        { "intensity", [](ui::MainView& view) -> juce::Slider& { return view.parameterPanel.intensitySlider; } },
        { "advancedSpace3", [](ui::MainView& view) -> juce::Slider& {
             view.setAdvancedOpen(true);
             view.advancedDrawer.selectTab(2);
             return view.advancedDrawer.knobs[2];
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        EditorHarness harness;
        auto& knob = c.slider(harness.view());
        harness.input.settle();
        harness.host.clear();
        const float start = harness.plainValue(c.id);
        const auto entriesBefore = harness.editor().getUndoHistory().undoEntries().size();

        pressAndDragUp(harness, knob, 50);
        EXPECT_TRUE(harness.editor().isGestureRunning());
        harness.input.release();

        const auto events = harness.host.eventsOf(c.id);
        expectOneGestureAroundChanges(events);
        EXPECT_GE(countOf(events, Event::change), 2) << "the value moved with the mouse";
        EXPECT_GT(harness.plainValue(c.id), start + 0.05f);
        EXPECT_NEAR(knob.getValue(), harness.plainValue(c.id), 1e-6);
        EXPECT_EQ(harness.host.touchedIds(), std::vector<juce::String> { c.id });
        EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), entriesBefore + 1);
        EXPECT_TRUE(recipeMarkedChanged(harness));

        // Undo restores that parameter only: what the host changed since stays.
        harness.setFromHost("density", 0.9f);
        harness.editor().timerCallback();
        harness.editor().undoRedoRecipe(false);
        EXPECT_FLOAT_EQ(harness.plainValue(c.id), start);
        EXPECT_NEAR(knob.getValue(), start, 1e-6);
        EXPECT_FLOAT_EQ(harness.plainValue("density"), 0.9f);
    }
}

TEST(SliderGestures, EscapeMidDragRestoresTheValueAndLeavesNothing)
{
    EditorHarness harness;
    auto& swing = harness.view().loopEnginePanel.loopSliders[0];
    harness.host.clear();
    const float start = harness.plainValue("swing");

    pressAndDragUp(harness, swing, 60);
    ASSERT_GT(harness.plainValue("swing"), start + 0.05f);
    harness.input.tapKey("Escape");
    harness.input.release();

    EXPECT_FLOAT_EQ(harness.plainValue("swing"), start);
    EXPECT_NEAR(swing.getValue(), start, 1e-6);
    expectOneGestureAroundChanges(harness.host.eventsOf("swing"));
    EXPECT_TRUE(harness.editor().getUndoHistory().undoEntries().empty());
    EXPECT_FALSE(recipeMarkedChanged(harness));
    EXPECT_FALSE(harness.editor().isGestureRunning());
}

// A state the host loads during a drag ends the drag at the next tick; the rest of the drag writes
// nothing, and after the release the slider shows the loaded value again.
TEST(SliderGestures, AStateLoadDuringADragEndsIt)
{
    EditorHarness harness;
    auto& swing = harness.view().loopEnginePanel.loopSliders[0];
    juce::MemoryBlock loaded;
    harness.setFromHost("swing", 0.2f);
    harness.processor.writeParameterState(loaded);
    harness.setFromHost("swing", 0.5f);
    harness.editor().timerCallback();
    harness.host.clear();

    pressAndDragUp(harness, swing, 40);
    ASSERT_TRUE(harness.processor.readParameterState(loaded.getData(), static_cast<int>(loaded.getSize())));
    harness.editor().timerCallback();
    EXPECT_FALSE(harness.editor().isGestureRunning());
    EXPECT_NEAR(swing.getValue(), 0.2, 1e-6);
    const auto changesBefore = countOf(harness.host.eventsOf("swing"), Event::change);

    harness.input.dragTo(swing, swing.getLocalBounds().getCentre().translated(0, -90));
    harness.input.release();
    EXPECT_EQ(countOf(harness.host.eventsOf("swing"), Event::change), changesBefore);
    EXPECT_FLOAT_EQ(harness.plainValue("swing"), 0.2f);
    EXPECT_NEAR(swing.getValue(), 0.2, 1e-6);
    EXPECT_EQ(countOf(harness.host.eventsOf("swing"), Event::begin), 1);
    EXPECT_EQ(countOf(harness.host.eventsOf("swing"), Event::end), 1);
    EXPECT_TRUE(harness.editor().getUndoHistory().undoEntries().empty());
}

// A click with Alt held, sent through the X server as a user's hand makes it, resets a knob of
// the window to the recipe baseline, and so does a double-click, since several window managers
// take Alt-click for themselves: in one write with its own gesture and undo entry.
TEST(SliderGestures, AltClickAndDoubleClickResetToTheRecipeBaseline)
{
    const struct
    {
        const char* name;
        std::function<void(EditorHarness&, juce::Slider&)> reset;
    } cases[] {
        { "Alt-click",
          [](EditorHarness& h, juce::Slider& knob) {
              h.input.holdKey("Alt_L");
              h.input.clickCentre(knob);
              h.input.releaseKey("Alt_L");
          } },
        { "double-click", [](EditorHarness& h, juce::Slider& knob) { h.input.doubleClickCentre(knob); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorHarness harness;
        auto& knob = harness.view().parameterPanel.intensitySlider;
        harness.setFromHost("intensity", 0.3f);
        harness.editor().timerCallback();
        harness.editor().takeRecipeSnapshot();
        harness.setFromHost("intensity", 0.9f);
        harness.editor().timerCallback();
        ASSERT_TRUE(recipeMarkedChanged(harness));
        harness.host.clear();

        c.reset(harness, knob);
        EXPECT_FLOAT_EQ(harness.plainValue("intensity"), 0.3f);
        EXPECT_NEAR(knob.getValue(), 0.3, 1e-6);
        const auto events = harness.host.eventsOf("intensity");
        EXPECT_GE(countOf(events, Event::begin), 1);
        EXPECT_EQ(countOf(events, Event::end), countOf(events, Event::begin));
        EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 1u);
        EXPECT_FALSE(recipeMarkedChanged(harness));
    }
}

// A click on a knob's value opens it for typing; the typed value is written (the help says so).
TEST(SliderGestures, AValueTypedIntoAKnobsBoxIsWritten)
{
    EditorHarness harness;
    auto& knob = harness.view().parameterPanel.intensitySlider;
    juce::Label* box = nullptr;
    for (auto* child : knob.getChildren())
        box = box != nullptr ? box : dynamic_cast<juce::Label*>(child);
    ASSERT_NE(box, nullptr);

    harness.input.clickCentre(*box);
    ASSERT_TRUE(box->isBeingEdited());
    for (const char* key : { "BackSpace", "BackSpace", "BackSpace", "BackSpace", "0", "period", "2", "5", "Return" })
        harness.input.tapKey(key);
    EXPECT_FLOAT_EQ(harness.plainValue("intensity"), 0.25f);
    EXPECT_NEAR(knob.getValue(), 0.25, 1e-6);
}


// Host and panels ---------------------------------------------------------------------------------

// A host's automation reaches the panels within one timer tick. Recipe parameters mark the
// recipe changed and abandon a running render; the preview level, the window's own state and
// the export settings do neither.
TEST(HostToPanels, AutomationMovesTheControlInOneTick)
{
    struct Case
    {
        const char* id;
        float value;
        bool recipe;
        std::function<bool(EditorHarness&)> shown;
    };
    const Case cases[] {
        { "swing", 0.9f, true,
          [](EditorHarness& h) { return std::abs(h.view().loopEnginePanel.loopSliders[0].getValue() - 0.9) < 1e-6; } },
        { "outputGain", 0.3f, false,
          [](EditorHarness& h) { return std::abs(h.view().outputLevelSlider.getValue() - 0.3) < 1e-6; } },
        { "uiAdvancedTab", 2.0f, false, [](EditorHarness& h) { return h.view().advancedDrawer.getCurrentTab() == 2; } },
        { "exportBitDepth", 0.0f, false,
          [](EditorHarness& h)
          { return h.view().actionBar.exportButton.getButtonText() == "Export WAV\n16-bit / 44.1 kHz"; } },
    };
    EditorHarness harness;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        harness.editor().takeRecipeSnapshot();
        const auto requests = harness.editor().getRequests().current();
        harness.setFromHost(c.id, c.value);
        harness.editor().timerCallback();
        EXPECT_TRUE(c.shown(harness));
        EXPECT_EQ(recipeMarkedChanged(harness), c.recipe);
        EXPECT_EQ(harness.editor().getRequests().current() > requests, c.recipe) << "the render is abandoned";
    }
    // The timer runs by itself.
    harness.setFromHost("swing", 0.4f);
    EXPECT_TRUE(pumpUntil([&] { return std::abs(harness.view().loopEnginePanel.loopSliders[0].getValue() - 0.4) < 1e-6; },
                          2000));
}

TEST(HostToPanels, TheSameValueTwiceReachesTheHostOnce)
{
    EditorHarness harness;
    harness.host.clear();
    auto& density = harness.view().loopEnginePanel.loopSliders[1];
    density.setValue(0.8, juce::sendNotificationSync);
    harness.view().loopEnginePanel.setLoopControls(1, 1, 0.5f, 0.8f, 0.5f, 0.5f, 0.5f);
    density.setValue(0.8, juce::sendNotificationSync);
    const auto events = harness.host.eventsOf("density");
    EXPECT_EQ(countOf(events, Event::change), 1);
    EXPECT_EQ(countOf(events, Event::begin), 1);
    EXPECT_EQ(countOf(events, Event::end), 1);
}

TEST(HostToPanels, HostTempoDrivesTheTempoSliderAndNeverTheParameter)
{
    EditorHarness harness;
    auto& panel = harness.view().parameterPanel;
    ASSERT_TRUE(panel.hostSync);
    EXPECT_FALSE(panel.bpmSlider.isEnabled());
    harness.processor.hostBpm = 140.0;
    harness.editor().timerCallback();
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 140.0);
    panel.intensitySlider.setValue(0.2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(harness.plainValue("bpm"), 128.0f);
    EXPECT_TRUE(harness.view().getReadoutText().startsWith("BPM 140  Host"));
}

// Targets -------------------------------------------------------------------------------------------

// Reverse Swell is a Whoosh with variant 6 and its own switch, both ways.
TEST(Targets, ReverseSwellRoundTrips)
{
    EditorHarness harness;
    auto& hub = harness.view().targetSelector;
    clickTarget(harness, "Reverse Swell");
    EXPECT_FLOAT_EQ(harness.plainValue("target"), 8.0f);
    EXPECT_FLOAT_EQ(harness.plainValue("targetVariant"), 6.0f);
    EXPECT_FLOAT_EQ(harness.plainValue("reverseSwell"), 1.0f);

    clickTarget(harness, "Whoosh");
    EXPECT_FLOAT_EQ(harness.plainValue("reverseSwell"), 0.0f);
    EXPECT_EQ(hub.getVariantCode(), VariantWhoosh);

    harness.setFromHost("reverseSwell", 1.0f);
    harness.editor().timerCallback();
    EXPECT_EQ(hub.getVariantCode(), VariantReverseSwell);
    EXPECT_EQ(hub.getCurrentName(), "Reverse Swell");
    EXPECT_EQ(harness.view().parameterPanel.macroLabels[0].getText(), "Curve");
}

TEST(Targets, StutterAndFxLabTilesSetTheirMacros)
{
    struct Case
    {
        const char* target;
        float intensity, brightness, motion, width;
        bool loopEngine; // shown for the targets in time with the tempo
    };
    const Case cases[] { { "Stutter", 0.5f, 0.5f, 0.3f, 0.3f, true },
                         { "FX Lab", 0.82f, 0.5f, 0.72f, 1.36f, false },
                         { "Bass Loop", 0.82f, 0.5f, 0.72f, 1.36f, true } }; // other tiles leave them
    EditorHarness harness;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        clickTarget(harness, c.target);
        EXPECT_EQ(harness.view().targetSelector.getCurrentName(), c.target);
        EXPECT_NEAR(harness.plainValue("intensity"), c.intensity, 1e-6);
        EXPECT_NEAR(harness.plainValue("brightness"), c.brightness, 1e-6);
        EXPECT_NEAR(harness.plainValue("motion"), c.motion, 1e-6);
        EXPECT_NEAR(harness.plainValue("width"), c.width, 1e-6);
        EXPECT_EQ(harness.view().loopEnginePanel.isVisible(), c.loopEngine);
    }
}

// The window's own state -------------------------------------------------------------------------

// The drawer, once built, is never closed, only collapsed: its stored open state is whether it
// shows its knobs.
TEST(WindowState, AdvancedOpenIsTheDrawersExpandedState)
{
    EditorHarness harness;
    auto& view = harness.view();
    EXPECT_TRUE(view.advancedDrawer.isCollapsed()) << "the parameter's default is closed";
    harness.input.clickCentre(view.advancedButton);
    EXPECT_FALSE(view.advancedDrawer.isCollapsed());
    EXPECT_FLOAT_EQ(harness.plainValue("uiAdvancedOpen"), 1.0f);
    harness.input.clickCentre(view.advancedButton);
    EXPECT_FLOAT_EQ(harness.plainValue("uiAdvancedOpen"), 0.0f);

    harness.setFromHost("uiAdvancedOpen", 1.0f);
    harness.editor().timerCallback();
    EXPECT_FALSE(view.advancedDrawer.isCollapsed());
    EXPECT_TRUE(view.advancedButton.getToggleState());
}

// The locked root note is no parameter: changing it tells the host that the project changed, and
// undo restores it together with the key mode.
TEST(WindowState, LockingTheKeyTellsTheHostAndUndoesInOneStep)
{
    EditorHarness harness;
    auto& panel = harness.view().parameterPanel;
    panel.detectedRootNote = 57;
    harness.host.clear();
    harness.input.clickCentre(panel.lockButton);
    pumpMessages(50); // the key combo reports asynchronously

    EXPECT_FLOAT_EQ(harness.plainValue("keyMode"), 2.0f);
    EXPECT_EQ(harness.processor.lockedRootNote.load(), 57);
    EXPECT_GE(harness.host.nonParameterChanges, 1);
    EXPECT_TRUE(harness.view().getReadoutText().contains("KEY Lock A3"));
    ASSERT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 1u);

    harness.host.clear();
    harness.editor().undoRedoRecipe(false);
    EXPECT_FLOAT_EQ(harness.plainValue("keyMode"), 0.0f);
    EXPECT_EQ(harness.processor.lockedRootNote.load(), 60);
    EXPECT_EQ(panel.lockedNote, 60);
    EXPECT_EQ(panel.keyBox.getSelectedId(), 1);
    EXPECT_GE(harness.host.nonParameterChanges, 1);
}

// The recipe of a render ------------------------------------------------------------------------

// Regions of 256 samples or less, or reaching past the source, are left out; the first region
// kept stands in for a selected one that was left out.
TEST(RecipeGathering, RegionsOf200And300Samples)
{
    EditorHarness harness;
    constexpr int length = 8192;
    harness.processor.sourceBuffer.setSize(1, length);
    auto source = std::make_shared<juce::AudioBuffer<float>>(1, length);
    source->clear();
    auto& zone = harness.view().dropZone;
    zone.setSourceAudio(source, 44100.0, false);
    ui::DropZone::RegionList regions {};
    regions[0] = { 0.25f, 0.25f + 200.0f / length };
    regions[1] = { 0.5f, 0.5f + 300.0f / length };
    zone.setRegions(regions, 2, 0);

    PipelineParams recipe;
    harness.editor().gatherRecipe(recipe);
    EXPECT_EQ(recipe.regionCount, 1);
    EXPECT_TRUE(recipe.useSourceRegion);
    EXPECT_TRUE(recipe.regions[0].enabled);
    EXPECT_EQ(recipe.regions[0].startSample, 4096);
    EXPECT_EQ(recipe.regions[0].endSample, 4396);
    EXPECT_EQ(recipe.regionStart, 4096);
    EXPECT_EQ(recipe.regionEnd, 4396);
    EXPECT_FALSE(recipe.regions[1].enabled);

    harness.processor.sourceBuffer.setSize(1, 4000); // the processor's source ends before the region
    PipelineParams shorter;
    harness.editor().gatherRecipe(shorter);
    EXPECT_EQ(shorter.regionCount, 0);
    EXPECT_FALSE(shorter.useSourceRegion);
}

// The loop engine's amounts are moved by the Rhythm tab for loop targets only.
TEST(RecipeGathering, RhythmValuesMoveTheLoopAmountsOfLoops)
{
    EditorHarness harness;
    harness.setFromHost("advancedRhythm3", 1.0f); // swing + 0.15
    harness.setFromHost("advancedRhythm8", 0.0f); // smoothness - 0.175
    harness.setFromHost("swing", 0.4f);
    harness.editor().timerCallback();

    PipelineParams loop;
    harness.editor().gatherRecipe(loop);
    EXPECT_NEAR(loop.swing, 0.55f, 1e-5);
    EXPECT_NEAR(loop.smoothness, 0.5f - 0.175f, 1e-5);
    EXPECT_EQ(loop.targetVariant, VariantDrumLoop);

    harness.setFromHost("target", static_cast<float>(Riser));
    harness.editor().timerCallback();
    PipelineParams oneShot;
    harness.editor().gatherRecipe(oneShot);
    EXPECT_NEAR(oneShot.swing, 0.4f, 1e-6);
    EXPECT_EQ(oneShot.advancedRhythm[2], 1.0f);
}
