#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class PreviewPlayer : public PanelPlaceholder
{
public:
    PreviewPlayer() : PanelPlaceholder("PLAYER") {}
};
} // namespace orvo::ui
