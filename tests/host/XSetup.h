#pragma once

// The host's own use of the X display, apart from the X11 headers' macros.
#include <juce_graphics/juce_graphics.h>

/** What a DAW does before any plug-in runs: Xlib made thread-safe and X errors handled. */
void prepareDisplayLikeADaw();

/** The user's mouse, sent through the X server (XTEST) to whatever window lies under it. */
void movePointerTo(int x, int y);
void setLeftButton(bool down);

/** The user's keyboard, sent through the X server to the window with the input focus: one
    press and release of a key by its X name ("space"). */
void tapKey(const char* keyName);
/** A key held down or let go, by its X name ("Alt_L"). */
void setKey(const char* keyName, bool down);

/** What the screen shows in an area, read back from the X server. */
juce::Image grabScreen(juce::Rectangle<int> area);
