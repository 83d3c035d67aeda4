#pragma once

#include "model/AnalysisRecords.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Helpers shared by the orvo-cli commands.
namespace orvo::cli
{
/** The shortest decimal that reads back as the same float, so 0.1f prints as 0.1. */
double shortestDecimal(float value);

/** An array of shortest decimals. */
nlohmann::ordered_json decimals(const std::vector<float>& values);

/** Loads the file named on the command line (relative to the working folder) with the
    plug-in's loader and format manager. */
LoadedAudio loadSourceArgument(const std::string& path);
} // namespace orvo::cli
