#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Whole programs run as the user runs them, with the system's own accounting of each finished
// run.
namespace orvo::bench
{
/** CPU seconds (user + system), wall seconds and peak resident memory of one finished process. */
struct ProcessCost
{
    double cpu = -1.0; // -1: not started, or failed
    double peakMiB = -1.0;
    double wall = -1.0;
};

/** One run of a command with its output discarded; a run that fails or exits with a status
    other than 0 has cpu -1. The child is forked, not spawned on this process's memory (as
    posix_spawn does): the peak the system reports for a process includes the memory of the
    process it was made from, and a fork starts from what this process holds now. */
inline ProcessCost costOf(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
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
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return { seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0, wall };
}
} // namespace orvo::bench
