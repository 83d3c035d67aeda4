#pragma once

#include "files/Platform.h"

#include <juce_core/juce_core.h>

#include <memory>

// Ownership of the per-instance folders of temporary renders. Every live exporter has a random
// 32-digit instance id naming its folder; it holds the named lock of that id for its whole life
// and registers the id in a set shared by all exporters of the process. The review of old files
// consults both before it touches a folder.
namespace orvo
{
/** True for exactly 32 characters of "0123456789abcdef". */
bool isInstanceId(const juce::String& text);

/** "Quellmarch-Orvo-temp-" followed by the id; empty when the text is not an instance id, so no
    lock name can lead outside the lock folder. */
juce::String tempInstanceLockName(const juce::String& instanceId);

/** The name of the lock that guards the review of old temporary files. */
juce::String tempReviewLockName();

/** Takes a named lock (a lock file in tempLockFolder, whose folders are made with mode 0700)
    without waiting or waiting as long as it takes. The file is removed when the lock is released. Null when the
    name is empty, the folder is unusable or, without waiting, the lock is busy. */
std::unique_ptr<platform::LockFile> acquireNamedLock(const juce::String& name, platform::LockFile::Wait wait);

/** The process-wide set of the ids of live exporters. */
void registerActiveInstance(const juce::String& instanceId);
void unregisterActiveInstance(const juce::String& instanceId);
bool isInstanceActive(const juce::String& instanceId);
} // namespace orvo
