#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Alert windows of the plug-in window, drawn in its look. Each alert holds that look itself,
// since it may stay open after the window that opened it has closed.
namespace orvo
{
/** An alert window in the plug-in's look, centred on `associated` when one is given. */
std::unique_ptr<juce::AlertWindow> makeEditorAlert(const juce::String& title, const juce::String& message,
                                                   juce::MessageBoxIconType icon, juce::Component* associated);

/** The question of the review of old temporary files: how many there are and what to mind before
    deleting them, with the buttons "Keep files" (result 0; Escape and Return) and "Delete older
    files" (result 1). */
std::unique_ptr<juce::AlertWindow> makeTempReviewAlert(int fileCount, juce::Component* associated);

/** Shows the alert modally without waiting; it deletes itself once dismissed, then `dismissed`
    (when given) learns the result of the button that closed it. */
void showAlert(std::unique_ptr<juce::AlertWindow> alert, std::function<void(int result)> dismissed = {});

/** An information message with one "OK" button (result 0; Escape and Return). */
std::unique_ptr<juce::AlertWindow> makeInformationAlert(const juce::String& title, const juce::String& message,
                                                        juce::Component* associated);

/** makeInformationAlert shown as showAlert does. */
void showInformation(const juce::String& title, const juce::String& message, juce::Component* associated);
} // namespace orvo
