#include "editor/TessaryEditor.h"

#include "core/PluginState.h"

// The window's own undo history of parameter changes, and the recipe slots A and B. Both work on
// the parameter state as the host stores it.
namespace orvo
{
void TessaryEditor::pushRecipeSnapshot(const juce::MemoryBlock& before, const juce::String& idFilter)
{
    if (!fullyConstructed || restoringUndo)
        return;
    juce::MemoryBlock after;
    orvoProcessor.writeParameterState(after);
    const auto& changedIds = parameterTables.changedParameterIds;
    const auto recorded = [&](const juce::String& id)
    { return idFilter.isNotEmpty() ? id == idFilter : changedIds.contains(id); };
    // A slider drag changes its own parameter only; any other action may also have moved the
    // locked root note.
    undoHistory.record(before, after, recorded, idFilter.isEmpty());
}

void TessaryEditor::undoRedoRecipe(bool redo)
{
    if (gestureParameter != nullptr)
        return;
    juce::MemoryBlock current;
    orvoProcessor.writeParameterState(current);
    const auto state = undoHistory.step(redo, current);
    if (!state)
        return;

    const juce::ScopedValueSetter<bool> restoring(restoringUndo, true);
    loadParameterStateAsEdit(*state);
    cancelGeneration();
    syncUiFromParameters();
}

// Loads a whole parameter state as a user's edit reaches the host: each parameter it changes
// inside a change gesture of its own, so that hosts recording automation in touch or latch mode
// take it as an edit. A state the processor refuses changes nothing.
bool TessaryEditor::loadParameterStateAsEdit(const juce::MemoryBlock& state)
{
    const auto parsed = pluginstate::parseParameterBlob(state.getData(), state.getSize());
    if (!parsed)
        return false;
    std::vector<juce::RangedAudioParameter*> changing;
    for (const auto& child : parsed->tree)
        if (auto* parameter = parameterOf(child.getProperty("id").toString()))
            if (parameter->convertTo0to1(static_cast<float>(child.getProperty("value"))) != parameter->getValue())
                changing.push_back(parameter);

    const int rootNoteBefore = orvoProcessor.lockedRootNote.load();
    for (auto* parameter : changing)
        parameter->beginChangeGesture();
    const bool loaded = orvoProcessor.readParameterState(state.getData(), static_cast<int>(state.getSize()));
    for (auto* parameter : changing)
        parameter->endChangeGesture();
    if (orvoProcessor.lockedRootNote.load() != rootNoteBefore)
        orvoProcessor.markNonParameterStateChanged();
    return loaded;
}

// Recipe slots ------------------------------------------------------------------------------------

// Both slots start with the state the window opened with; the window works in A.
void TessaryEditor::connectRecipeSlots()
{
    orvoProcessor.writeParameterState(recipeSlots.slots[0]);
    recipeSlots.slots[1] = recipeSlots.slots[0];
    recipeSlots.activeSlot = 0;
    mainView.slotAButton.setToggleState(true, juce::dontSendNotification);
    mainView.slotAButton.onClick = [this] { selectRecipeSlot(0); };
    mainView.slotBButton.onClick = [this] { selectRecipeSlot(1); };
    mainView.copySlotButton.onClick = [this] { copyRecipeToOtherSlot(); };
}

// The panels follow the loaded slot at the next timer tick, which also abandons a running render.
// A slot the processor refuses leaves the window in the slot it was in, so that the next switch
// cannot overwrite the other slot with the unchanged state.
void TessaryEditor::selectRecipeSlot(int slot)
{
    if (slot == recipeSlots.activeSlot || (slot != 0 && slot != 1))
        return;
    orvoProcessor.writeParameterState(recipeSlots.slots[static_cast<size_t>(recipeSlots.activeSlot)]);
    if (!loadParameterStateAsEdit(recipeSlots.slots[static_cast<size_t>(slot)]))
        return;
    recipeSlots.activeSlot = slot;
    takeRecipeSnapshot();
    mainView.slotAButton.setToggleState(slot == 0, juce::dontSendNotification);
    mainView.slotBButton.setToggleState(slot == 1, juce::dontSendNotification);
}

void TessaryEditor::copyRecipeToOtherSlot()
{
    orvoProcessor.writeParameterState(recipeSlots.slots[static_cast<size_t>(1 - recipeSlots.activeSlot)]);
}
} // namespace orvo
