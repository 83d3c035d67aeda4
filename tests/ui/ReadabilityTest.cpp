/*
 * Renders UI components to images and judges the pixels: whether texts fit and contrast, and
 * whether toggled and disabled controls take the expected palette colours. Text is isolated by
 * drawing the same thing twice, with and without it, and handing both pictures to the text finder.
 * Many pictures are taken at twice the logical size, so logical coordinates are doubled before
 * they are compared with pixels. Where a look is attached to a component, it is declared first and
 * detached before the scope ends, so that it outlives its use.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/AnalysisStrip.h"
#include "ui/LoopEnginePanel.h"
#include "ui/MainView.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Checks on pictures of the window as a user reads it: texts inside their tiles and at least
// 3:1 against what lies under them, toggled buttons in the palette's colours, disabled controls
// that look disabled.
using namespace orvo;
using namespace orvo::ui;

namespace
{
constexpr double readable = 3.0;

// A cleared image of the component's size at the given scale, rounded to whole pixels: a strip of
// 491 x 118 at 2.0 gives 982 x 236.
juce::Image blankImage(juce::Component& c, float scale)
{
    return { juce::Image::ARGB, juce::roundToInt(static_cast<float>(c.getWidth()) * scale),
             juce::roundToInt(static_cast<float>(c.getHeight()) * scale), true };
}

// The strip's tiles drawn at 2x with only the chosen texts of the chosen tile left in (every
// text of every tile for keepTile -1 with both kept).
juce::Image drawTiles(AnalysisStrip& strip, int keepTile, bool keepCaption, bool keepValue)
{
    auto image = blankImage(strip, 2.0f);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(2.0f));
    for (int i = 0; i < AnalysisStrip::numTiles; ++i)
    {
        // A copy, so clearing texts here leaves the strip's own tiles unchanged for the next
        // drawing.
        auto tile = strip.getTiles()[static_cast<size_t>(i)];
        const bool kept = keepTile < 0 || i == keepTile;
        if (!kept || !keepCaption)
            tile.caption.clear();
        if (!kept || !keepValue)
            tile.value.clear();
        drawAnalysisTile(g, tile, strip.getTileBounds(i));
    }
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Every caption and value lies inside its tile, clear of the outline by a pixel, and reads.
void expectTileTextsFitAndRead(AnalysisStrip& strip)
{
    // The isolated drawings below say something about the strip only if the strip itself draws the
    // same pixels. A failed ASSERT leaves this helper, not the calling test, which carries on.
    ASSERT_TRUE(samePixels(test::snapshot(strip, 2.0f), drawTiles(strip, -1, true, true))); // the strip draws these
    const auto none = drawTiles(strip, -1, false, false);
    for (int i = 0; i < AnalysisStrip::numTiles; ++i)
    {
        // Reducing by 4 pixels at 2x keeps 2 logical pixels free on each side. A tile of 100 x 50
        // becomes 200 x 100 and then 192 x 92; fractional edges are rounded outwards.
        const auto inner = (strip.getTileBounds(i) * 2.0f).reduced(4.0f).getSmallestIntegerContainer();
        for (const bool caption : { true, false })
        {
            SCOPED_TRACE(juce::String(caption ? "caption of tile " : "value of tile ") + juce::String(i));
            // Only one text differs between the two pictures, so the differing pixels belong to
            // it. Zero of them would mean that the text was not drawn, and the checks below would
            // then prove nothing.
            const auto text = test::findText(drawTiles(strip, i, caption, !caption), none);
            ASSERT_GT(text.pixels, 0);
            EXPECT_TRUE(inner.contains(text.bounds)) << text.bounds.toString() << " outside " << inner.toString();
            EXPECT_GE(text.contrast, readable);
        }
    }
}

void analyseLongValues(AnalysisStrip& strip)
{
    AnalysisResult a;
    a.durationSeconds = 12.5;
    a.peakDb = -100.0f;
    a.tempoBpm = 174.0f;
    a.tempoConfidence = 1.0f;
    a.keyName = "F# min";
    a.keyConfidence = 1.0f;
    a.spectralFlux = 1.0f;
    a.loopability = 0.9f;
    ClassificationResult c;
    c.bestClass = NoiseTexture;
    c.confidence = 1.0f;
    SourceDNA dna;
    dna.affinity.affinity[Atmosphere] = 0.5f;
    dna.affinity.confidence = 0.6f;
    strip.updateFromAnalysis(a, c, dna);
    // Runs the reveal to its end, since a picture taken earlier could show an intermediate state
    // instead of the final values.
    while (strip.isRevealing())
        strip.advanceReveal();
}

// Runs of pixels of exactly `colour` along a row.
std::vector<int> runsOf(const juce::Image& image, int y, int fromX, int toX, juce::Colour colour)
{
    std::vector<int> runs;
    int run = 0;
    // Goes one step past the last pixel: at toX nothing is read, and a run that reaches the end is
    // closed. With the colour at 0, 1, 3 and 4 and toX 5, the result is { 2, 2 }.
    for (int x = fromX; x <= toX; ++x)
    {
        if (x < toX && image.getPixelAt(x, y) == colour)
            ++run;
        else if (run > 0)
        {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

// A button's body at a point clear of its text and gloss.
juce::Colour bodyColour(juce::TextButton& button)
{
    return test::snapshot(button).getPixelAt(8, button.getHeight() - 6);
}

// The same for a toggled button of a colour, drawn by the look.
juce::Colour toggledBodyOf(juce::Colour colour, juce::Rectangle<int> size, juce::LookAndFeel& look)
{
    juce::TextButton reference;
    reference.setLookAndFeel(&look);
    setButtonColour(reference, colour);
    reference.setToggleState(true, juce::dontSendNotification);
    reference.setSize(size.getWidth(), size.getHeight());
    const auto body = bodyColour(reference);
    reference.setLookAndFeel(nullptr);
    return body;
}

// A pixel where blue leads: the framework's own blue-greys, which the palette never uses.
int bluishPixels(const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Blue must exceed green and be more than 8 above red: (20, 30, 40) counts, while (30,
            // 30, 36) does not, as 36 is not above 38. The margin lets near-greys pass.
            n += c.getBlue() > c.getGreen() && c.getBlue() > c.getRed() + 8 ? 1 : 0;
        }
    return n;
}

// The label that shows a slider's value.
juce::Label& valueBox(juce::Slider& slider)
{
    // JUCE's slider keeps its value text in a child Label; the first one found is taken. A slider
    // without one ends the test with an exception.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    throw std::logic_error("a slider without a value box");
}

bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y) == colour)
                return true;
    return false;
}
} // namespace

TEST(Readability, AnalysisTileTextsFitTheirTilesAndRead)
{
    TXLookAndFeel look; // the window's typeface
    for (const int width : { 491, 423 }) // the strip at logical widths 1480 and 1280
    {
        SCOPED_TRACE(width);
        AnalysisStrip strip;
        strip.setSize(width, 118);
        {
            SCOPED_TRACE("placeholders");
            expectTileTextsFitAndRead(strip);
        }
        analyseLongValues(strip);
        {
            SCOPED_TRACE("analysed");
            expectTileTextsFitAndRead(strip);
        }
    }
}

TEST(Readability, AnalysisMetersShowSegmentsWiderThanTheirGaps)
{
    AnalysisStrip strip;
    strip.setSize(491, 118);
    analyseLongValues(strip); // transients at 100 %: all eighteen segments lit
    const auto image = test::snapshot(strip, 2.0f);
    const auto tile = strip.getTileBounds(5) * 2.0f;
    // The row through the tile's middle is scanned from its centre to its right edge, in pixels of
    // the 2x picture. Blended edge pixels do not match the accent exactly, so they end a run and
    // do not add to its width.
    const auto runs = runsOf(image, juce::roundToInt(tile.getCentreY()), juce::roundToInt(tile.getCentreX()),
                             juce::roundToInt(tile.getRight()), TXPalette::accent);
    ASSERT_EQ(runs.size(), 18u);
    for (const int run : runs)
        EXPECT_GE(run, 5); // over 2.5 logical pixels; the gaps are 2
}

TEST(Readability, SelectedGridButtonTextReadsOnItsGreen)
{
    TXLookAndFeel look;
    LoopEnginePanel panel;
    panel.setLookAndFeel(&look);
    panel.setSize(693, 204);
    auto& selected = panel.gridButtons[1];
    ASSERT_TRUE(selected.getToggleState());
    const auto withText = test::snapshot(selected, 2.0f);
    // Removing only the text keeps the selected fill in both pictures, so the contrast is measured
    // against the green that lies under it.
    selected.setButtonText({});
    const auto text = test::findText(withText, test::snapshot(selected, 2.0f));
    ASSERT_GT(text.pixels, 0);
    EXPECT_GE(text.contrast, readable);
    EXPECT_GT(TXPalette::successDeep.getGreen(), 2 * TXPalette::successDeep.getRed()); // still green
    panel.setLookAndFeel(nullptr);
}

TEST(Readability, MutedTextReadsOnEveryPanelFill)
{
    for (const auto fill : { TXPalette::panelFill, TXPalette::controlFill, TXPalette::background })
        EXPECT_GE(test::contrastRatio(TXPalette::textMuted, fill), readable) << fill.toDisplayString(false);

    // A section subtitle in a card, as the target hub draws it.
    TXLookAndFeel look;
    // Draws at 2x into 400 x 40 pixels, which is 200 x 20 logical. The two cards differ only in
    // the subtitle, so title and number cancel out in the comparison.
    const auto card = [](bool subtitle)
    {
        juce::Image image(juce::Image::ARGB, 400, 40, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        drawPanelFrame(g, { 0.0f, 0.0f, 200.0f, 20.0f });
        juce::Rectangle<int> area(0, 0, 200, 30);
        drawSectionHeader(g, area, 2, "TARGET HUB", subtitle ? "Choose your transformation" : "");
        return image;
    };
    const auto text = test::findText(card(true), card(false));
    ASSERT_GT(text.pixels, 0);
    EXPECT_GE(text.contrast, readable);
}

TEST(Readability, ToggledButtonsShowThePaletteColours)
{
    TXLookAndFeel look;
    MainView view;
    view.setLookAndFeel(&look);
    view.setSize(1480, MainView::logicalHeight);
    view.setVariationsVisible(true);
    view.setAdvancedOpen(true);
    auto result = std::make_shared<juce::AudioBuffer<float>>(2, 4800);
    result->clear();
    // The loop button is enabled only with a non-empty result, and a disabled button need not show
    // its full toggled colour.
    view.previewPlayer.setResult(result);
    view.previewPlayer.setLooping(true);

    const struct
    {
        // A reference, since buttons cannot be copied and bodyColour needs a non-const one; the
        // const binding in the loop below does not make the button const.
        juce::TextButton& button;
        juce::Colour colour;
    } toggles[] { { view.previewPlayer.loopButton, TXPalette::accent },
                  { view.actionBar.showVariationsButton, TXPalette::controlFill },
                  { view.advancedButton, TXPalette::controlFill } };
    for (const auto& [button, colour] : toggles)
    {
        SCOPED_TRACE(button.getButtonText());
        ASSERT_TRUE(button.getToggleState());
        EXPECT_EQ(bodyColour(button), toggledBodyOf(colour, button.getLocalBounds(), look));
    }
    EXPECT_EQ(bluishPixels(test::snapshot(view)), 0);

    // The help in a short window, with its scroll bar.
    view.setSize(1480, 760);
    view.helpButton.onClick();
    // Relies on the viewport being the first child of the help text; the assertion stops the test
    // before the pointer is used if it is not.
    auto* scrolled = dynamic_cast<juce::Viewport*>(view.helpOverlay.helpText.getChildComponent(0));
    ASSERT_NE(scrolled, nullptr);
    ASSERT_TRUE(scrolled->getVerticalScrollBar().isVisible());
    EXPECT_EQ(bluishPixels(test::snapshot(view.helpOverlay)), 0);
    view.setLookAndFeel(nullptr);
}

TEST(Readability, DisabledControlsLookDisabled)
{
    TXLookAndFeel look;
    {
        SCOPED_TRACE("loop engine");
        LoopEnginePanel panel;
        panel.setLookAndFeel(&look);
        panel.setSize(693, 204);
        panel.setEnabled(false);
        const auto image = test::snapshot(panel, 2.0f);
        // Leaves out the top 70 pixels, 35 logical, where the title may keep its bright colour.
        const juce::Rectangle<int> belowTitle(0, 70, image.getWidth(), image.getHeight() - 70);
        for (const auto bright : { TXPalette::textPrimary, TXPalette::textSecondary, juce::Colours::white })
            EXPECT_FALSE(containsColour(image, belowTitle, bright)) << bright.toDisplayString(false);
        auto& value = valueBox(panel.loopSliders[2]);
        const juce::Rectangle<int> pattern(14, 40, 64, 28), ghostNotes(284, 108, 125, 18); // their captions
        // The areas are in logical panel coordinates, with the value box brought into them by
        // getLocalArea, and are doubled to match the picture: the pattern caption becomes (28, 80,
        // 128, 56).
        for (const auto area : { pattern, ghostNotes, panel.getLocalArea(&value, value.getLocalBounds()) })
            EXPECT_TRUE(containsColour(image, area * 2, TXPalette::textDim)) << area.toString();
        panel.setLookAndFeel(nullptr);
    }
    {
        SCOPED_TRACE("tempo following the host");
        MainView view;
        view.setLookAndFeel(&look);
        view.setSize(1480, MainView::logicalHeight);
        auto& recipe = view.parameterPanel;
        const auto tempoText = [&] { return test::snapshot(valueBox(recipe.bpmSlider), 2.0f); };
        recipe.setHostSync(true);
        auto image = tempoText();
        EXPECT_TRUE(containsColour(image, image.getBounds(), TXPalette::textDim));
        EXPECT_FALSE(containsColour(image, image.getBounds(), TXPalette::textPrimary));
        recipe.setHostSync(false);
        image = tempoText();
        EXPECT_TRUE(containsColour(image, image.getBounds(), TXPalette::textPrimary));
        view.setLookAndFeel(nullptr);
    }
}
