#pragma once

#include "ui/AboutActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** The quick-start help: a veil over the whole window with a card holding the help text, the
    about block and a Close button. Close or Escape hides it. */
class HelpOverlay : public juce::Component
{
public:
    HelpOverlay();

    /** The quick-start text shown in the card. */
    static juce::String quickStartText();

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    juce::Rectangle<int> getCard() const noexcept { return card; }

    juce::TextEditor helpText;
    AboutActions aboutActions;
    juce::TextButton closeButton { "Close" };

private:
    /** The editor's height within `available`: all of it when the text fits, else the height
        that shows a whole number of lines. */
    static int wholeLinesHeight(const juce::TextEditor&, int available);

    juce::Rectangle<int> card;
};
} // namespace orvo::ui
