/*
 * Tests a row of four variation cards from layout to mouse handling. Some tests build a bare panel
 * and call it directly; one renders it to an image and counts coloured pixels, since what a card
 * draws can't be read back through its data. The mouse tests share a fixture that puts the panel
 * in a window, loads three cards and leaves the fourth empty, then sends it synthetic presses and
 * drags. Listener callbacks land in one list of strings, so a comparison checks their number and
 * order as well as their arguments.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/VariationsPanel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// Both callbacks append to the same list, so a selection that arrives after its drag fails the
// comparison just as a missing one does.
struct Recorder : VariationsPanel::Listener
{
    std::vector<std::string> calls;
    juce::Component* dragSource = nullptr;
    void variationSelected(int index) override { calls.push_back("select " + std::to_string(index)); }
    void variationDragStarted(int index, juce::Component* source) override
    {
        calls.push_back("drag " + std::to_string(index));
        dragSource = source;
    }
};

using Calls = std::vector<std::string>;

SharedResultAudio noise(int samples, unsigned seed)
{
    return std::make_shared<const juce::AudioBuffer<float>>(test::makeNoise(samples, 2, seed, 0.8f));
}

// A grey can't pass, because its red is never more than twice its green; the blue limit keeps out
// pinks and purples.
bool isAccent(juce::Colour c)
{
    return c.getRed() > 100 && c.getRed() > 2 * c.getGreen() && c.getBlue() < 60;
}

// Pixels of a card below its caption row that are drawn in the accent or in dim grey.
struct CardInk
{
    int accent = 0;
    int dim = 0;
};

// The card's bounds serve directly as pixel positions, so the image must show the whole panel at
// one pixel per unit. The margins leave out the caption and the outline: a card at y 2 to 58 is
// scanned from row 20 to row 55, so a selected card's border doesn't count as accent ink.
CardInk inkBelowCaption(const juce::Image& image, juce::Rectangle<float> card)
{
    CardInk ink;
    for (int y = static_cast<int>(card.getY()) + 18; y < static_cast<int>(card.getBottom()) - 2; ++y)
        for (int x = static_cast<int>(card.getX()) + 2; x < static_cast<int>(card.getRight()) - 2; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            ink.accent += isAccent(c) ? 1 : 0;
            // Channels less than 8 apart count as grey, and the red threshold drops darker greys,
            // so that background isn't taken for ink.
            const bool grey = std::abs(c.getRed() - c.getGreen()) < 8 && std::abs(c.getRed() - c.getBlue()) < 8;
            ink.dim += grey && c.getRed() > 32 ? 1 : 0;
        }
    return ink;
}

constexpr int panelWidth = 1456, panelHeight = 60;

// The window refers to the panel, so the panel is declared first and is destroyed after it.
struct PanelWindow : ::testing::Test
{
    VariationsPanel panel;
    Recorder recorder;
    test::TestWindow window { panel, panelWidth, panelHeight };
    test::SyntheticInput input;

    PanelWindow()
    {
        panel.addListener(&recorder);
        // The null buffer makes card 3 the empty one, and card 0 is selected when each test
        // begins.
        panel.setVariationBuffers({ noise(4800, 1), noise(4800, 2), noise(4800, 3), nullptr });
    }
    ~PanelWindow() override { panel.removeListener(&recorder); }

    juce::Point<int> centreOf(int card) const { return panel.getCard(card).bounds.getCentre().toInt(); }

    // An offset of {} still sends a drag event, to the point that was pressed, so a plain click
    // runs through the same steps as a drag of no length.
    void pressMoveRelease(int card, juce::Point<int> by,
                          test::SyntheticInput::Button button = test::SyntheticInput::Button::left)
    {
        input.moveTo(panel, centreOf(card));
        input.press(button);
        input.dragTo(panel, centreOf(card) + by);
        input.release(button);
    }
};
} // namespace

TEST(VariationsLayout, FourCardsSixPixelsApartAfterTheTitle)
{
    VariationsPanel panel;
    panel.setSize(panelWidth, panelHeight);
    // Each card starts 324 after the one before, 318 of width and 6 of gap. The last ends at 1133
    // + 318 = 1451, which leaves 5 at the right edge of 1456.
    const juce::Rectangle<float> expected[] { { 161.0f, 2.0f, 318.0f, 56.0f }, { 485.0f, 2.0f, 318.0f, 56.0f },
                                              { 809.0f, 2.0f, 318.0f, 56.0f }, { 1133.0f, 2.0f, 318.0f, 56.0f } };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.getCard(i).bounds, expected[i]) << i;

    panel.setSize(100, 3); // narrower than the title: cards of no size, never negative
    // isEmpty() is also true for a negative width, so the second condition is the one that rules
    // that out.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(panel.getCard(i).bounds.isEmpty() && panel.getCard(i).bounds.getWidth() >= 0.0f);
}

TEST(VariationsCards, CaptionsScoresAndClearing)
{
    VariationsPanel panel;
    const char* letters[] { "A", "B", "C", "D" };
    const char* captions[] { "Best", "Clean", "Wild", "Dark" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(panel.getCard(i).letter, letters[i]);
        EXPECT_EQ(panel.getCard(i).caption, captions[i]);
        EXPECT_TRUE(panel.getCard(i).empty);
    }

    panel.setVariationBuffers({ noise(100, 1), noise(100, 2), noise(100, 3), noise(100, 4) });
    panel.setCaptions({ "Best", "Punchy", "Wild", "Dark" }, { 0.875f, 0.0f, -0.5f, 1.0f });
    EXPECT_EQ(panel.getCard(1).caption, "Punchy");
    EXPECT_FALSE(panel.getCard(3).empty);

    // A score that isn't above zero, NaN included, gives no text, while a tiny positive one still
    // does: 0.004 is 0.4 percent and reads "0%".
    const struct
    {
        float score;
        const char* text;
    } scores[] { { 0.875f, "88%" }, { 0.0f, "" },  { -0.5f, "" },
                 { 1.0f, "100%" },  { 0.004f, "0%" }, { std::numeric_limits<float>::quiet_NaN(), "" } };
    for (const auto& s : scores)
        EXPECT_EQ(VariationsPanel::scoreText(s.score), s.text) << s.score;
    // 0.125 is exact in binary, so this is a true tie at 12.5; rounding halves to even would give
    // 12%.
    EXPECT_EQ(VariationsPanel::scoreText(0.125f), "13%"); // halves away from zero

    // Moves the selection off card 0 first, otherwise the reset below would pass without clearing
    // anything.
    panel.selectVariation(2, false);
    panel.clearVariations();
    EXPECT_EQ(panel.getSelectedIndex(), 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(panel.getCard(i).empty);
        EXPECT_EQ(panel.getCard(i).score, 0.0f);
    }
    EXPECT_EQ(panel.getCard(1).caption, "Punchy"); // captions stay
}

TEST(VariationsCards, HeadingNamesTheCardOnce)
{
    const juce::String dot = juce::String::charToString(0x00b7);
    // The letter is left out only when the caption already opens with it as a word of its own: "A
    // · Restored" and "B" stay as they are, but "Alt 45%" merely begins with an A and becomes "A
    // Alt 45%".
    const struct
    {
        const char* letter;
        juce::String caption, heading;
    } cases[] { { "A", "Best -14.2 LUFS", "A  Best -14.2 LUFS" }, { "A", "A " + dot + " Restored", "A " + dot + " Restored" },
                { "D", "D " + dot + " Restored", "D " + dot + " Restored" }, { "A", "Alt 45%", "A  Alt 45%" },
                { "B", "B", "B" },                                             { "C", "", "C  " } };
    for (const auto& c : cases)
        EXPECT_EQ(cardHeading(c.letter, c.caption), c.heading) << c.caption;
}

TEST(VariationsCards, EmptyCardsShowDashesAndFullOnesTheirFirstChannel)
{
    // Card A: noise; B: silent first channel, noise on the second; C: nothing; D: no samples.
    juce::AudioBuffer<float> rightOnly(2, 4800);
    // A new AudioBuffer's samples are uninitialised, so the first channel has to be cleared to be
    // silent.
    rightOnly.clear();
    rightOnly.copyFrom(1, 0, test::makeNoise(4800, 1, 9, 0.9f), 0, 0, 4800);

    TXLookAndFeel look;
    VariationsPanel panel;
    panel.setLookAndFeel(&look);
    panel.setSize(panelWidth, panelHeight);
    panel.setVariationBuffers({ noise(4800, 1), std::make_shared<const juce::AudioBuffer<float>>(rightOnly), nullptr,
                                std::make_shared<const juce::AudioBuffer<float>>(2, 0) });
    // Selecting B gives it the accent outline, which the pixel count must not pick up.
    panel.selectVariation(1, false);
    const auto image = test::snapshot(panel);

    const auto a = inkBelowCaption(image, panel.getCard(0).bounds);
    const auto b = inkBelowCaption(image, panel.getCard(1).bounds);
    EXPECT_GT(a.accent, 1000);
    EXPECT_EQ(a.dim, 0);
    EXPECT_EQ(b.accent, 0); // the second channel does not show
    for (int i : { 2, 3 })
    {
        SCOPED_TRACE(i);
        const auto ink = inkBelowCaption(image, panel.getCard(i).bounds);
        EXPECT_TRUE(panel.getCard(i).empty);
        EXPECT_EQ(ink.accent, 0);
        EXPECT_GT(ink.dim, 3); // "---"
    }
    // The selected card is outlined in the accent.
    EXPECT_TRUE(isAccent(image.getPixelAt(static_cast<int>(panel.getCard(1).bounds.getCentreX()), 2)));
    EXPECT_FALSE(isAccent(image.getPixelAt(static_cast<int>(panel.getCard(0).bounds.getCentreX()), 2)));
    // The panel must let go of the look-and-feel before that object is destroyed.
    panel.setLookAndFeel(nullptr);
}

TEST(VariationsCards, SelectFromTheKeyboard)
{
    VariationsPanel panel;
    Recorder recorder;
    panel.addListener(&recorder);
    // Two indices out of range and the card already selected: none changes the selection, so none
    // is reported even though notification is on.
    for (int index : { 4, -1, 0 })
        panel.selectVariation(index, true);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(panel.getSelectedIndex(), 0);

    panel.selectVariation(3, false);
    EXPECT_EQ(panel.getSelectedIndex(), 3);
    EXPECT_TRUE(recorder.calls.empty());
    panel.selectVariation(1, true);
    EXPECT_EQ(recorder.calls, (Calls { "select 1" }));

    // New buffers reset the selection from 1 to 0 without a callback, so the count stays at the
    // one call made above.
    panel.setVariationBuffers({ noise(10, 1), nullptr, nullptr, nullptr }); // back to A, quietly
    EXPECT_EQ(panel.getSelectedIndex(), 0);
    EXPECT_EQ(recorder.calls.size(), 1u);
    panel.removeListener(&recorder);
}

TEST_F(PanelWindow, PressSelectsAndSixPixelsDragTheCard)
{
    pressMoveRelease(1, {}); // an unselected card: selected at the press
    EXPECT_EQ(recorder.calls, (Calls { "select 1" }));
    EXPECT_EQ(panel.getSelectedIndex(), 1);

    pressMoveRelease(1, { 6, 0 }); // the selected card: no selection, one drag
    // The centre is at y 30, so this ends at 24, still inside the card: the distance moved starts
    // the drag, in any direction, not leaving the card.
    pressMoveRelease(2, { 0, -6 }); // an unselected card: selected, then dragged
    EXPECT_EQ(recorder.calls, (Calls { "select 1", "drag 1", "select 2", "drag 2" }));
    EXPECT_EQ(recorder.dragSource, &panel);

    recorder.calls.clear();
    input.moveTo(panel, centreOf(0));
    input.press();
    input.dragTo(panel, centreOf(0) + juce::Point<int>(6, 0));
    // Card A's centre is at x 320, so this point at 520 lies over card B; the drag still belongs
    // to the card that was pressed.
    input.dragTo(panel, centreOf(0) + juce::Point<int>(200, 0)); // out of the card: still one drag
    input.release();
    EXPECT_EQ(recorder.calls, (Calls { "select 0", "drag 0" }));
}

TEST_F(PanelWindow, EmptyCardsGapsShortMovesAndTheRightButtonDoNothing)
{
    pressMoveRelease(3, {});        // empty card
    pressMoveRelease(3, { 10, 0 }); // and no drag from it
    // B ends at 803 and C starts at 809, so x 805 falls between them.
    input.click(panel, { static_cast<int>(panel.getCard(1).bounds.getRight()) + 2, 30 }); // the gap between B and C
    input.click(panel, { 60, 30 });                                                        // the title
    // The offset (3, 4) is 5 px long, just under the 6 that start a drag, and card 0 is already
    // selected, so the press reports nothing either.
    pressMoveRelease(0, { 3, 4 });  // 5 px on the selected card
    pressMoveRelease(2, { 10, 0 }, test::SyntheticInput::Button::right);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(panel.getSelectedIndex(), 0);
}
