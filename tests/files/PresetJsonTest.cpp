/*
 * Feeds JSON texts to the preset reader and judges many of the entries by writing them back, so
 * two presets count as equal when their texts are. The tests share one const PresetStore and hand
 * it strings, not files. A refused text shows itself by the default entry it yields, which is why
 * presetText gives its presets a name and isDefaultEntry compares whole texts. The accepting and
 * the refusing table belong together: a changed limit moves the edge in the first and the value
 * just beyond it in the second.
 */
#include "files/PresetStore.h"

#include <gtest/gtest.h>

#include <functional>

// The JSON form of presets: the exact text other installations read, round trips of every
// factory preset, and defective files, which always give the default entry.
using namespace orvo;

namespace
{
const PresetStore store;

/** A preset named "x" with the given members of "params" and further root members. */
juce::String presetText(const std::string& params, const std::string& more = {})
{
    // `more` lands directly behind the closing brace of "params", so it must bring its own leading
    // comma: `, "target": 10` with empty params gives `{"name": "x", "params": {}, "target": 10}`.
    return juce::String::fromUTF8(("{\"name\": \"x\", \"params\": {" + params + "}" + more + "}").c_str());
}

bool isDefaultEntry(const PresetEntry& entry)
{
    // The name is part of the written text, so an accepted preset "x" differs from the default
    // entry even if its other values are defaults, as long as the default name is not "x".
    // isFactory is not written and therefore not compared.
    return store.writePresetJson(entry) == store.writePresetJson(PresetEntry {});
}
} // namespace

TEST(PresetJson, TheExactTextOtherInstallationsRead)
{
    PresetEntry preset;
    preset.name = juce::String::fromUTF8("Caf\xc3\xa9 \"Hit\"");
    preset.target = DrumLoop;
    // The last value of a group is changed so that a reversed or shortened array would show. It
    // must appear twice below, in "space" of "advanced" and in "advancedSpace" of "params".
    preset.params.advancedSpace[7] = 0.25f;
    // Members are in alphabetical order. Floats are written with the digits of a double, so 0.68f
    // becomes 0.6800000071525574 while 0.5 stays short; a whole float keeps its ".0" (bpm 128.0)
    // and an integer has none (bars 4). No newline follows the last brace.
    const char* expected = R"json({
  "advanced": {
    "param1": 0.5,
    "param2": 0.5,
    "param3": 0.5,
    "param4": 0.5,
    "param5": 0.5,
    "param6": 0.5,
    "param7": 0.5,
    "param8": 0.5,
    "rhythm": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5
    ],
    "space": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.25
    ],
    "texture": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5
    ],
    "tone": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5
    ]
  },
  "author": "User",
  "category": "",
  "description": "",
  "name": "Café \"Hit\"",
  "params": {
    "advancedRhythm": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5
    ],
    "advancedSpace": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.25
    ],
    "advancedTexture": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5
    ],
    "advancedTone": [
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5,
      0.5
    ],
    "bars": 4,
    "beatsPerBar": 4,
    "bpm": 128.0,
    "density": 0.6800000071525574,
    "ghostNotes": 0.23999999463558197,
    "hatPerc": 0.5600000023841858,
    "intensity": 0.699999988079071,
    "keyMode": 0,
    "loopPattern": 1,
    "param1": 0.5,
    "param2": 0.5,
    "param3": 0.5,
    "param4": 0.5,
    "quality": 1,
    "rhythmDivision": 1,
    "rootNote": -1,
    "seed": 42,
    "smoothness": 0.8199999928474426,
    "styleIndex": 0,
    "swing": 0.1599999964237213,
    "targetVariant": 0
  },
  "target": 4,
  "targetName": "Drum Loop"
})json";
    EXPECT_EQ(store.writePresetJson(preset), juce::String::fromUTF8(expected));
    // Reading must lose nothing either: the long decimals have to come back as the same floats, or
    // the second text would differ.
    EXPECT_EQ(store.writePresetJson(store.readPresetJson(juce::String::fromUTF8(expected))), juce::String::fromUTF8(expected));
}

TEST(PresetJson, EveryFactoryPresetRoundTripsToTheSameText)
{
    const auto presets = factoryPresets();
    // Stops the test on a wrong count, since an empty list would let the loop below pass without
    // checking anything.
    ASSERT_EQ(presets.size(), 27u);
    for (const auto& preset : presets)
    {
        const auto text = store.writePresetJson(preset);
        const auto read = store.readPresetJson(text);
        // A refused text would come back as the default entry, and the name shows that more
        // plainly than two long differing texts.
        EXPECT_EQ(read.name, preset.name);
        EXPECT_EQ(store.writePresetJson(read), text) << preset.name;
    }
}

TEST(PresetJson, ValuesAreReadAsTheFileGivesThem)
{
    // Each row pairs a text with a predicate on the entry read from it. Numbers for integer
    // members are truncated toward zero (4.9 gives 4), and true and false count as 1 and 0.
    const struct
    {
        const char* name;
        juce::String text;
        std::function<bool(const PresetEntry&)> holds;
    } cases[] {
        { "lowest edges", presetText(R"("bars": 1, "bpm": 60, "rootNote": -1, "intensity": 0, "beatsPerBar": 1)"),
          [](const PresetEntry& e) { return e.params.bars == 1 && e.params.bpm == 60.0f && e.params.intensity == 0.0f; } },
        { "highest edges",
          presetText(R"("bars": 64, "bpm": 220, "rootNote": 127, "targetVariant": 10, "loopPattern": 4, "intensity": 1,
                        "styleIndex": 15, "quality": 3, "keyMode": 3, "rhythmDivision": 3, "beatsPerBar": 32)",
                     R"(, "target": 9)"),
          [](const PresetEntry& e) { return e.params.bars == 64 && e.params.targetVariant == 10 && e.target == 9; } },
        { "fractions truncate, booleans count", presetText(R"("bars": 4.9, "styleIndex": true, "swing": false)"),
          [](const PresetEntry& e) { return e.params.bars == 4 && e.params.styleIndex == 1 && e.params.swing == 0.0f; } },
        { "any seed", presetText(R"("seed": -2147483648)"),
          [](const PresetEntry& e) { return e.params.seed == -2147483647 - 1; } },
        { "a short group changes its first values",
          presetText(R"("advancedTone": [0.1, 0.2], "advancedRhythm": [0, 0, 0, 0, 0, 0, 0, 0, 7], "advancedSpace": "x")"),
          [](const PresetEntry& e) {
              // Two values replace elements 0 and 1, and element 2 keeps its 0.5. The ninth value
              // of a group has no slot, so the 7 is ignored although it lies outside 0 to 1. A
              // text in place of a whole group leaves that group at its defaults.
              return e.params.advancedTone[0] == 0.1f && e.params.advancedTone[1] == 0.2f && e.params.advancedTone[2] == 0.5f
                     && e.params.advancedRhythm[7] == 0.0f && e.params.advancedSpace[0] == 0.5f;
          } },
        { "no advanced object keeps the groups of params", presetText(R"("advancedTone": [0.9])"),
          [](const PresetEntry& e) { return e.params.advancedTone[0] == 0.9f && e.advancedParams[0] == 0.5f; } },
        { "advanced values without a tone group are the Tone group",
          presetText(R"("advancedTone": [0.9, 0.9])", R"(, "advanced": {"param1": 0.2, "texture": [0.3]})"),
          [](const PresetEntry& e) {
              // The Tone group of "params" is dropped as a whole, not merged: element 1 is 0.5
              // from the unset "param2", not the 0.9 given in "params".
              return e.advancedParams[0] == 0.2f && e.params.advancedTone[0] == 0.2f && e.params.advancedTone[1] == 0.5f
                     && e.params.advancedTexture[0] == 0.3f;
          } },
        { "a tone group wins over the advanced values",
          presetText("", R"(, "advanced": {"param1": 0.2, "tone": [0.4]})"),
          [](const PresetEntry& e) { return e.advancedParams[0] == 0.2f && e.params.advancedTone[0] == 0.4f; } },
        { "texts and unknown keys", juce::String::fromUTF8(R"({"name": "n", "author": "a", "category": "c",
                                                             "description": "d", "version": 9, "params": {"x": "y"}})"),
          [](const PresetEntry& e) { return e.name == "n" && e.author == "a" && e.category == "c" && e.description == "d"; } },
    };
    for (const auto& c : cases)
    {
        const auto entry = store.readPresetJson(c.text);
        // One value out of range would turn the whole entry into the default one, so this also
        // proves that edges the predicate does not name, such as rootNote 127 or beatsPerBar 32,
        // are accepted.
        EXPECT_FALSE(isDefaultEntry(entry)) << c.name;
        EXPECT_TRUE(c.holds(entry)) << c.name;
    }
}

TEST(PresetJson, AnyDefectGivesTheDefaultEntry)
{
    // Most range rows lie just outside an accepted edge: bars 65 against 64, bpm 59.9 against 60.
    // The range applies after truncation, so bars -0.5 becomes 0 and fails the minimum of 1. 1e39
    // fits a double but exceeds the largest float, about 3.4e38. With a "tone" group present
    // "param1" no longer sets the Tone group, yet a 7 there still spoils the file.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "not JSON", "preset" },
        { "empty", "" },
        { "not an object", "[1, 2]" },
        { "text after the value", R"({"name": "x"} {})" },
        { "a comment", "{\"name\": \"x\" /* note */}" },
        { "a number for a text", R"({"name": 5})" },
        { "params as an array", R"({"name": "x", "params": []})" },
        { "advanced as a number", R"({"name": "x", "advanced": 1})" },
        { "a text for a number", presetText(R"("bars": "4")") },
        { "null for the seed", presetText(R"("seed": null)") },
        { "a text in a group", presetText(R"("advancedTone": [0.5, "high"])") },
        { "NaN is not JSON", presetText(R"("intensity": NaN)") },
        { "target 10", presetText("", R"(, "target": 10)") },
        { "target -1", presetText("", R"(, "target": -1)") },
        { "bars 0", presetText(R"("bars": 0)") },
        { "bars 65", presetText(R"("bars": 65)") },
        { "bars -0.5 truncates to 0", presetText(R"("bars": -0.5)") },
        { "bars beyond 32 bits", presetText(R"("bars": 1e20)") },
        { "seed beyond 32 bits", presetText(R"("seed": 3000000000)") },
        { "bpm 59.9", presetText(R"("bpm": 59.9)") },
        { "bpm 220.1", presetText(R"("bpm": 220.1)") },
        { "beatsPerBar 33", presetText(R"("beatsPerBar": 33)") },
        { "styleIndex 16", presetText(R"("styleIndex": 16)") },
        { "quality 4", presetText(R"("quality": 4)") },
        { "keyMode -1", presetText(R"("keyMode": -1)") },
        { "rootNote -2", presetText(R"("rootNote": -2)") },
        { "rootNote 128", presetText(R"("rootNote": 128)") },
        { "targetVariant 11", presetText(R"("targetVariant": 11)") },
        { "loopPattern 5", presetText(R"("loopPattern": 5)") },
        { "rhythmDivision 4", presetText(R"("rhythmDivision": 4)") },
        { "intensity 1.01", presetText(R"("intensity": 1.01)") },
        { "swing below 0", presetText(R"("swing": -0.01)") },
        { "a group value 1.5", presetText(R"("advancedTone": [1.5])") },
        { "a group value in advanced", presetText("", R"(, "advanced": {"space": [0, -1]})") },
        { "an advanced value 7", presetText("", R"(, "advanced": {"param1": 7, "tone": [0.5]})") },
        { "an advanced value beyond float", presetText("", R"(, "advanced": {"param8": 1e39})") },
    };
    // One defect discards everything, the valid name "x" included; no entry is half read.
    for (const auto& [name, text] : cases)
        EXPECT_TRUE(isDefaultEntry(store.readPresetJson(text))) << name;

    // Every number of the file, made infinite.
    const std::vector<std::string> keys { "bars", "bpm", "beatsPerBar", "styleIndex", "quality", "keyMode", "rootNote",
                                    "intensity", "seed", "targetVariant", "param1", "param2", "param3", "param4",
                                    "loopPattern", "rhythmDivision", "swing", "density", "ghostNotes", "hatPerc",
                                    "smoothness" };
    // 1e400 is beyond the largest double, about 1.8e308. The list repeats by hand the single
    // numbers the writer puts into "params", so a new one must be added here too.
    for (const auto& key : keys)
        EXPECT_TRUE(isDefaultEntry(store.readPresetJson(presetText("\"" + key + "\": 1e400")))) << key;
    const std::vector<std::string> groups { "advancedTone", "advancedTexture", "advancedSpace", "advancedRhythm" };
    // The bad value comes second, so checking only the first element of a group would not be
    // enough.
    for (const auto& group : groups)
        EXPECT_TRUE(isDefaultEntry(store.readPresetJson(presetText("\"" + group + "\": [0, -1e400]")))) << group;
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(isDefaultEntry(store.readPresetJson(
            presetText("", ", \"advanced\": {\"param" + std::to_string(i) + "\": 1e400}"))))
            << i;
    EXPECT_TRUE(isDefaultEntry(store.readPresetJson(presetText("", R"(, "target": 1e400)"))));
}

TEST(PresetJson, InvalidTextNeverMakesTheWriterThrow)
{
    PresetEntry preset;
    // The bytes ff and fe occur in no valid UTF-8 text, so the writer has to cope with a name it
    // cannot copy into JSON as it is.
    preset.name = juce::String(juce::CharPointer_UTF8("bad \xff\xfe name"));
    juce::String text;
    EXPECT_NO_THROW(text = store.writePresetJson(preset));
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), -1));
    // Only the part before the bad bytes is fixed; what stands in their place is left open.
    EXPECT_TRUE(text.contains("\"name\": \"bad "));
}
