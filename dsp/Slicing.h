#pragma once

#include "dsp/AudioLevels.h"
#include "model/AnalysisRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Cutting the source into the short pieces the loop and stutter pipelines build from: onset
// segments snapped to quiet zero crossings, leading silence trimmed, a tail rising into the
// next hit cut off, quiet pieces dropped and edges faded; plus the choosers of the pipelines
// and the drum-role labels of the Drum Loop.
namespace orvo
{
/** One cut piece of the material. */
struct SourceSlice
{
    juce::AudioBuffer<float> audio; // all channels of the material it was cut from
    float fundamentalHz = 0.0f;     // the structural map's fundamental, equal for one call
    float rms = 0.0f;               // relative level, 0..1 (see extractSlices)
    float zeroCrossingRate = 0.0f;
    bool transient = false;         // the piece starts with a hit
    int startSample = 0;            // in the material, after snapping and before trimming
};

/** Drum-hit roles, the numbering of the Drum Loop's hit roles. */
enum DrumHitRole : int
{
    DrumKick = 0,
    DrumSnare = 1,
    DrumHat = 2,
    DrumPerc = 3
};

struct ClassifiedSlice
{
    SourceSlice slice;
    int role = DrumPerc;
    float strength = 0.0f; // how typical the slice is for its role
};

/** Slices of every segment of the map over the whole material, in segment order. Segments that
    are shorter than 64 samples, outside the material or too quiet give nothing. */
std::vector<SourceSlice> extractSlices(const juce::AudioBuffer<float>& source, const SourceDNA& dna,
                                       double sampleRate);

/** Slices of the segments inside regionStart..regionEnd, or the whole region as one slice when
    none comes out; the whole material (extractSlices) when the region is under 64 samples. */
std::vector<SourceSlice> collectSlices(const juce::AudioBuffer<float>& source, const SourceDNA& dna, int regionStart,
                                       int regionEnd, double sampleRate);

/** Copies of the (at most) four slices with the highest rms, highest first. */
std::vector<SourceSlice> pickTopSlices(const std::vector<SourceSlice>& slices);

/** Copies of the (at most) count slices with the highest length x rms (x 0.3 for transient
    slices), highest first: long, loud, non-percussive pieces for pitched use. */
std::vector<SourceSlice> pickSlices(const std::vector<SourceSlice>& slices, int count);

/** A drum role and strength for every slice, in input order. */
std::vector<ClassifiedSlice> classifyDrumHits(const std::vector<SourceSlice>& slices);

/** The first sample, within the first 0.6 s, whose largest absolute value over the channels
    reaches a small share of the head's peak (a tighter share for transient material): where
    the sound starts. -1 when nothing reaches it, or the buffer is too short (256 samples or
    fewer) or silent. */
int findSoundStart(const juce::AudioBuffer<float>& buffer, double sampleRate, bool transientLike);

/** Cuts silence before the sound's start (findSoundStart), keeping a short pre-roll. */
void trimLeadingSilence(juce::AudioBuffer<float>& buffer, double sampleRate, bool transientLike);

/** Linear fades over min(n / 4, 64) samples at both ends; the end samples become 0. */
void applySliceEdgeFades(juce::AudioBuffer<float>& buffer);

/** True when the slice's peak and RMS are not negligible next to the source's. */
bool isSliceAudible(const juce::AudioBuffer<float>& slice, float sourcePeak, float sourceRms);
} // namespace orvo
