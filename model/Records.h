#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Plain records that cross subsystem borders: the render recipe, the pipeline result, the
// project media kept in the plug-in state and the codes of classes, targets and variants.
namespace orvo
{
/** Source classes the classifier can assign; 10 means none. */
enum SourceClass : int32_t
{
    Kick = 0,
    SnareClap = 1,
    HatCymbal = 2,
    DrumLoopClass = 3,
    Bass = 4,
    LeadMelodic = 5,
    Vocal = 6,
    NoiseTexture = 7,
    ImpactClass = 8,
    AmbienceClass = 9,
    NoSourceClass = 10
};

/** Generation targets; each has one pipeline. */
enum TargetType : int32_t
{
    Riser = 0,
    Downer = 1,
    Impact = 2,
    Atmosphere = 3,
    DrumLoop = 4,
    BassLoop = 5,
    SynthLoop = 6,
    MelodicLoop = 7,
    Whoosh = 8,
    Stutter = 9
};
constexpr int numTargetTypes = 10;
constexpr int numSourceClasses = 10;

/** Tells apart the user-facing targets that share one pipeline. */
enum TargetVariant : int32_t
{
    VariantNone = 0,
    VariantDrumLoop = 1,
    VariantSynthLoop = 2,
    VariantBassLoop = 3,
    VariantMelodicLoop = 4,
    VariantAmbienceLoop = 5,
    VariantWhoosh = 6,
    VariantBraam = 7,
    VariantStutter = 8,
    VariantFxLab = 9,
    VariantReverseSwell = 10
};

/** Display name of a source class; "Unknown" for every code outside 0..9. */
const char* sourceClassName(int code) noexcept;
/** Display name of a target type; "Unknown" for every code outside 0..9. */
const char* targetTypeName(int code) noexcept;

/** One source region of a recipe, in samples of the source. */
struct SourceRegion
{
    bool enabled = false;
    int32_t startSample = 0;
    int32_t endSample = 0; // exclusive
    float weight = 1.0f;

    friend bool operator==(const SourceRegion&, const SourceRegion&) = default;
};

/** Per-render block of the recipe; the render engine derives it, pipelines only read it. */
struct RenderProfile
{
    int32_t layerMode = 0;
    int32_t secondaryLayerMode = 0;
    int32_t layerCount = 4;
    float layerThreshold = 0.5f;
    float harmonicWeight = 0.5f;
    float transientWeight = 0.5f;
    float noiseWeight = 0.5f;
    float punchGain = 1.0f;
    float spaceGain = 1.0f;
    float densityGain = 1.0f;
    float subGain = 1.0f;
    float textureGain = 1.0f;
    float widthGain = 1.0f;
    float toneTilt = 0.0f;
    float characterAmount = 0.7f;
    float roughness = 0.5f;
    bool percussiveHint = false;
    bool transientHint = false;
    bool preferSegmentStretch = false;
    bool monoLowEnd = false;
    bool majorKey = false;  // the pitched loops play the major scale of their root, not the natural minor
    bool completed = false; // set by recipe completion: a completed recipe is never scaled twice

    friend bool operator==(const RenderProfile&, const RenderProfile&) = default;
};

using EightValues = std::array<float, 8>;
constexpr EightValues halfEight { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };

/** The recipe of one render. Copied into every render job and every candidate. */
struct PipelineParams
{
    int32_t bars = 4;
    float bpm = 128.0f;
    int32_t beatsPerBar = 4;
    int32_t styleIndex = 0;
    int32_t quality = 1; // 0 Draft, 1 Normal, 2 High, 3 Ultra
    int32_t keyMode = 0; // 0 Auto, 1 Host, 2 Manual, 3 None
    float intensity = 0.7f;
    int32_t seed = 42;
    int32_t targetVariant = VariantNone;
    int32_t rootNote = -1;
    int32_t sourceClass = NoSourceClass;
    bool useSourceRegion = false;
    int32_t regionStart = 0;
    int32_t regionEnd = 0;
    std::array<SourceRegion, 4> regions {};
    int32_t regionCount = 0;
    float param1 = 0.5f;
    float param2 = 0.5f;
    float param3 = 0.5f;
    float param4 = 0.5f;
    EightValues advancedTone = halfEight;
    EightValues advancedTexture = halfEight;
    EightValues advancedSpace = halfEight;
    EightValues advancedRhythm = halfEight;
    EightValues advancedToneCopy = halfEight; // carried along, read by no stage
    float auxAmount = 0.7f;
    RenderProfile profile {};
    int32_t loopPattern = 1;    // 0 Minimal, 1 4x4, 2 Breakbeat, 3 Trap, 4 DnB
    int32_t rhythmDivision = 1; // 0 = 1/8, 1 = 1/16, 2 = 1/32, 3 = Smart
    float swing = 0.16f;
    float density = 0.68f;
    float ghostNotes = 0.24f;
    float hatPerc = 0.56f;
    float smoothness = 0.82f;

    /** Field by field; a NaN anywhere makes two recipes differ. */
    friend bool operator==(const PipelineParams&, const PipelineParams&) = default;
};

/** What a generation pipeline returns by value. */
struct PipelineResult
{
    juce::AudioBuffer<float> audio;
    bool ok = false;
    std::string message;
    float elapsedMs = 0.0f;
};

using SharedAudio = std::shared_ptr<juce::AudioBuffer<float>>;

/** One stored result of the project. */
struct ProjectMediaVariation
{
    SharedAudio audio;
    float bpm = 120.0f;
    int32_t bars = 4;
    int32_t target = DrumLoop;
    int32_t targetVariant = VariantNone;
    int32_t seed = 42;
};

/** The project's media: source, regions and stored results. Once handed to the processor it is
    never changed in place; copies share the audio buffers, which are never written. */
struct ProjectMedia
{
    using VariationSlots = std::array<ProjectMediaVariation, 4>;

    SharedAudio source;
    juce::String sourceName;
    double sourceSampleRate = 44100.0;
    double resultSampleRate = 44100.0;
    VariationSlots variations = makeVariationSlots();
    int32_t variationCount = 0; // 0, 1 or 4
    int32_t selectedVariation = 0;
    int32_t regionCount = 0;
    int32_t selectedRegion = -1;
    std::array<std::array<float, 2>, 4> regions {}; // start, end as fractions of the source

    /** Member-wise copy; the audio buffers are shared, not duplicated. */
    static ProjectMedia copy(const ProjectMedia& other) { return other; }
    /** Four fresh slots: no audio, 120 BPM, 4 bars, Drum Loop, no variant, seed 42. */
    static VariationSlots makeVariationSlots() { return {}; }
    /** Takes the four variation slots of another record (sharing their audio). */
    void assignVariations(const ProjectMedia& other) { variations = other.variations; }
};

/** The published media with the counters that order replacements, read together. */
struct ProjectMediaSnapshot
{
    std::shared_ptr<const ProjectMedia> media;
    uint64_t generation = 0;
    uint64_t revision = 0;
};
} // namespace orvo
