#pragma once

#include "ui/PeakEnvelope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orvo::ui
{
/** One of the four cards: its letter, caption, score and the variation it shows. */
struct VariationCard
{
    juce::String letter;
    juce::String caption;
    float score = 0.0f;         // 0..1, shown as a percentage when above 0
    PeakEnvelope envelope;      // of the first channel of the card's variation
    juce::Rectangle<float> bounds;
    bool empty = true;          // holds no audio
};

/** The text at the top of a card: the letter, two spaces and the caption ("A  Best"), or the
    caption alone when it names the card itself ("A · Restored"). */
juce::String cardHeading(const juce::String& letter, const juce::String& caption);

/** The four variations of the last generation side by side, lettered "A" to "D": each card
    shows its caption, its score and a mini waveform of its audio, or "---" when it holds none.
    A press on a card with audio selects it; moved 6 px it becomes an external drag of that
    variation. Display state only: the editor feeds it and listens. */
class VariationsPanel : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void variationSelected(int index) = 0;
        /** The panel passes itself as the drag source. */
        virtual void variationDragStarted(int index, juce::Component* source)
        {
            juce::ignoreUnused(index, source);
        }
    };

    static constexpr int numCards = 4;

    VariationsPanel();

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** The four variations (shared, not copied; null or no samples leaves a card empty) and
        card A selected, without notification. Captions and scores stay. */
    void setVariationBuffers(const std::array<SharedResultAudio, numCards>& variations);
    /** Captions and scores (0..1) of cards A to D. */
    void setCaptions(const std::array<juce::String, numCards>& captions, const std::array<float, numCards>& scores);
    /** Every card empty with no score, card A selected, without notification. */
    void clearVariations();
    /** Selects a card (nothing for an index outside 0..3 or the one selected), telling the
        listeners when `notify` is set. */
    void selectVariation(int index, bool notify);

    int getSelectedIndex() const noexcept { return selectedIndex; }
    const VariationCard& getCard(int index) const { return cards[static_cast<size_t>(index)]; }
    /** The score as the card shows it, e.g. "88%"; empty for a score of 0 or below. */
    static juce::String scoreText(float score);

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

private:
    void drawCard(juce::Graphics&, VariationCard&, bool selected);
    static void drawPeakWaveform(juce::Graphics&, PeakEnvelope&, juce::Rectangle<float> area);

    std::array<VariationCard, numCards> cards;
    int selectedIndex = 0;
    int pressedIndex = -1;
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
