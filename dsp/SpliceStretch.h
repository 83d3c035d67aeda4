#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Two time-stretch engines for the cases the spectral engine handles badly, and the cut-point
// search that the slicer shares. Both stretchers are stateless and never throw for bad values;
// an empty buffer has 0 channels and 0 samples.
namespace orvo
{
/** Settings of the segment splicer. A non-finite float takes its default. */
struct SegmentSpliceSettings
{
    float segmentMs = 70.0f;
    float overlap = 0.76f;     // share of a segment overlapping the next; limited to 0.2..0.9
    float searchMs = 5.0f;     // radius of the cut-point search
    int minSegmentSamples = 64; // raised to at least 16
    bool alignToOnsets = true; // segments that start near an onset move to just before it
};

/** Settings of the random-phase stretcher. */
struct RandomPhaseSettings
{
    float windowSeconds = 0.28f;
    int seed = 23063;
};

/** Rebuilds the input at targetLength samples from Hann-windowed source segments taken at
    positions proportional to the output position (optionally moved to just before an onset),
    each cut at a quiet zero crossing, overlap-added. Invalid arguments and inputs under 16
    samples give silence of the target length (empty when C x T is beyond the 2^27-sample audio
    bound, so no recipe value can force a huge allocation). */
juce::AudioBuffer<float> stretchSegments(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                         const std::vector<int>& onsets, const SegmentSpliceSettings& settings);

/** The best cut index near position: the quietest zero crossing of the mono mix within radius
    (a slight penalty for distance), within lowest..highest and 0..n-2. Any crossing beats every
    non-crossing; equal costs keep the earlier index. 0 for buffers under 2 samples. */
int findSplicePoint(const juce::AudioBuffer<float>& buffer, int position, int radius, int lowest, int highest);

/** Mean over the channels of the sample at index (limited to 0..length-1); 0 for an empty buffer. */
float monoSampleAt(const juce::AudioBuffer<float>& buffer, int index);

/** Stretches to targetLength by overlap-adding long windowed frames of the source whose phases
    are replaced by seeded random phases, matched in loudness to the source, peak-limited to
    0.999 and faded at both ends. Smears transients by design; meant for large stretch factors.
    Empty when refused (bad sizes, sample rate outside 1000..768000 Hz, bad window, or over the
    2^27-sample audio bound). */
juce::AudioBuffer<float> stretchRandomPhase(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                            const RandomPhaseSettings& settings);

/** The first of 2048, 4096, 8192, 16384, 32768 that is at least wanted (32768 when none is). */
int randomPhaseWindowSize(int wanted);
} // namespace orvo
