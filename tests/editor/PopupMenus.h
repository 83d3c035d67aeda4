#pragma once

// The framework's popup menus as a user meets them: opened by a click on their button, read
// item by item, and chosen from with the mouse, through the X server like any other input.
#include "tests/support/ui/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvo::test
{
/** One item of an open menu as it is shown. */
struct ShownMenuItem
{
    juce::String text;
    bool enabled = false;
    bool ticked = false;
    bool opensSubMenu = false;
    juce::Component* component = nullptr;
};

/** The menus on the screen, in the order they opened (a submenu after its parent). */
std::vector<juce::Component*> openMenus();
/** The items of an open menu in order, separators left out. */
std::vector<ShownMenuItem> itemsOf(juce::Component& menu);
/** The item of that text in an open menu; the test fails when there is none. */
ShownMenuItem itemOf(juce::Component& menu, const juce::String& text);

/** Clicks a button and waits for the menu it opens; nullptr when none opens. */
juce::Component* openMenuWith(SyntheticInput& input, const juce::Component& button);
/** Opens the submenu of an item of the newest menu by resting the pointer on it, and waits for
    it; nullptr when none opens. */
juce::Component* openSubMenu(SyntheticInput& input, const juce::String& text);
/** Clicks an item of the newest open menu, as a user does once the menu has shown for a moment,
    and waits until every menu has closed. */
void chooseItem(SyntheticInput& input, const juce::String& text);
/** Opens the menu of a button and chooses along a path of item texts: every text but the last
    names a submenu. */
void chooseFromMenu(SyntheticInput& input, const juce::Component& button, const juce::StringArray& path);
/** Closes every open menu with Escape. */
void dismissMenus(SyntheticInput& input);
} // namespace orvo::test
