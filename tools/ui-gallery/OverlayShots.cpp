/*
 * Registers the progress overlay at three moments of a job, and the help overlay as constructed at
 * 1280 by 760. The progress shots share progressAfter, which steps the animation by hand.
 */
#include "Gallery.h"

#include "ui/HelpOverlay.h"
#include "ui/ProgressOverlay.h"

namespace orvo::gallery
{
namespace
{
using ui::HelpOverlay;
using ui::ProgressOverlay;

// The ring as it stands after the given number of 33 ms frames.
std::function<void(ProgressOverlay&)> progressAfter(float fraction, const char* caption, int frames)
{
    // The lambda runs after this function has returned, so it copies its arguments; caption is
    // copied as a pointer only, so pass a string literal.
    return [=](ProgressOverlay& overlay)
    {
        overlay.showOverlay("Generating Drum Loop");
        overlay.setProgress(fraction, caption);
        for (int i = 0; i < frames; ++i)
            overlay.advanceAnimation();
    };
}

const ShotRegistration shots {
    { shotOf<ProgressOverlay>("progress-overlay", "starting", 800, 500, progressAfter(0.0f, "", 6)),
      shotOf<ProgressOverlay>("progress-overlay", "busy", 800, 500,
                              progressAfter(0.58f, "Rendering candidates (5/8)...", 60)),
      shotOf<ProgressOverlay>("progress-overlay", "done", 800, 500, progressAfter(1.0f, "Done", 60)),
      shotOf<HelpOverlay>("help-overlay", "short-window", 1280, 760) }
};
} // namespace
} // namespace orvo::gallery
