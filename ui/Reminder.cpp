/*
 * Shows a small support banner inside a plug-in editor and records what the user answers.
 * attachToEditor makes it a hidden child and listens to the editor and its top-level window; their
 * moves, visibility and parent changes all lead to updateVisibility. That decides once per
 * appearance on screen, asking the store whether the banner may show. The store is kept while the
 * editor stays on screen, because it holds the visible lock, and is dropped when the editor leaves
 * or the banner is detached. The buttons end in handleChoice, which saves the answer before hiding
 * the banner.
 */
#include "ui/Reminder.h"

#include "files/UserFolders.h"
#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
int64_t currentTimeMs()
{
    return juce::Time::currentTimeMillis();
}

Reminder::Reminder()
{
    setTitle("Support QUELLMARCH");
    // Neither the banner nor its buttons take keyboard focus, so a click here does not pull typing
    // away from the component that has it.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    closeButton.setTitle("Dismiss support reminder");
    closeButton.setTooltip("Not now");

    supportButton.onClick = [this] { handleChoice(false, true); };
    notNowButton.onClick = [this] { handleChoice(false, false); };
    closeButton.onClick = [this] { handleChoice(false, false); };
    dontShowButton.onClick = [this] { handleChoice(true, false); };
    for (auto* button : { &supportButton, &notNowButton, &dontShowButton, &closeButton })
    {
        button->setWantsKeyboardFocus(false);
        button->setMouseClickGrabsKeyboardFocus(false);
        addAndMakeVisible(button);
    }
    setVisible(false);
}

Reminder::~Reminder()
{
    detach();
}

void Reminder::detach()
{
    if (topLevel != nullptr)
        topLevel->removeComponentListener(this);
    if (editor != nullptr)
        editor->removeComponentListener(this);
    topLevel = nullptr;
    editor = nullptr;
    store.reset(); // gives up the visible lock
}

void Reminder::attachToEditor(juce::AudioProcessorEditor& newEditor)
{
    // Detaching first removes the listeners from an earlier editor. Clearing onScreen then makes
    // updateVisibility treat an editor that is already showing as newly arrived.
    detach();
    onScreen = false;
    editor = &newEditor;
    newEditor.addChildComponent(this);
    newEditor.addComponentListener(this);
    watchTopLevel();
    placeInEditor();
    updateVisibility();
}

void Reminder::setLinkOpener(LinkOpener opener)
{
    linkOpener = std::move(opener);
}

// ---------------------------------------------------------------------------------------------
// Whether to show

bool Reminder::isEditorOnScreen() const
{
    if (!editor->isShowing() || editor->getPeer() == nullptr)
        return false;
    // Passing false takes the full display areas, not just the part free of taskbars. Any overlap
    // is enough, so an editor partly off the screen still counts.
    return juce::Desktop::getInstance().getDisplays().getRectangleList(false).intersectsRectangle(
        editor->getScreenBounds());
}

bool Reminder::mayShowInHost() const
{
    // Not in a test harness without a plug-in wrapper, nor while a host renders offline.
    const auto& processor = editor->processor;
    // Without a support address the main button would have nowhere to lead, so the banner is not
    // offered.
    return processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined && !processor.isNonRealtime()
           && supportSiteUrl().isNotEmpty();
}

void Reminder::updateVisibility()
{
    if (editor == nullptr)
        return;
    const bool nowOnScreen = isEditorOnScreen();
    if (nowOnScreen == onScreen)
        return; // decided once each time the editor comes on screen
    // Stored before the host check, so a refusal there or by the store stands until the editor
    // leaves the screen and comes back.
    onScreen = nowOnScreen;

    if (!onScreen)
    {
        setVisible(false);
        store.reset();
        return;
    }
    if (!mayShowInHost())
        return;
    store = std::make_unique<SupportStateStore>(getUserDataFile("Shared"));
    if (store->tryShowReminder(currentTimeMs()))
    {
        // Restores the caption, which a failed save during an earlier showing may have changed.
        dontShowButton.setButtonText("Don't show again");
        setVisible(true);
        toFront(false);
    }
}

void Reminder::handleChoice(bool dontShowAgain, bool openSupport)
{
    if (store != nullptr)
    {
        // The state is written for every button, as the call comes first in the condition. A
        // failed write keeps the banner only for "Don't show again"; after "Not now" it closes
        // regardless. The early return also skips releasing the lock, which is still needed while
        // the banner is visible.
        if (!store->updateReminderState(currentTimeMs(), dontShowAgain) && dontShowAgain)
        {
            // The banner stays, so the user can try again or choose another button.
            dontShowButton.setButtonText("Could not save");
            return;
        }
        store->releaseVisibleLock(); // a failed postponement is not reported
    }
    setVisible(false);
    if (openSupport && linkOpener)
        linkOpener(supportSiteUrl() + "/support", {}); // a failure to open is not reported
}

// ---------------------------------------------------------------------------------------------
// Following the editor

void Reminder::watchTopLevel()
{
    juce::Component* top = editor != nullptr ? editor->getTopLevelComponent() : nullptr;
    // An editor without a parent is its own top level and is already listened to. Recording it
    // here too would let a later switch of window remove that one registration, and the editor's
    // changes would go unheard.
    if (top == editor.getComponent())
        top = nullptr;
    if (top == topLevel.getComponent())
        return;
    if (topLevel != nullptr)
        topLevel->removeComponentListener(this);
    topLevel = top;
    if (top != nullptr)
        top->addComponentListener(this);
}

void Reminder::placeInEditor()
{
    if (editor == nullptr)
        return;
    // Anchors the banner bottom right with a margin of 14. In a 900 x 600 editor w and h are 872
    // and 572, so it sits at 468, 482 and ends at 886, 586. A smaller editor shrinks the banner,
    // down to 0.
    const int w = std::max(editor->getWidth() - 28, 0), h = std::max(editor->getHeight() - 28, 0);
    const int bannerW = std::min(w, 418), bannerH = std::min(h, 104);
    setBounds(w - bannerW + 14, h - bannerH + 14, bannerW, bannerH);
}

void Reminder::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // The banner's place is relative to the editor, so only a new editor size matters for it. A
    // move of the window still needs the visibility check, as it can carry the editor on or off a
    // display.
    if (&component == editor.getComponent() && wasResized)
        placeInEditor();
    updateVisibility();
}

void Reminder::componentVisibilityChanged(juce::Component&)
{
    updateVisibility();
}

void Reminder::componentParentHierarchyChanged(juce::Component&)
{
    // The top level is looked up again first, since a new parent usually means another window
    // whose moves must be heard.
    watchTopLevel();
    updateVisibility();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Reminder::paint(juce::Graphics& g)
{
    auto background = getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    if (background.getBrightness() > 0.36f) // a light window gets a dark banner all the same
    {
        // Scales each channel equally, which keeps the hue: 255 becomes 98. Alpha is left as it
        // was.
        const auto darken = [](juce::uint8 value) { return static_cast<juce::uint8>(value * 0.3846154f); };
        background = juce::Colour(darken(background.getRed()), darken(background.getGreen()),
                                  darken(background.getBlue()), background.getAlpha());
    }
    const juce::Rectangle<float> area(0.5f, 0.5f, static_cast<float>(std::max(getWidth() - 1, 0)),
                                      static_cast<float>(std::max(getHeight() - 1, 0)));
    g.setColour(background);
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(juce::Colours::white.withAlpha(0.4f));
    g.drawRoundedRectangle(area, 8.0f, 1.0f);

    // The message stays above the buttons: a banner too low for all of it asks only the question.
    const auto text = getMessageArea();
    // Rounded down to whole lines and capped at 3. With 1 or 2 lines the short text is used, with
    // none the text is left out.
    const int lines = std::min(text.getHeight() / messageLineHeight, 3);
    if (lines < 1)
        return;
    g.setColour(juce::Colours::white.withAlpha(0.9f));
    g.setFont(txFont(static_cast<float>(messageLineHeight)));
    g.drawFittedText(lines < 3 ? juce::String(shortMessage) : juce::String(message), text,
                     juce::Justification::centredLeft, lines);
}

juce::Rectangle<int> Reminder::getMessageArea() const
{
    // Reads the button's position, so resized must have run. At a height of 104 the button starts
    // at 66 and the text keeps its full 48; at 80 it starts at 42, so the text ends at 38 and is
    // 26 high.
    const int bottom = std::min(12 + std::min(std::max(getHeight() - 24, 0), 48), supportButton.getY() - 4);
    return { 12, 12, std::max(getWidth() - 52, 0), std::max(bottom - 12, 0) };
}

void Reminder::resized()
{
    const int iw = std::max(getWidth() - 20, 0), ih = std::max(getHeight() - 20, 0);
    const int closeW = std::min(iw, 28), closeH = std::min(ih, 24);
    closeButton.setBounds(10 + iw - closeW, 10, closeW, closeH);

    // The row gets only the height left under the close button, so the two cannot overlap in a low
    // banner.
    const int rowH = std::max(std::min(ih - closeH, 28), 0);
    const int rowY = 10 + ih - rowH;
    // Splits the row by integer percentages: 398 gives 171, then 40 % of the remaining 227 is 90,
    // and the last button takes the other 137, rounding included. Each is drawn 4 narrower to
    // leave a gap.
    const int s1 = std::min(iw, iw * 43 / 100);
    const int rest = iw - s1;
    const int s2 = std::min(rest, rest * 40 / 100);
    supportButton.setBounds(12, rowY, std::max(s1 - 4, 0), rowH);
    notNowButton.setBounds(12 + s1, rowY, std::max(s2 - 4, 0), rowH);
    dontShowButton.setBounds(12 + s1 + s2, rowY, std::max(iw - s1 - s2 - 4, 0), rowH);
}
} // namespace orvo::ui
