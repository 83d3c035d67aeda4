#include "editor/TessaryEditor.h"

#include "files/WavFiles.h"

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

// The temporary WAV of the current result is written in the background, so that it exists
// before the user drags the result into the host.
void TessaryEditor::prepareDragAsset()
{
    const uint64_t token = ++resultToken;
    auto& overlay = mainView.progressOverlay;
    if (overlay.isActive() && !renderEngine.isBusy())
        overlay.setProgress(0.96f, "Prepare drag file");
    const juce::Component::SafePointer<TessaryEditor> editor(this);
    tempAssetCache.prepare(currentResult, resultSampleRate, resultTarget, resultParams,
                           orvoProcessor.analysis.rootNoteName,
                           [editor, token](TempAssetCache::State state, juce::File file)
                           {
                               if (editor != nullptr)
                                   editor->onDragAssetReady(token, state, file);
                           });
}

void TessaryEditor::onDragAssetReady(uint64_t token, TempAssetCache::State state, const juce::File& file)
{
    if (token != resultToken)
        return;
    dragReady = state == TempAssetCache::State::ready && isValidWavFile(file);
    dragFile = dragReady ? file : juce::File();
    const auto lastFile = exportManager.getLastFile();
    canRevealFile = lastFile != juce::File() && lastFile.existsAsFile();
    mainView.waveformDisplay.setDragAvailable(dragReady);
    // The file of a result shown while another render runs must not take that render's
    // overlay (and its Cancel button) away.
    if (!renderEngine.isBusy())
    {
        mainView.progressOverlay.setProgress(1.0f, "Prepare drag file");
        mainView.progressOverlay.hideOverlay();
    }
    refreshActionStates();
}

bool TessaryEditor::startResultDrag(juce::Component* source)
{
    if (!hasResult || !dragReady || source == nullptr || !isValidWavFile(dragFile))
        return false;
    juce::File dragged;
    if (!startExternalFileDrag(dragged, dragFile, true))
        return false;
    exportManager.markHandedOff(dragFile);
    canRevealFile = true;
    refreshActionStates();
    return true;
}

void TessaryEditor::exportAllVariations() {}

// After a change of the export format: the drag file is written again in it.
void TessaryEditor::refreshDragAsset()
{
    dragReady = false;
    dragFile = juce::File();
    mainView.waveformDisplay.setDragAvailable(false);
    if (hasResult && currentResult.getNumSamples() > 0)
        prepareDragAsset();
}

void TessaryEditor::reviewTempFiles(bool) {}
} // namespace orvo
