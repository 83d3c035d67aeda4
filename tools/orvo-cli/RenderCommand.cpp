#include "CliSupport.h"
#include "Command.h"

#include "analysis/SourceAnalysis.h"
#include "dsp/AudioLevels.h"
#include "pipelines/Targets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <optional>

// orvo-cli render FILE --target N [--variant V] [--bars B] [--bpm X] [--style S] [--seed K]
//                      [--set field=value ...] --out OUT.wav
// Loads and analyses FILE, renders the target's pipeline once with the default recipe changed
// by the options, writes the result as a 32-bit float WAV at the source's rate and prints each
// progress report and the outcome as JSON lines.
namespace orvo::cli
{
namespace
{
constexpr const char* renderUsage = "render FILE --target N [--variant V] [--bars B] [--bpm X] [--style S] "
                                    "[--seed K] [--set field=value ...] --out OUT.wav";

/** Every scalar and array element of the recipe by its field name, e.g. "swing",
    "advancedRhythm[2]", "profile.punchGain" or "regions[0].startSample". */
class RecipeFields
{
public:
    RecipeFields()
    {
        add("bars", &PipelineParams::bars);
        add("bpm", &PipelineParams::bpm);
        add("beatsPerBar", &PipelineParams::beatsPerBar);
        add("styleIndex", &PipelineParams::styleIndex);
        add("quality", &PipelineParams::quality);
        add("keyMode", &PipelineParams::keyMode);
        add("intensity", &PipelineParams::intensity);
        add("seed", &PipelineParams::seed);
        add("targetVariant", &PipelineParams::targetVariant);
        add("rootNote", &PipelineParams::rootNote);
        add("sourceClass", &PipelineParams::sourceClass);
        add("useSourceRegion", &PipelineParams::useSourceRegion);
        add("regionStart", &PipelineParams::regionStart);
        add("regionEnd", &PipelineParams::regionEnd);
        add("regionCount", &PipelineParams::regionCount);
        add("param1", &PipelineParams::param1);
        add("param2", &PipelineParams::param2);
        add("param3", &PipelineParams::param3);
        add("param4", &PipelineParams::param4);
        addArray("advancedTone", &PipelineParams::advancedTone);
        addArray("advancedTexture", &PipelineParams::advancedTexture);
        addArray("advancedSpace", &PipelineParams::advancedSpace);
        addArray("advancedRhythm", &PipelineParams::advancedRhythm);
        addArray("advancedToneCopy", &PipelineParams::advancedToneCopy);
        add("auxAmount", &PipelineParams::auxAmount);
        add("loopPattern", &PipelineParams::loopPattern);
        add("rhythmDivision", &PipelineParams::rhythmDivision);
        add("swing", &PipelineParams::swing);
        add("density", &PipelineParams::density);
        add("ghostNotes", &PipelineParams::ghostNotes);
        add("hatPerc", &PipelineParams::hatPerc);
        add("smoothness", &PipelineParams::smoothness);
        addRegions();
        addProfile();
    }

    /** Sets "field=value"; false for an unknown field or a value of the wrong kind. */
    bool set(PipelineParams& params, const std::string& assignment) const
    {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos)
            return false;
        const auto found = setters.find(assignment.substr(0, equals));
        return found != setters.end() && found->second(params, assignment.substr(equals + 1));
    }

private:
    using Setter = std::function<bool(PipelineParams&, const std::string&)>;

    template <typename T, typename Access>
    void addAccess(const std::string& name, Access access)
    {
        setters[name] = [access](PipelineParams& p, const std::string& text) {
            T value {};
            if (!parseValue(text, value))
                return false;
            access(p) = value;
            return true;
        };
    }

    template <typename T>
    void add(const std::string& name, T PipelineParams::*member)
    {
        addAccess<T>(name, [member](PipelineParams& p) -> T& { return p.*member; });
    }

    void addArray(const std::string& name, EightValues PipelineParams::*member)
    {
        for (size_t i = 0; i < EightValues {}.size(); ++i)
            addAccess<float>(name + "[" + std::to_string(i) + "]",
                             [member, i](PipelineParams& p) -> float& { return (p.*member)[i]; });
    }

    void addRegions()
    {
        for (size_t i = 0; i < PipelineParams {}.regions.size(); ++i)
        {
            const auto prefix = "regions[" + std::to_string(i) + "].";
            addAccess<bool>(prefix + "enabled", [i](PipelineParams& p) -> bool& { return p.regions[i].enabled; });
            addAccess<int32_t>(prefix + "startSample",
                               [i](PipelineParams& p) -> int32_t& { return p.regions[i].startSample; });
            addAccess<int32_t>(prefix + "endSample", [i](PipelineParams& p) -> int32_t& { return p.regions[i].endSample; });
            addAccess<float>(prefix + "weight", [i](PipelineParams& p) -> float& { return p.regions[i].weight; });
        }
    }

    template <typename T>
    void addProfileField(const std::string& name, T RenderProfile::*member)
    {
        addAccess<T>("profile." + name, [member](PipelineParams& p) -> T& { return p.profile.*member; });
    }

    void addProfile()
    {
        addProfileField("layerMode", &RenderProfile::layerMode);
        addProfileField("secondaryLayerMode", &RenderProfile::secondaryLayerMode);
        addProfileField("layerCount", &RenderProfile::layerCount);
        addProfileField("layerThreshold", &RenderProfile::layerThreshold);
        addProfileField("harmonicWeight", &RenderProfile::harmonicWeight);
        addProfileField("transientWeight", &RenderProfile::transientWeight);
        addProfileField("noiseWeight", &RenderProfile::noiseWeight);
        addProfileField("punchGain", &RenderProfile::punchGain);
        addProfileField("spaceGain", &RenderProfile::spaceGain);
        addProfileField("densityGain", &RenderProfile::densityGain);
        addProfileField("subGain", &RenderProfile::subGain);
        addProfileField("textureGain", &RenderProfile::textureGain);
        addProfileField("widthGain", &RenderProfile::widthGain);
        addProfileField("toneTilt", &RenderProfile::toneTilt);
        addProfileField("characterAmount", &RenderProfile::characterAmount);
        addProfileField("roughness", &RenderProfile::roughness);
        addProfileField("percussiveHint", &RenderProfile::percussiveHint);
        addProfileField("transientHint", &RenderProfile::transientHint);
        addProfileField("preferSegmentStretch", &RenderProfile::preferSegmentStretch);
        addProfileField("monoLowEnd", &RenderProfile::monoLowEnd);
    }

    std::map<std::string, Setter> setters;
};

struct RenderRequest
{
    std::string file;
    std::string out;
    int32_t target = 0;
    PipelineParams params;
};

/** The request, or the reason the arguments are not one. */
std::optional<RenderRequest> parseRequest(const std::vector<std::string>& args, std::string& why)
{
    RenderRequest request;
    std::optional<int32_t> target, variant;
    std::vector<std::string> assignments;
    const OptionSetters options {
        { "--target", [&](const std::string& v) { int32_t t; return parseValue(v, t) && (target = t, true); } },
        { "--variant", [&](const std::string& v) { int32_t t; return parseValue(v, t) && (variant = t, true); } },
        { "--bars", [&](const std::string& v) { return parseValue(v, request.params.bars); } },
        { "--bpm", [&](const std::string& v) { return parseValue(v, request.params.bpm); } },
        { "--style", [&](const std::string& v) { return parseValue(v, request.params.styleIndex); } },
        { "--seed", [&](const std::string& v) { return parseValue(v, request.params.seed); } },
        { "--set", [&](const std::string& v) { return assignments.push_back(v), true; } },
        { "--out", [&](const std::string& v) { return request.out = v, !v.empty(); } },
    };
    if (!parseArguments(args, options, request.file, why))
        return std::nullopt;
    if (request.file.empty() || !target || request.out.empty())
        return why = "FILE, --target and --out are required", std::nullopt;
    if (!isTargetType(*target))
        return why = targetTypeRangeText(), std::nullopt;

    request.target = *target;
    request.params.targetVariant = variant.value_or(generationTargetFor(*target, VariantNone).variant);
    const RecipeFields fields;
    for (const auto& assignment : assignments)
        if (!fields.set(request.params, assignment))
            return why = "unknown field or invalid value in --set " + assignment, std::nullopt;
    return request;
}

nlohmann::ordered_json outcomeJson(const PipelineResult& result, double sampleRate)
{
    const float peak = bufferPeak(result.audio);
    return {
        { "ok", result.ok },
        { "message", result.message },
        { "length", result.audio.getNumSamples() },
        { "channels", result.audio.getNumChannels() },
        { "peak", shortestDecimal(peak) },
        { "peakDb", peak > 0.0f ? shortestDecimal(20.0f * std::log10(peak)) : -100.0 },
        { "sampleRate", sampleRate },
        { "elapsedMs", shortestDecimal(result.elapsedMs) },
    };
}

int failWith(const std::string& message)
{
    PipelineResult failed;
    failed.message = message;
    printJsonLine(outcomeJson(failed, 0.0));
    return 1;
}

/** A 32-bit float WAV of the audio; the failure text, empty on success. */
std::string writeFloatWav(const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return writeFileAtomically(path, [&](std::unique_ptr<juce::OutputStream> stream) {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    });
}
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(render, orvo::cli::renderUsage)
{
    using namespace orvo;
    std::string why;
    const auto request = cli::parseRequest(args, why);
    if (!request)
        return cli::usageError("render", cli::renderUsage, why);

    const auto pipeline = makePipeline(request->target);
    if (pipeline == nullptr)
        return cli::failWith(std::string("The ") + generationTargetFor(request->target, request->params.targetVariant).name
                             + " pipeline is not available yet");
    // Refused before the work, so that a render is not spent on an output that cannot be written.
    if (const auto problem = cli::outputPathProblem(request->out); !problem.empty())
        return cli::failWith(problem);

    const auto loaded = cli::loadSourceArgument(request->file);
    std::string failure = loaded.error.toStdString();
    if (!failure.empty())
        return cli::failWith(failure);
    const auto records = cli::unlessOutOfMemory(analysisOutOfMemoryText, failure, [&loaded] {
        return measureAndClassify(loaded.audio, loaded.sampleRate);
    });
    if (!records)
        return cli::failWith(failure);

    const auto result = cli::unlessOutOfMemory("Not enough memory to render the target", failure, [&] {
        const std::atomic<bool> cancel { false };
        return pipeline->process(loaded.audio, records->analysis, request->params, loaded.sampleRate, cancel,
                                 [](float fraction, const std::string& text) {
                                     cli::printJsonLine({ { "progress", cli::shortestDecimal(fraction) }, { "text", text } });
                                 });
    });
    if (!result)
        return cli::failWith(failure);
    if (!result->ok)
        return cli::failWith(result->message);
    if (const auto problem = cli::writeFloatWav(request->out, result->audio, loaded.sampleRate); !problem.empty())
        return cli::failWith(problem);
    cli::printJsonLine(cli::outcomeJson(*result, loaded.sampleRate));
    return 0;
}
