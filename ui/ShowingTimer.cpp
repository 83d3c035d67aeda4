#include "ui/ShowingTimer.h"

namespace orvo::ui
{
namespace
{
// Visible through every parent up to a window. A minimised window still counts: nothing tells
// a component when its window is restored, and a stopped timer would then never resume.
bool isVisibleInWindow(const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (!c->isVisible())
            return false;
        if (c->getParentComponent() == nullptr)
            return c->isOnDesktop();
    }
    return false;
}
} // namespace

ShowingTimer::ShowingTimer(juce::Component& c, std::function<void()> onTick)
    : juce::ComponentMovementWatcher(&c), owner(c), tick(std::move(onTick))
{
}

void ShowingTimer::start(int intervalMs)
{
    wanted = true;
    if (interval != intervalMs)
    {
        interval = intervalMs;
        stopTimer();
    }
    update();
}

void ShowingTimer::stop()
{
    wanted = false;
    stopTimer();
}

void ShowingTimer::timerCallback()
{
    tick();
}

void ShowingTimer::componentPeerChanged()
{
    update();
}

void ShowingTimer::componentVisibilityChanged()
{
    update();
}

void ShowingTimer::update()
{
    if (wanted && isVisibleInWindow(owner))
    {
        if (!isTimerRunning())
            startTimer(interval);
    }
    else
    {
        stopTimer();
    }
}
} // namespace orvo::ui
