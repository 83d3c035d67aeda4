/*
 * Parses the arguments into a ScoreRequest, loads the file, measures its loudness once and builds
 * a single JSON object from that measurement, the loudness target and the quality report. The
 * steps run in a fixed order, and a step that fails ends the command: a malformed request goes to
 * usageError before the file is loaded, while a failed load or exhausted memory becomes a JSON
 * line with the reason and exit code 1. A successful run prints the same "error" key with an empty
 * text, so a consumer can test that one field.
 */
#include "CliSupport.h"
#include "Command.h"

#include "pipelines/Targets.h"
#include "render/quality/Loudness.h"
#include "render/quality/QualityReport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

// orvo-cli score FILE --target N [--variant V] [--bpm X] [--bars B]
// Loads FILE as a result of target N and prints its quality report as one JSON object: the
// loudness measurement, the eight checks with their texts, target fit, tonal balance and the
// overall score, as the engine scores a candidate. The recipe's length (bars of 4 beats at the
// tempo) is what the fits compare the file's length with.
namespace orvo::cli
{
namespace
{
constexpr const char* scoreUsage = "score FILE --target N [--variant V] [--bpm X] [--bars B]";

struct ScoreRequest
{
    std::string file;
    int32_t target = 0;
    // Parsing sets just bars, bpm and targetVariant; the other fields keep the defaults of
    // PipelineParams.
    PipelineParams params;
};

std::optional<ScoreRequest> parseRequest(const std::vector<std::string>& args, std::string& why)
{
    ScoreRequest request;
    std::optional<int32_t> target, variant;
    // The setters capture the locals by reference, so they must not outlive this call. For target
    // and variant, the comma stores the value and yields true, and && skips that when parseValue
    // fails.
    const OptionSetters options {
        { "--target", [&](const std::string& v) { int32_t t; return parseValue(v, t) && (target = t, true); } },
        { "--variant", [&](const std::string& v) { int32_t t; return parseValue(v, t) && (variant = t, true); } },
        { "--bars", [&](const std::string& v) { return parseValue(v, request.params.bars) && request.params.bars > 0; } },
        { "--bpm", [&](const std::string& v) {
             // Infinity would pass the > 0 test, hence the separate check for a finite tempo.
             return parseValue(v, request.params.bpm) && std::isfinite(request.params.bpm) && request.params.bpm > 0.0f;
         } },
    };
    if (!parseArguments(args, options, request.file, why))
        return std::nullopt;
    if (request.file.empty() || !target)
        return why = "FILE and --target are required", std::nullopt;
    // Both range checks wait until parsing is over, so --variant may come before --target. The
    // target is checked first because the variant is judged against it.
    if (!isTargetType(*target))
        return why = targetTypeRangeText(), std::nullopt;
    if (variant && !isVariantOf(*target, *variant))
        return why = variantRangeText(*target), std::nullopt;
    request.target = *target;
    // Without --variant, the request takes the variant that generationTargetFor gives for
    // VariantNone.
    request.params.targetVariant = variant.value_or(generationTargetFor(*target, VariantNone).variant);
    return request;
}

nlohmann::ordered_json loudnessJson(const LoudnessMeasurement& m)
{
    return {
        { "integrated", shortestDecimal(m.integrated) },
        { "shortTermMax", shortestDecimal(m.shortTermMax) },
        { "truePeak", shortestDecimal(m.peak) },
        { "samplePeakDb", shortestDecimal(m.samplePeakDb) },
        { "rmsDb", shortestDecimal(m.rmsDb) },
        { "integratedFromMeter", m.integratedFromMeter },
        { "shortTermFromMeter", m.shortTermFromMeter },
        { "truePeakFromMeter", m.truePeakFromMeter },
    };
}

nlohmann::ordered_json scoreJson(const ScoreRequest& request, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Measured once and handed to the report as well, so the printed loudness and the report rest
    // on the same figures.
    const auto loudness = measureLoudness(audio, sampleRate);
    const auto target = loudnessTargetFor(request.target, request.params.targetVariant);
    return {
        { "error", "" },
        { "sampleRate", sampleRate },
        { "channels", audio.getNumChannels() },
        { "samples", audio.getNumSamples() },
        { "target", request.target },
        { "targetVariant", request.params.targetVariant },
        { "loudness", loudnessJson(loudness) },
        { "loudnessTarget",
          { { "lufs", shortestDecimal(target.lufs) },
            { "tolerance", shortestDecimal(target.tolerance) },
            { "ceiling", shortestDecimal(target.ceiling) } } },
        { "usable", isRenderUsable(audio) },
        { "report", qualityReportJson(buildQualityReport(audio, request.target, request.params, sampleRate, loudness)) },
    };
}

int failWith(const std::string& message)
{
    printJsonLine(nlohmann::ordered_json { { "error", message } });
    return 1;
}
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(score, orvo::cli::scoreUsage)
{
    std::string why;
    const auto request = orvo::cli::parseRequest(args, why);
    if (!request)
        return orvo::cli::usageError("score", orvo::cli::scoreUsage, why);
    const auto loaded = orvo::cli::loadSourceArgument(request->file);
    std::string failure = loaded.error.toStdString();
    // An empty error text means the load succeeded.
    if (!failure.empty())
        return orvo::cli::failWith(failure);
    // Measuring and building the JSON both happen inside the lambda, so running out of memory in
    // either comes back as an empty result with the text in failure.
    const auto json = orvo::cli::unlessOutOfMemory("Not enough memory to score " + request->file, failure, [&] {
        return orvo::cli::scoreJson(*request, loaded.audio, loaded.sampleRate);
    });
    if (!json)
        return orvo::cli::failWith(failure);
    orvo::cli::printJsonLine(*json);
    return 0;
}
