#pragma once

#include "core/TessaryProcessor.h"
#include "editor/ParameterTables.h"
#include "editor/RecipeSlots.h"
#include "editor/RequestToken.h"
#include "editor/UndoHistory.h"
#include "files/ExportManager.h"
#include "files/PresetStore.h"
#include "files/TempAssetCache.h"
#include "render/RenderEngine.h"
#include "ui/MainView.h"
#include "ui/Reminder.h"
#include "ui/TXLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <set>

namespace orvo
{
/** What the preview of the processor plays for the window. */
enum class PreviewMode
{
    none = 0,
    source = 1,
    result = 2
};

/** The plug-in window: it owns every component, the render engine, the exporter with its
    temporary-file cache and the state the workflows keep between user actions, and it is the
    one listener of the processor and of every panel. Each workflow is a member function; the
    functions live in source files by concern:
    - EditorShell.cpp: construction, destruction, size and scaling, keys;
    - ParameterSync.cpp: panels and host parameters kept in step, slider gestures, the recipe of
      a render, header readouts and export settings;
    - UndoAndSlots.cpp: the undo history and the recipe slots A and B;
    - MediaSync.cpp: source, analysis and project media;
    - GenerateFlow.cpp: Generate and Smart Random, cancel, the action buttons;
    - Audition.cpp: the timer, the auditions of result and source, host status;
    - ExportAndDrag.cpp: export, drag into the host and the review of temporary files;
    - MenusAndPresets.cpp: the settings and source menus and the presets.
    Everything runs on the message thread. */
class TessaryEditor : public juce::AudioProcessorEditor,
                      public juce::DragAndDropContainer,
                      private TessaryProcessor::Listener,
                      private ui::DropZone::Listener,
                      private ui::TargetSelector::Listener,
                      private ui::ParameterPanel::Listener,
                      private ui::LoopEnginePanel::Listener,
                      private ui::AdvancedDrawer::Listener,
                      private ui::ActionBar::Listener,
                      private ui::WaveformDisplay::Listener,
                      private ui::PreviewPlayer::Listener,
                      private ui::VariationsPanel::Listener,
                      private ui::ProgressOverlay::Listener,
                      private juce::KeyListener,
                      private juce::Timer
{
public:
    static constexpr int initialWidth = 1232, initialHeight = 924;
    static constexpr int minimumWidth = 1110, minimumHeight = 833;
    static constexpr int maximumWidth = 2960, maximumHeight = 2220;
    static constexpr int timerIntervalMs = 33;

    /** The window of a processor, rendering with the project's pipelines. */
    explicit TessaryEditor(TessaryProcessor& processor);
    /** The window of a processor whose render engine works with these services (tests render
        with stand-in pipelines). */
    TessaryEditor(TessaryProcessor& processor, RenderEngine::Services renderServices);
    ~TessaryEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // Parameter sync (ParameterSync.cpp) -------------------------------------------------------
    void syncUiFromParameters();
    void syncParametersFromUi();
    void setParameterFromUi(juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue);
    bool pollParameterChanges();
    bool gestureInterrupted() const;
    void endInterruptedGesture();
    void takeRecipeSnapshot();
    void updateRecipeDirty();
    void gatherRecipe(PipelineParams& out) const;
    void updateHeaderReadouts();
    void applyExportSettings();
    juce::String exportFormatCaption() const;
    void configureGestures(juce::Component& root);
    void outputGainChanged();
    void advancedDrawerToggled();

    /** "advanced", "advancedTexture", "advancedSpace" or "advancedRhythm" for tab 0 to 3 (any
        other tab: "advanced"), followed by index + 1. */
    static juce::String advancedParameterId(int tab, int index);
    /** "Draft", "Normal", "High", "Ultra" for the index clamped to 0..3. */
    static juce::String qualityName(int index);
    /** "Draft" 0, "High" 2, "Ultra" 3, anything else 1. */
    static int qualityIndex(const juce::String& name);

    // Undo and recipe slots (UndoAndSlots.cpp) --------------------------------------------------
    void pushRecipeSnapshot(const juce::MemoryBlock& before, const juce::String& idFilter);
    void undoRedoRecipe(bool redo);
    void selectRecipeSlot(int slot);
    void copyRecipeToOtherSlot();

    // Source, analysis and project media (MediaSync.cpp) ----------------------------------------
    void syncFromProjectMedia();
    bool storeResultsInProject(bool withAudio, const ProjectMediaSnapshot* snapshot);
    void storeRegionsInProject();
    void clearResult();

    // Generate (GenerateFlow.cpp) ---------------------------------------------------------------
    void startGenerate(bool smartRandom);
    void cancelGeneration();
    void refreshActionStates();
    void onRenderProgress(const RequestToken& token, float fraction, const std::string& stage);
    void onRenderResult(const RequestToken& token, RenderJobResult result, int targetType, double sampleRate);
    struct MediaCheck
    {
        uint64_t expectedMediaRevision = 0;
        bool check = false;
    };
    void applyRenderResult(RenderJobResult result, int targetType, double sampleRate, MediaCheck mediaCheck);
    /** Makes a buffer the current result. It is shared, never copied: nothing changes it. */
    void showResult(SharedAudio buffer);
    static juce::String progressCaption(float fraction, const juce::String& stage);
    static std::array<juce::String, 4> variationCaptions(const VariationSet& variations);

    // Audition (Audition.cpp) -------------------------------------------------------------------
    void timerCallback() override;
    bool prepareResultPreview();

    // Export, drag and the review of temporary files (ExportAndDrag.cpp) ------------------------
    void exportCurrentResult();
    void exportAllVariations();
    void onExportFolderChosen(const juce::FileChooser& chooser);
    static juce::String exportNameStem(const juce::String& targetName);
    void prepareDragAsset();
    void onDragAssetReady(uint64_t token, TempAssetCache::State state, const juce::File& file);
    void refreshDragAsset();
    bool startResultDrag(juce::Component* source);
    /** The review of old temporary files: asks when one is due, or at once when forced. */
    void reviewTempFiles(bool forced);
    /** The answer to the review's question; it needs nothing of the window. */
    static void onTempReviewChoice(const juce::Array<juce::File>& files, int result);

    // Menus and presets (MenusAndPresets.cpp) ---------------------------------------------------
    void showSettingsMenu();
    void handleSettingsMenu(int result, const std::vector<PresetEntry>& shownPresets);
    void showSourceMenu();
    void handleSourceMenu(int result);
    std::unique_ptr<juce::FileChooser> makeSourceFileChooser() const;
    void onSourceFileChooserResult(const juce::FileChooser& chooser);
    void requestReanalysis();
    void presetComboChanged(const std::vector<PresetEntry>& listedPresets);
    void stepPreset(int delta);
    void applyPreset(const PresetEntry& entry);
    PresetEntry makePresetFromCurrent(const juce::String& name) const;
    void resetRecipeAndUi();
    /** The settings menu as the "MENU" button shows it, with the presets it lists (at most the
        first 80 of `presets`). */
    juce::PopupMenu makeSettingsMenu(const std::vector<PresetEntry>& presets);
    /** The source menu as the "Load Sample" button shows it. */
    juce::PopupMenu makeSourceMenu();

    // What tests and the host see ---------------------------------------------------------------
    ui::MainView& getMainView() noexcept { return mainView; }
    RenderEngine& getRenderEngine() noexcept { return renderEngine; }
    const ParameterTables& getParameterTables() const noexcept { return parameterTables; }
    const UndoHistory& getUndoHistory() const noexcept { return undoHistory; }
    const RecipeSlots& getRecipeSlots() const noexcept { return recipeSlots; }
    RecipeSlots& getRecipeSlots() noexcept { return recipeSlots; }
    const RequestCounter& getRequests() const noexcept { return requests; }
    bool isSourceReady() const noexcept { return sourceReady; }
    bool isDragFileReady() const noexcept { return dragReady; }
    const juce::File& getDragFile() const noexcept { return dragFile; }
    bool isGestureRunning() const noexcept { return gestureParameter != nullptr; }
    const juce::String& getCurrentQuality() const noexcept { return currentQuality; }
    int getExportBits() const noexcept { return exportBits; }
    int getExportRateChoice() const noexcept { return exportRateChoice; }
    /** The clocks the window reads: a monotonic millisecond counter, by which it judges that the
        host has stopped playing the audition, and the calendar time that names saved presets.
        Tests drive both by hand. */
    struct Clocks
    {
        std::function<double()> milliseconds = [] { return juce::Time::getMillisecondCounterHiRes(); };
        std::function<juce::Time()> now = [] { return juce::Time::getCurrentTime(); };
    };
    void setClocks(Clocks replacement) { clocks = std::move(replacement); }

private:
    // Shell (EditorShell.cpp) --------------------------------------------------------------------
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;
    bool handleShortcut(const juce::KeyPress& key);
    /** Notes a press; false when the key was already down (a repeat of a held key). */
    bool noteKeyDown(const juce::KeyPress& key);
    void forgetReleasedKeys();
    void mouseDown(const juce::MouseEvent&) override;
    void focusOfChildComponentChanged(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    template <typename Visit>
    void forEachListenedPanel(Visit&& visit);
    void addPanelListeners();
    void removePanelListeners();
    void clearSliderCallbacks(juce::Component& root);

    // Parameter sync ------------------------------------------------------------------------------
    void beginSliderGesture(juce::Slider& slider);
    void endSliderGesture();
    double recipeBaselineValue(const juce::Slider& slider) const;
    bool allowDragCancel();
    void markDragCancelled();
    void endGestureOfInterruptedDrag();
    juce::RangedAudioParameter* parameterOf(const juce::String& id) const;
    float plainValueOf(const juce::String& id, float fallback) const;
    std::vector<std::string> styleNamesFor(int targetType) const;
    void showStoredSelectedVariation();
    void gatherRegions(PipelineParams& out) const;
    void storeLockedRootNote(int note);

    // Undo and recipe slots -----------------------------------------------------------------------
    void connectRecipeSlots();
    bool loadParameterStateAsEdit(const juce::MemoryBlock& state);

    // Source, analysis and project media -----------------------------------------------------------
    void forgetResult();
    void showSourceBeingAnalysed();
    void restoreStoredVariations(const ProjectMedia& media);
    void showStoredResult(const ProjectMedia& media, int index);
    void storeShownResults(ProjectMedia& media) const;

    // Generate ------------------------------------------------------------------------------------
    void showVariations(VariationSet&& chosen);
    void settleSelectedVariation();

    // Audition ----------------------------------------------------------------------------------
    void showPreviewStatus();
    void resetResultPlayer();
    void showSourceStopped();
    void restartTimer();

    // Menus and presets ---------------------------------------------------------------------------
    void connectMenusAndPresets();
    void fillRecipeBox();
    void saveCurrentPreset();
    void exportFormatChosen();

    // Listener callbacks ------------------------------------------------------------------------
    void analysisUpdated(const AnalysisResult&, const ClassificationResult&, const SourceDNA&) override;
    void sourceFileChosen(const juce::File& file) override;
    void playSourceRequested() override;
    void stopSourceRequested() override;
    void sourceLoopChanged(bool loop) override;
    void regionsChanged() override;
    void targetChanged(int targetType) override;
    void recipeSettingsChanged() override;
    void loopSettingsChanged() override;
    void advancedSettingsChanged() override;
    void generateClicked() override;
    void smartRandomClicked() override;
    void showVariationsClicked() override;
    void exportClicked() override;
    void revealClicked() override;
    bool resultDragStarted(juce::Component* source) override;
    void resultSeekRequested(float fraction) override;
    void previewPlayClicked() override;
    void previewStopClicked() override;
    void previewLoopChanged(bool loop) override;
    void variationSelected(int index) override;
    void variationDragStarted(int index, juce::Component* source) override;
    void cancelClicked() override;

    // Members, in construction order -----------------------------------------------------------
    ui::Reminder reminder;
    TessaryProcessor& orvoProcessor;
    ui::TXLookAndFeel lookAndFeel;
    ui::MainView mainView;
    RenderEngine renderEngine;
    RequestCounter requests; // the token of the current render request
    ExportManager exportManager;
    TempAssetCache tempAssetCache { exportManager };
    juce::TooltipWindow tooltipWindow { this, 550 };
    PresetStore presetStore;

    // The result shown and auditioned.
    SharedAudio currentResult; // shared with the views, the preview and the project media
    PipelineParams resultParams;
    int resultTarget = DrumLoop;
    uint64_t lastMediaRevision = 0;
    double resultSampleRate = 44100.0;
    int64_t lastPreviewSamples = 0;
    int64_t lastBypassedBlocks = 0;
    double lastPreviewActivityMs = 0.0;
    Clocks clocks;
    bool previewAudioSeen = false;
    bool sourceReady = false;
    bool hasResult = false;
    bool canRevealFile = false;
    bool dragReady = false;
    juce::File dragFile;
    uint64_t resultToken = 0;

    // Parameter sync and gestures.
    bool suppressUiCallbacks = false;
    juce::RangedAudioParameter* gestureParameter = nullptr;
    bool gestureAborted = false;
    RecipeSlots recipeSlots;
    UndoHistory undoHistory;
    juce::MemoryBlock gestureStartState;
    bool fullyConstructed = false;
    bool restoringUndo = false;
    double lastHostBpm = 0.0;
    bool lastBusy = false;
    ParameterTables parameterTables; // tracked values, control values, changed IDs, baseline
    bool applyingParameters = false;
    uint64_t lastStateRevision = 0;
    uint64_t gestureStartRevision = 0;
    float gestureStartValue = 0.0f;
    juce::String gestureParameterId;

    // Source, results and settings.
    bool keepRegionsOnAnalysis = false;
    int selectedVariation = 0;
    float selectionAtRequest = 0.0f; // the selected-variation parameter when the render was asked for
    VariationSet variations; // recipes, reports and scores; their audio is in variationAudio
    std::array<SharedAudio, VariationSet::count> variationAudio; // the cards' audio, shared with the project media
    std::unique_ptr<juce::FileChooser> sourceChooser;
    std::unique_ptr<juce::FileChooser> exportFolderChooser;
    juce::String currentQuality { "Normal" };
    juce::String detectedKeyName;
    int exportBits = 24;
    int exportRateChoice = 1;
    PreviewMode previewMode = PreviewMode::none;
    juce::uint32 nextTempReviewMs = 0;

    std::set<int> keysDown; // key codes pressed and not yet released

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaryEditor)
};

/** Shown instead of the real window when building it failed, so that the host never sees an
    exception. */
class FallbackEditor : public juce::AudioProcessorEditor
{
public:
    explicit FallbackEditor(juce::AudioProcessor& processor);
    void paint(juce::Graphics& g) override;
};
} // namespace orvo
