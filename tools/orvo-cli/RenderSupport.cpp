#include "RenderSupport.h"

#include "CliSupport.h"
#include "Command.h"
#include "analysis/SourceAnalysis.h"
#include "dsp/AudioLevels.h"
#include "files/WavFiles.h"
#include "pipelines/Targets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace orvo::cli
{
namespace
{
/** Every scalar and array element of the recipe by its field name, in declaration order. */
class RecipeFields
{
public:
    static const RecipeFields& all()
    {
        static const RecipeFields fields;
        return fields;
    }

    /** Sets "field=value"; false for an unknown field or a value of the wrong kind. */
    bool set(PipelineParams& params, const std::string& assignment) const
    {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos)
            return false;
        const auto found = index.find(assignment.substr(0, equals));
        return found != index.end() && fields[found->second].set(params, assignment.substr(equals + 1));
    }

    nlohmann::ordered_json json(const PipelineParams& params) const
    {
        nlohmann::ordered_json recipe = nlohmann::ordered_json::object();
        for (const auto& field : fields)
            recipe[pointerOf(field.name)] = field.get(params);
        return recipe;
    }

private:
    struct Field
    {
        std::string name;
        std::function<bool(PipelineParams&, const std::string&)> set;
        std::function<nlohmann::ordered_json(const PipelineParams&)> get;
    };

    /** "regions[0].startSample" is /regions/0/startSample. */
    static nlohmann::ordered_json::json_pointer pointerOf(const std::string& name)
    {
        std::string path = "/";
        for (const char c : name)
            if (c == '[' || c == '.')
                path += '/';
            else if (c != ']')
                path += c;
        return nlohmann::ordered_json::json_pointer(path);
    }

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
        addRegions();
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
        addProfile();
        add("loopPattern", &PipelineParams::loopPattern);
        add("rhythmDivision", &PipelineParams::rhythmDivision);
        add("swing", &PipelineParams::swing);
        add("density", &PipelineParams::density);
        add("ghostNotes", &PipelineParams::ghostNotes);
        add("hatPerc", &PipelineParams::hatPerc);
        add("smoothness", &PipelineParams::smoothness);
    }

    template <typename T>
    static nlohmann::ordered_json jsonOf(T value)
    {
        if constexpr (std::is_same_v<T, float>)
            return shortestDecimal(value);
        else
            return value;
    }

    template <typename T, typename Access>
    void addAccess(const std::string& name, Access access)
    {
        index[name] = fields.size();
        fields.push_back({ name,
                           [access](PipelineParams& p, const std::string& text) {
                               T value {};
                               if (!parseValue(text, value))
                                   return false;
                               access(p) = value;
                               return true;
                           },
                           [access](const PipelineParams& p) { return jsonOf<T>(access(p)); } });
    }

    template <typename T>
    void add(const std::string& name, T PipelineParams::*member)
    {
        addAccess<T>(name, [member](auto& p) -> auto& { return p.*member; });
    }

    void addArray(const std::string& name, EightValues PipelineParams::*member)
    {
        for (size_t i = 0; i < EightValues {}.size(); ++i)
            addAccess<float>(name + "[" + std::to_string(i) + "]",
                             [member, i](auto& p) -> auto& { return (p.*member)[i]; });
    }

    void addRegions()
    {
        for (size_t i = 0; i < PipelineParams {}.regions.size(); ++i)
        {
            const auto prefix = "regions[" + std::to_string(i) + "].";
            addAccess<bool>(prefix + "enabled", [i](auto& p) -> auto& { return p.regions[i].enabled; });
            addAccess<int32_t>(prefix + "startSample",
                               [i](auto& p) -> auto& { return p.regions[i].startSample; });
            addAccess<int32_t>(prefix + "endSample", [i](auto& p) -> auto& { return p.regions[i].endSample; });
            addAccess<float>(prefix + "weight", [i](auto& p) -> auto& { return p.regions[i].weight; });
        }
    }

    template <typename T>
    void addProfileField(const std::string& name, T RenderProfile::*member)
    {
        addAccess<T>("profile." + name, [member](auto& p) -> auto& { return p.profile.*member; });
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
        addProfileField("completed", &RenderProfile::completed);
    }

    std::vector<Field> fields;
    std::map<std::string, size_t> index;
};
} // namespace

RecipeOptions::RecipeOptions()
{
    const auto intoTarget = [this](const std::string& v) {
        int32_t t = 0;
        return parseValue(v, t) && (chosenTarget = t, true);
    };
    const auto intoVariant = [this](const std::string& v) {
        int32_t t = 0;
        return parseValue(v, t) && (chosenVariant = t, variantFromOption = true);
    };
    options = {
        { "--target", intoTarget },
        { "--variant", intoVariant },
        { "--bars", [this](const std::string& v) { return parseValue(v, params.bars); } },
        { "--bpm", [this](const std::string& v) { return parseValue(v, params.bpm); } },
        { "--style", [this](const std::string& v) { return parseValue(v, params.styleIndex); } },
        { "--seed", [this](const std::string& v) { return parseValue(v, params.seed); } },
        { "--set", [this](const std::string& v) { return assignments.push_back(v), true; } },
        { "--out", [this](const std::string& v) { return out = v, !v.empty(); } },
    };
}

void RecipeOptions::add(const std::string& name, Take take)
{
    options[name] = std::move(take);
}

void RecipeOptions::startFrom(int32_t targetType, const PipelineParams& recipe)
{
    params = recipe;
    chosenTarget = targetType;
    chosenVariant = recipe.targetVariant;
    variantFromOption = false;
}

std::string RecipeOptions::parse(const std::vector<std::string>& args)
{
    std::string why;
    if (!parseArguments(args, options, file, why))
        return why;
    if (file.empty() || !chosenTarget || out.empty())
        return "FILE, --target and --out are required";
    if (!isTargetType(*chosenTarget))
        return targetTypeRangeText();
    if (variantFromOption && !isVariantOf(*chosenTarget, *chosenVariant))
        return variantRangeText(*chosenTarget);

    target = *chosenTarget;
    params.targetVariant = chosenVariant.value_or(generationTargetFor(target, VariantNone).variant);
    for (const auto& assignment : assignments)
        if (!RecipeFields::all().set(params, assignment))
            return "unknown field or invalid value in --set " + assignment;
    return {};
}

std::optional<AnalysedSource> loadAndAnalyse(const std::string& file, std::string& failure, const TaskRunner& runner)
{
    AnalysedSource source { loadSourceArgument(file), {} };
    failure = source.loaded.error.toStdString();
    if (!failure.empty())
        return std::nullopt;
    auto records = unlessOutOfMemory(analysisOutOfMemoryText, failure, [&source, &runner] {
        return measureAndClassify(source.loaded.audio, source.loaded.sampleRate, runner);
    });
    if (!records)
        return std::nullopt;
    source.records = std::move(*records);
    return source;
}

nlohmann::ordered_json recipeJson(const PipelineParams& params)
{
    return RecipeFields::all().json(params);
}

nlohmann::ordered_json progressJson(float fraction, const std::string& text)
{
    return { { "progress", shortestDecimal(fraction) }, { "text", text } };
}

nlohmann::ordered_json outcomeJson(bool ok, const std::string& message, const juce::AudioBuffer<float>& audio,
                                   double sampleRate, float elapsedMs)
{
    const float peak = bufferPeak(audio);
    return {
        { "ok", ok },
        { "message", message },
        { "length", audio.getNumSamples() },
        { "channels", audio.getNumChannels() },
        { "peak", shortestDecimal(peak) },
        { "peakDb", peak > 0.0f ? shortestDecimal(20.0f * std::log10(peak)) : -100.0 },
        { "sampleRate", sampleRate },
        { "elapsedMs", shortestDecimal(elapsedMs) },
    };
}

int failWith(const std::string& message)
{
    printJsonLine(outcomeJson(false, message, {}, 0.0, 0.0f));
    return 1;
}

std::string writeWav(const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bitDepth)
{
    return writeFileAtomically(path, [&](std::unique_ptr<juce::OutputStream> stream) {
        return encodeWav(*stream, audio, sampleRate, bitDepth);
    });
}

std::string writeJsonFile(const std::string& path, const nlohmann::ordered_json& json)
{
    const auto text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return writeFileAtomically(path, [&text](std::unique_ptr<juce::OutputStream> stream) {
        return stream->write(text.data(), text.size());
    });
}
} // namespace orvo::cli
