#include "FileTestSupport.h"

#include "files/ExportManager.h"
#include "files/TempInstances.h"
#include "files/TempReview.h"
#include "files/UserFolders.h"

#include <gtest/gtest.h>

// The review of old temporary files: its 30-day clock shared through a file, and the scan and
// purge that only ever take old WAV files of instance folders no live instance owns.
using namespace orvo;

namespace
{
constexpr int64_t now = 1700000000000;
constexpr int64_t day = 86400000;

juce::File reviewFile(const test::ScopedUserFolders& folders)
{
    return folders.config().getChildFile("QUELLMARCH/Orvo/temp-review.txt");
}

/** An instance folder of a vanished instance with the named WAV files, all 31 days old. */
juce::File abandonedFolder(const juce::String& id, const juce::StringArray& files)
{
    const auto folder = tempRenderRoot().getChildFile(id);
    for (const auto& name : files)
    {
        EXPECT_TRUE(folder.getChildFile(name).getParentDirectory().createDirectory());
        test::writeFloatWav(folder.getChildFile(name), test::makeNoise(100, 1, 1), 44100.0);
        EXPECT_TRUE(test::setModificationTimeMs(folder.getChildFile(name), now - 31 * day));
    }
    return folder;
}

const juce::String idA = "0123456789abcdef0123456789abcdef";
const juce::String idB = "fedcba9876543210fedcba9876543210";
} // namespace

TEST(TempReview, TheClockRunsThirtyDaysFromEachReview)
{
    test::ScopedUserFolders folders;
    const auto file = reviewFile(folders);
    EXPECT_FALSE(isTempReviewDue(now, false)); // the first call starts the clock
    EXPECT_EQ(file.loadFileAsString(), juce::String(now));
    EXPECT_FALSE(isTempReviewDue(now + 30 * day - 1, false));
    EXPECT_EQ(file.loadFileAsString(), juce::String(now));
    EXPECT_TRUE(isTempReviewDue(now + 30 * day, false));
    EXPECT_EQ(file.loadFileAsString(), juce::String(now + 30 * day));
    EXPECT_TRUE(isTempReviewDue(now + 30 * day + 1000, true));
    EXPECT_EQ(file.loadFileAsString(), juce::String(now + 30 * day + 1000));

    // A time in the future, no number, zero or a negative number: never reviewed; the clock restarts.
    for (const char* text : { "99999999999999", "99999999999999999999999", "abc", "0", "-5", "" })
    {
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_FALSE(isTempReviewDue(now, false)) << text;
        EXPECT_EQ(file.loadFileAsString(), juce::String(now)) << text;
    }
    EXPECT_TRUE(isTempReviewDue(now + 30 * day, false));

    // Another instance reviewing: not due, nothing written.
    const auto busy = acquireNamedLock(tempReviewLockName(), platform::LockFile::Wait::no);
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(isTempReviewDue(now + 90 * day, true));
    EXPECT_EQ(file.loadFileAsString(), juce::String(now + 30 * day));
}

TEST(TempReview, TheClockFileOfEarlierInstallationsIsKeptAndNoFolderIsNoReview)
{
    test::ScopedUserFolders folders;
    const auto legacy = folders.config().getChildFile("Quellmarch/Orvo/temp-review.txt");
    ASSERT_TRUE(legacy.create());
    ASSERT_TRUE(legacy.replaceWithText(juce::String(now - 40 * day)));
    EXPECT_EQ(tempReviewFile(), legacy);
    EXPECT_TRUE(isTempReviewDue(now, false));
    EXPECT_EQ(legacy.loadFileAsString(), juce::String(now));
    EXPECT_FALSE(reviewFile(folders).exists());

    ::setenv("XDG_CONFIG_HOME", folders.root().getChildFile("missing/config").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(tempReviewFile(), juce::File());
    EXPECT_FALSE(isTempReviewDue(now, true));
    EXPECT_FALSE(folders.root().getChildFile("missing").exists());
}

TEST(TempReview, ACrashedInstancesOldFilesArePurged)
{
    test::ScopedUserFolders folders;
    // Another process with its own exporter, killed as a crash would end it.
    test::WaitingChild crashed([] {
        auto& exporter = *new ExportManager(); // alive until the process is killed
        const auto file = exporter.prepareTempAsset(test::makeNoise(1000, 2, 1), 48000.0, DrumLoop, {}, "");
        return file.getFullPathName().toStdString() + "|" + exporter.instanceFolder().getFullPathName().toStdString();
    });
    const auto parts = juce::StringArray::fromTokens(juce::String(crashed.answer), "|", "");
    ASSERT_EQ(parts.size(), 2);
    const juce::File old(parts[0]), instance(parts[1]);
    ASSERT_TRUE(old.existsAsFile());
    ASSERT_TRUE(test::setModificationTimeMs(old, now - 30 * day));
    const auto young = instance.getChildFile("young.wav");
    test::writeFloatWav(young, test::makeNoise(100, 1, 1), 44100.0);

    EXPECT_TRUE(collectOldTempFiles(now).isEmpty()); // its owner is alive
    EXPECT_EQ(purgeTempFiles({ old }, now), 0);

    crashed.kill();
    const auto listed = collectOldTempFiles(now);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0], old);
    EXPECT_EQ(purgeTempFiles(listed, now), 1);
    EXPECT_FALSE(old.exists());
    EXPECT_TRUE(instance.isDirectory()); // the young file keeps its folder
    EXPECT_TRUE(young.existsAsFile());

    ASSERT_TRUE(test::setModificationTimeMs(young, now - 31 * day));
    EXPECT_EQ(purgeTempFiles(collectOldTempFiles(now), now), 1);
    EXPECT_FALSE(instance.exists()); // emptied, so removed
    EXPECT_EQ(test::folderEntries(tempLockFolder()), juce::StringArray()); // no lock file left behind
}

TEST(TempReview, OnlyOldWavFilesOfUnownedInstanceFoldersAreListed)
{
    test::ScopedUserFolders folders;
    const auto listedFolder = abandonedFolder(idA, { "a.wav", "B.WAV", "notes.txt", "sub/nested.wav" });
    for (const char* id : { "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                            "0123456789ABCDEF0123456789abcdef", "0123456789abcdeg0123456789abcdef" })
        abandonedFolder(id, { "x.wav" });

    // Links: an instance folder that is a link, and a WAV file that is a link to an old file.
    const auto outside = abandonedFolder(idB, { "target.wav" });
    ASSERT_TRUE(outside.moveFileTo(folders.root().getChildFile("outside")));
    ASSERT_TRUE(folders.root().getChildFile("outside").createSymbolicLink(tempRenderRoot().getChildFile(idB), true));
    ASSERT_TRUE(folders.root().getChildFile("outside/target.wav").createSymbolicLink(listedFolder.getChildFile("link.wav"), true));

    // A live instance of this process with an old file.
    ExportManager live;
    const auto liveFile = live.prepareTempAsset(test::makeNoise(100, 1, 1), 48000.0, DrumLoop, {}, "");
    ASSERT_TRUE(test::setModificationTimeMs(liveFile, now - 31 * day));

    auto listed = collectOldTempFiles(now);
    listed.sort();
    EXPECT_EQ(listed, juce::Array<juce::File>({ listedFolder.getChildFile("B.WAV"), listedFolder.getChildFile("a.wav") }));
    EXPECT_TRUE(isPurgeableTempFile(liveFile, now)); // old enough, but owned
    EXPECT_FALSE(isPurgeableTempFile(folders.root().getChildFile("outside/target.wav"), now));
    EXPECT_FALSE(isPurgeableTempFile(listedFolder.getChildFile("a.wav"), now - 2 * day)); // not old yet then
    EXPECT_EQ(purgeTempFiles({ liveFile, listedFolder.getChildFile("link.wav"),
                               tempRenderRoot().getChildFile(idB).getChildFile("target.wav") }, now), 0);
    EXPECT_TRUE(liveFile.existsAsFile());
    EXPECT_TRUE(folders.root().getChildFile("outside/target.wav").existsAsFile());
}

TEST(TempReview, ThePurgeChecksAgainAtTheMomentOfDeletion)
{
    test::ScopedUserFolders folders;
    const auto folder = abandonedFolder(idA, { "handed.wav", "old.wav" });
    const auto listed = collectOldTempFiles(now);
    ASSERT_EQ(listed.size(), 2);

    // Since the list was made, one file was dragged to a host again, and the folder got an owner.
    ASSERT_TRUE(test::setModificationTimeMs(folder.getChildFile("handed.wav"), now - day));
    {
        const auto owner = acquireNamedLock(tempInstanceLockName(idA), platform::LockFile::Wait::no);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(purgeTempFiles(listed, now), 0);
    }
    EXPECT_EQ(purgeTempFiles(listed, now), 1);
    EXPECT_TRUE(folder.getChildFile("handed.wav").existsAsFile());
    EXPECT_FALSE(folder.getChildFile("old.wav").exists());
}
