/*
 * Records which temporary render folders have a live owner, in two ways: a lock file named after
 * the id, which other processes can see, and a mutex-guarded set of ids that exists once in this
 * process. A lock from acquireNamedLock belongs to the caller for as long as the pointer is kept.
 */
#include "files/TempInstances.h"

#include "files/UserFolders.h"

#include <mutex>
#include <set>

namespace orvo
{
namespace
{
struct ActiveInstances
{
    std::mutex mutex;
    std::set<juce::String> ids;
};

ActiveInstances& activeTempInstances()
{
    // Created on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static ActiveInstances instances;
    return instances;
}
} // namespace

bool isInstanceId(const juce::String& text)
{
    return text.length() == 32 && text.containsOnly("0123456789abcdef");
}

juce::String tempInstanceLockName(const juce::String& instanceId)
{
    // The empty name makes acquireNamedLock return null, so the two calls can be chained without a
    // check between them.
    return isInstanceId(instanceId) ? "Quellmarch-Orvo-temp-" + instanceId : juce::String();
}

juce::String tempReviewLockName()
{
    return "Quellmarch-Orvo-temp-review";
}

std::unique_ptr<platform::LockFile> acquireNamedLock(const juce::String& name, platform::LockFile::Wait wait)
{
    if (name.isEmpty())
        return nullptr;
    const auto folder = openUserFolder(tempLockFolder(), true);
    return platform::LockFile::acquire(folder, name.toStdString(), wait, platform::LockFile::OnRelease::remove);
}

void registerActiveInstance(const juce::String& instanceId)
{
    auto& instances = activeTempInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    // Ids are not counted: registering one twice leaves a single entry, which one unregister
    // removes.
    instances.ids.insert(instanceId);
}

void unregisterActiveInstance(const juce::String& instanceId)
{
    auto& instances = activeTempInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    instances.ids.erase(instanceId);
}

bool isInstanceActive(const juce::String& instanceId)
{
    auto& instances = activeTempInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    return instances.ids.count(instanceId) > 0;
}
} // namespace orvo
