#include "CliSupport.h"

#include "analysis/AudioFileLoader.h"

#include <charconv>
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

LoadedAudio loadSourceArgument(const std::string& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return loadAudioFile(formats, juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)));
}
} // namespace orvo::cli
