/*
 * Checks the custom drawing pixel by pixel: free painter functions are run through paintInto,
 * whole components through test::snapshot, and the resulting images are compared with palette
 * colours or with the decoded artwork. The functions that choose a film strip frame and its
 * rectangle are first tested as plain arithmetic; the knob tests then rely on those numbers when
 * they compare a painted knob with the strip. The strip is state shared between look and feel
 * objects and exists once a knob has been painted, so a test takes a snapshot before it asks for
 * the strip.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/TXLookAndFeel.h"
#include "ui/TXSlider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// Fed to the meter and the knob frame choice, which must both answer 0 for it: a NaN fails every
// ordered comparison, so a plain clamp can let it through to the integer conversion.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// The image starts out cleared to transparent, so an alpha of 0 afterwards means that the painter
// left the pixel alone; the checks of gaps and corners depend on it.
juce::Image paintInto(int width, int height, const std::function<void(juce::Graphics&)>& painter)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    painter(g);
    return image;
}

// Sum of colour differences between a drawn knob and one frame of the strip, on a grid of
// sample points (the knob is drawn 1:1 at offset 3, 3).
int64_t frameDistance(const juce::Image& drawn, const juce::Image& strip, int frame)
{
    // The frames lie one below the other, so frame 2 starts at row 500 of the strip. A step of 5
    // gives 50 x 50 = 2500 sample points, and 0 means that all four channels agree at each of
    // them. The channels are widened to int before the subtraction, so a negative difference is
    // kept for std::abs.
    int64_t distance = 0;
    for (int y = 0; y < 250; y += 5)
        for (int x = 0; x < 250; x += 5)
        {
            const auto a = drawn.getPixelAt(x + 3, y + 3), b = strip.getPixelAt(x, frame * 250 + y);
            distance += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
                        + std::abs(a.getBlue() - b.getBlue()) + std::abs(a.getAlpha() - b.getAlpha());
        }
    return distance;
}

// A range instead of an exact colour, so that antialiased pixels of a small mark can count too.
bool isOrange(juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() < 140 && c.getBlue() < 80;
}

// A knob with its own look and feel. The look is declared before the knob and so outlives it, and
// the destructor detaches it while both still exist.
struct KnobUnderTest
{
    TXLookAndFeel look;
    TXSlider knob;

    explicit KnobUnderTest(double value)
    {
        knob.setLookAndFeel(&look);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange(0.0, 1.0);
        knob.setValue(value, juce::dontSendNotification);
        // At 256 px knobDestination leaves a margin of 3 px and a square of 250 px, the size of a
        // strip frame. Nothing is scaled, which is what lets frameDistance expect exactly 0.
        knob.setSize(256, 256);
    }
    ~KnobUnderTest() { knob.setLookAndFeel(nullptr); }
};
} // namespace

// Needs DejaVu Sans on the machine that runs the test. The last check uses a font that names no
// typeface, so it covers text that does not go through txFont.
TEST(Typeface, DefaultSansSerifResolvesToTheInstalledDejaVuSans)
{
    TXLookAndFeel look;
    EXPECT_EQ(txFont(13.0f).getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_EQ(txFont(14.0f, true).getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_EQ(juce::Font(16.0f).getTypefacePtr()->getName(), "DejaVu Sans"); // e.g. a TextEditor's font
}

// The share is level x 18, rounded: 0.02 gives 0.36 and lights nothing, 0.03 gives 0.54 and lights
// one, 0.75 gives 13.5 and lights 14. Levels outside 0 to 1 are held to no segment or all of them.
TEST(SegmentMeter, LightsRoundedShareOfEighteenSegments)
{
    const struct
    {
        float level;
        int lit;
    } cases[] { { -0.5f, 0 }, { 0.0f, 0 }, { 0.02f, 0 }, { 0.03f, 1 }, { 0.25f, 5 }, // 4.5: away from zero
                { 0.5f, 9 },  { 0.75f, 14 }, { 0.999f, 18 }, { 1.7f, 18 }, { notANumber, 0 } };

    // 18 segments of 20 px and 17 gaps of 2 px make 394 px, so the edges fall on whole pixels and
    // exact colours can be compared.
    const juce::Rectangle<float> meter(0.0f, 0.0f, 394.0f, 8.0f); // segments of 20 px, 2 px gaps
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(litSegmentCount(c.level), c.lit);
        const auto image = paintInto(394, 8, [&](juce::Graphics& g) { drawSegmentMeter(g, meter, c.level, TXPalette::success); });
        for (int i = 0; i < 18; ++i)
        {
            // Segments repeat every 22 px: offset 10 is the middle of a segment, offset 21 the
            // second pixel of the gap after it. The last segment has no gap, hence the check for i
            // < 17.
            EXPECT_EQ(image.getPixelAt(i * 22 + 10, 4), i < c.lit ? TXPalette::success : TXPalette::meterOff) << i;
            if (i < 17)
            {
                EXPECT_EQ(image.getPixelAt(i * 22 + 21, 4).getAlpha(), 0) << "gap after " << i;
            }
        }
    }
}

// Both functions take a half to the even neighbour, unlike the meter: 0.5 of 127 is 63.5 and gives
// 64, while 0.5 of 125 is 62.5 and gives 62.
TEST(FilmStrips, FrameIndexRoundsHalvesToEvenAndClamps)
{
    const struct
    {
        float proportion;
        int last;
        int frame;
    } knobCases[] { { 0.0f, 127, 0 },   { 1.0f, 127, 127 }, { 0.5f, 127, 64 }, // 63.5 -> 64
                    { 0.5f, 125, 62 },  { -0.2f, 127, 0 },  { 1.3f, 127, 127 }, { notANumber, 127, 0 } };
    for (const auto& c : knobCases)
        EXPECT_EQ(filmStripFrame(c.proportion, c.last), c.frame) << c.proportion << " of " << c.last;

    // The fader's proportion is (sliderPos - x) / width over frames 0 to 149: (159 - 10) / 298 is
    // 0.5, or 74.5 frames. A width of 0 gives the same result as a width of 1, so position 11
    // lands on the last frame instead of dividing by zero.
    const struct
    {
        float sliderPos;
        int x, width, frame;
    } faderCases[] { { 5.0f, 10, 298, 0 },    { 400.0f, 10, 298, 149 }, { 159.0f, 10, 298, 74 }, // 74.5 -> 74
                     { 11.0f, 10, 0, 149 },   { 10.5f, 10, 1, 74 },     { 10.0f, 10, 1, 0 } };
    for (const auto& c : faderCases)
        EXPECT_EQ(faderFrameIndex(c.sliderPos, c.x, c.width), c.frame) << c.sliderPos << " in " << c.width;
}

TEST(FilmStrips, KnobAndFaderPlacement)
{
    EXPECT_EQ(knobDestination(0, 0, 256, 256), juce::Rectangle<int>(3, 3, 250, 250));
    // The shorter side less 6 px gives the square: 60 - 6 = 54. It is centred in the cell, so x is
    // 10 + (100 - 54) / 2 = 33 and y is 20 + 3 = 23.
    EXPECT_EQ(knobDestination(10, 20, 100, 60), juce::Rectangle<int>(33, 23, 54, 54));
    EXPECT_EQ(knobDestination(0, 0, 5, 5), juce::Rectangle<int>(2, 2, 1, 1)); // never below 1 px

    // The artwork's 402 px track spans the slider's width; the frame is centred vertically.
    EXPECT_EQ(faderDestination(0, 0, 402, 40), juce::Rectangle<int>(-56, -31, 522, 102));
    // Half of the 402 px track scales everything by 0.5: 522 x 102 becomes 261 x 51, and the
    // overhang on the left 56 becomes 28, so x is 100 - 28 = 72.
    EXPECT_EQ(faderDestination(100, 30, 201, 40), juce::Rectangle<int>(72, 24, 261, 51)); // 24.5 -> 24, even
}

TEST(FilmStrips, KnobShowsTheFrameOfItsValue)
{
    const struct
    {
        double value;
        int frame;
    } cases[] { { 0.0, 0 }, { 0.25, 32 }, { 0.5, 64 }, { 1.0, 127 } };

    KnobUnderTest first(0.0); // keeps the decoded strip alive for the other knobs
    // The strip is decoded by the first painting; without this snapshot the image fetched next
    // could still be null.
    test::snapshot(first.knob);
    const auto strip = first.look.getKnobStrip();
    ASSERT_EQ(strip.getHeight(), 128 * 250);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        KnobUnderTest k(c.value);
        const auto drawn = test::snapshot(k.knob);
        EXPECT_EQ(frameDistance(drawn, strip, c.frame), 0);
        // The neighbouring frames must differ from the drawing, or a distance of 0 would not prove
        // that the right frame was chosen. Frames 0 and 127 have one neighbour each, and the range
        // check keeps the sampling inside the strip.
        for (int other : { c.frame - 1, c.frame + 1 })
            if (other >= 0 && other <= 127)
            {
                EXPECT_GT(frameDistance(drawn, strip, other), 0) << "frame " << other;
            }
    }
}

// The knob itself is not disabled, its parent is: isEnabled() takes the ancestors into account,
// and the drawing has to follow that.
TEST(FilmStrips, DisabledAncestorDrawsKnobAtThirtyFivePercent)
{
    KnobUnderTest enabled(0.5), disabled(0.5);
    juce::Component parent;
    parent.addChildComponent(disabled.knob);
    parent.setEnabled(false);

    const auto bright = test::snapshot(enabled.knob), dim = test::snapshot(disabled.knob);
    const auto centre = bright.getPixelAt(128, 128);
    // With an opaque centre the dimmed alpha is the opacity itself: 0.35 x 255 = 89.25.
    ASSERT_EQ(centre.getAlpha(), 255);
    EXPECT_NEAR(dim.getPixelAt(128, 128).getAlpha(), 89, 1);
    parent.removeChildComponent(&disabled.knob);
}

TEST(FilmStrips, DecodedOncePerProcessAndSharedBetweenWindows)
{
    // Held by pointer so that this look can be destroyed halfway through, while the second one
    // goes on using the strip.
    auto first = std::make_unique<KnobUnderTest>(0.3);
    KnobUnderTest second(0.6);
    EXPECT_TRUE(first->look.getKnobStrip().isNull()); // never decoded at construction
    test::snapshot(first->knob);
    test::snapshot(second.knob);
    ASSERT_TRUE(first->look.getKnobStrip().isValid());
    // Equal pixel addresses, not just equal pixels, show that both looks hold one decoded image
    // and no copy.
    EXPECT_EQ(first->look.getKnobStrip().getPixelData(), second.look.getKnobStrip().getPixelData());

    // A look and feel made while another lives shares the decoded strip as well.
    first.reset();
    KnobUnderTest third(0.9);
    test::snapshot(third.knob);
    EXPECT_EQ(third.look.getKnobStrip().getPixelData(), second.look.getKnobStrip().getPixelData());
}

TEST(PanelPainters, FrameFillsAndOutlinesInPaletteColours)
{
    const auto image = paintInto(100, 60, [](juce::Graphics& g) { drawPanelFrame(g, { 0.0f, 0.0f, 100.0f, 60.0f }); });
    EXPECT_EQ(image.getPixelAt(50, 30), TXPalette::controlFill);
    EXPECT_EQ(image.getPixelAt(50, 0), TXPalette::outline);  // the 1 px edge, half a pixel in
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);          // outside the 8 px corner
}

TEST(PanelPainters, SectionHeaderTakesTheTopRowAndDrawsNumberAndTitle)
{
    juce::Rectangle<int> area(0, 0, 300, 100);
    juce::Rectangle<int> below;
    const auto image = paintInto(300, 100, [&](juce::Graphics& g)
                                 { below = drawSectionHeader(g, area, 3, "TARGET", "Pick one"); });
    // The header cuts 30 px off the rectangle it is handed and returns what is left, so the
    // caller's own area changes too.
    EXPECT_EQ(below, juce::Rectangle<int>(0, 30, 300, 70));
    EXPECT_EQ(area, below);

    // Counts exact matches, which leaves out the blended edges of the glyphs; the rows stay within
    // the 30 px header.
    auto count = [&](juce::Colour colour, int x0, int x1)
    {
        int n = 0;
        for (int y = 4; y < 26; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt(x, y) == colour ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(TXPalette::accent, 12, 28), 0);      // the number in its 16 px box
    EXPECT_GT(count(TXPalette::textPrimary, 28, 120), 0); // the title after it
    EXPECT_EQ(count(TXPalette::textPrimary, 12, 28), 0);

    // An area lower than the header row leaves an empty rectangle, not one of negative height.
    juce::Rectangle<int> low(0, 0, 200, 20);
    paintInto(200, 20, [&](juce::Graphics& g) { below = drawSectionHeader(g, low, 1, "X", ""); });
    EXPECT_TRUE(below.isEmpty());
}

// The button gets its look and, later, its disabled state from the parent, so both are tested as
// inherited.
TEST(ButtonLook, TextAndBodyFollowTheButtonState)
{
    TXLookAndFeel look;
    juce::Component parent;
    juce::TextButton button("STATE");
    parent.setLookAndFeel(&look);
    parent.setSize(120, 40);
    parent.addAndMakeVisible(button);
    button.setBounds(0, 0, 120, 40);

    // Searches the middle of the button, clear of the outline and the glow, so a match comes from
    // the text.
    auto containsColour = [](const juce::Image& image, juce::Colour colour)
    {
        for (int y = 10; y < 30; ++y)
            for (int x = 30; x < 90; ++x)
                if (image.getPixelAt(x, y) == colour)
                    return true;
        return false;
    };

    auto plain = test::snapshot(button);
    EXPECT_TRUE(containsColour(plain, TXPalette::textPrimary));
    EXPECT_EQ(plain.getPixelAt(4, 20).getAlpha(), 255);

    button.setToggleState(true, juce::dontSendNotification);
    auto toggled = test::snapshot(button);
    EXPECT_TRUE(containsColour(toggled, juce::Colours::white));
    // The glow reaches past the body, the outline is the bright accent.
    EXPECT_GT(toggled.getPixelAt(0, 20).getAlpha(), 0);
    EXPECT_GT(toggled.getPixelAt(1, 20).getRed(), toggled.getPixelAt(1, 20).getBlue() + 80);

    button.setToggleState(false, juce::dontSendNotification);
    parent.setEnabled(false);
    auto disabled = test::snapshot(button);
    EXPECT_TRUE(containsColour(disabled, TXPalette::textDim));
    // 0.32 x 255 is 81.6, so 82, with 1 either way for rounding.
    EXPECT_NEAR(disabled.getPixelAt(4, 20).getAlpha(), 82, 1); // body at alpha 0.32
    parent.removeChildComponent(&button);
    parent.setLookAndFeel(nullptr);
}

TEST(ComboLook, RecipeModifiedMarkOnlyWhileTheFlagIsSet)
{
    TXLookAndFeel look;
    juce::ComboBox box;
    box.setLookAndFeel(&look);
    box.setSize(200, 30);

    // Looks at a 14 px wide strip near the right end of the box, where the mark is drawn.
    auto markPixels = [&]
    {
        const auto image = test::snapshot(box);
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 162; x < 176; ++x)
                n += isOrange(image.getPixelAt(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(markPixels(), 0);
    // The flag's value decides, not its presence: a property set to false draws the same as a
    // missing one.
    box.getProperties().set(recipeDirtyProperty, false);
    EXPECT_EQ(markPixels(), 0);
    box.getProperties().set(recipeDirtyProperty, true);
    EXPECT_GT(markPixels(), 0);
    box.setLookAndFeel(nullptr);
}

// The framework would draw an alert's icon as a watermark running off the box's top-left corner;
// the window's alerts show it whole, in the palette, in the column left of the text.
TEST(AlertLook, TheIconStandsWholeInsideTheBox)
{
    const struct
    {
        juce::MessageBoxIconType type;
        juce::Colour colour;
    } cases[] { { juce::MessageBoxIconType::WarningIcon, TXPalette::danger },
                { juce::MessageBoxIconType::InfoIcon, TXPalette::textSecondary } };
    for (const auto& c : cases)
    {
        juce::Component holder; // the alert drawn inside a window, as the gallery shows it
        test::TestWindow window(holder, 700, 300);
        juce::AlertWindow alert("Review temporary Orvo audio", "12 temporary WAV file(s) are at least 30 days old.",
                                c.type);
        alert.addButton("Keep files", 0);
        holder.addAndMakeVisible(alert);
        const auto picture = test::snapshot(alert);
        holder.removeChildComponent(&alert);

        // Grows to the bounding box of the matching pixels. If the colour is not found it stays
        // empty, and the height check below fails.
        juce::Rectangle<int> icon; // looked for left of the text only, where no text's edge shares its colour
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < 100; ++x)
                if (picture.getPixelAt(x, y) == c.colour)
                    icon = icon.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : icon.getUnion({ x, y, 1, 1 });
        SCOPED_TRACE(icon.toString());
        EXPECT_GE(icon.getHeight(), 36) << "the whole sign";
        EXPECT_GE(icon.getX(), 8);
        EXPECT_GE(icon.getY(), 24);
        EXPECT_LE(icon.getRight(), 80) << "left of the text";
        EXPECT_LT(icon.getBottom(), picture.getHeight() - 8);
    }
}
