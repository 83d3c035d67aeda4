#pragma once

// The side of a file manager in an X drag-and-drop of files (the XDND protocol, version 5):
// the files are offered as "file://" URIs to the window under the drag. Plain X11, so that the
// VST3 host test can drag files into the plug-in's window as well as the window tests.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvo::test
{
class XFileDragSource
{
public:
    /** `runMessageLoop` lets the receiving program handle what it was sent; it is called
        between the steps of the protocol until neither side has anything left to do. */
    XFileDragSource(const std::vector<std::string>& paths, std::function<void()> runMessageLoop);
    ~XFileDragSource();
    XFileDragSource(const XFileDragSource&) = delete;
    XFileDragSource& operator=(const XFileDragSource&) = delete;

    /** Moves the drag over an X window to a position of the screen (physical pixels), entering
        the window first when the drag was not over it. */
    void moveOver(unsigned long window, int screenX, int screenY);
    /** Drops the files on the window the drag is over. */
    void drop();
    /** Takes the drag out of the window without dropping. */
    void leave();
    bool isOverAWindow() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

/** The innermost window of `top` (itself included) that lies under a position of the screen and
    takes drops (announces XdndAware), as a drag source finds its target; 0 when none does. */
unsigned long findDropTarget(unsigned long top, int screenX, int screenY);

/** A path as a file URI: every byte outside the unreserved set and "/" percent-encoded. */
std::string fileUri(const std::string& path);
} // namespace orvo::test
