#include "editor/TessaryEditor.h"

#include "analysis/AudioFileLoader.h"
#include "editor/EditorValues.h"

// The source, its analysis and the project media: the processor owns them, the window shows them.
namespace orvo
{
namespace
{
constexpr float trustedKeyConfidence = 0.25f; // above it the key name is shown, else the root note
constexpr int storedVariationSets = 4;        // a stored Generate: the four variations A to D

// Why a chosen file was not loaded, naming it: the panel may still show the source it keeps.
juce::String loadFailureText(const juce::File& file, const juce::String& error)
{
    return "\"" + file.getFileName() + "\" not loaded: " + loadErrorInPlainWords(error);
}

// The stored variation a restored window shows: the stored selection when it names a variation
// with audio, else the first that has audio; -1 when none has.
int storedVariationToShow(const ProjectMedia& media)
{
    const int count = juce::jlimit(0, storedVariationSets, static_cast<int>(media.variationCount));
    const int stored = juce::jlimit(0, std::max(count - 1, 0), static_cast<int>(media.selectedVariation));
    if (count > 0 && holdsAudio(media.variations[static_cast<size_t>(stored)].audio))
        return stored;
    for (int i = 0; i < count; ++i)
        if (holdsAudio(media.variations[static_cast<size_t>(i)].audio))
            return i;
    return -1;
}

// The recipe of a stored variation: the window's recipe with the stored tempo, length, variant
// and seed.
void applyStoredVariation(PipelineParams& params, const ProjectMediaVariation& stored)
{
    params.bpm = stored.bpm;
    params.bars = stored.bars;
    params.targetVariant = stored.targetVariant;
    params.seed = stored.seed;
}
} // namespace

// Loading a source ------------------------------------------------------------------------------

void TessaryEditor::sourceFileChosen(const juce::File& file)
{
    auto& zone = mainView.dropZone;
    if (!orvoProcessor.loadSourceFile(file))
    {
        zone.setStatusText(loadFailureText(file, orvoProcessor.lastError));
        zone.repaint();
        return;
    }
    orvoProcessor.markNonParameterStateChanged();

    keepRegionsOnAnalysis = false;
    // A render of the old source is abandoned, and its overlay and sweep go with it.
    cancelGeneration();
    previewMode = PreviewMode::none;
    showSourceStopped();
    forgetResult();
    sourceReady = false;
    orvoProcessor.stopPreview();
    showSourceBeingAnalysed();
    refreshActionStates();
}

// A new source shows at once, analysing: its name, length and waveform, and nothing of the
// analysis of the source it replaces (the analysis of a long file takes a while).
void TessaryEditor::showSourceBeingAnalysed()
{
    auto& zone = mainView.dropZone;
    const auto media = orvoProcessor.getProjectMedia();
    if (media != nullptr && holdsAudio(media->source))
    {
        const double rate = media->sourceSampleRate;
        zone.setSourceInfo(orvoProcessor.sourceName, media->source->getNumSamples() / rate, {});
        zone.setSourceAudio(media->source, rate, false);
    }
    zone.setAnalyzing();
    mainView.analysisStrip.resetTiles();
    mainView.targetSelector.setAffinities({}, 0.0f);
    detectedKeyName.clear();
}

// The shown result, its variations and its drag file are gone; the result views show none.
void TessaryEditor::forgetResult()
{
    hasResult = canRevealFile = dragReady = false;
    dragFile = juce::File();
    ++resultToken;
    tempAssetCache.reset();
    currentResult.reset();
    variations = VariationSet();
    variationAudio = {};
    selectedVariation = 0;
    mainView.waveformDisplay.clearResult();
    mainView.variationsPanel.clearVariations();
    auto& player = mainView.previewPlayer;
    player.setResult(nullptr);
    player.clearStatus();
    player.setPlaying(false);
}

// The analysis ------------------------------------------------------------------------------------

void TessaryEditor::analysisUpdated(const AnalysisResult& analysis, const ClassificationResult& classification,
                                    const SourceDNA& dna)
{
    auto& zone = mainView.dropZone;
    if (analysis.numSamples <= 0 || analysis.error.isNotEmpty())
    {
        sourceReady = false;
        zone.setLoadError(analysis.error.isNotEmpty() ? analysis.error
                                                      : juce::String("Source analysis returned no usable audio"));
        mainView.analysisStrip.resetTiles();
        refreshActionStates();
        return;
    }

    mainView.parameterPanel.detectedRootNote = analysis.rootNote;
    mainView.analysisStrip.updateFromAnalysis(analysis, classification, dna);
    mainView.targetSelector.setAffinities(dna.affinity.affinity, dna.affinity.confidence);
    zone.setSourceInfo(orvoProcessor.sourceName, analysis.durationSeconds, sourceClassName(classification.bestClass));
    // The stored source is the processor's source; sharing it keeps the thumbnail of a source
    // that is analysed again.
    const auto media = orvoProcessor.getProjectMedia();
    std::shared_ptr<const juce::AudioBuffer<float>> shown = media->source;
    if (shown == nullptr || shown->getNumSamples() != orvoProcessor.sourceBuffer.getNumSamples())
        shown = std::make_shared<const juce::AudioBuffer<float>>(orvoProcessor.sourceBuffer);
    zone.setSourceAudio(std::move(shown), analysis.sampleRate, keepRegionsOnAnalysis);
    keepRegionsOnAnalysis = false;
    zone.setRegions(media->regions, media->regionCount, media->selectedRegion);
    zone.refreshButtons();
    zone.repaint();

    detectedKeyName = analysis.keyName.isNotEmpty() && analysis.keyConfidence > trustedKeyConfidence
                          ? analysis.keyName
                          : analysis.rootNoteName;
    sourceReady = true;
    refreshActionStates();
    updateHeaderReadouts();
}

// The stored project media -------------------------------------------------------------------------

// Rebuilds the window from the stored project media: at construction, after the host replaced
// the media, and after a commit of the window was refused.
void TessaryEditor::syncFromProjectMedia()
{
    const auto snapshot = orvoProcessor.snapshotProjectMedia();
    lastMediaRevision = snapshot.revision;
    takeRecipeSnapshot();
    cancelGeneration();
    orvoProcessor.stopPreview();
    previewMode = PreviewMode::none;
    orvoProcessor.applyProjectMedia(snapshot.media);

    sourceReady = false;
    forgetResult();
    syncUiFromParameters();
    orvoProcessor.setPreviewBuffer(juce::AudioBuffer<float>());
    mainView.dropZone.clearSource();
    mainView.dropZone.repaint();
    mainView.analysisStrip.resetTiles();

    if (snapshot.media != nullptr)
    {
        const auto& media = *snapshot.media;
        if (holdsAudio(media.source))
            mainView.dropZone.setAnalyzing();
        resultSampleRate = media.resultSampleRate;
        const int shown = storedVariationToShow(media);
        if (shown >= 0 && media.variationCount == storedVariationSets)
            restoreStoredVariations(media);
        if (shown >= 0)
            showStoredResult(media, shown);
    }
    refreshActionStates();
}

// The four stored variations on the cards. A slot without audio stays an empty card.
void TessaryEditor::restoreStoredVariations(const ProjectMedia& media)
{
    PipelineParams recipe;
    gatherRecipe(recipe);
    std::array<juce::String, VariationSet::count> captions;
    for (size_t k = 0; k < VariationSet::count; ++k)
    {
        const auto& stored = media.variations[k];
        auto& slot = variations[k];
        variationAudio[k] = holdsAudio(stored.audio) ? stored.audio : nullptr;
        slot.params = recipe;
        applyStoredVariation(slot.params, stored);
        slot.seed = stored.seed;
        captions[k] = juce::String::charToString(static_cast<juce::juce_wchar>('A' + k))
                      + juce::String(juce::CharPointer_UTF8(" \xc2\xb7 Restored"));
    }
    variations.valid = true;
    auto& cards = mainView.variationsPanel;
    cards.setVariationBuffers({ variationAudio[0], variationAudio[1], variationAudio[2], variationAudio[3] });
    cards.setCaptions(captions, {});
}

// Shows stored variation `index`, which holds audio, as the current result.
void TessaryEditor::showStoredResult(const ProjectMedia& media, int index)
{
    const auto& stored = media.variations[static_cast<size_t>(index)];
    gatherRecipe(resultParams);
    applyStoredVariation(resultParams, stored);
    resultTarget = stored.target;
    selectedVariation = index;
    if (variations.valid)
        mainView.variationsPanel.selectVariation(index, false);
    showResult(stored.audio);
}

// Commits the shown results into the project media: with audio, the four variations (or the one
// result) replace the stored ones; without, only the selection among four stored variations
// changes. The stored selection always names a stored variation that holds audio.
bool TessaryEditor::storeResultsInProject(bool withAudio, const ProjectMediaSnapshot* given)
{
    const auto snapshot = given != nullptr ? *given : orvoProcessor.snapshotProjectMedia();
    if (snapshot.revision != lastMediaRevision || snapshot.media == nullptr)
        return false;
    auto media = std::make_shared<ProjectMedia>(ProjectMedia::copy(*snapshot.media));
    if (withAudio)
        storeShownResults(*media);
    else if (media->variationCount == storedVariationSets && variations.valid
             && holdsAudio(media->variations[static_cast<size_t>(selectedVariation)].audio))
        media->selectedVariation = selectedVariation;

    if (!orvoProcessor.commitProjectMediaIfUnchanged(snapshot, std::move(media)))
        return false;
    orvoProcessor.markNonParameterStateChanged();
    return true;
}

// Four variations are stored only when each holds audio; otherwise the shown result alone.
void TessaryEditor::storeShownResults(ProjectMedia& media) const
{
    const bool four = variations.valid
                      && std::all_of(variationAudio.begin(), variationAudio.end(),
                                     [](const SharedAudio& audio) { return holdsAudio(audio); });
    media.variations = ProjectMedia::makeVariationSlots();
    media.variationCount = four ? storedVariationSets : (holdsAudio(currentResult) ? 1 : 0);
    media.selectedVariation = four ? selectedVariation : 0;
    media.resultSampleRate = resultSampleRate;
    for (int i = 0; i < media.variationCount; ++i)
    {
        auto& slot = media.variations[static_cast<size_t>(i)];
        const auto& params = four ? variations[static_cast<size_t>(i)].params : resultParams;
        slot.audio = four ? variationAudio[static_cast<size_t>(i)] : currentResult;
        slot.bpm = params.bpm;
        slot.bars = params.bars;
        slot.targetVariant = params.targetVariant;
        slot.seed = params.seed;
        slot.target = resultTarget;
    }
}

void TessaryEditor::storeRegionsInProject()
{
    const auto snapshot = orvoProcessor.snapshotProjectMedia();
    if (snapshot.revision != lastMediaRevision || snapshot.media == nullptr)
    {
        syncFromProjectMedia();
        return;
    }
    const auto& zone = mainView.dropZone;
    auto media = std::make_shared<ProjectMedia>(ProjectMedia::copy(*snapshot.media));
    media->regionCount = juce::jlimit(0, ui::DropZone::maxRegions, zone.getRegionCount());
    media->selectedRegion = zone.getSelectedRegion();
    for (int k = 0; k < ui::DropZone::maxRegions; ++k)
        media->regions[static_cast<size_t>(k)] = k < media->regionCount ? zone.getRegion(k)
                                                                        : ui::DropZone::Region { 0.0f, 1.0f };

    if (orvoProcessor.commitProjectMediaIfUnchanged(snapshot, std::move(media)))
        orvoProcessor.markNonParameterStateChanged();
    else
        syncFromProjectMedia();
}

void TessaryEditor::clearResult()
{
    const auto snapshot = orvoProcessor.snapshotProjectMedia();
    if (snapshot.revision != lastMediaRevision || snapshot.media == nullptr)
    {
        syncFromProjectMedia();
        return;
    }
    auto media = std::make_shared<ProjectMedia>(ProjectMedia::copy(*snapshot.media));
    media->variations = ProjectMedia::makeVariationSlots();
    media->variationCount = 0;
    media->selectedVariation = 0;
    if (!orvoProcessor.commitProjectMediaIfUnchanged(snapshot, std::move(media)))
    {
        syncFromProjectMedia();
        return;
    }
    orvoProcessor.markNonParameterStateChanged();

    requests.advance();
    renderEngine.cancel();
    if (previewMode == PreviewMode::result)
    {
        orvoProcessor.stopPreview();
        previewMode = PreviewMode::none;
    }
    forgetResult();
    mainView.waveformDisplay.setRendering(false);
    mainView.progressOverlay.hideOverlay();
    refreshActionStates();
}

// Regions and variation cards ---------------------------------------------------------------------

void TessaryEditor::regionsChanged()
{
    storeRegionsInProject();
    mainView.dropZone.setPlayhead(0.0f);
    if (previewMode == PreviewMode::source && orvoProcessor.isPreviewPlaying())
        playSourceRequested();
    // A render of the old regions is abandoned.
    if (!suppressUiCallbacks)
        cancelGeneration();
}

void TessaryEditor::variationSelected(int index)
{
    if (!variations.valid)
        return;
    const auto snapshot = orvoProcessor.snapshotProjectMedia();
    if (snapshot.revision != lastMediaRevision)
    {
        syncFromProjectMedia();
        return;
    }
    if (index < 0 || index >= static_cast<int>(VariationSet::count)
        || !holdsAudio(variationAudio[static_cast<size_t>(index)]))
    {
        // A card without audio (a key names any card) cannot be shown; the card shown stays.
        mainView.variationsPanel.selectVariation(selectedVariation, false);
        return;
    }
    const auto& chosen = variations[static_cast<size_t>(index)];
    selectedVariation = index;
    resultParams = chosen.params;
    showResult(variationAudio[static_cast<size_t>(index)]);
    if (!storeResultsInProject(false, &snapshot))
        syncFromProjectMedia();
    else if (!suppressUiCallbacks)
        syncParametersFromUi();
}

// A drag of the shown card drags its file; a drag of another card only selects it, since its
// file does not exist yet.
void TessaryEditor::variationDragStarted(int index, juce::Component* source)
{
    if (!variations.valid)
        return;
    if (index == selectedVariation)
        startResultDrag(source);
    else
        variationSelected(index);
}
} // namespace orvo
