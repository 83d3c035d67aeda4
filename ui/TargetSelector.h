#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class TargetSelector : public PanelPlaceholder
{
public:
    TargetSelector() : PanelPlaceholder("TARGET") {}
};
} // namespace orvo::ui
