#include "Gallery.h"

#include "ui/AboutActions.h"
#include "ui/Reminder.h"

namespace orvo::gallery
{
namespace
{
using ui::AboutActions;
using ui::Reminder;

// A launcher that reports every link as not opened and starts nothing.
ui::LinkOpener failingLauncher()
{
    return [](const juce::String&, std::function<void(bool)> done)
    {
        if (done)
            done(false);
    };
}

// The block after a click on one of its buttons, with links that never open.
std::function<void(AboutActions&)> afterClickOn(juce::TextButton AboutActions::*button)
{
    return [button](AboutActions& about)
    {
        about.setLinkOpener(failingLauncher());
        (about.*button).onClick();
    };
}

const ShotRegistration shots {
    { shotOf<AboutActions>("about-actions", "outside-editor", 808, 132),
      shotOf<AboutActions>("about-actions", "manual-unavailable", 808, 132,
                           afterClickOn(&AboutActions::manualButton)),
      shotOf<AboutActions>("about-actions", "third-party-notices", 808, 132,
                           afterClickOn(&AboutActions::licensesButton)),
      shotOf<AboutActions>("about-actions", "narrow", 420, 132),
      shotOf<Reminder>("support-reminder", "shown", 418, 104),
      shotOf<Reminder>("support-reminder", "could-not-save", 418, 104,
                       [](Reminder& r) { r.dontShowButton.setButtonText("Could not save"); }),
      shotOf<Reminder>("support-reminder", "small-editor", 272, 72) }
};
} // namespace
} // namespace orvo::gallery
