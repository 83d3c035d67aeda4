#pragma once

#include "files/SupportState.h"
#include "ui/ReleaseInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvo::ui
{
/** The support reminder: a small banner in the bottom-right corner of the editor window. Each
    time the editor comes on screen it asks the shared state store whether to show; it shows
    only in a plug-in that a host runs in real time, seven days after the user's first editor,
    and in one instance at a time. The user opens the support page, postpones it by seven days
    or switches it off for good. Message thread only. */
class Reminder : public juce::Component, private juce::ComponentListener
{
public:
    Reminder();
    ~Reminder() override;

    /** Becomes a hidden child of the editor, follows its size and place on screen, and decides
        at once whether to show. */
    void attachToEditor(juce::AudioProcessorEditor& editor);

    /** Replaces the desktop launcher (the default) through which the support page opens. */
    void setLinkOpener(LinkOpener opener);

    /** Whether this banner's store holds the lock that lets it show. */
    bool holdsVisibleLock() const noexcept { return store != nullptr && store->holdsVisibleLock(); }

    static constexpr const char* message = "Enjoying QUELLMARCH? If my plugins inspire your music, consider "
                                           "supporting my independent development. Always free. Always fully "
                                           "functional.";
    /** What a banner too low for three lines of the message says. */
    static constexpr const char* shortMessage = "Enjoying QUELLMARCH?";

    /** Where the message is drawn: from the top left, above the row of buttons. */
    juce::Rectangle<int> getMessageArea() const;

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::TextButton supportButton { "Support QUELLMARCH" };
    juce::TextButton notNowButton { "Not now" };
    juce::TextButton dontShowButton { "Don't show again" };
    juce::TextButton closeButton { "X" };

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component&) override;
    void componentParentHierarchyChanged(juce::Component&) override;

    void handleChoice(bool dontShowAgain, bool openSupport);
    void updateVisibility();
    bool isEditorOnScreen() const;
    bool mayShowInHost() const;
    void watchTopLevel();
    void placeInEditor();
    void detach();

    static constexpr int messageLineHeight = 13; // the font's size

    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
    juce::Component::SafePointer<juce::Component> topLevel;
    std::unique_ptr<SupportStateStore> store;
    bool onScreen = false;
    LinkOpener linkOpener = desktopLinkOpener();
};

/** Milliseconds since 1970 from the system's wall clock. */
int64_t currentTimeMs();
} // namespace orvo::ui
