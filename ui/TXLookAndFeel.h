#pragma once

#include "ui/TXPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>
#include <optional>

namespace orvo::ui
{
/** The decoded knob and fader film strips, one copy per process while any look and feel is
    alive (the two strips take 64 MB decoded). Decoding them takes a second or more on a busy
    machine, so it starts on a thread of its own as soon as the first look and feel exists (when
    a window opens); the first drawing of a knob or fader waits for what is left of it, and
    nothing is decoded on the message thread while the window is in use. A strip that cannot be
    decoded stays empty. The strips are read on the message thread only. */
class SharedFilmStrips
{
public:
    SharedFilmStrips();
    ~SharedFilmStrips();

    const juce::Image& knob();
    const juce::Image& fader();

private:
    struct Strips
    {
        juce::Image knob, fader;
    };
    static Strips decodeBoth();
    const Strips& decoded();

    std::future<Strips> decoding;
    std::optional<Strips> strips;
};

/** The window's look: palette colours over the framework's dark scheme (also for the parts the
    framework draws itself), buttons with a glow when toggled, captions and values of disabled
    controls dimmed, combo boxes with the recipe-modified mark, one label font, and knobs and
    faders drawn as frames of the embedded film strips. Constructing one makes DejaVu Sans the
    framework's default sans-serif wherever it is installed, so text looks the same on every
    machine. */
class TXLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TXLookAndFeel();
    ~TXLookAndFeel() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& base, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minPos,
                          float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                          float endAngle, juce::Slider&) override;
    /** An alert's box with its icon whole in the column left of its text. */
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;

    /** The decoded strips as far as this object has needed them (empty before the first draw). */
    const juce::Image& getKnobStrip() const noexcept { return knobStrip; }
    const juce::Image& getFaderStrip() const noexcept { return faderStrip; }

private:
    void usePaletteForFrameworkParts();

    juce::Image knobStrip;
    juce::Image faderStrip;
    bool faderLoadTried = false;
    bool knobLoadTried = false;
    juce::SharedResourcePointer<SharedFilmStrips> sharedStrips;
};

/** A text button's colour in both toggle states: the framework takes a toggled button's base
    colour from a colour of its own, and the look brightens the base of a toggled button. */
void setButtonColour(juce::TextButton&, juce::Colour);

/** The name of the recipe combo box's property that shows the recipe-modified mark. */
inline const juce::Identifier recipeDirtyProperty { "recipeDirty" };

/** A card: `controlFill` body with 8 px corners and a 1 px `outline`. */
void drawPanelFrame(juce::Graphics&, juce::Rectangle<float> r);

/** Draws the step number and upper-case title (and a dim subtitle when given) in the top 30 px
    of `area`, removes that row from `area` and returns what is left under it. */
juce::Rectangle<int> drawSectionHeader(juce::Graphics&, juce::Rectangle<int>& area, int number,
                                       const juce::String& title, const juce::String& subtitle);

/** The title of a card that has no section header: the step number in `accent` in the first
    min(14, width) px of `row`, then the title in `textPrimary` in up to `titleWidth` px, both
    13 px bold (the title kerned like section titles) and never shortened. Returns the rest of
    the row. */
juce::Rectangle<int> drawCardTitle(juce::Graphics&, juce::Rectangle<int> row, int number, const juce::String& title,
                                   int titleWidth);

/** An 18-segment meter: the first round(level x 18) segments in `lit`, the rest in `meterOff`. */
void drawSegmentMeter(juce::Graphics&, juce::Rectangle<float> r, float level, juce::Colour lit);

// The arithmetic of the painters, kept apart so that it can be checked on its own.

/** Segments lit for a level: clamp(level, 0, 1) x 18 rounded half away from zero; NaN lights none. */
int litSegmentCount(float level) noexcept;

/** Film-strip frame for a proportion 0..1: last x proportion rounded half to even, clamped to
    0..last; a proportion that is not a number shows frame 0. */
int filmStripFrame(float proportion, int lastFrame) noexcept;

/** The fader frame (0..149) for a thumb position within the slider's track x..x+width. */
int faderFrameIndex(float sliderPos, int x, int width) noexcept;

/** Where a knob frame goes: a square of max(1, shorter side - 6) centred in the box. */
juce::Rectangle<int> knobDestination(int x, int y, int width, int height) noexcept;

/** Where a fader frame goes: scaled so the artwork's 402 px track spans the slider's width,
    centred vertically. */
juce::Rectangle<int> faderDestination(int x, int y, int width, int height) noexcept;
} // namespace orvo::ui
