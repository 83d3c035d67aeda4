/*
 * Decides when a review of old temporary WAV files is due, lists the candidates and deletes those
 * passed back. isTempReviewDue keeps the time of the last review in a small text file.
 * collectOldTempFiles walks the render root, and purgeTempFiles repeats the tests because time
 * passes between listing and deleting. Both work under the lock of the instance folder, so a
 * folder with a live owner is passed over.
 */
#include "files/TempReview.h"

#include "files/Platform.h"
#include "files/TempInstances.h"
#include "files/UserFolders.h"

#include <limits>

namespace orvo
{
namespace
{
constexpr const char* reviewFileName = "temp-review.txt";
constexpr size_t maxReviewFileBytes = 4096;

bool isRegularFile(const juce::File& file)
{
    const auto status = openUserFolder(file.getParentDirectory(), false).statChild(file.getFileName().toStdString());
    return status && S_ISREG(status->st_mode);
}

bool isOld(const struct stat& status, int64_t nowMs)
{
    // Subtracting the limit from a time near the lowest 64-bit value would overflow, so such a
    // time makes no file old.
    if (nowMs < std::numeric_limits<int64_t>::min() + tempFileAgeLimitMs)
        return false;
    // The limit itself counts as old: at 2592005000 a file modified at 5000 qualifies and one
    // modified at 5001 does not.
    return platform::modificationTimeMs(status) <= nowMs - tempFileAgeLimitMs;
}

bool isPurgeableStatus(const std::string& name, const struct stat& status, int64_t nowMs)
{
    return S_ISREG(status.st_mode) && juce::String::fromUTF8(name.c_str()).endsWithIgnoreCase(".wav")
           && isOld(status, nowMs);
}

bool isPurgeableIn(const platform::Folder& instance, const std::string& name, int64_t nowMs)
{
    const auto status = instance.statChild(name);
    return status && isPurgeableStatus(name, *status, nowMs);
}

/** The instance folder of a file that lies where temporary renders live, opened without links. */
platform::Folder instanceFolderOf(const juce::File& file)
{
    const auto root = tempRenderRoot();
    const auto instance = file.getParentDirectory();
    // Just the shape root/id/file is accepted. A file in root/id/sub is refused, because its
    // parent does not lie directly in the root.
    if (root.getFullPathName().isEmpty() || instance.getParentDirectory().getFullPathName() != root.getFullPathName()
        || !isInstanceId(instance.getFileName()))
        return {};
    return openUserFolder(instance, false);
}

/** The instance's lock when no live instance in this process or another owns the folder. */
std::unique_ptr<platform::LockFile> lockUnownedInstance(const juce::String& instanceId)
{
    // The set of this process is asked first, then the lock is tried without waiting, so a busy
    // lock also reads as "owned". While the caller keeps the result, no one else can take that
    // lock.
    if (!isInstanceId(instanceId) || isInstanceActive(instanceId))
        return nullptr;
    return acquireNamedLock(tempInstanceLockName(instanceId), platform::LockFile::Wait::no);
}
} // namespace

juce::File tempReviewFile()
{
    const auto appData = platform::configHome();
    if (appData.getFullPathName().isEmpty())
        return {};
    // This folder name differs in case from the one in getUserDataFile, so on a case-sensitive
    // file system they are two separate places.
    const auto legacy = appData.getChildFile("Quellmarch").getChildFile("Orvo").getChildFile(reviewFileName);
    if (isRegularFile(legacy))
        return legacy;
    const auto folder = getUserDataFile("Orvo");
    return folder.getFullPathName().isEmpty() ? juce::File() : folder.getChildFile(reviewFileName);
}

bool isTempReviewDue(int64_t nowMs, bool forced)
{
    // Held until the function returns, so that reading the old time and writing the new one form
    // one step for all instances.
    const auto reviewLock = acquireNamedLock(tempReviewLockName(), platform::LockFile::Wait::no);
    const auto file = tempReviewFile();
    if (reviewLock == nullptr || file.getFullPathName().isEmpty())
        return false;
    const auto name = file.getFileName().toStdString();
    const auto text = openUserFolder(file.getParentDirectory(), false).readFile(name, maxReviewFileBytes);
    int64_t lastReview = text ? platform::leadingDecimalNumber(*text) : 0;
    if (lastReview > nowMs)
        lastReview = 0; // a clock set back must not hold off every later review
    // After a review at 1000, the next is due from 2592001000. With no known time (0) an unforced
    // call answers false, yet the block below still records nowMs.
    const bool due = forced || (lastReview > 0 && nowMs - lastReview >= tempFileAgeLimitMs);
    if (due || lastReview <= 0)
        platform::writeTextAtomically(openUserFolder(file.getParentDirectory(), true), name,
                                      std::to_string(nowMs), platform::WriteMode::replace);
    return due;
}

bool isPurgeableTempFile(const juce::File& file, int64_t nowMs)
{
    return isPurgeableIn(instanceFolderOf(file), file.getFileName().toStdString(), nowMs);
}

juce::Array<juce::File> collectOldTempFiles(int64_t nowMs)
{
    juce::Array<juce::File> found;
    const auto root = openUserFolder(tempRenderRoot(), false);
    for (const auto& folderName : root.entryNames())
    {
        const auto status = root.statChild(folderName);
        if (!status || !S_ISDIR(status->st_mode))
            continue;
        const auto lock = lockUnownedInstance(juce::String::fromUTF8(folderName.c_str()));
        // An owned folder is replaced by an empty Folder, leaving the inner loop nothing to list.
        // The lock lasts until the end of this round, so it covers the whole listing.
        const auto instance = lock != nullptr ? root.child(folderName, false) : platform::Folder();
        for (const auto& fileName : instance.entryNames())
            if (isPurgeableIn(instance, fileName, nowMs))
                found.add(instance.childFile(fileName));
    }
    return found;
}

int purgeTempFiles(const juce::Array<juce::File>& files, int64_t nowMs)
{
    int deleted = 0;
    for (const auto& file : files)
    {
        // A first test before any lock is taken; it also confirms that the parent folder is named
        // by a valid id.
        if (!isPurgeableTempFile(file, nowMs))
            continue;
        const auto instanceId = file.getParentDirectory().getFileName();
        const auto lock = lockUnownedInstance(instanceId);
        if (lock == nullptr)
            continue;
        // Checked again under the lock: the file may have been handed over meanwhile.
        const auto instance = instanceFolderOf(file);
        const auto name = file.getFileName().toStdString();
        // The test is handed to removeFile as a callback, so it judges the status found at removal
        // and not the one read earlier.
        if (instance.removeFile(name, [&](const struct stat& status) { return isPurgeableStatus(name, status, nowMs); }))
            ++deleted;
        // Tried after each file whose lock was obtained, deleted or not, and while that lock is
        // still held.
        openUserFolder(tempRenderRoot(), false).removeEmptyFolder(instanceId.toStdString());
    }
    return deleted;
}
} // namespace orvo
