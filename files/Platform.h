#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The operating-system services the file code needs, for Linux: the per-user base folders,
// folders opened without following links, open-file-description locks, atomic replacement of
// files and bounded reads of regular files. Whatever may write or delete works relative to an
// opened folder, so a link placed in a path after it was checked cannot redirect the change.
namespace orvo::platform
{
/** Owns one file descriptor; closed on destruction. */
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) noexcept : value(descriptor) {}
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return value; }
    bool valid() const noexcept { return value >= 0; }
    void reset(int descriptor = -1) noexcept;
    /** Gives up ownership without closing. */
    int release() noexcept { return std::exchange(value, -1); }

private:
    int value = -1;
};

/** $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; an empty File when there is no
    home folder either. Not created here and not checked for existence. */
juce::File configHome();

/** True for a base folder that is there (links followed) or that the first write may create:
    nothing at all at the path, in an existing folder. A fresh account has no ~/.config yet,
    and the XDG rules ask a program to make a missing base folder (mode 0700) when it writes. */
bool isUsableBaseFolder(const juce::File& base);

/** $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty like configHome. The
    temporary renders live here rather than in /tmp, which is shared between users and wiped at
    boot while a host's project may still refer to a dragged file. */
juce::File cacheHome();

/** True for one path component: not empty, not "." or "..", without "/" or NUL. */
bool isPlainName(const std::string& name);

/** An opened folder. Children are named by plain names and reached through the descriptor. */
class Folder
{
public:
    Folder() = default;

    /** Opens an existing folder by its absolute path; links inside the path are followed. */
    static Folder open(const juce::File& path);

    /** Opens the child folder `name`, first creating it with mode 0700 when `create` is set and
        it is missing. A link or anything but a folder at `name` gives a closed Folder. */
    Folder child(const std::string& name, bool create) const;

    bool isOpen() const noexcept { return handle.valid(); }
    int fd() const noexcept { return handle.get(); }
    const juce::File& path() const noexcept { return location; }
    juce::File childFile(const std::string& name) const;

    /** Names of the entries in the order the listing gives, without "." and "..". */
    std::vector<std::string> entryNames() const;

    /** The child's own status (a link is reported as a link); empty when it does not exist. */
    std::optional<struct stat> statChild(const std::string& name) const;

    /** Opens a child for reading when it is a regular file. A link, FIFO, device or folder is
        refused without being opened or followed. */
    UniqueFd openRegularFile(const std::string& name) const;

    /** The content of a regular file of at most maxBytes bytes; empty otherwise. */
    std::optional<std::string> readFile(const std::string& name, size_t maxBytes) const;

    /** Deletes the child when it is a regular file and `stillWanted` (when given) approves its
        status, both taken at the moment of deletion. True when it was deleted. */
    bool removeFile(const std::string& name, const std::function<bool(const struct stat&)>& stillWanted = {}) const;

    /** Deletes the child when it is a folder (not a link) that holds nothing at all. */
    bool removeEmptyFolder(const std::string& name) const;

    /** Sets a regular file's modification time, in milliseconds since 1970. */
    bool setModificationTime(const std::string& name, int64_t msSinceEpoch) const;

private:
    Folder(UniqueFd descriptor, juce::File where);

    UniqueFd handle;
    juce::File location;
};

/** Opens `folder`, which must lie below `base`: the base is opened through its path (created
    with mode 0700 when missing and `create` is set), every further component without following
    a link, creating the missing ones with mode 0700 when asked. */
Folder openFolderBelow(const juce::File& base, const juce::File& folder, bool create);

/** Modification time of a status in milliseconds since 1970, limited to the int64 range. */
int64_t modificationTimeMs(const struct stat& status) noexcept;

enum class WriteMode
{
    replace,  // the new file takes the place of whatever file was there
    createNew // the new file appears only where nothing existed; nothing is ever overwritten
};

enum class WriteOutcome
{
    written,
    targetExists, // createNew only: something already exists at the name
    failed
};

/** Writes `name` in the folder through a hidden temporary file in the same folder: `fill`
    writes the content, the file's size must equal what the stream reports, the file is synced,
    `check` (when given) may read it back through the descriptor, then the file is renamed to
    `name` and the folder is synced. A failure at any step leaves no temporary file and the
    target as it was. */
WriteOutcome writeFileAtomically(const Folder& folder, const std::string& name, WriteMode mode,
                                 const std::function<bool(juce::OutputStream&)>& fill,
                                 const std::function<bool(int fd)>& check = {});

/** writeFileAtomically with a fixed text as the content. */
WriteOutcome writeTextAtomically(const Folder& folder, const std::string& name, const std::string& text,
                                 WriteMode mode);

/** Reads a regular file of at most maxBytes bytes by its absolute path, never through a link
    at its last component; empty for anything else. */
std::optional<std::string> readRegularFile(const juce::File& file, size_t maxBytes);

/** The leading decimal number of a text ("-" allowed), as small marker and clock files hold
    it: 0 when the text does not start with one; a number beyond 64 bits counts as the largest
    (or smallest) value. */
int64_t leadingDecimalNumber(const std::string& text);

/** Opens a regular file by its absolute path for reading, never through a link at its last
    component; an invalid descriptor for anything else. */
UniqueFd openRegularFile(const juce::File& file);

/** A seekable input stream over a file descriptor it owns (reads with pread). */
class DescriptorInputStream final : public juce::InputStream
{
public:
    explicit DescriptorInputStream(UniqueFd descriptor);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    UniqueFd handle;
    juce::int64 position = 0;
};

/** Opens a path or URL with the desktop's default application (xdg-open), started directly
    with the text as its only argument, never through a shell, so no character of a file name
    or URL can change the command. A text starting with "-" is refused. False when it cannot
    start. The program is waited for in the background, so none is left behind as a zombie;
    `finished` (when given) then learns on that background thread whether it exited with
    status 0. It is not called for a program that did not start, nor for one still running
    when the library is unloaded. */
bool openWithDefaultApplication(const juce::String& pathOrUrl, std::function<void(bool succeeded)> finished = {});

/** A second descriptor for the same open file (shared offset, own close-on-exec flag). */
UniqueFd duplicate(int fd);

/** An exclusive lock on a lock file, held until destruction. Open-file-description locks are
    used because they exclude two holders inside one process too, and closing one descriptor of
    the file never drops a lock that another descriptor holds; the framework's inter-process
    lock and plain record locks do neither. */
class LockFile
{
public:
    enum class Wait
    {
        no, // fail at once when anyone else holds the lock
        yes
    };
    enum class OnRelease
    {
        keep,
        remove // delete the lock file while still holding it, so none accumulate
    };

    /** Opens or creates the regular file `name` (mode 0600, never through a link) in the folder
        and locks its first byte. After locking, the name must still lead to the locked file:
        a holder that removes its file does so while holding the lock, so a descriptor opened
        before the removal locks a file that no one else will find. Null on failure or, without
        waiting, when the lock is busy. */
    static std::unique_ptr<LockFile> acquire(const Folder& folder, const std::string& name, Wait wait,
                                             OnRelease onRelease);

    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    LockFile(UniqueFd folderDescriptor, std::string fileName, UniqueFd lockDescriptor, OnRelease release);

    UniqueFd folder;
    std::string name;
    UniqueFd lock;
    OnRelease onRelease;
};
} // namespace orvo::platform
