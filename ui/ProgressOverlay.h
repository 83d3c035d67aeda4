#pragma once

#include "ui/FileDropRelay.h"
#include "ui/ShowingTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvo::ui
{
/** The veil over the whole window while a render runs: a progress ring with its percentage,
    a title, a caption and a Cancel button. It blocks every click below it while shown and lets
    clicks through while hidden; files dragged onto the panel that takes dropped files still
    reach that panel through it (see relayFileDropsTo). The ring is animated by a 33 ms timer
    only; progress reports never repaint, so a burst of them costs nothing. */
class ProgressOverlay : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void cancelClicked() = 0;
    };

    ProgressOverlay();

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** Shows the veil above every sibling, starting from 0 with this title. */
    void showOverlay(const juce::String& title);
    /** The fraction the ring moves towards (clamped to 0..1) and, when not empty, the caption. */
    void setProgress(float fraction, const juce::String& caption);
    void hideOverlay();
    /** Files dragged over `panel`, a sibling below the veil, reach `receiver` while the veil
        shows, as they would without it. */
    void relayFileDropsTo(juce::Component& panel, juce::FileDragAndDropTarget& receiver);

    /** One animation frame: turns the spinner and moves the ring towards the target. The timer
        calls it every 33 ms while the overlay shows. It repaints the ring, and the caption's row
        when the caption changed, not the whole veil. */
    void advanceAnimation();
    /** What every animation frame repaints: the ring with its percentage. */
    juce::Rectangle<int> getAnimatedArea() const;

    bool isActive() const noexcept { return active; }
    float getTargetProgress() const noexcept { return targetProgress; }
    float getShownProgress() const noexcept { return shownProgress; }
    float getSpinnerAngle() const noexcept { return spinnerAngle; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getCaption() const noexcept { return caption; }
    /** The percentage inside the ring: the whole percent of the progress last reported, e.g.
        "69%", while the ring itself moves towards it. */
    juce::String getPercentText() const;
    bool isAnimating() const noexcept { return timer.isTicking(); }

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::TextButton cancelButton { "Cancel" };

private:
    bool active = false;
    float targetProgress = 0.0f;
    float shownProgress = 0.0f;
    juce::String title;
    juce::String caption;
    juce::String drawnCaption; // the caption as last repainted
    float spinnerAngle = 0.0f;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<FileDropRelay> dropRelay;
    ShowingTimer timer { *this, [this] { advanceAnimation(); } };
};
} // namespace orvo::ui
