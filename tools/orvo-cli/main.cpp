#include "CliSupport.h"
#include "Command.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <exception>
#include <map>
#include <new>

// The command-line window onto the engine: orvo-cli COMMAND [ARGS...].
namespace orvo::cli
{
namespace
{
struct Entry
{
    const char* usage;
    CommandFunction run;
};

std::map<std::string, Entry>& registry()
{
    static std::map<std::string, Entry> commands;
    return commands;
}

int usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const auto& [name, entry] : registry())
        std::fprintf(stderr, "  orvo-cli %s\n", entry.usage);
    return 2;
}
} // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usageText, CommandFunction run)
{
    registry()[name] = { usageText, run };
}

namespace
{
int runCommand(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc < 2)
        return usage();
    const auto found = registry().find(argv[1]);
    if (found == registry().end())
        return usage();
    return found->second.run(std::vector<std::string>(argv + 2, argv + argc));
}
} // namespace
} // namespace orvo::cli

int main(int argc, char** argv)
{
    // The commands turn what they expect into failures of their own; whatever else escapes one
    // still ends the tool with a text and a failure status, never an abort.
    int exitCode = 1;
    try
    {
        exitCode = orvo::cli::runCommand(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("orvo-cli: Not enough memory to finish the command\n", stderr);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "orvo-cli: %s\n", e.what());
    }
    return orvo::cli::finishStandardOutput(exitCode);
}
