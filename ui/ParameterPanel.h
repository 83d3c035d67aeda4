#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class ParameterPanel : public PanelPlaceholder
{
public:
    ParameterPanel() : PanelPlaceholder("RECIPE") {}
};
} // namespace orvo::ui
