#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Peak memory of one piece of work, measured in a forked child process: the child prepares its
// input, reads its own maximum resident size, does the work and reads it again; the difference
// (KiB) is what the work needed at its peak. -1 when the measurement fails.
namespace orvo::bench
{
inline long maxResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/** prepare() runs before the first reading and returns the work to measure. */
inline long peakMemoryKiB(const std::function<std::function<void()>()>& prepare)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
    {
        const auto work = prepare();
        const long before = maxResidentKiB();
        work();
        const long peak = maxResidentKiB() - before;
        const auto written = write(pipeEnds[1], &peak, sizeof(peak));
        _exit(written == sizeof(peak) ? 0 : 1);
    }
    close(pipeEnds[1]);
    long peak = -1;
    if (child < 0 || read(pipeEnds[0], &peak, sizeof(peak)) != sizeof(peak))
        peak = -1;
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return peak;
}
} // namespace orvo::bench
