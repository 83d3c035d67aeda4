#pragma once

#include <functional>
#include <vector>

namespace orvo
{
/** Runs a list of independent tasks and returns once every one has finished, rethrowing the
    first exception a task threw. Work split into such tasks computes the same bits however the
    tasks are spread over threads; the render engine lends its candidate pool this way. */
using TaskRunner = std::function<void(const std::vector<std::function<void()>>& tasks)>;

/** Runs the tasks one after the other on the calling thread, or through the runner when there
    is one. */
inline void runTasks(const TaskRunner& runner, const std::vector<std::function<void()>>& tasks)
{
    if (runner)
        runner(tasks);
    else
        for (const auto& task : tasks)
            task();
}
} // namespace orvo
