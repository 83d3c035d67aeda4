/*
 * Builds the plug-in's message windows and shows them modally. The information and temporary-file
 * alerts both start from the same styled window, then gain buttons whose numbers become the modal
 * result. Callers own an alert until it is passed on to be shown; from then on it manages its own
 * lifetime and the answer arrives through a callback.
 */
#include "editor/EditorAlerts.h"

#include "ui/TXLookAndFeel.h"

namespace orvo
{
namespace
{
class EditorAlert final : public juce::AlertWindow
{
public:
    EditorAlert(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                juce::Component* associated)
        : juce::AlertWindow(title, message, icon, associated)
    {
        setLookAndFeel(&look.get());
    }

    // The look is a member, destroyed before the AlertWindow base, so the window must let go of it
    // first.
    ~EditorAlert() override { setLookAndFeel(nullptr); }

private:
    // One instance shared by all holders, created with the first and deleted with the last.
    juce::SharedResourcePointer<ui::TXLookAndFeel> look;
};
} // namespace

std::unique_ptr<juce::AlertWindow> makeEditorAlert(const juce::String& title, const juce::String& message,
                                                   juce::MessageBoxIconType icon, juce::Component* associated)
{
    return std::make_unique<EditorAlert>(title, message, icon, associated);
}

std::unique_ptr<juce::AlertWindow> makeTempReviewAlert(int fileCount, juce::Component* associated)
{
    // The 30 days are fixed text; the caller must count files by the same age.
    const auto message = juce::String(fileCount)
                         + " temporary WAV file(s) are at least 30 days old. Your DAW may still reference these "
                           "originals. Before deleting, copy any files you need into the project media folder. In "
                           "Studio One, use Pool > Copy External Files and save the Song. Reopen the project and "
                           "check the audio. If you are unsure, keep the files.";
    auto alert
        = makeEditorAlert("Review temporary Orvo audio", message, juce::MessageBoxIconType::WarningIcon, associated);
    alert->addButton("Keep files", 0, juce::KeyPress(juce::KeyPress::escapeKey),
                     juce::KeyPress(juce::KeyPress::returnKey));
    // No shortcut key here, so neither Escape nor Return can trigger deletion.
    alert->addButton("Delete older files", 1);
    return alert;
}

void showAlert(std::unique_ptr<juce::AlertWindow> alert, std::function<void(int result)> dismissed)
{
    // An empty function becomes a null callback, which enterModalState accepts.
    auto* callback = dismissed ? juce::ModalCallbackFunction::create(std::move(dismissed)) : nullptr;
    alert.release()->enterModalState(true, callback, true);
}

std::unique_ptr<juce::AlertWindow> makeInformationAlert(const juce::String& title, const juce::String& message,
                                                        juce::Component* associated)
{
    auto alert = makeEditorAlert(title, message, juce::MessageBoxIconType::InfoIcon, associated);
    alert->addButton("OK", 0, juce::KeyPress(juce::KeyPress::escapeKey), juce::KeyPress(juce::KeyPress::returnKey));
    return alert;
}

void showInformation(const juce::String& title, const juce::String& message, juce::Component* associated)
{
    showAlert(makeInformationAlert(title, message, associated));
}
} // namespace orvo
