#pragma once

// Helpers of the file tests: child processes as an unprivileged user or with a file-size limit,
// modification times, and small buffers.
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvo::test
{
/** Exit code of a child that could not become an unprivileged user. */
constexpr int cannotDropPrivileges = 77;

/** Runs fn in a forked child and returns its exit code (128 + signal when killed). As root the
    child first becomes "nobody" (uid and gid 65534), since root ignores file permissions. */
inline int runInChild(const std::function<int()>& fn, bool unprivileged)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (unprivileged && ::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(cannotDropPrivileges);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/** Runs fn(i) in `count` forked children i that all start at the same moment (when the parent
    closes the pipe they wait on) and returns their exit codes in order. */
inline std::vector<int> runInChildrenTogether(int count, const std::function<int(int)>& fn)
{
    int gate[2] { -1, -1 };
    if (::pipe(gate) != 0)
        return {};
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close(gate[1]);
            char ignored = 0;
            while (::read(gate[0], &ignored, 1) < 0 && errno == EINTR)
                continue;
            ::_exit(fn(i));
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]); // the last write end: every child's read returns now
    std::vector<int> codes;
    for (const pid_t child : children)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return codes;
}

inline int runUnprivileged(const std::function<int()>& fn)
{
    return runInChild(fn, true);
}

/** Runs fn in a child whose files may not grow beyond `bytes` (a full disk, as seen by a
    writer); the size signal is ignored so that the write fails with EFBIG instead. */
inline int runWithFileSizeLimit(rlim_t bytes, const std::function<int()>& fn)
{
    return runInChild(
        [&] {
            const rlimit limit { bytes, bytes };
            ::signal(SIGXFSZ, SIG_IGN);
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? fn() : cannotDropPrivileges;
        },
        false);
}

/** A forked child that runs fn, reports fn's answer as one line and then waits to be killed;
    the destructor kills it with SIGKILL, as a crash would. */
class WaitingChild
{
public:
    explicit WaitingChild(const std::function<std::string()>& fn)
    {
        int pipeEnds[2] { -1, -1 };
        if (::pipe(pipeEnds) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close(pipeEnds[0]);
            const auto line = fn() + "\n";
            if (::write(pipeEnds[1], line.data(), line.size()) < 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(pipeEnds[1]);
        for (char c = 0; ::read(pipeEnds[0], &c, 1) == 1 && c != '\n';)
            answer += c;
        ::close(pipeEnds[0]);
    }
    ~WaitingChild() { kill(); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    void kill()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    std::string answer;

private:
    pid_t pid = -1;
};

/** Gives a path and its contents to "nobody", so an unprivileged child can reach them; the
    folders above get search permission for everyone. */
inline void handToNobody(const juce::File& root, const juce::File& path)
{
    for (auto folder = path; folder == root || folder.isAChildOf(root); folder = folder.getParentDirectory())
        ::chmod(folder.getFullPathName().toRawUTF8(), folder.isDirectory() ? 0755 : 0644);
    runOrFail({ "chown", "-R", "65534:65534", path.getFullPathName().toStdString() });
}

/** Sets a file's modification time (milliseconds since 1970) without following a link. */
inline bool setModificationTimeMs(const juce::File& file, int64_t ms)
{
    const timespec times[2] = { { 0, UTIME_OMIT },
                                { static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000) } };
    return ::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

/** Entries of a folder, hidden ones included, sorted. */
inline juce::StringArray folderEntries(const juce::File& folder)
{
    juce::StringArray names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.getFullPathName().toStdString(), error))
        names.add(entry.path().filename().string());
    names.sort(false);
    return names;
}
} // namespace orvo::test
