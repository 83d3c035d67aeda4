#include "Gallery.h"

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
