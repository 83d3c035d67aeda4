#include "editor/EditorAlerts.h"
#include "editor/EditorValues.h"
#include "editor/TessaryEditor.h"

#include "files/FileChoosers.h"
#include "files/TempReview.h"
#include "files/WavFiles.h"

#include <cmath>

// How a result leaves the plug-in: exported through a save dialog, all four variations exported
// into a folder, or dragged into the host as a temporary WAV file; and the review of the
// temporary files that hosts were given and that may now be deleted.
namespace orvo
{
namespace
{
const char* const variationSuffixes[VariationSet::count] { "A_Best", "B_Clean", "C_Wild", "D_Dark" };
const char* const tempAudioTitle = "Temporary Orvo audio";
} // namespace

// Export ----------------------------------------------------------------------------------------

void TessaryEditor::exportCurrentResult()
{
    if (!hasResult || !holdsAudio(currentResult))
        return;
    const juce::Component::SafePointer<TessaryEditor> editor(this);
    exportManager.exportWithDialog(*currentResult, resultSampleRate, resultTarget, resultParams,
                                   orvoProcessor.analysis.rootNoteName,
                                   [editor](bool ok, juce::File)
                                   {
                                       if (editor == nullptr || !ok)
                                           return;
                                       editor->canRevealFile = true;
                                       editor->refreshActionStates();
                                   });
}

void TessaryEditor::exportAllVariations()
{
    if (!variations.valid)
        return;
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    exportFolderChooser
        = std::make_unique<juce::FileChooser>("Export All Variations - choose a folder",
                                              documents.isDirectory() ? documents : juce::File(), juce::String(), true);
    const juce::Component::SafePointer<TessaryEditor> editor(this);
    launchChooser(*exportFolderChooser,
                  juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                  [editor](const juce::FileChooser& chooser)
                  {
                      if (editor != nullptr)
                          editor->onExportFolderChosen(chooser);
                  });
}

void TessaryEditor::onExportFolderChosen(const juce::FileChooser& chooser)
{
    const auto folder = chooser.getResult();
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return;
    // Every file carries the tempo and length of variation A.
    const auto& recipe = variations.A.params;
    const auto prefix = exportNameStem(targetTypeName(resultTarget)) + "_" + juce::String(std::lround(recipe.bpm))
                        + "bpm_" + juce::String(recipe.bars) + "bars_";
    bool anyWritten = false;
    for (size_t i = 0; i < VariationSet::count; ++i)
    {
        const auto& audio = variationAudio[i];
        if (!holdsAudio(audio))
            continue;
        const auto written
            = exportManager.writeNewExportFile(folder, prefix + variationSuffixes[i], *audio, resultSampleRate);
        anyWritten = anyWritten || written != juce::File();
    }
    if (!anyWritten)
        return;
    canRevealFile = true;
    refreshActionStates();
}

juce::String TessaryEditor::exportNameStem(const juce::String& targetName)
{
    return targetName.replace("#", "s").removeCharacters(" /\\:*?\"<>|");
}

// Drag ------------------------------------------------------------------------------------------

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

void TessaryEditor::refreshDragAsset()
{
    if (hasResult && holdsAudio(currentResult))
    {
        canRevealFile = dragReady = false;
        dragFile = juce::File();
        ++resultToken;
        tempAssetCache.reset();
        mainView.waveformDisplay.setDragAvailable(false);
        prepareDragAsset();
    }
    refreshActionStates();
}

bool TessaryEditor::startResultDrag(juce::Component* source)
{
    if (!hasResult || !dragReady || source == nullptr || !isValidWavFile(dragFile))
        return false;
    juce::File dragged;
    if (!startExternalFileDrag(dragged, dragFile, true, source))
        return false;
    // Handed off from the moment the drag starts: the host may take the file at any time later.
    exportManager.markHandedOff(dragFile);
    canRevealFile = true;
    refreshActionStates();
    return true;
}

bool TessaryEditor::resultDragStarted(juce::Component* source)
{
    return startResultDrag(source);
}

// The review of temporary files ------------------------------------------------------------------

void TessaryEditor::reviewTempFiles(bool forced)
{
    const auto now = juce::Time::currentTimeMillis();
    if (!isTempReviewDue(now, forced))
        return;
    auto files = collectOldTempFiles(now);
    if (files.isEmpty())
    {
        if (forced)
            showInformation(tempAudioTitle, "No inactive drag files are at least 30 days old.", this);
        return;
    }
    // The answer needs nothing of the window, which may have closed by then.
    showAlert(makeTempReviewAlert(files.size(), this), [files](int result) { onTempReviewChoice(files, result); });
}

void TessaryEditor::onTempReviewChoice(const juce::Array<juce::File>& files, int result)
{
    if (result != 1)
        return;
    const int deleted = purgeTempFiles(files, juce::Time::currentTimeMillis());
    showInformation(tempAudioTitle,
                    "Deleted " + juce::String(deleted) + " of " + juce::String(files.size()) + " reviewed files.",
                    nullptr);
}
} // namespace orvo
