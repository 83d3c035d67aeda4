/*
 * Draws a framed card with the component's name centred in it, and lets mouse clicks pass through
 * to whatever lies behind.
 */
#include "ui/PanelPlaceholder.h"

#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
PanelPlaceholder::PanelPlaceholder(juce::String name)
{
    setName(std::move(name));
    setInterceptsMouseClicks(false, false);
}

void PanelPlaceholder::paint(juce::Graphics& g)
{
    drawPanelFrame(g, getLocalBounds().toFloat().reduced(2.0f));
    g.setColour(TXPalette::textDim);
    g.setFont(txFont(TXPalette::subtitleFontSize));
    g.drawText(getName(), getLocalBounds().reduced(12, 4), juce::Justification::centred, true);
}
} // namespace orvo::ui
