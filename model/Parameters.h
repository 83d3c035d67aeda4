#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The 59 host parameters: the recipe, the preview level, the export settings and editor layout.
// The processor builds its parameters from this table and every control of the window takes its
// range, step and default from it.
namespace orvo
{
namespace ParamIds
{
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* target = "target";
inline constexpr const char* bars = "bars";
inline constexpr const char* bpm = "bpm";
inline constexpr const char* bpmLocked = "bpmLocked";
inline constexpr const char* keyMode = "keyMode";
inline constexpr const char* quality = "quality";
inline constexpr const char* styleIndex = "styleIndex";
inline constexpr const char* targetVariant = "targetVariant";
inline constexpr const char* intensity = "intensity";
inline constexpr const char* brightness = "brightness";
inline constexpr const char* motion = "motion";
inline constexpr const char* width = "width";
inline constexpr const char* loopPattern = "loopPattern";
inline constexpr const char* rhythmDivision = "rhythmDivision";
inline constexpr const char* swing = "swing";
inline constexpr const char* density = "density";
inline constexpr const char* ghostNotes = "ghostNotes";
inline constexpr const char* hatPerc = "hatPerc";
inline constexpr const char* smoothness = "smoothness";
inline constexpr const char* exportBitDepth = "exportBitDepth";
inline constexpr const char* exportSampleRate = "exportSampleRate";
inline constexpr const char* uiAdvancedOpen = "uiAdvancedOpen";
inline constexpr const char* uiAdvancedTab = "uiAdvancedTab";
inline constexpr const char* uiVariationsOpen = "uiVariationsOpen";
inline constexpr const char* uiSelectedVariation = "uiSelectedVariation";
inline constexpr const char* reverseSwell = "reverseSwell";
} // namespace ParamIds

/** The four groups of eight advanced values, in recipe order. */
enum class AdvancedGroup
{
    Tone,
    Texture,
    Space,
    Rhythm
};

/** Identifier of one advanced value: "advanced3", "advancedTexture3", ... (index 1..8). */
juce::String advancedParamId(AdvancedGroup group, int index);

/** Description of one host parameter, in creation order. */
struct ParameterSpec
{
    enum class Kind
    {
        Float,
        Int,
        Choice,
        Bool
    };

    juce::String id;
    juce::String name;
    Kind kind;
    float minValue = 0.0f, maxValue = 1.0f, step = 0.0f; // float and int ranges
    juce::StringArray choices;
    float defaultValue = 0.0f; // real value (choice index, 0/1 for bool)
};

/** The parameter table, in creation order (59 entries). */
const std::vector<ParameterSpec>& parameterSpecs();

/** The entry of an identifier; nullptr when no parameter has it. */
const ParameterSpec* findParameterSpec(const juce::String& id);
} // namespace orvo
