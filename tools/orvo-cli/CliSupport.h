#pragma once

#include "model/AnalysisRecords.h"
#include "render/RenderRecords.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Helpers shared by the orvo-cli commands, and the rules every command keeps with bad input:
// paths are the bytes given on the command line, output replaces only a regular file and never
// half, printed JSON never throws, and memory that runs out is a failure with a text.
namespace orvo::cli
{
/** The shortest decimal that reads back as the same float, so 0.1f prints as 0.1. */
double shortestDecimal(float value);

/** An array of shortest decimals. */
nlohmann::ordered_json decimals(const std::vector<float>& values);

/** Whole-text parsers for option values; false (value unchanged) for anything else. A float
    takes whatever strtof reads, "nan" and "inf" included; a bool is true, false, 1 or 0. */
bool parseValue(const std::string& text, int32_t& value);
bool parseValue(const std::string& text, float& value);
bool parseValue(const std::string& text, bool& value);

/** Each option's setter takes its value and says whether it was valid. */
using OptionSetters = std::map<std::string, std::function<bool(const std::string&)>>;

/** Walks "FILE --option value ..." in any order: every option passes its value to its setter, and
    the one argument that is not an option is the file. False with the reason in why for an
    unknown option, a missing or invalid value or a second file. */
bool parseArguments(const std::vector<std::string>& args, const OptionSetters& options, std::string& file,
                    std::string& why);

/** Prints "orvo-cli COMMAND: why" and the command's usage line to stderr; returns 2. */
int usageError(const char* command, const char* usage, const std::string& why);

/** A quality report: overall score, pass flag, the checks in their order with their texts,
    target fit, tonal balance, loudness and peak with whether each was metered. */
nlohmann::ordered_json qualityReportJson(const QualityReport& report);

/** Prints one JSON value as a line on stdout. Text that is not UTF-8 (a path given as bytes)
    is printed with U+FFFD in place of each invalid sequence instead of failing. */
void printJsonLine(const nlohmann::ordered_json& value);
/** Not for text already dumped: dumping is where invalid UTF-8 throws. */
void printJsonLine(const std::string& dumped) = delete;

/** Called by main after the command: a stdout that could not be written (a full disk, say)
    turns success into failure, since the command's answer is lost. */
int finishStandardOutput(int exitCode);

/** Runs one stage of a command. Memory that runs out ends the stage, not the tool: the result
    is empty and failure holds outOfMemoryText ("Not enough memory to ..."). */
template <typename Stage>
auto unlessOutOfMemory(const std::string& outOfMemoryText, std::string& failure, Stage&& stage)
    -> std::optional<std::invoke_result_t<Stage>>
{
    try
    {
        return stage();
    }
    catch (const std::bad_alloc&)
    {
        failure = outOfMemoryText;
        return std::nullopt;
    }
}

/** Loads the file named on the command line (relative to the working folder) with the
    plug-in's loader and format manager. The name is taken as the bytes it is; memory that runs
    out is a load failure. */
LoadedAudio loadSourceArgument(const std::string& path);

/** The bytes of the regular file named on the command line (links followed), of at most
    maxBytes; nothing, with the failure text, for anything else. Never waits on a pipe. */
std::optional<std::string> readFileArgument(const std::string& path, size_t maxBytes, std::string& failure);

/** Why the output path cannot be written, or empty when it can: a new path in an existing
    folder, or an existing regular file the user may write. Directories, devices, pipes and
    sockets are never replaced. */
std::string outputPathProblem(const std::string& path);

/** Fills the stream it is given (taking it over, as the framework's audio writers do); false
    when the content could not be made. */
using ContentWriter = std::function<bool(std::unique_ptr<juce::OutputStream>)>;

/** Writes a file at path, given as bytes, through a temporary file in the same folder that is
    synced and renamed over the path, so that a failure leaves the previous file (or none) and
    nothing half written. Returns the failure text, empty on success. */
std::string writeFileAtomically(const std::string& path, const ContentWriter& writeContent);

/** Target types run from 0 to numTargetTypes - 1. */
bool isTargetType(int32_t type) noexcept;
/** The usage text for a --target outside that range, naming every type. */
std::string targetTypeRangeText();

/** True when the variant is one the target type has among the user's targets (Impact has 0
    and 7 Braam, Drum Loop only 1). */
bool isVariantOf(int32_t type, int32_t variant) noexcept;
/** The usage text for a --variant (or the option given) that the type does not have, naming
    those it has. */
std::string variantRangeText(int32_t type, const std::string& option = "--variant");
} // namespace orvo::cli
