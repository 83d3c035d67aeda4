#pragma once

#include <memory>
#include <mutex>

namespace orvo
{
/** Lets asynchronous completions outlive their owner safely. A completion holds the guard for
    its whole run (not only for a flag check), and the owner's destructor ends the guard's life
    under the same lock, so a completion either runs completely before destruction begins or
    sees the owner gone and does nothing. The host may create and destroy an instance on
    another thread than the one that delivers messages, so a flag alone would race. */
class LifetimeGuard
{
public:
    using Shared = std::shared_ptr<LifetimeGuard>;

    static Shared create() { return std::make_shared<LifetimeGuard>(); }

    /** Runs fn while the owner is alive, holding the guard; returns false if it was gone. */
    template <typename Fn>
    bool runIfAlive(Fn&& fn)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!alive)
            return false;
        fn();
        return true;
    }

    /** Called first in the owner's destructor; waits for a running completion to finish. */
    void markDead()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        alive = false;
    }

    bool isAlive()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return alive;
    }

private:
    // Recursive: a completion may call code that posts or checks another completion.
    std::recursive_mutex mutex;
    bool alive = true;
};
} // namespace orvo
