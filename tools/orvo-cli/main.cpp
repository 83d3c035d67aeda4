#include "Command.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>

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

void printJsonLine(const std::string& json)
{
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace orvo::cli

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc < 2)
        return orvo::cli::usage();
    const auto found = orvo::cli::registry().find(argv[1]);
    if (found == orvo::cli::registry().end())
        return orvo::cli::usage();
    return found->second.run(std::vector<std::string>(argv + 2, argv + argc));
}
