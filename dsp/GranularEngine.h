#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Grain clouds: short Hann-windowed, linearly interpolated, slightly transposed snippets of a
// source laid down at a fixed hop and summed. One grain list serves every channel, so a stereo
// source stays coherent. Random draws come from a std::mt19937 seeded with the settings' seed:
// the same settings give the same cloud on every call and thread.
namespace orvo
{
/** Settings of one cloud. A non-finite density counts as 0.5; non-finite spray, pitchRandom or
    position (and curve values) count as 0. */
struct GrainSettings
{
    float grainMs = 100.0f;   // nominal grain length
    float density = 0.5f;     // 0..1 overlap: 0 grains touch, 1 a hop of a tenth of a grain
    float spray = 0.0f;       // read position moves by up to +-0.3 x spray of the usable range
    float pitchRandom = 0.0f; // each grain transposed by up to +-50 x pitchRandom cents
    float position = 0.0f;    // read position, 0 start .. 1 end of the usable range
    int seed = 0;
};

/** One scheduled grain. */
struct Grain
{
    int sourceStart = 0; // first source sample read
    int length = 0;      // output samples covered
    int destStart = 0;   // first output sample written
    float ratio = 1.0f;  // source samples per output sample (2 = an octave up)
};

/** Grain ratios stay within +-8 octaves, the widest transposition any control asks for. */
inline constexpr float kLowestGrainRatio = 1.0f / 256.0f;
inline constexpr float kHighestGrainRatio = 256.0f;

/** n values (1 - cos(2 pi i / (n - 1))) / 2; empty for n <= 0 or beyond the render budget,
    {1} for n = 1. */
std::vector<float> makeHannWindow(int n);

/** The grains of one cloud: a hop set by the density, two draws per grain (position, then
    pitch), each grain kept inside the source. The read position is settings.position, or the
    curve value at the grain's place in the output when a non-empty curve is given. Empty when
    the grain would be 15 samples or fewer, the source 16 or fewer, or the output empty or
    beyond the render budget. */
std::vector<Grain> scheduleGrains(int sourceLength, int outputLength, const GrainSettings& settings,
                                  double sampleRate, const std::vector<float>* positionCurve);

/** Renders grain clouds. Its only state is the window table of the last grain length, so one
    engine serves one thread at a time. Every render returns the source's channels at exactly
    outputLength samples (empty when that is beyond the render budget; a negative length counts
    as 0) and never reads outside the source. */
class GranularEngine
{
public:
    /** Adds one windowed grain into one channel, less `offset` in every sample it reads; output
        samples outside dest and interpolation points outside the source are skipped. */
    void renderGrain(const Grain& grain, const float* source, int sourceLength, float* dest, int destLength,
                     float offset = 0.0f);

    /** The window-weighted mean of what a grain reads, the offset it would carry: grains of a
        low tone each catch a part of its cycle, and their offsets, a grain or two apart, add up
        to a rumble below hearing. The clouds render every grain without its offset. */
    float grainOffset(const Grain& grain, const float* source, int sourceLength);

    /** A cloud reading around settings.position. */
    juce::AudioBuffer<float> renderCloud(const juce::AudioBuffer<float>& source, int outputLength,
                                         const GrainSettings& settings, double sampleRate);

    /** A cloud whose read position follows the curve over the length of the output (read by
        output position; any number of values). An empty curve behaves as renderCloud. */
    juce::AudioBuffer<float> renderCloudAlongCurve(const juce::AudioBuffer<float>& source, int outputLength,
                                                   const std::vector<float>& positionCurve,
                                                   const GrainSettings& settings, double sampleRate);

    /** A cloud from source samples [regionStart, regionEnd), limited to the source; from the
        whole source when fewer than 64 samples remain. */
    juce::AudioBuffer<float> renderCloudFromRegion(const juce::AudioBuffer<float>& source, int regionStart,
                                                   int regionEnd, int outputLength, const GrainSettings& settings,
                                                   double sampleRate);

    /** One cloud per interval (semitones above midiNote, or above the source's own pitch when
        midiNote is outside 0..127 or sourcePitchHz is not above 20 Hz), each detuned by a random
        amount within +-detuneCents, summed and scaled by 1 / sqrt(interval count). No intervals
        give renderCloud. */
    juce::AudioBuffer<float> renderVoices(const juce::AudioBuffer<float>& source, int outputLength,
                                          const GrainSettings& settings, int midiNote,
                                          const std::vector<int>& intervals, float detuneCents, double sampleRate,
                                          float sourcePitchHz);

private:
    juce::AudioBuffer<float> renderScheduled(const juce::AudioBuffer<float>& source, int outputLength,
                                             const GrainSettings& settings, double sampleRate,
                                             const std::vector<float>* positionCurve);
    void addGrains(const std::vector<Grain>& grains, const juce::AudioBuffer<float>& source,
                   juce::AudioBuffer<float>& output);

    std::vector<float> window;
};
} // namespace orvo
