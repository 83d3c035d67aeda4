#include "ui/TXSlider.h"

#include "model/Parameters.h"

#include <cmath>

namespace orvo::ui
{
namespace
{
bool leftButtonAlone(const juce::ModifierKeys& mods)
{
    return mods.isLeftButtonDown() && !mods.isRightButtonDown() && !mods.isMiddleButtonDown();
}

// The share of the pointer's movement that a drag follows while Shift is held.
constexpr float fineDragShare = 0.1f;

bool withoutModifiers(const juce::ModifierKeys& mods)
{
    return !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}

// The table holds single-precision values; the slider counts its steps in doubles, so 0.01f
// would step by 0.0099999998 and show 0.7f as 0.69999999. Every value of the table is a short
// decimal.
double asDecimal(float value)
{
    return std::round(static_cast<double>(value) * 1.0e6) / 1.0e6;
}
} // namespace

TXSlider::TXSlider()
{
    setWantsKeyboardFocus(true);
}

void TXSlider::mouseDown(const juce::MouseEvent& e)
{
    if (dragging || !isEnabled() || !leftButtonAlone(e.mods))
        return;

    grabKeyboardFocus();
    if (e.mods.isAltDown() && getResetValue)
    {
        setValue(getResetValue(), juce::sendNotificationSync);
        return;
    }

    dragging = true;
    dragStartValue = getValue();
    pressEvent.emplace(e);
    lastPointer = dragPointer = e.position;
    juce::Slider::mouseDown(e);
}

// The framework's slider reads the value from the pointer's distance to the press; it is given
// a point that moves only a tenth as far while Shift is held, so pressing or releasing Shift in
// the middle of a drag never makes the value jump.
void TXSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging || !isEnabled())
        return;
    const auto moved = e.position - lastPointer;
    lastPointer = e.position;
    dragPointer += e.mods.isShiftDown() ? moved * fineDragShare : moved;
    juce::Slider::mouseDrag(e.withNewPosition(dragPointer));
}

void TXSlider::mouseUp(const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        juce::Slider::mouseUp(e);
    }
    pressEvent.reset();
}

void TXSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!leftButtonAlone(e.mods) || !isEnabled())
        return;
    if (getResetValue)
        setValue(getResetValue(), juce::sendNotificationSync);
    else
        juce::Slider::mouseDoubleClick(e);
}

void TXSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (hasKeyboardFocus(false) && isEnabled())
        juce::Slider::mouseWheelMove(e, wheel); // passes the wheel on when the slider declines it
    else
        juce::Component::mouseWheelMove(e, wheel);
}

bool TXSlider::keyPressed(const juce::KeyPress& key)
{
    if (dragging && key.getKeyCode() == juce::KeyPress::escapeKey && withoutModifiers(key.getModifiers()))
    {
        cancelDrag();
        return true;
    }
    return juce::Slider::keyPressed(key);
}

void TXSlider::focusLost(FocusChangeType)
{
    cancelDrag();
}

void TXSlider::cancelDrag()
{
    if (!dragging || !pressEvent)
        return;

    dragging = false;
    if (!shouldRestoreOnCancel || shouldRestoreOnCancel())
        setValue(dragStartValue, juce::sendNotificationSync);
    if (onDragCancelled)
        onDragCancelled();
    juce::Slider::mouseUp(*pressEvent); // closes the drag gesture the press opened
    pressEvent.reset();
}

void bindToParameter(juce::Slider& slider, const juce::String& parameterId)
{
    slider.setComponentID(parameterId);
    const auto* spec = findParameterSpec(parameterId);
    jassert(spec != nullptr);
    if (spec == nullptr)
        return;
    slider.setRange(asDecimal(spec->minValue), asDecimal(spec->maxValue), asDecimal(spec->step));
    slider.setValue(asDecimal(spec->defaultValue), juce::dontSendNotification);
}
} // namespace orvo::ui
