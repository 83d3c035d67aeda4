#include "Command.h"

#include "analysis/AudioFileLoader.h"
#include "analysis/SourceMeasurement.h"
#include "core/Records.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>

// orvo-cli analyse FILE: loads FILE with the plug-in's loader, measures it and prints the
// measurement as one JSON object whose keys are the AnalysisResult fields.
namespace orvo::cli
{
namespace
{
// The shortest decimal that reads back as the same float, so 0.1f prints as 0.1.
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

nlohmann::ordered_json analysisJson(const AnalysisResult& r)
{
    auto tempoCandidates = nlohmann::ordered_json::array();
    for (const auto& c : r.tempoCandidates)
        tempoCandidates.push_back({ { "bpm", shortestDecimal(c.bpm) }, { "confidence", shortestDecimal(c.confidence) } });
    return {
        { "error", r.error.toStdString() },
        { "sampleRate", r.sampleRate },
        { "numChannels", r.numChannels },
        { "numSamples", r.numSamples },
        { "durationSeconds", r.durationSeconds },
        { "peakDb", shortestDecimal(r.peakDb) },
        { "rmsDb", shortestDecimal(r.rmsDb) },
        { "tempoBpm", shortestDecimal(r.tempoBpm) },
        { "tempoConfidence", shortestDecimal(r.tempoConfidence) },
        { "beatTimes", decimals(r.beatTimes) },
        { "onsetTimes", decimals(r.onsetTimes) },
        { "tempoCandidates", tempoCandidates },
        { "rootNote", r.rootNote },
        { "pitchConfidence", shortestDecimal(r.pitchConfidence) },
        { "rootNoteName", r.rootNoteName.toStdString() },
        { "keyIndex", r.keyIndex },
        { "keyIsMinor", r.keyIsMinor },
        { "keyName", r.keyName.toStdString() },
        { "keyConfidence", shortestDecimal(r.keyConfidence) },
        { "spectralCentroid", shortestDecimal(r.spectralCentroid) },
        { "spectralFlatness", shortestDecimal(r.spectralFlatness) },
        { "spectralFlux", shortestDecimal(r.spectralFlux) },
        { "loopability", shortestDecimal(r.loopability) },
        { "sourceClass", r.sourceClass },
        { "sourceClassName", sourceClassName(r.sourceClass) },
        { "classConfidence", shortestDecimal(r.classConfidence) },
    };
}
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(analyse, "analyse FILE")
{
    if (args.size() != 1)
    {
        std::fprintf(stderr, "usage: orvo-cli analyse FILE\n");
        return 2;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(args.front()));
    const auto loaded = orvo::loadAudioFile(formats, file);

    orvo::AnalysisResult result;
    if (loaded.error.isEmpty())
    {
        orvo::SpectrumAnalyzer analyzer;
        result = orvo::analyseSource(analyzer, loaded.audio, loaded.sampleRate);
    }
    else
        result.error = loaded.error;
    // No classifier runs here yet: the source class stays "none".
    result.sourceClass = orvo::NoSourceClass;
    orvo::cli::printJsonLine(orvo::cli::analysisJson(result).dump());
    return loaded.error.isEmpty() ? 0 : 1;
}
