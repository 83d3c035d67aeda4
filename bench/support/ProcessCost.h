#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The CPU time and peak memory of a whole process, as the system accounts them when it ends.
namespace orvo::bench
{
/** CPU seconds (user + system) and peak resident memory of one finished process. */
struct ProcessCost
{
    double cpu = -1.0; // -1: not started, or failed
    double peakMiB = -1.0;
};

/** One run of a command with its output discarded. The child is forked, not spawned on this
    process's memory (as posix_spawn does): the peak the system reports for a process includes
    the memory of the process it was made from, and a fork starts from what this process holds
    now, which is little when the whole processes are timed first. */
inline ProcessCost costOf(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0)
    {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return { seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0 };
}
} // namespace orvo::bench
