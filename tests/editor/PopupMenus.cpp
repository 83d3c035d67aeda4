/*
 * Drives the framework's popup menus for the editor tests with synthetic mouse and key input. No
 * open menu is remembered between calls: each step asks the desktop again and acts on the last
 * menu it lists. A step that opens a menu counts the menus, sends its input and pumps messages
 * until there is one more, while choosing and dismissing pump until none is left. The component
 * pointers are borrowed from the framework, so use them before the next input that may close their
 * menu.
 */
#include "tests/editor/PopupMenus.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace orvo::test
{
namespace
{
// A menu ignores a release that comes sooner after it opened.
constexpr int menuSettleMs = 300;

juce::Component* newestMenu()
{
    const auto menus = openMenus();
    return menus.empty() ? nullptr : menus.back();
}

juce::Component* waitForMenus(size_t count)
{
    // The count must match exactly, so a click that closes one menu and opens another ends in
    // nullptr, not in the new menu.
    if (!pumpUntil([count] { return openMenus().size() == count; }))
        return nullptr;
    return newestMenu();
}
} // namespace

std::vector<juce::Component*> openMenus()
{
    std::vector<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window->getName() == "menu" && window->isShowing())
            menus.push_back(window);
    return menus;
}

// Each item carries an accessibility handler with its text; a disabled item is ignored by it.
std::vector<ShownMenuItem> itemsOf(juce::Component& menu)
{
    std::vector<ShownMenuItem> items;
    for (auto* child : menu.getChildren())
    {
        auto* handler = child->getAccessibilityHandler();
        if (handler == nullptr || handler->getTitle().isEmpty())
            continue;
        const auto state = handler->getCurrentState();
        items.push_back({ handler->getTitle(), handler->getRole() != juce::AccessibilityRole::ignored,
                          state.isChecked(), state.isExpandable(), child });
    }
    return items;
}

ShownMenuItem itemOf(juce::Component& menu, const juce::String& text)
{
    // The text must match in full, and of two items with the same text the first one wins.
    for (const auto& item : itemsOf(menu))
        if (item.text == text)
            return item;
    ADD_FAILURE() << "no menu item " << text;
    return {};
}

juce::Component* openMenuWith(SyntheticInput& input, const juce::Component& button)
{
    const auto before = openMenus().size();
    input.clickCentre(button);
    return waitForMenus(before + 1);
}

juce::Component* openSubMenu(SyntheticInput& input, const juce::String& text)
{
    auto* menu = newestMenu();
    if (menu == nullptr)
        return nullptr;
    const auto before = openMenus().size();
    const auto item = itemOf(*menu, text);
    if (item.component == nullptr)
        return nullptr;
    input.moveToCentre(*item.component);
    return waitForMenus(before + 1);
}

void chooseItem(SyntheticInput& input, const juce::String& text)
{
    auto* menu = newestMenu();
    ASSERT_NE(menu, nullptr) << "no open menu";
    const auto item = itemOf(*menu, text);
    ASSERT_NE(item.component, nullptr);
    input.moveToCentre(*item.component);
    // The wait starts after the move, so it also covers a submenu that opened just before this
    // call.
    pumpMessages(menuSettleMs);
    input.press();
    input.release();
    EXPECT_TRUE(pumpUntil([] { return openMenus().empty(); })) << "the menu stays open after " << text;
    input.settle(); // the menu's result, posted as it closed, is delivered
}

void chooseFromMenu(SyntheticInput& input, const juce::Component& button, const juce::StringArray& path)
{
    ASSERT_NE(openMenuWith(input, button), nullptr) << "no menu opened";
    // The path needs at least one text. For { "A", "B" } the loop opens A and chooseItem picks B;
    // a single text skips the loop.
    for (int i = 0; i + 1 < path.size(); ++i)
        ASSERT_NE(openSubMenu(input, path[i]), nullptr) << "no submenu " << path[i];
    chooseItem(input, path[path.size() - 1]);
}

void dismissMenus(SyntheticInput& input)
{
    input.tapKey("Escape");
    EXPECT_TRUE(pumpUntil([] { return openMenus().empty(); }));
}
} // namespace orvo::test
