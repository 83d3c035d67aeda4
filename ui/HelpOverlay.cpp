/*
 * Builds a veil over its whole area with a centred card on it, holding a read-only quick-start
 * text, an about block and a button that hides the whole component. The constructor fills and
 * styles the children once; showing and hiding afterwards changes only visibility. The layout pass
 * computes the card rectangle and places the children inside it, and painting draws the frame and
 * the title from that same rectangle, so the two must agree on the insets. The text area takes the
 * height that the other rows leave and is then trimmed to whole lines.
 */
#include "ui/HelpOverlay.h"

#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
HelpOverlay::HelpOverlay()
{
    // The overlay takes the keyboard focus itself while the text editor is barred from it below,
    // by focus request and by click, so that Escape arrives in keyPressed.
    setWantsKeyboardFocus(true);

    helpText.setMultiLine(true, true);
    helpText.setReadOnly(true);
    helpText.setWantsKeyboardFocus(false);
    helpText.setMouseClickGrabsKeyboardFocus(false);
    helpText.setScrollbarsShown(true);
    helpText.setScrollToShowCursor(false); // read-only: the text starts at its top, not at a caret
    helpText.setFont(txFont(16.0f));
    helpText.setColour(juce::TextEditor::backgroundColourId, TXPalette::controlFill);
    helpText.setColour(juce::TextEditor::textColourId, TXPalette::textPrimary);
    helpText.setColour(juce::TextEditor::outlineColourId, juce::Colour());
    helpText.setText(quickStartText(), false);

    closeButton.onClick = [this] { setVisible(false); };

    addAndMakeVisible(helpText);
    addAndMakeVisible(aboutActions);
    addAndMakeVisible(closeButton);
}

juce::String HelpOverlay::quickStartText()
{
    // Each entry is one paragraph that the editor wraps to its width, and an empty entry is a
    // blank line. Neighbouring literals without a comma between them join into one entry, so a
    // lost comma would run two paragraphs together.
    static const char* const lines[] {
        "1  SOURCE DNA",
        "Load or drop audio. Mark source regions and use Re-analyze to refresh the analysis. The source play button "
        "auditions your input.",
        "",
        "2  TARGET",
        "Choose a transformation and style. Set bars, tempo, key mode and the recipe macros. HOST follows the DAW "
        "tempo; TAP sets a manual tempo. Key None disables detected-key assignment.",
        "",
        "3  GENERATE",
        "Generate or Smart Random creates new audio in the background. Cancel stops pending work. A changed recipe "
        "keeps your previous result available until a successful replacement.",
        "",
        "4  AUDITION AND EXPORT",
        "Play / Stop / Loop auditions the result. Show Variations opens the scored candidates. Drag a result or "
        "variation into your DAW, or Export WAV. Settings selects quality and WAV format. The footer fader changes "
        "preview volume only.",
        "",
        "RECIPE COMPARISON",
        "The header preset list and arrow buttons load recipes. A / B compares recipe settings; COPY copies the "
        "current recipe to the other slot. Generate again to hear changed recipes. These are separate from the four "
        "rendered variations.",
        "",
        "ADVANCED",
        "Tone, Texture, Space and Rhythm contain the fine controls. The ADVANCED button opens or closes this drawer.",
        "",
        "CONTROLS",
        "Drag knobs with the left mouse button; hold Shift for fine adjustment. Double-click a knob or fader (or "
        "Alt-click it, where the window manager does not keep Alt-click for itself) to reset it to the recipe "
        "baseline. Click a displayed value to type a new one. Escape or focus loss cancels a knob drag; external "
        "recalls stay authoritative.",
        "Ctrl+Z undoes a recipe edit; Ctrl+Shift+Z or Ctrl+Y redoes it. Escape closes this help.",
        "",
        "Every feature works offline: no account, no network connection and no payment needed.",
    };
    juce::StringArray text;
    for (const auto* line : lines)
        text.add(line);
    return text.joinIntoString("\n");
}

void HelpOverlay::paint(juce::Graphics& g)
{
    // The cast picks the 0..255 overload of withAlpha; 209 of 255 lets about 18 % of what lies
    // behind show through.
    g.fillAll(juce::Colours::black.withAlpha(static_cast<juce::uint8>(209)));
    drawPanelFrame(g, card.toFloat());

    g.setColour(TXPalette::textPrimary);
    g.setFont(txFont(24.0f, true));
    // The title sits in the top 50 px that resized() keeps free of children, at the same 26 px
    // inset as the card's content.
    g.drawText("ORVO  /  QUICK START", card.getX() + 26, card.getY() + 26, std::max(0, card.getWidth() - 52),
               std::min(std::max(0, card.getHeight() - 52), 34), juce::Justification::centredLeft, true);
}

bool HelpOverlay::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt held is not consumed; returning false lets the key travel on
    // to the parent.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        setVisible(false);
        return true;
    }
    return false;
}

void HelpOverlay::resized()
{
    // At least 24 px of veil stay on each side until the window gets smaller than that. A window
    // of 1000 x 700 gives a card of 860 x 652 at (70, 24).
    const int cardW = std::max(0, std::min(860, getWidth() - 48));
    const int cardH = std::max(0, std::min(820, getHeight() - 48));
    card = { (getWidth() - cardW) / 2, (getHeight() - cardH) / 2, cardW, cardH };

    const int innerW = std::max(0, cardW - 52);
    // The fixed rows are cut off first, so the text absorbs a change of height. For a card 652 px
    // high, 600 px lie inside the insets; the title, Close row, gap and about block take 50, 38,
    // 16 and 132, leaving 364 for the text.
    juce::Rectangle<int> inner(card.getX() + 26, card.getY() + 26, innerW, std::max(0, cardH - 52));
    inner.removeFromTop(50);
    const auto closeRow = inner.removeFromBottom(38);
    closeButton.setBounds(closeRow.withTrimmedLeft(innerW - std::min(innerW, 120)));
    inner.removeFromBottom(16);
    aboutActions.setBounds(inner.removeFromBottom(132));
    helpText.setBounds(inner);
    // The bounds are set in full first because the width decides where the text wraps, and
    // wholeLinesHeight measures the wrapped text.
    helpText.setSize(inner.getWidth(), wholeLinesHeight(helpText, inner.getHeight()));
}

// Where the text does not fit, the area shows whole lines only: the text then ends on a line
// of its own instead of being cut through the middle against the about block, and what is left
// widens the gap above the block.
int HelpOverlay::wholeLinesHeight(const juce::TextEditor& editor, int available)
{
    const int textTop = editor.getTextBounds({ 0, 1 }).getBounds().getY();
    // At least 1, since the line height is a divisor below.
    const int line = std::max(1, juce::roundToInt(editor.getFont().getHeight() * editor.getLineSpacing()));
    const int below = editor.getBorder().getBottom();
    // The full height is kept when the text fits, and also when not even one line would, so the
    // division below always yields one line or more.
    if (textTop + editor.getTextHeight() + below <= available || available < textTop + line + below)
        return available;
    // The integer division drops the partial line. With a top of 5, lines of 18, a bottom border
    // of 1 and 364 available, 358 / 18 gives 19 lines and a height of 348.
    return textTop + (available - textTop - below) / line * line + below;
}
} // namespace orvo::ui
