#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** Stands in for a panel that is not built yet: its card and its name, at the size and place
    the main view gives the real panel. A panel replaces it by becoming a component of its own
    under the same class name. */
class PanelPlaceholder : public juce::Component
{
public:
    explicit PanelPlaceholder(juce::String name);
    void paint(juce::Graphics&) override;
};
} // namespace orvo::ui
