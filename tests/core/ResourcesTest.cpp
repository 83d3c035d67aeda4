/*
 * Checks the embedded images by looking them up by name, decoding them and comparing them with the
 * layout constants that drawing code relies on. A film strip stacks its frames downwards, so frame
 * f starts at row f times the frame height. The logos are parsed as SVG, and the lookup itself is
 * tested for misses and for names that share a hash.
 */
#include "resources/Resources.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

using namespace orvo;

namespace
{
// An unknown name gives a null image of zero width and height, which then fails the size checks of
// the caller.
juce::Image decode(const char* name)
{
    int size = 0;
    const char* data = getNamedResource(name, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size)) : juce::Image();
}

// A hash of one frame's pixels, to tell frames apart.
juce::int64 frameHash(const juce::Image& strip, int frame, int w, int h)
{
    juce::int64 hash = 0;
    // Reading every third row and column covers about a ninth of the pixels, enough to tell frames
    // apart at less cost. The order of the pixels counts, because the hash is multiplied before
    // each addition.
    for (int y = frame * h; y < (frame + 1) * h; y += 3)
        for (int x = 0; x < w; x += 3)
            hash = hash * 31 + static_cast<juce::int64>(strip.getPixelAt(x, y).getARGB());
    return hash;
}

// Must return void, as the ASSERT macros leave the function with a bare return. At least 4 frames
// are needed: the band check steps by frames / 4, and a step of zero would not end.
void expectFilmStrip(const char* name, int frames, int w, int h)
{
    SCOPED_TRACE(name);
    int size = 0;
    const char* data = getNamedResource(name, size);
    ASSERT_NE(data, nullptr);
    // Guards the comparison below, which reads the 8 bytes of the PNG signature.
    ASSERT_GT(size, 8);
    EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0);
    const auto strip = decode(name);
    ASSERT_EQ(strip.getWidth(), w);
    ASSERT_EQ(strip.getHeight(), frames * h);
    EXPECT_TRUE(strip.hasAlphaChannel());
    for (int f = 1; f < frames; ++f)
        EXPECT_NE(frameHash(strip, f, w, h), frameHash(strip, f - 1, w, h)) << "frame " << f;
    // Each frame is drawn inside its own band: the band's top and bottom rows are transparent.
    for (int f = 0; f < frames; f += frames / 4)
        for (int x = 0; x < w; x += 10)
        {
            EXPECT_EQ(strip.getPixelAt(x, f * h).getAlpha(), 0);
            // The last row of band f sits one above the first row of band f + 1. A visible pixel
            // here would show as a stray line at the edge of a drawn frame.
            EXPECT_EQ(strip.getPixelAt(x, (f + 1) * h - 1).getAlpha(), 0);
        }
}

void expectLogo(const char* name, const char* viewBox)
{
    SCOPED_TRACE(name);
    int size = 0;
    const char* data = getNamedResource(name, size);
    ASSERT_NE(data, nullptr);
    // The length is passed along so that the text ends with the resource and does not depend on a
    // terminating zero.
    const auto xml = juce::parseXML(juce::String::fromUTF8(data, size));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("svg"));
    EXPECT_EQ(xml->getStringAttribute("viewBox"), viewBox);
    const auto text = juce::String::fromUTF8(data, size);
    EXPECT_TRUE(text.contains("#f8f7f8"));
    EXPECT_TRUE(text.contains("#f76307"));
}
} // namespace

TEST(EmbeddedResources, FilmStripsHaveTheirFrameLayout)
{
    expectFilmStrip("big_knob_png", filmstrip::knobFrames, filmstrip::knobFrameWidth, filmstrip::knobFrameHeight);
    expectFilmStrip("fader_horizontal_png", filmstrip::faderFrames, filmstrip::faderFrameWidth, filmstrip::faderFrameHeight);
    EXPECT_EQ(filmstrip::knobFrames * filmstrip::knobFrameHeight, 32000);
    EXPECT_EQ(filmstrip::faderFrames * filmstrip::faderFrameHeight, 15300);
}

TEST(EmbeddedResources, LogosAreSvgWithBothFills)
{
    expectLogo("Logo_ONLY_WhiteOrange_svg", "0 0 1024 1024");
    expectLogo("Logo_WhiteOrangeFull_svg", "0 0 1397 127");
}

TEST(EmbeddedResources, LookupByHashAloneAndUnknownNames)
{
    // Starting at 99 shows that a miss writes 0 to the size instead of leaving the caller's old
    // value.
    int size = 99;
    EXPECT_EQ(getNamedResource("", size), nullptr);
    EXPECT_EQ(size, 0);
    size = 99;
    EXPECT_EQ(getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(getNamedResource("big_knob", size), nullptr);
    EXPECT_EQ(size, 0);

    // "poH" hashes like "png" (31 x 'o' + 'H' = 31 x 'n' + 'g'): the hash alone selects the asset.
    int knobSize = 0, twinSize = 0;
    const char* knob = getNamedResource("big_knob_png", knobSize);
    // Both endings add up to 3513, and the characters before them are equal, so the full hashes
    // match. Equal pointers show that the same asset was returned.
    EXPECT_EQ(getNamedResource("big_knob_poH", twinSize), knob);
    EXPECT_EQ(twinSize, knobSize);
}
