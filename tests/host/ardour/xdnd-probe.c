/* Looks at X drag and drop from outside the windows it concerns.

   xdnd-probe stack
       Prints the windows under the pointer from the root down to the deepest one, each with the
       properties a drag source reads: XdndAware (the protocol version), XdndProxy, WM_STATE
       (which marks a client's top-level window) and its name.

   xdnd-probe drag FILE X Y
       A drag source that behaves as the plug-in framework's X11 drag source does: a small
       window at X,Y; a button press in it grabs the pointer, and while the button is held each
       pointer motion looks for the target by walking from the root window towards the pointer
       and taking the first window that has XdndAware (no XdndProxy), sends XdndEnter (the
       text/uri-list type in the message, version min(3, the target's)), XdndPosition (action
       copy) and, on release, XdndDrop when the target's last XdndStatus accepted the drop, or
       XdndLeave when it did not. It answers the target's request for the data with "file://"
       and the file's absolute path, unescaped as the framework builds it. Every message is
       printed. Exit status: 0 when the target sent XdndFinished
       after the drop, 1 when the drop was refused or never finished, 2 on a usage error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Atom xdndAware, xdndProxy, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished,
    xdndSelection, xdndTypeList, xdndActionCopy, xdndActionPrivate, uriListType, wmState;

static void internAtoms(void)
{
    xdndAware = XInternAtom(display, "XdndAware", False);
    xdndProxy = XInternAtom(display, "XdndProxy", False);
    xdndEnter = XInternAtom(display, "XdndEnter", False);
    xdndPosition = XInternAtom(display, "XdndPosition", False);
    xdndStatus = XInternAtom(display, "XdndStatus", False);
    xdndLeave = XInternAtom(display, "XdndLeave", False);
    xdndDrop = XInternAtom(display, "XdndDrop", False);
    xdndFinished = XInternAtom(display, "XdndFinished", False);
    xdndSelection = XInternAtom(display, "XdndSelection", False);
    xdndTypeList = XInternAtom(display, "XdndTypeList", False);
    xdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
    xdndActionPrivate = XInternAtom(display, "XdndActionPrivate", False);
    uriListType = XInternAtom(display, "text/uri-list", False);
    wmState = XInternAtom(display, "WM_STATE", False);
}

static int ignoreXError(Display* d, XErrorEvent* e)
{
    (void) d;
    (void) e;
    return 0;
}

/* The first 32-bit item of a property, or -1 when the window lacks it. */
static long firstItemOf(Window window, Atom property)
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = NULL;
    long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &left,
                           &data)
            == Success
        && data != NULL)
    {
        if (format == 32 && count == 1)
            value = (long) *(unsigned long*) data;
        else if (type != None)
            value = 0;
    }
    if (data != NULL)
        XFree(data);
    return value;
}

static Window childUnderPointer(Window window)
{
    Window root, child = None;
    int rootX, rootY, x, y;
    unsigned int mask;
    XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    return child;
}

static int printStack(void)
{
    for (Window window = DefaultRootWindow(display); window != None; window = childUnderPointer(window))
    {
        char* name = NULL;
        XFetchName(display, window, &name);
        const long aware = firstItemOf(window, xdndAware);
        const long proxy = firstItemOf(window, xdndProxy);
        printf("0x%lx  XdndAware=%s", window, aware < 0 ? "-" : "");
        if (aware >= 0)
            printf("%ld", aware);
        printf("  XdndProxy=");
        if (proxy < 0)
            printf("-");
        else
            printf("0x%lx", (unsigned long) proxy);
        printf("  WM_STATE=%s  name=%s\n", firstItemOf(window, wmState) < 0 ? "no" : "yes", name ? name : "-");
        if (name != NULL)
            XFree(name);
    }
    return 0;
}

/* The framework's search: the first window with XdndAware on the way from the root to the
   pointer. */
static Window findTarget(Window window)
{
    while (window != None && firstItemOf(window, xdndAware) < 0)
        window = childUnderPointer(window);
    return window;
}

static Window source;
static Window target = None;
static long targetVersion = -1;
static int expectingStatus = 0, canDrop = 0, dropped = 0;

static void sendToTarget(Atom type, long l1, long l2, long l3, long l4)
{
    XClientMessageEvent message;
    memset(&message, 0, sizeof message);
    message.type = ClientMessage;
    message.display = display;
    message.window = target;
    message.message_type = type;
    message.format = 32;
    message.data.l[0] = (long) source;
    message.data.l[1] = l1;
    message.data.l[2] = l2;
    message.data.l[3] = l3;
    message.data.l[4] = l4;
    XSendEvent(display, target, False, 0, (XEvent*) &message);
    XFlush(display);
}

static void pointerMoved(int rootX, int rootY)
{
    const Window found = findTarget(DefaultRootWindow(display));
    if (found != target)
    {
        if (target != None)
        {
            printf("XdndLeave to 0x%lx\n", target);
            sendToTarget(xdndLeave, 0, 0, 0, 0);
        }
        canDrop = 0;
        if (found == None)
            return;
        targetVersion = firstItemOf(found, xdndAware);
        if (targetVersion < 0)
            return;
        if (targetVersion > 3)
            targetVersion = 3;
        target = found;
        printf("XdndEnter to 0x%lx (version %ld)\n", target, targetVersion);
        sendToTarget(xdndEnter, targetVersion << 24, (long) uriListType, 0, 0);
    }
    if (target != None && ! expectingStatus)
    {
        printf("XdndPosition to 0x%lx at %d,%d\n", target, rootX, rootY);
        sendToTarget(xdndPosition, 0, (rootX << 16) | rootY, CurrentTime, (long) xdndActionCopy);
        expectingStatus = 1;
    }
    fflush(stdout);
}

static void statusArrived(const XClientMessageEvent* message)
{
    const Atom action = (Atom) message->data.l[4];
    char* actionName = action != None ? XGetAtomName(display, action) : NULL;
    printf("XdndStatus from 0x%lx: %s, action %s\n", (Window) message->data.l[0],
           (message->data.l[1] & 1) ? "accepts" : "refuses", actionName ? actionName : "None");
    if (actionName != NULL)
        XFree(actionName);
    if (expectingStatus)
    {
        expectingStatus = 0;
        canDrop = (message->data.l[1] & 1) && (action == xdndActionCopy || action == xdndActionPrivate);
    }
    fflush(stdout);
}

static void dataWanted(const XSelectionRequestEvent* request, const char* uri)
{
    char* type = XGetAtomName(display, request->target);
    XSelectionEvent answer;
    memset(&answer, 0, sizeof answer);
    answer.type = SelectionNotify;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.time = request->time;
    answer.property = None;
    if (request->target == uriListType)
    {
        answer.property = request->property;
        XChangeProperty(display, request->requestor, request->property, request->target, 8, PropModeReplace,
                        (const unsigned char*) uri, (int) strlen(uri));
    }
    printf("data requested as %s by 0x%lx: %s\n", type, request->requestor,
           answer.property != None ? "sent the URI" : "refused");
    XFree(type);
    XSendEvent(display, request->requestor, True, 0, (XEvent*) &answer);
    XFlush(display);
    fflush(stdout);
}

static void startDrag(void)
{
    const unsigned int mask = Button1MotionMask | ButtonReleaseMask;
    if (XGrabPointer(display, source, True, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
        != GrabSuccess)
    {
        printf("could not grab the pointer\n");
        return;
    }
    XSetSelectionOwner(display, xdndSelection, source, CurrentTime);
    XChangeProperty(display, source, xdndTypeList, XA_ATOM, 32, PropModeReplace, (const unsigned char*) &uriListType,
                    1);
    printf("drag began\n");
    fflush(stdout);
}

static void releaseButton(void)
{
    XUngrabPointer(display, CurrentTime);
    if (canDrop)
    {
        printf("XdndDrop to 0x%lx\n", target);
        sendToTarget(xdndDrop, 0, CurrentTime, 0, 0);
        dropped = 1;
    }
    else if (target != None)
    {
        printf("XdndLeave to 0x%lx: the target did not accept\n", target);
        sendToTarget(xdndLeave, 0, 0, 0, 0);
    }
    fflush(stdout);
}

static int runDrag(const char* path, int x, int y)
{
    char absolute[PATH_MAX];
    if (realpath(path, absolute) == NULL)
    {
        fprintf(stderr, "xdnd-probe: no such file: %s\n", path);
        return 2;
    }
    char uri[PATH_MAX + 16];
    snprintf(uri, sizeof uri, "file://%s", absolute);

    source = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 260, 120, 0, 0, 0x3a7bd5);
    XStoreName(display, source, "Framework-like drag source");
    XSizeHints hints = { .flags = USPosition | PPosition, .x = x, .y = y };
    XSetWMNormalHints(display, source, &hints);
    XSelectInput(display, source, ButtonPressMask | ButtonReleaseMask | Button1MotionMask | StructureNotifyMask);
    XMapWindow(display, source);
    XMoveWindow(display, source, x, y);
    XFlush(display);
    printf("ready 0x%lx\n", source);
    fflush(stdout);

    const time_t giveUp = time(NULL) + 120;
    time_t droppedAt = 0;
    while (time(NULL) < giveUp && ! (dropped && time(NULL) > droppedAt + 10))
    {
        if (! XPending(display))
        {
            struct timespec pause = { 0, 10 * 1000 * 1000 };
            nanosleep(&pause, NULL);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress && event.xbutton.button == Button1)
            startDrag();
        else if (event.type == MotionNotify)
            pointerMoved(event.xmotion.x_root, event.xmotion.y_root);
        else if (event.type == ButtonRelease && event.xbutton.button == Button1)
        {
            releaseButton();
            if (! dropped)
                return 1;
            droppedAt = time(NULL);
        }
        else if (event.type == SelectionRequest)
            dataWanted(&event.xselectionrequest, uri);
        else if (event.type == ClientMessage && event.xclient.message_type == xdndStatus)
            statusArrived(&event.xclient);
        else if (event.type == ClientMessage && event.xclient.message_type == xdndFinished)
        {
            printf("XdndFinished from 0x%lx (flags %ld)\n", (Window) event.xclient.data.l[0], event.xclient.data.l[1]);
            fflush(stdout);
            return 0;
        }
    }
    printf(dropped ? "no XdndFinished after the drop\n" : "no drag within the time allowed\n");
    return 1;
}

int main(int argc, char** argv)
{
    const int stack = argc == 2 && strcmp(argv[1], "stack") == 0;
    const int drag = argc == 5 && strcmp(argv[1], "drag") == 0;
    if (! stack && ! drag)
    {
        fprintf(stderr, "usage: xdnd-probe stack | xdnd-probe drag FILE X Y\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "xdnd-probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreXError);
    internAtoms();
    return stack ? printStack() : runDrag(argv[2], atoi(argv[3]), atoi(argv[4]));
}
