#include "editor/TessaryEditor.h"

// The source, its analysis and the project media: the processor owns them, the window shows them.
namespace orvo
{
namespace
{
constexpr float trustedKeyConfidence = 0.25f; // above it the key name is shown, else the root note
} // namespace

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

    sourceReady = hasResult = canRevealFile = dragReady = false;
    ++resultToken;
    dragFile = juce::File();
    tempAssetCache.reset();
    currentResult.setSize(0, 0);
    variations = VariationSet();
    syncUiFromParameters();

    orvoProcessor.setPreviewBuffer(currentResult);
    auto& player = mainView.previewPlayer;
    player.setResult(nullptr);
    mainView.dropZone.clearSource();
    mainView.dropZone.repaint();
    mainView.analysisStrip.resetTiles();
    mainView.waveformDisplay.clearResult();
    mainView.variationsPanel.clearVariations();
    player.clearStatus();
    player.setPlaying(false);
    player.refreshButtons();
    if (snapshot.media != nullptr)
    {
        if (snapshot.media->source != nullptr && snapshot.media->source->getNumSamples() > 0)
            mainView.dropZone.setAnalyzing();
        resultSampleRate = snapshot.media->resultSampleRate;
    }
    refreshActionStates();
}

void TessaryEditor::sourceFileChosen(const juce::File&) {}

void TessaryEditor::regionsChanged() {}

void TessaryEditor::clearResult() {}

void TessaryEditor::variationSelected(int) {}

void TessaryEditor::variationDragStarted(int, juce::Component*) {}
} // namespace orvo
