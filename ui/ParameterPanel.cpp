/*
 * Shows a recipe's length, tempo, key, style and four macros, and converts between these controls
 * and `PipelineParams`. Setters write to the controls silently; a user's change ends in
 * `notifyListeners`, after which a listener can fetch the values with `getRecipeControls`. The
 * tempo comes from the host or from the slider, as `hostSync` decides, and the root note from the
 * analysis or from the locked note. `setTargetControls` refills the style list, so it belongs
 * before the `setRecipeControls` that selects a style from it.
 */
#include "ui/ParameterPanel.h"

#include "model/Parameters.h"
#include "pipelines/RecipeControls.h"
#include "pipelines/Targets.h"
#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
namespace
{
// Key modes 0 Auto, 1 Host/Auto, 2 Locked, 3 None; the KEY item ids are the mode + 1.
constexpr int lockedKeyMode = 2;
// JUCE reports id 0 when nothing is selected, so real items start at 1.
constexpr int autoKeyId = 1;
constexpr int lockedKeyId = lockedKeyMode + 1;
constexpr int noneKeyId = 4;

// The tempo is averaged over a sliding window of this many taps, that is, over up to seven
// intervals.
constexpr int maxTaps = 8;
constexpr double tapPauseMs = 3000.0; // a longer pause starts a new tap sequence

using MacroCaptions = std::array<const char*, 4>;
// Shown until a target is set, and for a target type out of range. The order is that of the macro
// sliders, from intensity to width.
constexpr MacroCaptions genericMacroCaptions { "Intensity", "Brightness", "Motion", "Width" };

MacroCaptions macroCaptions(int targetType, int targetVariant)
{
    // Checked here so that the target lookup below is reached only with a type in range.
    if (targetType < 0 || targetType >= numTargetTypes)
        return genericMacroCaptions;
    return generationTargetFor(targetType, targetVariant).macros;
}

// Most knobs say what they scale; the Stutter and FX Lab knobs say what they do.
std::array<juce::String, 4> macroTooltips(int targetType, int targetVariant, const MacroCaptions& captions)
{
    std::array<juce::String, 4> tips;
    for (size_t i = 0; i < tips.size(); ++i)
        tips[i] = juce::String(captions[i]) + " amount.";

    const bool fxLab = targetVariant == VariantFxLab;
    const bool stutter = targetType == Stutter;
    // FX Lab is recognised by the variant alone and tested first, so for these three tips it wins
    // over Stutter.
    if (fxLab)
    {
        tips[0] = "Sets how often FX Lab starts a new grain.";
        tips[2] = "Sets the depth of the selected mangling style and shapes grain edges.";
        tips[3] = "Varies grain start, duration and playback direction.";
    }
    else if (stutter)
    {
        tips[0] = "Sets the repeat subdivision relative to the Loop Engine grid.";
        tips[3] = "Adds irregular accents while retaining the selected repeat grid.";
    }
    // Kept apart from the chain above because it holds for Stutter with and without FX Lab. A
    // plain Stutter target thus keeps the general text only for the third knob, and FX Lab on
    // another type only for the second.
    if (stutter)
        tips[1] = "Transposes the slices by up to one octave.";
    return tips;
}

void setUpBar(TXSlider& slider, const char* id, int textBoxWidth)
{
    bindToParameter(slider, id);
    slider.setSliderStyle(juce::Slider::LinearBar);
    slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, textBoxWidth, 28);
}

void setUpKnob(TXSlider& slider, const char* id, const char* tooltip)
{
    bindToParameter(slider, id);
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 48, 16);
    slider.setTooltip(tooltip);
}

void setUpCaption(juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, TXPalette::textSecondary);
    label.setJustificationType(justification);
}
} // namespace

// `tapTempo` uses only differences between readings, so the clock's starting point does not
// matter, but its unit must be milliseconds.
ParameterPanel::ParameterPanel() : tapClock([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setUpBar(barsSlider, ParamIds::bars, 52);
    barsSlider.setTooltip("Length of the generated result in musical bars.");
    setUpBar(bpmSlider, ParamIds::bpm, 62);
    bpmSlider.setTooltip("Render tempo. While HOST is active this follows the DAW tempo.");
    bpmSlider.setEnabled(!hostSync);

    setUpKnob(intensitySlider, ParamIds::intensity,
              "Main macro: how hard the transformation is pushed (density, movement, drive).");
    setUpKnob(brightnessSlider, ParamIds::brightness, "Tonal macro: filter and spectral tilt from dark to airy.");
    setUpKnob(motionSlider, ParamIds::motion, "Movement macro: rhythmic and spectral motion over time.");
    setUpKnob(widthSlider, ParamIds::width, "Stereo macro: from mono-safe to wide. Low end always stays mono-safe.");

    keyBox.setComponentID(ParamIds::keyMode);
    // Ids are numbered upwards from `autoKeyId`, which gives Locked 3 and None 4. The order of the
    // texts must therefore stay in step with the id constants.
    keyBox.addItemList({ "Auto", "Host/Auto", "Locked", "None" }, autoKeyId);
    keyBox.setSelectedId(autoKeyId, juce::dontSendNotification);
    keyBox.setTooltip("Auto follows analysis; Locked keeps the current note across source changes; None disables "
                      "key. Host key is unavailable through the current host interface, so Host/Auto follows analysis.");
    styleBox.setComponentID(ParamIds::styleIndex);
    styleBox.setTooltip("Character of the selected target. Styles change the whole recipe, not just the tone.");

    setUpCaption(barsLabel, "LENGTH / BARS", juce::Justification::centredLeft);
    setUpCaption(bpmLabel, "TEMPO / BPM", juce::Justification::centredLeft);
    setUpCaption(keyLabel, "KEY", juce::Justification::centredLeft);
    setUpCaption(styleLabel, "STYLE", juce::Justification::centredLeft);
    for (size_t i = 0; i < macroLabels.size(); ++i)
        setUpCaption(macroLabels[i], genericMacroCaptions[i], juce::Justification::centred);

    hostButton.setComponentID(ParamIds::bpmLocked);
    setButtonColour(hostButton, TXPalette::controlFill);
    // JUCE flips the button's own state before `onClick` runs. The handler then sets it again from
    // `hostSync`, which is the state that counts.
    hostButton.setClickingTogglesState(true);
    hostButton.setToggleState(true, juce::dontSendNotification);
    hostButton.setTooltip("Follow the host/DAW tempo. Turn off to set the BPM manually.");
    hostButton.onClick = [this] { hostClicked(); };
    setButtonColour(tapButton, TXPalette::panelFill);
    tapButton.setTooltip("Tap a tempo: two or more taps set the BPM and release the host lock.");
    tapButton.onClick = [this] { tapTempo(); };
    setButtonColour(lockButton, TXPalette::panelFill);
    lockButton.setClickingTogglesState(true);
    lockButton.setTooltip("Lock the current key so loading a new sample does not change it.");
    lockButton.onClick = [this] { lockClicked(); };

    for (auto* slider : { &barsSlider, &bpmSlider, &intensitySlider, &brightnessSlider, &motionSlider, &widthSlider })
    {
        // Listening starts after the values and styles are set up.
        slider->addListener(this);
        addAndMakeVisible(slider);
    }
    for (auto* box : { &keyBox, &styleBox })
    {
        box->addListener(this);
        addAndMakeVisible(box);
    }
    for (auto* label : { &barsLabel, &bpmLabel, &keyLabel, &styleLabel })
    {
        // Left-aligned, these captions need no right margin: "LENGTH / BARS" then fits its cell
        // whole at the narrowest window.
        label->setBorderSize({ 1, 5, 1, 1 });
        addAndMakeVisible(label);
    }
    for (auto& label : macroLabels)
        addAndMakeVisible(label);
    for (auto* button : { &hostButton, &tapButton, &lockButton })
        addAndMakeVisible(button);
}

ParameterPanel::~ParameterPanel() = default;

// --------------------------------------------------------------------------------------------
void ParameterPanel::setKeyMode(int mode)
{
    // An out-of-range mode shows the nearest item: 7 shows None. `keyLocked` can use the raw mode,
    // because clamping never turns another value into 2. The locked note is left as it is, unlike
    // when the user locks the key.
    keyBox.setSelectedId(std::clamp(mode, 0, 3) + 1, juce::dontSendNotification);
    keyLocked = mode == lockedKeyMode;
    lockButton.setToggleState(keyLocked, juce::dontSendNotification);
}

void ParameterPanel::setHostSync(bool on)
{
    hostSync = on;
    hostButton.setToggleState(on, juce::dontSendNotification);
    // Switching on shows the last host tempo. Switching off leaves it in the slider as the
    // starting point for manual changes: after a host tempo of 128, the manual BPM also begins
    // there.
    if (on)
        bpmSlider.setValue(hostBpm, juce::dontSendNotification);
    bpmSlider.setEnabled(!on);
}

void ParameterPanel::setHostBpm(double bpm)
{
    // Remembered even while the sync is off, so that switching it on later shows the current host
    // tempo.
    hostBpm = bpm;
    if (hostSync)
        bpmSlider.setValue(bpm, juce::dontSendNotification);
}

void ParameterPanel::setRecipeControls(const PipelineParams& params)
{
    barsSlider.setValue(params.bars, juce::dontSendNotification);
    // With the sync on, the recipe's own tempo is ignored and the slider keeps showing the host's.
    if (!hostSync)
        bpmSlider.setValue(recipeControl(params, &PipelineParams::bpm), juce::dontSendNotification);

    // A style the target does not have shows its first style rather than an empty box.
    const int styleId = params.styleIndex + 1;
    // Ids can have gaps, so the id is looked up rather than compared with the item count. With ids
    // 1, 2 and 4, a style index of 2 asks for id 3, which is not listed, and the first item is
    // selected.
    const bool styleListed = styleBox.indexOfItemId(styleId) >= 0;
    if (styleListed || styleBox.getNumItems() > 0)
        styleBox.setSelectedId(styleListed ? styleId : styleBox.getItemId(0), juce::dontSendNotification);

    intensitySlider.setValue(recipeControl(params, &PipelineParams::intensity), juce::dontSendNotification);
    brightnessSlider.setValue(recipeControl(params, &PipelineParams::param2), juce::dontSendNotification);
    motionSlider.setValue(recipeControl(params, &PipelineParams::param3), juce::dontSendNotification);
    // The stored width is half the knob's value: 0.6 shows as 1.2, and `getRecipeControls` halves
    // it back to 0.6.
    widthSlider.setValue(recipeControl(params, &PipelineParams::param4) * 2.0, juce::dontSendNotification);
}

PipelineParams ParameterPanel::getRecipeControls() const
{
    // Fields without a control in this panel keep the defaults of `PipelineParams`.
    PipelineParams params;
    params.bars = juce::roundToInt(barsSlider.getValue());
    // The host tempo is taken directly, not through the slider, whose range and step could alter
    // it.
    params.bpm = static_cast<float>(hostSync ? hostBpm : bpmSlider.getValue());
    // An empty selection has id 0 and would give -1; it is reported as index 0 instead. The same
    // holds for the key mode.
    params.styleIndex = std::max(styleBox.getSelectedId() - 1, 0);
    params.keyMode = std::max(keyBox.getSelectedId() - 1, 0);
    const int keyId = keyBox.getSelectedId();
    // Locked gives the note held since locking, None gives -1, and both Auto and Host/Auto give
    // the analysed note.
    params.rootNote = keyId == lockedKeyId ? lockedNote : (keyId == noneKeyId ? -1 : detectedRootNote);
    // Both fields carry the first macro and must stay equal.
    params.intensity = params.param1 = static_cast<float>(intensitySlider.getValue());
    params.param2 = static_cast<float>(brightnessSlider.getValue());
    params.param3 = static_cast<float>(motionSlider.getValue());
    params.param4 = static_cast<float>(widthSlider.getValue() * 0.5); // the knob shows 0..2
    return params;
}

void ParameterPanel::setTargetControls(int targetType, int targetVariant, const std::vector<std::string>& styleNames)
{
    styleBox.clear(juce::dontSendNotification);
    // An empty name is left out, but the ids still count it: "A", "", "C" get 1 and 3. Id - 1
    // therefore remains the style's index in the target's own list.
    for (size_t i = 0; i < styleNames.size(); ++i)
        if (!styleNames[i].empty())
            styleBox.addItem(juce::String(styleNames[i]), static_cast<int>(i) + 1);
    if (!styleNames.empty())
        styleBox.setSelectedId(1, juce::dontSendNotification);

    const auto captions = macroCaptions(targetType, targetVariant);
    const auto tips = macroTooltips(targetType, targetVariant, captions);
    // Captions, tooltips and sliders are matched by index, so all three need the same order.
    const auto sliders = macroSliders();
    for (size_t i = 0; i < captions.size(); ++i)
    {
        macroLabels[i].setText(captions[i], juce::dontSendNotification);
        sliders[i]->setTooltip(tips[i]);
    }
    repaint();
}

// --------------------------------------------------------------------------------------------
void ParameterPanel::notifyListeners()
{
    listeners.call([](Listener& l) { l.recipeSettingsChanged(); });
}

// Shared by all six sliders. Listeners are not told which control moved and have to read the whole
// recipe.
void ParameterPanel::sliderValueChanged(juce::Slider*)
{
    notifyListeners();
}

void ParameterPanel::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &keyBox)
    {
        const bool locked = keyBox.getSelectedId() == lockedKeyId;
        // The note is taken only on the step from unlocked to locked, and only if the analysis
        // found one; otherwise the earlier locked note stays. After a click on the lock button
        // `keyLocked` is already true here, so the note is not taken a second time.
        if (locked && !keyLocked && detectedRootNote >= 0)
            lockedNote = detectedRootNote;
        keyLocked = locked;
        lockButton.setToggleState(locked, juce::dontSendNotification);
    }
    notifyListeners();
}

void ParameterPanel::hostClicked()
{
    // Flips the panel's own flag rather than reading the button, so the slider, its enabled state
    // and the button all follow one value.
    setHostSync(!hostSync);
    notifyListeners();
}

void ParameterPanel::lockClicked()
{
    // The note being locked is the one the analysis found.
    if (!keyLocked && detectedRootNote >= 0)
        lockedNote = detectedRootNote;
    // Changed before the combo box is, so the later callback sees no new transition. Unlocking
    // goes to Auto, whichever mode was selected before the lock.
    keyLocked = !keyLocked;
    lockButton.setToggleState(keyLocked, juce::dontSendNotification);
    // The combo box reports the change, so the listeners hear of it once.
    keyBox.setSelectedId(keyLocked ? lockedKeyId : autoKeyId, juce::sendNotificationAsync);
}

void ParameterPanel::tapTempo()
{
    const double now = tapClock();
    // The pause is measured from the latest tap, not the first. At 60 BPM, the slowest result,
    // taps are 1000 ms apart, so a steady tapper stays well below the limit.
    if (!tapTimes.empty() && now - tapTimes.back() > tapPauseMs)
        tapTimes.clear();
    tapTimes.push_back(now);
    // Dropping the oldest tap lets the average follow a change of speed.
    if (tapTimes.size() > maxTaps)
        tapTimes.erase(tapTimes.begin());
    if (tapTimes.size() < 2)
        return;

    // The mean interval needs only the first and last tap: taps at 0, 490, 1010 and 1500 ms give
    // 1500 / 3 = 500 ms, which is 120 BPM.
    const double interval = (tapTimes.back() - tapTimes.front()) / static_cast<double>(tapTimes.size() - 1);
    // Keeps the division below away from zero and tiny intervals. Written as a negation, it also
    // rejects a result that is not a number.
    if (!(interval > 1.0))
        return;
    // An interval of 250 ms would be 240 BPM and becomes 220; 1500 ms would be 40 and becomes 60.
    const double bpm = std::clamp(60000.0 / interval, 60.0, 220.0);
    if (hostSync)
    {
        // A tap releases the host lock.
        hostSync = false;
        hostButton.setToggleState(false, juce::dontSendNotification);
        bpmSlider.setEnabled(true);
    }
    // Set silently and announced once below. By then `hostSync` is off, so a listener that reads
    // the recipe gets the tapped tempo and not the host's.
    bpmSlider.setValue(bpm, juce::dontSendNotification);
    notifyListeners();
}

// --------------------------------------------------------------------------------------------
void ParameterPanel::resized()
{
    const int innerW = std::max(getWidth() - 24, 0), innerH = std::max(getHeight() - 12, 0);
    juce::Rectangle<int> inner(12, 6, innerW, innerH);
    inner.removeFromTop(std::min(innerH, 26)); // the section header, painted
    auto firstRow = inner.removeFromTop(51);
    auto secondRow = inner;

    // First row: four cells, each a card with its caption above its controls.
    const int cellWidths[] { innerW * 17 / 100, innerW * 34 / 100, innerW * 26 / 100, innerW };
    juce::Label* captions[] { &barsLabel, &bpmLabel, &keyLabel, &styleLabel };
    std::array<juce::Rectangle<int>, 4> controls;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto cell = firstRow.removeFromLeft(cellWidths[i]);
        const int x = cell.getX(), y = cell.getY(), w = cell.getWidth(), h = cell.getHeight();
        // Kept for `paint`, which draws the cards from these rectangles.
        cellBounds[i] = juce::Rectangle<int>(x + 3, y, std::max(w - 6, 0), std::max(h, 0)).toFloat();
        const int captionH = std::min(std::max(h - 8, 0), 14);
        captions[i]->setBounds(x + 9, y + 4, std::max(w - 12, 0), captionH);
        // In a cell 51 high, 43 remain inside the margins: 14 for the caption, a gap of 2 and 27
        // for the control. In a lower cell the gap shrinks to what is left, so no height turns
        // negative.
        const int rest = std::max(h - 8, 0) - captionH, gap = std::min(rest, 2);
        controls[i] = { x + 9, y + 4 + captionH + gap, std::max(w - 12, 0), rest - gap };
    }
    barsSlider.setBounds(controls[0]);
    // Buttons are cut off from the right at fixed widths and the slider gets the remainder, so it
    // alone grows with the panel. A cell of 213 leaves 201 inside, and 117 for the slider.
    tapButton.setBounds(controls[1].removeFromRight(std::min(34, controls[1].getWidth())));
    controls[1].removeFromRight(3);
    hostButton.setBounds(controls[1].removeFromRight(42));
    controls[1].removeFromRight(5);
    bpmSlider.setBounds(controls[1]);
    lockButton.setBounds(controls[2].removeFromRight(38));
    controls[2].removeFromRight(5);
    keyBox.setBounds(controls[2]);
    styleBox.setBounds(controls[3]);

    // Second row: the four macro knobs under their captions.
    secondRow.removeFromTop(11);
    // The division can leave up to three pixels unused at the right edge.
    const int columnW = innerW / 4;
    const auto sliders = macroSliders();
    for (size_t i = 0; i < 4; ++i)
    {
        const auto column = secondRow.removeFromLeft(columnW);
        const int x = column.getX(), y = column.getY(), w = column.getWidth(), h = column.getHeight();
        // The caption takes its height first; the knob gets the rest of the column.
        const int captionH = std::min(h, 15);
        macroLabels[i].setBounds(x + 6, y, std::max(w - 12, 0), captionH);
        sliders[i]->setBounds(x + 6, y + captionH, std::max(w - 12, 0), h - captionH);
    }
}

void ParameterPanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawPanelFrame(g, juce::Rectangle<int>(2, 2, std::max(w - 4, 0), std::max(h - 4, 0)).toFloat());
    juce::Rectangle<int> headerArea(4, 4, std::max(w - 8, 0), std::max(h - 8, 0));
    drawSectionHeader(g, headerArea, 3, "RECIPE SETTINGS", {});

    // JUCE paints a component before its children, so these half-transparent cards lie behind the
    // controls. Their fill is about 35 % opaque and their outline 80 %.
    for (const auto& cell : cellBounds)
    {
        g.setColour(TXPalette::panelFill.withAlpha(static_cast<juce::uint8>(0x59)));
        g.fillRoundedRectangle(cell, 4.0f);
        g.setColour(TXPalette::outline.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.drawRoundedRectangle(cell, 4.0f, 1.0f);
    }
}
} // namespace orvo::ui
