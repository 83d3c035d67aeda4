#include "Gallery.h"
#include "RenderedResults.h"

#include "editor/TessaryEditor.h"

#include <cstdlib>

namespace juce
{
// The framework's Linux message loop step: the analysis and the render post their outcomes to
// the message thread, which the gallery drives itself (the build forbids modal loops).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace orvo::gallery
{
namespace
{
// The window makes preset folders and takes a lock among the user's files: the gallery gives it
// folders of its own, removed when the gallery ends. Returns their root.
juce::File useGalleryUserFolders()
{
    static const struct Folders
    {
        juce::File root = juce::File::createTempFile("ui-gallery-user");
        Folders()
        {
            root.createDirectory();
            setenv("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8(), 1);
            setenv("XDG_CACHE_HOME", root.getChildFile("cache").getFullPathName().toRawUTF8(), 1);
        }
        ~Folders() { root.deleteRecursively(); }
    } folders;
    return folders.root;
}

// Delivers posted messages until the condition holds (or 20 s pass).
void runMessagesUntil(const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// The whole plug-in window of a processor as a host opens it: a fresh one, or one that has
// restored a project's state first.
class EditorShot : public juce::Component
{
public:
    explicit EditorShot(const juce::MemoryBlock& state = {})
    {
        useGalleryUserFolders();
        if (!state.isEmpty())
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        editor = std::make_unique<TessaryEditor>(processor);
        addAndMakeVisible(*editor);
    }

    void resized() override { editor->setBounds(getLocalBounds()); }

    TessaryProcessor processor;
    std::unique_ptr<TessaryEditor> editor;
};

Shot editorShot(std::string state, int width, int height, std::function<void(EditorShot&)> setUp = {})
{
    return shotOf<EditorShot>("editor", std::move(state), width, height, std::move(setUp));
}

// The rock beat of the result pictures dropped on the source panel, as a user drops a file.
void dropBeat(EditorShot& shot)
{
    const auto file = useGalleryUserFolders().getChildFile("rock beat.wav");
    if (!file.existsAsFile())
    {
        const auto& beat = analysedSource();
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), beat.sampleRate, 1, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it
            writer->writeFromAudioSampleBuffer(*beat.audio, 0, beat.audio->getNumSamples());
        }
    }
    shot.editor->getMainView().dropZone.filesDropped(juce::StringArray(file.getFullPathName()), 10, 10);
}

void analysedBeat(EditorShot& shot)
{
    dropBeat(shot);
    runMessagesUntil([&shot] { return shot.editor->isSourceReady(); });
    auto& strip = shot.editor->getMainView().analysisStrip;
    while (strip.isRevealing())
        strip.advanceReveal();
}

// A render under way: the overlay with a candidate's caption, the waveform's sweep.
void rendering(EditorShot& shot)
{
    analysedBeat(shot);
    auto& editor = *shot.editor;
    editor.startGenerate(false);
    const auto& processor = shot.processor;
    const auto token = editor.getRequests().take(processor.stateRevision.load(), processor.mediaRevision.load());
    editor.onRenderProgress(token, 0.5f, "Rendered candidate 4/8"); // Normal quality renders eight
    auto& view = editor.getMainView();
    for (int frame = 0; frame < 30; ++frame)
    {
        view.progressOverlay.advanceAnimation();
        view.waveformDisplay.advanceSweep();
    }
}

// A Draft Generate of the beat, finished, with the cards shown.
void generated(EditorShot& shot)
{
    analysedBeat(shot);
    auto& editor = *shot.editor;
    auto* quality = shot.processor.parameters.getParameter("quality");
    quality->setValueNotifyingHost(quality->convertTo0to1(0.0f));
    editor.syncUiFromParameters();
    editor.getMainView().setVariationsVisible(true);
    editor.startGenerate(false);
    const auto& overlay = editor.getMainView().progressOverlay;
    runMessagesUntil([&editor, &overlay] { return !editor.getRenderEngine().isBusy() && !overlay.isActive(); });
}

// A later Generate that failed: its message under the player, the earlier result still shown.
void generationFailed(EditorShot& shot)
{
    generated(shot);
    RenderJobResult failed;
    failed.message = "Render worker failed; no new result was published";
    shot.editor->applyRenderResult(std::move(failed), DrumLoop, analysedSource().sampleRate, {});
}

// The state a host saved of a project: the beat as its source with one region, its four Drum
// Loop takes as the variations (the second one chosen) and the cards open.
juce::MemoryBlock savedProject()
{
    TessaryProcessor saved;
    auto media = std::make_shared<ProjectMedia>();
    const auto& source = analysedSource();
    media->source = std::make_shared<juce::AudioBuffer<float>>(*source.audio);
    media->sourceName = "RockBeat_120.wav";
    media->sourceSampleRate = source.sampleRate;
    media->regionCount = 1;
    media->selectedRegion = 0;
    media->regions[0] = { 0.25f, 0.75f };
    const auto& takes = drumLoopTakes();
    media->resultSampleRate = takes[0].sampleRate;
    for (size_t i = 0; i < takes.size(); ++i)
    {
        auto& variation = media->variations[i];
        variation.audio = std::make_shared<juce::AudioBuffer<float>>(*takes[i].audio);
        variation.bpm = takes[i].bpm;
        variation.bars = takes[i].bars;
        variation.target = DrumLoop;
        variation.targetVariant = VariantDrumLoop;
        variation.seed = 100 + static_cast<int32_t>(i);
    }
    media->variationCount = 4;
    media->selectedVariation = 1;
    saved.setProjectMedia(std::move(media));
    auto* open = saved.parameters.getParameter("uiVariationsOpen");
    open->setValueNotifyingHost(1.0f);

    juce::MemoryBlock state;
    saved.getStateInformation(state);
    return state;
}

// A new instance that restored the saved project, as a host reopens it, with its window open
// once the stored source has been analysed again.
class RestoredProjectShot : public EditorShot
{
public:
    RestoredProjectShot() : EditorShot(savedProject()) {}
};

void showRestoredProject(RestoredProjectShot& shot)
{
    runMessagesUntil([&shot] { return shot.editor->isSourceReady(); });
    auto& strip = shot.editor->getMainView().analysisStrip;
    while (strip.isRevealing())
        strip.advanceReveal();
    runMessagesUntil([&shot] { return shot.editor->isDragFileReady(); });
}

// A menu shown inside the shot, where the window shows it on the screen: at its button.
void showMenuInShot(EditorShot& shot, juce::PopupMenu menu, juce::Component& button)
{
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&button).withParentComponent(&shot));
}

// The recipe of a preset, then one knob turned away from it.
void changeRecipeAfterPreset(EditorShot& shot)
{
    auto& view = shot.editor->getMainView();
    view.recipeBox.setSelectedItemIndex(0, juce::sendNotificationSync);
    view.parameterPanel.intensitySlider.setValue(0.2, juce::sendNotificationSync);
}

const ShotRegistration shots {
    { editorShot("empty", TessaryEditor::initialWidth, TessaryEditor::initialHeight),
      editorShot("help", TessaryEditor::initialWidth, TessaryEditor::initialHeight,
                 [](EditorShot& shot) { shot.editor->getMainView().helpButton.onClick(); }),
      editorShot("smallest", TessaryEditor::minimumWidth, TessaryEditor::minimumHeight),
      shotOf<RestoredProjectShot>("editor", "restored-project", TessaryEditor::initialWidth,
                                  TessaryEditor::initialHeight, showRestoredProject),
      // A host that forces a size outside 4:3 gets the widest layout, stretched.
      editorShot("forced-1600x900", 1600, 900),
      editorShot("source-analysing", TessaryEditor::initialWidth, TessaryEditor::initialHeight, dropBeat),
      editorShot("source-analysed", TessaryEditor::initialWidth, TessaryEditor::initialHeight, analysedBeat),
      editorShot("rendering", TessaryEditor::initialWidth, TessaryEditor::initialHeight, rendering),
      editorShot("four-variations", TessaryEditor::initialWidth, TessaryEditor::initialHeight, generated),
      editorShot("generation-failed", TessaryEditor::initialWidth, TessaryEditor::initialHeight, generationFailed),
      editorShot("settings-menu", TessaryEditor::initialWidth, TessaryEditor::initialHeight,
                 [](EditorShot& shot)
                 {
                     auto& editor = *shot.editor;
                     showMenuInShot(shot, editor.makeSettingsMenu({}), editor.getMainView().menuButton);
                 }),
      editorShot("source-menu", TessaryEditor::initialWidth, TessaryEditor::initialHeight,
                 [](EditorShot& shot)
                 {
                     auto& editor = *shot.editor;
                     showMenuInShot(shot, editor.makeSourceMenu(), editor.getMainView().loadSampleButton);
                 }),
      editorShot("recipe-changed", TessaryEditor::initialWidth, TessaryEditor::initialHeight,
                 changeRecipeAfterPreset) }
};
} // namespace
} // namespace orvo::gallery
