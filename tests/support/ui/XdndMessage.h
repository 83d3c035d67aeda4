#pragma once

// One message of the X drag-and-drop protocol, as both sides of a drag send them: the sender's
// window in the first field, up to four values after it.
#include <X11/Xlib.h>

namespace orvo::test
{
inline void sendXdndMessage(Display* display, ::Window to, const char* type, ::Window from, long l1 = 0, long l2 = 0,
                            long l3 = 0, long l4 = 0)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(from);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &event);
}
} // namespace orvo::test
