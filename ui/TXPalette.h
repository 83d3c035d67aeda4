#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvo::ui
{
/** The fixed colours every component of the window draws with, and the font sizes of the
    shared painters. */
struct TXPalette
{
    static inline const juce::Colour accent { 0xfff76307 };        // selection, glow, thumbs, numbers
    static inline const juce::Colour danger { 0xffe5484d };        // cancel and warnings
    static inline const juce::Colour textDim { 0xff5a5a5a };       // disabled text
    static inline const juce::Colour scrim { 0xcc000000 };         // veil of the progress overlay
    static inline const juce::Colour outline { 0xff55595c };       // 1 px outlines
    static inline const juce::Colour accentDeep { 0xff8f3a05 };    // an active secondary control
    static inline const juce::Colour controlFill { 0xff151515 };   // bodies of controls and panels
    static inline const juce::Colour textPrimary { 0xfff2f2f2 };   // normal text
    static inline const juce::Colour textSecondary { 0xff9a9a9a }; // captions, the combo arrow
    static inline const juce::Colour background { 0xff0c0c0c };    // window background
    static inline const juce::Colour panelFill { 0xff1f1f1f };     // slider track, unselected choices
    static inline const juce::Colour meterOff { 0xff2b2b2b };      // unlit meter segments
    static inline const juce::Colour success { 0xff58b368 };       // good readings

    // Shades of the greys and the green above that keep text readable: at least 3:1 against
    // `panelFill` for muted text, white on the deep green.
    static inline const juce::Colour textMuted { 0xff767676 };   // subtitles, hints and captions
    static inline const juce::Colour successDeep { 0xff3a7745 }; // body of the selected grid button under white text

    static constexpr float labelFontSize = 13.0f;      // labels and button text
    static constexpr float dirtyMarkFontSize = 16.0f;  // the recipe-modified mark
    static constexpr float headerFontSize = 14.0f;     // section number and title (bold)
    static constexpr float headerKerning = 0.08f;      // extra kerning of section titles
    static constexpr float subtitleFontSize = 11.0f;   // section subtitles
};

/** The window's typeface (the framework's default sans-serif) at a size in pixels. */
inline juce::Font txFont(float size, bool bold = false)
{
    return juce::Font(size, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace orvo::ui
