#pragma once

#include "model/AnalysisRecords.h"
#include "render/RenderRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Helpers shared by the orvo-cli commands.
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

/** Loads the file named on the command line (relative to the working folder) with the
    plug-in's loader and format manager. */
LoadedAudio loadSourceArgument(const std::string& path);
} // namespace orvo::cli
