/*
 * Wraps the POSIX and Linux calls for files, folders, locks and starting the desktop's opener. A
 * Folder holds an open descriptor, and its methods address entries by plain name relative to it,
 * so a path replaced meanwhile does not redirect them. Writing goes through a temporary file in
 * the same folder: filled by a buffered stream, synced, optionally checked, then renamed into
 * place. LockFile uses the same folder-relative access. Failures come back as closed handles,
 * empty optionals, false or an outcome value.
 */
#include "files/Platform.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace orvo::platform
{
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : value(std::exchange(other.value, -1)) {}

// Taking the value out of other first makes self-assignment harmless: value is -1 by then, so
// reset closes nothing and stores the descriptor back.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    reset(std::exchange(other.value, -1));
    return *this;
}

void UniqueFd::reset(int descriptor) noexcept
{
    if (value >= 0)
        ::close(value);
    value = descriptor;
}

// The copy is closed on exec, so a program started later does not inherit it; it shares the
// reading position and lock ownership with the original.
UniqueFd duplicate(int fd)
{
    return UniqueFd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
}

// ---------------------------------------------------------------------------------------------
// Per-user base folders

namespace
{
// A relative value counts as unset, because it would depend on the working folder, which belongs
// to the host.
juce::File absolutePathFromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/')
        return {};
    return juce::File(juce::String::fromUTF8(value));
}

juce::File homeFolder()
{
    if (auto home = absolutePathFromEnvironment("HOME"); home.getFullPathName().isNotEmpty())
        return home;
    passwd entry {};
    passwd* found = nullptr;
    // The strings in entry point into this buffer, so pw_dir must be copied before it goes; a
    // record that does not fit makes the call fail and gives no folder.
    std::vector<char> text(16384);
    if (::getpwuid_r(::getuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return juce::File(juce::String::fromUTF8(found->pw_dir));
    return {};
}

// With XDG_CACHE_HOME unset and HOME at /home/user, ".cache" gives /home/user/.cache. No home
// gives an empty File, which isUsableBaseFolder refuses.
juce::File xdgFolder(const char* variable, const char* belowHome)
{
    if (auto folder = absolutePathFromEnvironment(variable); folder.getFullPathName().isNotEmpty())
        return folder;
    const auto home = homeFolder();
    return home.getFullPathName().isEmpty() ? juce::File() : home.getChildFile(belowHome);
}

std::string nameOf(const juce::File& file)
{
    return file.getFileName().toStdString();
}
} // namespace

juce::File configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

juce::File cacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

// Does not create anything. A missing base passes when its parent exists, since openFolderBelow
// creates just the last component of the base.
bool isUsableBaseFolder(const juce::File& base)
{
    const auto path = base.getFullPathName();
    if (!path.startsWithChar('/'))
        return false;
    struct stat status {};
    if (::stat(path.toRawUTF8(), &status) == 0)
        return S_ISDIR(status.st_mode);
    // A link leading nowhere passes here too; making the folder through it fails later.
    return errno == ENOENT && base.getParentDirectory().isDirectory();
}

bool isPlainName(const std::string& name)
{
    // A slash or ".." would lead out of the folder, and an embedded NUL would make c_str() name a
    // shorter entry: "a\0b" would act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

int64_t modificationTimeMs(const struct stat& status) noexcept
{
    // Leaves room for the milliseconds: seconds at the limit times 1000 plus 999 still fits. 5 s
    // and 250000000 ns give 5250.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000 - 1;
    const int64_t seconds = std::clamp<int64_t>(status.st_mtim.tv_sec, -limit, limit);
    return seconds * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// ---------------------------------------------------------------------------------------------
// Folders

Folder::Folder(UniqueFd descriptor, juce::File where) : handle(std::move(descriptor)), location(std::move(where)) {}

Folder Folder::open(const juce::File& path)
{
    const auto text = path.getFullPathName();
    if (!text.startsWithChar('/'))
        return {};
    UniqueFd descriptor(::open(text.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return descriptor.valid() ? Folder(std::move(descriptor), path) : Folder();
}

Folder Folder::child(const std::string& name, bool create) const
{
    if (!isOpen() || !isPlainName(name))
        return {};
    if (create && ::mkdirat(fd(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    UniqueFd descriptor(::openat(fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return descriptor.valid() ? Folder(std::move(descriptor), childFile(name)) : Folder();
}

juce::File Folder::childFile(const std::string& name) const
{
    return location.getChildFile(juce::String::fromUTF8(name.c_str()));
}

// The names come in directory order, unsorted. An empty result can also mean that the folder could
// not be read.
std::vector<std::string> Folder::entryNames() const
{
    std::vector<std::string> names;
    // A description of its own: a duplicated descriptor would share the reading position.
    UniqueFd listing(isOpen() ? ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!listing.valid())
        return names;
    DIR* directory = ::fdopendir(listing.get());
    if (directory == nullptr)
        return names;
    // closedir closes the descriptor as well, so without release it would be closed twice, perhaps
    // hitting one another thread has just opened.
    listing.release(); // the stream owns the descriptor now
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

// Describes a link itself, not its target, so the S_ISREG and S_ISDIR tests of the callers refuse
// links.
std::optional<struct stat> Folder::statChild(const std::string& name) const
{
    struct stat status {};
    if (!isOpen() || !isPlainName(name) || ::fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

UniqueFd Folder::openRegularFile(const std::string& name) const
{
    // Anything but a regular file is refused before it is opened: opening a FIFO or a device
    // can have effects of its own.
    const auto named = statChild(name);
    if (!named || !S_ISREG(named->st_mode))
        return {};
    // Something may take the name meanwhile: it is opened without following a link and without
    // blocking, so that a FIFO cannot wait for a writer, and checked once more.
    UniqueFd file(::openat(fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return file;
}

namespace
{
std::optional<std::string> readAll(int fd, size_t maxBytes)
{
    std::string content;
    std::array<char, 16384> block {};
    while (true)
    {
        const auto got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return content;
        content.append(block.data(), static_cast<size_t>(got));
        // Counting the bytes read rather than asking for the size also covers a file that grows
        // meanwhile. The text can pass the limit by up to 16384 bytes before it is refused; a file
        // of exactly maxBytes is accepted, and a longer one gives nothing rather than a cut text.
        if (content.size() > maxBytes)
            return std::nullopt;
    }
}
} // namespace

std::optional<std::string> Folder::readFile(const std::string& name, size_t maxBytes) const
{
    const auto file = openRegularFile(name);
    return file.valid() ? readAll(file.get(), maxBytes) : std::nullopt;
}

// stillWanted gets the status read just now rather than one from an earlier listing; an empty
// function means no further condition. False also covers a missing name and anything but a regular
// file.
bool Folder::removeFile(const std::string& name, const std::function<bool(const struct stat&)>& stillWanted) const
{
    const auto status = statChild(name);
    if (!status || !S_ISREG(status->st_mode) || (stillWanted && !stillWanted(*status)))
        return false;
    return ::unlinkat(fd(), name.c_str(), 0) == 0;
}

bool Folder::removeEmptyFolder(const std::string& name) const
{
    const auto status = statChild(name);
    // Removing a folder fails by itself while it holds anything.
    return status && S_ISDIR(status->st_mode) && ::unlinkat(fd(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool Folder::setModificationTime(const std::string& name, int64_t msSinceEpoch) const
{
    const auto status = statChild(name);
    if (!status || !S_ISREG(status->st_mode))
        return false;
    // Rounds down for times before 1970, since tv_nsec must not be negative: -1500 gives -2 s and
    // 500 ms, where plain division would give -1 s and -500 ms.
    const int64_t seconds = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : -((-(msSinceEpoch + 1)) / 1000) - 1;
    const int64_t ms = msSinceEpoch - seconds * 1000;
    const timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(seconds), static_cast<long>(ms * 1000000) } };
    return ::utimensat(fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Walks down one component at a time through child, so a link below the base stops the walk, while
// the base itself may be reached through links. With create, missing components are made on the
// way and stay even when a later one fails.
Folder openFolderBelow(const juce::File& base, const juce::File& folder, bool create)
{
    const auto basePath = base.getFullPathName();
    const auto folderPath = folder.getFullPathName();
    if (!basePath.startsWithChar('/'))
        return {};
    // The added slash keeps /data/orvo2 from counting as below /data/orvo.
    const auto prefix = basePath.endsWithChar('/') ? basePath : basePath + "/";
    if (folderPath != basePath && !folderPath.startsWith(prefix))
        return {};
    if (create)
        ::mkdir(basePath.toRawUTF8(), 0700); // an existing base is fine; a failure shows when opening
    auto current = Folder::open(base);
    if (folderPath == basePath)
        return current;
    for (const auto& component : juce::StringArray::fromTokens(folderPath.substring(prefix.length()), "/", ""))
    {
        current = current.child(component.toStdString(), create);
        if (!current.isOpen())
            return {};
    }
    return current;
}

// ---------------------------------------------------------------------------------------------
// Streams

namespace
{
/** Buffered output through pwrite; remembers a failed write instead of losing it, so a full
    disk or a file-size limit reaches the caller. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream(int descriptor) : fd(descriptor) {}
    ~DescriptorOutputStream() override { flushBuffer(); }

    void flush() override { flushBuffer(); }

    // Pending bytes belong at the old position, so they are written out before the position
    // changes.
    bool setPosition(juce::int64 newPosition) override
    {
        if (!flushBuffer() || newPosition < 0)
            return false;
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position + static_cast<juce::int64>(pending.size()); }

    bool write(const void* data, size_t bytes) override
    {
        if (failed)
            return false;
        const auto* from = static_cast<const char*>(data);
        // After this nothing is pending when bytes >= capacity, so the direct write below keeps
        // the order. With 16000 bytes pending, another 500 exceed 16384: the buffer is written and
        // the 500 start a new one.
        if (pending.size() + bytes > capacity && !flushBuffer())
            return false;
        if (bytes >= capacity)
        {
            if (!writeAt(from, bytes, position))
                return false;
            position += static_cast<juce::int64>(bytes);
            end = std::max(end, position);
            return true;
        }
        pending.insert(pending.end(), from, from + bytes);
        return true;
    }

    bool hasFailed() const noexcept { return failed; }
    // Stays at the furthest byte written even after seeking back: 1000 bytes, then 4 bytes patched
    // at offset 4, give 1000, where getPosition gives 8.
    juce::int64 endPosition() const noexcept { return std::max(end, position + static_cast<juce::int64>(pending.size())); }

private:
    static constexpr size_t capacity = 16384;

    bool flushBuffer()
    {
        if (failed)
            return false;
        if (pending.empty())
            return true;
        if (!writeAt(pending.data(), pending.size(), position))
            return false;
        position += static_cast<juce::int64>(pending.size());
        end = std::max(end, position);
        pending.clear();
        return true;
    }

    // pwrite may write less than asked, so the loop goes on with the rest. A result of 0 counts as
    // failure too, as the loop might never end otherwise.
    bool writeAt(const char* data, size_t bytes, juce::int64 at)
    {
        while (bytes > 0)
        {
            const auto written = ::pwrite(fd, data, bytes, static_cast<off_t>(at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return failed = true, false;
            data += written;
            bytes -= static_cast<size_t>(written);
            at += written;
        }
        return true;
    }

    int fd;
    std::vector<char> pending;
    juce::int64 position = 0;
    juce::int64 end = 0;
    bool failed = false;
};
} // namespace

DescriptorInputStream::DescriptorInputStream(UniqueFd descriptor) : handle(std::move(descriptor)) {}

juce::int64 DescriptorInputStream::getTotalLength()
{
    struct stat status {};
    return handle.valid() && ::fstat(handle.get(), &status) == 0 ? static_cast<juce::int64>(status.st_size) : 0;
}

bool DescriptorInputStream::isExhausted()
{
    return position >= getTotalLength();
}

// Reads at its own position with pread, so the descriptor's shared offset is neither used nor
// moved. An error gives 0, just like the end of the file.
int DescriptorInputStream::read(void* destination, int maxBytes)
{
    if (!handle.valid() || maxBytes <= 0)
        return 0;
    while (true)
    {
        const auto got = ::pread(handle.get(), destination, static_cast<size_t>(maxBytes), static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0;
        position += got;
        return static_cast<int>(got);
    }
}

bool DescriptorInputStream::setPosition(juce::int64 newPosition)
{
    position = std::clamp<juce::int64>(newPosition, 0, getTotalLength());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Atomic writes

namespace
{
/** A hidden name of fixed length, so a long target name cannot make it too long. */
std::string temporaryName()
{
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<uint64_t>(juce::Time::getHighResolutionTicks()) ^ static_cast<uint64_t>(::getpid());
    char text[32];
    std::snprintf(text, sizeof text, ".orvo-%016llx.tmp", static_cast<unsigned long long>(bits));
    return text;
}

UniqueFd createTemporary(const Folder& folder, std::string& name)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        name = temporaryName();
        // Opened for reading too, because the check in writeFileAtomically gets this descriptor.
        // The umask narrows 0666, as for any new file.
        UniqueFd file(::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.valid() || errno != EEXIST)
            return file;
    }
    return {};
}

bool fillAndSync(int fd, const std::function<bool(juce::OutputStream&)>& fill)
{
    juce::int64 expectedSize = 0;
    {
        DescriptorOutputStream stream(fd);
        if (!fill(stream))
            return false;
        // Flushed here because the destructor's flush could not report a failure.
        stream.flush();
        if (stream.hasFailed())
            return false;
        expectedSize = stream.endPosition();
    }
    struct stat status {};
    // The size must match what the stream counted, and the data must be on disk before install
    // gives it the final name; otherwise a crash could leave the name on an incomplete file.
    return ::fstat(fd, &status) == 0 && status.st_size == expectedSize && ::fsync(fd) == 0;
}

// Both names lie in one folder, hence on one file system, as a rename requires. Replacing leaves
// no moment without a file under the name; the other mode reports targetExists and leaves that
// file alone.
WriteOutcome install(const Folder& folder, const std::string& temporary, const std::string& name, WriteMode mode)
{
    if (mode == WriteMode::replace)
        return ::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) == 0 ? WriteOutcome::written
                                                                                        : WriteOutcome::failed;
    if (::renameat2(folder.fd(), temporary.c_str(), folder.fd(), name.c_str(), RENAME_NOREPLACE) == 0)
        return WriteOutcome::written;
    if (errno == EEXIST)
        return WriteOutcome::targetExists;
    if (errno != EINVAL && errno != ENOSYS)
        return WriteOutcome::failed;
    // A file system without no-replace renames: a hard link is just as exclusive.
    if (::linkat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str(), 0) != 0)
        return errno == EEXIST ? WriteOutcome::targetExists : WriteOutcome::failed;
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return WriteOutcome::written;
}
} // namespace

WriteOutcome writeFileAtomically(const Folder& folder, const std::string& name, WriteMode mode,
                                 const std::function<bool(juce::OutputStream&)>& fill,
                                 const std::function<bool(int fd)>& check)
{
    if (!folder.isOpen() || !isPlainName(name))
        return WriteOutcome::failed;
    std::string temporary;
    UniqueFd file = createTemporary(folder, temporary);
    if (!file.valid())
        return WriteOutcome::failed;

    auto outcome = WriteOutcome::failed;
    // The check sees the content after the sync and before it gets its final name, so a refusal
    // leaves an existing target untouched.
    if (fillAndSync(file.get(), fill) && (!check || check(file.get())))
        outcome = install(folder, temporary, name, mode);
    file.reset();
    if (outcome != WriteOutcome::written)
    {
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        return outcome;
    }
    // Syncs the folder so that the new name survives a crash. If this fails, the result is failed
    // although the file already has its name.
    return ::fsync(folder.fd()) == 0 ? WriteOutcome::written : WriteOutcome::failed;
}

WriteOutcome writeTextAtomically(const Folder& folder, const std::string& name, const std::string& text, WriteMode mode)
{
    return writeFileAtomically(folder, name, mode, [&text](juce::OutputStream& out) {
        return out.write(text.data(), text.size());
    });
}

namespace
{
Folder parentFolder(const juce::File& file)
{
    return file.getFullPathName().startsWithChar('/') ? Folder::open(file.getParentDirectory()) : Folder();
}
} // namespace

std::optional<std::string> readRegularFile(const juce::File& file, size_t maxBytes)
{
    return parentFolder(file).readFile(nameOf(file), maxBytes);
}

// Stops at the first character that is no digit: "12ab" gives 12, "-" and "" give 0.
int64_t leadingDecimalNumber(const std::string& text)
{
    const bool negative = !text.empty() && text[0] == '-';
    int64_t value = 0;
    for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int digit = text[i] - '0';
        // Tested before multiplying, as signed overflow is undefined; a number too large ends at
        // the nearest limit.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

UniqueFd openRegularFile(const juce::File& file)
{
    return parentFolder(file).openRegularFile(nameOf(file));
}

// ---------------------------------------------------------------------------------------------
// Desktop

namespace
{
/** Waits for the programs the launcher started and reports how each ended. One thread serves
    the process and looks every 50 ms while any program runs. It is joined when the library
    is unloaded, so no thread of ours is left running in unmapped code: it polls rather than
    blocking in waitpid, since a browser started by xdg-open may run for hours. */
class ChildReaper
{
public:
    static ChildReaper& instance()
    {
        static ChildReaper reaper;
        return reaper;
    }

    void watch(pid_t child, std::function<void(bool)> finished)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        children.push_back({ child, std::move(finished) });
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
        wake.notify_one();
    }

    // Programs still running are left alone and their callbacks are not called. stopping is set
    // under the mutex so that run cannot miss it between its test and its wait for a first child.
    ~ChildReaper()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (worker.joinable())
            worker.join();
    }

private:
    struct Child
    {
        pid_t pid;
        std::function<void(bool)> finished;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping)
        {
            if (children.empty())
            {
                wake.wait(lock);
                continue;
            }
            auto ended = collectEnded();
            // Callbacks run without the mutex, so one of them may start another program through
            // watch without a deadlock.
            lock.unlock();
            for (auto& [child, succeeded] : ended)
                if (child.finished)
                    child.finished(succeeded);
            lock.lock();
            // A notification sent while the callbacks ran is lost, which delays a stop by about 50
            // ms at most.
            wake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    /** Removes the children that have exited, with whether each exited with status 0. */
    std::vector<std::pair<Child, bool>> collectEnded()
    {
        std::vector<std::pair<Child, bool>> ended;
        for (auto it = children.begin(); it != children.end();)
        {
            int status = 0;
            // Asks for this pid alone: waiting for any child would take the exit status of
            // processes the host started.
            const pid_t result = ::waitpid(it->pid, &status, WNOHANG);
            if (result == 0 || (result < 0 && errno == EINTR))
            {
                ++it;
                continue;
            }
            // A host that ignores SIGCHLD has its children reaped by the system (ECHILD): the
            // program started and nothing says that it failed.
            const bool succeeded = result < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ended.emplace_back(std::move(*it), succeeded);
            it = children.erase(it);
        }
        return ended;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Child> children;
    bool stopping = false;
    std::thread worker;
};
} // namespace

// Returns whether the opener was started; just then is finished called, later and on the reaper's
// thread, with the outcome of the program.
bool openWithDefaultApplication(const juce::String& pathOrUrl, std::function<void(bool succeeded)> finished)
{
    // xdg-open would take text with a leading dash as an option.
    if (pathOrUrl.isEmpty() || pathOrUrl.startsWithChar('-'))
        return false;
    std::string program = "xdg-open", argument = pathOrUrl.toStdString();
    char* const arguments[] = { program.data(), argument.data(), nullptr };
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return false;
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const bool started = ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, arguments, environ) == 0;
    ::posix_spawnattr_destroy(&attributes);
    if (started)
        ChildReaper::instance().watch(child, std::move(finished));
    return started;
}

// ---------------------------------------------------------------------------------------------
// Locks

LockFile::LockFile(UniqueFd folderDescriptor, std::string fileName, UniqueFd lockDescriptor, OnRelease release)
    : folder(std::move(folderDescriptor)), name(std::move(fileName)), lock(std::move(lockDescriptor)), onRelease(release)
{
}

// Runs before the members are destroyed, so the name goes while the lock is still held; a process
// waiting on the old file then notices the change in acquire.
LockFile::~LockFile()
{
    if (onRelease == OnRelease::remove)
        ::unlinkat(folder.get(), name.c_str(), 0);
}

namespace
{
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks of the open file description exclude other holders in the same process too, unlike the
// older fcntl locks, and do not vanish when an unrelated descriptor of the same file is closed.
bool lockFirstByte(int fd, LockFile::Wait wait)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    while (::fcntl(fd, wait == LockFile::Wait::yes ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0)
        if (errno != EINTR)
            return false;
    return true;
}
} // namespace

std::unique_ptr<LockFile> LockFile::acquire(const Folder& folder, const std::string& name, Wait wait, OnRelease onRelease)
{
    if (!folder.isOpen() || !isPlainName(name))
        return nullptr;
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        UniqueFd file(::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
        struct stat opened {};
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
            || !lockFirstByte(file.get(), wait))
            return nullptr;
        // Between opening and locking, the previous holder may have removed the file. A lock on a
        // file without its name excludes nobody, as the next process would create and lock a new
        // one, so both must be the same inode.
        const auto named = folder.statChild(name);
        // The lock keeps a folder descriptor of its own, so it can outlive the Folder.
        if (named && sameFile(*named, opened))
            return std::unique_ptr<LockFile>(new LockFile(duplicate(folder.fd()), name, std::move(file), onRelease));
        // The holder before us removed the file: without waiting that counts as busy.
        if (wait == Wait::no)
            return nullptr;
    }
    return nullptr;
}
} // namespace orvo::platform
