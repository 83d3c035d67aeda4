#pragma once

#include "ui/PanelPlaceholder.h"

#include <functional>

namespace orvo::ui
{
/** Placeholder until the drawer is built: its card, and the open and collapsed states the
    main view lays out by. */
class AdvancedDrawer : public PanelPlaceholder
{
public:
    AdvancedDrawer() : PanelPlaceholder("ADVANCED") {}

    /** Called after `setCollapsed` changed the collapsed state. */
    std::function<void()> onToggle;

    /** Shows the drawer at all; once open it stays open. */
    void setOpen();
    void setCollapsed(bool shouldBeCollapsed);
    bool isOpen() const noexcept { return open; }
    bool isCollapsed() const noexcept { return collapsed; }

    void paint(juce::Graphics&) override;

private:
    bool open = false;
    bool collapsed = false;
};
} // namespace orvo::ui
