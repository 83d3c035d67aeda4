#pragma once

#include <string>
#include <vector>

// Each command of orvo-cli lives in its own file and registers itself here by name.
namespace orvo::cli
{
/** Arguments after the command name. Returns the process exit code: 0 success, 1 failure,
    2 usage error. */
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandRegistration
{
    CommandRegistration(const char* name, const char* usage, CommandFunction run);
};
} // namespace orvo::cli

/** Defines and registers a command: ORVO_CLI_COMMAND(analyse, "analyse FILE") { ... } */
#define ORVO_CLI_COMMAND(name, usage)                                                          \
    static int orvoCliCommand_##name(const std::vector<std::string>& args);                     \
    static const ::orvo::cli::CommandRegistration orvoCliRegistration_##name(#name, usage,      \
                                                                            orvoCliCommand_##name); \
    static int orvoCliCommand_##name(const std::vector<std::string>& args)
