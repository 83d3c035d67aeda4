/*
 * Draws buttons, combo boxes, labels, sliders, alerts, panel frames, headers and meters in one
 * palette. The constructor fills the colour table that the framework and the drawing methods read
 * back through findColour. Knobs and faders are pictures cut from two film strips, which
 * SharedFilmStrips starts decoding on a background thread at construction. The first slider that
 * needs a strip waits for that decoding if necessary, and the look and feel then keeps the image.
 * The free functions at the end turn a slider position or level into a frame index, segment count
 * or target rectangle, apart from any graphics context.
 */
#include "ui/TXLookAndFeel.h"

#include "model/Units.h"
#include "resources/Resources.h"

#include <cmath>

namespace orvo::ui
{
namespace
{
// Text renders the same on every machine only when the default sans-serif is one known
// typeface; the framework would otherwise take the first of several it likes that happens to
// be installed. The framework resolves typefaces through its default look and feel.
constexpr const char* windowTypeface = "DejaVu Sans";

void pinDefaultSansSerif()
{
    // The check leaves the framework's own choice in place on a machine without this typeface. The
    // name goes to the default look and feel rather than to the object being built, so it affects
    // the whole process.
    if (juce::Font::findAllTypefaceNames().contains(windowTypeface))
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName(windowTypeface);
}

juce::Image decodeStrip(const char* data, int size)
{
    // A missing or tiny resource gives a null image, the same result as data the image loader
    // cannot read, so callers have one failure to test for.
    if (data == nullptr || size <= 4)
        return {};
    return juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
}

// Scales one frame of a vertical strip into the destination. The source always starts at x 0, and
// frameY is the pixel row of the frame's top edge, not its index.
void drawStripFrame(juce::Graphics& g, const juce::Image& strip, juce::Rectangle<int> destination, int frameY,
                    int frameWidth, int frameHeight, bool disabled, bool highQuality)
{
    // Opacity and resampling quality belong to the graphics context, so they are restored on
    // return and do not leak into whatever is drawn next.
    juce::Graphics::ScopedSaveState state(g);
    // Images are drawn with the context's current opacity, so the enabled case must set 1.0 too;
    // otherwise a translucent colour set earlier would fade the picture.
    g.setOpacity(disabled ? 0.35f : 1.0f);
    if (highQuality)
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(strip, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(), 0,
                frameY, frameWidth, frameHeight);
}

// Takes two rectangles because a panel fills its whole area but strokes its outline half a pixel
// further in; controls pass the same one twice.
void fillAndOutline(juce::Graphics& g, juce::Rectangle<float> fillArea, juce::Rectangle<float> outlineArea,
                    float radius)
{
    g.setColour(TXPalette::controlFill);
    g.fillRoundedRectangle(fillArea, radius);
    g.setColour(TXPalette::outline);
    g.drawRoundedRectangle(outlineArea, radius, 1.0f);
}

// A field that cannot be edited: its body and outline as faint as a disabled button's.
void drawDisabledBox(juce::Graphics& g, juce::Rectangle<float> box, float radius)
{
    g.setColour(TXPalette::controlFill.withAlpha(0.32f));
    g.fillRoundedRectangle(box, radius);
    g.setColour(TXPalette::outline.withAlpha(0.35f));
    g.drawRoundedRectangle(box, radius, 1.0f);
}

// Width of a rectangle shrunk by `by` pixels, never below 0.
float shrunk(float size, float by)
{
    // Keeps a control narrower than its margins from producing a negative size: 1 pixel shrunk by
    // 2 gives 0.
    return std::max(0.0f, size - by);
}
/** Draws a text in one call per line: the framework's one-line text drawing would show a line
    break as a glyph. The lines stand one under the other as a block that the justification
    places in the area, each line justified on its own and ending in an ellipsis when it does
    not fit; a text without a break fills the whole area. */
void drawTextLines(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Justification justification)
{
    const auto lines = juce::StringArray::fromLines(text);
    // An empty text yields no lines at all and takes this path as well, so the block below has at
    // least two lines.
    if (lines.size() <= 1)
    {
        g.drawText(text, area, justification, true);
        return;
    }
    const int lineHeight = juce::roundToInt(g.getCurrentFont().getHeight()) + 2;
    // With a font height of 13 a line takes 15 pixels, so two lines make a block of 30; centred in
    // an area 40 high it starts 5 pixels down. In an area only 24 high the block is cut to 24, and
    // the second line gets the remaining 9.
    const juce::Rectangle<int> blockSize(area.getWidth(), std::min(area.getHeight(), lineHeight * lines.size()));
    auto block = justification.appliedToRectangle(blockSize, area);
    // The vertical part of the justification was used up in placing the block; inside its own
    // strip a line is just centred vertically.
    const juce::Justification eachLine(justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (const auto& line : lines)
        g.drawText(line, block.removeFromTop(lineHeight), eachLine, true);
}
} // namespace

// --------------------------------------------------------------------------------------------
SharedFilmStrips::Strips SharedFilmStrips::decodeBoth()
{
    int knobSize = 0;
    // This call writes knobSize, so it has to finish before decodeStrip is given the size.
    const char* knobData = getNamedResource("big_knob_png", knobSize);
    return { decodeStrip(knobData, knobSize),
             decodeStrip(embedded::fader_horizontal_png, embedded::fader_horizontal_pngSize) };
}

SharedFilmStrips::SharedFilmStrips()
{
    // If std::async throws, the assignment does not happen and the future stays without a state,
    // which decoded() recognises through valid().
    try
    {
        decoding = std::async(std::launch::async, decodeBoth);
    }
    catch (...)
    {
        // No thread to be had: the first drawing decodes them.
    }
}

// The future of std::async waits for the decoding, so none outlives the strips.
SharedFilmStrips::~SharedFilmStrips() = default;

// The first call takes the background result, waiting if it is not ready, or decodes on the
// calling thread when there was no background task. Later calls return the stored strips. There is
// no lock here, so callers must not run this concurrently on one object.
const SharedFilmStrips::Strips& SharedFilmStrips::decoded()
{
    if (strips)
        return *strips;
    try
    {
        // A future's get() works once, so its result must be stored. It also rethrows an exception
        // from the decoding thread, which lands in the handler below together with one from a
        // direct decodeBoth().
        strips = decoding.valid() ? decoding.get() : decodeBoth();
    }
    catch (...)
    {
        strips = Strips {}; // no memory for them: knobs and faders are drawn without
    }
    // Set on both paths by now: a failed decoding leaves empty strips, so it is not tried again at
    // the next drawing.
    return *strips;
}

const juce::Image& SharedFilmStrips::knob()
{
    return decoded().knob;
}

const juce::Image& SharedFilmStrips::fader()
{
    return decoded().fader;
}

// --------------------------------------------------------------------------------------------
TXLookAndFeel::TXLookAndFeel()
{
    pinDefaultSansSerif();

    // These are defaults: a colour set on a component itself takes precedence, which is what
    // setButtonColour relies on.
    setColour(juce::ResizableWindow::backgroundColourId, TXPalette::background);
    setColour(juce::TextButton::buttonColourId, TXPalette::controlFill);
    setColour(juce::TextButton::textColourOnId, TXPalette::textPrimary);
    setColour(juce::TextButton::textColourOffId, TXPalette::textPrimary);
    setColour(juce::ComboBox::backgroundColourId, TXPalette::controlFill);
    setColour(juce::ComboBox::textColourId, TXPalette::textPrimary);
    setColour(juce::ComboBox::outlineColourId, TXPalette::outline);
    setColour(juce::Label::textColourId, TXPalette::textPrimary);
    setColour(juce::Slider::thumbColourId, TXPalette::accent);
    setColour(juce::Slider::trackColourId, TXPalette::panelFill);
    setColour(juce::Slider::backgroundColourId, TXPalette::controlFill);
    setColour(juce::PopupMenu::backgroundColourId, TXPalette::controlFill);
    setColour(juce::PopupMenu::textColourId, TXPalette::textPrimary);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, TXPalette::accent);
    setColour(juce::PopupMenu::highlightedTextColourId, TXPalette::textPrimary);
    usePaletteForFrameworkParts();
}

// Parts the framework draws itself would otherwise show its own blue-greys: a toggled button
// without an on-colour of its own, scroll bars, tooltips, value boxes being edited and alerts.
void TXLookAndFeel::usePaletteForFrameworkParts()
{
    // The same as the untoggled colour, because drawButtonBackground marks the toggled state
    // itself with a brighter fill, a halo and an accent outline.
    setColour(juce::TextButton::buttonOnColourId, TXPalette::controlFill);
    setColour(juce::ScrollBar::thumbColourId, TXPalette::outline);
    setColour(juce::TooltipWindow::backgroundColourId, TXPalette::controlFill);
    setColour(juce::TooltipWindow::textColourId, TXPalette::textPrimary);
    setColour(juce::TooltipWindow::outlineColourId, TXPalette::outline);
    setColour(juce::Slider::textBoxTextColourId, TXPalette::textPrimary);
    setColour(juce::Slider::textBoxHighlightColourId, TXPalette::accent.withAlpha(0.4f));
    setColour(juce::Slider::textBoxOutlineColourId, TXPalette::outline);
    setColour(juce::Label::textWhenEditingColourId, TXPalette::textPrimary);
    setColour(juce::TextEditor::backgroundColourId, TXPalette::controlFill);
    setColour(juce::TextEditor::textColourId, TXPalette::textPrimary);
    setColour(juce::TextEditor::highlightColourId, TXPalette::accent.withAlpha(0.4f));
    setColour(juce::TextEditor::highlightedTextColourId, TXPalette::textPrimary);
    setColour(juce::TextEditor::outlineColourId, TXPalette::outline);
    setColour(juce::TextEditor::focusedOutlineColourId, TXPalette::accent);
    setColour(juce::CaretComponent::caretColourId, TXPalette::textPrimary);
    setColour(juce::AlertWindow::backgroundColourId, TXPalette::controlFill);
    setColour(juce::AlertWindow::textColourId, TXPalette::textPrimary);
    setColour(juce::AlertWindow::outlineColourId, TXPalette::outline);
}

namespace
{
// The column the framework keeps free left of an alert's text, and the top of that text.
constexpr int alertIconColumn = 80;
// Shared by the icon and the text in drawAlertBox, so their tops stay level.
constexpr int alertTextTop = 30;

// A warning triangle or a round sign in the palette, its character punched out.
void drawAlertIcon(juce::Graphics& g, juce::MessageBoxIconType type, juce::Rectangle<float> area)
{
    juce::Path icon;
    const bool warning = type == juce::MessageBoxIconType::WarningIcon;
    if (warning)
    {
        icon.addTriangle(area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                         area.getBottom());
        // Rounding comes before the sign is added, so it changes the triangle's corners and leaves
        // the character's outline sharp.
        icon = icon.createPathWithRoundedCorners(4.0f);
    }
    else
    {
        icon.addEllipse(area);
    }
    // Any type other than warning and info gets a question mark; drawAlertBox does not call this
    // for an alert without an icon.
    const char sign = warning ? '!' : type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
    juce::GlyphArrangement glyph;
    // A triangle is widest at its base, so its sign is centred lower. In a 40 pixel area the
    // sign's box starts 6 pixels down and is 34 high, which puts its centre at 23 instead of 20.
    glyph.addFittedText(txFont(area.getHeight() * 0.6f, true), juce::String::charToString(sign), area.getX(),
                        area.getY() + (warning ? area.getHeight() * 0.15f : 0.0f), area.getWidth(),
                        area.getHeight() * (warning ? 0.85f : 1.0f), juce::Justification::centred, 1);
    glyph.createPath(icon);
    // The character now lies in the same path as the shape. With even-odd filling, the area
    // covered by both is left out, so the background shows through the sign.
    icon.setUsingNonZeroWinding(false);
    g.setColour(warning ? TXPalette::danger : TXPalette::textSecondary);
    g.fillPath(icon);
}
} // namespace

// The framework draws the icon as a large watermark that runs off the box's top-left corner and
// under the text; here it stands whole in the column left of the text, at the text's top.
void TXLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                 juce::TextLayout& textLayout)
{
    constexpr float corner = 4.0f;
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    // The 2 pixel line is centred on the window's edge, so half of it falls outside the bounds.
    // The interior starts 1 pixel in, right beside the visible half.
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), corner, 2.0f);
    const auto inner = alert.getLocalBounds().reduced(1);
    // Holds for the rest of the method, so the fill, the icon and the text cannot paint over the
    // outline.
    g.reduceClipRegion(inner);
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(inner.toFloat(), corner);

    int iconSpace = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        constexpr float iconSize = 40.0f;
        // Centres the icon in its column: with the interior starting at x 1, the icon's left edge
        // is at 1 + (80 - 40) / 2 = 21.
        drawAlertIcon(g, alert.getAlertType(),
                      { inner.getX() + (alertIconColumn - iconSize) / 2.0f, static_cast<float>(alertTextTop), iconSize,
                        iconSize });
        iconSpace = alertIconColumn;
    }
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    const juce::Rectangle<int> text(inner.getX() + iconSpace, alertTextTop, inner.getWidth(),
                                    inner.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw(g, text.toFloat());
}

// Lets go of the two images in the body, which runs before any member is destroyed.
TXLookAndFeel::~TXLookAndFeel()
{
    faderStrip = {};
    knobStrip = {};
}

// Paints from back to front: halo, body, sheen, outline. For the fill, disabled wins over pressed
// and pressed over hovered, while the toggled state lightens the base beneath all three.
void TXLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& base,
                                         bool highlighted, bool down)
{
    const float bw = shrunk(static_cast<float>(button.getWidth()), 2.0f);
    const float bh = shrunk(static_cast<float>(button.getHeight()), 2.0f);
    const juce::Rectangle<float> bounds(1.0f, 1.0f, bw, bh);
    const bool enabled = button.isEnabled();
    const bool toggled = button.getToggleState();

    const auto c = toggled ? base.brighter(0.12f) : base;
    auto fill = c;
    if (!enabled)
        fill = c.withAlpha(0.32f);
    else if (down)
        fill = c.darker(0.12f);
    else if (highlighted)
        fill = toggled ? c.brighter(0.12f) : c.brighter(0.1f);

    if (enabled && toggled)
    {
        g.setColour(TXPalette::accent.withAlpha(highlighted ? 0.45f : 0.32f));
        // Reaches the same distance past all four sides: for a button 100 wide, bw is 98 and the
        // halo runs from -1.5 to 101.5. It is drawn first so that the body covers its middle.
        g.fillRoundedRectangle(-1.5f, -1.5f, bw + 5.0f, bh + 5.0f, 8.0f);
    }

    // Both end points share the same x, so the gradient runs straight down, from lighter at the
    // top to darker at the bottom.
    g.setGradientFill(juce::ColourGradient(fill.brighter(0.1f), 1.0f, 1.0f, fill.darker(0.16f), 1.0f, 1.0f + bh, false));
    g.fillRoundedRectangle(bounds, 6.0f);

    if (enabled && !down)
    {
        g.setColour(juce::Colours::white.withAlpha(toggled ? 0.1f : 0.05f));
        // A light sheen over the upper part, left out while the button is pressed. With bh 28 it
        // is 12.6 high; with bh 6 the limit bh - 4 takes over and it is 2 high, so it stays inside
        // the body.
        g.fillRoundedRectangle(3.0f, 3.0f, shrunk(bw, 4.0f), std::min(shrunk(bh, 4.0f), 0.45f * bh), 3.6f);
    }

    if (enabled)
        g.setColour(toggled ? TXPalette::accent.brighter(0.2f) : TXPalette::outline);
    else
        g.setColour(TXPalette::outline.withAlpha(0.35f));
    g.drawRoundedRectangle(bounds, 6.0f, toggled ? 1.4f : 1.0f);
}

// Hover and press do not change the caption. A toggled button's text is plain white here, whatever
// its textColourOnId says.
void TXLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(txFont(TXPalette::labelFontSize));
    if (!button.isEnabled())
        g.setColour(TXPalette::textDim);
    else if (button.getToggleState())
        g.setColour(juce::Colours::white);
    else
        g.setColour(button.findColour(juce::TextButton::textColourOffId));

    // A caption with a line break is a title and a subtitle.
    drawTextLines(g, button.getButtonText(), button.getLocalBounds(), juce::Justification::centred);
}

void TXLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                 juce::ComboBox& box)
{
    const juce::Rectangle<float> area(1.0f, 1.0f, shrunk(static_cast<float>(width), 2.0f),
                                      shrunk(static_cast<float>(height), 2.0f));
    fillAndOutline(g, area, area, 4.0f);

    // A box without this property gives a void value, which converts to false. Changing a property
    // does not repaint a component, so the code that sets it has to ask for the repaint.
    if (static_cast<bool>(box.getProperties()[recipeDirtyProperty]))
    {
        g.setColour(TXPalette::accent);
        g.setFont(txFont(TXPalette::dirtyMarkFontSize));
        // Sits left of the arrow: in a box 120 wide the mark occupies 82 to 96 and the arrow 100
        // to 106.
        g.drawText("*", juce::Rectangle<int>(width - 38, 0, 14, height), juce::Justification::centred, false);
    }

    const float w = static_cast<float>(width), mid = static_cast<float>(height) * 0.5f;
    juce::Path arrow;
    arrow.addTriangle(w - 20.0f, mid - 3.0f, w - 14.0f, mid - 3.0f, w - 17.0f, mid + 3.0f);
    g.setColour(TXPalette::textSecondary);
    g.fillPath(arrow);
}

// Fills the whole label with its background but keeps the text inside the label's border. Line
// breaks in the text are honoured through drawTextLines.
void TXLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    const auto textArea = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    g.setFont(getLabelFont(label));
    // A disabled control's captions and value read as disabled, like its buttons.
    g.setColour(label.isEnabled() ? label.findColour(juce::Label::textColourId) : TXPalette::textDim);
    drawTextLines(g, label.getText(), textArea, label.getJustificationType());
}

// The label's own font is not consulted, so setting one on a label does not change how it is drawn
// here.
juce::Font TXLookAndFeel::getLabelFont(juce::Label&)
{
    return txFont(TXPalette::labelFontSize);
}

// A bar gets just its box, with no mark for the value. Other styles reaching this method are drawn
// as a horizontal fader from the strip.
void TXLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                     float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar)
    {
        // The half pixel puts the centre of the 1 pixel outline in the middle of a pixel, so the
        // line comes out sharp instead of spread over two.
        const juce::Rectangle<float> box(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f,
                                         shrunk(static_cast<float>(width), 1.0f), shrunk(static_cast<float>(height), 1.0f));
        if (slider.isEnabled())
            fillAndOutline(g, box, box, 4.0f);
        else
            drawDisabledBox(g, box, 4.0f); // e.g. the tempo while it follows the host: not editable
        return;
    }

    if (!faderLoadTried)
    {
        // A flag rather than a test for a null image, because null is also the lasting result of a
        // failed decoding.
        faderLoadTried = true;
        faderStrip = sharedStrips->fader();
    }
    if (faderStrip.isNull())
        return;

    // Here sliderPos is a pixel coordinate within the slider's area, unlike the proportion that
    // drawRotarySlider receives.
    const int frame = faderFrameIndex(sliderPos, x, width);
    drawStripFrame(g, faderStrip, faderDestination(x, y, width, height), frame * filmstrip::faderFrameHeight,
                   filmstrip::faderFrameWidth, filmstrip::faderFrameHeight, !slider.isEnabled(), false);
}

void TXLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                     float, juce::Slider& slider)
{
    if (!knobLoadTried)
    {
        knobLoadTried = true;
        knobStrip = sharedStrips->knob();
    }
    // Must stay ahead of the frame arithmetic: a null image has width 0, and the height is divided
    // by the width below.
    if (knobStrip.isNull())
        return;

    // Knob frames are square, so the strip's width is also the frame height and the frame count
    // follows from the image. A strip 100 wide and 10100 high has 101 frames; position 0.25 then
    // picks frame 25, whose top is at row 2500.
    const int f = knobStrip.getWidth();
    const int frame = filmStripFrame(position, knobStrip.getHeight() / f - 1);
    drawStripFrame(g, knobStrip, knobDestination(x, y, width, height), frame * f, f, f, !slider.isEnabled(), true);
}

// --------------------------------------------------------------------------------------------
void drawPanelFrame(juce::Graphics& g, juce::Rectangle<float> r)
{
    // The fill covers the full rectangle, while the line runs half a pixel inside it so that its
    // outer edge meets the panel's edge.
    const juce::Rectangle<float> edge(r.getX() + 0.5f, r.getY() + 0.5f, shrunk(r.getWidth(), 1.0f),
                                      shrunk(r.getHeight(), 1.0f));
    fillAndOutline(g, r, edge, 8.0f);
}

// Works on a copy of the row and returns what is left to the right of the title. From a row 300
// wide with a titleWidth of 120, the number takes 14 and the caller gets back 166.
juce::Rectangle<int> drawCardTitle(juce::Graphics& g, juce::Rectangle<int> row, int number, const juce::String& title,
                                   int titleWidth)
{
    g.setColour(TXPalette::accent);
    g.setFont(txFont(13.0f, true));
    g.drawText(juce::String(number), row.removeFromLeft(14), juce::Justification::centredLeft, false);

    auto titleFont = txFont(13.0f, true);
    titleFont.setExtraKerningFactor(TXPalette::headerKerning);
    g.setColour(TXPalette::textPrimary);
    g.setFont(titleFont);
    g.drawText(title, row.removeFromLeft(titleWidth), juce::Justification::centredLeft, false);
    return row;
}

// Sets both states alike, so toggling the button does not swap its base colour;
// drawButtonBackground adds the toggled look on top.
void setButtonColour(juce::TextButton& button, juce::Colour colour)
{
    button.setColour(juce::TextButton::buttonColourId, colour);
    button.setColour(juce::TextButton::buttonOnColourId, colour);
}

// Unlike drawCardTitle, this shortens the caller's own rectangle by the header row; the return
// value is a copy of the same remainder.
juce::Rectangle<int> drawSectionHeader(juce::Graphics& g, juce::Rectangle<int>& area, int number,
                                       const juce::String& title, const juce::String& subtitle)
{
    const auto row = area.removeFromTop(std::min(30, area.getHeight()));
    // In an area 200 wide and at least 30 high, the header's content is 176 by 22. The limits at 0
    // keep a very small area from giving a negative size.
    juce::Rectangle<int> inner(row.getX() + 12, row.getY() + 4, std::max(0, row.getWidth() - 24),
                               std::max(0, row.getHeight() - 8));

    g.setColour(TXPalette::accent);
    g.setFont(txFont(TXPalette::headerFontSize, true));
    g.drawText(juce::String(number), inner.removeFromLeft(std::min(16, inner.getWidth())),
               juce::Justification::centredLeft, false);

    auto titleFont = txFont(TXPalette::headerFontSize, true);
    titleFont.setExtraKerningFactor(TXPalette::headerKerning);
    // Measured after the kerning is set, because the extra spacing widens the title. A measured
    // width of 80.3 becomes 81, plus 14 pixels of space before the subtitle.
    const int titleWidth = static_cast<int>(std::ceil(titleFont.getStringWidthFloat(title))) + 14;
    g.setColour(TXPalette::textPrimary);
    g.setFont(titleFont);
    g.drawText(title, inner.removeFromLeft(std::min(inner.getWidth(), titleWidth)), juce::Justification::centredLeft,
               false);

    // The subtitle gets whatever width the number and title leave, and ends in an ellipsis if that
    // is too little.
    if (subtitle.isNotEmpty())
    {
        g.setColour(TXPalette::textMuted);
        g.setFont(txFont(TXPalette::subtitleFontSize));
        g.drawText(subtitle, inner, juce::Justification::centredLeft, true);
    }
    return area;
}

void drawSegmentMeter(juce::Graphics& g, juce::Rectangle<float> r, float level, juce::Colour lit)
{
    constexpr int segments = 18;
    // The 34 pixels are the 17 gaps of 2 between 18 segments. A meter 214 wide has segments of 10
    // at steps of 12, and the last one ends exactly at 214.
    const float segmentWidth = (r.getWidth() - 34.0f) / segments;
    const int litCount = litSegmentCount(level);
    for (int i = 0; i < segments; ++i)
    {
        g.setColour(i < litCount ? lit : TXPalette::meterOff);
        g.fillRect(r.getX() + static_cast<float>(i) * (segmentWidth + 2.0f), r.getY(), segmentWidth, r.getHeight());
    }
}

int litSegmentCount(float level) noexcept
{
    // The factor must match the segment count in drawSegmentMeter. Rounding is to the nearest
    // segment: 0.5 lights 9, while 0.02 gives 0.36 and lights none.
    return static_cast<int>(std::lround(clampUnit(level) * 18.0f));
}

int filmStripFrame(float proportion, int lastFrame) noexcept
{
    // Rounding a NaN or an infinity gives no usable index, so such input shows the first frame.
    if (!std::isfinite(proportion))
        return 0;
    // A proportion outside 0 to 1 ends at the nearest end frame: 1.2 with a last frame of 100
    // gives 120, limited to 100. The inner maximum keeps the range valid when lastFrame is -1, as
    // for a strip lower than it is wide.
    return juce::jlimit(0, std::max(0, lastFrame), juce::roundToInt(static_cast<float>(lastFrame) * proportion));
}

int faderFrameIndex(float sliderPos, int x, int width) noexcept
{
    // Turns the pixel position into a proportion: position 60 with x 10 and width 200 gives 0.25.
    // Treating a width below 1 as 1 avoids dividing by zero.
    const float p = clampUnit((sliderPos - static_cast<float>(x)) / static_cast<float>(std::max(1, width)));
    return filmStripFrame(p, filmstrip::faderFrames - 1);
}

juce::Rectangle<int> knobDestination(int x, int y, int width, int height) noexcept
{
    // The largest centred square with 3 pixels to spare on the shorter side: an area of 60 by 80
    // gives a 54 pixel knob, offset by 3 and 13. Tiny areas still give 1 pixel.
    const int size = std::max(1, std::min(width, height) - 6);
    return { x + (width - size) / 2, y + (height - size) / 2, size, size };
}

juce::Rectangle<int> faderDestination(int x, int y, int width, int height) noexcept
{
    // The width alone sets the scale; the height just centres the picture. At width 402 the scale
    // is 1, and the 522 pixel frame reaches 56 pixels past the left end and 64 past the right. At
    // width 201 these distances halve.
    const float s = static_cast<float>(width) / 402.0f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    return { juce::roundToInt(static_cast<float>(x) - 56.0f * s), juce::roundToInt(cy - 51.0f * s),
             juce::roundToInt(522.0f * s), juce::roundToInt(102.0f * s) };
}
} // namespace orvo::ui
