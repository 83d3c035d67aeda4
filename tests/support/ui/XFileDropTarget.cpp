/*
 * Opens a real X window that accepts file drags and records what arrives. A thread reads the
 * connection: an enter message sets the source and whether it offers a URI list, positions are
 * answered from that, and a drop requests the list, which comes back as a SelectionNotify and ends
 * the drag. Source and offer stay with that thread, while the counters and URIs are shared with
 * the caller under the mutex. The constructor uses the connection before the thread starts, the
 * destructor after it has ended.
 */
#include "tests/support/ui/XFileDropTarget.h"

#include "tests/support/ui/XdndMessage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orvo::test
{
namespace
{
constexpr long xdndVersion = 5;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        // CR and LF each end a line and empty lines are skipped, so two URIs that each end in CR
        // LF give two entries.
        auto end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
} // namespace

// A character a URI's path may hold as it is (RFC 3986); anything else must come escaped.
bool allowedInUriPath(char c)
{
    // strchr also finds the terminating zero, so that character is excluded first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != '\0' && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr);
}

std::string pathOfFileUri(const std::string& uri)
{
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0)
        return {};
    std::string path;
    for (size_t i = scheme.size(); i < uri.size(); ++i)
    {
        if (uri[i] == '%')
        {
            // Both digits must lie inside the string: a trailing %4 gives -1 and an empty result,
            // while %20 gives 2 * 16 + 0 = 32, a space.
            const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
            const int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
            if (high < 0 || low < 0)
                return {};
            path += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else if (allowedInUriPath(uri[i]))
        {
            path += uri[i];
        }
        else
        {
            return {}; // a space, "#", "?" or another character a receiver would cut or refuse
        }
    }
    return path;
}

struct XFileDropTarget::State
{
    State(int x, int y, int width, int height)
    {
        if (display == nullptr)
            throw std::runtime_error("no X display for the drop target");
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True; // placed where asked, with or without a window manager
        attributes.background_pixel = 0x808080;
        window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                               nullptr /* the parent's visual */, CWOverrideRedirect | CWBackPixel, &attributes);
        // A long even where that has 64 bits, because Xlib takes format 32 data as an array of
        // long.
        const long version = xdndVersion;
        XChangeProperty(display, window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(display, window);
        XSync(display, False);
        // Started last, once the window is mapped and announces its version, since from here on
        // the connection belongs to the thread.
        serving = std::thread([this] { serve(); });
    }

    ~State()
    {
        // The thread must end before the window and connection go. It sees the flag once pending
        // events are handled and a poll of at most 10 ms is over.
        stop = true;
        serving.join();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    Display* display = XOpenDisplay(nullptr);
    ::Window window = None;
    std::thread serving;
    std::atomic<bool> stop { false };

    // The drag under way, seen by the serving thread only.
    ::Window source = None;
    bool offersUriList = false;

    mutable std::mutex mutex; // guards what the test reads
    int entered = 0;
    int answered = 0;
    int finished = 0;
    std::vector<std::string> uris;

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    void serve()
    {
        pollfd connection { ConnectionNumber(display), POLLIN, 0 };
        while (!stop)
        {
            // Xlib may already have read events into its own queue, where poll would not see them,
            // so the queue is emptied before waiting.
            while (XPending(display) > 0)
            {
                XEvent event {};
                XNextEvent(display, &event);
                handle(event);
            }
            poll(&connection, 1, 10);
        }
    }

    void handle(const XEvent& event)
    {
        if (event.type == SelectionNotify)
            receiveList(event.xselection);
        if (event.type != ClientMessage)
            return;
        const auto& message = event.xclient;
        const auto type = message.message_type;
        // A drop only asks for the list; source stays set until that arrives, as the finished
        // message still has to reach it.
        if (type == atom("XdndEnter"))
            enter(message);
        else if (type == atom("XdndPosition"))
            answerPosition();
        else if (type == atom("XdndLeave"))
            source = None;
        else if (type == atom("XdndDrop"))
            XConvertSelection(display, atom("XdndSelection"), atom("text/uri-list"), atom("ORVO_TEST_DROP"), window,
                              static_cast<Time>(message.data.l[2]));
    }

    void answerPosition()
    {
        // 1 accepts the drop and 2 asks for position messages on further moves too, so 3 goes with
        // the copy action. Without a URI list the answer is 0 and no action.
        reply("XdndStatus", offersUriList ? 1 | 2 : 0, 0, 0, offersUriList ? static_cast<long>(atom("XdndActionCopy")) : 0);
        const std::lock_guard<std::mutex> lock(mutex);
        ++answered;
    }

    void enter(const XClientMessageEvent& message)
    {
        source = static_cast<::Window>(message.data.l[0]);
        offersUriList = false;
        const auto uriList = static_cast<long>(atom("text/uri-list"));
        for (const long type : offeredTypes(message))
            offersUriList = offersUriList || type == uriList;
        const std::lock_guard<std::mutex> lock(mutex);
        ++entered;
    }

    // The types of the enter message, or the source's XdndTypeList when it offers more than three.
    std::vector<long> offeredTypes(const XClientMessageEvent& message)
    {
        // Unused slots hold 0, which is no atom's value and so does not match the URI list.
        std::vector<long> types { message.data.l[2], message.data.l[3], message.data.l[4] };
        if ((message.data.l[1] & 1) == 0)
            return types;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, source, atom("XdndTypeList"), 0, 64, False, XA_ATOM, &actual, &format, &count,
                               &remaining, &data)
                == Success
            && data != nullptr && format == 32)
            types.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        if (data != nullptr)
            XFree(data);
        return types;
    }

    void receiveList(const XSelectionEvent& selection)
    {
        std::string text;
        if (selection.property != None)
        {
            Atom actual = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            // The length counts units of 4 bytes, so up to 4 MiB are read; True deletes the
            // property once it has been read to the end.
            if (XGetWindowProperty(display, window, selection.property, 0, 1 << 20, True, AnyPropertyType, &actual,
                                   &format, &count, &remaining, &data)
                    == Success
                && data != nullptr && format == 8)
                text.assign(reinterpret_cast<const char*>(data), count);
            if (data != nullptr)
                XFree(data);
        }
        // Must come before source is cleared, as reply sends nothing without one. An empty text,
        // from a refusal or a failed read, is reported as a failure.
        reply("XdndFinished", text.empty() ? 0 : 1, text.empty() ? 0 : static_cast<long>(atom("XdndActionCopy")));
        source = None;
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto& line : splitLines(text))
            uris.push_back(std::move(line));
        // Raised under the same lock that adds the URIs, so a caller that sees the new count finds
        // them in droppedUris. Failed transfers count too.
        ++finished;
    }

    void reply(const char* type, long l1, long l2 = 0, long l3 = 0, long l4 = 0)
    {
        if (source == None)
            return;
        sendXdndMessage(display, source, type, window, l1, l2, l3, l4);
        // Flushed at once, so the message has left before the calling method raises its counter.
        XFlush(display);
    }
};

XFileDropTarget::XFileDropTarget(int screenX, int screenY, int w, int h)
    : x(screenX), y(screenY), width(w), height(h), state(std::make_unique<State>(screenX, screenY, w, h))
{
}

XFileDropTarget::~XFileDropTarget() = default;

int XFileDropTarget::dragsEntered() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->entered;
}

std::vector<std::string> XFileDropTarget::droppedUris() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    // Returns a copy, still percent-encoded, with the URIs of all drops so far in order of
    // arrival.
    return state->uris;
}

int XFileDropTarget::positionsAnswered() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->answered;
}

int XFileDropTarget::dropsFinished() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->finished;
}
} // namespace orvo::test
