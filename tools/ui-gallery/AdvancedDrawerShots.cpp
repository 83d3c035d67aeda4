/*
 * Registers pictures of the advanced drawer, each set up by opening it first and then, where
 * needed, collapsing it or filling its tabs.
 */
#include "Gallery.h"

#include "ui/AdvancedDrawer.h"

namespace orvo::gallery
{
namespace
{
using ui::AdvancedDrawer;

constexpr int width = 1456;

// Serves both as a whole set-up function and as the first step of longer ones.
void open(AdvancedDrawer& drawer)
{
    drawer.setOpen();
}

const ShotRegistration shots {
    { shotOf<AdvancedDrawer>("advanced-drawer", "tone", width, 148, open),
      shotOf<AdvancedDrawer>("advanced-drawer", "collapsed", width, 44,
                             [](AdvancedDrawer& drawer)
                             {
                                 open(drawer);
                                 drawer.setCollapsed(true);
                             }),
      shotOf<AdvancedDrawer>("advanced-drawer", "rhythm-set", width, 148,
                             [](AdvancedDrawer& drawer)
                             {
                                 open(drawer);
                                 // Three groups share the same values; the fourth rises from 0 to
                                 // 1, and index 3 selects its tab.
                                 drawer.setAllTabValues(halfEight, halfEight, halfEight,
                                                        { 0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.85f, 0.95f, 1.0f });
                                 drawer.selectTab(3);
                             }),
      shotOf<AdvancedDrawer>("advanced-drawer", "narrowest", 1256, 148, open) }
};
} // namespace
} // namespace orvo::gallery
