#pragma once

#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

// Runs one orvo-cli command and keeps the JSON lines it printed.
namespace orvo::test
{
struct CliLines
{
    int exitCode = -1;
    std::vector<nlohmann::json> lines; // every JSON line printed, in order
};

/** A file's full path as a command-line argument. */
inline std::string path(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

inline CliLines runCliLines(const std::string& command, const std::vector<std::string>& args)
{
    std::vector<std::string> arguments { command };
    arguments.insert(arguments.end(), args.begin(), args.end());
    const auto result = runOrvoCli(arguments);
    CliLines answer { result.exitCode, {} };
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() == '{')
            answer.lines.push_back(nlohmann::json::parse(line));
    return answer;
}
} // namespace orvo::test
