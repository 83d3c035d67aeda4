#include "CliSupport.h"

#include "analysis/AudioFileLoader.h"
#include "model/Records.h"
#include "pipelines/Targets.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace orvo::cli
{
double shortestDecimal(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text) - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

nlohmann::ordered_json decimals(const std::vector<float>& values)
{
    auto array = nlohmann::ordered_json::array();
    for (const float v : values)
        array.push_back(shortestDecimal(v));
    return array;
}

bool parseValue(const std::string& text, int32_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseValue(const std::string& text, float& value)
{
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

bool parseValue(const std::string& text, bool& value)
{
    if (text != "true" && text != "false" && text != "1" && text != "0")
        return false;
    value = text == "true" || text == "1";
    return true;
}

bool parseArguments(const std::vector<std::string>& args, const OptionSetters& options, std::string& file,
                    std::string& why)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto option = options.find(arg);
        if (option == options.end())
        {
            if (arg.rfind("--", 0) == 0 || !file.empty())
                return why = "unexpected argument " + arg, false;
            file = arg;
            continue;
        }
        if (i + 1 == args.size() || !option->second(args[i + 1]))
            return why = "missing or invalid value for " + arg, false;
        ++i;
    }
    return true;
}

int usageError(const char* command, const char* usage, const std::string& why)
{
    std::fprintf(stderr, "orvo-cli %s: %s\nusage: orvo-cli %s\n", command, why.c_str(), usage);
    return 2;
}

nlohmann::ordered_json qualityReportJson(const QualityReport& report)
{
    auto checks = nlohmann::ordered_json::array();
    for (const auto& check : report.checks)
        checks.push_back({ { "name", check.name },
                           { "score", shortestDecimal(check.score) },
                           { "passed", check.passed },
                           { "detail", check.detail } });
    return {
        { "overall", shortestDecimal(report.overall) },
        { "passed", report.passed },
        { "checks", checks },
        { "targetFit", shortestDecimal(report.targetFit) },
        { "balance", shortestDecimal(report.balance) },
        { "lufs", shortestDecimal(report.lufs) },
        { "truePeak", shortestDecimal(report.truePeak) },
        { "lufsMeasured", report.lufsMeasured },
        { "truePeakMeasured", report.truePeakMeasured },
    };
}

// Standard output --------------------------------------------------------------------------

namespace
{
int firstStandardOutputError = 0;

void noteStandardOutputError()
{
    if (firstStandardOutputError == 0)
        firstStandardOutputError = errno != 0 ? errno : EIO;
}
} // namespace

void printJsonLine(const nlohmann::ordered_json& value)
{
    const auto line = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0)
        noteStandardOutputError();
}

int finishStandardOutput(int exitCode)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::fclose(stdout) != 0)
        noteStandardOutputError();
    if (firstStandardOutputError == 0)
        return exitCode;
    std::fprintf(stderr, "orvo-cli: could not write standard output: %s\n", std::strerror(firstStandardOutputError));
    return exitCode == 0 ? 1 : exitCode;
}

// Paths as bytes -----------------------------------------------------------------------------

namespace
{
std::string systemText(int error)
{
    return std::generic_category().message(error);
}

/** Closes a descriptor when it goes. */
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    void adopt(int opened)
    {
        close();
        fd = opened;
    }
    /** Closes now; false when closing reported an error (a write that failed late). */
    bool close()
    {
        const bool closed = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return closed;
    }

private:
    int fd = -1;
};

/** The file a command-line name refers to, for the framework's file classes. The framework
    spells paths as Unicode text and tidies them ("a/./b" becomes "a/b", "a/../b" "b", "~" the
    home folder), so a path it would spell differently (one that is not UTF-8, say) is reached
    through a descriptor opened by its own bytes, without reading or waiting: the descriptor of
    its folder when the framework can spell the file's name (which keeps its extension), else
    that of the file. */
class NamedFile
{
public:
    explicit NamedFile(const std::string& bytes)
    {
        if (const auto spelled = spelledExactly(absolutePath(bytes)))
        {
            file = *spelled;
            return;
        }
        const auto slash = bytes.rfind('/');
        const auto folder = slash == std::string::npos ? std::string(".") : bytes.substr(0, slash + 1);
        const auto name = slash == std::string::npos ? bytes : bytes.substr(slash + 1);
        descriptor.adopt(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (descriptor.isOpen())
            if (const auto spelled = spelledExactly(descriptorPath() + "/" + name))
            {
                file = *spelled;
                return;
            }
        descriptor.adopt(::open(bytes.c_str(), O_PATH | O_CLOEXEC));
        // A name that cannot be opened stays the empty file, which the loader reports missing.
        if (descriptor.isOpen())
            file = juce::File(descriptorPath());
    }

    juce::File file;

private:
    static std::optional<std::string> absolutePath(const std::string& bytes)
    {
        if (!bytes.empty() && bytes.front() == '/')
            return bytes;
        std::vector<char> folder(4096);
        if (::getcwd(folder.data(), folder.size()) == nullptr)
            return std::nullopt;
        return std::string(folder.data()) + "/" + bytes;
    }

    static std::optional<juce::File> spelledExactly(const std::optional<std::string>& path)
    {
        if (!path || !juce::CharPointer_UTF8::isValidString(path->data(), static_cast<int>(path->size())))
            return std::nullopt;
        const juce::File candidate(juce::String::fromUTF8(path->data(), static_cast<int>(path->size())));
        if (candidate.getFullPathName().toStdString() != *path)
            return std::nullopt;
        return candidate;
    }

    std::string descriptorPath() const { return "/proc/self/fd/" + std::to_string(descriptor.get()); }

    Descriptor descriptor;
};

/** "." for a bare name, "/" for a name in the root, else everything before the last slash. */
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string cannotWrite(const std::string& path, const std::string& why)
{
    return "Could not write " + path + (why.empty() ? std::string() : ": " + why);
}

/** Writes straight to a descriptor and remembers the first error, which the framework's audio
    writers do not report when they rewrite their header on closing. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream(int descriptor, int& errorSlot) : fd(descriptor), firstError(errorSlot) {}

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        if (::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) < 0)
            return fail(errno);
        position = newPosition;
        return true;
    }

    bool write(const void* data, size_t bytes) override
    {
        const auto* next = static_cast<const char*>(data);
        while (bytes > 0)
        {
            const auto written = ::write(fd, next, bytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return fail(written < 0 ? errno : ENOSPC);
            next += written;
            bytes -= static_cast<size_t>(written);
            position += written;
        }
        return true;
    }

private:
    bool fail(int error)
    {
        if (firstError == 0)
            firstError = error;
        return false;
    }

    const int fd;
    int& firstError;
    juce::int64 position = 0;
};

constexpr std::string_view temporaryPrefix = ".orvo-cli-";

/** ".orvo-cli-<process id>-<random hex digits>": the writer's process id lets a later run tell
    a file whose writer was killed before it could rename or remove it. */
std::string temporaryName()
{
    const auto random = static_cast<uint64_t>(juce::Random::getSystemRandom().nextInt64());
    return std::string(temporaryPrefix) + std::to_string(::getpid()) + "-"
           + juce::String::toHexString(static_cast<juce::int64>(random)).toStdString();
}

/** The process id in a temporary file name of ours; 0 for any other name. */
pid_t writerOf(std::string_view name)
{
    if (!name.starts_with(temporaryPrefix))
        return 0;
    name.remove_prefix(temporaryPrefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const std::string_view rest(end, static_cast<size_t>(name.data() + name.size() - end));
    const bool wellFormed = error == std::errc() && pid > 0 && rest.size() > 1 && rest.front() == '-'
                            && rest.find_first_not_of("0123456789abcdef", 1) == std::string_view::npos;
    return wellFormed ? pid : 0;
}

bool isGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

/** Removes the temporary files of ours in the folder whose writers are gone: a run killed
    between writing one and renaming it leaves it behind. A file of a running writer (another
    run into the same folder) is left alone, and so is one whose number a new process took. */
void removeAbandonedTemporaries(const std::string& folder)
{
    const Descriptor listing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* entries = listing.isOpen() ? ::fdopendir(::dup(listing.get())) : nullptr;
    if (entries == nullptr)
        return;
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(entries))
        if (const pid_t writer = writerOf(entry->d_name); writer > 0 && isGone(writer))
            abandoned.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const auto& name : abandoned)
    {
        struct stat info {};
        if (::fstatat(listing.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(listing.get(), name.c_str(), 0);
    }
}

/** A new file beside the target, removed again unless it was moved over the target. */
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const std::string& targetPath) : target(targetPath)
    {
        const auto folder = folderOf(target);
        removeAbandonedTemporaries(folder);
        for (int attempt = 0; attempt < 16 && !descriptor.isOpen(); ++attempt)
        {
            path = folder + "/" + temporaryName();
            descriptor.adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!descriptor.isOpen() && errno != EEXIST)
                break;
        }
        openError = descriptor.isOpen() ? 0 : errno;
    }

    ~TemporaryBeside()
    {
        if (openError == 0 && !moved)
            ::unlink(path.c_str());
    }

    int get() const { return descriptor.get(); }
    int error() const { return openError; }

    /** Syncs the data, moves the file over the target and syncs the folder; 0 or the error. */
    int moveOverTarget()
    {
        if (::fsync(descriptor.get()) != 0 || !descriptor.close())
            return errno;
        if (::rename(path.c_str(), target.c_str()) != 0)
            return errno;
        moved = true;
        const Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.isOpen())
            ::fsync(folder.get()); // the rename is done; a folder that cannot be synced changes nothing
        return 0;
    }

private:
    const std::string target;
    std::string path;
    Descriptor descriptor;
    int openError = 0;
    bool moved = false;
};
} // namespace

LoadedAudio loadSourceArgument(const std::string& path)
{
    std::string failure;
    auto loaded = unlessOutOfMemory(loadOutOfMemoryText, failure, [&path] {
        const NamedFile named(path);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return loadAudioFile(formats, named.file);
    });
    if (loaded)
        return std::move(*loaded);
    LoadedAudio refused;
    refused.error = failure;
    return refused;
}

std::optional<std::string> readFileArgument(const std::string& path, size_t maxBytes, std::string& failure)
{
    const auto cannotRead = [&](const std::string& why) {
        failure = "Could not read " + path + ": " + why;
        return std::nullopt;
    };
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0)
        return cannotRead(systemText(errno));
    if (!S_ISREG(info.st_mode))
        return cannotRead("not a regular file");
    if (static_cast<uint64_t>(info.st_size) > maxBytes)
        return cannotRead("larger than " + std::to_string(maxBytes) + " bytes");
    std::string content(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < content.size())
    {
        const auto got = ::read(file.get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannotRead(systemText(errno));
        if (got == 0)
            break; // the file shrank while it was read
        done += static_cast<size_t>(got);
    }
    content.resize(done);
    return content;
}

namespace
{
/** outputPathProblem, also giving the access rights of the file that the output replaces. */
std::string checkOutputPath(const std::string& path, std::optional<mode_t>& replacedMode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string() : cannotWrite(path, systemText(errno));
    if (S_ISDIR(info.st_mode))
        return cannotWrite(path, "it is a directory");
    if (!S_ISREG(info.st_mode))
        return cannotWrite(path, "it is a device, pipe or socket, not a regular file");
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return cannotWrite(path, systemText(errno));
    replacedMode = info.st_mode & 07777;
    return {};
}
} // namespace

std::string outputPathProblem(const std::string& path)
{
    std::optional<mode_t> replacedMode;
    return checkOutputPath(path, replacedMode);
}

std::string writeFileAtomically(const std::string& path, const ContentWriter& writeContent)
{
    std::optional<mode_t> replacedMode;
    if (auto problem = checkOutputPath(path, replacedMode); !problem.empty())
        return problem;

    TemporaryBeside temporary(path);
    if (temporary.error() != 0)
        return cannotWrite(path, systemText(temporary.error()));
    if (replacedMode)
        ::fchmod(temporary.get(), *replacedMode); // the replacement keeps the file's access rights

    int writeError = 0;
    std::string failure;
    const auto written = unlessOutOfMemory("Not enough memory to write " + path, failure, [&] {
        return writeContent(std::make_unique<DescriptorOutputStream>(temporary.get(), writeError));
    });
    if (!written)
        return failure;
    if (!*written || writeError != 0)
        return cannotWrite(path, writeError != 0 ? systemText(writeError) : std::string());
    if (const int error = temporary.moveOverTarget(); error != 0)
        return cannotWrite(path, systemText(error));
    return {};
}

// Targets ----------------------------------------------------------------------------------

bool isTargetType(int32_t type) noexcept
{
    return type >= 0 && type < numTargetTypes;
}

std::string targetTypeRangeText()
{
    std::string text = "--target must be 0 to " + std::to_string(numTargetTypes - 1) + " (";
    for (int type = 0; type < numTargetTypes; ++type)
        text += std::string(type == 0 ? "" : ", ") + std::to_string(type) + " " + targetTypeName(type);
    return text + ")";
}

bool isVariantOf(int32_t type, int32_t variant) noexcept
{
    return std::any_of(generationTargets.begin(), generationTargets.end(), [&](const GenerationTarget& target) {
        return target.type == type && target.variant == variant;
    });
}

std::string variantRangeText(int32_t type, const std::string& option)
{
    std::string variants;
    for (const auto& target : generationTargets)
        if (target.type == type)
            variants += std::string(variants.empty() ? "" : " or ") + std::to_string(target.variant) + " (" + target.name + ")";
    return option + " of --target " + std::to_string(type) + " (" + targetTypeName(type) + ") must be " + variants;
}
} // namespace orvo::cli
