/*
 * Registers pictures of the action bar, all at one size, through a namespace-scope object whose
 * constructor receives the list during static initialisation. Each state beyond the empty one
 * comes from a set-up function acting on the bar; hover is forced on the button, so no mouse is
 * needed.
 */
#include "Gallery.h"

#include "ui/ActionBar.h"

namespace orvo::gallery
{
namespace
{
using ui::ActionBar;

const ShotRegistration shots {
    { shotOf<ActionBar>("action-bar", "empty", 1456, 64),
      shotOf<ActionBar>("action-bar", "busy", 1456, 64, [](ActionBar& bar) { bar.setGenerateEnabled(false); }),
      shotOf<ActionBar>("action-bar", "loaded", 1456, 64,
                        [](ActionBar& bar)
                        {
                            bar.setExportEnabled(true);
                            bar.setRevealEnabled(true);
                            bar.setExportCaption("16-bit / 48 kHz");
                            bar.setVariationsToggle(true);
                        }),
      shotOf<ActionBar>("action-bar", "hover", 1456, 64,
                        [](ActionBar& bar) { bar.generateButton.setState(juce::Button::buttonOver); }),
      shotOf<ActionBar>("action-bar", "disabled", 1456, 64, [](ActionBar& bar) { bar.setEnabled(false); }) }
};
} // namespace
} // namespace orvo::gallery
