#pragma once

// Components under test in real windows on the test display, driven by mouse and key events
// that travel through the X server like a user's (the XTEST extension), and pictures of them.
#include "ui/TXLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvo::test
{
/** A real top-level window at a fixed place of the screen, holding one component that fills
    it, with the window's look and feel. The window is mapped and ready for input once the
    constructor returns. */
class TestWindow
{
public:
    TestWindow(juce::Component& content, int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    juce::Component& frame() noexcept { return window; }
    ui::TXLookAndFeel& lookAndFeel() noexcept { return look; }

private:
    ui::TXLookAndFeel look;
    juce::Component window;
    juce::Component& content;
};

/** Mouse and keyboard input sent to the X server as if a user made it. Each call returns once
    the framework has handled what it caused. Keys are X key names ("Escape", "Alt_L", "Up").
    Buttons and keys still held are let go at destruction. */
class SyntheticInput
{
public:
    enum class Button
    {
        left = 1,
        middle = 2,
        right = 3
    };

    SyntheticInput();
    ~SyntheticInput();
    SyntheticInput(const SyntheticInput&) = delete;
    SyntheticInput& operator=(const SyntheticInput&) = delete;

    void moveTo(const juce::Component& target, juce::Point<int> local);
    void moveToCentre(const juce::Component& target);
    void press(Button button = Button::left);
    void release(Button button = Button::left);
    void click(const juce::Component& target, juce::Point<int> local, Button button = Button::left);
    void clickCentre(const juce::Component& target, Button button = Button::left);
    /** Two left clicks on the middle of the target, sent together so that a loaded machine
        cannot stretch them beyond the double-click time. */
    void doubleClickCentre(const juce::Component& target);
    /** Moves the pointer in small steps, as a hand would, to a point of the target. */
    void dragTo(const juce::Component& target, juce::Point<int> local);
    /** The same towards a point of the screen (physical pixels), over any window. */
    void dragToScreen(juce::Point<int> physical);
    /** Wheel notches: positive turns up (away from the user), negative down. */
    void wheel(int notches);

    void holdKey(const char* keyName);
    void releaseKey(const char* keyName);
    void tapKey(const char* keyName);
    /** One more press of a held key, without a release, sent to the window with the input focus
        as the X server's key repeat sends it while a key stays down. */
    void repeatKey(const char* keyName);

    /** Delivers everything the X server and the framework still have queued. */
    void settle();

    /** Waits until the window of the component is mapped on the display, so that a pointer sent
        there reaches it; true once it is. */
    bool waitUntilViewable(juce::Component& component);
    /** Waits until the window of the component is mapped and holds the input focus, so that keys
        sent go to it; a window that has not taken the focus by then is brought to the front, as
        the user's click on it would. True once it holds the focus. */
    bool waitForInputFocus(juce::Component& component);

private:
    struct State;
    std::unique_ptr<State> state;
};

/** Files dragged in from another program, the way a file manager offers them: as "file://"
    URIs over the X drag-and-drop protocol, to the window under the drag. Each call returns once
    the framework has handled what it caused. */
class ExternalFileDrag
{
public:
    explicit ExternalFileDrag(const juce::StringArray& paths);
    ~ExternalFileDrag();
    ExternalFileDrag(const ExternalFileDrag&) = delete;
    ExternalFileDrag& operator=(const ExternalFileDrag&) = delete;

    /** Moves the drag over a point of the target, entering its window first. */
    void moveOver(const juce::Component& target, juce::Point<int> local);
    /** Drops the files on the window the drag is over. */
    void drop();
    /** Takes the drag out of the window without dropping. */
    void leave();

private:
    struct State;
    std::unique_ptr<State> state;
};

/** The plug-in's processor as a plug-in wrapper makes it: a host's VST3 wrapper, or none
    (undefined) as in a test harness. */
std::unique_ptr<juce::AudioProcessor> makeProcessorAs(juce::AudioProcessor::WrapperType wrapper);

/** An editor window of a processor with nothing in it, for components that live in one. */
class PlainEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlainEditor(juce::AudioProcessor& owner) : juce::AudioProcessorEditor(owner) {}
};

/** The component painted into an image at a scale, as the window would show it. */
juce::Image snapshot(juce::Component& component, float scale = 1.0f);

/** What the component paints itself, without its children, at 1x. */
juce::Image paintedAlone(juce::Component& component);

/** The contrast ratio of two colours by their relative luminance (WCAG 2), 1 to 21. */
double contrastRatio(juce::Colour a, juce::Colour b);

/** Text found by comparing a picture with the same picture drawn without that text, both laid
    over the window's background: the pixels that differ, and how well the text reads. */
struct TextInPicture
{
    int pixels = 0;                 // pixels that differ
    juce::Rectangle<int> bounds;    // the smallest rectangle holding them
    juce::Colour ink;               // the text's own colour: the pixel that stands out most
    /** The contrast of `ink` with the background pixel inside `bounds` closest to it. */
    double contrast = 0.0;
};
TextInPicture findText(const juce::Image& withText, const juce::Image& withoutText);
} // namespace orvo::test
