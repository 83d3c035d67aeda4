/*
 * Builds the view's child components, places them by hand and paints the header and footer texts
 * that no child draws. The constructor fixes the stacking order and connects the help button, the
 * advanced button and the drawer. The setters store a state and then lay out or repaint. The
 * layout reads three states (the loop engine flag, the visibility of the variation cards and the
 * collapsed state of the drawer), so a change to one of them has to be followed by `resized()`.
 */
#include "ui/MainView.h"

#include "model/Parameters.h"
#include "resources/Resources.h"
#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
namespace
{
// Gives null when the resource is missing or empty, or when JUCE cannot read it as an image.
// `paintHeader` then leaves the logo out and the title text moves left into its place.
std::unique_ptr<juce::Drawable> loadLogo()
{
    int size = 0;
    const char* data = getNamedResource("Logo_WhiteOrangeFull_svg", size);
    // Tested before the cast below, which would turn a negative size into a huge one.
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
}
} // namespace

MainView::MainView() : logo(loadLogo())
{
    bindToParameter(outputLevelSlider, ParamIds::outputGain);
    outputLevelSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    outputLevelSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 44, 22);
    outputLevelSlider.setTooltip("Preview output level. Exported WAV loudness is independent of this audition control.");

    recipeBox.setTextWhenNothingSelected("INIT / CURRENT RECIPE");
    helpButton.setTooltip("Open Orvo help");
    reanalyseButton.setColour(juce::TextButton::buttonColourId, TXPalette::panelFill);
    loadSampleButton.setColour(juce::TextButton::buttonColourId, TXPalette::panelFill);
    menuButton.setTooltip("Quality, export and recipe settings");
    // The cast picks the overload that counts alpha from 0 to 255; 217 is about 85 % opaque.
    menuButton.setColour(juce::TextButton::buttonColourId, TXPalette::controlFill.withAlpha(static_cast<juce::uint8>(217)));
    menuButton.setColour(juce::TextButton::textColourOffId, TXPalette::textPrimary);

    // Back to front. Every button comes before the panels and the overlays, so that no button
    // can paint or take a click above a shown overlay.
    for (auto* button : { &prevPresetButton, &nextPresetButton, &slotAButton, &slotBButton, &copySlotButton,
                          &helpButton, &advancedButton, &reanalyseButton, &loadSampleButton, &menuButton })
        addAndMakeVisible(button);
    addAndMakeVisible(outputLevelSlider);
    addAndMakeVisible(recipeBox);
    // Added hidden and behind the panels that follow, so showing it also takes a `toFront`.
    addChildComponent(helpOverlay);
    for (auto* panel : std::initializer_list<juce::Component*> { &dropZone, &analysisStrip, &targetSelector,
                                                                 &parameterPanel, &loopEnginePanel, &waveformDisplay,
                                                                 &previewPlayer, &actionBar, &advancedDrawer })
        addAndMakeVisible(panel);
    // Starts hidden; `refreshVariationsButton` below reads that visibility, so it has to come
    // after this line.
    addChildComponent(variationsPanel);
    addChildComponent(progressOverlay);
    // While shown, this overlay lies over the whole view, so dropped files land on it and not on
    // the drop zone below; the zone is handed over as their destination.
    progressOverlay.relayFileDropsTo(dropZone, dropZone);
    refreshVariationsButton();

    helpButton.onClick = [this]
    {
        helpOverlay.setVisible(true);
        // Visibility alone would leave the overlay under the panels. JUCE gives keyboard focus
        // only to a component that is on screen, hence the `isShowing` test for a view without a
        // window.
        helpOverlay.toFront(true);
        if (isShowing())
            helpOverlay.grabKeyboardFocus();
    };
    // The collapsed state is passed as the wanted open state, which makes the click a toggle: a
    // collapsed drawer opens, an open one collapses.
    advancedButton.onClick = [this] { setAdvancedOpen(advancedDrawer.isCollapsed()); };

    advancedDrawer.setOpen();
    advancedDrawer.onToggle = [this] { advancedToggled(); };
    // The button is set from the drawer here and after each change, so the drawer holds the state
    // and the button only mirrors it.
    advancedButton.setToggleState(!advancedDrawer.isCollapsed(), juce::dontSendNotification);
}

MainView::~MainView() = default;

void MainView::setReadouts(const juce::String& bpm, const juce::String& key, const juce::String& quality)
{
    bpmText = bpm;
    keyText = key;
    qualityText = quality;
    repaint();
}

void MainView::setLoopEngineVisible(bool visible)
{
    // The layout reads this flag, not the panel's visibility, so both are set together. The view's
    // own size does not change, so JUCE would not call `resized()` by itself.
    loopEngineVisible = visible;
    loopEnginePanel.setVisible(visible);
    resized();
}

void MainView::setVariationsVisible(bool visible)
{
    // Visibility comes first, because both the button refresh and the layout read it back from the
    // panel.
    variationsPanel.setVisible(visible);
    actionBar.setVariationsToggle(visible);
    refreshVariationsButton();
    resized();
}

void MainView::setVariationsAvailable(bool available)
{
    variationsAvailable = available;
    refreshVariationsButton();
}

void MainView::refreshVariationsButton()
{
    // With the cards open and nothing available, this gives false || true and the button stays
    // enabled. Closing them runs this again with false || false, which disables it.
    actionBar.setVariationsEnabled(variationsAvailable || variationsPanel.isVisible());
}

void MainView::setAdvancedOpen(bool open)
{
    advancedDrawer.setOpen();
    advancedDrawer.setCollapsed(!open);
    // Sent silently: a notification would count as a click, run `onClick` and toggle the drawer
    // again.
    advancedButton.setToggleState(open, juce::dontSendNotification);
    resized();
    repaint();
}

// The reverse path of `setAdvancedOpen`: the drawer has changed by itself, so its state is copied
// to the button and the rows are laid out for its new height.
void MainView::advancedToggled()
{
    advancedButton.setToggleState(!advancedDrawer.isCollapsed(), juce::dontSendNotification);
    resized();
    repaint();
}

juce::String MainView::getReadoutText() const
{
    // Only the quality is put in capitals. The initial values give "BPM 138  Host   |   KEY Auto
    // |   NORMAL".
    return "BPM " + bpmText + "   |   KEY " + keyText + "   |   " + qualityText.toUpperCase();
}

// --------------------------------------------------------------------------------------------
void MainView::paint(juce::Graphics& g)
{
    g.fillAll(TXPalette::background);
    paintHeader(g, { 0, 0, getWidth(), std::min(64, getHeight()) });
    paintFooter(g);
}

void MainView::paintHeader(juce::Graphics& g, juce::Rectangle<int> header)
{
    const int w = header.getWidth(), headerH = header.getHeight();
    drawPanelFrame(g, juce::Rectangle<int>(3, 4, std::max(0, w - 6), std::max(0, headerH - 8)).toFloat());
    // The accent line runs from 12 to w - 12 and is skipped when that leaves no width. In a header
    // 64 high it lies at y = 59, the last row of the frame.
    if (w - 12 > 12)
    {
        g.setColour(TXPalette::accent.withAlpha(static_cast<juce::uint8>(173)));
        g.fillRect(12, headerH - 5, w - 24, 1);
    }

    const int textH = std::max(0, headerH - 20);
    // Starts at x = 17 and is at most 440 wide, the same strip that `layOutHeader` keeps free of
    // buttons; change both together. With a logo it divides into 234 for the logo, 14 and 16
    // around the divider, 76 for the name and 100 for the two small lines.
    juce::Rectangle<int> title(17, 10, std::min(440, std::max(0, w - 34)), textH);
    if (logo != nullptr)
        logo->drawWithin(g, title.removeFromLeft(std::min(title.getWidth(), 234)).toFloat(),
                         juce::RectanglePlacement::centred, 1.0f);

    title.removeFromLeft(14);
    if (headerH - 17 > 17)
    {
        g.setColour(TXPalette::outline);
        g.fillRect(title.getX(), 17, 1, headerH - 34);
    }
    title.removeFromLeft(16);

    g.setColour(TXPalette::textPrimary);
    g.setFont(txFont(26.0f, true));
    g.drawText("ORVO", title.removeFromLeft(76), juce::Justification::centredLeft, false);

    g.setColour(TXPalette::textSecondary);
    g.setFont(txFont(11.0f));
    // Centres two lines of 14 in the text height: for a header of 64, textH is 44 and the lines
    // start at 18 and 32.
    const int firstLine = 10 + (textH - 28) / 2;
    g.drawText("SOUND", title.getX(), firstLine, title.getWidth(), 14, juce::Justification::centredLeft, true);
    g.drawText("DESIGN", title.getX(), firstLine + 14, title.getWidth(), 14, juce::Justification::centredLeft, true);
}

void MainView::paintFooter(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int footerH = std::min(h, 42);
    g.setColour(TXPalette::textSecondary);
    g.setFont(txFont(11.0f));
    // The caption fills the first 110 of the right-hand 360 pixels and so ends where the 250 wide
    // fader cell of `resized()` begins: at a width of 1280 it covers 920 to 1030.
    g.drawText("PREVIEW LEVEL", w - std::min(w, 360), h - footerH, std::min({ w, 360, 110 }), footerH,
               juce::Justification::centred, true);

    g.setFont(txFont(12.0f));
    // Stops short of the caption: at a width of 1280 the readout covers 16 to 884.
    g.drawText(getReadoutText(), 16, h - footerH, std::max(0, std::max(0, w - 380) - 32), footerH,
               juce::Justification::centred, true);
}

// --------------------------------------------------------------------------------------------
void MainView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int headerH = std::min(64, h);
    layOutHeader(headerH);
    layOutBody(headerH);

    const int faderCell = std::min(250, w), footerH = std::min(42, h);
    outputLevelSlider.setBounds(w - faderCell + 12, h - footerH + 2, std::max(0, faderCell - 24),
                                std::max(0, footerH - 4));
    // Both overlays get their bounds even while hidden, so showing one needs no new layout.
    progressOverlay.setBounds(getLocalBounds());
    helpOverlay.setBounds(getLocalBounds());
}

void MainView::layOutHeader(int headerH)
{
    juce::Rectangle<int> row(17, 12, std::max(0, getWidth() - 34), std::max(0, headerH - 24));
    row.removeFromLeft(440); // the title, painted
    prevPresetButton.setBounds(row.removeFromLeft(34).reduced(2));

    // The right-hand group has a fixed width: 34 + 8 for the next button and its gap, 311 for the
    // five cells, which leaves 76 for the menu button. The recipe box between the two groups takes
    // all extra window width.
    auto group = row.removeFromRight(429);
    nextPresetButton.setBounds(group.removeFromLeft(34).reduced(2));
    group.removeFromLeft(8);
    const std::pair<juce::TextButton*, int> cells[] { { &slotAButton, 45 }, { &slotBButton, 45 }, { &copySlotButton, 64 },
                                                      { &helpButton, 45 }, { &advancedButton, 112 } };
    for (const auto& [button, width] : cells)
        button->setBounds(group.removeFromLeft(width).reduced(3));
    menuButton.setBounds(group.reduced(3));

    recipeBox.setBounds(row.reduced(3));
}

void MainView::layOutBody(int headerH)
{
    const int bodyW = std::max(0, getWidth() - 24);
    // Reaches down to the window's bottom edge, footer included; the waveform height below keeps
    // the footer free.
    juce::Rectangle<int> body(12, headerH, bodyW, std::max(0, getHeight() - headerH));

    // Source row: the source buttons above the analysis strip, the drop zone beside them.
    const int sourceH = body.removeFromTop(160).getHeight();
    const int stripH = std::min(38, sourceH);
    juce::Rectangle<int> sourceButtons(12 + bodyW - std::min(bodyW, 270), headerH, std::min(bodyW, 270), stripH);
    loadSampleButton.setBounds(sourceButtons.removeFromRight(128).reduced(3));
    reanalyseButton.setBounds(sourceButtons.removeFromRight(124).reduced(3));
    // Multiplied before dividing, since 34 / 100 is 0 in integers. A body of 1256 gives the strip
    // column 427 and the drop zone column 829.
    const int stripW = std::min(bodyW, bodyW * 34 / 100);
    const int leftW = bodyW - stripW;
    // With the full 160 high row the two 38s cancel out: the zone starts at the header's lower
    // edge and is 160 high, while the strip starts 38 lower, under the buttons.
    const int zoneH = std::max(0, sourceH - stripH + 38);
    dropZone.setBounds(12, headerH + stripH - 38, leftW - std::min(6, leftW), zoneH);
    analysisStrip.setBounds(12 + leftW + 2, headerH + stripH, std::max(0, stripW - 4),
                            std::max(0, std::max(0, zoneH - 34) - 8));

    body.removeFromTop(6);
    targetSelector.setBounds(body.removeFromTop(166));

    body.removeFromTop(6);
    auto recipeRow = body.removeFromTop(204);
    if (loopEngineVisible)
    {
        parameterPanel.setBounds(recipeRow.removeFromLeft(std::min(bodyW, bodyW * 52 / 100)));
        recipeRow.removeFromLeft(6);
        loopEnginePanel.setBounds(recipeRow);
    }
    else
    {
        parameterPanel.setBounds(recipeRow);
        // Emptied so that the hidden panel keeps no stale bounds under the widened parameter
        // panel.
        loopEnginePanel.setBounds({});
    }

    // The waveform takes what the rows below leave: the player, the action bar, the drawer,
    // the variation cards when shown, their gaps and the footer.
    body.removeFromTop(6);
    const bool variationsShown = variationsPanel.isVisible();
    // Must agree with the heights the drawer needs in its two states.
    const int drawerH = advancedDrawer.isCollapsed() ? 44 : 148;
    const int rest = body.getHeight();
    // Of the 170, 125 go to the player, the action bar and the gaps, 42 to the footer, and 3 are
    // spare; the cards add 60 + 6. At a height of 1110, `rest` is 498, so an open drawer without
    // cards leaves 180 and with cards 114. The minimum of 90 matters only in a lower view.
    waveformDisplay.setBounds(
        body.removeFromTop(std::min(rest, std::max(90, rest - (variationsShown ? 66 : 0) - drawerH - 170))));
    body.removeFromTop(3);
    previewPlayer.setBounds(body.removeFromTop(46));
    body.removeFromTop(6);
    if (variationsShown)
    {
        variationsPanel.setBounds(body.removeFromTop(60));
        body.removeFromTop(6);
    }
    actionBar.setBounds(body.removeFromTop(64));
    body.removeFromTop(6);
    advancedDrawer.setBounds(body.removeFromTop(drawerH));
}
} // namespace orvo::ui
