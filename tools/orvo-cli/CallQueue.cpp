#include "CallQueue.h"

namespace orvo
{
void CallQueue::post(Call call)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    posted.notify_one();
}

std::function<void(CallQueue::Call)> CallQueue::poster()
{
    return [this](Call call) { post(std::move(call)); };
}

bool CallQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto start = std::chrono::steady_clock::now();
    const bool bounded = timeout < std::chrono::hours(24 * 365);
    const auto end = bounded ? start + timeout : start;
    const auto hasCalls = [this] { return !calls.empty(); };
    while (!done())
    {
        Call call;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!bounded)
                posted.wait(lock, hasCalls);
            else if (!posted.wait_until(lock, end, hasCalls))
                return done();
            call = std::move(calls.front());
            calls.pop_front();
        }
        if (call) // run unlocked: a call may post again
            call();
    }
    return true;
}

int CallQueue::runPending()
{
    std::deque<Call> pending;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        pending.swap(calls);
    }
    for (auto& call : pending)
        if (call)
            call();
    return static_cast<int>(pending.size());
}
} // namespace orvo
