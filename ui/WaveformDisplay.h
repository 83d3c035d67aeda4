#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class WaveformDisplay : public PanelPlaceholder
{
public:
    WaveformDisplay() : PanelPlaceholder("RESULT") {}
};
} // namespace orvo::ui
