#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// A left press on a result view is either a click or the start of an external drag of the
// result; only the distance moved tells them apart, however long the press is held.
namespace orvo::ui
{
/** Pixels, from the press point, at which a press becomes a drag. */
inline constexpr int dragStartDistance = 6;

/** The left button alone: a press together with the right or middle button is not a click. */
inline bool isPlainLeftPress(const juce::MouseEvent& e) noexcept
{
    return e.mods.isLeftButtonDown() && !e.mods.isRightButtonDown() && !e.mods.isMiddleButtonDown();
}

/** The pointer has moved far enough from the press point to start a drag (the distance rounded
    to the nearest pixel, halves to even). */
inline bool hasMovedIntoDrag(const juce::MouseEvent& e) noexcept
{
    return std::nearbyint(e.mouseDownPosition.getDistanceFrom(e.position)) >= static_cast<float>(dragStartDistance);
}
} // namespace orvo::ui
