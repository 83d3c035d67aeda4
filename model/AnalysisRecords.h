#pragma once

#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

// What the system knows about a source sample: the measurements, the classification and the
// structural map, and the naming of notes and keys. All plain values.
namespace orvo
{
struct TempoCandidate
{
    float bpm = 0.0f;
    float confidence = 0.0f;
    int32_t bandMask = 0; // bit 0 full, 1 low (<180 Hz), 2 mid (180..2500 Hz), 3 high (>=2500 Hz)
    float doubleSupport = 0.0f;
    float halfSupport = 0.0f;
};

struct PitchCandidate
{
    int32_t midiNote = 0;
    float frequencyHz = 0.0f;
    float confidence = 0.0f;
    bool spectralSupport = false;
};

struct KeyEstimate
{
    int32_t keyIndex = -1; // 0..11, -1 = none
    bool minor = false;
    float confidence = 0.0f;
};

/** Measurements of one source. sourceClass defaults to 0 until a classifier fills it. */
struct AnalysisResult
{
    juce::String error;
    double sampleRate = 44100.0;
    int32_t numChannels = 0;
    int64_t numSamples = 0;
    double durationSeconds = 0.0;
    float peakDb = 0.0f;
    float rmsDb = 0.0f;
    std::vector<float> rmsEnvelopeDb;
    float tempoBpm = 0.0f;
    float tempoConfidence = 0.0f;
    std::vector<float> beatTimes;
    std::vector<float> onsetTimes;
    std::vector<TempoCandidate> tempoCandidates;
    int32_t rootNote = -1;
    float pitchConfidence = 0.0f;
    juce::String rootNoteName;
    std::vector<PitchCandidate> pitchCandidates;
    int32_t keyIndex = -1;
    bool keyIsMinor = false;
    juce::String keyName;
    float keyConfidence = 0.0f;
    float spectralCentroid = 0.0f;
    float spectralFlatness = 0.0f;
    float spectralFlux = 0.0f;
    float loopability = 0.0f;
    int32_t sourceClass = 0;
    float classConfidence = 0.0f;
};

/** The peak level (dBFS) under which a producer hears nothing of a source: dither, a noise floor,
    a tone far under the music. The analysis reads no pitch, key, onsets, tempo or loop from such a
    source, and no target suits it. */
inline constexpr float audibilityFloorDb = -60.0f;

/** A measured source whose peak lies under the audibility floor (a record that was never
    measured has a peak of 0 dBFS and is audible). */
inline bool isInaudible(const AnalysisResult& analysis)
{
    return analysis.peakDb < audibilityFloorDb;
}

struct ClassificationResult
{
    int32_t bestClass = NoSourceClass;
    float confidence = 0.0f;
    std::array<float, numSourceClasses> scores {};
};

struct SourceSegment
{
    int32_t startSample = 0;
    int32_t endSample = 0; // exclusive
    float rms = 0.0f;
    float zeroCrossingRate = 0.0f;
    bool transient = false;
};

/** Roles of the region finder, the index into SourceDNA::roleRegions. */
enum RegionRole : int
{
    RoleHit = 0,
    RoleTone = 1,
    RoleBody = 2,
    RoleTexture = 3,
    RoleLoop = 4,
    RoleGroove = 5
};
constexpr int numRegionRoles = 6;

struct RoleRegion
{
    int32_t startSample = 0;
    int32_t endSample = 0;
    float score = 0.0f;
    float energy = 0.0f;
    float attack = 0.0f;
    float stability = 0.0f;
    float peakDensity = 0.0f;
    float seam = 0.0f;
    float beatAlignment = 0.0f;
    float decay = 0.0f;
};

struct TargetAffinity
{
    std::array<float, numTargetTypes> affinity {};
    float confidence = 0.0f;
};

/** The layer buffers of a SourceDNA, one bit each. A map may be built with only the layers its
    reader uses (a pipeline, its own); the others stay empty, while the shares and grades are
    always measured. */
enum MapLayer : uint32_t
{
    HarmonicLayer = 1u << 0,
    PercussiveLayer = 1u << 1,
    ResidualLayer = 1u << 2,
    TransientBlend = 1u << 3,
    BodyBlend = 1u << 4,
    TextureLayer = 1u << 5
};
using MapLayers = uint32_t;
inline constexpr MapLayers noMapLayers = 0;
inline constexpr MapLayers allMapLayers =
    HarmonicLayer | PercussiveLayer | ResidualLayer | TransientBlend | BodyBlend | TextureLayer;

/** The structural map of one source. Layer buffers are owned copies. */
struct SourceDNA
{
    std::array<float, 512> averageSpectrum {};
    std::array<float, 24> barkProfile {};
    std::vector<SourceSegment> segments;
    float tonality = 0.5f;
    float noiseFloorDb = -60.0f;
    std::array<float, 16> harmonicProfile {};
    int32_t harmonicCount = 0;
    float fundamentalHz = 0.0f;
    std::vector<float> zeroCrossingEnvelope;
    std::vector<float> rmsEnvelope;
    float decayRate = 0.0f;
    int32_t loopStart = 0, loopEnd = 0;
    float loopScore = 0.0f;
    int32_t bodyStart = 0, bodyEnd = 0;
    int32_t hitStart = 0, hitEnd = 0;
    float hitScore = 0.0f;
    std::array<RoleRegion, numRegionRoles> roleRegions {};
    bool isLoop = false;
    bool isOneShot = false;
    bool isPercussive = false;
    bool isTonal = false;
    bool isNoisy = false;
    bool hasStrongHit = false;
    bool hasClearPitch = false;
    juce::AudioBuffer<float> harmonicLayer, percussiveLayer, residualLayer;
    float harmonicShare = 0.0f, percussiveShare = 0.0f, residualShare = 0.0f;
    float separationQuality = 0.0f;
    float separationAccuracy = 0.0f;
    bool usedFallbackSplit = false;
    juce::AudioBuffer<float> transientBlend, bodyBlend, textureLayer;
    float midRms = 0.0f, sideRms = 0.0f, stereoWidth = 0.0f;
    float stereoCorrelation = 1.0f;
    std::vector<PitchCandidate> pitchCandidates;
    std::vector<TempoCandidate> tempoCandidates;
    float pitchConfidence = 0.0f, tempoConfidence = 0.0f;
    TargetAffinity affinity {};
    int32_t rootNote = -1;
    float tempoBpm = 0.0f;
    int32_t sourceClass = NoSourceClass;
    double sampleRate = 44100.0;
    int32_t numSamples = 0;
};

/** What the file loader produces. Built by the loader and moved to its caller. */
struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int32_t bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;
    juce::String error;
};

/** The three records one analysis produces. */
struct AnalysisRecords
{
    AnalysisResult analysis;
    ClassificationResult classification;
    SourceDNA dna;
};

/** The text of a failed analysis. */
inline constexpr const char* analysisFailedText = "Source analysis failed; retry analysis or choose another source";
/** The texts of a load and of an analysis that could not get the memory they need. */
inline constexpr const char* loadOutOfMemoryText = "Not enough memory to load audio file";
inline constexpr const char* analysisOutOfMemoryText = "Not enough memory to analyse the source";

/** Records of a failed analysis at the given rate: no measurements, no class on both records. */
AnalysisRecords failedAnalysisRecords(double sampleRate, const char* error = analysisFailedText);

/** Note name with octave: 60 gives "C4", 69 "A4", 0 "C-1". Callers pass 0..127. */
juce::String noteNameWithOctave(int note);
/** Key display name, e.g. "A min" or "D# maj"; empty for an index outside 0..11. */
juce::String keyName(const KeyEstimate& key);
/** The twelve pitch-class names, sharps only. */
const char* pitchClassName(int pitchClass) noexcept;
} // namespace orvo
