/*
 * Plays the user's mouse and keyboard through XTEST and reads the screen back, all over one X
 * connection opened on first use and kept open. prepareDisplayLikeADaw has to run first, because
 * XInitThreads must precede other Xlib calls. The input functions flush their events but do not
 * wait for a window to react.
 */
#include "tests/host/XSetup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

Display* inputDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}
} // namespace

// The plug-in's framework copy talks to the display from its own message thread.
void prepareDisplayLikeADaw()
{
    XInitThreads();
    // Xlib's default handler ends the process on a protocol error; with this one the program
    // carries on.
    XSetErrorHandler(ignoreXError);
}

void movePointerTo(int x, int y)
{
    XTestFakeMotionEvent(inputDisplay(), -1, x, y, CurrentTime);
    XFlush(inputDisplay());
}

void setLeftButton(bool down)
{
    XTestFakeButtonEvent(inputDisplay(), 1, down ? True : False, CurrentTime);
    XFlush(inputDisplay());
}

void tapKey(const char* keyName)
{
    setKey(keyName, true);
    setKey(keyName, false);
}

void setKey(const char* keyName, bool down)
{
    Display* display = inputDisplay();
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keyName));
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
}

juce::Image grabScreen(juce::Rectangle<int> area)
{
    Display* display = inputDisplay();
    juce::Image picture(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                              static_cast<unsigned int>(area.getWidth()), static_cast<unsigned int>(area.getHeight()),
                              AllPlanes, ZPixmap);
    // An area reaching off the screen makes XGetImage fail; the caller then gets a black picture
    // of the requested size.
    if (image == nullptr)
        return picture;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // The shifts expect 8-bit channels with red highest: 0x3A7BD5 gives 0x3A, 0x7B and
            // 0xD5.
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.setPixelAt(x, y,
                               juce::Colour(static_cast<juce::uint8>((pixel & image->red_mask) >> 16),
                                            static_cast<juce::uint8>((pixel & image->green_mask) >> 8),
                                            static_cast<juce::uint8>(pixel & image->blue_mask)));
        }
    XDestroyImage(image);
    return picture;
}
