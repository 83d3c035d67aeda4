/*
 * Draws one sheet of the look and feel's controls and registers it as two shots, enabled and
 * disabled. The constructor gives the child controls their values and fixed states, resized()
 * places them, and paint() draws what has no component of its own: frame, header, palette and
 * meters. Both use absolute positions laid out for 900 by 440, so a change to one must leave room
 * for the other. The pointer states come separately, from the enabled shot once the sheet is in
 * its frame.
 */
#include "Gallery.h"

#include "ui/TXLookAndFeel.h"
#include "ui/TXSlider.h"

#include <array>

// The window's visual language on one sheet: the palette, buttons in every state, combo boxes,
// labels, knobs and faders at several values, the panel painters.
namespace orvo::gallery
{
namespace
{
using ui::TXPalette;

struct Swatch
{
    const char* name;
    juce::Colour colour;
};

const Swatch swatches[] { { "accent", TXPalette::accent },           { "danger", TXPalette::danger },
                          { "textDim", TXPalette::textDim },         { "scrim", TXPalette::scrim },
                          { "outline", TXPalette::outline },         { "accentDeep", TXPalette::accentDeep },
                          { "controlFill", TXPalette::controlFill }, { "textPrimary", TXPalette::textPrimary },
                          { "textSecondary", TXPalette::textSecondary }, { "background", TXPalette::background },
                          { "panelFill", TXPalette::panelFill },     { "meterOff", TXPalette::meterOff },
                          { "success", TXPalette::success },         { "textMuted", TXPalette::textMuted },
                          { "successDeep", TXPalette::successDeep } };

class ControlSheet : public juce::Component
{
public:
    ControlSheet()
    {
        // One name per button: the loop runs to buttons.size(), so a larger button array needs
        // more names here or it would read past the end.
        const char* names[] { "Normal", "Toggled", "Hover", "Down", "Generate", "Two lines\nwith subtitle" };
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            buttons[i].setButtonText(names[i]);
            addAndMakeVisible(buttons[i]);
        }
        // The indexes here follow the order of names: 1 is Toggled and 4 is Generate, whose own
        // colour overrides the one from the look and feel.
        buttons[1].setToggleState(true, juce::dontSendNotification);
        buttons[4].setColour(juce::TextButton::buttonColourId, TXPalette::accent);

        for (auto* box : { &combo, &dirtyCombo })
        {
            // Item ids start at 1, since JUCE keeps 0 for no selection.
            box->addItem("Warm Riser", 1);
            box->setSelectedId(1, juce::dontSendNotification);
            addAndMakeVisible(box);
        }
        // The two boxes are otherwise set up alike, so this property accounts for a difference
        // between them in the picture.
        dirtyCombo.getProperties().set(ui::recipeDirtyProperty, true);
        label.setText("Label text, 13 px", juce::dontSendNotification);
        addAndMakeVisible(label);

        const double knobValues[] { 0.0, 0.25, 0.5, 0.75, 1.0 };
        for (size_t i = 0; i < knobs.size(); ++i)
            setUpSlider(knobs[i], juce::Slider::RotaryHorizontalVerticalDrag, knobValues[i]);
        const double faderValues[] { 0.0, 0.5, 1.0 };
        for (size_t i = 0; i < faders.size(); ++i)
            setUpSlider(faders[i], juce::Slider::LinearHorizontal, faderValues[i]);
        setUpSlider(bar, juce::Slider::LinearBar, 0.4);
    }

    // Hover and down are states the mouse would give; the picture sets them directly.
    void showPointerStates()
    {
        buttons[2].setState(juce::Button::buttonOver);
        buttons[3].setState(juce::Button::buttonDown);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(TXPalette::background);
        ui::drawPanelFrame(g, getLocalBounds().reduced(8).toFloat());
        auto area = getLocalBounds().reduced(8);
        ui::drawSectionHeader(g, area, 1, "LOOK AND FEEL", "Palette, buttons, knobs, faders and meters");

        auto swatchRow = juce::Rectangle<int>(20, 44, getWidth() - 40, 40);
        // Integer division: 860 px over 15 swatches gives 57 each and leaves 5 px spare at the
        // right. A new swatch narrows all the others.
        const int swatchWidth = swatchRow.getWidth() / static_cast<int>(std::size(swatches));
        for (const auto& swatch : swatches)
        {
            auto cell = swatchRow.removeFromLeft(swatchWidth).reduced(2, 0);
            g.setColour(swatch.colour);
            // Taking the top 22 px shrinks the cell, so the name is centred in the 18 px left
            // below the colour.
            g.fillRect(cell.removeFromTop(22));
            g.setColour(TXPalette::textSecondary);
            g.setFont(ui::txFont(9.0f));
            g.drawText(swatch.name, cell, juce::Justification::centred, true);
        }

        // Three meters 18 px apart, at y 300, 318 and 336, end at 346 and so clear the bar slider
        // at 360.
        const float levels[] { 0.25f, 0.6f, 1.0f };
        const juce::Colour colours[] { TXPalette::success, TXPalette::accent, TXPalette::danger };
        for (int i = 0; i < 3; ++i)
            ui::drawSegmentMeter(g, juce::Rectangle<float>(560.0f, 300.0f + 18.0f * static_cast<float>(i), 300.0f, 10.0f),
                                 levels[i], colours[i]);
    }

    void resized() override
    {
        // Six buttons of 140 px take 840 of the row's 860; a seventh would get only the last 20.
        juce::Rectangle<int> row(20, 96, getWidth() - 40, 40);
        for (auto& button : buttons)
            button.setBounds(row.removeFromLeft(140).reduced(4));
        combo.setBounds(20, 146, 220, 30);
        dirtyCombo.setBounds(250, 146, 220, 30);
        label.setBounds(490, 146, 220, 30);
        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i].setBounds(20 + static_cast<int>(i) * 104, 186, 96, 116);
        for (size_t i = 0; i < faders.size(); ++i)
            faders[i].setBounds(20, 316 + static_cast<int>(i) * 40, 300, 34);
        bar.setBounds(560, 360, 300, 24);
    }

private:
    void setUpSlider(ui::TXSlider& slider, juce::Slider::SliderStyle style, double value)
    {
        slider.setSliderStyle(style);
        // The range comes before the value, so that the value is held to 0 to 1 in steps of 0.01
        // and not to the slider's default range.
        slider.setRange(0.0, 1.0, 0.01);
        slider.setValue(value, juce::dontSendNotification);
        slider.setTextBoxStyle(style == juce::Slider::LinearHorizontal ? juce::Slider::TextBoxRight
                                                                       : juce::Slider::TextBoxBelow,
                               false, 50, 18);
        addAndMakeVisible(slider);
    }

    std::array<juce::TextButton, 6> buttons;
    juce::ComboBox combo, dirtyCombo;
    juce::Label label;
    std::array<ui::TXSlider, 5> knobs;
    std::array<ui::TXSlider, 3> faders;
    ui::TXSlider bar;
};

// Disabling the sheet is enough for the second shot, since a JUCE child counts as disabled when
// its parent is.
const ShotRegistration shots {
    { shotOf<ControlSheet>("look-and-feel", "enabled", 900, 440, [](ControlSheet& s) { s.showPointerStates(); }),
      shotOf<ControlSheet>("look-and-feel", "disabled", 900, 440, [](ControlSheet& s) { s.setEnabled(false); }) }
};
} // namespace
} // namespace orvo::gallery
