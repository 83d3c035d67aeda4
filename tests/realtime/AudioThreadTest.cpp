#include "AudioThreadCounters.h"
#include "PreviewTorture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

// The audio callback must never allocate, free or lock, whatever the message thread does at the
// same time. processBlock is called directly: inside a host the framework's own callback lock
// would be counted too.
TEST(AudioThread, NeverAllocatesFreesOrLocksWhilePublishersRun)
{
    orvo::TessaryProcessor processor;
    const auto before = orvo::test::audioThreadCounts();
    const auto outcome = orvo::test::runPreviewTorture(
        processor, 20000, [] { orvo::test::countOnThisThread(true); }, [] { orvo::test::countOnThisThread(false); });
    const auto after = orvo::test::audioThreadCounts();

    EXPECT_GT(outcome.blocks, 100);
    EXPECT_TRUE(outcome.allFinite);
    EXPECT_GT(outcome.largest, 0.0f) << "the preview must actually have played";
    EXPECT_LE(outcome.largest, 1.0f);
    EXPECT_EQ(after.allocations - before.allocations, 0u);
    EXPECT_EQ(after.frees - before.frees, 0u);
    EXPECT_EQ(after.locks - before.locks, 0u);
}

// The counters themselves must see what they are meant to see, or the test above proves nothing.
TEST(AudioThread, CountersSeeAllocationsAndLocks)
{
    const auto before = orvo::test::audioThreadCounts();
    orvo::test::countOnThisThread(true);
    auto text = std::make_unique<std::string>(200, 'x');
    ASSERT_EQ(text->size(), 200u);
    text.reset();
    std::mutex m;
    m.lock();
    m.unlock();
    orvo::test::countOnThisThread(false);
    const auto after = orvo::test::audioThreadCounts();
    EXPECT_GE(after.allocations - before.allocations, 1u);
    EXPECT_GE(after.frees - before.frees, 1u);
    EXPECT_EQ(after.locks - before.locks, 1u);
}
