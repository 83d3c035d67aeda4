/*
 * Shows two rows of mutually exclusive choice buttons and a row of rotary sliders, and tells
 * listeners when the user changes one of them. A click stores the chosen index, recolours its row
 * and then sends a message that carries no values; a slider move sends the same message. Values
 * pushed in through setLoopControls update the same state and controls silently, so they do not
 * come back as user edits. Choices are plain indices, and the name tables, button arrays and
 * slider arrays are matched by position.
 */
#include "ui/LoopEnginePanel.h"

#include "model/Parameters.h"
#include "model/Units.h"
#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
namespace
{
// The position of a name is the value of the choice: it labels the button of that index, and a
// click on that button stores the index. Reordering the names would change what a stored index
// means.
constexpr const char* patternNames[] { "Minimal", "4x4", "Breakbeat", "Trap", "DnB" };
constexpr const char* gridNames[] { "1/8", "1/16", "1/32", "Smart" };

struct AmountSpec
{
    const char* id;
    const char* caption;
    const char* tooltip;
};

// The order here must match the values array in setLoopControls, because both are paired with
// loopSliders by index.
constexpr AmountSpec amountSpecs[] {
    { ParamIds::swing, "Swing", "Delays off-grid hits for groove and shuffle feel." },
    { ParamIds::density, "Density", "How many events the loop plays - from sparse to busy." },
    { ParamIds::ghostNotes, "Ghost Notes", "Adds quieter supporting hits between the main events." },
    { ParamIds::hatPerc, "Hat / Perc", "Amount of high-frequency percussion and fast rhythmic detail." },
    { ParamIds::smoothness, "Smoothness", "Softens transient edges and stabilizes the loop feel." },
};

// An id without a specification falls back to 0, the first choice of a row; the cast drops any
// fraction of the default.
int defaultChoice(const char* id)
{
    const auto* spec = findParameterSpec(id);
    return spec != nullptr ? static_cast<int>(spec->defaultValue) : 0;
}

void setUpLabel(juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, TXPalette::textSecondary);
    label.setJustificationType(justification);
}

// One row of choice buttons after its label: boundaries at w x i / n, each button leaving a
// 6 px gap at its right.
template <size_t N>
void layOutChoiceRow(juce::Rectangle<int> row, juce::Label& label, std::array<juce::TextButton, N>& buttons)
{
    label.setBounds(row.removeFromLeft(64));
    const int w = row.getWidth(), n = static_cast<int>(N);
    for (int i = 0; i < n; ++i)
    {
        // Multiplying before dividing spreads the rounding over the row, so the cells meet without
        // gaps and the last ends exactly at w. For w = 432 and five buttons the boundaries are 0,
        // 86, 172, 259, 345 and 432. The button is inset by 3 px at both ends of its cell, which
        // puts neighbours 6 px apart.
        const int start = w * i / n, end = w * (i + 1) / n;
        buttons[static_cast<size_t>(i)].setBounds(row.getX() + 3 + start, row.getY() + 1,
                                                  std::max(0, end - start - 6), std::max(0, row.getHeight() - 2));
    }
}

// Redraws a whole row from one index, so at most one button is lit; an index outside the row would
// light none. The toggle state is set without notification, as otherwise it would count as a click
// and run buttonClicked again.
template <size_t N>
void refreshChoiceRow(std::array<juce::TextButton, N>& buttons, int selected, juce::Colour selectedColour)
{
    for (size_t i = 0; i < N; ++i)
    {
        const bool on = static_cast<int>(i) == selected;
        buttons[i].setToggleState(on, juce::dontSendNotification);
        setButtonColour(buttons[i], on ? selectedColour : TXPalette::panelFill);
    }
}
} // namespace

LoopEnginePanel::LoopEnginePanel()
    : selectedPattern(defaultChoice(ParamIds::loopPattern)), selectedGrid(defaultChoice(ParamIds::rhythmDivision))
{
    for (size_t i = 0; i < patternButtons.size(); ++i)
    {
        auto& button = patternButtons[i];
        button.setButtonText(patternNames[i]);
        // The ID is the parameter's id with the button's index appended, which makes it distinct
        // within the row and across both rows.
        button.setComponentID(juce::String(ParamIds::loopPattern) + juce::String(i));
        button.setTooltip(juce::String("Rhythm pattern: ") + patternNames[i]);
    }
    for (size_t i = 0; i < gridButtons.size(); ++i)
    {
        auto& button = gridButtons[i];
        button.setButtonText(gridNames[i]);
        button.setComponentID(juce::String(ParamIds::rhythmDivision) + juce::String(i));
        // The last grid choice names no note length, so it gets a sentence of its own instead of
        // the quantize text.
        button.setTooltip(i + 1 < gridButtons.size()
                              ? juce::String("Quantize generated events to ") + gridNames[i] + " notes."
                              : juce::String("Choose the event grid from density, percussion and style."));
    }
    setUpLabel(patternLabel, "PATTERN", juce::Justification::centredLeft);
    setUpLabel(gridLabel, "GRID", juce::Justification::centredLeft);

    for (size_t i = 0; i < loopSliders.size(); ++i)
    {
        auto& slider = loopSliders[i];
        bindToParameter(slider, amountSpecs[i].id);
        // Read straight after binding, before anything else sets the slider; setLoopControls falls
        // back to this value when it is handed a number that is not finite.
        defaults[i] = static_cast<float>(slider.getValue());
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 42, 16);
        slider.setTooltip(amountSpecs[i].tooltip);
        slider.addListener(this);
        setUpLabel(sliderLabels[i], amountSpecs[i].caption, juce::Justification::centred);
    }

    for (auto& button : patternButtons)
        button.addListener(this);
    for (auto& button : gridButtons)
        button.addListener(this);
    for (auto* child : { static_cast<juce::Component*>(&patternLabel), static_cast<juce::Component*>(&gridLabel) })
        addAndMakeVisible(child);
    for (auto& button : patternButtons)
        addAndMakeVisible(button);
    for (auto& button : gridButtons)
        addAndMakeVisible(button);
    for (size_t i = 0; i < loopSliders.size(); ++i)
    {
        addAndMakeVisible(sliderLabels[i]);
        addAndMakeVisible(loopSliders[i]);
    }
    // The buttons have no colours or toggle states for the initial selection until these two calls
    // apply them.
    refreshPatternButtons();
    refreshGridButtons();
}

LoopEnginePanel::~LoopEnginePanel() = default;

// Takes outside values without telling the listeners. An index out of range is clamped to the
// nearest choice, so -1 selects the first button.
void LoopEnginePanel::setLoopControls(int pattern, int grid, float swing, float density, float ghostNotes,
                                      float hatPerc, float smoothness)
{
    selectedPattern = std::clamp(pattern, 0, numPatterns - 1);
    selectedGrid = std::clamp(grid, 0, numGrids - 1);
    const float values[] { swing, density, ghostNotes, hatPerc, smoothness };
    for (size_t i = 0; i < loopSliders.size(); ++i)
        loopSliders[i].setValue(finiteOr(values[i], defaults[i]), juce::dontSendNotification);
    refreshPatternButtons();
    refreshGridButtons();
}

void LoopEnginePanel::refreshPatternButtons()
{
    refreshChoiceRow(patternButtons, selectedPattern, TXPalette::accent);
    repaint();
}

void LoopEnginePanel::refreshGridButtons()
{
    refreshChoiceRow(gridButtons, selectedGrid, TXPalette::successDeep); // green, deep enough for white text
    repaint();
}

// The pointer can match one button at most, so a click changes one row and leaves the other alone.
// The index is stored before the listeners are called, so a listener that reads the panel back
// sees the new choice.
void LoopEnginePanel::buttonClicked(juce::Button* button)
{
    for (size_t i = 0; i < patternButtons.size(); ++i)
        if (button == &patternButtons[i])
        {
            selectedPattern = static_cast<int>(i);
            refreshPatternButtons();
        }
    for (size_t i = 0; i < gridButtons.size(); ++i)
        if (button == &gridButtons[i])
        {
            selectedGrid = static_cast<int>(i);
            refreshGridButtons();
        }
    // Choosing the selected button again still counts as a change the editor hears.
    listeners.call([](Listener& l) { l.loopSettingsChanged(); });
}

// Which slider moved is not passed on; a listener has to read the settings again. Values set by
// setLoopControls do not arrive here.
void LoopEnginePanel::sliderValueChanged(juce::Slider*)
{
    listeners.call([](Listener& l) { l.loopSettingsChanged(); });
}

void LoopEnginePanel::resized()
{
    // The strips are cut from the top in the order they appear, and the sliders get the rest. A
    // panel 250 px high leaves 230 here; the title, two rows and gaps take 98, so 132 remain for
    // captions and sliders.
    juce::Rectangle<int> area(14, 10, std::max(0, getWidth() - 28), std::max(0, getHeight() - 20));
    area.removeFromTop(30); // the title strip, painted
    layOutChoiceRow(area.removeFromTop(28), patternLabel, patternButtons);
    area.removeFromTop(4);
    layOutChoiceRow(area.removeFromTop(28), gridLabel, gridButtons);
    area.removeFromTop(8);

    // Whole pixels only: 372 px over five columns gives 74 each, and the 2 left over stay empty at
    // the right.
    const int columnW = area.getWidth() / numAmounts;
    for (size_t i = 0; i < loopSliders.size(); ++i)
    {
        const auto column = area.removeFromLeft(columnW);
        // Capped by the column, so on a very low panel the caption shrinks and the slider's height
        // reaches 0 rather than going negative.
        const int captionH = std::min(column.getHeight(), 18);
        const int x = column.getX() + 4, w = std::max(0, column.getWidth() - 8);
        sliderLabels[i].setBounds(x, column.getY(), w, captionH);
        loopSliders[i].setBounds(x, column.getY() + captionH, w, column.getHeight() - captionH);
    }
}

void LoopEnginePanel::paint(juce::Graphics& g)
{
    // The frame is drawn 2 px inside the component on each side.
    const int w = std::max(0, getWidth() - 4), h = std::max(0, getHeight() - 4);
    drawPanelFrame(g, juce::Rectangle<int>(2, 2, w, h).toFloat());

    // The title's 18 px start at y = 10 and so lie within the 30 px strip that resized() leaves
    // free.
    drawCardTitle(g, { 16, 10, std::max(0, w - 28), std::min(std::max(0, h - 16), 18) }, 4, "LOOP ENGINE", w);
}
} // namespace orvo::ui
