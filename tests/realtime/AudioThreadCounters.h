#pragma once

#include <cstdint>

// Counts heap allocations, frees and mutex locks made by the calling thread while counting is
// switched on for it. The counting definitions of operator new/delete, malloc and friends and
// pthread_mutex_lock live in AudioThreadCounters.cpp and replace the system's ones in this
// test binary.
namespace orvo::test
{
struct AudioThreadCounts
{
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;
};

/** Switches counting on or off for the calling thread. */
void countOnThisThread(bool on);
/** What all counting threads did so far. */
AudioThreadCounts audioThreadCounts();
} // namespace orvo::test
