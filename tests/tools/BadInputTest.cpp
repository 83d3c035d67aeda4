#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>

// orvo-cli under bad input: named pipes, devices and directories where files belong, too little
// memory, names that are not UTF-8, a standard output that cannot be written and values out of
// range. Each case gives a clear text and its exit status, never hangs or aborts, and leaves its
// folder as it found it unless it succeeds.
using namespace orvo::test;
namespace fs = std::filesystem;

namespace
{
struct ChildOptions
{
    bool unprivileged = false; // run as "nobody" when the tests run as root
    rlim_t addressSpace = 0;   // RLIMIT_AS in bytes; 0 leaves it
    bool stdoutToFullDevice = false;
    int timeoutSeconds = 300; // only a tool that hangs reaches it, however busy the machine
    rlim_t fileSize = 0;       // RLIMIT_FSIZE in bytes, as if the disk filled up; 0 leaves it
};

struct ChildResult
{
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
};

/** Drains both pipes until they close or the deadline passes. */
bool drain(int outFd, int errFd, ChildResult& result, std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    std::string* sinks[2] { &result.out, &result.err };
    int openPipes = 2;
    while (openPipes > 0)
    {
        using namespace std::chrono;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const auto got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                sinks[i]->append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
            {
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    return true;
}

/** Runs the tool in a folder with arguments passed as raw bytes. Everything the child needs is
    prepared before the fork, which leaves it only system calls to make. */
ChildResult runTool(const std::string& tool, const std::string& folder, const std::vector<std::string>& args,
                    const ChildOptions& options)
{
    std::vector<char*> argv { const_cast<char*>(tool.c_str()) };
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const bool dropPrivileges = options.unprivileged && ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    const int full = options.stdoutToFullDevice ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        return {};

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(full >= 0 ? full : outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(125);
        const rlimit limit { options.addressSpace, options.addressSpace };
        if (options.addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(125);
        const rlimit fileLimit { options.fileSize, options.fileSize };
        // Writing past the limit then fails with EFBIG instead of killing the tool.
        if (options.fileSize != 0
            && (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &fileLimit) != 0))
            ::_exit(125);
        if (dropPrivileges && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(125);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (full >= 0)
        ::close(full);

    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    if (!drain(outPipe[0], errPipe[0], result, deadline))
    {
        result.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

bool holdsTemporaryFile(const std::string& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".orvo-cli-"))
            return true;
    return false;
}

/** Runs the tool in a folder and kills it with SIGKILL the moment it creates a temporary file
    in `watched`, before it can rename the file into place, as a crash or a killed terminal
    would. True when the killed run left its temporary file behind. */
bool killedWhileWriting(const std::string& tool, const std::string& folder, const std::string& watched,
                        const std::vector<std::string>& args)
{
    std::vector<char*> argv { const_cast<char*>(tool.c_str()) };
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int events = ::inotify_init1(IN_CLOEXEC);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (events < 0 || quiet < 0 || ::inotify_add_watch(events, watched.c_str(), IN_CREATE) < 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        if (::chdir(folder.c_str()) == 0)
            ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    for (bool killed = false; !killed;)
    {
        pollfd ready { events, POLLIN, 0 };
        alignas(inotify_event) char buffer[4096];
        const auto got = ::poll(&ready, 1, 60000) == 1 ? ::read(events, buffer, sizeof buffer) : -1;
        if (got <= 0)
            break;
        for (auto* at = buffer; at < buffer + got && !killed;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            killed = event->len > 0 && std::string_view(event->name).starts_with(".orvo-cli-");
            at += sizeof(inotify_event) + event->len;
        }
        if (killed)
            ::kill(pid, SIGKILL);
    }
    ::kill(pid, SIGKILL); // in case it never wrote
    ::waitpid(pid, nullptr, 0);
    ::close(events);
    ::close(quiet);
    return holdsTemporaryFile(watched);
}

/** What a folder holds: each name with its type, access rights, size, inode and change time.
    A replaced file shows a new inode, a rewritten one a new size or time. */
std::map<std::string, std::string> folderState(const std::string& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::ostringstream line;
        line << std::oct << info.st_mode << std::dec << " " << info.st_size << " " << info.st_ino << " "
             << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
        state[entry.path().filename().string()] = line.str();
    }
    return state;
}

/** A copy of a memory device: minor 3 null, 5 zero, 7 full. */
void makeDevice(const std::string& path, unsigned minor)
{
    EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)), 0) << "device nodes need root to be made";
}

void copyFile(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

bool isFloatWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char header[12] {};
    in.read(header, sizeof header);
    return in && std::string(header, 4) == "RIFF" && std::string(header + 8, 4) == "WAVE";
}

const std::string notUtf8 = "o\xe9"; // Latin-1 "oé": an invalid UTF-8 sequence
const std::string replacement = "o\xef\xbf\xbd"; // how JSON prints it: U+FFFD
const char* const notRegular = "Not a regular file: pipes, devices and sockets cannot be loaded";
const char* const outputNotRegular = "it is a device, pipe or socket, not a regular file";
const char* const targetRange = "--target must be 0 to 9 (0 Riser, 1 Downer, 2 Impact";
const char* const rateRange = "--rate must be 1000 to 768000 (Hz)";
constexpr rlim_t smallAddressSpace = 32u << 20; // loads the 30-s source, but cannot analyse it fully

using Args = std::vector<std::string>;

struct Case
{
    const char* name;
    /** Prepares the case's own folder (sources are in "../src") and gives the arguments. */
    std::function<Args(const std::string& folder)> prepare;
    ChildOptions options;
    int exitCode;
    std::string text; // expected in the output or error stream
    /** Checks the folder after a case that writes; null: the folder must be as before. */
    std::function<void(const std::string& folder)> checkWritten = nullptr;
};

std::function<Args(const std::string&)> just(const Args& args)
{
    return [args](const std::string&) { return args; };
}

Args render(const std::string& source, const std::string& out)
{
    return { "render", source, "--target", "4", "--bars", "1", "--out", out };
}

Args renderKick(const std::string& out)
{
    return render("../src/kick.wav", out);
}

Args generateKick(const std::string& out, const Args& target = { "--target", "4" })
{
    Args args { "generate", "../src/kick.wav", "--bars", "1", "--out", out };
    args.insert(args.end(), target.begin(), target.end());
    return args;
}

void makePipe(const std::string& path)
{
    ::mkfifo(path.c_str(), 0600);
}

void writeText(const std::string& path, const char* text, mode_t mode)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

void expectReplacedWithSameRights(const std::string& folder)
{
    EXPECT_EQ(folderState(folder).size(), 1u) << "no temporary file is left";
    EXPECT_TRUE(isFloatWav(folder + "/old.wav"));
    struct stat info {};
    ::stat((folder + "/old.wav").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

void expectOnlyTheNotUtf8Name(const std::string& folder)
{
    const auto state = folderState(folder);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state.begin()->first, notUtf8 + ".wav");
    EXPECT_TRUE(isFloatWav(folder + "/" + notUtf8 + ".wav"));
}

void expectResultsInTheNotUtf8Folder(const std::string& folder)
{
    const auto state = folderState(folder);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state.begin()->first, notUtf8);
    const auto results = folderState(folder + "/" + notUtf8);
    ASSERT_EQ(results.size(), 2u); // the result's WAV and JSON, named after the render
    const auto name = results.begin()->first; // ".json" sorts before ".wav"
    ASSERT_TRUE(name.ends_with(".json")) << name;
    const auto stem = name.substr(0, name.size() - 5);
    EXPECT_TRUE(isFloatWav(folder + "/" + notUtf8 + "/" + stem + ".wav"));
}

/** A generate killed while writing its first result, run again into the same folder. */
Args killedThenRunAgain(const std::string& folder)
{
    fs::create_directory(folder + "/results");
    const auto args = generateKick("results");
    // The kill lands between creating the file and renaming it; a machine that finishes the
    // write before the kill arrives gets another try.
    bool leftTemporary = false;
    for (int attempt = 0; attempt < 5 && !leftTemporary; ++attempt)
        leftTemporary = killedWhileWriting(folder + "/../orvo-cli", folder, folder + "/results", args);
    EXPECT_TRUE(leftTemporary) << "the killed run left no temporary file";
    return args;
}

void expectResultsWithoutTemporaryFiles(const std::string& folder)
{
    EXPECT_FALSE(holdsTemporaryFile(folder + "/results"));
    EXPECT_EQ(folderState(folder + "/results").size(), 2u); // the result's WAV and JSON
}

const ChildOptions unprivileged { true };
const ChildOptions shortTimeout { false, 0, false, 10 };
const ChildOptions littleMemory { false, smallAddressSpace };
const ChildOptions fullStdout { false, 0, true };
const ChildOptions fullDisk { false, 0, false, 60, 64u << 10 };
const char* const stdoutLost = "orvo-cli: could not write standard output: No space left on device";

const Case cases[] {
    // Sources that are not regular files.
    { "named pipe as input does not wait for a writer",
      [](const std::string& d) { makePipe(d + "/pipe.wav"); return Args { "analyse", "pipe.wav" }; }, shortTimeout, 1,
      notRegular },
    { "named pipe as render input",
      [](const std::string& d) { makePipe(d + "/pipe.wav"); return render("pipe.wav", "out.wav"); }, shortTimeout, 1,
      notRegular },
    { "named pipe as score input",
      [](const std::string& d) { makePipe(d + "/pipe.wav"); return Args { "score", "pipe.wav", "--target", "4" }; },
      shortTimeout, 1, notRegular },
    { "device as input", [](const std::string& d) { makeDevice(d + "/zero", 5); return Args { "dna", "zero" }; }, {},
      1, notRegular },
    { "directory as input",
      [](const std::string& d) { fs::create_directory(d + "/folder.wav"); return Args { "dna", "folder.wav" }; }, {}, 1,
      "Path is a directory, not an audio file" },
    { "input name that is not UTF-8",
      [](const std::string& d) {
          copyFile(d + "/../src/kick.wav", d + "/" + notUtf8 + ".wav");
          return Args { "analyse", notUtf8 + ".wav" };
      },
      {}, 0, "\"error\":\"\",\"sampleRate\":44100.0,\"numChannels\":1" },
    { "unreadable input (unprivileged)",
      [](const std::string& d) {
          copyFile(d + "/../src/kick.wav", d + "/locked.wav");
          ::chmod((d + "/locked.wav").c_str(), 0);
          return Args { "analyse", "locked.wav" };
      },
      unprivileged, 1, "Could not open audio file" },

    // Too little memory for the analysis or the render.
    { "structural map out of memory", just({ "dna", "../src/long.wav" }), littleMemory, 1,
      "Not enough memory to analyse the source" },
    { "render out of memory", just(render("../src/long.wav", "out.wav")), littleMemory, 1,
      "\"message\":\"Not enough memory to " },
    { "generate out of memory in the render engine",
      just({ "generate", "../src/long.wav", "--target", "4", "--bars", "1", "--quality", "3", "--out", "out" }),
      littleMemory, 1, "\"message\":\"Not enough memory to render the target; no new result was published\"" },

    // Outputs that are not regular files are never replaced; a failed write keeps the old file.
    { "--out a copy of /dev/null",
      [](const std::string& d) { makeDevice(d + "/null", 3); return renderKick("null"); }, {}, 1, outputNotRegular },
    { "--out a copy of /dev/full",
      [](const std::string& d) { makeDevice(d + "/full", 7); return renderKick("full"); }, {}, 1, outputNotRegular },
    { "--out an empty directory",
      [](const std::string& d) { fs::create_directory(d + "/empty"); return renderKick("empty"); }, {}, 1,
      "Could not write empty: it is a directory" },
    { "--out a named pipe", [](const std::string& d) { makePipe(d + "/pipe.wav"); return renderKick("pipe.wav"); },
      shortTimeout, 1, outputNotRegular },
    { "--out in a folder without write permission (unprivileged)",
      [](const std::string& d) { ::chmod(d.c_str(), 0555); return renderKick("out.wav"); }, unprivileged, 1,
      "Could not write out.wav: Permission denied" },
    { "--out over a read-only file (unprivileged)",
      [](const std::string& d) {
          ::chmod(d.c_str(), 0777);
          writeText(d + "/kept.wav", "keep me", 0444);
          return renderKick("kept.wav");
      },
      unprivileged, 1, "Could not write kept.wav: Permission denied" },
    { "--out over a regular file when the disk fills up keeps the old file",
      [](const std::string& d) { writeText(d + "/old.wav", "old", 0644); return renderKick("old.wav"); }, fullDisk, 1,
      "Could not write old.wav: File too large" },
    { "--out over a regular file replaces it with the same rights",
      [](const std::string& d) { writeText(d + "/old.wav", "old", 0640); return renderKick("old.wav"); }, {}, 0,
      "\"ok\":true", expectReplacedWithSameRights },

    // Names that are not UTF-8 are written as the bytes they are and print as valid JSON.
    { "--out named by bytes that are not UTF-8", just(renderKick(notUtf8 + ".wav")), {}, 0, "\"ok\":true",
      expectOnlyTheNotUtf8Name },
    { "--out not UTF-8 in a missing folder", just(renderKick("missing/" + notUtf8 + ".wav")), {}, 1,
      "\"message\":\"Could not write missing/" + replacement + ".wav: No such file or directory\"" },

    // An answer that cannot be written is a failure.
    { "analyse with stdout on a full device", just({ "analyse", "../src/kick.wav" }), fullStdout, 1, stdoutLost },
    { "dna with stdout on a full device", just({ "dna", "../src/kick.wav" }), fullStdout, 1, stdoutLost },
    { "score with stdout on a full device", just({ "score", "../src/kick.wav", "--target", "4" }), fullStdout, 1,
      stdoutLost },

    // Target types outside the range are refused as usage errors.
    { "--target 11", just({ "render", "../src/kick.wav", "--target", "11", "--out", "out.wav" }), {}, 2, targetRange },
    { "--target -1", just({ "render", "../src/kick.wav", "--target", "-1", "--out", "out.wav" }), {}, 2, targetRange },
    { "score --target 10", just({ "score", "../src/kick.wav", "--target", "10" }), {}, 2, targetRange },
    { "generate --target 10", just(generateKick("out", { "--target", "10" })), {}, 2, targetRange },

    // Rates the engine cannot render at and variants the target does not have are usage
    // errors too, found before any work.
    { "generate --rate 10000000", just(generateKick("out", { "--target", "4", "--rate", "10000000" })), shortTimeout, 2,
      rateRange },
    { "generate --rate 1", just(generateKick("out", { "--target", "4", "--rate", "1" })), shortTimeout, 2, rateRange },
    { "generate --variant 999", just(generateKick("out", { "--target", "7", "--variant", "999" })), shortTimeout, 2,
      "--variant of --target 7 (Melodic Loop) must be 4 (Melodic Loop)" },
    { "generate --variant -1", just(generateKick("out", { "--target", "7", "--variant", "-1" })), shortTimeout, 2,
      "--variant of --target 7 (Melodic Loop) must be 4 (Melodic Loop)" },
    { "generate --variant 2147483647", just(generateKick("out", { "--target", "2", "--variant", "2147483647" })),
      shortTimeout, 2, "--variant of --target 2 (Impact) must be 0 (Impact) or 7 (Braam)" },
    { "render --variant of another target",
      just({ "render", "../src/kick.wav", "--target", "0", "--variant", "7", "--out", "out.wav" }), shortTimeout, 2,
      "--variant of --target 0 (Riser) must be 0 (Riser)" },
    { "score --variant 11", just({ "score", "../src/kick.wav", "--target", "9", "--variant", "11" }), shortTimeout, 2,
      "--variant of --target 9 (Stutter) must be 8 (Stutter) or 9 (FX Lab)" },

    // generate writes into a folder: never a device, and nothing is left when it cannot.
    { "generate --out a copy of /dev/null",
      [](const std::string& d) { makeDevice(d + "/null", 3); return generateKick("null"); }, {}, 1,
      "Could not write null: it is not a folder" },
    { "generate --out in a folder without write permission (unprivileged)",
      [](const std::string& d) { ::chmod(d.c_str(), 0555); return generateKick("results"); }, unprivileged, 1,
      "Could not write results: Permission denied" },
    { "generate when the disk fills up leaves no folder and no file", just(generateKick("results")), fullDisk, 1,
      "_1bars_42.wav: File too large" },
    { "generate --out a folder named by bytes that are not UTF-8", just(generateKick(notUtf8)), {}, 0,
      "\"files\":[\"" + replacement + "/DrumLoop_128bpm_", expectResultsInTheNotUtf8Folder },
    { "generate killed while writing leaves a temporary file that the next run removes", killedThenRunAgain, {}, 0,
      "\"ok\":true", expectResultsWithoutTemporaryFiles },
};

/** Every line printed on stdout is valid JSON, whatever bytes the arguments held. */
void expectJsonLines(const std::string& out)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}
} // namespace

TEST(BadInput, EveryCaseFailsCleanlyOrSucceedsWithoutLeftovers)
{
    TempDir tmp;
    const auto root = tmp.dir().getFullPathName().toStdString();
    // A copy of the tool that an unprivileged user may run wherever the build lives.
    const auto tool = root + "/orvo-cli";
    copyFile(juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                 .getParentDirectory()
                 .getSiblingFile("tools/orvo-cli/orvo-cli")
                 .getFullPathName()
                 .toStdString(),
             tool);
    ::chmod(tool.c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    fs::create_directory(root + "/src");
    copyFile(gmRockKit("Kick-Hard.wav").getFullPathName().toStdString(), root + "/src/kick.wav");
    runOrFail({ "sox", "-n", "-r", "44100", "-c", "1", "-b", "16", root + "/src/long.wav", "synth", "30", "pinknoise" });

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = root + "/case" + std::to_string(index++);
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0755);
        const auto args = c.prepare(folder);
        const auto before = folderState(folder);

        const auto result = runTool(tool, folder, args, c.options);
        EXPECT_FALSE(result.timedOut) << "the tool hung";
        EXPECT_EQ(result.signal, 0) << "the tool died by a signal";
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.text), std::string::npos) << result.out << result.err;
        expectJsonLines(result.out);
        if (c.checkWritten)
            c.checkWritten(folder);
        else
            EXPECT_EQ(folderState(folder), before) << "the case changed or left files";
    }
}
