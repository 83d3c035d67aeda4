#include "editor/TessaryEditor.h"

// The timer of the window and the auditions of the result and the source.
namespace orvo
{
void TessaryEditor::timerCallback()
{
    if (orvoProcessor.mediaRevision.load() != lastMediaRevision)
        syncFromProjectMedia();
    pollParameterChanges();
    if (renderEngine.isBusy() != lastBusy)
        refreshActionStates();

    const double hostBpm = orvoProcessor.hostBpm.load();
    if (hostBpm != lastHostBpm)
    {
        lastHostBpm = hostBpm;
        mainView.parameterPanel.setHostBpm(hostBpm);
        updateHeaderReadouts();
    }
}

void TessaryEditor::previewPlayClicked() {}

void TessaryEditor::previewStopClicked() {}

void TessaryEditor::previewLoopChanged(bool) {}

void TessaryEditor::resultSeekRequested(float) {}

void TessaryEditor::playSourceRequested() {}

void TessaryEditor::stopSourceRequested() {}

void TessaryEditor::sourceLoopChanged(bool) {}
} // namespace orvo
