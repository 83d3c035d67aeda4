#pragma once

#include "ui/PanelPlaceholder.h"

namespace orvo::ui
{
/** Placeholder until the panel is built: its card at the panel's size. */
class AboutActions : public PanelPlaceholder
{
public:
    AboutActions() : PanelPlaceholder("ABOUT") {}
};
} // namespace orvo::ui
