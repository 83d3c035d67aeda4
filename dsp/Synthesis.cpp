#include "dsp/Synthesis.h"

#include "dsp/BufferOps.h"
#include "dsp/Random.h"
#include "dsp/FftwRealFft.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace orvo
{
namespace
{
constexpr int numPadHarmonics = 16;

float waveAt(int waveform, float phase)
{
    if (waveform == 0)
        return std::sin(juce::MathConstants<float>::twoPi * phase);
    // Triangle 0 -> 1 -> -1 -> 0 over one cycle.
    const float t = 4.0f * phase;
    if (phase < 0.25f)
        return t;
    return phase < 0.75f ? 2.0f - t : t - 4.0f;
}

/** Quadratic attack over the first `attack` samples and quadratic release over the last
    `release` of `count`, ending on 0. */
float sweepEnvelope(int i, int count, int attack, int release)
{
    if (i < attack)
    {
        const float a = static_cast<float>(i) / static_cast<float>(attack);
        return a * a;
    }
    if (release >= 1 && i >= count - release)
    {
        const float v = release == 1 ? 1.0f
                                     : static_cast<float>(i - (count - release)) / static_cast<float>(release - 1);
        return (1.0f - v) * (1.0f - v);
    }
    return 1.0f;
}

/** The harmonic amplitudes scaled to a largest of 1; 1/h when none is positive. Values that
    are not finite count as 0. */
std::array<float, numPadHarmonics> normalisedHarmonics(const std::array<float, numPadHarmonics>& harmonics)
{
    std::array<float, numPadHarmonics> amplitudes {};
    float largest = 0.0f;
    for (size_t h = 0; h < amplitudes.size(); ++h)
    {
        amplitudes[h] = finiteOr(harmonics[h], 0.0f);
        largest = std::max(largest, amplitudes[h]);
    }
    if (largest < 1e-6f)
    {
        for (size_t h = 0; h < amplitudes.size(); ++h)
            amplitudes[h] = 1.0f / static_cast<float>(h + 1);
        largest = 1.0f;
    }
    for (auto& a : amplitudes)
        a /= largest;
    return amplitudes;
}

/** A bin index limited to lo..hi, truncated toward zero first; the value is never NaN here. */
int limitedBin(double bin, int lo, int hi)
{
    return static_cast<int>(std::clamp(std::trunc(bin), static_cast<double>(lo), static_cast<double>(hi)));
}

/** Magnitudes of bins 0..half-1: a Gaussian band per harmonic whose width in Hz grows as
    h^bandwidthScale. The profile is not divided by its width, so wide bands carry more energy;
    only bins within four widths of a harmonic are touched. */
std::vector<float> padSpectrum(const PadSynthSettings& s, int half, double sampleRate, double binHz)
{
    std::vector<float> spectrum(static_cast<size_t>(half), 0.0f);
    const auto amplitudes = normalisedHarmonics(s.harmonics);
    const double widthRatio = std::pow(2.0, static_cast<double>(s.bandwidthCents) / 1200.0) - 1.0;
    for (int h = 1; h <= numPadHarmonics; ++h)
    {
        const float a = amplitudes[static_cast<size_t>(h - 1)];
        if (a < 1e-4f)
            continue;
        const double fh = static_cast<double>(s.fundamentalHz) * h;
        if (fh >= sampleRate / 2.0)
            break; // no higher harmonic fits either
        double width = std::pow(static_cast<double>(h), static_cast<double>(s.bandwidthScale) - 1.0) * fh * widthRatio;
        if (!(width >= binHz))
            width = binHz;
        const int lo = limitedBin((fh - 4.0 * width) / binHz, 1, half);
        const int hi = std::min(limitedBin((fh + 4.0 * width) / binHz, 0, half) + 1, half - 1);
        for (int i = lo; i <= hi; ++i)
        {
            const double x = (i * binHz - fh) / width;
            spectrum[static_cast<size_t>(i)] += static_cast<float>(std::exp(-x * x)) * a;
        }
    }
    return spectrum;
}

/** One period of channel c in fft.samples(): the spectrum with a random phase per sounding bin
    (a silent bin takes no draw), one inverse transform, scaled to an RMS of 0.25 unless silent. */
void padTableChannel(const std::vector<float>& spectrum, int channel, int seed, FftwRealFft& fft)
{
    std::complex<float>* bins = fft.spectrum();
    std::fill_n(bins, fft.bins(), std::complex<float> {});
    // Unsigned arithmetic: every seed gives a defined state, the same as the signed product
    // wherever that one was defined.
    rnd::Lcg48 lcg(static_cast<uint64_t>(channel) * 15485863u + static_cast<uint64_t>(static_cast<int64_t>(seed)) * 6151u);
    for (size_t i = 1; i < spectrum.size(); ++i)
    {
        if (!(spectrum[i] > 0.0f))
            continue;
        const float phase = lcg.nextPhase();
        bins[i] = { std::cos(phase) * spectrum[i], std::sin(phase) * spectrum[i] };
    }
    fft.inverse();
    const float rms = rmsOfSamples(fft.samples(), fft.size());
    if (rms > 1e-9f)
        juce::FloatVectorOperations::multiply(fft.samples(), 0.25f / rms, fft.size());
}
} // namespace

juce::AudioBuffer<float> renderToneSweep(int length, double sampleRate, const ToneSweepSettings& s)
{
    juce::AudioBuffer<float> out(1, std::max(length, 0));
    out.clear();
    const bool finiteSettings = std::isfinite(s.startHz) && std::isfinite(s.endHz) && std::isfinite(s.level)
                                && std::isfinite(s.curve);
    if (!isUsableRate(sampleRate) || (s.waveform != 0 && s.waveform != 1) || !finiteSettings)
        return out;
    const int count = std::min(out.getNumSamples(), msToSamples(s.durationMs, sampleRate));
    const int attack = std::min(msToSamples(s.attackMs, sampleRate), count / 2);
    const int release = std::min(msToSamples(s.releaseMs, sampleRate), count - attack);
    if (count <= 0)
        return out;

    float* y = out.getWritePointer(0);
    const float lastIndex = static_cast<float>(std::max(count - 1, 1));
    const float rate = static_cast<float>(sampleRate);
    float phase = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // Limited to 0..1 so that a curve of 0 or below cannot make the frequency infinite.
        const float p = std::clamp(std::pow(static_cast<float>(i) / lastIndex, s.curve), 0.0f, 1.0f);
        const float frequency = s.startHz + p * (s.endHz - s.startHz);
        y[i] = waveAt(s.waveform, phase) * sweepEnvelope(i, count, attack, release) * s.level;
        phase += frequency / rate;
        phase -= std::floor(phase); // one cycle back for audio frequencies, any number beyond
    }
    return out;
}

SubDropRange subDropRange(int rootNote, float dropSemitones) noexcept
{
    const float octaveDown = 0.5f * 440.0f * std::pow(2.0f, (static_cast<float>(rootNote) - 69.0f) / 12.0f);
    SubDropRange range;
    range.startHz = std::clamp(octaveDown, 20.0f, 150.0f);
    // From the limited start, so that a high root still drops by the asked interval.
    const float end = range.startHz * std::pow(2.0f, -dropSemitones / 12.0f);
    range.endHz = end <= range.startHz ? std::max(end, 15.0f) : range.startHz;
    return range;
}

juce::AudioBuffer<float> renderSubDrop(int length, double sampleRate, int rootNote, float dropSemitones,
                                       const ToneSweepSettings& base)
{
    ToneSweepSettings settings = base;
    const auto range = subDropRange(rootNote, dropSemitones);
    settings.startHz = range.startHz;
    settings.endHz = range.endHz;
    return renderToneSweep(length, sampleRate, settings);
}

int foldIntoSubRange(int note) noexcept
{
    const int64_t n = note;
    if (n > 48)
        return static_cast<int>(n - 12 * ((n - 48 + 11) / 12));
    if (n < 24)
        return static_cast<int>(n + 12 * ((24 - n + 11) / 12));
    return note;
}

juce::AudioBuffer<float> renderPadSynth(int length, double sampleRate, const PadSynthSettings& s)
{
    if (length < 1 || !isUsableRate(sampleRate) || !(s.fundamentalHz >= 20.0f) || s.channels < 1)
        return {};
    const int channels = std::min(s.channels, 2);
    if (exceedsRenderBudget(channels, length))
        return {};

    const int order = padTableOrder(length);
    const int size = 1 << order, half = size / 2;
    const auto spectrum = padSpectrum(s, half, sampleRate, sampleRate / size);

    FftwRealFft fft(order);
    juce::AudioBuffer<float> pad(channels, length);
    for (int c = 0; c < channels; ++c)
    {
        padTableChannel(spectrum, c, s.seed, fft);
        // The table is periodic, so a pad longer than it repeats without a seam.
        for (int start = 0; start < length; start += size)
            pad.copyFrom(c, start, fft.samples(), std::min(size, length - start));
    }
    return pad;
}

int padTableOrder(int length) noexcept
{
    for (int order = 16; order <= 21; ++order)
        if ((int64_t { 1 } << order) >= length)
            return order;
    return 21;
}

float rmsOfSamples(const float* values, int count)
{
    if (count < 1)
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return static_cast<float>(std::sqrt(sum / count));
}
} // namespace orvo
