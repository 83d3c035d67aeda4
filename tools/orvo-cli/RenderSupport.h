#pragma once

#include "CliSupport.h"

#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the rendering commands share: FILE and the recipe options, the recipe as JSON, progress
// and outcome lines, and the WAV writer.
namespace orvo::cli
{
/** FILE --target N [--variant V] [--bars B] [--bpm X] [--style S] [--seed K] [--set field=value
    ...] --out OUT, plus the options a command adds. --set assignments apply last, by field name
    ("swing", "advancedRhythm[2]", "regions[0].startSample", "profile.punchGain"). */
class RecipeOptions
{
public:
    using Take = std::function<bool(const std::string& value)>;

    RecipeOptions();

    /** A further option with a value; take returns false for an invalid value. */
    void add(const std::string& name, Take take);

    /** Starts the recipe from a stored one (a preset): its target, variant and recipe replace
        whatever the options before it set; options after it apply on top. */
    void startFrom(int32_t targetType, const PipelineParams& recipe);

    /** Reads the arguments; returns the reason they are not a request (a --target outside the
        target types, or a --variant the target does not have, among them), or an empty text. */
    std::string parse(const std::vector<std::string>& args);

    std::string file;
    std::string out;
    int32_t target = 0;
    PipelineParams params;

private:
    OptionSetters options;
    std::optional<int32_t> chosenTarget, chosenVariant;
    bool variantFromOption = false; // --variant, checked against the target; a preset's is taken as stored
    std::vector<std::string> assignments;
};

/** A source loaded from the command line with its measurement and classification. */
struct AnalysedSource
{
    LoadedAudio loaded;
    AnalysisRecords records;
};

/** Loads FILE and measures and classifies it; nothing, with the failure text, when the load
    fails or memory runs out. */
std::optional<AnalysedSource> loadAndAnalyse(const std::string& file, std::string& failure);

/** Every field of a recipe under the names --set takes, nested: arrays for the eight-value
    groups and the regions, an object for the render profile. */
nlohmann::ordered_json recipeJson(const PipelineParams& params);

/** {"progress": fraction, "text": text} */
nlohmann::ordered_json progressJson(float fraction, const std::string& text);

/** The outcome line of a render: ok, message, length, channels, peak, peakDb, sampleRate,
    elapsedMs. */
nlohmann::ordered_json outcomeJson(bool ok, const std::string& message, const juce::AudioBuffer<float>& audio,
                                   double sampleRate, float elapsedMs);

/** Prints the outcome line of a failure; returns exit code 1. */
int failWith(const std::string& message);

/** A WAV of the audio at path (bytes), written atomically with the exporter's encoding: 16 or
    24-bit integer, or 32-bit float samples. The failure text, empty on success. */
std::string writeWav(const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate,
                     int bitDepth = 32);

/** The JSON, indented, at path (bytes), written atomically; the failure text, empty on success. */
std::string writeJsonFile(const std::string& path, const nlohmann::ordered_json& json);
} // namespace orvo::cli
