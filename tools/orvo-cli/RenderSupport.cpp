/*
 * Turns command-line options into a render recipe, prepares the source audio, and reports the
 * outcome as JSON or files. RecipeOptions collects the options through a table of handlers; its
 * parse then settles target and variant and only afterwards applies the --set assignments, so
 * these win over the named options whatever their order on the command line. Each assignment goes
 * through RecipeFields, a table built once that serves both to set a field from text and to print
 * a whole recipe, so a field added there gains both. A starting recipe has to be given before
 * parse, which changes it in place. Problems travel as text, where empty means success, and
 * failWith turns such text into an outcome line and exit code 1.
 */
#include "RenderSupport.h"

#include "CliSupport.h"
#include "Command.h"
#include "analysis/SourceAnalysis.h"
#include "dsp/AudioLevels.h"
#include "files/WavFiles.h"
#include "model/Parameters.h"
#include "pipelines/Targets.h"
#include "render/RecipeCompletion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace orvo::cli
{
namespace
{
/** The values a --set field may take, inclusive; a value that is not a finite number is never
    in range. */
struct ValueRange
{
    // The defaults leave both ends open, so an empty initialiser accepts every finite number.
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();

    static ValueRange any() { return {}; }
    static ValueRange atLeast(double low) { return { low, std::numeric_limits<double>::infinity() }; }

    /** The range of the window's parameter of this identifier, scaled. */
    static ValueRange ofParameter(const juce::String& id, double scale = 1.0)
    {
        // An identifier missing from the parameter table stops a debug build at the assertion; a
        // release build goes on with an unlimited range. With a scale of 0.5, a parameter running
        // from 0 to 2 would give a field range of 0 to 1.
        const auto* spec = findParameterSpec(id);
        jassert(spec != nullptr);
        return spec == nullptr ? ValueRange {} : ValueRange { spec->minValue * scale, spec->maxValue * scale };
    }

    bool holds(const nlohmann::ordered_json& value) const
    {
        // A JSON boolean has to leave here, because get<double> throws on it. Its two values are
        // both valid anyway.
        if (value.is_boolean())
            return true;
        const double v = value.get<double>();
        return std::isfinite(v) && v >= low && v <= high;
    }

    std::string text() const
    {
        const auto number = [](double v) { return juce::String(v).toStdString(); };
        // An infinite high end marks a range made by atLeast, so only the low end is worth telling
        // the user.
        if (std::isinf(high))
            return "at least " + number(low);
        return number(low) + " to " + number(high);
    }
};

/** Every scalar and array element of the recipe by its field name, in declaration order. */
class RecipeFields
{
public:
    static const RecipeFields& all()
    {
        // Built on the first call and shared from then on. The table holds no recipe of its own:
        // set and json are handed the one to work on.
        static const RecipeFields fields;
        return fields;
    }

    /** Sets "field=value"; the reason it cannot, or empty: an unknown field, a value of the wrong
        kind, or one outside the field's range. */
    std::string set(PipelineParams& params, const std::string& assignment) const
    {
        // Splits at the first equals sign: "regions[0].weight=0.5" gives the name
        // "regions[0].weight" and the text "0.5". Without a sign the lookup yields end, so the
        // substr after the sign is never reached.
        const auto equals = assignment.find('=');
        const auto found = equals == std::string::npos ? index.end() : index.find(assignment.substr(0, equals));
        if (found == index.end() || !fields[found->second].set(params, assignment.substr(equals + 1)))
            return "unknown field or invalid value in --set " + assignment;
        const auto& field = fields[found->second];
        // The range is checked on the value read back from the recipe, after the text has been
        // converted to the field's own type. An out-of-range value is therefore already stored
        // when the refusal is returned, and the caller must not go on with that recipe.
        if (!field.range.holds(field.get(params)))
            return "--set " + field.name + " must be " + field.range.text();
        return {};
    }

    nlohmann::ordered_json json(const PipelineParams& params) const
    {
        nlohmann::ordered_json recipe = nlohmann::ordered_json::object();
        // Walks the vector rather than the name index, which is sorted, so the keys keep the order
        // of the add calls. Assigning through a pointer creates missing parents: a numeric step
        // makes an array, a name makes an object.
        for (const auto& field : fields)
            recipe[pointerOf(field.name)] = field.get(params);
        return recipe;
    }

private:
    // One recipe field with its type hidden behind text on the way in and JSON on the way out, so
    // that fields of different types share one table and one range check.
    struct Field
    {
        std::string name;
        std::function<bool(PipelineParams&, const std::string&)> set;
        std::function<nlohmann::ordered_json(const PipelineParams&)> get;
        ValueRange range;
    };

    /** "regions[0].startSample" is /regions/0/startSample. */
    static nlohmann::ordered_json::json_pointer pointerOf(const std::string& name)
    {
        std::string path = "/";
        // Both '[' and '.' open a new step and ']' is dropped, so "advancedTone[3]" becomes
        // /advancedTone/3. The field names contain neither '/' nor '~', so nothing needs escaping.
        for (const char c : name)
            if (c == '[' || c == '.')
                path += '/';
            else if (c != ']')
                path += c;
        return nlohmann::ordered_json::json_pointer(path);
    }

    // The values a window parameter stands for take its range from the parameter table; the
    // others the range the recipe's readers accept. The target variant is checked against the
    // target once the whole request is read.
    RecipeFields()
    {
        add("bars", &PipelineParams::bars, ValueRange::ofParameter(ParamIds::bars));
        add("bpm", &PipelineParams::bpm, ValueRange::ofParameter(ParamIds::bpm));
        add("beatsPerBar", &PipelineParams::beatsPerBar, { 1, 32 });
        add("styleIndex", &PipelineParams::styleIndex, ValueRange::ofParameter(ParamIds::styleIndex));
        add("quality", &PipelineParams::quality, ValueRange::ofParameter(ParamIds::quality));
        add("keyMode", &PipelineParams::keyMode, ValueRange::ofParameter(ParamIds::keyMode));
        add("intensity", &PipelineParams::intensity, ValueRange::ofParameter(ParamIds::intensity));
        add("seed", &PipelineParams::seed, ValueRange::any());
        add("targetVariant", &PipelineParams::targetVariant, ValueRange::any());
        add("rootNote", &PipelineParams::rootNote, { -1, 127 });
        add("sourceClass", &PipelineParams::sourceClass, { 0, NoSourceClass });
        add("useSourceRegion", &PipelineParams::useSourceRegion, { 0, 1 });
        add("regionStart", &PipelineParams::regionStart, ValueRange::atLeast(0));
        add("regionEnd", &PipelineParams::regionEnd, ValueRange::atLeast(0));
        // The place of this call among the others puts "regions" ahead of "regionCount" in the
        // printed recipe.
        addRegions();
        // The upper limit comes from the array itself, so it follows when the number of regions
        // changes.
        add("regionCount", &PipelineParams::regionCount, { 0, static_cast<double>(PipelineParams {}.regions.size()) });
        add("param1", &PipelineParams::param1, ValueRange::ofParameter(ParamIds::intensity));
        add("param2", &PipelineParams::param2, ValueRange::ofParameter(ParamIds::brightness));
        add("param3", &PipelineParams::param3, ValueRange::ofParameter(ParamIds::motion));
        add("param4", &PipelineParams::param4, ValueRange::ofParameter(ParamIds::width, 0.5)); // the knob is twice it
        addArray("advancedTone", &PipelineParams::advancedTone, AdvancedGroup::Tone);
        addArray("advancedTexture", &PipelineParams::advancedTexture, AdvancedGroup::Texture);
        addArray("advancedSpace", &PipelineParams::advancedSpace, AdvancedGroup::Space);
        addArray("advancedRhythm", &PipelineParams::advancedRhythm, AdvancedGroup::Rhythm);
        addArray("advancedToneCopy", &PipelineParams::advancedToneCopy, AdvancedGroup::Tone);
        add("auxAmount", &PipelineParams::auxAmount, { 0, 1 });
        addProfile();
        add("loopPattern", &PipelineParams::loopPattern, ValueRange::ofParameter(ParamIds::loopPattern));
        add("rhythmDivision", &PipelineParams::rhythmDivision, ValueRange::ofParameter(ParamIds::rhythmDivision));
        add("swing", &PipelineParams::swing, ValueRange::ofParameter(ParamIds::swing));
        add("density", &PipelineParams::density, ValueRange::ofParameter(ParamIds::density));
        add("ghostNotes", &PipelineParams::ghostNotes, ValueRange::ofParameter(ParamIds::ghostNotes));
        add("hatPerc", &PipelineParams::hatPerc, ValueRange::ofParameter(ParamIds::hatPerc));
        add("smoothness", &PipelineParams::smoothness, ValueRange::ofParameter(ParamIds::smoothness));
    }

    template <typename T>
    static nlohmann::ordered_json jsonOf(T value)
    {
        // A float simply widened to double would print its rounding error, 0.1f as
        // 0.10000000149011612.
        if constexpr (std::is_same_v<T, float>)
            return shortestDecimal(value);
        else
            return value;
    }

    // The other add functions all end here. Access must return a reference and take its argument
    // as auto&, since the same accessor writes into a mutable recipe and reads from a const one. T
    // has to be the field's own type, as it decides how the text is parsed and how the value is
    // printed.
    template <typename T, typename Access>
    void addAccess(const std::string& name, Access access, ValueRange range)
    {
        // Taken before the push_back, when the size is still the position the new field will get.
        index[name] = fields.size();
        fields.push_back({ name,
                           [access](PipelineParams& p, const std::string& text) {
                               // Parsed into a local first, so text that is not a valid T leaves
                               // the recipe as it was.
                               T value {};
                               if (!parseValue(text, value))
                                   return false;
                               access(p) = value;
                               return true;
                           },
                           [access](const PipelineParams& p) { return jsonOf<T>(access(p)); }, range });
    }

    template <typename T>
    void add(const std::string& name, T PipelineParams::*member, ValueRange range)
    {
        addAccess<T>(name, [member](auto& p) -> auto& { return p.*member; }, range);
    }

    void addArray(const std::string& name, EightValues PipelineParams::*member, AdvancedGroup group)
    {
        // Elements count from 0 but the parameter identifiers from 1: element 0 takes the range of
        // the group's parameter 1, element 7 that of parameter 8.
        for (size_t i = 0; i < EightValues {}.size(); ++i)
            addAccess<float>(name + "[" + std::to_string(i) + "]",
                             [member, i](auto& p) -> auto& { return (p.*member)[i]; },
                             ValueRange::ofParameter(advancedParamId(group, static_cast<int>(i) + 1)));
    }

    void addRegions()
    {
        for (size_t i = 0; i < PipelineParams {}.regions.size(); ++i)
        {
            const auto prefix = "regions[" + std::to_string(i) + "].";
            addAccess<bool>(prefix + "enabled", [i](auto& p) -> auto& { return p.regions[i].enabled; }, { 0, 1 });
            addAccess<int32_t>(prefix + "startSample", [i](auto& p) -> auto& { return p.regions[i].startSample; },
                               ValueRange::atLeast(0));
            addAccess<int32_t>(prefix + "endSample", [i](auto& p) -> auto& { return p.regions[i].endSample; },
                               ValueRange::atLeast(0));
            addAccess<float>(prefix + "weight", [i](auto& p) -> auto& { return p.regions[i].weight; },
                             ValueRange::atLeast(0));
        }
    }

    template <typename T>
    void addProfileField(const std::string& name, T RenderProfile::*member, ValueRange range)
    {
        // The dot after "profile" makes these fields one nested object in the printed recipe.
        addAccess<T>("profile." + name, [member](auto& p) -> auto& { return p.profile.*member; }, range);
    }

    // What recipe completion writes into the profile: layer codes 0 to 6, weights and amounts 0
    // to 1, gains 0.25 to 2, a tilt of -1 to 1.
    void addProfile()
    {
        const ValueRange layer { 0, 6 }, unit { 0, 1 }, gain { 0.25, 2 };
        addProfileField("layerMode", &RenderProfile::layerMode, layer);
        addProfileField("secondaryLayerMode", &RenderProfile::secondaryLayerMode, layer);
        addProfileField("layerCount", &RenderProfile::layerCount, layer);
        addProfileField("layerThreshold", &RenderProfile::layerThreshold, unit);
        addProfileField("harmonicWeight", &RenderProfile::harmonicWeight, unit);
        addProfileField("transientWeight", &RenderProfile::transientWeight, unit);
        addProfileField("noiseWeight", &RenderProfile::noiseWeight, unit);
        addProfileField("punchGain", &RenderProfile::punchGain, gain);
        addProfileField("spaceGain", &RenderProfile::spaceGain, gain);
        addProfileField("densityGain", &RenderProfile::densityGain, gain);
        addProfileField("subGain", &RenderProfile::subGain, gain);
        addProfileField("textureGain", &RenderProfile::textureGain, gain);
        addProfileField("widthGain", &RenderProfile::widthGain, gain);
        addProfileField("toneTilt", &RenderProfile::toneTilt, { -1, 1 });
        addProfileField("characterAmount", &RenderProfile::characterAmount, unit);
        addProfileField("roughness", &RenderProfile::roughness, unit);
        addProfileField("percussiveHint", &RenderProfile::percussiveHint, unit);
        addProfileField("transientHint", &RenderProfile::transientHint, unit);
        addProfileField("preferSegmentStretch", &RenderProfile::preferSegmentStretch, unit);
        addProfileField("monoLowEnd", &RenderProfile::monoLowEnd, unit);
        addProfileField("completed", &RenderProfile::completed, unit);
    }

    std::vector<Field> fields;
    // Holds positions, not pointers, because the vector may move its elements while the table is
    // being filled.
    std::map<std::string, size_t> index;
};
} // namespace

// The handlers capture this, so a copy of the table still writes into the object it was built in.
// Each returns whether it accepted the text.
RecipeOptions::RecipeOptions()
{
    const auto intoTarget = [this](const std::string& v) {
        int32_t t = 0;
        // The comma makes the result true whatever number was stored, target 0 included; when
        // parsing fails, chosenTarget keeps its earlier state.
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

// Lets a command bring options of its own; a name already in the table gets the new handler
// instead. Needed before parse, which reads the table.
void RecipeOptions::add(const std::string& name, Take take)
{
    options[name] = std::move(take);
}

// Makes an existing recipe the base that the options then change. It replaces params and the
// chosen target as a whole, so calling it after parse would discard what the options had set.
void RecipeOptions::startFrom(int32_t targetType, const PipelineParams& recipe)
{
    params = recipe;
    chosenTarget = targetType;
    chosenVariant = recipe.targetVariant;
    // Marks the variant as the recipe's own, as opposed to one given by --variant, which parse
    // checks against the target.
    variantFromOption = false;
}

std::string RecipeOptions::parse(const std::vector<std::string>& args)
{
    std::string why;
    if (!parseArguments(args, options, file, why))
        return why;
    // The target may also come from startFrom, in which case --target can be left out.
    if (file.empty() || !chosenTarget || out.empty())
        return "FILE, --target and --out are required";
    // Comes before the variant lookups below, which all depend on a valid target.
    if (!isTargetType(*chosenTarget))
        return targetTypeRangeText();
    if (variantFromOption && !isVariantOf(*chosenTarget, *chosenVariant))
        return variantRangeText(*chosenTarget);

    target = *chosenTarget;
    // Without a chosen variant, the one that generationTargetFor gives for VariantNone is used. It
    // is stored before the assignments run, so --set targetVariant replaces it, and --variant too.
    params.targetVariant = chosenVariant.value_or(generationTargetFor(target, VariantNone).variant);
    bool variantSet = false;
    for (const auto& assignment : assignments)
    {
        if (why = RecipeFields::all().set(params, assignment); !why.empty())
            return why;
        variantSet = variantSet || assignment.starts_with("targetVariant=");
    }
    // The field table puts no limits on targetVariant, so it is checked here. With several such
    // assignments only the last value counts, as the check waits until all have been applied.
    if (variantSet && !isVariantOf(target, params.targetVariant))
        return variantRangeText(target, "--set targetVariant");
    // The recipe as the window gathers it from the same controls.
    foldRhythmIntoLoopEngine(params, target);
    return {};
}

std::optional<AnalysedSource> loadAndAnalyse(const std::string& file, std::string& failure)
{
    AnalysedSource source { loadSourceArgument(file), {} };
    // Also clears text left in failure by an earlier call, since a successful load has an empty
    // error.
    failure = source.loaded.error.toStdString();
    if (!failure.empty())
        return std::nullopt;
    auto records = unlessOutOfMemory(analysisOutOfMemoryText, failure, [&source] {
        return measureAndClassify(source.loaded.audio, source.loaded.sampleRate);
    });
    if (!records)
        return std::nullopt;
    // The records join the audio they were measured from, so the caller gets both as one value.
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
    // Silence has no logarithm, so a peak of 0 is reported as -100 dB; a peak of 0.5 gives about
    // -6.02 dB.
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

// Prints the same keys as a successful render, with an empty buffer, so a reader of the output
// needs only one format. The result is meant to be returned as the command's exit code.
int failWith(const std::string& message)
{
    printJsonLine(outcomeJson(false, message, {}, 0.0, 0.0f));
    return 1;
}

std::string writeWav(const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bitDepth)
{
    // The callback owns the stream, so it is closed when encoding ends, before writeFileAtomically
    // continues. The encoder's result tells it whether the content was written.
    return writeFileAtomically(path, [&](std::unique_ptr<juce::OutputStream> stream) {
        return encodeWav(*stream, audio, sampleRate, bitDepth);
    });
}

std::string writeJsonFile(const std::string& path, const nlohmann::ordered_json& json)
{
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw. Other non-ASCII text is written as it is, not escaped.
    const auto text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return writeFileAtomically(path, [&text](std::unique_ptr<juce::OutputStream> stream) {
        return stream->write(text.data(), text.size());
    });
}
} // namespace orvo::cli
