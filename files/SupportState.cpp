/*
 * Turns the reminder record into text and back, and decides from it whether the reminder may show.
 * tryShowReminder and updateReminderState both open the folder, take the state lock, read the
 * record, judge it and write it back, and the lock goes when the function returns. The visible
 * lock lasts longer: tryShowReminder stores it in the object and updateReminderState refuses to
 * work without it. A record that exists but cannot be parsed stops both paths and is not
 * overwritten, so a damaged file keeps the reminder hidden.
 */
#include "files/SupportState.h"

#include "files/UserFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <limits>

namespace orvo
{
namespace
{
// The latest time from which seven days can still be counted without overflow.
constexpr int64_t latestUsableTimeMs = std::numeric_limits<int64_t>::max() - supportReminderDelayMs;

// A record is five short numbers; anything longer is not one of ours.
constexpr size_t maxStateFileBytes = 160;

/** The whole of `line` as a signed decimal ("-" allowed, no "+", no blanks, no overflow). */
std::optional<int64_t> wholeDecimal(std::string_view line)
{
    int64_t value = 0;
    const auto* end = line.data() + line.size();
    // from_chars stops at the first character it cannot use, so stop must be compared with the
    // end: "12x" yields 12 without an error but stops one character short.
    const auto [stop, error] = std::from_chars(line.data(), end, value);
    if (line.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}
} // namespace

std::string formatSupportState(const SupportState& state)
{
    return "1\n" + std::to_string(state.firstSeenMs) + "\n" + std::to_string(state.nextShowMs) + "\n"
           + std::to_string(state.lastSeenMs) + "\n" + (state.dismissed ? "1\n" : "0\n");
}

std::optional<SupportState> parseSupportState(const std::string& text)
{
    if (text.empty() || text.size() > maxStateFileBytes)
        return std::nullopt;
    int64_t lines[5] {};
    size_t start = 0;
    for (auto& value : lines)
    {
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
            return std::nullopt;
        const auto number = wholeDecimal(std::string_view(text).substr(start, end - start));
        if (!number)
            return std::nullopt;
        value = *number;
        start = end + 1;
    }
    const auto [version, firstSeen, nextShow, lastSeen, dismissed] = lines;
    // start equals the text size only if the fifth line feed is the last character, so trailing
    // text is refused. Requiring firstSeen above zero keeps 0 free to mean "no record".
    if (start != text.size() || version != 1 || (dismissed != 0 && dismissed != 1) || firstSeen <= 0
        || nextShow < firstSeen || lastSeen < firstSeen)
        return std::nullopt;
    return SupportState { firstSeen, nextShow, lastSeen, dismissed == 1 };
}

// ---------------------------------------------------------------------------------------------

SupportStateStore::SupportStateStore(juce::File where) : folder(std::move(where)) {}

SupportStateStore::~SupportStateStore() = default;

std::unique_ptr<platform::LockFile> SupportStateStore::lock(const platform::Folder& opened, const char* name)
{
    // Lock files are made when missing and kept: removing one could let two holders in.
    return platform::LockFile::acquire(opened, name, platform::LockFile::Wait::no, platform::LockFile::OnRelease::keep);
}

bool SupportStateStore::readSupportState(const platform::Folder& opened, SupportState& state)
{
    // Cleared first, so that a caller can tell a missing record (true, firstSeenMs 0) from an
    // unreadable one (false).
    state = {};
    if (!opened.statChild(stateFileName))
        return true; // no record yet
    const auto text = opened.readFile(stateFileName, maxStateFileBytes);
    const auto record = text ? parseSupportState(*text) : std::nullopt;
    if (!record)
        return false;
    state = *record;
    return true;
}

bool SupportStateStore::writeSupportState(const platform::Folder& opened, const SupportState& state)
{
    // A record the user made read-only stays as it is, although the folder would allow a
    // replacement.
    if (opened.statChild(stateFileName) && ::faccessat(opened.fd(), stateFileName, W_OK, AT_EACCESS) != 0)
        return false;
    return platform::writeTextAtomically(opened, stateFileName, formatSupportState(state), platform::WriteMode::replace)
           == platform::WriteOutcome::written;
}

bool SupportStateStore::tryShowReminder(int64_t nowMs)
{
    // The time limits keep the addition of the delay from overflowing and firstSeenMs above zero,
    // without which parseSupportState would refuse the record written here.
    if (visibleLock != nullptr || folder.getFullPathName().isEmpty() || nowMs < 1 || nowMs > latestUsableTimeMs)
        return false;
    const auto opened = openUserFolder(folder, true);
    const auto stateLock = lock(opened, stateLockName);
    if (stateLock == nullptr)
        return false;

    SupportState state;
    // A clock behind lastSeenMs ends the call without a write, so the recorded time never moves
    // back here.
    if (!readSupportState(opened, state) || state.dismissed || nowMs < state.lastSeenMs)
        return false;
    state.lastSeenMs = nowMs;
    if (state.firstSeenMs == 0) // the first sighting only starts the count
    {
        state = { nowMs, nowMs + supportReminderDelayMs, nowMs, false };
        writeSupportState(opened, state);
        return false;
    }
    // With a first sighting at 1000, a call at 604800999 only updates lastSeenMs, while one at
    // 604801000 goes on to show.
    if (nowMs < state.nextShowMs)
    {
        writeSupportState(opened, state);
        return false;
    }
    // Held in a local until the record is written: if the write fails, the lock is released on
    // return and this instance does not count as the holder.
    auto visible = lock(opened, visibleLockName);
    if (visible == nullptr || !writeSupportState(opened, state))
        return false;
    visibleLock = std::move(visible);
    return true;
}

bool SupportStateStore::updateReminderState(int64_t nowMs, bool dismiss)
{
    if (visibleLock == nullptr)
        return false;
    const auto opened = openUserFolder(folder, false);
    const auto stateLock = lock(opened, stateLockName);
    SupportState state;
    if (stateLock == nullptr || !readSupportState(opened, state) || state.firstSeenMs == 0)
        return false;
    // A dismissal is final: a later postponement leaves the record as it is.
    if (state.dismissed)
        return true;
    if (!dismiss)
    {
        if (nowMs < state.lastSeenMs || nowMs > latestUsableTimeMs)
            return false;
        state.nextShowMs = nowMs + supportReminderDelayMs;
    }
    // The maximum matters for a dismissal, which is accepted even when the clock has gone back; a
    // postponement with an earlier time was refused above.
    state.lastSeenMs = std::max(state.lastSeenMs, nowMs);
    state.dismissed = dismiss;
    return writeSupportState(opened, state);
}
} // namespace orvo
