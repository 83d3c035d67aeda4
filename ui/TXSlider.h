#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace orvo::ui
{
/** The slider used for every knob and fader of the window. Alt-click sets the value that
    `getResetValue` supplies, and so does a double-click, since several window managers take
    Alt-click for moving windows and the click never arrives; Escape or a loss of focus during
    a drag cancels it and restores the value the drag started from (unless
    `shouldRestoreOnCancel` says no); while Shift is held, a drag moves the value a tenth as far
    for fine adjustment (the help overlay says so); the mouse wheel changes the value only while
    the slider has keyboard focus, so scrolling a panel never turns a knob by accident. */
class TXSlider : public juce::Slider
{
public:
    TXSlider();

    std::function<double()> getResetValue;       // what Alt-click and double-click set; empty: Alt-click drags
    std::function<bool()> shouldRestoreOnCancel; // veto on restoring; empty: restore
    std::function<void()> onDragCancelled;       // after a cancelled drag

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusLost(FocusChangeType) override;

    /** Ends a running drag as cancelled: restores its start value unless vetoed, reports it
        and closes the drag gesture. Nothing when no drag runs. */
    void cancelDrag();

    bool isDragging() const noexcept { return dragging; }

private:
    bool dragging = false;
    double dragStartValue = 0.0;
    std::optional<juce::MouseEvent> pressEvent; // the press that started the running drag
    juce::Point<float> lastPointer;             // where the pointer was at the last drag event
    juce::Point<float> dragPointer;             // the point the drag follows: Shift moves count a tenth
};

/** Gives a slider the component ID, range, step and default value (set quietly) of the host
    parameter with that ID, so the window shows each parameter as the host does. */
void bindToParameter(juce::Slider& slider, const juce::String& parameterId);
} // namespace orvo::ui
