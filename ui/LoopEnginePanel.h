#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class LoopEnginePanel : public PanelPlaceholder
{
public:
    LoopEnginePanel() : PanelPlaceholder("LOOP ENGINE") {}
};
} // namespace orvo::ui
