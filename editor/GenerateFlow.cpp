#include "editor/TessaryEditor.h"

#include "editor/EditorValues.h"
#include "model/Parameters.h"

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
    showSourceStopped();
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
    selectionAtRequest = plainValueOf(ParamIds::uiSelectedVariation, 0.0f);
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

void TessaryEditor::applyRenderResult(RenderJobResult result, int targetType, double sampleRate, MediaCheck mediaCheck)
{
    // The host replaced the project's media while the render ran: the window shows what it holds.
    const auto snapshot = orvoProcessor.snapshotProjectMedia();
    if (snapshot.revision != lastMediaRevision
        || (mediaCheck.check && snapshot.revision != mediaCheck.expectedMediaRevision))
    {
        syncFromProjectMedia();
        return;
    }
    mainView.waveformDisplay.setRendering(false);

    if (result.hasVariations && result.variations.valid)
    {
        showVariations(std::move(result.variations));
    }
    else if (result.ok)
    {
        variations = VariationSet();
        variationAudio = {};
        selectedVariation = 0;
        mainView.variationsPanel.clearVariations();
    }

    if (!result.ok || result.audio.getNumSamples() == 0)
    {
        // The previous result stays; variations that came with the failure are shown all the same.
        mainView.progressOverlay.hideOverlay();
        mainView.previewPlayer.setStatus("Generation failed", result.message.empty()
                                                                  ? juce::String("No usable result was generated")
                                                                  : juce::String(result.message));
        refreshActionStates();
        return;
    }

    resultTarget = targetType;
    if (result.hasPublished)
    {
        resultParams = result.published.params;
    }
    else
    {
        resultParams = mainView.parameterPanel.getRecipeControls();
        resultParams.targetVariant = mainView.targetSelector.getVariantCode();
    }
    resultSampleRate = sampleRate;
    showResult(std::make_shared<juce::AudioBuffer<float>>(std::move(result.audio)));
    if (!storeResultsInProject(true, &snapshot))
    {
        syncFromProjectMedia();
        return;
    }
    hasResult = true;
    settleSelectedVariation();
    refreshActionStates();
}

// When the render ends, the host and the window name the same variation. A choice the host made
// while the render ran (automation of the parameter, a state it set) stands and is shown on the
// new cards, as the host's automation lane says; otherwise the new cards start at A, as after
// every Generate, and the host is told.
void TessaryEditor::settleSelectedVariation()
{
    const float hostChoice = plainValueOf(ParamIds::uiSelectedVariation, 0.0f);
    const int hostCard = juce::jlimit(0, 3, juce::roundToInt(hostChoice));
    if (variations.valid && hostChoice != selectionAtRequest && hostCard != selectedVariation)
    {
        mainView.variationsPanel.selectVariation(hostCard, false);
        variationSelected(hostCard);
    }
    if (hostCard != selectedVariation)
        setParameterFromUi(orvoProcessor.parameters, ParamIds::uiSelectedVariation,
                           static_cast<float>(selectedVariation));
}

// The four variations of a Generate on the cards, card A selected. Their audio moves into the
// shared buffers that the cards, the result views and the project media hold; nothing is copied.
void TessaryEditor::showVariations(VariationSet&& chosen)
{
    variations = std::move(chosen);
    std::array<float, VariationSet::count> scores {};
    for (size_t i = 0; i < VariationSet::count; ++i)
    {
        auto& audio = variations[i].audio;
        variationAudio[i] = holdsAudio(audio) ? std::make_shared<juce::AudioBuffer<float>>(std::move(audio))
                                              : nullptr;
        scores[i] = variations[i].report.overall;
    }
    auto& cards = mainView.variationsPanel;
    cards.setVariationBuffers({ variationAudio[0], variationAudio[1], variationAudio[2], variationAudio[3] });
    cards.setCaptions(variationCaptions(variations), scores);
    selectedVariation = 0;
}

void TessaryEditor::showResult(SharedAudio buffer)
{
    auto& player = mainView.previewPlayer;
    auto& waveform = mainView.waveformDisplay;
    const bool wasPlaying = previewMode == PreviewMode::result && orvoProcessor.isPreviewPlaying();
    const bool loop = player.isLooping();
    if (previewMode == PreviewMode::source)
    {
        orvoProcessor.stopPreview();
        showSourceStopped();
        previewMode = PreviewMode::none;
    }

    currentResult = std::move(buffer);
    canRevealFile = dragReady = false;
    dragFile = juce::File();
    ++resultToken;
    tempAssetCache.reset();

    waveform.setResult(currentResult, resultSampleRate);
    waveform.setTempoInfo(std::max(1, resultParams.bars), std::max(1.0f, resultParams.bpm));
    waveform.setDragAvailable(false);
    // A variation chosen while a render runs: the render view stays until the render ends.
    if (renderEngine.isBusy() && mainView.progressOverlay.isActive())
        waveform.setRendering(true);

    if (wasPlaying)
        orvoProcessor.stopPreview();
    prepareResultPreview();
    player.setResult(currentResult);
    player.setLooping(loop);
    waveform.setLooping(loop);
    waveform.repaint();
    if (wasPlaying)
    {
        // A result that replaces a playing one plays on from its start.
        player.setPlaying(true);
        orvoProcessor.previewLoop = loop;
        orvoProcessor.startPreview();
        previewMode = PreviewMode::result;
        restartTimer();
    }
    hasResult = true;
    prepareDragAsset();
}

std::array<juce::String, 4> TessaryEditor::variationCaptions(const VariationSet& shown)
{
    const auto percent = [](float share) { return juce::String(percentOf(share)) + "%"; };
    const auto& clean = shown.B.report;
    return { "Best " + formatDbOrInf(shown.A.report.lufs) + " LUFS",
             "Clean " + percent(0.35f * clean.clicks + 0.45f * clean.artifacts + 0.2f * clean.clipping),
             "Wild " + percent(shown.C.diversity), "Dark " + percent(shown.D.report.balance) };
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
    mainView.setVariationsAvailable(variations.valid);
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
