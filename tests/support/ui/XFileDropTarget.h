#pragma once

// The receiving side of an X drag-and-drop of files (the XDND protocol, version 5), as a file
// manager or a host's track takes a drop: a plain X window that accepts "text/uri-list",
// fetches the list from the drag's source on the drop and reports it finished. Plain X11 on a
// thread of its own, so that the window tests and the VST3 host test can drag a result out of
// the plug-in's window onto it while their message loop runs as usual.
#include <memory>
#include <string>
#include <vector>

namespace orvo::test
{
class XFileDropTarget
{
public:
    /** A mapped top-level window at a place of the screen (physical pixels). */
    XFileDropTarget(int screenX, int screenY, int width, int height);
    ~XFileDropTarget();
    XFileDropTarget(const XFileDropTarget&) = delete;
    XFileDropTarget& operator=(const XFileDropTarget&) = delete;

    int centreX() const noexcept { return x + width / 2; }
    int centreY() const noexcept { return y + height / 2; }

    /** How many drags entered the window so far. */
    int dragsEntered() const;
    /** How many positions of a drag the window has answered so far; a source may drop only
        once its position has an answer. */
    int positionsAnswered() const;
    /** The lines of every URI list dropped so far, in order. */
    std::vector<std::string> droppedUris() const;
    /** How many drops were finished (the list fetched and the source told). */
    int dropsFinished() const;

private:
    struct State;
    const int x, y, width, height;
    std::unique_ptr<State> state;
};

/** The path a "file://" URI names, its percent-escapes decoded; empty for any other URI and for
    one that holds a character it should have escaped (a space, "#", "?", ...). */
std::string pathOfFileUri(const std::string& uri);
} // namespace orvo::test
