/*
 * Registers four pictures of the recipe panel, for four targets at three widths. They all go
 * through showTarget first, so the panel has its target, variant and style names before tempo, key
 * or recipe values are set on top.
 */
#include "Gallery.h"

#include "pipelines/Targets.h"
#include "ui/ParameterPanel.h"

namespace orvo::gallery
{
namespace
{
using ui::ParameterPanel;

void showTarget(ParameterPanel& panel, TargetType type, TargetVariant variant)
{
    // The style names are looked up from the same type and variant that are passed with them, so
    // the list can't belong to another target.
    panel.setTargetControls(type, variant, targetStyleNames(type, variant));
}

const ShotRegistration shots {
    { shotOf<ParameterPanel>("recipe-panel", "drum-loop-host", 757, 204,
                             [](ParameterPanel& panel)
                             {
                                 showTarget(panel, DrumLoop, VariantDrumLoop);
                                 panel.setHostBpm(138.0);
                             }),
      shotOf<ParameterPanel>("recipe-panel", "fx-lab-manual-locked", 757, 204,
                             [](ParameterPanel& panel)
                             {
                                 showTarget(panel, Stutter, VariantFxLab);
                                 panel.setHostSync(false);
                                 panel.setKeyMode(2);
                                 // Fields not set here, such as seed, keep the defaults of
                                 // PipelineParams. The recipe goes in after showTarget, which
                                 // hands over the style names that styleIndex refers to.
                                 PipelineParams recipe;
                                 recipe.bars = 8;
                                 recipe.bpm = 92.5f;
                                 recipe.styleIndex = 2;
                                 recipe.intensity = 0.9f;
                                 recipe.param2 = 0.25f;
                                 recipe.param3 = 0.6f;
                                 recipe.param4 = 0.8f;
                                 panel.setRecipeControls(recipe);
                             }),
      // One-shot targets hide the loop engine, so the panel takes the whole row.
      shotOf<ParameterPanel>("recipe-panel", "riser-full-width", 1456, 204,
                             [](ParameterPanel& panel) { showTarget(panel, Riser, VariantNone); }),
      shotOf<ParameterPanel>("recipe-panel", "narrowest", 653, 204,
                             [](ParameterPanel& panel) { showTarget(panel, Whoosh, VariantReverseSwell); }) }
};
} // namespace
} // namespace orvo::gallery
