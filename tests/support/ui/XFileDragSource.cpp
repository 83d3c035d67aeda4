/*
 * Plays the sending side of an X file drag on a display connection of its own. The constructor
 * builds the URI list and claims the XdndSelection; moving, dropping and leaving then become
 * client messages to the current target window. After each message, serve alternates between
 * answering requests for the list and running the caller's message loop, so both sides can share
 * one thread. The target field is set on entering a window and cleared by a drop or a leave.
 */
#include "tests/support/ui/XFileDragSource.h"

#include "tests/support/ui/XdndMessage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvo::test
{
namespace
{
Atom atomOf(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// The protocol version a window announces in XdndAware, 0 when it takes no drops.
long announcedVersion(Display* display, ::Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Xlib hands format 32 data back as an array of long, whatever the size of long, hence the
    // cast below.
    long version = 0;
    if (XGetWindowProperty(display, window, atomOf(display, "XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                           &items, &remaining, &data)
            == Success
        && data != nullptr && format == 32 && items == 1)
        version = *reinterpret_cast<const long*>(data);
    if (data != nullptr)
        XFree(data);
    return version;
}

bool contains(Display* display, ::Window window, int screenX, int screenY)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    int x = 0, y = 0;
    ::Window child = None;
    // The attributes are relative to the parent, so the origin is translated to root coordinates.
    // The far edges are exclusive: x 100 with width 50 holds 100 to 149.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return screenX >= x && screenY >= y && screenX < x + attributes.width && screenY < y + attributes.height;
}

::Window innermostDropTarget(Display* display, ::Window window, int screenX, int screenY)
{
    if (!contains(display, window, screenX, screenY))
        return None;
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    ::Window found = None;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
    {
        // The last child lies on top.
        for (unsigned int i = count; i-- > 0 && found == None;)
            found = innermostDropTarget(display, children[i], screenX, screenY);
        if (children != nullptr)
            XFree(children);
    }
    // Tested after the children, so the deepest window that takes drops wins and an outer one is
    // only the fallback.
    if (found == None && announcedVersion(display, window) > 0)
        found = window;
    return found;
}
} // namespace

std::string fileUri(const std::string& path)
{
    std::string uri = "file://";
    for (const char c : path)
    {
        // A negative char is undefined for isalnum and would print more than two hex digits. Made
        // unsigned, the byte C3 becomes %C3 and a space %20.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-._~/", byte) != nullptr)
        {
            uri += c;
        }
        else
        {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri;
}

struct XFileDragSource::State
{
    explicit State(std::function<void()> loop) : runMessageLoop(std::move(loop))
    {
        if (display == nullptr)
            throw std::runtime_error("no X display for the drag");
        source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    }

    ~State()
    {
        XDestroyWindow(display, source);
        XCloseDisplay(display);
    }

    Display* display = XOpenDisplay(nullptr);
    ::Window source = None;
    ::Window target = None;
    std::string uriList;
    std::function<void()> runMessageLoop;

    Atom atom(const char* name) const { return atomOf(display, name); }

    void send(const char* type, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0)
    {
        sendXdndMessage(display, target, type, source, l1, l2, l3, l4);
        serve();
    }

    // Hands the URI list to the window that asks for it until neither side has anything left
    // to do.
    void serve()
    {
        // The receiver may need several turns of its loop before it reacts, so one quiet round
        // proves little; an event sets the count back to zero.
        for (int quietRounds = 0; quietRounds < 3;)
        {
            XSync(display, False);
            bool handled = false;
            while (XPending(display) > 0)
            {
                XEvent event {};
                XNextEvent(display, &event);
                handled = true;
                // Other events, such as the target's status replies, are read and dropped, though
                // they still count as activity.
                if (event.type == SelectionRequest)
                    answer(event.xselectionrequest);
            }
            runMessageLoop();
            quietRounds = handled ? 0 : quietRounds + 1;
        }
    }

    void answer(const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that the conversion was refused; it stays so for any type but
        // the URI list.
        reply.xselection.property = None;
        if (request.target == atom("text/uri-list"))
        {
            // Written before the notification goes out, since the requestor may read the property
            // as soon as that arrives.
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    }
};

XFileDragSource::XFileDragSource(const std::vector<std::string>& paths, std::function<void()> runMessageLoop)
    : state(std::make_unique<State>(std::move(runMessageLoop)))
{
    for (const auto& path : paths)
        state->uriList += fileUri(path) + "\r\n";
    XSetSelectionOwner(state->display, state->atom("XdndSelection"), state->source, CurrentTime);
}

XFileDragSource::~XFileDragSource()
{
    // A target that was entered but got no drop is told that the drag is over. This runs the
    // message loop again, so the callback must still be usable here.
    if (state->target != None)
        leave();
}

void XFileDragSource::moveOver(unsigned long window, int screenX, int screenY)
{
    if (window != state->target)
    {
        if (state->target != None)
            leave();
        state->target = window;
        // Takes the lower of both versions, at most 5, into the top byte: 5 becomes 0x05000000.
        // The lowest bit stays 0, which says that the types are in the message itself.
        const long version = std::min(announcedVersion(state->display, window), 5L);
        state->send("XdndEnter", version << 24, static_cast<long>(state->atom("text/uri-list")));
    }
    // One value carries the position, x in the upper and y in the lower 16 bits: 300, 200 becomes
    // 19661000.
    state->send("XdndPosition", 0, (static_cast<long>(screenX) << 16) | screenY, CurrentTime,
                static_cast<long>(state->atom("XdndActionCopy")));
}

void XFileDragSource::drop()
{
    state->send("XdndDrop", 0, CurrentTime);
    // send addresses its message to target, so this is cleared afterwards; the destructor then
    // sends no leave after a drop.
    state->target = None;
}

void XFileDragSource::leave()
{
    state->send("XdndLeave");
    state->target = None;
}

bool XFileDragSource::isOverAWindow() const
{
    return state->target != None;
}

unsigned long findDropTarget(unsigned long top, int screenX, int screenY)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return None;
    const ::Window found = innermostDropTarget(display, static_cast<::Window>(top), screenX, screenY);
    XCloseDisplay(display);
    return found;
}
} // namespace orvo::test
