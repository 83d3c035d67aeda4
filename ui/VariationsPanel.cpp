/*
 * Draws four cards beside a title column and turns presses on them into selection and drag
 * notifications. Audio and captions arrive through separate setters, resized places the cards, and
 * paint and mouseDown read the same stored bounds, so a press lands on the card as it is drawn.
 * pressedIndex carries a press from mouseDown to the one drag it may start; -1 means that no drag
 * can begin. Replacing or clearing the audio resets both the press and the selection.
 */
#include "ui/VariationsPanel.h"

#include "model/Units.h"
#include "ui/PressGesture.h"
#include "ui/TXLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvo::ui
{
namespace
{
constexpr float titleColumnWidth = 156.0f;
constexpr float cardGap = 6.0f;
constexpr float cardTextRow = 16.0f;
} // namespace

juce::String cardHeading(const juce::String& letter, const juce::String& caption)
{
    // The character after the letter decides: "A · Restored" on card A has a space there and
    // stands alone, while "Dark" on card D goes on with a letter and becomes "D  Dark".
    const bool namesTheCard = caption.startsWith(letter)
                              && (caption.length() == letter.length()
                                  || !juce::CharacterFunctions::isLetterOrDigit(caption[letter.length()]));
    return namesTheCard ? caption : letter + "  " + caption;
}

VariationsPanel::VariationsPanel()
{
    const char* letters[] { "A", "B", "C", "D" };
    // Shown until setCaptions replaces them; clearVariations does not bring them back.
    const char* captions[] { "Best", "Clean", "Wild", "Dark" };
    for (size_t i = 0; i < cards.size(); ++i)
    {
        cards[i].letter = letters[i];
        cards[i].caption = captions[i];
    }
}

void VariationsPanel::setVariationBuffers(const std::array<SharedResultAudio, numCards>& variations)
{
    // A press still held belongs to the old audio, so it must not start a drag of the new.
    pressedIndex = -1;
    for (size_t i = 0; i < cards.size(); ++i)
    {
        cards[i].envelope = PeakEnvelope(variations[i], PeakEnvelope::Channels::first);
        cards[i].empty = cards[i].envelope.getNumSamples() == 0;
    }
    selectedIndex = 0;
    repaint();
}

void VariationsPanel::setCaptions(const std::array<juce::String, numCards>& captions,
                                  const std::array<float, numCards>& scores)
{
    for (size_t i = 0; i < cards.size(); ++i)
    {
        cards[i].caption = captions[i];
        cards[i].score = scores[i];
    }
    repaint();
}

void VariationsPanel::clearVariations()
{
    pressedIndex = -1;
    // Captions are left alone, so an emptied card keeps its heading above the dashes.
    for (auto& card : cards)
    {
        card.envelope = {};
        card.empty = true;
        card.score = 0.0f;
    }
    selectedIndex = 0;
    repaint();
}

void VariationsPanel::selectVariation(int index, bool notify)
{
    // Empty cards are accepted here; it is mouseDown that passes over them.
    if (index < 0 || index >= numCards || index == selectedIndex)
        return;
    // Stored before the listeners run, so getSelectedIndex already gives the new card inside the
    // callback, and a listener that hands the same index back ends at the check above instead of
    // looping.
    selectedIndex = index;
    repaint();
    if (notify)
        listeners.call([index](Listener& l) { l.variationSelected(index); });
}

juce::String VariationsPanel::scoreText(float score)
{
    // Written as a negation so that a score that is not a number gives no text either.
    if (!(score > 0.0f))
        return {};
    // 0.876 becomes 87.6 and shows as "88%"; a tiny score such as 0.004 still shows, as "0%".
    return juce::String(std::lround(clampUnit(score) * 100.0f)) + "%";
}

// --------------------------------------------------------------------------------------------
void VariationsPanel::resized()
{
    // At 800 px wide, 796 remain inside the 2 px margins; the title takes 156 and each card slot a
    // quarter of the other 640, which is 160.
    const float innerWidth = std::max(static_cast<float>(getWidth()) - 4.0f, 0.0f);
    // The title column is served first: at 160 px or less nothing is left for the cards and their
    // width is 0.
    const float titleWidth = std::min(innerWidth, titleColumnWidth);
    const float slotWidth = (innerWidth - titleWidth) * 0.25f;
    const float height = std::max(static_cast<float>(getHeight()) - 4.0f, 0.0f);
    for (size_t i = 0; i < cards.size(); ++i)
    {
        const float slotX = 2.0f + titleWidth + static_cast<float>(i) * slotWidth;
        // Half the gap goes on each side of a card, so the 160 px slots of that example hold cards
        // 154 px wide, starting at x = 161, 321, 481 and 641.
        cards[i].bounds = { slotX + cardGap * 0.5f, 2.0f, std::max(slotWidth - cardGap, 0.0f), height };
    }
}

void VariationsPanel::paint(juce::Graphics& g)
{
    // The title text ends at x = 156 at the latest, left of the first card in a panel wide enough
    // to show cards.
    juce::Rectangle<float> box(6.0f, 4.0f, std::min(std::max(static_cast<float>(getWidth()) - 12.0f, 0.0f), 150.0f),
                               std::max(static_cast<float>(getHeight()) - 8.0f, 0.0f));
    auto title = box.removeFromTop(std::min(box.getHeight(), 20.0f));

    g.setColour(TXPalette::accent);
    g.setFont(txFont(13.0f, true));
    g.drawText("6", title.removeFromLeft(14.0f), juce::Justification::centredLeft, false);
    auto titleFont = txFont(13.0f, true);
    titleFont.setExtraKerningFactor(TXPalette::headerKerning);
    g.setColour(TXPalette::textPrimary);
    g.setFont(titleFont);
    g.drawText("VARIATIONS", title, juce::Justification::centredLeft, false);

    g.setColour(TXPalette::textMuted);
    g.setFont(txFont(11.0f));
    g.drawText("Explore different takes", box.removeFromTop(std::min(box.getHeight(), 16.0f)),
               juce::Justification::centredLeft, true);

    for (size_t i = 0; i < cards.size(); ++i)
        drawCard(g, cards[i], static_cast<int>(i) == selectedIndex);
}

void VariationsPanel::drawCard(juce::Graphics& g, VariationCard& card, bool selected)
{
    // A copy that shrinks on the way: the full card for fill and outline, then what lies below the
    // heading row for the dashes or the waveform.
    auto b = card.bounds;
    g.setColour(selected ? TXPalette::panelFill : TXPalette::controlFill);
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(selected ? TXPalette::accent : TXPalette::outline);
    g.drawRoundedRectangle(b, 4.0f, selected ? 1.5f : 0.5f);

    const auto row = b.removeFromTop(std::min(b.getHeight(), cardTextRow));
    const juce::Rectangle<float> text(row.getX() + 4.0f, row.getY(), std::max(row.getWidth() - 8.0f, 0.0f),
                                      row.getHeight());
    g.setColour(selected ? TXPalette::accent : TXPalette::textSecondary);
    g.setFont(txFont(10.0f));
    g.drawText(cardHeading(card.letter, card.caption), text, juce::Justification::centredLeft, true);

    if (card.empty)
    {
        g.setColour(TXPalette::textMuted);
        g.setFont(txFont(8.0f));
        g.drawText("---", b, juce::Justification::centred, false);
        return;
    }
    // Shares the heading row, set to the right, and still uses the 10 pt font chosen for the
    // heading.
    if (const auto score = scoreText(card.score); score.isNotEmpty())
    {
        g.setColour(TXPalette::success.withAlpha(0.85f));
        g.drawText(score, text, juce::Justification::centredRight, false);
    }
    drawPeakWaveform(g, card.envelope,
                     { b.getX() + 2.0f, b.getY() + 2.0f, std::max(b.getWidth() - 4.0f, 0.0f),
                       std::max(b.getHeight() - 4.0f, 0.0f) });
}

void VariationsPanel::drawPeakWaveform(juce::Graphics& g, PeakEnvelope& envelope, juce::Rectangle<float> area)
{
    const auto& peaks = envelope.columnPeaks(static_cast<int>(area.getWidth()), PeakEnvelope::Columns::exactRange);
    const float centre = area.getCentreY();
    const float half = area.getHeight() * 0.4f;
    // Gathered first and filled in a single call; the columns stand side by side, so there is
    // nothing to gain from merging them.
    juce::RectangleList<float> lines; // a line 1 px wide per column
    for (size_t i = 0; i < peaks.size(); ++i)
        lines.addWithoutMerging({ area.getX() + static_cast<float>(i), centre - peaks[i] * half, 1.0f,
                                  2.0f * peaks[i] * half });
    g.setColour(TXPalette::accent.withAlpha(0.6f));
    g.fillRectList(lines);
}

// --------------------------------------------------------------------------------------------
void VariationsPanel::mouseDown(const juce::MouseEvent& e)
{
    // Cleared before the checks, so another kind of press leaves no earlier card ready to drag.
    pressedIndex = -1;
    if (!isPlainLeftPress(e))
        return;
    for (size_t i = 0; i < cards.size(); ++i)
        if (!cards[i].empty && cards[i].bounds.contains(e.position))
        {
            pressedIndex = static_cast<int>(i);
            break;
        }
    // A press on the selected card only prepares a drag. pressedIndex is set before the listeners
    // hear of a selection, so one that replaces the audio in its callback also cancels the press.
    if (pressedIndex >= 0 && pressedIndex != selectedIndex)
        selectVariation(pressedIndex, true);
}

void VariationsPanel::mouseDrag(const juce::MouseEvent& e)
{
    if (pressedIndex < 0 || !hasMovedIntoDrag(e))
        return;
    // Cleared before the call, so later moves of the same press, or events that arrive while the
    // listener is busy, find nothing to drag.
    const int index = std::exchange(pressedIndex, -1); // one drag per press
    listeners.call([this, index](Listener& l) { l.variationDragStarted(index, this); });
}

void VariationsPanel::mouseUp(const juce::MouseEvent&)
{
    pressedIndex = -1;
}
} // namespace orvo::ui
