/*
 * Runs second-order recursive filters over the channels of a buffer, in two families. The in-place
 * high-passes chain double-precision sections and can warm up on a loop before writing. The
 * general biquad designs single-precision coefficients, then applies them to a new buffer, either
 * once for the whole length or anew for each short block of a sweep. Its per-channel state lives
 * in the filter object, so consecutive fixed-setting calls continue one stream and must come in
 * stream order.
 */
#include "dsp/Filters.h"

#include "dsp/BufferOps.h"
#include "dsp/Units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvo
{
namespace
{
constexpr int kSweepBlock = 32;

// The floor of 100 Hz also keeps the cutoff clamps below valid: at that rate their upper bounds
// are 48 and 49 Hz, still above the lower bounds of 1 and 20 Hz.
double filterRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= 100.0 ? sampleRate : 44100.0;
}

// State is a template parameter because the type passed in is a private member of BiquadFilter and
// cannot be named here.
template <typename State>
void filterRun(const float* in, float* out, int count, const BiquadCoefficients& k, State& s)
{
    for (int i = 0; i < count; ++i)
    {
        const float x = in[i];
        const float y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2;
        // The older values must be shifted before the newer ones are overwritten, or both delays
        // would hold the same sample.
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        out[i] = y;
    }
}
} // namespace

SubsonicFilter::SubsonicFilter(double cutoffHz, double sampleRate, double q) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * cutoffHz / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w), a0 = 1.0 + alpha;
    // The other two numerator coefficients are -2 * b0 and b0, so process() needs only this one;
    // for a constant input its in - 2 * x1 + x2 is 0, which removes DC.
    b0 = (1.0 + c) * 0.5 / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

namespace
{
/** High-passes every channel through second-order sections in series, one per Q. A loop first
    runs through them once, so that they start from the state its own end leaves. */
template <size_t sections>
void highPassInPlace(juce::AudioBuffer<float>& buffer, double sampleRate, double cutoffHz, bool loop,
                     const std::array<double, sections>& qs)
{
    const int length = buffer.getNumSamples();
    // The cutoff tests are negated so that a NaN cutoff leaves the buffer untouched as well.
    if (length == 0 || buffer.hasBeenCleared() || !isUsableRate(sampleRate) || !(cutoffHz > 0.0)
        || !(cutoffHz < 0.25 * sampleRate))
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // The sections are built per channel, so each channel starts from zero state.
        std::vector<SubsonicFilter> cut;
        for (const double q : qs)
            cut.emplace_back(cutoffHz, sampleRate, q);
        const auto filtered = [&cut](float x) {
            for (auto& section : cut)
                x = section.process(x);
            return x;
        };
        float* x = buffer.getWritePointer(c);
        // This pass drops its output and leaves x unchanged; only the state held in cut carries
        // into the second pass.
        if (loop)
            for (int i = 0; i < length; ++i)
                filtered(x[i]);
        for (int i = 0; i < length; ++i)
            x[i] = filtered(x[i]);
    }
}
} // namespace

void cutSubsonic(juce::AudioBuffer<float>& buffer, double sampleRate, double cutoffHz, bool loop)
{
    highPassInPlace<1>(buffer, sampleRate, cutoffHz, loop, { 0.7071067811865476 });
}

void cutInfrasound(juce::AudioBuffer<float>& buffer, double sampleRate, bool loop)
{
    // The two sections of a fourth-order Butterworth: Q = 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)).
    highPassInPlace<2>(buffer, sampleRate, hearingFloorHz, loop, { 0.5411961001461970, 1.3065629648763766 });
}

BiquadCoefficients designBiquad(int type, float cutoffHz, float q, double sampleRate)
{
    BiquadCoefficients k;
    if (type != LowPass && type != HighPass && type != BandPass)
        return k;
    const float rate = static_cast<float>(filterRate(sampleRate));
    // Staying below half the rate keeps sin(w), and with it alpha, above 0; at alpha = 0 the
    // filter would no longer decay.
    const float cutoff = std::clamp(finiteOr(cutoffHz, 1000.0f), 1.0f, 0.48f * rate);
    const float quality = std::clamp(finiteOr(q, 0.707f), 0.1f, 20.0f);
    const float w = cutoff * 6.2831855f / rate;
    const float c = std::cos(w);
    const float alpha = std::sin(w) / (2.0f * quality);
    const float a0 = 1.0f + alpha;
    if (type == LowPass)
    {
        // At DC the numerator and denominator both sum to 2 * (1 - c) / a0, so the pass band has
        // unit gain.
        k.b0 = k.b2 = (1.0f - c) * 0.5f / a0;
        k.b1 = (1.0f - c) / a0;
    }
    else if (type == HighPass)
    {
        k.b0 = k.b2 = (1.0f + c) * 0.5f / a0;
        k.b1 = -(1.0f + c) / a0;
    }
    else
    {
        k.b0 = alpha / a0;
        k.b1 = 0.0f;
        k.b2 = -alpha / a0;
    }
    k.a1 = -2.0f * c / a0;
    k.a2 = (1.0f - alpha) / a0;
    return k;
}

juce::AudioBuffer<float> BiquadFilter::process(const juce::AudioBuffer<float>& source, const FilterSettings& settings,
                                               double sampleRate)
{
    const BiquadCoefficients k = designBiquad(settings.type, settings.cutoffHz, settings.q, sampleRate);
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    // Resizing keeps the state of the channels already there, and added channels start from zero.
    states.resize(static_cast<size_t>(channels));
    juce::AudioBuffer<float> out(channels, length);
    for (int c = 0; c < channels; ++c)
        filterRun(source.getReadPointer(c), out.getWritePointer(c), length, k, states[static_cast<size_t>(c)]);
    return out;
}

juce::AudioBuffer<float> BiquadFilter::processSwept(const juce::AudioBuffer<float>& source,
                                                    const std::vector<float>& cutoffCurve, int type, float q,
                                                    double sampleRate)
{
    if (cutoffCurve.empty())
        return ownedCopy(source);
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    // Any state left by process() is dropped here, and the state at the end of the sweep stays for
    // a later process() call.
    states.assign(static_cast<size_t>(channels), State {});
    const double rate = filterRate(sampleRate);
    juce::AudioBuffer<float> out(channels, length);
    // Blocks form the outer loop so that all channels share one design per block; 100 samples run
    // as 32, 32, 32 and 4, with the state carried across.
    for (int start = 0; start < length; start += kSweepBlock)
    {
        const float cutoff = std::clamp(curveValueAt(cutoffCurve, start, length), 20.0f, static_cast<float>(0.49 * rate));
        const BiquadCoefficients k = designBiquad(type, cutoff, q, rate);
        const int count = std::min(kSweepBlock, length - start);
        for (int c = 0; c < channels; ++c)
            filterRun(source.getReadPointer(c) + start, out.getWritePointer(c) + start, count, k,
                      states[static_cast<size_t>(c)]);
    }
    return out;
}
} // namespace orvo
