#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

// The engine keeps no state between calls and draws randomness only from seeded generators, so
// a computation must give the same bits when it runs again and when several threads run it at
// once. One check for every test that relies on it.
namespace orvo::test
{
/** Runs compute once for a reference, once more on the calling thread, then on threadCount
    threads at the same time, and compares every result with the reference by equal. */
template <typename Compute, typename Equal>
::testing::AssertionResult repeatsExactly(const Compute& compute, const Equal& equal, int threadCount = 4)
{
    using Result = std::decay_t<std::invoke_result_t<const Compute&>>;
    const Result reference = compute();
    if (!equal(compute(), reference))
        return ::testing::AssertionFailure() << "a rerun on the same thread differs";

    std::vector<std::optional<Result>> results(static_cast<size_t>(threadCount));
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &compute] { result.emplace(compute()); });
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 0; t < results.size(); ++t)
        if (!equal(*results[t], reference))
            return ::testing::AssertionFailure() << "thread " << t << " of " << threadCount << " differs";
    return ::testing::AssertionSuccess();
}

/** The same check for a computation that yields audio: bit-identical buffers, and a reference
    that holds samples (an empty result would pass without showing anything). */
template <typename Compute>
::testing::AssertionResult repeatsBitForBit(const Compute& compute, int threadCount = 4)
{
    bool emptyReference = false;
    auto result = repeatsExactly(
        compute,
        [&emptyReference](const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& reference) {
            emptyReference = emptyReference || reference.getNumSamples() == 0;
            return bitIdentical(a, reference);
        },
        threadCount);
    if (emptyReference)
        return ::testing::AssertionFailure() << "the reference result holds no samples";
    return result;
}
} // namespace orvo::test
