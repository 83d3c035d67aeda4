#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class AnalysisStrip : public PanelPlaceholder
{
public:
    AnalysisStrip() : PanelPlaceholder("ANALYSIS") {}
};
} // namespace orvo::ui
