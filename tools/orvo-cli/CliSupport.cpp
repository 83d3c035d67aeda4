#include "CliSupport.h"

#include "analysis/AudioFileLoader.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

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

LoadedAudio loadSourceArgument(const std::string& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return loadAudioFile(formats, juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)));
}
} // namespace orvo::cli
