#pragma once

// The host's own use of the X display, apart from the X11 headers' macros.

/** What a DAW does before any plug-in runs: Xlib made thread-safe and X errors handled. */
void prepareDisplayLikeADaw();

/** The user's mouse, sent through the X server (XTEST) to whatever window lies under it. */
void movePointerTo(int x, int y);
void setLeftButton(bool down);
