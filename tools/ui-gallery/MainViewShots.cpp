/*
 * Registers five pictures of the whole main view at its logical height: as constructed, with the
 * progress overlay up, after the help button's handler has run, and at the smallest and largest
 * logical widths. The set-up functions act directly on the view and its public parts.
 */
#include "Gallery.h"

#include "ui/MainView.h"

namespace orvo::gallery
{
namespace
{
using ui::MainView;

constexpr int width = 1480, height = MainView::logicalHeight;

const ShotRegistration shots {
    { shotOf<MainView>("main-view", "empty", width, height),
      shotOf<MainView>("main-view", "busy", width, height,
                       [](MainView& view)
                       {
                           // The animation is stepped by hand, 60 frames after the new progress,
                           // as the picture is taken straight after set-up and no timer gets to
                           // run.
                           view.progressOverlay.showOverlay("Generating Riser");
                           view.progressOverlay.setProgress(0.42f, "Scoring candidates...");
                           for (int i = 0; i < 60; ++i)
                               view.progressOverlay.advanceAnimation();
                       }),
      shotOf<MainView>("main-view", "help", width, height, [](MainView& view) { view.helpButton.onClick(); }),
      shotOf<MainView>("main-view", "compact", MainView::minLogicalWidth, height,
                       [](MainView& view)
                       {
                           view.setAdvancedOpen(false);
                           view.setLoopEngineVisible(false);
                           view.setVariationsVisible(true);
                           view.setReadouts("92.0  Manual", "A min", "Ultra");
                       }),
      shotOf<MainView>("main-view", "wide", MainView::maxLogicalWidth, height,
                       [](MainView& view)
                       {
                           view.setVariationsVisible(true);
                           view.outputLevelSlider.setValue(1.0, juce::dontSendNotification);
                       }) }
};
} // namespace
} // namespace orvo::gallery
