#include "editor/TessaryEditor.h"

// How a result leaves the plug-in: exported through a save dialog or dragged into the host.
namespace orvo
{
void TessaryEditor::exportCurrentResult()
{
    if (!hasResult || currentResult.getNumSamples() == 0)
        return;
    const juce::Component::SafePointer<TessaryEditor> editor(this);
    exportManager.exportWithDialog(currentResult, resultSampleRate, resultTarget, resultParams,
                                   orvoProcessor.analysis.rootNoteName,
                                   [editor](bool ok, juce::File)
                                   {
                                       if (editor == nullptr || !ok)
                                           return;
                                       editor->canRevealFile = true;
                                       editor->refreshActionStates();
                                   });
}

bool TessaryEditor::resultDragStarted(juce::Component*)
{
    return false;
}

void TessaryEditor::exportAllVariations() {}

void TessaryEditor::refreshDragAsset() {}

void TessaryEditor::reviewTempFiles(bool) {}
} // namespace orvo
