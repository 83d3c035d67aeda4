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

/** The cutoff that takes an offset, and what lies a few hertz above it, off a sound. */
inline constexpr double dcCutHz = 5.0;

/** Where hearing ends: what lies below moves a speaker and a limiter without being heard. */
inline constexpr double hearingFloorHz = 20.0;

/** A second-order high-pass for one channel, a sample at a time, in double precision so that
    cutoffs of a few hertz stay exact; Butterworth at the default Q. */
class SubsonicFilter
{
public:
    SubsonicFilter(double cutoffHz, double sampleRate, double q = 0.7071067811865476) noexcept;

    float process(float x) noexcept
    {
        const double in = x;
        const double y = b0 * (in - 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
        x2 = x1, x1 = in, y2 = y1, y1 = y;
        return static_cast<float>(y);
    }

private:
    double b0 = 1.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** Removes DC and what lies far below hearing, in place: a second-order Butterworth high-pass at
    cutoffHz, computed in double precision. A loop is filtered as a loop: the filter first runs
    once over it to take on the state its own end leaves, then again from that state, so the
    result joins its end to its start the way the loop does. */
void cutSubsonic(juce::AudioBuffer<float>& buffer, double sampleRate, double cutoffHz, bool loop);

/** Removes what lies below hearing, in place, as cutSubsonic does but with a fourth-order
    Butterworth high-pass at hearingFloorHz: 10 dB down at 15 Hz, 24 dB at 10 Hz, under 0.2 dB at
    30 Hz. A loop is filtered as a loop. */
void cutInfrasound(juce::AudioBuffer<float>& buffer, double sampleRate, bool loop);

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
