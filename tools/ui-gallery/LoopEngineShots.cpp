/*
 * Registers four pictures of the loop engine panel: as constructed, with two sets of values given
 * through setLoopControls, and disabled. One is 597 wide and the others 693, so the layout is seen
 * at both widths.
 */
#include "Gallery.h"

#include "ui/LoopEnginePanel.h"

namespace orvo::gallery
{
namespace
{
using ui::LoopEnginePanel;

const ShotRegistration shots {
    { shotOf<LoopEnginePanel>("loop-engine", "defaults", 693, 204),
      shotOf<LoopEnginePanel>("loop-engine", "trap-smart", 693, 204,
                              [](LoopEnginePanel& panel) { panel.setLoopControls(3, 3, 0.4f, 0.9f, 0.7f, 1.0f, 0.1f); }),
      shotOf<LoopEnginePanel>("loop-engine", "narrowest", 597, 204,
                              [](LoopEnginePanel& panel) { panel.setLoopControls(4, 0, 0.0f, 0.2f, 0.0f, 0.3f, 0.5f); }),
      shotOf<LoopEnginePanel>("loop-engine", "disabled", 693, 204,
                              [](LoopEnginePanel& panel) { panel.setEnabled(false); }) }
};
} // namespace
} // namespace orvo::gallery
