#include "ui/AdvancedDrawer.h"

namespace orvo::ui
{
void AdvancedDrawer::setOpen()
{
    if (open)
        return;
    open = true;
    repaint();
    if (auto* parent = getParentComponent())
        parent->resized();
}

void AdvancedDrawer::setCollapsed(bool shouldBeCollapsed)
{
    if (collapsed == shouldBeCollapsed)
        return;
    collapsed = shouldBeCollapsed;
    repaint();
    if (onToggle)
        onToggle();
    else if (auto* parent = getParentComponent())
        parent->resized();
}

void AdvancedDrawer::paint(juce::Graphics& g)
{
    if (open)
        PanelPlaceholder::paint(g);
}
} // namespace orvo::ui
