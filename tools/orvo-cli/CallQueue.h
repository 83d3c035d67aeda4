#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The command-line tool's message thread, which runs without the framework's message loop (the
// render engine's tests and benchmark drive the engine through it too): any thread posts calls,
// the owning thread runs them in order.
namespace orvo
{
class CallQueue
{
public:
    using Call = std::function<void()>;
    static constexpr std::chrono::milliseconds forever = std::chrono::milliseconds::max();

    /** Queues a call for the owning thread; any thread. */
    void post(Call call);

    /** A poster for the render engine; the queue must outlive whatever posts through it. */
    std::function<void(Call)> poster();

    /** Runs queued calls on this thread, waiting for new ones, until done() holds (checked
        before each call) or the timeout passes. Returns done(). */
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = forever);

    /** Runs the calls queued so far; returns how many ran. */
    int runPending();

private:
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Call> calls;
};
} // namespace orvo
