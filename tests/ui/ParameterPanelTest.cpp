/*
 * Drives the recipe panel from both sides: the fixture clicks, drags and types in a real window,
 * while the plain tests call the setters directly. What goes in through setters or input is read
 * back through getRecipeControls, and a counting listener shows how many changes were announced.
 * Tempo and key each have two possible sources, the slider or the host and the detected or the
 * locked note, and much of the testing is about which one wins. The remaining tests cover
 * captions, styles and layout for given targets and sizes.
 */
#include "pipelines/Targets.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/ParameterPanel.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// The exact count matters: it reveals a change announced twice as well as one not announced at
// all.
struct Counter : ParameterPanel::Listener
{
    int changes = 0;
    void recipeSettingsChanged() override { ++changes; }
};

// The window refers to the panel and is declared after it, so it is destroyed first. The counter
// goes before the panel too, which is why the destructor takes it off the listener list while both
// are still alive.
struct RecipeWindow : ::testing::Test
{
    ParameterPanel panel;
    Counter counter;
    test::TestWindow window { panel, 757, 204 };
    test::SyntheticInput input;
    double now = 10000.0; // the tap clock, in milliseconds

    RecipeWindow()
    {
        panel.addListener(&counter);
        // Replaces the panel's time source, so that the intervals between taps are exact however
        // long a click takes on a slow machine.
        panel.tapClock = [this] { return now; };
    }
    ~RecipeWindow() override { panel.removeListener(&counter); }

    // The clock moves before the click, so the argument is the interval since the previous tap.
    void tapAfter(double milliseconds)
    {
        now += milliseconds;
        input.clickCentre(panel.tapButton);
    }
};
} // namespace

// One test walks through a single run of taps, and each block depends on the taps and the clock
// left by the one before. The tempo is 60000 divided by the mean interval in milliseconds.
TEST_F(RecipeWindow, TapTempo)
{
    // Taps 500 ms apart: 120 BPM after the second, which also releases the host tempo.
    panel.setHostBpm(140.0);
    tapAfter(0);
    // A single tap has no interval yet, so it neither sets a tempo nor switches the host sync off.
    EXPECT_EQ(counter.changes, 0);
    EXPECT_TRUE(panel.hostSync);
    tapAfter(500);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 120.0);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_FALSE(panel.hostSync);
    EXPECT_FALSE(panel.hostButton.getToggleState());
    EXPECT_TRUE(panel.bpmSlider.isEnabled());
    EXPECT_FLOAT_EQ(panel.getRecipeControls().bpm, 120.0f);

    // A pause of more than 3 s starts a new sequence, which says nothing by itself.
    tapAfter(3500);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 120.0);
    EXPECT_EQ(counter.changes, 1);

    // Nine taps: the first falls out, the mean of the last eight intervals counts.
    tapAfter(2000);
    for (int i = 0; i < 7; ++i)
        tapAfter(i == 0 ? 2000 : 500);
    // Eight taps are kept, which makes seven intervals: one of 2000 ms and six of 500 ms, 5000 ms
    // in all. The mean is about 714.3 ms, or 84 BPM; had the first tap counted as well, it would
    // be 7000 / 8 = 875 ms.
    EXPECT_NEAR(panel.bpmSlider.getValue(), 60000.0 / (5000.0 / 7.0), 0.05);
    // One more tap pushes out the last long interval, leaving seven of 500 ms.
    tapAfter(500);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 120.0);

    // Too fast and too slow are held to the tempo range.
    tapAfter(5000);
    // 200 ms would be 300 BPM and is held to 220. Further down, 2500 ms would be 24 BPM and is
    // held to 60; it is still short enough to belong to the same sequence.
    tapAfter(200);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 220.0);
    tapAfter(5000);
    tapAfter(2500);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 60.0);
}

TEST_F(RecipeWindow, HostSyncDisablesTheTempoSlider)
{
    EXPECT_TRUE(panel.hostSync);
    EXPECT_FALSE(panel.bpmSlider.isEnabled());
    panel.setHostBpm(141.5);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 141.5);
    // A drag across most of the slider's width would change the value if the slider were enabled.
    input.moveTo(panel.bpmSlider, { 10, 10 });
    input.press();
    input.dragTo(panel.bpmSlider, { 140, 10 });
    input.release();
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 141.5);
    EXPECT_EQ(counter.changes, 0);

    input.clickCentre(panel.hostButton);
    EXPECT_FALSE(panel.hostSync);
    EXPECT_FALSE(panel.hostButton.getToggleState());
    EXPECT_TRUE(panel.bpmSlider.isEnabled());
    EXPECT_EQ(counter.changes, 1);
    // Set without a notification, so the count stays at 1 and the second click on the host button
    // is what brings it to 2.
    panel.bpmSlider.setValue(99.0, juce::dontSendNotification);
    panel.setHostBpm(150.0); // the host tempo no longer moves the slider
    EXPECT_FLOAT_EQ(panel.getRecipeControls().bpm, 99.0f);

    // The panel remembered the 150 BPM that arrived while sync was off and shows it at once,
    // without waiting for the host to report again.
    input.clickCentre(panel.hostButton);
    EXPECT_TRUE(panel.hostSync);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 150.0);
    EXPECT_FALSE(panel.bpmSlider.isEnabled());
    EXPECT_FLOAT_EQ(panel.getRecipeControls().bpm, 150.0f);
    EXPECT_EQ(counter.changes, 2);
}

// Follows the two notes side by side: the detected one moves with the source, the locked one is
// copied from it at the moment of locking. The key mode decides which of them the recipe reports.
TEST_F(RecipeWindow, LockKeepsTheDetectedNote)
{
    panel.detectedRootNote = 57;
    input.clickCentre(panel.lockButton);
    EXPECT_EQ(panel.lockedNote, 57);
    EXPECT_EQ(panel.keyBox.getText(), "Locked");
    EXPECT_TRUE(panel.lockButton.getToggleState());
    EXPECT_EQ(counter.changes, 1); // through the KEY box, once
    auto recipe = panel.getRecipeControls();
    EXPECT_EQ(recipe.keyMode, 2);
    EXPECT_EQ(recipe.rootNote, 57);

    panel.detectedRootNote = 62; // a new source does not move a locked key
    EXPECT_EQ(panel.getRecipeControls().rootNote, 57);

    input.clickCentre(panel.lockButton);
    EXPECT_EQ(panel.keyBox.getText(), "Auto");
    EXPECT_FALSE(panel.lockButton.getToggleState());
    // Unlocking keeps the old locked note, but the recipe goes back to the detected one, now 62.
    EXPECT_EQ(panel.lockedNote, 57);
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(panel.getRecipeControls().rootNote, 62);

    // Choosing Locked in the KEY box locks the detected note as well.
    panel.keyBox.grabKeyboardFocus();
    input.tapKey("Down"); // Host/Auto
    input.tapKey("Down"); // Locked
    EXPECT_TRUE(panel.keyLocked);
    EXPECT_TRUE(panel.lockButton.getToggleState());
    EXPECT_EQ(panel.lockedNote, 62);
    EXPECT_EQ(counter.changes, 4);
}

// Modes run from 0 to 3, and values outside are held to the nearer end: 7 becomes None, -2 becomes
// Auto. None reports a root note of -1.
TEST(RecipePanel, KeyModesAreClamped)
{
    struct Case
    {
        int mode;
        const char* text;
        bool locked;
        int rootNote; // with a detected note of 50 and a locked note of 60
    };
    const Case cases[] { { 7, "None", false, -1 },      { -2, "Auto", false, 50 }, { 2, "Locked", true, 60 },
                         { 1, "Host/Auto", false, 50 }, { 3, "None", false, -1 } };
    ParameterPanel panel;
    panel.detectedRootNote = 50;
    for (const auto& c : cases)
    {
        // Setting the mode from code does not copy the detected note as a user's choice does: mode
        // 2 reports the panel's initial locked note of 60, although 50 was detected.
        panel.setKeyMode(c.mode);
        EXPECT_EQ(panel.keyBox.getText(), c.text) << c.mode;
        EXPECT_EQ(panel.lockButton.getToggleState(), c.locked) << c.mode;
        EXPECT_EQ(panel.getRecipeControls().rootNote, c.rootNote) << c.mode;
    }
}

TEST(RecipePanel, RecipeInAndOut)
{
    ParameterPanel panel;
    panel.setTargetControls(DrumLoop, VariantDrumLoop, targetStyleNames(DrumLoop, VariantDrumLoop));
    // With the host sync on, the recipe's own tempo would be ignored and the 97.3 below could not
    // be read back.
    panel.setHostSync(false);

    PipelineParams recipe;
    recipe.bars = 16;
    recipe.bpm = 97.3f;
    recipe.styleIndex = 3;
    recipe.intensity = 0.8f;
    recipe.param1 = 0.1f; // the Intensity knob shows the intensity
    recipe.param2 = 0.2f;
    recipe.param3 = 0.3f;
    recipe.param4 = 0.6f;
    panel.setRecipeControls(recipe);
    EXPECT_EQ(panel.styleBox.getText(), "Trap");
    // The width knob shows twice the stored value, 0.6 as 1.2, and reading the recipe halves it
    // again.
    EXPECT_DOUBLE_EQ(panel.widthSlider.getValue(), 1.2);

    const auto out = panel.getRecipeControls();
    EXPECT_EQ(out.bars, 16);
    EXPECT_FLOAT_EQ(out.bpm, 97.3f);
    EXPECT_EQ(out.styleIndex, 3);
    EXPECT_FLOAT_EQ(out.intensity, 0.8f);
    // The intensity and the first macro share one knob, so the 0.1 passed in is lost and both come
    // back as 0.8.
    EXPECT_FLOAT_EQ(out.param1, 0.8f);
    EXPECT_FLOAT_EQ(out.param2, 0.2f);
    EXPECT_FLOAT_EQ(out.param3, 0.3f);
    EXPECT_FLOAT_EQ(out.param4, 0.6f);

    // A style the target does not have shows its first style, not an empty box.
    for (int index : { 6, 15, -1 })
    {
        recipe.styleIndex = index;
        panel.setRecipeControls(recipe);
        EXPECT_EQ(panel.styleBox.getText(), "Tight") << index;
        EXPECT_EQ(panel.getRecipeControls().styleIndex, 0) << index;
    }

    // While HOST is on the recipe's tempo is not shown; the host's is used.
    panel.setHostBpm(133.0);
    panel.setHostSync(true);
    recipe.bpm = 70.0f;
    panel.setRecipeControls(recipe);
    EXPECT_DOUBLE_EQ(panel.bpmSlider.getValue(), 133.0);
    EXPECT_FLOAT_EQ(panel.getRecipeControls().bpm, 133.0f);
}

TEST(RecipePanel, MacroCaptionsAndTooltipsForEveryTarget)
{
    struct Row
    {
        int type, variant;
        std::array<const char*, 4> captions;
        // An empty initialiser leaves all four pointers null, so such a row expects the standard
        // tooltip for each knob.
        std::array<const char*, 4> tooltips; // nullptr: caption + " amount."
    };
    // For some types the variant matters: type 8 turns Speed into Curve at variant 10, and type 9
    // has separate texts for 8 and 9. The last two rows have types without captions of their own
    // and get the general ones.
    const Row rows[] {
        { 0, 0, { "Lift", "Texture", "Width", "Rise Curve" }, {} },
        { 1, 0, { "Drop", "Darkness", "Sub", "Space" }, {} },
        { 2, 0, { "Punch", "Sub", "Tail", "Dirt" }, {} },
        { 2, 7, { "Punch", "Sub", "Tail", "Dirt" }, {} },
        { 3, 0, { "Density", "Motion", "Blur", "Air" }, {} },
        { 3, 5, { "Density", "Motion", "Blur", "Air" }, {} },
        { 4, 1, { "Punch", "Tone", "Groove", "Width" }, {} },
        { 5, 3, { "Sub", "Complex", "Artic.", "Drive" }, {} },
        { 6, 2, { "Complex", "Space", "Bright", "Width" }, {} },
        { 7, 4, { "Complex", "Space", "Bright", "Width" }, {} },
        { 8, 6, { "Speed", "Filter", "Texture", "Width" }, {} },
        { 8, 10, { "Curve", "Filter", "Texture", "Width" }, {} },
        { 9, 8,
          { "Repeat Rate", "Pitch", "FX", "Chaos" },
          { "Sets the repeat subdivision relative to the Loop Engine grid.", "Transposes the slices by up to one octave.",
            nullptr, "Adds irregular accents while retaining the selected repeat grid." } },
        { 9, 9,
          { "Grain Rate", "Pitch", "Mangle", "Scatter" },
          { "Sets how often FX Lab starts a new grain.", "Transposes the slices by up to one octave.",
            "Sets the depth of the selected mangling style and shapes grain edges.",
            "Varies grain start, duration and playback direction." } },
        { 12, 0, { "Intensity", "Brightness", "Motion", "Width" }, {} },
        { -1, 3, { "Intensity", "Brightness", "Motion", "Width" }, {} },
    };

    // One panel serves all rows, so a caption or tooltip left over from the previous target would
    // show up as a failure.
    ParameterPanel panel;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.type) + "/" + juce::String(row.variant));
        panel.setTargetControls(row.type, row.variant, targetStyleNames(row.type, row.variant));
        const auto knobs = panel.macroSliders();
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(panel.macroLabels[k].getText(), row.captions[k]) << k;
            const juce::String tip = row.tooltips[k] != nullptr ? juce::String(row.tooltips[k])
                                                                : juce::String(row.captions[k]) + " amount.";
            EXPECT_EQ(knobs[k]->getTooltip(), tip) << k;
        }
        EXPECT_EQ(panel.styleBox.getNumItems(), 6);
        // Switching the target selects its first style; the ids count from 1, since a combo box
        // uses 0 for no selection.
        EXPECT_EQ(panel.styleBox.getSelectedId(), 1);
    }

    panel.setTargetControls(Riser, VariantNone, { "Clean", "", "Wide" }); // empty names are skipped
    EXPECT_EQ(panel.styleBox.getNumItems(), 2);
    // Skipping a name does not renumber the rest: Wide is second in the box but keeps id 3, its
    // position 2 in the list plus one.
    EXPECT_EQ(panel.styleBox.getItemId(1), 3);
    panel.setTargetControls(Riser, VariantNone, {});
    EXPECT_EQ(panel.styleBox.getNumItems(), 0);
    // With no styles nothing is selected, and the index still comes out as 0, not -1.
    EXPECT_EQ(panel.getRecipeControls().styleIndex, 0);
}

// The upper row keeps 12 px between groups and less within one: the BPM slider ends at 298, HOST
// starts at 303 and ends at 345, TAP starts at 348. The macro cells repeat every 183 px, so the
// fourth starts at 18 + 3 x 183 = 567.
TEST(RecipePanel, ControlsAtTheirPlaces)
{
    ParameterPanel panel;
    panel.setSize(757, 204);
    using R = juce::Rectangle<int>;
    EXPECT_EQ(panel.barsSlider.getBounds(), R(21, 52, 112, 27));
    EXPECT_EQ(panel.bpmSlider.getBounds(), R(145, 52, 153, 27));
    EXPECT_EQ(panel.hostButton.getBounds(), R(303, 52, 42, 27));
    EXPECT_EQ(panel.tapButton.getBounds(), R(348, 52, 34, 27));
    EXPECT_EQ(panel.keyBox.getBounds(), R(394, 52, 135, 27));
    EXPECT_EQ(panel.lockButton.getBounds(), R(534, 52, 38, 27));
    EXPECT_EQ(panel.styleBox.getBounds(), R(584, 52, 158, 27));
    EXPECT_EQ(panel.macroLabels[0].getBounds(), R(18, 94, 171, 15));
    EXPECT_EQ(panel.widthSlider.getBounds(), R(567, 109, 171, 89));
    // The component ids are parameter ids, by which a slider is matched to its parameter's range
    // and default, so renaming one breaks that link.
    EXPECT_EQ(panel.barsSlider.getComponentID(), "bars");
    EXPECT_EQ(panel.widthSlider.getComponentID(), "width");
}

TEST(RecipePanel, CaptionsFitTheirCellsAtTheNarrowestWindow)
{
    TXLookAndFeel look;
    ParameterPanel panel;
    panel.setLookAndFeel(&look);
    panel.setSize(653, 204); // the panel at a logical width of 1280
    for (auto* caption : { &panel.barsLabel, &panel.bpmLabel, &panel.keyLabel, &panel.styleLabel })
    {
        // The room is the label's width less its border, measured against the font this look
        // really gives the label. A wider text would be squeezed or cut off.
        const auto room = caption->getBorderSize().subtractedFrom(caption->getLocalBounds()).getWidth();
        EXPECT_LE(look.getLabelFont(*caption).getStringWidthFloat(caption->getText()), static_cast<float>(room))
            << caption->getText();
    }
    panel.setLookAndFeel(nullptr);
}
