#include "editor/TessaryEditor.h"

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
    const int rootNoteBefore = orvoProcessor.lockedRootNote.load();
    orvoProcessor.readParameterState(state->getData(), static_cast<int>(state->getSize()));
    if (orvoProcessor.lockedRootNote.load() != rootNoteBefore)
        orvoProcessor.markNonParameterStateChanged();
    cancelGeneration();
    syncUiFromParameters();
}
} // namespace orvo
