/*
 * Lays out five workflow buttons beside a card title and passes their clicks on to the registered
 * listeners. The bar takes no decisions: enablement, the export caption and the variations toggle
 * are pushed in through the setters. A click therefore changes nothing lasting here until a
 * listener answers it.
 */
#include "ui/ActionBar.h"

#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
namespace
{
void setUpButton(juce::TextButton& button, const juce::String& caption, juce::Colour colour,
                 const juce::String& tooltip)
{
    button.setButtonText(caption);
    setButtonColour(button, colour);
    button.setTooltip(tooltip);
}
} // namespace

ActionBar::ActionBar()
{
    generateButton.setComponentID("generate");
    setUpButton(generateButton, "Generate\nCreate new variations", TXPalette::accent,
                "Render multiple candidates with the current settings, score them and keep the best four as A/B/C/D.");
    setUpButton(smartRandomButton, "Smart Random\nSurprise me", TXPalette::controlFill,
                "Smart Random: constrained musical randomization - surprising but always usable results.");
    setUpButton(showVariationsButton, "Show Variations\nCompare results", TXPalette::controlFill,
                "Show or hide the A/B/C/D variation cards for comparing takes.");
    setUpButton(exportButton, "Export WAV\n24-bit / 44.1 kHz", TXPalette::controlFill,
                "Save the current result as WAV with the export settings from the Settings menu.");
    // The button opens the file's folder in the desktop's file manager.
    setUpButton(revealButton, "Reveal File\nShow in folder", TXPalette::controlFill,
                "Open the folder of the last exported or dragged file.");
    showVariationsButton.setClickingTogglesState(true);
    // There is nothing to export or reveal at first, so these two wait for their setters; the
    // other three buttons start enabled.
    exportButton.setEnabled(false);
    revealButton.setEnabled(false);

    generateButton.onClick = [this] { listeners.call([](Listener& l) { l.generateClicked(); }); };
    smartRandomButton.onClick = [this] { listeners.call([](Listener& l) { l.smartRandomClicked(); }); };
    exportButton.onClick = [this] { listeners.call([](Listener& l) { l.exportClicked(); }); };
    revealButton.onClick = [this] { listeners.call([](Listener& l) { l.revealClicked(); }); };
    // JUCE has already flipped the toggle when onClick runs, so flipping it again restores the
    // state from before the click. This must come before the listeners are called, or it would
    // undo the state one of them sets through setVariationsToggle.
    showVariationsButton.onClick = [this]
    {
        // The editor decides whether the cards show and sets the toggle through the main view;
        // the click itself must not change it.
        showVariationsButton.setToggleState(!showVariationsButton.getToggleState(), juce::dontSendNotification);
        listeners.call([](Listener& l) { l.showVariationsClicked(); });
    };

    for (auto* button : { &generateButton, &smartRandomButton, &showVariationsButton, &exportButton, &revealButton })
        addAndMakeVisible(button);
}

void ActionBar::setExportCaption(const juce::String& format)
{
    // The first line repeats the caption given in the constructor; change both together.
    exportButton.setButtonText("Export WAV\n" + format);
}

void ActionBar::setGenerateEnabled(bool enabled)
{
    generateButton.setEnabled(enabled);
    smartRandomButton.setEnabled(enabled);
}

void ActionBar::setExportEnabled(bool enabled)
{
    exportButton.setEnabled(enabled);
}

void ActionBar::setRevealEnabled(bool enabled)
{
    revealButton.setEnabled(enabled);
}

void ActionBar::setVariationsToggle(bool on)
{
    // A notifying change would count as a click and run onClick, sending the listeners a request
    // nobody made.
    showVariationsButton.setToggleState(on, juce::dontSendNotification);
}

void ActionBar::setVariationsEnabled(bool enabled)
{
    showVariationsButton.setEnabled(enabled);
}

void ActionBar::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawPanelFrame(g, juce::Rectangle<int>(2, 2, std::max(0, w - 4), std::max(0, h - 4)).toFloat());

    // The title gets at most 104 px, which stays inside the 112 px that resized() keeps free for
    // it left of the buttons.
    const int t = std::min(104, std::max(0, w - 24));
    drawCardTitle(g, { 12, 8, t, std::max(0, h - 16) }, 7, "ACTIONS", t);
}

void ActionBar::resized()
{
    const int innerWidth = std::max(0, getWidth() - 24);
    const int titleColumn = std::min(112, innerWidth);
    // The 32 are the four 8 px gaps between five cells. A width of 900 leaves 876 inside the
    // margins and 764 beside the title, so each cell is (764 - 32) / 5 = 146 px and the last one
    // gets the remaining 148.
    const int cell = std::max(0, (innerWidth - titleColumn - 32) / 5);
    // Each button is inset 4 px on either side of its cell, so together with the 8 px gap two
    // buttons stand 16 px apart.
    auto place = [this](juce::TextButton& button, juce::Rectangle<int> area)
    { button.setBounds(area.getX() + 4, 8, std::max(0, area.getWidth() - 8), std::max(0, getHeight() - 16)); };

    // In a bar too narrow for more than the title this row is empty, and the buttons get a width
    // of 0 instead of a negative one.
    juce::Rectangle<int> row(12 + titleColumn, 0, innerWidth - titleColumn, getHeight());
    for (auto* button : { &generateButton, &smartRandomButton, &showVariationsButton, &exportButton })
    {
        place(*button, row.removeFromLeft(cell));
        row.removeFromLeft(8);
    }
    place(revealButton, row); // the last cell takes what is left
}
} // namespace orvo::ui
