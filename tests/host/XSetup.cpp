#include "tests/host/XSetup.h"

#include <X11/Xlib.h>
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
