#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvo::ui
{
/** A component's animation timer that ticks only while the component is visible in a window:
    it pauses when the component or any parent is hidden or taken off screen, and resumes when
    it shows again, so a hidden panel costs no painting. */
class ShowingTimer : private juce::Timer, private juce::ComponentMovementWatcher
{
public:
    ShowingTimer(juce::Component& owner, std::function<void()> onTick);

    /** Wants ticks every `intervalMs` from now on; they run while the owner is visible. */
    void start(int intervalMs);
    /** Wants no more ticks. */
    void stop();

    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void update();

    juce::Component& owner;
    std::function<void()> tick;
    int interval = 0;
    bool wanted = false;
};
} // namespace orvo::ui
