/*
 * Operates real windows on an X display the way a user would, and measures pictures of components.
 * Pointer, button and key events are injected through the XTEST extension on a connection separate
 * from the framework's, so they reach the component by way of the X server. Each input step
 * therefore ends by syncing that connection and pumping the message loop until it is quiet, and
 * the next step can rely on the outcome. All of this runs on the thread that owns the message
 * loop. The image helpers at the end compare colours and find text by the pixels it changes.
 */
#include "tests/support/ui/UiTestSupport.h"

#include "core/TessaryProcessor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ui/XFileDragSource.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

namespace juce
{
// The framework's Linux message loop step (see tests/support/MessagePump.cpp).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace orvo::test
{
namespace
{
// Delivers what is queued now and what that causes at once. A framework timer may post a
// message every few milliseconds for seconds (the window's repaint timer does), so waiting for
// silence would wait that long; three empty polls in a row mean the input has been handled.
constexpr juce::uint32 settleLimitMilliseconds = 3000;

void pumpUntilQuiet()
{
    const auto start = juce::Time::getMillisecondCounter();
    // The time limit ends the loop even if messages keep coming. The unsigned subtraction stays
    // right when the millisecond counter wraps around.
    for (int emptyPolls = 0; emptyPolls < 3 && juce::Time::getMillisecondCounter() - start < settleLimitMilliseconds;)
    {
        if (juce::dispatchNextMessageOnSystemQueue(true))
        {
            emptyPolls = 0;
        }
        else
        {
            ++emptyPolls;
            // The short pause gives the X server and other threads a chance to post something
            // before the next poll.
            juce::Thread::sleep(1);
        }
    }
}

// The caller owns the returned connection and has to close it. The display is the one named by
// $DISPLAY.
Display* openDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("no X display: UI tests run under tests/support/with-xvfb.sh");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
    {
        // Nobody else holds the connection yet, so it is closed before the exception leaves.
        XCloseDisplay(display);
        throw std::runtime_error("the X display has no XTEST extension");
    }
    return display;
}

// What a DAW does before a plug-in's window opens: X errors are handled, not fatal. Without a
// window manager on the test display, the framework names window-manager properties that do
// not exist there.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

::Window nativeWindowOf(juce::Component& window)
{
    // A component has a peer only while it sits in a desktop window; without one the handle is
    // None, which the callers test for.
    auto* peer = window.getPeer();
    return peer == nullptr ? None
                           : static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
}

bool isViewable(Display* display, juce::Component& window)
{
    const auto handle = nativeWindowOf(window);
    XWindowAttributes attributes {};
    // The None check comes first, so the server is not asked about a window that does not exist.
    // IsViewable also requires every ancestor to be mapped.
    return handle != None && XGetWindowAttributes(display, handle, &attributes) != 0
           && attributes.map_state == IsViewable;
}

// The input focus is the window or one of its children.
bool holdsInputFocus(Display* display, juce::Component& window)
{
    const auto handle = nativeWindowOf(window);
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Climbs from the focused window through its parents until it meets the handle or runs out
    // below the root. PointerRoot is a focus mode, not a window, so it ends the climb too.
    for (::Window w = focus; handle != None && w != None && w != PointerRoot;)
    {
        if (w == handle)
            return true;
        ::Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
            return false;
        // Only the parent is of interest, but XQueryTree also allocates the list of children,
        // which has to be freed on each round.
        if (children != nullptr)
            XFree(children);
        w = parent == root ? None : parent;
    }
    return false;
}
} // namespace

// --------------------------------------------------------------------------------------------
TestWindow::TestWindow(juce::Component& c, int width, int height) : content(c)
{
    // The handler applies to the whole process and stays in place after this window is gone.
    XSetErrorHandler(ignoreXError);
    window.setLookAndFeel(&look);
    window.setBounds(40, 40, width, height);
    window.addAndMakeVisible(content);
    content.setBounds(window.getLocalBounds());
    // No style flags means no title bar or border from the framework, so the content fills the
    // window from its top left corner.
    window.addToDesktop(0);
    window.setVisible(true);

    Display* display = openDisplay();
    const auto start = juce::Time::getMillisecondCounter();
    // The loop may fall quiet before the server has mapped the window, so pumping is repeated
    // until it is viewable or the limit has passed. Running out of time is not reported here.
    while (!isViewable(display, window) && juce::Time::getMillisecondCounter() - start < settleLimitMilliseconds)
        pumpUntilQuiet();
    XCloseDisplay(display);
    // Focus is asked for only now because X refuses it to a window that is not yet viewable.
    window.toFront(true);
    pumpUntilQuiet();
}

TestWindow::~TestWindow()
{
    // The window leaves the desktop first. The content belongs to the caller and is only detached,
    // and the look is unset so that the window does not keep a pointer to it.
    window.removeFromDesktop();
    window.removeChildComponent(&content);
    window.setLookAndFeel(nullptr);
    pumpUntilQuiet();
}

// --------------------------------------------------------------------------------------------
struct SyntheticInput::State
{
    Display* display = openDisplay();
    // Buttons and keys pressed and not yet released, so that the destructor can let go of them.
    std::set<unsigned int> heldButtons;
    std::set<unsigned int> heldKeys;
    // The last position sent, in physical pixels; a drag starts from here.
    juce::Point<int> pointer;

    ~State() { XCloseDisplay(display); }

    unsigned int keycode(const char* name) const
    {
        // Takes X keysym names such as "Return" or "a". A key code says nothing about Shift: "A"
        // finds the same key as "a", so a test has to hold the modifier itself.
        const KeySym symbol = XStringToKeysym(name);
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0)
            throw std::runtime_error(std::string("no key for ") + name);
        return code;
    }

    void movePhysical(juce::Point<int> physical)
    {
        // A screen number of -1 stands for the screen the pointer is on.
        XTestFakeMotionEvent(display, -1, physical.x, physical.y, CurrentTime);
        pointer = physical;
    }
};

SyntheticInput::SyntheticInput() : state(std::make_unique<State>())
{
    // A key held while a loaded machine is slow to settle would repeat like a held key on a
    // keyboard; the test's own display needs no repeats.
    XAutoRepeatOff(state->display);
}

SyntheticInput::~SyntheticInput()
{
    // The server would keep them down after this object is gone, and the next test would start
    // with a pressed button or key. The connection closes only after this body, when state is
    // destroyed.
    for (auto button : state->heldButtons)
        XTestFakeButtonEvent(state->display, button, False, CurrentTime);
    for (auto key : state->heldKeys)
        XTestFakeKeyEvent(state->display, key, False, CurrentTime);
    settle();
}

void SyntheticInput::moveTo(const juce::Component& target, juce::Point<int> local)
{
    const auto global = target.localPointToGlobal(local);
    // XTEST counts physical pixels, while components use logical ones, which differ when the
    // desktop is scaled.
    state->movePhysical(juce::Desktop::getInstance().getDisplays().logicalToPhysical(global));
    settle();
}

void SyntheticInput::moveToCentre(const juce::Component& target)
{
    moveTo(target, target.getLocalBounds().getCentre());
}

// Presses wherever the pointer is, so move it first. The enum's values are used directly as X
// button numbers.
void SyntheticInput::press(Button button)
{
    const auto number = static_cast<unsigned int>(button);
    XTestFakeButtonEvent(state->display, number, True, CurrentTime);
    state->heldButtons.insert(number);
    settle();
}

void SyntheticInput::release(Button button)
{
    const auto number = static_cast<unsigned int>(button);
    XTestFakeButtonEvent(state->display, number, False, CurrentTime);
    state->heldButtons.erase(number);
    settle();
}

void SyntheticInput::click(const juce::Component& target, juce::Point<int> local, Button button)
{
    // A click's press and release reach the server together: the framework takes a button held
    // longer than 300 ms for a drag, and a loaded machine may take that long to settle between.
    moveTo(target, local);
    const auto number = static_cast<unsigned int>(button);
    XTestFakeButtonEvent(state->display, number, True, CurrentTime);
    XTestFakeButtonEvent(state->display, number, False, CurrentTime);
    settle();
}

void SyntheticInput::clickCentre(const juce::Component& target, Button button)
{
    click(target, target.getLocalBounds().getCentre(), button);
}

void SyntheticInput::doubleClickCentre(const juce::Component& target)
{
    moveToCentre(target);
    // Even steps press and odd ones release, which makes two clicks. They are sent without
    // settling in between, so a slow machine cannot stretch them past the double-click time.
    for (int i = 0; i < 4; ++i)
        XTestFakeButtonEvent(state->display, 1, i % 2 == 0 ? True : False, CurrentTime);
    settle();
}

// Only moves the pointer: press the button before and release it afterwards.
void SyntheticInput::dragTo(const juce::Component& target, juce::Point<int> local)
{
    dragToScreen(juce::Desktop::getInstance().getDisplays().logicalToPhysical(target.localPointToGlobal(local)));
}

void SyntheticInput::dragToScreen(juce::Point<int> to)
{
    const auto from = state->pointer;
    // One step for about every 4 pixels: a distance of 100 gives 25. At least one step is sent,
    // even when the pointer is already there.
    const int steps = std::max(1, juce::roundToInt(from.getDistanceFrom(to) / 4.0f));
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing keeps the integer steps even, and the last one, with i equal
        // to steps, lands exactly on the target.
        state->movePhysical(from + (to - from) * i / steps);
        XSync(state->display, False);
    }
    settle();
}

// X reports the wheel as buttons: 4 is up and 5 is down. A call with -3 clicks button 5 three
// times, and 0 does nothing.
void SyntheticInput::wheel(int notches)
{
    const unsigned int button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i)
    {
        // The framework drops a wheel event that carries the same time as the one before.
        juce::Thread::sleep(3);
        XTestFakeButtonEvent(state->display, button, True, CurrentTime);
        XTestFakeButtonEvent(state->display, button, False, CurrentTime);
        settle();
    }
}

void SyntheticInput::holdKey(const char* keyName)
{
    const auto code = state->keycode(keyName);
    XTestFakeKeyEvent(state->display, code, True, CurrentTime);
    state->heldKeys.insert(code);
    settle();
}

void SyntheticInput::releaseKey(const char* keyName)
{
    const auto code = state->keycode(keyName);
    XTestFakeKeyEvent(state->display, code, False, CurrentTime);
    state->heldKeys.erase(code);
    settle();
}

void SyntheticInput::tapKey(const char* keyName)
{
    holdKey(keyName);
    releaseKey(keyName);
}

// Imitates one auto-repeat of a key with a key press sent straight to the focused window. No
// release belongs to it, and the server's own record of held keys does not change.
void SyntheticInput::repeatKey(const char* keyName)
{
    Display* display = state->display;
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    ::Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int modifiers = 0;
    // Asked for its modifier state, so that a Shift or Control held with holdKey also shows in the
    // event built below.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &modifiers);

    XEvent event {};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = focus;
    event.xkey.root = root;
    event.xkey.time = CurrentTime;
    event.xkey.x_root = rootX;
    event.xkey.y_root = rootY;
    event.xkey.state = modifiers;
    event.xkey.keycode = state->keycode(keyName);
    event.xkey.same_screen = True;
    // With propagation on, the event climbs to the nearest ancestor that listens for key presses
    // if the focused window itself does not.
    XSendEvent(display, focus, True, KeyPressMask, &event);
    settle();
}

void SyntheticInput::settle()
{
    // XSync returns once the server has processed the requests. Without it, the pump could find an
    // empty queue and give up before the input had arrived.
    XSync(state->display, False);
    pumpUntilQuiet();
}

bool SyntheticInput::waitUntilViewable(juce::Component& component)
{
    auto& window = *component.getTopLevelComponent();
    return pumpUntil([&] { return isViewable(state->display, window); });
}

bool SyntheticInput::waitForInputFocus(juce::Component& component)
{
    auto& window = *component.getTopLevelComponent();
    if (!waitUntilViewable(window))
        return false;
    const auto focused = [&] { return holdsInputFocus(state->display, window); };
    // Focus often follows by itself after mapping. If it has not come within a second, the window
    // asks once more, and the second wait decides the result.
    if (pumpUntil(focused, 1000))
        return true;
    window.toFront(true);
    return pumpUntil(focused);
}

// --------------------------------------------------------------------------------------------
struct ExternalFileDrag::State
{
    // The window under the drag runs on this same thread, so the source is given a function that
    // keeps its messages moving.
    explicit State(const std::vector<std::string>& paths) : source(paths, pumpUntilQuiet) {}
    XFileDragSource source;
};

namespace
{
std::vector<std::string> pathsOf(const juce::StringArray& paths)
{
    std::vector<std::string> out;
    for (const auto& path : paths)
        out.push_back(path.toStdString());
    return out;
}
} // namespace

ExternalFileDrag::ExternalFileDrag(const juce::StringArray& paths) : state(std::make_unique<State>(pathsOf(paths))) {}

ExternalFileDrag::~ExternalFileDrag() = default;

void ExternalFileDrag::moveOver(const juce::Component& target, juce::Point<int> local)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        throw std::runtime_error("the drag target is not in a window");
    const auto window = static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    // A window fetches the file list on the first position and looks at it on the next, as
    // the pointer of a real drag moves on.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Two positions are sent, the first one pixel to the left: for (10, 10) the window sees (9,
    // 10) and then (10, 10), where the drag stays.
    for (const auto offset : { juce::Point<int>(-1, 0), juce::Point<int>() })
    {
        const auto at = displays.logicalToPhysical(target.localPointToGlobal(local + offset));
        state->source.moveOver(window, at.x, at.y);
    }
}

void ExternalFileDrag::drop()
{
    state->source.drop();
}

void ExternalFileDrag::leave()
{
    state->source.leave();
}

// --------------------------------------------------------------------------------------------
std::unique_ptr<juce::AudioProcessor> makeProcessorAs(juce::AudioProcessor::WrapperType wrapper)
{
    // A wrapper announces its type to the next processor made on this thread.
    juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
    auto processor = std::make_unique<TessaryProcessor>();
    // Reset at once, or processors made later on this thread could take over the type.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// --------------------------------------------------------------------------------------------
juce::Image snapshot(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

// Calls paint() directly on a transparent image, so children and anything drawn over them are
// missing, unlike in snapshot().
juce::Image paintedAlone(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paint(g);
    return image;
}

namespace
{
// Undoes the sRGB curve per channel and weights the results, from 0 for black to 1 for white.
// Alpha is ignored, so a translucent colour has to be flattened first.
double relativeLuminance(juce::Colour c)
{
    const auto linear = [](juce::uint8 v)
    {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
}

// Lays the colour over the window's background; a fully transparent pixel turns into the
// background itself.
juce::Colour onWindowBackground(juce::Colour c)
{
    return ui::TXPalette::background.overlaidWith(c);
}
} // namespace

double contrastRatio(juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Both pictures must have the same size and differ only in the text, since any pixel that changed
// is counted as text.
TextInPicture findText(const juce::Image& withText, const juce::Image& withoutText)
{
    TextInPicture text;
    double standsOut = 0.0;
    for (int y = 0; y < withText.getHeight(); ++y)
        for (int x = 0; x < withText.getWidth(); ++x)
        {
            const auto ink = onWindowBackground(withText.getPixelAt(x, y));
            const auto under = onWindowBackground(withoutText.getPixelAt(x, y));
            if (ink == under)
                continue;
            ++text.pixels;
            text.bounds = text.bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                                : text.bounds.getUnion({ x, y, 1, 1 });
            // Smoothed edges blend the text colour with what lies beneath, so the pixel that
            // contrasts most with its own background is taken as the ink.
            if (const double c = contrastRatio(ink, under); c > standsOut)
            {
                standsOut = c;
                text.ink = ink;
            }
        }
    if (text.pixels == 0)
        return text;
    // Starts at the largest possible ratio, so the minimum below comes from the picture. It covers
    // the whole bounding box, gaps between letters included, and so reports the ink's weakest
    // contrast.
    text.contrast = 21.0;
    for (int y = text.bounds.getY(); y < text.bounds.getBottom(); ++y)
        for (int x = text.bounds.getX(); x < text.bounds.getRight(); ++x)
            text.contrast = std::min(text.contrast,
                                     contrastRatio(text.ink, onWindowBackground(withoutText.getPixelAt(x, y))));
    return text;
}
} // namespace orvo::test
