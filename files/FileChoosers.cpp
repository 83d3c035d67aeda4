/*
 * Saves the working folder before the asynchronous launch, because launchAsync may change it, and
 * restores it straight afterwards.
 */
#include "files/FileChoosers.h"

namespace orvo
{
void launchChooser(juce::FileChooser& chooser, int flags, std::function<void(const juce::FileChooser&)> completion)
{
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    chooser.launchAsync(flags, std::move(completion));
    workingFolder.setAsCurrentWorkingDirectory();
}
} // namespace orvo
