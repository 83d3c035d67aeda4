#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class VariationsPanel : public PanelPlaceholder
{
public:
    VariationsPanel() : PanelPlaceholder("VARIATIONS") {}
};
} // namespace orvo::ui
