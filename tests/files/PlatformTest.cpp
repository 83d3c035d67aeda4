#include "FileTestSupport.h"

#include "files/Platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>
#include <vector>

// The operating-system layer on its own: locks that exclude holders in one process and across
// processes, writes that either complete or leave nothing, reads that refuse anything but a
// regular file, and links that never redirect a folder walk or a desktop launch.
using namespace orvo;
using namespace orvo::platform;
using orvo::test::TempDir;

namespace
{
std::unique_ptr<LockFile> tryLock(const Folder& folder, const char* name,
                                  LockFile::OnRelease onRelease = LockFile::OnRelease::keep)
{
    return LockFile::acquire(folder, name, LockFile::Wait::no, onRelease);
}

std::string contentOf(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

/** Whether another process gets the lock (it holds it until the returned child is killed). */
std::unique_ptr<test::WaitingChild> lockInOtherProcess(const juce::File& folder, const char* name)
{
    return std::make_unique<test::WaitingChild>([&] {
        auto lock = LockFile::acquire(Folder::open(folder), name, LockFile::Wait::no, LockFile::OnRelease::keep);
        const bool locked = lock != nullptr;
        juce::ignoreUnused(lock.release()); // held until the child dies
        return std::string(locked ? "locked" : "busy");
    });
}
} // namespace

TEST(PlatformLocks, ExcludeHoldersInOneProcessAndInOthers)
{
    TempDir tmp;
    const auto folder = Folder::open(tmp.dir());
    {
        const auto other = lockInOtherProcess(tmp.dir(), "a.lock");
        ASSERT_EQ(other->answer, "locked");
        EXPECT_EQ(tryLock(folder, "a.lock"), nullptr);
    } // a killed holder's lock is gone with it
    auto held = tryLock(folder, "a.lock");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(tryLock(folder, "a.lock"), nullptr); // a second holder in the same process
    EXPECT_NE(tryLock(folder, "b.lock"), nullptr);

    // Another descriptor of the same file, opened and closed, does not drop the lock.
    ::close(::open(tmp.file("a.lock").getFullPathName().toRawUTF8(), O_RDWR));
    EXPECT_EQ(tryLock(folder, "a.lock"), nullptr);
    EXPECT_EQ(lockInOtherProcess(tmp.dir(), "a.lock")->answer, "busy");

    held.reset();
    EXPECT_NE(tryLock(folder, "a.lock"), nullptr);
    EXPECT_TRUE(tmp.file("a.lock").existsAsFile()); // kept when asked to
}

TEST(PlatformLocks, RemovedLockFilesNeverGiveTwoHolders)
{
    TempDir tmp;
    const auto folder = Folder::open(tmp.dir());
    auto first = tryLock(folder, "x.lock", LockFile::OnRelease::remove);
    ASSERT_NE(first, nullptr);

    // The waiter opens the file now and gets its lock only after the first holder removed it.
    std::atomic<bool> acquired { false };
    std::unique_ptr<LockFile> second;
    std::thread waiter([&] {
        second = LockFile::acquire(folder, "x.lock", LockFile::Wait::yes, LockFile::OnRelease::remove);
        acquired = true;
    });
    juce::Thread::sleep(100);
    EXPECT_FALSE(acquired.load());
    first.reset();
    waiter.join();
    ASSERT_NE(second, nullptr);
    // The waiter holds the file that the name leads to now, not the removed one.
    EXPECT_EQ(tryLock(folder, "x.lock"), nullptr);
    second.reset();
    EXPECT_FALSE(tmp.file("x.lock").exists());

    // A link, a folder or a FIFO is never taken as a lock file.
    ASSERT_TRUE(tmp.file("elsewhere").createDirectory());
    ASSERT_EQ(::symlink("elsewhere/target.lock", tmp.file("link.lock").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::mkfifo(tmp.file("fifo.lock").getFullPathName().toRawUTF8(), 0600), 0);
    for (const char* name : { "link.lock", "elsewhere", "fifo.lock" })
        EXPECT_EQ(tryLock(folder, name), nullptr) << name;
    EXPECT_FALSE(tmp.file("elsewhere/target.lock").exists());
}

TEST(PlatformWrites, CompleteOrLeaveEverythingAsItWas)
{
    TempDir tmp;
    const auto folder = Folder::open(tmp.dir());
    ASSERT_EQ(writeTextAtomically(folder, "f.txt", "old", WriteMode::replace), WriteOutcome::written);

    const auto failingFill = [](juce::OutputStream& out) { return out.write("new", 3) && false; };
    EXPECT_EQ(writeFileAtomically(folder, "f.txt", WriteMode::replace, failingFill), WriteOutcome::failed);
    const auto rejectingCheck = [](int) { return false; };
    EXPECT_EQ(writeFileAtomically(folder, "f.txt", WriteMode::replace,
                                  [](juce::OutputStream& out) { return out.write("new", 3); }, rejectingCheck),
              WriteOutcome::failed);
    EXPECT_EQ(contentOf(tmp.file("f.txt")), "old");

    EXPECT_EQ(writeTextAtomically(folder, "f.txt", "other", WriteMode::createNew), WriteOutcome::targetExists);
    EXPECT_EQ(contentOf(tmp.file("f.txt")), "old");
    EXPECT_EQ(writeTextAtomically(folder, "f.txt", "newer", WriteMode::replace), WriteOutcome::written);
    EXPECT_EQ(contentOf(tmp.file("f.txt")), "newer");

    // A link at the name is replaced itself, never written through.
    ASSERT_EQ(::symlink("f.txt", tmp.file("link.txt").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(writeTextAtomically(folder, "link.txt", "x", WriteMode::createNew), WriteOutcome::targetExists);
    EXPECT_EQ(writeTextAtomically(folder, "link.txt", "via link", WriteMode::replace), WriteOutcome::written);
    EXPECT_EQ(contentOf(tmp.file("f.txt")), "newer");
    EXPECT_FALSE(tmp.file("link.txt").isSymbolicLink());

    EXPECT_EQ(test::folderEntries(tmp.dir()), juce::StringArray({ "f.txt", "link.txt" })); // no temporary files
}

TEST(PlatformWrites, ConcurrentCreationsOfOneNameHaveOneWinner)
{
    TempDir tmp;
    const auto folder = Folder::open(tmp.dir());
    std::atomic<int> written { 0 }, refused { 0 };
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            const auto outcome = writeTextAtomically(folder, "one.txt", "writer " + std::to_string(i), WriteMode::createNew);
            ++(outcome == WriteOutcome::written ? written : refused);
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    EXPECT_EQ(test::folderEntries(tmp.dir()), juce::StringArray({ "one.txt" }));
}

TEST(PlatformReads, OnlyRegularFilesWithinTheirLimit)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.file("small.txt").replaceWithText("12345"));
    ASSERT_EQ(::mkfifo(tmp.file("fifo").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(::symlink("small.txt", tmp.file("link").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE(tmp.file("folder").createDirectory());

    EXPECT_EQ(readRegularFile(tmp.file("small.txt"), 5), std::optional<std::string>("12345"));
    EXPECT_EQ(readRegularFile(tmp.file("small.txt"), 4), std::nullopt);
    for (const char* name : { "fifo", "link", "folder", "missing" }) // the FIFO must not block either
        EXPECT_EQ(readRegularFile(tmp.file(name), 100), std::nullopt) << name;
    EXPECT_EQ(readRegularFile(juce::File(), 100), std::nullopt);
}

TEST(PlatformFolders, WalksCreatePrivateFoldersAndRefuseLinks)
{
    TempDir tmp;
    const auto base = tmp.file("base");
    const auto deep = base.getChildFile("a/b/c");
    const auto opened = openFolderBelow(base, deep, true);
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(opened.path(), deep);
    for (const auto& folder : { base, base.getChildFile("a"), deep })
    {
        struct stat status {};
        ASSERT_EQ(::stat(folder.getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder.getFullPathName();
    }

    ASSERT_TRUE(tmp.file("outside").createDirectory());
    ASSERT_EQ(::symlink(tmp.file("outside").getFullPathName().toRawUTF8(),
                        base.getChildFile("a/link").getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(openFolderBelow(base, base.getChildFile("a/link"), false).isOpen());
    EXPECT_FALSE(openFolderBelow(base, base.getChildFile("a/link/x"), true).isOpen());
    EXPECT_FALSE(tmp.file("outside/x").exists());
    EXPECT_FALSE(openFolderBelow(base, tmp.file("outside"), true).isOpen()); // not below the base
    EXPECT_FALSE(openFolderBelow(juce::File(), deep, true).isOpen());

    // Deletions go through the opened folder and only take regular files or empty folders.
    ASSERT_TRUE(deep.getChildFile("f").replaceWithText("x"));
    EXPECT_FALSE(opened.removeFile("f", [](const struct stat&) { return false; }));
    EXPECT_TRUE(opened.removeFile("f"));
    EXPECT_FALSE(opened.removeFile("f"));
    const auto a = openFolderBelow(base, base.getChildFile("a"), false);
    EXPECT_FALSE(a.removeFile("link"));
    EXPECT_FALSE(a.removeEmptyFolder("link"));
    EXPECT_FALSE(a.removeEmptyFolder("b")); // holds c
    EXPECT_TRUE(tmp.file("outside").isDirectory());
}

TEST(PlatformDesktop, LaunchesWithoutAShell)
{
    test::ScopedFakeProgram fake("xdg-open", "printf '%s' \"$1\" > \"$(dirname \"$0\")/argument.tmp\"\n"
                                             "mv \"$(dirname \"$0\")/argument.tmp\" \"$(dirname \"$0\")/argument.txt\"\n");
    const auto record = fake.folder().getChildFile("argument.txt");

    TempDir tmp;
    const juce::String hostile = tmp.dir().getFullPathName() + "/take $(touch pwned) `touch pwned2`; x\".wav";
    ASSERT_TRUE(openWithDefaultApplication(hostile));
    EXPECT_FALSE(openWithDefaultApplication("--help"));

    EXPECT_TRUE(test::pumpUntil([&] { return record.existsAsFile(); }));
    EXPECT_EQ(record.loadFileAsString(), hostile);
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
}

TEST(PlatformDesktop, ReportsHowTheLaunchEndedAndLeavesNoZombie)
{
    // xdg-open's own exit status: 0 when the desktop took the link, 3 or 4 when it could not.
    test::ScopedFakeProgram fake("xdg-open", "case \"$1\" in *fails*) exit 4 ;; esac\nexit 0\n");
    std::atomic<int> reports { 0 };
    std::atomic<bool> opened { false }, failed { true };
    ASSERT_TRUE(openWithDefaultApplication("https://example.org/opens", [&](bool ok) { opened = ok; ++reports; }));
    ASSERT_TRUE(openWithDefaultApplication("https://example.org/fails", [&](bool ok) { failed = !ok; ++reports; }));
    EXPECT_TRUE(test::pumpUntil([&] { return reports == 2; }));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(failed);

    // Both were waited for: no child of ours is left as a zombie.
    int status = 0;
    EXPECT_LE(::waitpid(-1, &status, WNOHANG), 0);

    // Without the program there is nothing to start (the fake restores the PATH).
    TempDir empty;
    ::setenv("PATH", empty.dir().getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE(openWithDefaultApplication("https://example.org/", [&](bool) { ++reports; }));
    test::pumpMessages(100);
    EXPECT_EQ(reports, 2);
}
