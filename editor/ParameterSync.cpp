/*
 * Carries recipe, export and window state both ways between the host parameters and the panels.
 * syncUiFromParameters loads the controls, then runs syncParametersFromUi in a recording pass that
 * notes what they now show without writing anything. After a user edit the same method writes the
 * values that differ from that record and takes an undo snapshot. pollParameterChanges starts the
 * opposite direction when a parameter or the state revision moved from outside. A slider drag is
 * one host gesture with one undo entry, and it gives way once something outside touches what it
 * edits. suppressUiCallbacks and applyingParameters keep the two directions from feeding each
 * other.
 */
#include "editor/TessaryEditor.h"

#include "editor/EditorValues.h"
#include "model/Parameters.h"
#include "pipelines/Targets.h"
#include "render/RecipeCompletion.h"

// The host parameters are the one stored truth of the recipe, the export settings and some of
// the window's own state; the panels show and edit them. This file keeps both in step.
namespace orvo
{
namespace
{
constexpr int lockedKeyItemId = 3; // the KEY combo's "Locked" item

// A drag ends when any of these changes from outside: they decide what the slider stands for.
const char* const layoutParameterIds[] { ParamIds::target,         ParamIds::targetVariant,
                                         ParamIds::reverseSwell,   ParamIds::uiAdvancedTab,
                                         ParamIds::uiAdvancedOpen, ParamIds::uiVariationsOpen };

// The macros the Stutter and FX Lab tiles set: intensity, brightness, motion and the Width
// knob's value (twice the macro).
struct TileMacros
{
    float intensity, brightness, motion, widthKnob;
};
// widthKnob is halved before it reaches the panel and doubled again when written to the width
// parameter: 0.3 is held as param4 0.15 and stored as 0.3.
constexpr TileMacros stutterMacros { 0.5f, 0.5f, 0.3f, 0.3f };
constexpr TileMacros fxLabMacros { 0.82f, 0.5f, 0.72f, 1.36f };

constexpr int shortestIgnoredRegion = 256; // a source region must be longer to count

float tableDefault(const juce::String& id)
{
    // An ID missing from the table yields 0 instead of a null dereference, unlike a direct use of
    // findParameterSpec.
    const auto* spec = findParameterSpec(id);
    return spec != nullptr ? spec->defaultValue : 0.0f;
}

juce::String lockedKeyText(int note)
{
    // The last argument makes note 60 read as octave 4, so 60 gives "Lock C4"; notes outside 0 to
    // 127 are pulled to the nearest end first.
    return "Lock " + juce::MidiMessage::getMidiNoteName(juce::jlimit(0, 127, note), true, true, 4);
}
} // namespace

// Helpers -------------------------------------------------------------------------------------

juce::String TessaryEditor::advancedParameterId(int tab, int index)
{
    // A tab outside 0 to 3 falls back to Tone. Callers count knobs from 0 while the IDs count from
    // 1, so tab 0, index 7 asks for number 8 of the Tone group.
    const auto group = tab >= 0 && tab <= 3 ? static_cast<AdvancedGroup>(tab) : AdvancedGroup::Tone;
    return advancedParamId(group, index + 1);
}

juce::String TessaryEditor::qualityName(int index)
{
    static const char* const names[] { "Draft", "Normal", "High", "Ultra" };
    return names[juce::jlimit(0, 3, index)];
}

// Inverse of qualityName for its four names; any other text, "Normal" included, gives 1.
int TessaryEditor::qualityIndex(const juce::String& name)
{
    if (name == "Draft")
        return 0;
    if (name == "High")
        return 2;
    return name == "Ultra" ? 3 : 1;
}

// Returns null for an ID the processor does not have, so callers must check before use.
juce::RangedAudioParameter* TessaryEditor::parameterOf(const juce::String& id) const
{
    return orvoProcessor.parameters.getParameter(id);
}

// The plain value of a parameter; the table's default for an ID the processor does not have.
float TessaryEditor::plainValueOf(const juce::String& id, float fallback) const
{
    auto* parameter = parameterOf(id);
    return parameter != nullptr ? parameter->convertFrom0to1(parameter->getValue()) : fallback;
}

// The selector's own list wins; the pipeline's names for targetType fill in when that list is
// empty.
std::vector<std::string> TessaryEditor::styleNamesFor(int targetType) const
{
    auto names = mainView.targetSelector.getStyleNames();
    if (names.empty())
        names = pipelineStyleNames(pipelineTargetType(targetType));
    return names;
}

// Parameters to panels ----------------------------------------------------------------------------

void TessaryEditor::syncUiFromParameters()
{
    // Controls changed below may call back into the editor; with this flag up, those callbacks
    // return before they cancel a render or write half-loaded panels to the parameters.
    const juce::ScopedValueSetter<bool> quiet(suppressUiCallbacks, true);
    const auto value = [this](const char* id) { return plainValueOf(id, tableDefault(id)); };
    const auto whole = [&value](const char* id) { return juce::roundToInt(value(id)); };
    auto& panel = mainView.parameterPanel;
    auto& hub = mainView.targetSelector;

    mainView.outputLevelSlider.setValue(value(ParamIds::outputGain), juce::dontSendNotification);
    hub.setTargetType(juce::jlimit(0, numTargetTypes - 1, whole(ParamIds::target)));
    const int variant = whole(ParamIds::targetVariant);
    // The Reverse Swell tile has no stored variant code of its own: it is kept as VariantWhoosh
    // plus the reverseSwell flag. The flag counts for that pair alone, so a flag left on under
    // another target changes nothing. syncParametersFromUi splits the tile the same way.
    const bool reverseSwell = hub.getTargetType() == Whoosh && variant == VariantWhoosh
                              && value(ParamIds::reverseSwell) >= 0.5f;
    hub.selectVariant(reverseSwell ? static_cast<int>(VariantReverseSwell) : variant);
    mainView.setLoopEngineVisible(isTempoSyncedTarget(hub.getTargetType(), hub.getVariantCode()));

    PipelineParams recipe;
    recipe.bars = whole(ParamIds::bars);
    recipe.bpm = value(ParamIds::bpm);
    recipe.styleIndex = whole(ParamIds::styleIndex);
    recipe.intensity = value(ParamIds::intensity);
    recipe.param2 = value(ParamIds::brightness);
    recipe.param3 = value(ParamIds::motion);
    // The width parameter holds twice the macro, so a stored 1.36 becomes 0.68 here.
    recipe.param4 = value(ParamIds::width) * 0.5f;
    panel.setHostSync(value(ParamIds::bpmLocked) >= 0.5f);
    panel.setKeyMode(whole(ParamIds::keyMode));
    panel.setRecipeControls(recipe);
    // The locked note is read from the processor's own atomic because it has no parameter to load
    // it from.
    panel.lockedNote = juce::jlimit(0, 127, orvoProcessor.lockedRootNote.load());

    mainView.loopEnginePanel.setLoopControls(whole(ParamIds::loopPattern), whole(ParamIds::rhythmDivision),
                                             value(ParamIds::swing), value(ParamIds::density),
                                             value(ParamIds::ghostNotes), value(ParamIds::hatPerc),
                                             value(ParamIds::smoothness));
    std::array<EightValues, 4> advanced {};
    for (int tab = 0; tab < 4; ++tab)
        for (int index = 0; index < 8; ++index)
        {
            const auto id = advancedParameterId(tab, index);
            advanced[static_cast<size_t>(tab)][static_cast<size_t>(index)] = plainValueOf(id, tableDefault(id));
        }
    mainView.advancedDrawer.setAllTabValues(advanced[0], advanced[1], advanced[2], advanced[3]);

    currentQuality = qualityName(whole(ParamIds::quality));
    exportBits = bitDepthFromIndex(whole(ParamIds::exportBitDepth));
    exportRateChoice = juce::jlimit(0, 2, whole(ParamIds::exportSampleRate));

    mainView.setAdvancedOpen(value(ParamIds::uiAdvancedOpen) >= 0.5f);
    mainView.advancedDrawer.selectTab(whole(ParamIds::uiAdvancedTab));
    mainView.setVariationsVisible(value(ParamIds::uiVariationsOpen) >= 0.5f);
    // Must run before markAllSeen and the new lastStateRevision below, since it uses both to tell
    // whether the selection moved from outside.
    showStoredSelectedVariation();

    {
        // Recording stores what each control shows after loading, which may be rounded or clamped.
        // If the host holds 0.333 and a slider shows 0.33, the record is 0.33, so the next user
        // edit elsewhere finds that slider unchanged and leaves the host's 0.333 alone.
        const juce::ScopedValueSetter<bool> recording(applyingParameters, true);
        syncParametersFromUi();
    }
    parameterTables.markAllSeen();
    lastStateRevision = orvoProcessor.stateRevision.load();

    // The recording pass returns before its own call to this, so the mark is refreshed here, once
    // the panels hold the new values.
    updateRecipeDirty();
    applyExportSettings();
    updateHeaderReadouts();
}

// The selected variation follows its parameter when the parameter moved from outside, or when no
// variations are shown; a stored choice among shown variations is shown again.
void TessaryEditor::showStoredSelectedVariation()
{
    const int stored = juce::jlimit(0, 3, juce::roundToInt(plainValueOf(ParamIds::uiSelectedVariation, 0.0f)));
    // Without an outside change, valid variations keep the editor's own selection, even if the
    // parameter holds another one.
    const bool outsideChange = orvoProcessor.stateRevision.load() != lastStateRevision
                               || parameterTables.movedSinceSeen(ParamIds::uiSelectedVariation);
    const int previous = selectedVariation;
    if (!variations.valid || outsideChange)
        selectedVariation = stored;

    auto& cards = mainView.variationsPanel;
    if (selectedVariation >= 0 && selectedVariation <= 3 && selectedVariation != cards.getSelectedIndex())
        cards.selectVariation(selectedVariation, false);
    // Compared with the selection from before the assignment above, so a state load that stores
    // the same choice does not select it a second time.
    if (outsideChange && variations.valid && stored != previous)
        variationSelected(selectedVariation);
}

// Panels to parameters ----------------------------------------------------------------------------

void TessaryEditor::syncParametersFromUi()
{
    // Once a drag is aborted or interrupted, its slider no longer speaks for the parameter, so
    // nothing is written. The first call to notice ends the gesture and reloads the panels; later
    // calls of the same drag just return until endSliderGesture clears the flag. The recording
    // pass skips this test, which also keeps the reload from coming back here.
    if (!applyingParameters && (gestureAborted || gestureInterrupted()))
    {
        if (!gestureAborted)
            endInterruptedGesture();
        return;
    }

    parameterTables.changedParameterIds.clear();
    // During a drag each movement passes through here, so the undo entry is left to
    // endSliderGesture, which uses the state from the drag's start. Nothing is recorded while the
    // editor is still being built.
    const bool recordsUndo = !applyingParameters && gestureParameter == nullptr && fullyConstructed;
    juce::MemoryBlock before;
    // Has to be taken before the first set below, or the entry would already contain the new
    // values.
    if (recordsUndo)
        orvoProcessor.writeParameterState(before);

    auto& parameters = orvoProcessor.parameters;
    const auto set = [&](const juce::String& id, float plainValue) { setParameterFromUi(parameters, id, plainValue); };
    const auto& panel = mainView.parameterPanel;
    const auto& hub = mainView.targetSelector;
    const auto& loop = mainView.loopEnginePanel;
    const auto& drawer = mainView.advancedDrawer;
    const auto recipe = panel.getRecipeControls();
    const int variant = hub.getVariantCode();

    set(ParamIds::outputGain, static_cast<float>(mainView.outputLevelSlider.getValue()));
    set(ParamIds::target, static_cast<float>(hub.getTargetType()));
    set(ParamIds::targetVariant, static_cast<float>(variant == VariantReverseSwell ? VariantWhoosh : variant));
    set(ParamIds::reverseSwell, variant == VariantReverseSwell ? 1.0f : 0.0f);
    set(ParamIds::bars, static_cast<float>(recipe.bars));
    // Under host sync the bpm parameter is left untouched, so the manual tempo is still there when
    // sync is switched off.
    if (!panel.hostSync)
        set(ParamIds::bpm, recipe.bpm);
    set(ParamIds::bpmLocked, panel.hostSync ? 1.0f : 0.0f);
    // In a recording pass the note has just come from the processor, so storing it again is left
    // out.
    if (!applyingParameters)
        storeLockedRootNote(juce::jlimit(0, 127, panel.lockedNote));
    set(ParamIds::keyMode, static_cast<float>(recipe.keyMode));
    set(ParamIds::quality, static_cast<float>(qualityIndex(currentQuality)));
    set(ParamIds::styleIndex, static_cast<float>(recipe.styleIndex));
    set(ParamIds::intensity, recipe.intensity);
    set(ParamIds::brightness, recipe.param2);
    set(ParamIds::motion, recipe.param3);
    set(ParamIds::width, recipe.param4 * 2.0f);
    set(ParamIds::loopPattern, static_cast<float>(loop.getSelectedPattern()));
    set(ParamIds::rhythmDivision, static_cast<float>(loop.getSelectedGrid()));
    // Same order as loopSliders 0 to 4; gatherRecipe and makePresetFromCurrent read the sliders by
    // these positions too, so a reordering must reach all three.
    const char* const amountIds[] { ParamIds::swing, ParamIds::density, ParamIds::ghostNotes, ParamIds::hatPerc,
                                    ParamIds::smoothness };
    for (size_t i = 0; i < std::size(amountIds); ++i)
        set(amountIds[i], static_cast<float>(loop.loopSliders[i].getValue()));
    for (int tab = 0; tab < 4; ++tab)
    {
        const auto values = drawer.getTabValues(tab);
        for (int index = 0; index < 8; ++index)
            set(advancedParameterId(tab, index), values[static_cast<size_t>(index)]);
    }
    set(ParamIds::exportBitDepth, static_cast<float>(bitDepthIndex(exportBits)));
    set(ParamIds::exportSampleRate, static_cast<float>(exportRateChoice));
    // The drawer counts as open while it shows its knobs: once built it is never closed, only
    // collapsed.
    set(ParamIds::uiAdvancedOpen, drawer.isCollapsed() ? 0.0f : 1.0f);
    set(ParamIds::uiAdvancedTab, static_cast<float>(drawer.getCurrentTab()));
    set(ParamIds::uiVariationsOpen, mainView.variationsPanel.isVisible() ? 1.0f : 0.0f);
    set(ParamIds::uiSelectedVariation, static_cast<float>(selectedVariation));

    // A recording pass ends here, with no undo entry.
    if (applyingParameters)
        return;
    if (recordsUndo)
        pushRecipeSnapshot(before, {});
    updateRecipeDirty();
}

// The locked root note is no parameter: the host learns that the project changed from the
// editor's own word.
void TessaryEditor::storeLockedRootNote(int note)
{
    // exchange hands back the old note, so the project is marked as changed only when the note
    // differs.
    if (orvoProcessor.lockedRootNote.exchange(note) != note)
        orvoProcessor.markNonParameterStateChanged();
}

// Writes one control's value in three stages: a recording pass just notes it, a value equal to the
// last noted one is skipped, and the rest is snapped, normalised and sent to the host if it really
// moves the parameter.
void TessaryEditor::setParameterFromUi(juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                                       float plainValue)
{
    auto& uiValues = parameterTables.uiValues;
    if (applyingParameters)
    {
        uiValues[id] = plainValue;
        return;
    }
    // Compared with what the control last showed, not with the parameter, so a rounded display is
    // not written back. With callbacks suppressed, as in applyPreset, the shortcut is off and the
    // parameter itself decides: a preset value must land even where the control already showed it.
    if (const auto known = uiValues.find(id);
        !suppressUiCallbacks && known != uiValues.end() && known->second == plainValue)
        return;
    uiValues[id] = plainValue;

    auto* parameter = parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    // Snapping first means the comparison below sees the value that would be stored; an edit
    // smaller than the parameter's step opens no gesture.
    const float normalised = parameter->convertTo0to1(parameter->getNormalisableRange().snapToLegalValue(plainValue));
    if (normalised == parameter->getValue())
        return;

    parameterTables.changedParameterIds.addIfNotAlreadyThere(id);
    // A value written during the drag of its own slider travels inside the drag's gesture.
    const bool ownGesture = !suppressUiCallbacks && parameter != gestureParameter;
    // A begin here needs its end below, so no return may be added between them.
    if (ownGesture)
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameterTables.setLastValue(parameter, parameter->getValue());
    // The drag's own write becomes the new reference; otherwise gestureInterrupted would take it
    // for a change from outside and stop the drag at its first movement.
    if (parameter == gestureParameter)
        gestureStartValue = parameter->getValue();
    if (ownGesture)
        parameter->endChangeGesture();
}

// Changes from outside: the host, a state load, undo or a recipe slot ------------------------------

bool TessaryEditor::pollParameterChanges()
{
    // Read before syncUiFromParameters, which brings lastStateRevision up to date.
    const bool stateLoaded = orvoProcessor.stateRevision.load() != lastStateRevision;
    const auto changes = parameterTables.findChanges();
    if (!stateLoaded && !changes.any)
        return false;
    // A change that findChanges does not count as part of the recipe leaves a running render
    // alone, but still refreshes the panels.
    if (stateLoaded || changes.recipe)
        cancelGeneration();
    // Comes before the reload because syncUiFromParameters marks the parameters as seen, after
    // which a moved layout parameter would no longer count as an interruption.
    endGestureOfInterruptedDrag();
    syncUiFromParameters();
    return true;
}

// True when the state was reloaded, the dragged parameter differs from the drag's last write, or a
// layout parameter moved. A true result implies that gestureParameter is set. After an abort that
// cleared it the answer is false, which is why callers test gestureAborted as well.
bool TessaryEditor::gestureInterrupted() const
{
    if (gestureParameter == nullptr)
        return false;
    if (orvoProcessor.stateRevision.load() != gestureStartRevision || gestureParameter->getValue() != gestureStartValue)
        return true;
    for (const char* id : layoutParameterIds)
        if (parameterTables.movedSinceSeen(id))
            return true;
    return false;
}

void TessaryEditor::endGestureOfInterruptedDrag()
{
    if (!gestureInterrupted())
        return;
    // Clearing the pointer keeps endSliderGesture from ending the same host gesture twice, while
    // gestureAborted blocks further writes until the mouse is released.
    gestureParameter->endChangeGesture();
    gestureParameter = nullptr;
    gestureAborted = true;
}

void TessaryEditor::endInterruptedGesture()
{
    endGestureOfInterruptedDrag();
    syncUiFromParameters();
}

// Slider gestures ---------------------------------------------------------------------------------

void TessaryEditor::configureGestures(juce::Component& root)
{
    // Walks the whole component tree, so sliders must already be in it. Each slider's component ID
    // is taken as its parameter ID, and the assignments replace drag handlers set earlier.
    for (auto* child : root.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
        {
            slider->onDragStart = [this, slider] { beginSliderGesture(*slider); };
            slider->onDragEnd = [this] { endSliderGesture(); };
            if (auto* txSlider = dynamic_cast<ui::TXSlider*>(slider))
            {
                txSlider->getResetValue = [this, slider] { return recipeBaselineValue(*slider); };
                txSlider->shouldRestoreOnCancel = [this] { return allowDragCancel(); };
                txSlider->onDragCancelled = [this] { markDragCancelled(); };
            }
        }
        configureGestures(*child);
    }
}

void TessaryEditor::beginSliderGesture(juce::Slider& slider)
{
    gestureAborted = false;
    // The ID is kept beside the pointer because endSliderGesture clears the pointer before it
    // names the undo entry.
    gestureParameterId = slider.getComponentID();
    gestureParameter = parameterOf(gestureParameterId);
    gestureStartValue = gestureParameter != nullptr ? gestureParameter->getValue() : 0.0f;
    gestureStartRevision = orvoProcessor.stateRevision.load();
    // The state before the drag's first change, which becomes the "before" side of its single undo
    // entry.
    orvoProcessor.writeParameterState(gestureStartState);
    if (gestureParameter != nullptr)
        gestureParameter->beginChangeGesture();
}

void TessaryEditor::endSliderGesture()
{
    // Decided first: with the pointer cleared below, gestureInterrupted would answer false and a
    // broken drag would get an undo entry.
    const bool completed = !gestureAborted && !gestureInterrupted();
    if (gestureParameter != nullptr)
        gestureParameter->endChangeGesture();
    gestureParameter = nullptr;
    if (completed)
        pushRecipeSnapshot(gestureStartState, gestureParameterId);
    gestureAborted = false;
    // A drag that stopped writing moved its slider without moving the parameter: the panels
    // show the parameters again.
    if (!completed)
        syncUiFromParameters();
}

// The value a slider resets to: the baseline last taken by takeRecipeSnapshot, or the parameter's
// default if there is none. Baselines are normalised, so on a linear 0 to 2 range 0.25 gives 0.5.
// A slider without a parameter returns its current value and so stays where it is.
double TessaryEditor::recipeBaselineValue(const juce::Slider& slider) const
{
    const auto id = slider.getComponentID();
    auto* parameter = parameterOf(id);
    if (parameter == nullptr)
        return slider.getValue();
    const float normalised = parameterTables.baselineOf(id).value_or(parameter->getDefaultValue());
    const auto& range = parameter->getNormalisableRange();
    return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised)));
}

// Answers whether a cancelled drag may put its starting value back. After an outside change the
// answer is no, as restoring would overwrite the newer value; the panels show the parameters
// instead.
bool TessaryEditor::allowDragCancel()
{
    if (!gestureAborted && !gestureInterrupted())
        return true;
    endGestureOfInterruptedDrag();
    syncUiFromParameters();
    return false;
}

void TessaryEditor::markDragCancelled()
{
    // Makes endSliderGesture skip the undo entry and reload the panels; the host gesture stays
    // open until then.
    gestureAborted = true;
}

// Recipe baseline and the recipe-changed mark -----------------------------------------------------

void TessaryEditor::takeRecipeSnapshot()
{
    // The locked note is handed over separately because it is not among the parameters.
    parameterTables.takeBaseline(orvoProcessor.lockedRootNote.load());
    updateRecipeDirty();
}

void TessaryEditor::updateRecipeDirty()
{
    const auto& panel = mainView.parameterPanel;
    const bool dirty = parameterTables.isRecipeChanged(panel.keyBox.getSelectedId() == lockedKeyItemId,
                                                       panel.lockedNote);
    auto& box = mainView.recipeBox;
    // A property not yet set reads as false, so a clean recipe causes no repaint on the first
    // call.
    if (static_cast<bool>(box.getProperties()[ui::recipeDirtyProperty]) == dirty)
        return;
    box.getProperties().set(ui::recipeDirtyProperty, dirty);
    box.repaint();
}

// The recipe of a render --------------------------------------------------------------------------

void TessaryEditor::gatherRecipe(PipelineParams& out) const
{
    // Replaces all of out, so the fields below must be filled afterwards. Unlike the stored
    // parameters, targetVariant keeps the Reverse Swell code itself.
    out = mainView.parameterPanel.getRecipeControls();
    out.quality = qualityIndex(currentQuality);
    out.targetVariant = mainView.targetSelector.getVariantCode();
    const auto& loop = mainView.loopEnginePanel;
    out.loopPattern = loop.getSelectedPattern();
    out.rhythmDivision = loop.getSelectedGrid();
    const auto amount = [&loop](size_t i) { return static_cast<float>(loop.loopSliders[i].getValue()); };
    out.swing = amount(0);
    out.density = amount(1);
    out.ghostNotes = amount(2);
    out.hatPerc = amount(3);
    out.smoothness = amount(4);

    const auto& drawer = mainView.advancedDrawer;
    out.advancedTone = drawer.getTabValues(0);
    out.advancedTexture = drawer.getTabValues(1);
    out.advancedSpace = drawer.getTabValues(2);
    out.advancedRhythm = drawer.getTabValues(3);
    out.advancedToneCopy = out.advancedTone;

    gatherRegions(out);
    // Comes last because it works on the loop amounts and Rhythm values already in out.
    foldRhythmIntoLoopEngine(out, mainView.targetSelector.getTargetType());
}

// The drop zone's regions that are longer than 256 samples and lie within the processor's source,
// in order; the selected one (or the first kept) is the region the recipe names.
void TessaryEditor::gatherRegions(PipelineParams& out) const
{
    const auto& zone = mainView.dropZone;
    const int sourceLength = orvoProcessor.sourceBuffer.getNumSamples();
    int kept = 0, chosen = -1;
    for (int i = 0; i < std::min(zone.getRegionCount(), 4); ++i)
    {
        const int start = zone.regionStartSample(i), end = zone.regionEndSample(i);
        if (end - start <= shortestIgnoredRegion || end > sourceLength)
            continue;
        // Kept regions are packed without gaps, so their index can differ from the zone's. With
        // 0-200, 1000-5000 and 6000-9000 in a long enough source and the third selected, the first
        // is dropped, the others become 0 and 1, and chosen is 1, naming 6000-9000.
        out.regions[static_cast<size_t>(kept)] = { true, start, end, 1.0f };
        if (i == zone.getSelectedRegion())
            chosen = kept;
        ++kept;
    }
    if (kept == 0)
        return;
    const auto& named = out.regions[static_cast<size_t>(chosen >= 0 ? chosen : 0)];
    out.regionCount = kept;
    out.useSourceRegion = true;
    out.regionStart = named.startSample;
    out.regionEnd = named.endSample;
}

// Header readouts and export settings -------------------------------------------------------------

void TessaryEditor::updateHeaderReadouts()
{
    const auto& panel = mainView.parameterPanel;
    const double tempo = panel.hostSync ? panel.hostBpm : panel.bpmSlider.getValue();
    const auto tempoText = juce::String(juce::roundToInt(tempo)) + (panel.hostSync ? "  Host" : "  Manual");

    auto keyText = panel.keyBox.getText();
    if (keyText.isEmpty())
        keyText = "Auto";
    // A detected key replaces "Auto", and a locked key, tested last, overrides both.
    if (keyText == "Auto" && detectedKeyName.isNotEmpty())
        keyText = detectedKeyName;
    if (panel.keyBox.getSelectedId() == lockedKeyItemId)
        keyText = lockedKeyText(panel.lockedNote);

    mainView.setReadouts(tempoText, keyText, currentQuality);
}

juce::String TessaryEditor::exportFormatCaption() const
{
    return juce::String(exportBits) + "-bit / " + exportRateLabel(exportRateChoice);
}

// Changes the export manager and the button caption but writes no parameters; callers follow with
// syncParametersFromUi where the choice must be stored.
void TessaryEditor::applyExportSettings()
{
    exportManager.setFormat(exportBits, exportRateValue(exportRateChoice));
    mainView.actionBar.setExportCaption(exportFormatCaption());
}

// Callbacks of the panels that change parameters ----------------------------------------------------

void TessaryEditor::targetChanged(int targetType)
{
    auto& panel = mainView.parameterPanel;
    const int variant = mainView.targetSelector.getVariantCode();
    panel.setTargetControls(targetType, variant, styleNamesFor(targetType));
    mainView.setLoopEngineVisible(isTempoSyncedTarget(targetType, variant));
    // The controls above must suit the target however it was set, but tile macros and parameter
    // writes belong to a user's click; a loaded preset or project keeps its own macros.
    if (suppressUiCallbacks)
        return;

    if (variant == VariantStutter || variant == VariantFxLab)
    {
        const auto& macros = variant == VariantStutter ? stutterMacros : fxLabMacros;
        // Starts from the current controls so that just the four macros change.
        auto recipe = panel.getRecipeControls();
        recipe.intensity = macros.intensity;
        recipe.param2 = macros.brightness;
        recipe.param3 = macros.motion;
        recipe.param4 = macros.widthKnob * 0.5f;
        panel.setRecipeControls(recipe);
    }
    cancelGeneration();
    syncParametersFromUi();
}

// Output level is written without cancelling a running render.
void TessaryEditor::outputGainChanged()
{
    if (!suppressUiCallbacks)
        syncParametersFromUi();
}

void TessaryEditor::advancedDrawerToggled()
{
    mainView.advancedButton.setToggleState(!mainView.advancedDrawer.isCollapsed(), juce::dontSendNotification);
    mainView.resized();
    mainView.repaint();
    if (!suppressUiCallbacks)
        syncParametersFromUi();
}

void TessaryEditor::recipeSettingsChanged()
{
    // Fetched first because the tempo readout uses the panel's copy of the host tempo.
    mainView.parameterPanel.setHostBpm(orvoProcessor.hostBpm.load());
    updateHeaderReadouts();
    if (suppressUiCallbacks)
        return;
    cancelGeneration();
    syncParametersFromUi();
}

void TessaryEditor::loopSettingsChanged()
{
    if (suppressUiCallbacks)
        return;
    cancelGeneration();
    syncParametersFromUi();
}

// A tab switch alone leaves a running render alone; a turned knob abandons it.
void TessaryEditor::advancedSettingsChanged()
{
    if (suppressUiCallbacks)
        return;
    // The record still holds the tab of the last sync, so this has to precede
    // syncParametersFromUi. Recorded 1 and shown 2 means a tab switch; equal values, or no record
    // yet, are treated as a turned knob.
    const auto& uiValues = parameterTables.uiValues;
    const auto shownTab = uiValues.find(ParamIds::uiAdvancedTab);
    if (shownTab == uiValues.end()
        || shownTab->second == static_cast<float>(mainView.advancedDrawer.getCurrentTab()))
        cancelGeneration();
    syncParametersFromUi();
}
} // namespace orvo
