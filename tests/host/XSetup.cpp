#include <X11/Xlib.h>

namespace
{
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// What a DAW does before any plug-in runs: Xlib made thread-safe (the plug-in's framework copy
// talks to the display from its own message thread) and X errors handled, not fatal.
void prepareDisplayLikeADaw()
{
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}
