#include "files/SupportState.h"
#include "files/UserFolders.h"
#include "tests/files/FileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>

// The reminder's state shared by every plug-in instance of a user: one record file and two
// lock files, driven from this process and from other processes (fork and exec of a probe).
using namespace orvo;

namespace
{
constexpr int64_t day = 86400000;
constexpr int64_t week = supportReminderDelayMs;
constexpr int64_t t0 = 1700000000000; // a first sighting

/** Another process with a store of its own on the same folder (tests/helpers). */
class Probe
{
public:
    explicit Probe(bool unprivileged = false)
    {
        int toProbe[2] {}, fromProbe[2] {};
        if (::pipe2(toProbe, O_CLOEXEC) != 0 || ::pipe2(fromProbe, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2(toProbe[0], 0);
            ::dup2(fromProbe[1], 1);
            if (unprivileged && ::geteuid() == 0
                && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(test::cannotDropPrivileges);
            char* const arguments[] { const_cast<char*>(ORVO_SUPPORT_STORE_PROBE), nullptr };
            ::execv(arguments[0], arguments);
            ::_exit(127);
        }
        ::close(toProbe[0]);
        ::close(fromProbe[1]);
        input = toProbe[1];
        output = fromProbe[0];
    }

    ~Probe()
    {
        ::close(input); // the probe ends with its input
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        ::close(output);
    }

    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    std::string ask(const std::string& command, int64_t ms = 0)
    {
        const auto line = command + " " + std::to_string(ms) + "\n";
        if (::write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "(not written)";
        std::string answer;
        for (char c = 0; ::read(output, &c, 1) == 1 && c != '\n';)
            answer += c;
        return answer;
    }

    /** Ends the probe as a crash would, locks and all. */
    void kill()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int input = -1, output = -1;
};

struct SharedState : ::testing::Test
{
    test::ScopedUserFolders folders;
    juce::File shared = folders.config().getChildFile("QUELLMARCH/Shared");
    juce::File stateFile = shared.getChildFile("support-v1.txt");

    std::string content() const { return stateFile.loadFileAsString().toStdString(); }

    void write(const std::string& text) const
    {
        shared.createDirectory();
        stateFile.replaceWithText(text, false, false, nullptr);
    }

    std::unique_ptr<SupportStateStore> store() const
    {
        return std::make_unique<SupportStateStore>(getUserDataFile("Shared"));
    }
};

// Whether the call returns without waiting on something nobody gives it (a FIFO's writer, a lock
// held until its holder is killed): such a wait never ends by itself, while a call that does not
// wait returns long before the bound, however busy the machine. A call found waiting is set free
// by `release`. Its answer goes to `answer`.
bool returnsWithoutWaiting(const std::function<bool()>& call, const std::function<void()>& release, bool& answer)
{
    auto running = std::async(std::launch::async, call);
    const bool returned = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned)
        release();
    answer = running.get();
    return returned;
}

std::string record(int64_t first, int64_t next, int64_t last, bool dismissed)
{
    return formatSupportState({ first, next, last, dismissed });
}
} // namespace

TEST(SupportStateFile, ExactlyFiveDecimalLines)
{
    const SupportState state { t0, t0 + week, t0 + day, false };
    EXPECT_EQ(formatSupportState(state), "1\n1700000000000\n1700604800000\n1700086400000\n0\n");
    EXPECT_EQ(parseSupportState(formatSupportState(state)), state);
    EXPECT_EQ(parseSupportState("1\n5\n5\n5\n1\n"), (SupportState { 5, 5, 5, true }));

    const char* const rejected[] {
        "",                               // empty
        "1\r\n5\r\n5\r\n5\r\n0\r\n",      // CR LF
        "1\n5\n5\n5\n0\n6\n",             // a sixth line
        "1\n5\n5\n5\n0",                  // no LF after the fifth
        "1\n5\n5\n5\n0\n\n",              // anything after it
        "2\n5\n5\n5\n0\n",                // another version
        "1\n5\n5\n5\n2\n",                // neither 0 nor 1
        "1\n5\n4\n5\n0\n",                // next before first
        "1\n5\n5\n4\n0\n",                // last before first
        "1\n0\n5\n5\n0\n",                // no first sighting
        "1\n-5\n5\n5\n0\n",               // before 1970
        "1\n+5\n5\n5\n0\n",               // a sign other than minus
        "1\n 5\n5\n5\n0\n",               // blanks
        "1\n5\n\n5\n0\n",                 // an empty line
        "1\n5\n-\n5\n0\n",                // a lone minus
        "1\n5\n5x\n5\n0\n",               // not a number
        "1\n5\n9223372036854775808\n5\n0\n", // beyond 64 bits
    };
    for (const char* text : rejected)
        EXPECT_EQ(parseSupportState(text), std::nullopt) << text;
}

TEST_F(SharedState, FromFirstSightingToDismissal)
{
    auto first = store();
    EXPECT_FALSE(first->tryShowReminder(t0)); // a first sighting only starts the count
    EXPECT_EQ(content(), record(t0, t0 + week, t0, false));
    EXPECT_FALSE(first->tryShowReminder(t0 + day));
    EXPECT_EQ(content(), record(t0, t0 + week, t0 + day, false));
    EXPECT_FALSE(first->tryShowReminder(t0 + day / 2)); // a clock that went back: nothing written
    EXPECT_EQ(content(), record(t0, t0 + week, t0 + day, false));

    EXPECT_TRUE(first->tryShowReminder(t0 + week));
    EXPECT_TRUE(first->holdsVisibleLock());
    EXPECT_FALSE(first->tryShowReminder(t0 + week)); // already showing
    auto second = store();
    EXPECT_FALSE(second->tryShowReminder(t0 + week)); // another instance of this process
    EXPECT_FALSE(second->updateReminderState(t0 + week, true)); // only the one that shows decides

    const int64_t choice = t0 + week + 1000;
    EXPECT_TRUE(first->updateReminderState(choice, false));
    EXPECT_EQ(content(), record(t0, choice + week, choice, false));
    first->releaseVisibleLock();
    EXPECT_FALSE(second->tryShowReminder(choice + week - 1));
    EXPECT_TRUE(second->tryShowReminder(choice + week));

    EXPECT_TRUE(second->updateReminderState(choice + week + 5, true));
    EXPECT_EQ(content(), record(t0, choice + week, choice + week + 5, true));
    second->releaseVisibleLock();
    for (auto later : { choice + 2 * week, choice + 100 * week })
        EXPECT_FALSE(store()->tryShowReminder(later));
    EXPECT_EQ(content(), record(t0, choice + week, choice + week + 5, true));
}

TEST_F(SharedState, TimesOutsideTheUsableRangeTouchNothing)
{
    for (int64_t now : { int64_t(0), int64_t(-1), std::numeric_limits<int64_t>::max() - week + 1,
                         std::numeric_limits<int64_t>::max() })
        EXPECT_FALSE(store()->tryShowReminder(now)) << now;
    EXPECT_FALSE(shared.exists());

    const int64_t latest = std::numeric_limits<int64_t>::max() - week;
    EXPECT_FALSE(store()->tryShowReminder(latest));
    EXPECT_EQ(content(), record(latest, std::numeric_limits<int64_t>::max(), latest, false));
}

TEST_F(SharedState, BadStateFilesKeepTheBannerOffAndStayAsTheyAre)
{
    const std::string eligible = record(t0, t0 + week, t0, false);
    const std::string cases[] {
        "1\r\n1700000000000\r\n1700604800000\r\n1700000000000\r\n0\r\n",
        "1\n1700000000000\n1700604800000\n1700000000000\n0\n1\n",
        "2\n1700000000000\n1700604800000\n1700000000000\n0\n",
        std::string(161, '1'),
        "",
    };
    for (const auto& text : cases)
    {
        write(text);
        EXPECT_FALSE(store()->tryShowReminder(t0 + 2 * week)) << text;
        EXPECT_EQ(content(), text);
    }

    // A link is never followed: the record it points to is neither read nor written.
    const auto elsewhere = folders.root().getChildFile("elsewhere.txt");
    ASSERT_TRUE(elsewhere.replaceWithText(eligible, false, false, nullptr));
    stateFile.deleteFile();
    ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), stateFile.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(store()->tryShowReminder(t0 + 2 * week));
    EXPECT_EQ(elsewhere.loadFileAsString().toStdString(), eligible);
    EXPECT_TRUE(stateFile.isSymbolicLink());

    // A FIFO is not even opened, so no writer is waited for; a folder is refused likewise.
    stateFile.deleteFile();
    ASSERT_EQ(::mkfifo(stateFile.getFullPathName().toRawUTF8(), 0600), 0);
    bool shown = true;
    EXPECT_TRUE(returnsWithoutWaiting([&] { return store()->tryShowReminder(t0 + 2 * week); },
                                      [&] {
                                          const int writer = ::open(stateFile.getFullPathName().toRawUTF8(),
                                                                    O_WRONLY | O_NONBLOCK);
                                          if (writer >= 0)
                                              ::close(writer);
                                      },
                                      shown))
        << "it waits for a writer of the FIFO";
    EXPECT_FALSE(shown);
    stateFile.deleteFile();
    ASSERT_TRUE(stateFile.createDirectory());
    EXPECT_FALSE(store()->tryShowReminder(t0 + 2 * week));

    // The shared folder itself as a link: nothing is created or written through it.
    shared.deleteRecursively();
    const auto target = folders.root().getChildFile("target");
    ASSERT_TRUE(target.createDirectory());
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), shared.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(store()->tryShowReminder(t0));
    EXPECT_EQ(target.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
}

TEST_F(SharedState, ABusyStateLockMeansNotNowWithoutWaiting)
{
    write(record(t0, t0 + week, t0, false));
    test::WaitingChild holder([] {
        auto lock = platform::LockFile::acquire(openUserFolder(getUserDataFile("Shared"), false), "support-state.lock",
                                                platform::LockFile::Wait::no, platform::LockFile::OnRelease::keep);
        const bool locked = lock != nullptr;
        juce::ignoreUnused(lock.release()); // held until the child is killed
        return std::string(locked ? "locked" : "busy");
    });
    ASSERT_EQ(holder.answer, "locked");
    bool shown = true;
    EXPECT_TRUE(returnsWithoutWaiting([&] { return store()->tryShowReminder(t0 + week); }, [&] { holder.kill(); },
                                      shown))
        << "it waits for the lock";
    EXPECT_FALSE(shown);
    EXPECT_EQ(content(), record(t0, t0 + week, t0, false));

    holder.kill();
    EXPECT_TRUE(store()->tryShowReminder(t0 + week));
}

TEST_F(SharedState, ProcessesShareOneBanner)
{
    write(record(t0, t0 + week, t0, false));
    Probe first, second;
    const int64_t now = t0 + week;
    EXPECT_EQ(first.ask("show", now), "shown");
    EXPECT_EQ(second.ask("show", now), "hidden");
    auto here = store();
    EXPECT_FALSE(here->tryShowReminder(now));

    first.kill(); // a host that crashes gives up the banner with its process
    EXPECT_TRUE(here->tryShowReminder(now + 1));
    EXPECT_EQ(second.ask("show", now + 2), "hidden");
    EXPECT_EQ(second.ask("postpone", now + 2), "failed"); // only the one that shows decides

    EXPECT_TRUE(here->updateReminderState(now + 3, false));
    here->releaseVisibleLock();
    EXPECT_EQ(second.ask("show", now + 3 + week - 1), "hidden");
    EXPECT_EQ(second.ask("show", now + 3 + week), "shown");
    EXPECT_EQ(second.ask("dismiss", now + 3 + week), "saved");
    EXPECT_EQ(second.ask("release"), "released");
    EXPECT_FALSE(here->tryShowReminder(now + 10 * week));
    EXPECT_EQ(content(), record(t0, now + 3 + week, now + 3 + week, true));
}

TEST_F(SharedState, PermissionCasesAsAnUnprivilegedUser)
{
    const std::string eligible = record(t0, t0 + week, t0, false);
    write(eligible);
    test::handToNobody(folders.root(), folders.config());

    Probe probe(true);
    ASSERT_EQ(probe.ask("show", t0 + week), "shown");
    const std::string seen = record(t0, t0 + week, t0 + week, false);
    ASSERT_EQ(content(), seen);

    // A record its owner may not write stays as it is, though the folder would allow a new one.
    ASSERT_EQ(::chmod(stateFile.getFullPathName().toRawUTF8(), 0444), 0);
    EXPECT_EQ(probe.ask("dismiss", t0 + week), "failed");
    EXPECT_EQ(probe.ask("postpone", t0 + week), "failed");
    EXPECT_EQ(content(), seen);
    ASSERT_EQ(::chmod(stateFile.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ(probe.ask("dismiss", t0 + week), "saved");
    EXPECT_EQ(content(), record(t0, t0 + week, t0 + week, true));

    // A folder the user cannot write to (here its record belongs to someone else): no lock
    // file can be made, so the banner stays off and nothing changes.
    if (::geteuid() == 0)
    {
        test::runOrFail({ "chown", "-R", "0:0", shared.getFullPathName().toStdString() });
        write(eligible);
        Probe stranger(true);
        EXPECT_EQ(stranger.ask("show", t0 + week), "hidden");
        EXPECT_EQ(content(), eligible);
    }
}
