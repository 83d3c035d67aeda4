#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class DropZone : public PanelPlaceholder
{
public:
    DropZone() : PanelPlaceholder("SOURCE") {}
};
} // namespace orvo::ui
