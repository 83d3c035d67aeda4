#include "editor/TessaryEditor.h"

#include "analysis/AudioFileLoader.h"
#include "editor/EditorValues.h"
#include "files/FileChoosers.h"
#include "files/FileNames.h"
#include "files/UserFolders.h"
#include "model/Parameters.h"
#include "pipelines/Targets.h"

// The settings menu behind "MENU", the source menu behind "Load Sample", the source chooser, the
// recipe box with "<" and ">", and presets applied to, made from and reset in the window.
namespace orvo
{
namespace
{
// Settings menu results.
constexpr int firstQualityItem = 101;     // Draft, Normal, High, Ultra
constexpr int exportFormatItem = 201;     // the format line, never chosen
constexpr int revealExportItem = 202;
constexpr int exportAllItem = 203;
constexpr int firstBitDepthItem = 301;    // 16, 24, 32 bits
constexpr int firstExportRateItem = 401;  // host rate, 44.1 kHz, 48 kHz
constexpr int savePresetItem = 501;
constexpr int resetItem = 502;
constexpr int revealPresetFolderItem = 503;
constexpr int firstPresetItem = 600;
constexpr size_t maxListedPresets = 80;   // items 600 to 679
constexpr int reviewTempFilesItem = 9001;

// Source menu results.
enum SourceMenuItem
{
    loadSourceItem = 1,
    reanalyseItem = 2,
    clearResultItem = 3,
    revealLastExportItem = 4
};

constexpr int defaultLockedNote = 60; // C4, for a preset without a root note
constexpr int maxNumberedSaves = 1000;

bool inRange(int value, int first, int count)
{
    return value >= first && value < first + count;
}

bool allHalf(const EightValues& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.5f; });
}

float parameterDefault(const char* id)
{
    return findParameterSpec(id)->defaultValue;
}

// The recipe "Reset Recipe/UI" returns to: the Drum Loop with the host parameters' defaults,
// which projects store and hosts show as the defaults (the loop engine's five amounts differ
// from the recipe record's own).
PipelineParams defaultDrumLoopRecipe()
{
    PipelineParams recipe;
    recipe.targetVariant = VariantDrumLoop;
    recipe.swing = parameterDefault(ParamIds::swing);
    recipe.density = parameterDefault(ParamIds::density);
    recipe.ghostNotes = parameterDefault(ParamIds::ghostNotes);
    recipe.hatPerc = parameterDefault(ParamIds::hatPerc);
    recipe.smoothness = parameterDefault(ParamIds::smoothness);
    return recipe;
}
} // namespace

// Set up at construction: the source buttons, "MENU" and the recipe box with its arrows.
void TessaryEditor::connectMenusAndPresets()
{
    mainView.reanalyseButton.onClick = [this] { requestReanalysis(); };
    mainView.loadSampleButton.onClick = [this] { showSourceMenu(); };
    mainView.menuButton.onClick = [this] { showSettingsMenu(); };
    fillRecipeBox();
    mainView.prevPresetButton.onClick = [this] { stepPreset(-1); };
    mainView.nextPresetButton.onClick = [this] { stepPreset(1); };
}

// The presets as the window opened: item id i + 1 is the preset at list index i; presets
// without a name are left out. The box keeps its own copy of the list.
void TessaryEditor::fillRecipeBox()
{
    auto presets = presetStore.listAllPresets();
    auto& box = mainView.recipeBox;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.isNotEmpty())
            box.addItem(presets[i].name, static_cast<int>(i) + 1);
    box.onChange = [this, listed = std::move(presets)] { presetComboChanged(listed); };
}

// Settings menu -------------------------------------------------------------------------------

juce::PopupMenu TessaryEditor::makeSettingsMenu(const std::vector<PresetEntry>& presets)
{
    juce::PopupMenu presetMenu;
    presetMenu.addItem(savePresetItem, "Save Current Preset");
    presetMenu.addItem(resetItem, "Reset Recipe/UI");
    presetMenu.addItem(revealPresetFolderItem, "Reveal Preset Folder");
    if (!presets.empty())
        presetMenu.addSeparator();
    for (size_t i = 0; i < std::min(presets.size(), maxListedPresets); ++i)
        presetMenu.addItem(firstPresetItem + static_cast<int>(i),
                           (presets[i].isFactory ? "Factory: " : "User: ") + presets[i].name);

    juce::PopupMenu qualityMenu, bitDepthMenu, rateMenu;
    for (int i = 0; i < 4; ++i)
        qualityMenu.addItem(firstQualityItem + i, qualityName(i), true, currentQuality == qualityName(i));
    for (int i = 0; i < 3; ++i)
        bitDepthMenu.addItem(firstBitDepthItem + i, juce::String(bitDepthFromIndex(i)) + "-bit", true,
                             exportBits == bitDepthFromIndex(i));
    const char* const rateTexts[] { "Host Sample Rate", "44.1 kHz", "48 kHz" };
    for (int i = 0; i < 3; ++i)
        rateMenu.addItem(firstExportRateItem + i, rateTexts[i], true, exportRateChoice == i);

    juce::PopupMenu menu;
    menu.setLookAndFeel(&lookAndFeel);
    menu.addSubMenu("Presets", presetMenu);
    menu.addSubMenu("Quality", qualityMenu);
    menu.addSubMenu("Export Bit Depth", bitDepthMenu);
    menu.addSubMenu("Export Sample Rate", rateMenu);
    menu.addItem(exportFormatItem, "Export: " + exportFormatCaption(), false, true);
    menu.addSeparator();
    menu.addItem(revealExportItem, "Reveal Last Export", canRevealFile);
    menu.addItem(exportAllItem, "Export All Variations...", variations.valid);
    menu.addItem(reviewTempFilesItem, "Review temporary audio...");
    return menu;
}

void TessaryEditor::showSettingsMenu()
{
    auto presets = presetStore.listAllPresets();
    presets.resize(std::min(presets.size(), maxListedPresets));
    makeSettingsMenu(presets).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&mainView.menuButton),
        [editor = juce::Component::SafePointer<TessaryEditor>(this), shown = std::move(presets)](int result)
        {
            if (editor != nullptr)
                editor->handleSettingsMenu(result, shown);
        });
}

void TessaryEditor::handleSettingsMenu(int result, const std::vector<PresetEntry>& shownPresets)
{
    if (inRange(result, firstQualityItem, 4))
    {
        currentQuality = qualityName(result - firstQualityItem);
        cancelGeneration();
        updateHeaderReadouts();
        syncParametersFromUi();
    }
    else if (inRange(result, firstBitDepthItem, 3))
    {
        exportBits = bitDepthFromIndex(result - firstBitDepthItem);
        exportFormatChosen();
    }
    else if (inRange(result, firstExportRateItem, 3))
    {
        exportRateChoice = result - firstExportRateItem;
        exportFormatChosen();
    }
    else if (inRange(result, firstPresetItem, static_cast<int>(shownPresets.size())))
    {
        cancelGeneration();
        applyPreset(shownPresets[static_cast<size_t>(result - firstPresetItem)]);
    }
    else if (result == revealExportItem)
        exportManager.revealLastFile();
    else if (result == exportAllItem)
        exportAllVariations();
    else if (result == savePresetItem)
        saveCurrentPreset();
    else if (result == resetItem)
    {
        cancelGeneration();
        resetRecipeAndUi();
    }
    else if (result == revealPresetFolderItem)
    {
        if (const auto folder = userPresetFolder(); folder.isDirectory())
            platform::openWithDefaultApplication(folder.getFullPathName());
    }
    else if (result == reviewTempFilesItem)
        reviewTempFiles(true);
}

// A new export format relabels the export button and rewrites the drag file in it.
void TessaryEditor::exportFormatChosen()
{
    applyExportSettings();
    refreshDragAsset();
    syncParametersFromUi();
}

// Saved as the target's name and the time to the second; a second save within the same second
// takes the next free numbered name, so that every save the user asks for is kept.
void TessaryEditor::saveCurrentPreset()
{
    const auto folder = userPresetFolder();
    if (folder.getFullPathName().isEmpty())
        return;
    const auto stem = mainView.targetSelector.getCurrentName().removeCharacters(" /\\:*?\"<>|") + "_"
                      + clocks.now().formatted("%Y%m%d_%H%M%S");
    for (int number = 1; number <= maxNumberedSaves; ++number)
    {
        const auto name = number == 1 ? stem : numberedFileName(stem, number, {});
        const auto file = folder.getChildFile(name + ".json");
        if (file.exists())
            continue;
        // A refusal of a name still free is no clash with another save: the preset cannot be
        // saved at all.
        if (presetStore.saveUserPreset(makePresetFromCurrent(name)) || !file.exists())
            return;
    }
}

// Presets -------------------------------------------------------------------------------------

PresetEntry TessaryEditor::makePresetFromCurrent(const juce::String& name) const
{
    const auto& hub = mainView.targetSelector;
    PresetEntry entry;
    entry.name = name;
    entry.author = "User";
    entry.target = hub.getTargetType();
    entry.category = hub.getCurrentName();
    entry.description = "Saved from Orvo";
    gatherRecipe(entry.params);
    // A preset keeps the loop engine's own amounts, without the Rhythm values' offsets.
    const auto& amounts = mainView.loopEnginePanel.loopSliders;
    entry.params.swing = static_cast<float>(amounts[0].getValue());
    entry.params.density = static_cast<float>(amounts[1].getValue());
    entry.params.ghostNotes = static_cast<float>(amounts[2].getValue());
    entry.params.hatPerc = static_cast<float>(amounts[3].getValue());
    entry.params.smoothness = static_cast<float>(amounts[4].getValue());
    entry.advancedParams = entry.params.advancedTone;
    return entry;
}

// Shows a preset in every panel and writes it to the parameters as one undo entry, without host
// gestures of its own; the preset becomes the recipe baseline. Its regions, seed and source
// class are not applied, and its tempo only while the HOST tempo is off.
void TessaryEditor::applyPreset(const PresetEntry& entry)
{
    cancelGeneration();
    const juce::ScopedValueSetter<bool> quiet(suppressUiCallbacks, true);
    const auto& params = entry.params;
    auto& hub = mainView.targetSelector;
    auto& panel = mainView.parameterPanel;

    hub.setTargetType(entry.target);
    hub.selectVariant(params.targetVariant);
    panel.setTargetControls(hub.getTargetType(), hub.getVariantCode(), styleNamesFor(hub.getTargetType()));
    mainView.setLoopEngineVisible(isTempoSyncedTarget(hub.getTargetType(), hub.getVariantCode()));

    panel.setKeyMode(params.keyMode);
    panel.lockedNote = params.rootNote < 0 ? defaultLockedNote : std::min(params.rootNote, 127);
    panel.setRecipeControls(params);
    mainView.loopEnginePanel.setLoopControls(params.loopPattern, params.rhythmDivision, params.swing, params.density,
                                             params.ghostNotes, params.hatPerc, params.smoothness);
    // A preset of the single-group form has its Tone values among the extra advanced values.
    const auto& tone = allHalf(params.advancedTone) ? entry.advancedParams : params.advancedTone;
    mainView.advancedDrawer.setAllTabValues(tone, params.advancedTexture, params.advancedSpace, params.advancedRhythm);
    currentQuality = qualityName(params.quality);

    updateHeaderReadouts();
    syncParametersFromUi();
    takeRecipeSnapshot();
}

void TessaryEditor::presetComboChanged(const std::vector<PresetEntry>& listedPresets)
{
    const int index = mainView.recipeBox.getSelectedId() - 1;
    if (index >= 0 && index < static_cast<int>(listedPresets.size()))
        applyPreset(listedPresets[static_cast<size_t>(index)]);
}

// Selects the neighbouring item, wrapping at both ends; the box's change applies it. With
// nothing selected, ">" goes to the second item and "<" to the last.
void TessaryEditor::stepPreset(int delta)
{
    auto& box = mainView.recipeBox;
    const int count = box.getNumItems();
    if (count == 0)
        return;
    const int current = std::max(0, box.getSelectedItemIndex());
    const int next = ((current + delta) % count + count) % count;
    box.setSelectedId(box.getItemId(next), juce::sendNotificationAsync);
}

void TessaryEditor::resetRecipeAndUi()
{
    PresetEntry defaults;
    defaults.name = "Default Drum Loop";
    defaults.target = DrumLoop;
    defaults.params = defaultDrumLoopRecipe();
    defaults.advancedParams = halfEight;
    applyPreset(defaults);

    {
        // The window's own state is written once below, with the export settings.
        const juce::ScopedValueSetter<bool> quiet(suppressUiCallbacks, true);
        mainView.setAdvancedOpen(false);
        mainView.advancedDrawer.selectTab(0);
        mainView.setVariationsVisible(false);
    }
    selectedVariation = 0;
    exportBits = 24;
    exportRateChoice = 1; // 44.1 kHz
    applyExportSettings();
    syncParametersFromUi();
}

// Source menu and chooser ---------------------------------------------------------------------

juce::PopupMenu TessaryEditor::makeSourceMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&lookAndFeel);
    menu.addItem(loadSourceItem, sourceReady ? "Load / Replace Source..." : "Load Source...");
    menu.addItem(reanalyseItem, "Re-analyze Source", orvoProcessor.sourceBuffer.getNumSamples() > 0);
    menu.addSeparator();
    menu.addItem(clearResultItem, "Clear Result", hasResult);
    menu.addItem(revealLastExportItem, "Reveal Last Export", canRevealFile);
    return menu;
}

void TessaryEditor::showSourceMenu()
{
    makeSourceMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&mainView.loadSampleButton),
                                   [editor = juce::Component::SafePointer<TessaryEditor>(this)](int result)
                                   {
                                       if (editor != nullptr)
                                           editor->handleSourceMenu(result);
                                   });
}

void TessaryEditor::handleSourceMenu(int result)
{
    switch (result)
    {
        case loadSourceItem:
            sourceChooser = makeSourceFileChooser();
            launchChooser(*sourceChooser,
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [editor = juce::Component::SafePointer<TessaryEditor>(this)](const juce::FileChooser& chooser)
                          {
                              if (editor != nullptr)
                                  editor->onSourceFileChooserResult(chooser);
                          });
            break;
        case reanalyseItem: requestReanalysis(); break;
        case clearResultItem: clearResult(); break;
        case revealLastExportItem: exportManager.revealLastFile(); break;
        default: break;
    }
}

std::unique_ptr<juce::FileChooser> TessaryEditor::makeSourceFileChooser() const
{
    return std::make_unique<juce::FileChooser>(ui::DropZone::chooserTitle, juce::File(), sourceFilePatterns());
}

// The chooser is deleted here, in its own completion, which touches it no more afterwards.
void TessaryEditor::onSourceFileChooserResult(const juce::FileChooser& chooser)
{
    const auto file = chooser.getResult();
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        sourceFileChosen(file);
    sourceChooser.reset();
}

// The next analysis keeps the source panel's regions.
void TessaryEditor::requestReanalysis()
{
    if (orvoProcessor.sourceBuffer.getNumSamples() == 0 || orvoProcessor.isAnalyzing.load())
        return;
    keepRegionsOnAnalysis = true;
    mainView.dropZone.setAnalyzing();
    orvoProcessor.reAnalyzeSource();
}
} // namespace orvo
