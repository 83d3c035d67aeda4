#include "CliSupport.h"
#include "Command.h"

#include "analysis/SourceAnalysis.h"
#include "model/Records.h"

#include <cstdio>

// orvo-cli analyse FILE: loads FILE with the plug-in's loader, measures and classifies it and
// prints the measurement as one JSON object whose keys are the AnalysisResult fields.
namespace orvo::cli
{
namespace
{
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
    const auto loaded = orvo::cli::loadSourceArgument(args.front());
    orvo::AnalysisResult result;
    std::string failure = loaded.error.toStdString();
    if (failure.empty())
    {
        if (auto records = orvo::cli::unlessOutOfMemory(orvo::analysisOutOfMemoryText, failure, [&loaded] {
                return orvo::measureAndClassify(loaded.audio, loaded.sampleRate);
            }))
            result = std::move(records->analysis);
    }
    if (!failure.empty())
    {
        result.error = failure;
        result.sourceClass = orvo::NoSourceClass;
    }
    orvo::cli::printJsonLine(orvo::cli::analysisJson(result));
    return failure.empty() ? 0 : 1;
}
