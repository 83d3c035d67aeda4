/*
 * Keeps four rows of eight values and edits them one row at a time through the same eight knobs.
 * The row stored for the tab on show may lag behind the knobs, so reads go through getTabValues
 * and a switch stores before it loads. Loading values into the knobs is silent; knob moves, tab
 * switches and the opening are reported to the listeners, who read the values back themselves.
 * resized() works out the chevron and tab rectangles that both painting and hit testing use, so it
 * has to run after a change of state as well as of size.
 */
#include "ui/AdvancedDrawer.h"

#include "model/Parameters.h"
#include "model/Units.h"
#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
const std::array<const char*, AdvancedLabels::numTabs> AdvancedLabels::tabNames { "Tone", "Texture", "Space",
                                                                                   "Rhythm" };

// The row index is also cast to AdvancedGroup in relabelKnobs, so the rows must keep the order of
// that enum, of tabNames and of the arguments of setAllTabValues.
const std::array<std::array<const char*, AdvancedLabels::numKnobs>, AdvancedLabels::numTabs> AdvancedLabels::knobCaptions {
    { { "Pitch Curve", "Filter", "Drive", "Color", "Formant", "Sheen", "Snap", "Low" },
      { "Grain", "Texture", "Size", "Jitter", "Shimmer", "Noise", "Tape", "Smooth" },
      { "Reverb", "Stereo", "Depth", "Delay", "Hall", "Sway", "Spread", "Damp" },
      { "Transient", "Gate", "Swing", "Density", "Ghost", "Hat/Perc", "Stutter", "Tight" } }
};

namespace
{
// Every advanced value shares the range and default of the first.
const juce::String firstValueId = advancedParamId(AdvancedGroup::Tone, 1);

int clampTab(int tab)
{
    return std::clamp(tab, 0, AdvancedLabels::numTabs - 1);
}
} // namespace

AdvancedDrawer::AdvancedDrawer()
{
    for (size_t k = 0; k < knobs.size(); ++k)
        setupKnob(knobs[k], captions[k], AdvancedLabels::knobCaptions[0][k]);
    // What the first knob reads straight after its setup is taken as the default, so this must
    // follow the loop and precede anything that moves a knob. Filling the rows gives hidden tabs a
    // valid value even if setAllTabValues is never called.
    defaultValue = static_cast<float>(knobs[0].getValue());
    for (auto& row : tabValues)
        row.fill(defaultValue);
    // setupKnob binds all eight knobs with the same ID; this gives each one the component ID of
    // its own value in the first tab.
    relabelKnobs();
}

AdvancedDrawer::~AdvancedDrawer() = default;

void AdvancedDrawer::setupKnob(TXSlider& slider, juce::Label& label, const juce::String& caption)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    bindToParameter(slider, firstValueId);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 64, 18);
    // The call names neither the knob nor its value; a listener fetches them with getTabValues.
    slider.onValueChange = [this] { listeners.call([](Listener& l) { l.advancedSettingsChanged(); }); };
    addAndMakeVisible(slider);

    label.setText(caption, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, TXPalette::textSecondary);
    label.setFont(txFont(10.0f));
    addAndMakeVisible(label);
}

// --------------------------------------------------------------------------------------------
void AdvancedDrawer::setOpen()
{
    if (open)
        return;
    open = true;
    // Called directly because the layout depends on open too, and JUCE calls resized() by itself
    // only when the size changes.
    resized();
    repaint();
    if (auto* parent = getParentComponent())
        parent->resized();
    listeners.call([](Listener& l) { l.advancedSettingsChanged(); });
}

void AdvancedDrawer::setCollapsed(bool shouldBeCollapsed)
{
    if (collapsed == shouldBeCollapsed)
        return;
    collapsed = shouldBeCollapsed;
    resized();
    repaint();
    // A set onToggle takes over the parent's relayout, so its owner must do that itself. The
    // listeners are not told, as no value has changed.
    if (onToggle)
        onToggle();
    else if (auto* parent = getParentComponent())
        parent->resized();
}

void AdvancedDrawer::selectTab(int tab)
{
    tab = clampTab(tab);
    if (tab == currentTab)
        return;
    // The order matters: storing writes to the row of currentTab, so it must run before the index
    // moves, and loading reads that row, so it must run after. If a knob is at 0.7 on tab 0 and
    // tab 2 is chosen, row 0 receives the 0.7 before row 2 reaches the knobs.
    storeKnobsIntoTab();
    currentTab = tab;
    loadTabIntoKnobs();
    relabelKnobs();
    repaint();
    listeners.call([](Listener& l) { l.advancedSettingsChanged(); });
}

EightValues AdvancedDrawer::getTabValues(int tab) const
{
    tab = clampTab(tab);
    if (tab != currentTab)
        return tabValues[static_cast<size_t>(tab)];
    EightValues live {};
    for (size_t k = 0; k < knobs.size(); ++k)
        live[k] = static_cast<float>(knobs[k].getValue());
    return live;
}

void AdvancedDrawer::setAllTabValues(const EightValues& tone, const EightValues& texture, const EightValues& space,
                                     const EightValues& rhythm)
{
    tabValues = { tone, texture, space, rhythm };
    // All rows are checked here, the hidden ones too, since those reach the knobs only at a later
    // switch, which does not check again.
    for (auto& row : tabValues)
        for (auto& value : row)
            value = finiteOr(value, defaultValue);
    loadTabIntoKnobs();
}

void AdvancedDrawer::loadTabIntoKnobs()
{
    const auto& row = tabValues[static_cast<size_t>(clampTab(currentTab))];
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k].setValue(row[k], juce::dontSendNotification);
}

void AdvancedDrawer::storeKnobsIntoTab()
{
    // getTabValues reads the knobs, not the stored row, when asked for the current tab; that is
    // what makes this a store.
    tabValues[static_cast<size_t>(clampTab(currentTab))] = getTabValues(currentTab);
}

void AdvancedDrawer::relabelKnobs()
{
    const auto tab = static_cast<size_t>(clampTab(currentTab));
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        // Value numbers in the IDs start at 1 while the knobs count from 0, so knob 0 carries
        // number 1.
        knobs[k].setComponentID(advancedParamId(static_cast<AdvancedGroup>(tab), static_cast<int>(k) + 1));
        captions[k].setText(AdvancedLabels::knobCaptions[tab][k], juce::dontSendNotification);
    }
}

// --------------------------------------------------------------------------------------------
void AdvancedDrawer::resized()
{
    // Until the drawer is opened the chevron and tab rectangles stay empty and contain no point,
    // so clicks find nothing.
    if (!open)
    {
        for (auto* child : getChildren())
            child->setVisible(false);
        return;
    }
    // The children are the knobs and captions. The header is painted, not made of children, so it
    // remains visible while collapsed.
    for (auto* child : getChildren())
        child->setVisible(!collapsed);

    const int w = getWidth(), h = getHeight();
    const int innerW = std::max(0, w - 24);
    const int headerH = std::min(22, std::max(0, h - 16));
    const int rest = std::max(0, h - 16) - headerH;

    const int toggleW = std::min(22, innerW);
    toggleArea = juce::Rectangle<int>(12 + innerW - toggleW, 8, toggleW, headerH).toFloat();

    // The tabs follow 250 px kept for the title, in slots of up to 86 px. When space runs out the
    // later ones shrink: an inner width of 400 leaves 150, giving slots of 86, 64, 0 and 0, and an
    // empty area can be neither seen nor hit.
    int tabX = 12 + std::min(250, innerW);
    int tabsLeft = std::min(360, innerW - std::min(250, innerW));
    for (auto& area : tabAreas)
    {
        const int slot = std::min(86, tabsLeft);
        area = juce::Rectangle<int>(tabX + 4, 9, std::max(0, slot - 8), std::max(0, headerH - 2)).toFloat();
        tabX += slot;
        tabsLeft -= slot;
    }

    if (collapsed)
        return;
    // At a height of 150 the header takes 22 of the 134 px inside the margins, leaving 112; after
    // the 6 px gap, 106 remain, split into 18 for the caption and 88 for the knob.
    const int gap = std::min(6, rest);
    const int top = 8 + headerH + gap;
    const int knobRowH = std::max(0, rest - gap);
    const int captionH = std::min(18, knobRowH);
    const int column = innerW / AdvancedLabels::numKnobs;
    const int captionW = std::max(0, column - 12);
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        // The 18 are the 12 px margin plus half of the 12 px a caption is narrower than its
        // column. At a width of 1000 the columns are 122 px, the captions 110, and a knob of 86
        // starts 12 px into its caption's width, centred below it.
        const int x = 18 + static_cast<int>(k) * column;
        captions[k].setBounds(x, top, captionW, captionH);
        knobs[k].setBounds(x + (captionW - 86) / 2, top + captionH, 86, knobRowH - captionH);
    }
}

void AdvancedDrawer::mouseDown(const juce::MouseEvent& e)
{
    // Tested before the tabs, so the chevron wins wherever both contain the point.
    if (toggleArea.contains(e.position))
    {
        setCollapsed(!collapsed);
        return;
    }
    // Tabs answer while collapsed as well.
    for (size_t i = 0; i < tabAreas.size(); ++i)
        if (tabAreas[i].contains(e.position))
        {
            selectTab(static_cast<int>(i));
            return;
        }
}

// The chevron lights up under the pointer.
void AdvancedDrawer::mouseMove(const juce::MouseEvent& e)
{
    const bool over = toggleArea.contains(e.position);
    // Repaints only when the pointer crosses the edge of the chevron's area, not on each move. The
    // flag serves this comparison alone; paintChevron asks for the pointer position itself.
    if (over != chevronHovered)
    {
        chevronHovered = over;
        repaint(toggleArea.toNearestInt());
    }
}

void AdvancedDrawer::mouseExit(const juce::MouseEvent&)
{
    if (chevronHovered)
    {
        chevronHovered = false;
        repaint(toggleArea.toNearestInt());
    }
}

// --------------------------------------------------------------------------------------------
void AdvancedDrawer::paint(juce::Graphics& g)
{
    if (!open)
        return;
    const int w = getWidth(), h = getHeight();
    drawPanelFrame(g, juce::Rectangle<int>(2, 2, std::max(0, w - 4), std::max(0, h - 4)).toFloat());
    // These sizes repeat innerW and headerH from resized(); change them together or the title
    // drifts away from the tabs.
    paintHeader(g, std::max(0, w - 24), std::min(22, std::max(0, h - 16)));
    paintTabs(g);
    paintChevron(g);
}

void AdvancedDrawer::paintHeader(juce::Graphics& g, int innerWidth, int headerHeight) const
{
    auto rest = drawCardTitle(g, { 12, 8, innerWidth, headerHeight }, 8, "ADVANCED", 92);
    g.setColour(TXPalette::textMuted);
    g.setFont(txFont(11.0f));
    g.drawText("Fine-tune your sound", rest.removeFromLeft(130), juce::Justification::centredLeft, true);
}

void AdvancedDrawer::paintTabs(juce::Graphics& g) const
{
    g.setFont(txFont(10.0f));
    for (size_t i = 0; i < tabAreas.size(); ++i)
    {
        const auto area = tabAreas[i];
        const bool selected = static_cast<int>(i) == currentTab;
        g.setColour(selected ? TXPalette::accent.withAlpha(0.32f) : TXPalette::panelFill.withAlpha(0.45f));
        g.fillRoundedRectangle(area, 4.0f);
        g.setColour(selected ? TXPalette::accent : TXPalette::outline.withAlpha(0.7f));
        g.drawRoundedRectangle(area, 4.0f, selected ? 1.4f : 1.0f);
        g.setColour(selected ? TXPalette::textPrimary : TXPalette::textSecondary);
        g.drawText(AdvancedLabels::tabNames[i], area, juce::Justification::centred, true);
    }
}

void AdvancedDrawer::paintChevron(juce::Graphics& g) const
{
    const auto centre = toggleArea.getCentre();
    // The y axis points down, so +2.5 puts the middle point 5 px below the two ends and -2.5 puts
    // it 5 px above them.
    const float tip = collapsed ? -2.5f : 2.5f; // pointing up while collapsed, down while open
    juce::Path chevron;
    chevron.startNewSubPath(centre.x - 5.0f, centre.y - tip);
    chevron.lineTo(centre.x, centre.y + tip);
    chevron.lineTo(centre.x + 5.0f, centre.y - tip);
    const bool hovered = toggleArea.contains(getMouseXYRelative().toFloat());
    g.setColour(hovered ? TXPalette::accent : TXPalette::textSecondary);
    g.strokePath(chevron, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace orvo::ui
