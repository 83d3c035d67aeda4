/*
 * Resamples audio by trying one engine after another until one fills the whole output.
 * convertSampleRate sizes the result once with convertedLength, lets libsoxr write into it, and on
 * failure clears it and hands the same buffer to the windowed sinc. A result that is missing or
 * holds a sample that is not finite is dropped, and the source goes through the Lagrange path,
 * which allocates its own output. Nothing is kept between calls: each soxr handle lives for one
 * conversion.
 */
#include "dsp/SampleRateConversion.h"

#include "dsp/BufferOps.h"
#include "dsp/Units.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvo
{
namespace
{
constexpr int kSoxrBlock = 1024;
constexpr int kSoxrFlushBlocks = 64;
constexpr int kSincHalfWidth = 32;

using SoxrHandle = std::unique_ptr<soxr, decltype(&soxr_delete)>;

// Very high quality, linear phase, and one thread: the converter already runs inside the
// render workers, so it must not start threads of its own.
SoxrHandle makeSoxr(double fromRate, double toRate, int channels)
{
    // The _S formats mean split channels: soxr gets an array with one pointer per channel, which
    // is why both the input and the output side build pointer vectors.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    SoxrHandle handle(soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime),
                      &soxr_delete);
    if (error != nullptr)
        handle.reset();
    return handle;
}

// Feeds up to `count` samples (per-channel pointers) and appends what comes out to `out` from
// `produced`; returns the input samples taken, or -1 on an error or when nothing moves at all.
// soxr takes only as much input as the room left in `out` calls for, so a block may need
// several calls.
int feedSoxr(soxr* resampler, const std::vector<const void*>& in, int count, juce::AudioBuffer<float>& out,
             int& produced)
{
    // Rebuilt on every call, because `produced` has moved on since the last one and soxr writes
    // from the pointers it is given.
    std::vector<void*> dst(static_cast<size_t>(out.getNumChannels()));
    for (int c = 0; c < out.getNumChannels(); ++c)
        dst[static_cast<size_t>(c)] = out.getWritePointer(c) + produced;
    size_t used = 0, made = 0;
    const soxr_error_t error = soxr_process(resampler, in.data(), static_cast<size_t>(count), &used, dst.data(),
                                            static_cast<size_t>(out.getNumSamples() - produced), &made);
    // No input taken and no output made would repeat forever in the caller's loops, so it counts
    // as a failure.
    if (error != nullptr || (used == 0 && made == 0))
        return -1;
    produced += static_cast<int>(made);
    return static_cast<int>(used);
}

// Windowed-sinc value of one output position of one channel.
float sincSample(const float* x, int length, double pos, double cutoff)
{
    const double base = std::floor(pos);
    // The taps run from floor(pos) - 31 to floor(pos) + 32, cut to the input: pos 10.5 in 100
    // samples uses samples 0 to 42. An empty input gives last = -1 and so returns 0.
    const double first = std::max(base - (kSincHalfWidth - 1), 0.0);
    const double last = std::min(base + kSincHalfWidth, static_cast<double>(length - 1));
    if (first > last)
        return 0.0f;
    double sum = 0.0, weights = 0.0;
    for (int k = static_cast<int>(first); k <= static_cast<int>(last); ++k)
    {
        const double offset = pos - k;
        const double t = std::abs(offset) / kSincHalfWidth;
        // At a whole-numbered pos the last tap lies exactly 32 samples away, on the window's edge,
        // and is skipped.
        if (t >= 1.0)
            continue;
        const double arg = offset * cutoff;
        const double sinc = std::abs(arg) < 1e-12 ? 1.0
                                                  : std::sin(juce::MathConstants<double>::pi * arg)
                                                        / (juce::MathConstants<double>::pi * arg);
        const double window = 0.42 + 0.5 * std::cos(juce::MathConstants<double>::pi * t)
                              + 0.08 * std::cos(2.0 * juce::MathConstants<double>::pi * t);
        const double weight = sinc * cutoff * window;
        sum += x[k] * weight;
        weights += weight;
    }
    // Dividing by the weights actually used also holds the level near the ends of the input, where
    // part of the taps is cut off.
    return std::abs(weights) <= 1e-12 ? 0.0f : static_cast<float>(sum / weights);
}
} // namespace

int convertedLength(int length, double fromRate, double toRate)
{
    if (length <= 0 || !isUsableRate(fromRate) || !isUsableRate(toRate))
        return 0;
    const double quotient = static_cast<double>(length) * toRate / fromRate;
    // Tested before the cast, since converting a double beyond int range is undefined.
    if (!std::isfinite(quotient) || quotient > 2147483647.0)
        return 0;
    // One sample from 48000 to 8000 Hz gives 0.17, which rounds to 0 and is raised to 1, so a
    // non-empty input never vanishes.
    return static_cast<int>(std::max(1LL, std::llround(quotient)));
}

juce::AudioBuffer<float> convertSampleRate(const juce::AudioBuffer<float>& source, double fromRate, double toRate)
{
    const int channels = source.getNumChannels();
    if (channels == 0 || source.getNumSamples() == 0)
        return ownedCopy(source);
    const int length = convertedLength(source.getNumSamples(), fromRate, toRate);
    if (length <= 0 || exceedsRenderBudget(channels, length))
        return {};
    // This comes after the length check, so equal but unusable rates still give an empty buffer.
    // The copy keeps the source's own length.
    if (std::abs(fromRate - toRate) < 1.0)
        return ownedCopy(source);

    juce::AudioBuffer<float> out(channels, length);
    out.clear();
    bool converted = convertWithSoxr(source, out, fromRate, toRate);
    if (!converted)
    {
        // soxr may have written part of the output before it failed.
        out.clear();
        converted = resampleWindowedSinc(source, out, fromRate, toRate);
    }
    if (!converted || !allSamplesFinite(out))
        return resampleLagrange(source, fromRate, toRate);
    return out;
}

bool convertWithSoxr(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out, double fromRate,
                     double toRate)
{
    const int channels = source.getNumChannels();
    if (channels == 0)
        return true;
    if (out.getNumChannels() != channels || out.getNumSamples() <= 0 || !isUsableRate(fromRate)
        || !isUsableRate(toRate))
        return false;
    const SoxrHandle resampler = makeSoxr(fromRate, toRate, channels);
    if (resampler == nullptr)
        return false;

    const int target = out.getNumSamples(), available = source.getNumSamples();
    std::vector<const void*> in(static_cast<size_t>(channels));
    int produced = 0, consumed = 0;
    // A full output also ends the loop, even with input left over.
    while (consumed < available && produced < target)
    {
        for (int c = 0; c < channels; ++c)
            in[static_cast<size_t>(c)] = source.getReadPointer(c) + consumed;
        const int used = feedSoxr(resampler.get(), in, std::min(kSoxrBlock, available - consumed), out, produced);
        if (used < 0)
            return false;
        // Only what soxr really took counts; the rest of the block is offered again through fresh
        // pointers.
        consumed += used;
    }
    // The filter still holds the end of the signal: push it out with silence.
    const std::vector<float> zeros(kSoxrBlock, 0.0f);
    // All channels can point at the same zeros because soxr only reads its input.
    std::fill(in.begin(), in.end(), zeros.data());
    for (int block = 0; block < kSoxrFlushBlocks && produced < target; ++block)
        for (int left = kSoxrBlock; left > 0 && produced < target;)
        {
            const int used = feedSoxr(resampler.get(), in, left, out, produced);
            if (used < 0)
                return false;
            left -= used;
        }
    // A short result is a failure, not a buffer with a silent tail, so the caller moves on to the
    // next engine.
    return produced == target;
}

bool resampleWindowedSinc(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out, double fromRate,
                          double toRate)
{
    if (out.getNumSamples() <= 0 || out.getNumChannels() != source.getNumChannels() || !isUsableRate(fromRate)
        || !isUsableRate(toRate))
        return false;
    const double ratio = fromRate / toRate;
    // Relative to the source's Nyquist frequency: going down from 96000 to 48000 Hz gives 0.5 x
    // 0.96 = 0.48, which removes what the new rate cannot hold; going up gives 0.96.
    const double cutoff = std::min(toRate / fromRate, 1.0) * 0.96;
    const int length = source.getNumSamples();
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const float* x = source.getReadPointer(c);
        float* y = out.getWritePointer(c);
        // Sample centres are aligned, not first samples: at a ratio of 2, output 0 reads position
        // 0.5, midway between inputs 0 and 1.
        for (int j = 0; j < out.getNumSamples(); ++j)
            y[j] = sincSample(x, length, (j + 0.5) * ratio - 0.5, cutoff);
    }
    return true;
}

juce::AudioBuffer<float> resampleLagrange(const juce::AudioBuffer<float>& source, double fromRate, double toRate)
{
    const int channels = source.getNumChannels();
    const int length = convertedLength(source.getNumSamples(), fromRate, toRate);
    juce::AudioBuffer<float> out(channels, length);
    out.clear();
    if (length == 0)
        return out;
    for (int c = 0; c < channels; ++c)
    {
        // A new interpolator per channel, because it remembers its last inputs and would carry one
        // channel's end into the next.
        juce::LagrangeInterpolator interpolator;
        interpolator.process(fromRate / toRate, source.getReadPointer(c), out.getWritePointer(c), length,
                             source.getNumSamples(), 0);
    }
    return out;
}
} // namespace orvo
