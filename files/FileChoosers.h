#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// File and folder choosers opened for the user. On Linux the framework asks zenity or kdialog
// when one is installed, else it shows its own chooser window.
namespace orvo
{
/** Opens the chooser asynchronously; the completion runs later on the message thread. The
    framework's zenity chooser makes its start folder the working folder of the whole process,
    which belongs to the host: the folder is put back before this returns. */
void launchChooser(juce::FileChooser& chooser, int flags, std::function<void(const juce::FileChooser&)> completion);
} // namespace orvo
