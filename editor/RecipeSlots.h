#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace orvo
{
/** The two recipe slots A and B: each a whole parameter state, as the host stores it, and the
    slot the window works in. */
struct RecipeSlots
{
    std::array<juce::MemoryBlock, 2> slots;
    int activeSlot = 0;
};
} // namespace orvo
