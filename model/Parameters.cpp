/*
 * Builds the table of host parameters and looks entries up by identifier. Small helpers fill one
 * ParameterSpec per kind, buildSpecs lists them in creation order, and parameterSpecs builds the
 * list on first use and hands out the same one afterwards. The advanced identifiers come from
 * advancedParamId both here and for callers, so the two cannot drift apart.
 */
#include "model/Parameters.h"

namespace orvo
{
namespace
{
using Kind = ParameterSpec::Kind;

ParameterSpec floatParam(const char* id, const char* name, float lo, float hi, float step, float def)
{
    return { id, name, Kind::Float, lo, hi, step, {}, def };
}

ParameterSpec intParam(const char* id, const char* name, int lo, int hi, int def)
{
    return { id, name, Kind::Int, static_cast<float>(lo), static_cast<float>(hi), 1.0f, {}, static_cast<float>(def) };
}

ParameterSpec choiceParam(const char* id, const char* name, juce::StringArray choices, int def)
{
    // Choices are stored as indices 0..size - 1, so four choices give a maximum of 3. The size is
    // read before the list is moved away.
    const auto last = static_cast<float>(choices.size() - 1);
    return { id, name, Kind::Choice, 0.0f, last, 1.0f, std::move(choices), static_cast<float>(def) };
}

ParameterSpec boolParam(const char* id, const char* name, bool def)
{
    return { id, name, Kind::Bool, 0.0f, 1.0f, 1.0f, {}, def ? 1.0f : 0.0f };
}

const char* groupName(AdvancedGroup group)
{
    switch (group)
    {
        case AdvancedGroup::Texture: return "Texture";
        case AdvancedGroup::Space: return "Space";
        case AdvancedGroup::Rhythm: return "Rhythm";
        // Tone has no name of its own: the empty text makes its identifiers "advanced3" where
        // Texture has "advancedTexture3".
        case AdvancedGroup::Tone: break;
    }
    return "";
}

// The Tone group is named "Advanced n"; the others carry their group name.
ParameterSpec advancedParam(AdvancedGroup group, int n)
{
    // All advanced values share one range and default; only identifier and name differ.
    auto spec = floatParam("", "", 0.0f, 1.0f, 0.01f, 0.5f);
    spec.id = advancedParamId(group, n);
    // Shown as "Advanced 3" for Tone and "Texture 3" for Texture.
    spec.name = (group == AdvancedGroup::Tone ? juce::String("Advanced") : juce::String(groupName(group))) + " "
                + juce::String(n);
    return spec;
}

std::vector<ParameterSpec> buildSpecs()
{
    // The position in this list is the creation order. Choice values are indices, so reordering a
    // choice list changes what a stored index means. The Target choices follow the TargetType
    // codes: the default 4 is "Drum Loop", as in DrumLoop = 4.
    std::vector<ParameterSpec> specs {
        floatParam(ParamIds::outputGain, "Output Gain", 0.0f, 1.0f, 0.01f, 1.0f),
        choiceParam(ParamIds::target, "Target",
                    { "Riser", "Downer", "Impact", "Atmosphere", "Drum Loop", "Bass Loop", "Synth Loop",
                      "Melodic Loop", "Whoosh", "Stutter" },
                    4),
        intParam(ParamIds::bars, "Length Bars", 1, 64, 4),
        floatParam(ParamIds::bpm, "BPM", 60.0f, 220.0f, 0.1f, 128.0f),
        boolParam(ParamIds::bpmLocked, "Use Host BPM", true),
        choiceParam(ParamIds::keyMode, "Key Mode", { "Auto", "Host", "Manual", "None" }, 0),
        choiceParam(ParamIds::quality, "Quality", { "Draft", "Normal", "High", "Ultra" }, 1),
        intParam(ParamIds::styleIndex, "Style", 0, 15, 0),
        intParam(ParamIds::targetVariant, "Target Variant", 0, 9, 1),
        floatParam(ParamIds::intensity, "Intensity", 0.0f, 1.0f, 0.01f, 0.7f),
        floatParam(ParamIds::brightness, "Brightness", 0.0f, 1.0f, 0.01f, 0.5f),
        floatParam(ParamIds::motion, "Motion", 0.0f, 1.0f, 0.01f, 0.5f),
        floatParam(ParamIds::width, "Width", 0.0f, 2.0f, 0.01f, 1.0f),
        choiceParam(ParamIds::loopPattern, "Loop Pattern", { "Minimal", "4x4", "Breakbeat", "Trap", "DnB" }, 1),
        choiceParam(ParamIds::rhythmDivision, "Rhythm Grid", { "1/8", "1/16", "1/32", "Smart" }, 1),
        floatParam(ParamIds::swing, "Swing", 0.0f, 1.0f, 0.01f, 0.5f),
        floatParam(ParamIds::density, "Density", 0.0f, 1.0f, 0.01f, 0.5f),
        floatParam(ParamIds::ghostNotes, "Ghost Notes", 0.0f, 1.0f, 0.01f, 0.5f),
        floatParam(ParamIds::hatPerc, "Hat / Perc", 0.0f, 1.0f, 0.01f, 0.5f),
        floatParam(ParamIds::smoothness, "Smoothness", 0.0f, 1.0f, 0.01f, 0.5f),
    };

    // Adds 4 x 8 = 32 entries group by group; with the 20 above and the 7 below the table has 59.
    for (auto group : { AdvancedGroup::Tone, AdvancedGroup::Texture, AdvancedGroup::Space, AdvancedGroup::Rhythm })
        for (int n = 1; n <= 8; ++n)
            specs.push_back(advancedParam(group, n));

    specs.push_back(choiceParam(ParamIds::exportBitDepth, "Export Bit Depth", { "16-bit", "24-bit", "32-bit" }, 1));
    // These indices are not rates: 0 is the host's rate and the default 1 is 44.1 kHz.
    specs.push_back(choiceParam(ParamIds::exportSampleRate, "Export Sample Rate", { "Host", "44.1 kHz", "48 kHz" }, 1));
    specs.push_back(boolParam(ParamIds::uiAdvancedOpen, "Advanced Drawer Open", false));
    specs.push_back(choiceParam(ParamIds::uiAdvancedTab, "Advanced Drawer Tab", { "Tone", "Texture", "Space", "Rhythm" }, 0));
    specs.push_back(boolParam(ParamIds::uiVariationsOpen, "Variations Panel Open", false));
    specs.push_back(intParam(ParamIds::uiSelectedVariation, "Selected Variation", 0, 3, 0));
    specs.push_back(boolParam(ParamIds::reverseSwell, "Reverse Swell", false));
    return specs;
}
} // namespace

juce::String advancedParamId(AdvancedGroup group, int index)
{
    return "advanced" + juce::String(groupName(group)) + juce::String(index);
}

const std::vector<ParameterSpec>& parameterSpecs()
{
    // Initialised once, even when several threads make the first call, and not changed afterwards,
    // so references and pointers into it stay valid while the program runs.
    static const std::vector<ParameterSpec> specs = buildSpecs();
    return specs;
}

const ParameterSpec* findParameterSpec(const juce::String& id)
{
    // A linear search with exact, case-sensitive comparison. The pointer refers into the shared
    // table and must not be deleted.
    for (const auto& spec : parameterSpecs())
        if (spec.id == id)
            return &spec;
    return nullptr;
}
} // namespace orvo
