#include "Gallery.h"
#include "RenderedResults.h"

#include "editor/TessaryEditor.h"

#include <cstdlib>

namespace orvo::gallery
{
namespace
{
// The window makes preset folders and takes a lock among the user's files: the gallery gives it
// folders of its own, removed when the gallery ends.
void useGalleryUserFolders()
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
}

// The whole plug-in window of a fresh processor, as a host opens it.
class EditorShot : public juce::Component
{
public:
    EditorShot()
    {
        useGalleryUserFolders();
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

// What the window shows once a source is analysed and a project's four variations are restored:
// the panels are given that state directly, as the editor gives it to them.
void showRestoredProject(EditorShot& shot)
{
    auto& view = shot.editor->getMainView();
    const auto& source = analysedSource();
    view.dropZone.setSourceAudio(source.audio, source.sampleRate, false);
    view.dropZone.setSourceInfo("RockBeat_120.wav", source.records.analysis.durationSeconds, "Drum Loop");
    view.analysisStrip.updateFromAnalysis(source.records.analysis, source.records.classification, source.records.dna);
    while (view.analysisStrip.isRevealing())
        view.analysisStrip.advanceReveal();

    const auto& takes = drumLoopTakes();
    view.waveformDisplay.setResult(takes[0].audio, takes[0].sampleRate);
    view.waveformDisplay.setTempoInfo(takes[0].bars, takes[0].bpm);
    view.waveformDisplay.setDragAvailable(true);
    view.previewPlayer.setResult(takes[0].audio);
    view.actionBar.setGenerateEnabled(true);
    view.actionBar.setExportEnabled(true);
    view.actionBar.setRevealEnabled(true);

    const juce::String dot = juce::String::charToString(0x00b7);
    view.variationsPanel.setVariationBuffers({ takes[0].audio, takes[1].audio, takes[2].audio, takes[3].audio });
    view.variationsPanel.setCaptions({ "A " + dot + " Restored", "B " + dot + " Restored", "C " + dot + " Restored",
                                       "D " + dot + " Restored" },
                                     {});
    view.setVariationsVisible(true);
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
      editorShot("restored-project", TessaryEditor::initialWidth, TessaryEditor::initialHeight, showRestoredProject),
      // A host that forces a size outside 4:3 gets the widest layout, stretched.
      editorShot("forced-1600x900", 1600, 900),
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
