#pragma once

#include "files/Platform.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The support reminder's state, shared by every plug-in instance of one user in every host
// process: the text file "support-v1.txt" and two lock files in one folder. Every
// read-modify-write of the file runs under an exclusive lock on "support-state.lock"; the
// instance that shows the reminder holds "support-visible.lock" while it does. Both locks are
// taken without waiting, so a busy lock only means "not now".
namespace orvo
{
/** One record of the state file. Times are milliseconds since 1970-01-01 UTC. */
struct SupportState
{
    int64_t firstSeenMs = 0; // first time an editor was on screen; 0 = no record yet
    int64_t nextShowMs = 0;  // earliest time the reminder may show
    int64_t lastSeenMs = 0;  // latest time any instance looked at or changed the record
    bool dismissed = false;  // "Don't show again" was chosen

    bool operator==(const SupportState&) const = default;
};

/** How long a first sighting or a postponement keeps the reminder away: seven days. */
inline constexpr int64_t supportReminderDelayMs = 604800000;

/** The file's text: five decimal lines ending in LF (version 1, the three times, 0 or 1). */
std::string formatSupportState(const SupportState& state);

/** The record of a file's text; empty for anything but exactly the format above with valid
    values (first sighting after 1970, the other two times not before it). */
std::optional<SupportState> parseSupportState(const std::string& text);

/** The state store on one folder. Message thread only; each instance holds its own locks. */
class SupportStateStore
{
public:
    /** `folder` is created when needed; an empty File makes every operation fail. */
    explicit SupportStateStore(juce::File folder);
    ~SupportStateStore();
    SupportStateStore(const SupportStateStore&) = delete;
    SupportStateStore& operator=(const SupportStateStore&) = delete;

    /** Whether this instance may show the reminder now; true only when it took the visible
        lock, which it then holds. A first sighting records itself and never shows. */
    bool tryShowReminder(int64_t nowMs);

    /** Postpones the reminder by seven days from nowMs, or switches it off for good; only the
        holder of the visible lock may. True when the record says so afterwards. */
    bool updateReminderState(int64_t nowMs, bool dismiss);

    void releaseVisibleLock() noexcept { visibleLock.reset(); }
    bool holdsVisibleLock() const noexcept { return visibleLock != nullptr; }

    static constexpr const char* stateFileName = "support-v1.txt";
    static constexpr const char* stateLockName = "support-state.lock";
    static constexpr const char* visibleLockName = "support-visible.lock";

private:
    /** True with an all-zero state when there is no file; false for a file that is not a
        valid record or not a regular file (a link is never followed, a FIFO never opened). */
    static bool readSupportState(const platform::Folder& opened, SupportState& state);
    /** Replaces the file atomically; false when it exists without write permission for us. */
    static bool writeSupportState(const platform::Folder& opened, const SupportState& state);
    static std::unique_ptr<platform::LockFile> lock(const platform::Folder& opened, const char* name);

    juce::File folder;
    std::unique_ptr<platform::LockFile> visibleLock;
};
} // namespace orvo
