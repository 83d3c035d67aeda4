#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Multichannel biquad filtering (low-pass, high-pass, band-pass) with fixed or swept cutoff.
namespace orvo
{
/** Filter type codes of FilterSettings::type; any other value passes the signal unchanged. */
enum FilterType : int
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2
};

/** One fixed filter: type, cutoff (centre for band-pass) in Hz and quality factor. */
struct FilterSettings
{
    int type = LowPass;
    float cutoffHz = 1000.0f;
    float q = 0.707f;
};

/** Biquad coefficients already divided by a0; the default is the identity. */
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

/** RBJ cookbook low-, high- or band-pass (0 dB peak) in single precision; bad values fall back
    to 44100 Hz, 1000 Hz and Q 0.707, the cutoff is clamped to 1..0.48 x rate and Q to 0.1..20. */
BiquadCoefficients designBiquad(int type, float cutoffHz, float q, double sampleRate);

/** Direct-form-I biquad over every channel of a buffer. */
class BiquadFilter
{
public:
    /** Filters with fixed settings; the per-channel state carries over to the next call. */
    juce::AudioBuffer<float> process(const juce::AudioBuffer<float>& source, const FilterSettings& settings,
                                     double sampleRate);

    /** Filters from a zeroed state with the cutoff following the curve along the buffer,
        updated every 32 samples; an empty curve returns a copy. */
    juce::AudioBuffer<float> processSwept(const juce::AudioBuffer<float>& source, const std::vector<float>& cutoffCurve,
                                          int type, float q, double sampleRate);

private:
    struct State
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    std::vector<State> states;
};
} // namespace orvo
