#include "editor/TessaryEditor.h"

#include "editor/EditorValues.h"

// Generate and Smart Random: from the request to the render engine and back. Every request takes
// a token; a progress report or completion that arrives after a newer request, a cancel, a state
// or media load, or the window's end is dropped.
namespace orvo
{
namespace
{
constexpr int noKeyMode = 3;
constexpr int lockedKeyMode = 2;
constexpr float renderShareOfProgress = 0.92f; // the rest of the ring is left for the drag file
} // namespace

void TessaryEditor::startGenerate(bool smartRandom)
{
    if (orvoProcessor.mediaRevision.load() != lastMediaRevision)
        syncFromProjectMedia();
    pollParameterChanges();
    if (!sourceReady || renderEngine.isBusy())
        return;

    orvoProcessor.stopPreview();
    mainView.dropZone.setSourcePlaying(false);
    mainView.dropZone.repaint();
    mainView.dropZone.setPlayhead(0.0f);
    auto& player = mainView.previewPlayer;
    player.clearStatus();
    player.setPlaying(false);
    player.refreshButtons();
    mainView.waveformDisplay.setPlayhead(0.0f);
    previewMode = PreviewMode::none;
    canRevealFile = false;
    refreshActionStates();

    mainView.progressOverlay.showOverlay(smartRandom ? "Smart Random..." : "Generating...");
    mainView.progressOverlay.setProgress(0.02f, "Analyze source");
    mainView.waveformDisplay.setRendering(true);
    mainView.actionBar.setGenerateEnabled(false);

    requests.advance();
    const auto token = requests.take(lastStateRevision, lastMediaRevision);
    PipelineParams params;
    gatherRecipe(params);
    if (params.keyMode == noKeyMode)
        params.rootNote = -1;
    else if (params.keyMode == lockedKeyMode)
        params.rootNote = mainView.parameterPanel.lockedNote;
    else
        params.rootNote = orvoProcessor.analysis.rootNote;
    params.sourceClass = orvoProcessor.classification.bestClass;
    const int target = mainView.targetSelector.getTargetType();
    if (smartRandom)
        params.seed = static_cast<int>(juce::Time::currentTimeMillis() & 0x7fffffff);

    // Gathering the recipe may have run changes from outside.
    if (!requests.isCurrent(token, orvoProcessor.stateRevision.load(), orvoProcessor.mediaRevision.load()))
    {
        cancelGeneration();
        if (orvoProcessor.mediaRevision.load() != lastMediaRevision)
            syncFromProjectMedia();
        else
            pollParameterChanges();
        return;
    }

    const double rate = sampleRateOrFallback(orvoProcessor.getSampleRate(), orvoProcessor.analysis.sampleRate);
    const juce::Component::SafePointer<TessaryEditor> editor(this);
    renderEngine.submitJob(
        orvoProcessor.sourceBuffer, orvoProcessor.analysis, orvoProcessor.classification, target, params, rate,
        smartRandom ? SmartRandomRender : GenerateRender,
        [editor, token, target, rate](RenderJobResult result)
        {
            if (editor != nullptr)
                editor->onRenderResult(token, std::move(result), target, rate);
        },
        [editor, token](float fraction, const std::string& stage)
        {
            if (editor != nullptr)
                editor->onRenderProgress(token, fraction, stage);
        });
}

void TessaryEditor::onRenderProgress(const RequestToken& token, float fraction, const std::string& stage)
{
    if (!requests.isCurrent(token, orvoProcessor.stateRevision.load(), orvoProcessor.mediaRevision.load()))
        return;
    mainView.progressOverlay.setProgress(fraction * renderShareOfProgress, progressCaption(fraction, stage));
}

void TessaryEditor::onRenderResult(const RequestToken& token, RenderJobResult result, int targetType, double sampleRate)
{
    // An outside change seen here cancels, and so makes the result stale.
    pollParameterChanges();
    if (requests.isCurrent(token, orvoProcessor.stateRevision.load(), orvoProcessor.mediaRevision.load()))
        applyRenderResult(std::move(result), targetType, sampleRate, { token.mediaRevision, true });
    else
        refreshActionStates();
}

// The render view ends; a failure is reported under the player. Showing a result, its variations
// and its drag file is the result display's part.
void TessaryEditor::applyRenderResult(RenderJobResult result, int, double, MediaCheck mediaCheck)
{
    const auto snapshot = orvoProcessor.snapshotProjectMedia();
    if (snapshot.revision != lastMediaRevision
        || (mediaCheck.check && snapshot.revision != mediaCheck.expectedMediaRevision))
    {
        syncFromProjectMedia();
        return;
    }
    mainView.waveformDisplay.setRendering(false);
    mainView.progressOverlay.hideOverlay();
    if (!result.ok || result.audio.getNumSamples() == 0)
        mainView.previewPlayer.setStatus("Generation failed", result.message.empty()
                                                                  ? juce::String("No usable result was generated")
                                                                  : juce::String(result.message));
    refreshActionStates();
}

juce::String TessaryEditor::progressCaption(float fraction, const juce::String& stage)
{
    if (stage.contains("Queued"))
        return "Render candidates - queued";
    if (stage.contains("Rendered candidate"))
        return "Render candidates - " + stage.fromFirstOccurrenceOf("candidate ", false, false);
    if (stage.contains("Extracting source DNA"))
        return "Analyze source";
    for (const char* splitting : { "Separating", "Isolating", "Selecting", "Finding", "slices", "source bed" })
        if (stage.contains(splitting))
            return "Split layers and choose regions";
    if (fraction >= 0.9f || stage.contains("Finalizing") || stage.contains("Done") || stage.contains("limiting"))
        return "Score and polish candidates";
    return stage.isNotEmpty() ? "Render candidates - " + stage : juce::String("Render candidates");
}

void TessaryEditor::cancelGeneration()
{
    requests.advance();
    renderEngine.cancel();
    if (renderEngine.isBusy() || mainView.progressOverlay.isActive())
    {
        mainView.waveformDisplay.setRendering(false);
        mainView.progressOverlay.hideOverlay();
    }
    refreshActionStates();
}

void TessaryEditor::refreshActionStates()
{
    lastBusy = renderEngine.isBusy();
    mainView.actionBar.setGenerateEnabled(sourceReady && !lastBusy);
    mainView.actionBar.setExportEnabled(hasResult);
    mainView.actionBar.setRevealEnabled(canRevealFile);
    updateHeaderReadouts();
}

// The action bar and the progress overlay --------------------------------------------------------

void TessaryEditor::generateClicked()
{
    startGenerate(false);
}

void TessaryEditor::smartRandomClicked()
{
    startGenerate(true);
}

void TessaryEditor::showVariationsClicked()
{
    mainView.setVariationsVisible(!mainView.variationsPanel.isVisible());
    syncParametersFromUi();
}

void TessaryEditor::exportClicked()
{
    exportCurrentResult();
}

void TessaryEditor::revealClicked()
{
    exportManager.revealLastFile();
}

void TessaryEditor::cancelClicked()
{
    cancelGeneration();
}
} // namespace orvo
