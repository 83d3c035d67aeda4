/*
 * Drives the editor's settings menu, source menu and recipe box with simulated mouse input, then
 * checks the outcome in the host parameters, the view, the undo history and the files on disk.
 * Each test builds its own EditorHarness, opens menus through the popup helpers and compares what
 * the user would see with what the processor or the preset folder holds. Work that finishes later,
 * such as drag files, exports and analyses, is awaited by pumping messages before anything is
 * read. Where another program takes part, a fake zenity or xdg-open is put in place before the
 * harness is built. The helpers in the unnamed namespace hold the shared steps.
 */
#include "files/PresetStore.h"
#include "files/UserFolders.h"
#include "model/Parameters.h"
#include "tests/editor/EditorHarness.h"
#include "tests/editor/PopupMenus.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::test;

namespace
{
// Reads the changed mark that the editor keeps as a property on the recipe box component. A
// property that was never set reads as a void value, which converts to false, so a missing mark
// counts as unchanged.
bool recipeMarkedChanged(EditorHarness& harness)
{
    return static_cast<bool>(harness.view().recipeBox.getProperties()[ui::recipeDirtyProperty]);
}

// Keeps the menu's order, so comparing the returned vector checks the sequence of the items as
// well as their labels.
std::vector<juce::String> textsOf(const std::vector<ShownMenuItem>& items)
{
    std::vector<juce::String> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    return texts;
}

int countStartingWith(const std::vector<ShownMenuItem>& items, const juce::String& prefix)
{
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [&](const ShownMenuItem& item) { return item.text.startsWith(prefix); }));
}

// A preset file in the user folder, as another program or an earlier version may have left it.
void writeUserPreset(const juce::String& name, const juce::String& json)
{
    const auto folder = userPresetFolder();
    // A failed ASSERT returns from this helper only; the calling test goes on and fails later on
    // the missing preset. An existing folder counts as success, so a test may write several
    // presets one after another.
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile(name + ".json").replaceWithText(json));
}

// Only builds the path. The file need not exist, which lets a test ask existsAsFile() on the
// result.
juce::File userPresetFile(const juce::String& name)
{
    return userPresetFolder().getChildFile(name + ".json");
}

// The path holds one label per menu level, outermost first: { "Presets", "Save Current Preset" }
// opens the submenu and picks the item in it, while a single label picks from the top level.
void chooseSetting(EditorHarness& harness, const juce::StringArray& path)
{
    chooseFromMenu(harness.input, harness.view().menuButton, path);
}

// A project reopened with its four variations, as the host stored it.
HarnessOptions projectWithFourVariations()
{
    MediaSpec media;
    media.sourceRate = media.resultRate = 44100.0;
    media.source = { 1, 4410, 0.25f };
    // The count is a field of its own beside the vector, so it has to agree with the number of
    // entries the loop below adds.
    media.variationCount = 4;
    for (int i = 0; i < 4; ++i)
    {
        VariationSpec variation;
        // The last value runs 0.1, 0.2, 0.3, 0.4 for i = 0 to 3, so no two variations are alike.
        variation.audio = { 2, 2205, 0.1f * static_cast<float>(i + 1) };
        media.variations.push_back(variation);
    }
    HarnessOptions options;
    options.state = stateWithMedia(media);
    return options;
}

// The bit depth of a WAV file as sox reads it.
std::string bitsOf(const juce::File& wav)
{
    // soxi ends its answer with a newline, which trim() removes so that the result compares equal
    // to plain text such as "24". If soxi prints nothing, the string is empty and the comparison
    // fails.
    return juce::String(run({ "soxi", "-b", wav.getFullPathName().toStdString() }).output).trim().toStdString();
}
} // namespace

// The settings menu --------------------------------------------------------------------------------

TEST(SettingsMenu, ListsTheFirst80PresetsAndAppliesTheOneChosen)
{
    EditorHarness harness;
    PresetStore store;
    // With the 27 factory presets these make 112, well past the 80 the menu lists. They are saved
    // after the editor was built, so the menu must pick up presets that appeared since then.
    for (int i = 1; i <= 85; ++i)
    {
        PresetEntry preset;
        // Padding to two digits makes the order by name the same as the order by number: "Mine 02"
        // comes before "Mine 10".
        preset.name = "Mine " + juce::String(i).paddedLeft('0', 2);
        ASSERT_TRUE(store.saveUserPreset(preset));
    }

    auto* menu = openMenuWith(harness.input, harness.view().menuButton);
    ASSERT_NE(menu, nullptr);
    const auto items = itemsOf(*menu);
    EXPECT_EQ(textsOf(items), (std::vector<juce::String> { "Presets", "Quality", "Export Bit Depth",
                                                            "Export Sample Rate", "Export: 24-bit / 44.1 kHz",
                                                            "Reveal Last Export", "Export All Variations...",
                                                            "Review temporary audio..." }));
    // This item only displays the current format: it is ticked but disabled, so it can't be
    // chosen.
    const auto formatLine = itemOf(*menu, "Export: 24-bit / 44.1 kHz");
    EXPECT_FALSE(formatLine.enabled);
    EXPECT_TRUE(formatLine.ticked);
    EXPECT_FALSE(itemOf(*menu, "Reveal Last Export").enabled);
    EXPECT_FALSE(itemOf(*menu, "Export All Variations...").enabled) << "no variations yet";
    EXPECT_TRUE(itemOf(*menu, "Review temporary audio...").enabled);

    auto* presets = openSubMenu(harness.input, "Presets");
    ASSERT_NE(presets, nullptr);
    const auto listed = itemsOf(*presets);
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(listed[0].text, "Save Current Preset");
    EXPECT_EQ(listed[1].text, "Reset Recipe/UI");
    EXPECT_EQ(listed[2].text, "Reveal Preset Folder");
    // The first preset of the store follows directly after the three commands, so index 3 ties the
    // menu's order to that of listAllPresets().
    EXPECT_EQ(listed[3].text, "Factory: " + store.listAllPresets().front().name);
    EXPECT_EQ(countStartingWith(listed, "Factory: "), 27);
    // The factory presets come first and use up 27 of the 80 places, which leaves 53 for the
    // user's own; the other 32 of the 85 are not listed.
    EXPECT_EQ(countStartingWith(listed, "User: "), 80 - 27);

    // The Presets submenu is still open here, so the item is picked from it without opening the
    // menu again.
    chooseItem(harness.input, "Factory: Trap Hats Loop");
    EXPECT_FLOAT_EQ(harness.plainValue("target"), 4.0f);
    EXPECT_FLOAT_EQ(harness.plainValue("loopPattern"), 3.0f);
    EXPECT_NEAR(harness.plainValue("swing"), 0.22f, 1e-6);
    EXPECT_NEAR(harness.plainValue("intensity"), 0.72f, 1e-6);
    // The parameters above show what the host sees; this slider shows that the panel followed the
    // preset too.
    EXPECT_NEAR(harness.view().loopEnginePanel.loopSliders[0].getValue(), 0.22, 1e-6);
    EXPECT_FALSE(recipeMarkedChanged(harness)) << "the preset is the new baseline";
    // The preset changes several parameters, yet they are grouped into a single undo entry.
    EXPECT_EQ(harness.editor().getUndoHistory().undoEntries().size(), 1u) << "one step to undo";
}

// The ticked quality follows the choice, the readout and the parameter; the choice abandons a
// running render.
TEST(SettingsMenu, QualityChoiceCancelsTheRender)
{
    EditorHarness harness;
    harness.setFromHost("quality", 0.0f);
    // Running the tick by hand carries the host's change into the editor at once, without waiting
    // for the timer. Quality 0 is Draft, which the tick in the submenu confirms below.
    harness.editor().timerCallback();
    harness.loadSource();
    ASSERT_NE(openMenuWith(harness.input, harness.view().menuButton), nullptr);
    // The progress overlay covers the button during a render, but not a menu opened before.
    harness.renders.holdRenders = 100;
    // The render is held so that it is certain to be still running when the quality is chosen; a
    // render that had already finished could not show a cancel.
    harness.editor().startGenerate(false);
    ASSERT_TRUE(waitFor([&] { return harness.renders.holding.load(); }));
    auto* quality = openSubMenu(harness.input, "Quality");
    ASSERT_NE(quality, nullptr);
    // Checks every item, so a second tick beside Draft fails as well as a missing one.
    for (const auto& item : itemsOf(*quality))
        EXPECT_EQ(item.ticked, item.text == "Draft") << item.text;
    chooseItem(harness.input, "High");

    EXPECT_FALSE(harness.view().progressOverlay.isActive());
    // The overlay goes away with the choice, but the engine may need longer to wind down. The
    // cancel flag is read only once the engine is idle.
    ASSERT_TRUE(pumpUntil([&] { return !harness.editor().getRenderEngine().isBusy(); }));
    EXPECT_TRUE(harness.renders.sawCancel.load());
    EXPECT_FLOAT_EQ(harness.plainValue("quality"), 2.0f);
    EXPECT_TRUE(harness.view().getReadoutText().endsWith("HIGH"));

    // Choosing an item closed the menu, so the earlier pointer must not be used again; the ticks
    // are read from a newly opened one.
    ASSERT_NE(openMenuWith(harness.input, harness.view().menuButton), nullptr);
    quality = openSubMenu(harness.input, "Quality");
    ASSERT_NE(quality, nullptr);
    EXPECT_TRUE(itemOf(*quality, "High").ticked);
    EXPECT_FALSE(itemOf(*quality, "Draft").ticked);
    dismissMenus(harness.input);
}

// The export format relabels the export button and rewrites the drag file of the result in it.
TEST(SettingsMenu, ExportFormatRelabelsTheButtonAndRewritesTheDragFile)
{
    EditorHarness harness(projectWithFourVariations());
    const auto& editor = harness.editor();
    // The drag file is written some time after the project is loaded, so it must be reported ready
    // before its path is handed to soxi.
    ASSERT_TRUE(pumpUntil([&] { return editor.isDragFileReady(); }));
    EXPECT_EQ(bitsOf(editor.getDragFile()), "24");

    const auto& exportButton = harness.view().actionBar.exportButton;
    chooseSetting(harness, { "Export Bit Depth", "16-bit" });
    EXPECT_EQ(exportButton.getButtonText(), "Export WAV\n16-bit / 44.1 kHz");
    EXPECT_FLOAT_EQ(harness.plainValue("exportBitDepth"), 0.0f);
    // This wait relies on the ready state being dropped as soon as the format changes. If it
    // stayed set from the 24-bit file, the wait would end at once and the old file could be read.
    ASSERT_TRUE(pumpUntil([&] { return editor.isDragFileReady(); }));
    EXPECT_EQ(bitsOf(editor.getDragFile()), "16");

    chooseSetting(harness, { "Export Sample Rate", "48 kHz" });
    EXPECT_EQ(exportButton.getButtonText(), "Export WAV\n16-bit / 48 kHz");
    // The parameter holds the position of the choice and not the rate itself: 48 kHz is 2, just as
    // 16-bit is 0 for the bit depth.
    EXPECT_FLOAT_EQ(harness.plainValue("exportSampleRate"), 2.0f);
    EXPECT_FALSE(recipeMarkedChanged(harness)) << "the export format is no part of the recipe";

    auto* menu = openMenuWith(harness.input, harness.view().menuButton);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(itemOf(*menu, "Export: 16-bit / 48 kHz").enabled);
    auto* depths = openSubMenu(harness.input, "Export Bit Depth");
    ASSERT_NE(depths, nullptr);
    EXPECT_TRUE(itemOf(*depths, "16-bit").ticked);
    EXPECT_FALSE(itemOf(*depths, "24-bit").ticked);
    dismissMenus(harness.input);
}

// Presets ----------------------------------------------------------------------------------------

TEST(RecipeBox, ArrowsStepThroughThePresetsAndWrapAtBothEnds)
{
    EditorHarness harness;
    auto& view = harness.view();
    const auto presets = PresetStore().listAllPresets(); // in the order the folder lists them
    // No user preset has been saved in this test, so the list holds the factory presets alone. The
    // wrap checks below depend on this count, since the last index is 26.
    ASSERT_EQ(presets.size(), 27u);
    ASSERT_EQ(view.recipeBox.getNumItems(), 27);
    // Clicks one arrow and expects the preset at the given index both in the box's text and in the
    // parameters, so a box that moved without applying its preset would fail.
    const auto step = [&](juce::TextButton& arrow, size_t expected)
    {
        harness.input.clickCentre(arrow);
        pumpMessages(50); // the box reports its change asynchronously
        const auto& preset = presets[expected];
        EXPECT_EQ(view.recipeBox.getText(), preset.name);
        EXPECT_FLOAT_EQ(harness.plainValue("target"), static_cast<float>(preset.target)) << preset.name;
        EXPECT_FLOAT_EQ(harness.plainValue("bars"), static_cast<float>(preset.params.bars)) << preset.name;
        EXPECT_NEAR(harness.plainValue("intensity"), preset.params.intensity, 1e-6) << preset.name;
        EXPECT_FALSE(recipeMarkedChanged(harness));
    };

    step(view.nextPresetButton, 1); // nothing selected: the second item
    step(view.prevPresetButton, 0);
    // Going back from index 0 lands on the last preset, 27 - 1 = 26; the next step forward returns
    // to 0.
    step(view.prevPresetButton, 26);
    step(view.nextPresetButton, 0);
}

// A preset of the single-group form keeps its Tone values among its extra advanced values; a
// preset without a root note locks C4.
TEST(Presets, ExtraAdvancedValuesAndTheLockedNote)
{
    EditorHarness harness;
    // The Tone values here differ from 0.5, so they win over param1: advanced1 becomes 0.1 and not
    // 0.25.
    writeUserPreset("Locked D4", R"({"name": "Locked D4", "target": 5,
        "params": {"keyMode": 2, "rootNote": 62, "advancedTone": [0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9]},
        "advanced": {"param1": 0.25, "tone": [0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9]}})");
    // A rootNote of -1 means that the preset names no note. Every Tone value is at the neutral
    // 0.5, so param1 and param8 are used instead.
    writeUserPreset("Locked None", R"({"name": "Locked None", "target": 5,
        "params": {"keyMode": 2, "rootNote": -1},
        "advanced": {"param1": 0.25, "param8": 0.75, "tone": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]}})");

    chooseSetting(harness, { "Presets", "User: Locked D4" });
    EXPECT_EQ(harness.processor.lockedRootNote.load(), 62);
    EXPECT_NEAR(harness.plainValue("advanced1"), 0.1f, 1e-6) << "the preset's own Tone values";
    EXPECT_TRUE(harness.view().getReadoutText().contains("KEY Lock D4"));

    // Chosen second on purpose of the check: the note locked before is 62, so reading 60
    // afterwards shows that C4 was set and the old note was not simply kept.
    chooseSetting(harness, { "Presets", "User: Locked None" });
    EXPECT_FLOAT_EQ(harness.plainValue("keyMode"), 2.0f);
    EXPECT_EQ(harness.processor.lockedRootNote.load(), 60);
    EXPECT_EQ(harness.view().parameterPanel.lockedNote, 60);
    EXPECT_TRUE(harness.view().getReadoutText().contains("KEY Lock C4"));
    EXPECT_NEAR(harness.plainValue("advanced1"), 0.25f, 1e-6) << "Tone all 0.5: the extra values";
    EXPECT_NEAR(harness.plainValue("advanced8"), 0.75f, 1e-6);
    // Tab values count from zero, so index 7 of the first tab is the knob of advanced8.
    EXPECT_NEAR(harness.view().advancedDrawer.getTabValues(0)[7], 0.75f, 1e-6);
    EXPECT_FALSE(recipeMarkedChanged(harness)) << "the locked note is part of the baseline";
}

// The name holds the time to the second; a second save within that second is kept under the next
// free numbered name instead of being refused.
TEST(Presets, TwoSavesWithinOneSecondKeepTwoFiles)
{
    EditorHarness harness;
    // The saved preset must hold this 0.3 as it stands. Gathering a recipe for a render adds the
    // Rhythm tab's offset to the swing, so a preset saved from that recipe would come back with a
    // larger value.
    harness.setFromHost("swing", 0.3f);
    harness.setFromHost("advancedRhythm3", 0.9f); // moves the swing of a render, not of the preset
    harness.editor().timerCallback();

    chooseSetting(harness, { "Presets", "Save Current Preset" });
    const auto saved = userPresetFolder().findChildFiles(juce::File::findFiles, false, "*.json");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].getFileName(), "DrumLoop_20250131_174502.json") << "named after the target and the time";

    // Two more saves in the same second of the clock, then one in the next.
    harness.editor().handleSettingsMenu(501, {});
    // Calling the handler with the item's id saves without going through the menu. The harness's
    // clock stands still meanwhile, so both calls meet a name already in use and get _2 and _3.
    harness.editor().handleSettingsMenu(501, {});
    // One second later the plain name is free again, so the next save gets no number.
    harness.calendar += juce::RelativeTime::seconds(1.0);
    harness.editor().handleSettingsMenu(501, {});
    const juce::String second = "DrumLoop_20250131_174502";
    EXPECT_TRUE(userPresetFile(second + "_2").existsAsFile());
    EXPECT_TRUE(userPresetFile(second + "_3").existsAsFile());
    EXPECT_TRUE(userPresetFile("DrumLoop_20250131_174503").existsAsFile());

    PresetStore store;
    // Reads a numbered file back to show that the suffix is also part of the name stored inside
    // it, not only of the file name.
    const auto preset = store.readPresetJson(userPresetFile(second + "_2").loadFileAsString());
    EXPECT_EQ(preset.name, second + "_2");
    EXPECT_EQ(preset.author, "User");
    EXPECT_EQ(preset.category, "Drum Loop");
    EXPECT_EQ(preset.description, "Saved from Orvo");
    EXPECT_EQ(preset.target, 4);
    EXPECT_NEAR(preset.params.swing, 0.3f, 1e-6);
    // The array counts from zero, so index 2 belongs to advancedRhythm3. The Rhythm value is
    // stored beside the unmoved swing.
    EXPECT_NEAR(preset.params.advancedRhythm[2], 0.9f, 1e-6);
}

// Reset returns to the host parameters' defaults, which projects store and hosts show: the loop
// engine's amounts are 0.5 there, not the recipe record's own defaults.
TEST(Presets, ResetReturnsToTheDrumLoopWithTheParametersDefaults)
{
    EditorHarness harness;
    auto& view = harness.view();
    // Moves parameters of several kinds away from their defaults: recipe, window state, quality
    // and export format. Without that, a reset that skipped one of these kinds could pass
    // unnoticed.
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
             { "target", 0.0f }, { "swing", 0.9f }, { "smoothness", 0.1f }, { "quality", 3.0f },
             { "advancedSpace4", 0.8f }, { "uiAdvancedOpen", 1.0f }, { "uiAdvancedTab", 2.0f },
             { "uiVariationsOpen", 1.0f }, { "exportBitDepth", 0.0f }, { "exportSampleRate", 2.0f } })
        harness.setFromHost(id, value);
    harness.editor().timerCallback();
    // Makes sure the panel is open before the reset; otherwise finding it hidden afterwards would
    // prove nothing.
    ASSERT_TRUE(view.variationsPanel.isVisible());

    chooseSetting(harness, { "Presets", "Reset Recipe/UI" });

    // Walks the whole parameter table, so a parameter added later is covered without touching this
    // test. Only the output gain and the tempo are exempt from returning to their defaults.
    for (const auto& spec : parameterSpecs())
    {
        const bool kept = spec.id == ParamIds::outputGain || spec.id == ParamIds::bpm; // HOST tempo is on
        const float value = harness.plainValue(spec.id);
        EXPECT_TRUE(kept || value == spec.defaultValue) << spec.id << " is " << value;
    }
    EXPECT_EQ(view.targetSelector.getCurrentName(), "Drum Loop");
    EXPECT_NEAR(view.loopEnginePanel.loopSliders[0].getValue(), 0.5, 1e-6);
    EXPECT_TRUE(view.advancedDrawer.isCollapsed());
    EXPECT_EQ(view.advancedDrawer.getCurrentTab(), 0);
    EXPECT_FALSE(view.variationsPanel.isVisible());
    EXPECT_FALSE(view.actionBar.showVariationsButton.getToggleState());
    EXPECT_EQ(view.actionBar.exportButton.getButtonText(), "Export WAV\n24-bit / 44.1 kHz");
    EXPECT_TRUE(view.getReadoutText().endsWith("NORMAL"));
    EXPECT_FALSE(recipeMarkedChanged(harness));
}

// The items that show a folder open it with the desktop's launcher: the user presets, and the
// folder of the last export from either menu. The export before them is written at the render
// rate, as "Host Sample Rate" asks.
TEST(Menus, RevealItemsOpenTheirFolders)
{
    TempDir dir;
    const auto exported = dir.file("exports/take.wav");
    // Like the real program, the fake answers on its standard output with the path of the chosen
    // file. It has to be in place before the check for a platform dialog below.
    ScopedFakeProgram zenity("zenity", "echo '" + exported.getFullPathName() + "'\n");
    // Appends its first argument to a file beside the script, one line for each launch, so that
    // the three launches can be counted and compared afterwards.
    ScopedFakeProgram xdgOpen("xdg-open", "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
    if (!juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this process settled on the framework's chooser before (ctest runs each test alone)";
    MediaSpec media;
    media.sourceRate = 44100.0;
    // The result's rate differs from the source's, so the 48000 read from the exported file can
    // only come from the result.
    media.resultRate = 48000.0;
    media.source = { 1, 4410, 0.25f };
    media.variationCount = 1;
    media.variations.push_back({});
    media.variations[0].audio = { 2, 4800, 0.1f };
    HarnessOptions options;
    options.state = stateWithMedia(media);
    EditorHarness harness(options);
    auto& view = harness.view();
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isDragFileReady(); }));
    // The fake chooser only names the file, so its folder is made here for the export to write
    // into.
    ASSERT_TRUE(exported.getParentDirectory().createDirectory());

    chooseSetting(harness, { "Export Sample Rate", "Host Sample Rate" });
    EXPECT_EQ(view.actionBar.exportButton.getButtonText(), "Export WAV\n24-bit / Host SR");
    harness.input.clickCentre(view.actionBar.exportButton);
    // The reveal button becomes enabled once there is an export to show, which makes it the sign
    // that the file can be inspected.
    ASSERT_TRUE(pumpUntil([&] { return view.actionBar.revealButton.isEnabled(); }));
    EXPECT_EQ(juce::String(run({ "soxi", "-r", exported.getFullPathName().toStdString() }).output).trim(), "48000");

    chooseSetting(harness, { "Presets", "Reveal Preset Folder" });
    chooseSetting(harness, { "Reveal Last Export" });
    chooseFromMenu(harness.input, view.loadSampleButton, { "Reveal Last Export" });
    const auto opened = xdgOpen.folder().getChildFile("opened");
    // The launcher runs as a separate process, so its lines may arrive after the menu calls have
    // returned.
    ASSERT_TRUE(pumpUntil([&] { return juce::StringArray::fromLines(opened.loadFileAsString().trim()).size() == 3; }));
    const auto folder = exported.getParentDirectory().getFullPathName();
    // The comparison includes the order: the preset folder first, then the export's folder from
    // the settings menu and again from the source menu. It is the containing folder that is
    // opened, not the WAV itself.
    EXPECT_EQ(juce::StringArray::fromLines(opened.loadFileAsString().trim()),
              juce::StringArray(userPresetFolder().getFullPathName(), folder, folder));
}

// The source menu and its chooser -----------------------------------------------------------------

TEST(SourceMenu, ItemsFollowTheSource)
{
    EditorHarness harness;
    const auto& button = harness.view().loadSampleButton;
    auto* menu = openMenuWith(harness.input, button);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(textsOf(itemsOf(*menu)), (std::vector<juce::String> { "Load Source...", "Re-analyze Source",
                                                                     "Clear Result", "Reveal Last Export" }));
    EXPECT_TRUE(itemOf(*menu, "Load Source...").enabled);
    EXPECT_FALSE(itemOf(*menu, "Re-analyze Source").enabled);
    EXPECT_FALSE(itemOf(*menu, "Clear Result").enabled);
    EXPECT_FALSE(itemOf(*menu, "Reveal Last Export").enabled);
    // An open popup menu is modal and would take the next click for itself, so it is closed before
    // the button is pressed.
    dismissMenus(harness.input);

    // Without a source the button does nothing.
    harness.input.clickCentre(harness.view().reanalyseButton);
    EXPECT_FALSE(harness.processor.isAnalyzing.load());

    harness.loadSource();
    menu = openMenuWith(harness.input, button);
    ASSERT_NE(menu, nullptr);
    // Once a source is loaded the first item carries another label, so looking for "Load
    // Source..." would no longer find it.
    EXPECT_TRUE(itemOf(*menu, "Load / Replace Source...").enabled);
    EXPECT_TRUE(itemOf(*menu, "Re-analyze Source").enabled);
    dismissMenus(harness.input);
}

// The system's zenity answers the chooser: a stand-in on the PATH notes what it was asked and
// picks a WAV made by sox whose extension is in capitals.
TEST(SourceMenu, LoadSourceThroughTheChooser)
{
    TempDir dir;
    const auto take = dir.file("Take.WAV");
    runOrFail({ "sox", "-n", "-r", "44100", take.getFullPathName().toStdString(), "synth", "0.25", "sine", "220" });
    // printf repeats its format for each argument, giving one line per argument in arguments.txt;
    // the echo then hands back the path as the user's choice.
    ScopedFakeProgram zenity("zenity", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.txt\"\necho '"
                                           + take.getFullPathName() + "'\n");
    if (!juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this process settled on the framework's chooser before (ctest runs each test alone)";
    EditorHarness harness;
    // The working directory belongs to the whole process, so the chooser must not leave it
    // changed. It is compared right after the menu choice and again once the source is loaded.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    chooseFromMenu(harness.input, harness.view().loadSampleButton, { "Load Source..." });
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), workingDirectory);
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    EXPECT_EQ(harness.processor.sourceName, "Take.WAV");
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), workingDirectory);

    juce::StringArray arguments;
    arguments.addLines(zenity.folder().getChildFile("arguments.txt").loadFileAsString());
    EXPECT_TRUE(arguments.contains("--title=Choose a source audio file"));
    juce::String filter;
    for (const auto& argument : arguments)
    {
        if (argument.startsWith("--file-filter="))
            filter = argument;
    }
    // The filter's patterns are matched with regard to case, so "*.wav" alone would hide a file
    // such as Take.WAV. Both spellings must be offered.
    EXPECT_TRUE(filter.contains("*.wav")) << filter;
    EXPECT_TRUE(filter.contains("*.WAV")) << filter;
}

// A project reopened with four variations: "Clear Result" takes them out of the window and the
// project.
TEST(SourceMenu, ClearResultEmptiesTheWindowAndTheProject)
{
    EditorHarness harness(projectWithFourVariations());
    auto& view = harness.view();
    // Confirms that there is a result to clear, so the disabled button further down is the effect
    // of the command.
    ASSERT_TRUE(view.actionBar.exportButton.isEnabled());
    auto* settings = openMenuWith(harness.input, view.menuButton);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(itemOf(*settings, "Export All Variations...").enabled);
    dismissMenus(harness.input);

    chooseFromMenu(harness.input, view.loadSampleButton, { "Clear Result" });
    EXPECT_EQ(harness.processor.getProjectMedia()->variationCount, 0);
    EXPECT_NE(harness.processor.getProjectMedia()->source, nullptr) << "the source stays";
    EXPECT_FALSE(view.actionBar.exportButton.isEnabled());
    EXPECT_TRUE(view.variationsPanel.getCard(0).empty);
    // The menu is opened afresh because its items reflect the state at the time of opening; with
    // the result gone there is nothing left to clear.
    auto* source = openMenuWith(harness.input, view.loadSampleButton);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(itemOf(*source, "Clear Result").enabled);
    dismissMenus(harness.input);
}

// A new analysis of the source keeps the regions the user drew.
TEST(SourceMenu, ReanalyseKeepsTheRegions)
{
    EditorHarness harness;
    harness.loadSource(44100);
    auto& zone = harness.view().dropZone;
    harness.input.clickCentre(zone.addRegionButton);
    harness.input.clickCentre(zone.addRegionButton);
    ASSERT_EQ(zone.getRegionCount(), 2);
    // make_pair stores copies, so these keep the positions from before the analysis even if the
    // zone changes its regions.
    const auto regions = std::make_pair(zone.getRegion(0), zone.getRegion(1));

    chooseFromMenu(harness.input, harness.view().loadSampleButton, { "Re-analyze Source" });
    // Waits for both the processor's analysis and the zone's own display of it; checking after
    // only one of them could miss a late change to the regions.
    ASSERT_TRUE(pumpUntil([&] { return !harness.processor.isAnalyzing.load() && !zone.isAnalysing(); }));
    EXPECT_EQ(zone.getRegionCount(), 2);
    EXPECT_EQ(std::make_pair(zone.getRegion(0), zone.getRegion(1)), regions);
    // The project must keep the regions too, not just the zone that draws them.
    EXPECT_EQ(harness.processor.getProjectMedia()->regionCount, 2);
    EXPECT_TRUE(harness.editor().isSourceReady());
}
