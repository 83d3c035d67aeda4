/*
 * Reshapes and measures sound through short-time spectra: band gains and tilt, blurred or smoothed
 * magnitudes, one frozen frame, noise with the source's colour, and summed power spectra. The
 * effects edit interleaved real and imaginary pairs, one pair per bin, and overlap-add the frames
 * back into audio. Blur and smooth share processEveryChannel, which runs a per-channel worker, and
 * tilt only computes gains for applySpectralGains. The effects return new buffers and leave their
 * input alone, while applyGainCurve works in place on the samples. Working memory belongs to each
 * call, so no signal state passes from one call to the next.
 */
#include "dsp/SpectralProcessors.h"

#include "dsp/BufferOps.h"
#include "dsp/FftwRealFft.h"
#include "dsp/Random.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr int gainFrameSize = 1024;
constexpr int smearSize = 2048;
constexpr int smearHop = 512;
// A real signal of 2048 samples has 1025 distinct bins, DC and Nyquist included.
constexpr int smearBins = smearSize / 2 + 1;
// Four frames overlap at this hop (2048 / 512), so at a quarter each their sum stays within the
// range of a single frame.
constexpr float smearGain = 0.25f;
constexpr uint32_t freezePhaseSeed = 0x4F52564Fu;

/** The amount of blur or smooth: 0 (leave the audio alone) unless finite and above 0; at most 1. */
float effectAmount(float amount) noexcept
{
    // NaN and infinity both give 0, so a broken amount switches the effect off instead of turning
    // it fully up.
    return std::isfinite(amount) && amount > 0.0f ? std::min(amount, 1.0f) : 0.0f;
}

/** A silent buffer of the output's size to render into (a negative length counts as 0); an empty
    buffer when that size exceeds the render budget. */
juce::AudioBuffer<float> silentOutput(int channels, int outputLength)
{
    const int length = std::max(outputLength, 0);
    if (exceedsRenderBudget(channels, length))
        return {};
    juce::AudioBuffer<float> result(channels, length);
    result.clear();
    return result;
}

std::vector<float> copyOfChannel(const float* input, int numSamples)
{
    // A missing channel counts as silence of the same length.
    if (input == nullptr)
        return std::vector<float>(static_cast<size_t>(std::max(numSamples, 0)), 0.0f);
    return std::vector<float>(input, input + std::max(numSamples, 0));
}

/** Replaces every bin's magnitude by `newMagnitude[k]`, keeping its phase. */
void setMagnitudes(float* spectrum, const std::vector<float>& phase, const std::vector<float>& newMagnitude)
{
    for (size_t k = 0; k < phase.size(); ++k)
    {
        spectrum[2 * k] = newMagnitude[k] * std::cos(phase[k]);
        spectrum[2 * k + 1] = newMagnitude[k] * std::sin(phase[k]);
    }
}

/** Bins 0 and 1 hold the window's image of DC and of what lies below about 20 Hz at the
    usual rates. The blur leaves them as they are: filled from their neighbours, they would turn
    the sound above them into a rumble below hearing. */
constexpr int dcLobeBins = 2;

void splitPolar(const float* spectrum, std::vector<float>& magnitude, std::vector<float>& phase)
{
    // Both vectors must already have the same size, and the spectrum must hold two floats for each
    // entry. A silent bin gets phase 0, as atan2(0, 0) is 0.
    for (size_t k = 0; k < magnitude.size(); ++k)
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);
        phase[k] = std::atan2(im, re);
    }
}

using ChannelWorker = std::vector<float> (SpectralProcessor::*)(const float*, int, float) const;

juce::AudioBuffer<float> processEveryChannel(const SpectralProcessor& processor, ChannelWorker worker,
                                             const juce::AudioBuffer<float>& input, float amount)
{
    const float limited = effectAmount(amount);
    // An amount of 0 skips the transforms, so the samples come back unchanged rather than rebuilt
    // from frames.
    if (limited == 0.0f)
        return ownedCopy(input);
    juce::AudioBuffer<float> result(input.getNumChannels(), input.getNumSamples());
    result.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const auto processed = (processor.*worker)(input.getReadPointer(c), input.getNumSamples(), limited);
        // The worker's result may differ in length from the channel; whatever it does not cover
        // stays at the cleared 0.
        result.copyFrom(c, 0, processed.data(), std::min(static_cast<int>(processed.size()), input.getNumSamples()));
    }
    return result;
}

/** Average magnitude spectrum of one channel over 2048-point frames at a 512-sample hop; a
    channel shorter than one frame sits in the middle of a single frame. */
std::vector<float> averageMagnitudes(const StftSetup& setup, const float* channel, int n)
{
    std::vector<float> average(smearBins, 0.0f);
    std::vector<float> frame(2 * smearSize);
    // Only whole frames count: 4096 samples give 2048 / 512 + 1 = 5 frames, and a remainder
    // shorter than a hop is not measured. A short channel gives 0 or less here and is raised to
    // one frame.
    const int frames = std::max((n - smearSize) / smearHop + 1, 1);
    for (int i = 0; i < frames; ++i)
    {
        // With n = 1000 the frame starts at -(1048 / 2) = -524, which leaves 524 empty samples on
        // either side.
        const int64_t start = n < smearSize ? -((smearSize - n) / 2) : static_cast<int64_t>(smearHop) * i;
        setup.analyseFrame(channel, n, start, frame.data());
        for (size_t k = 0; k < smearBins; ++k)
            average[k] += std::hypot(frame[2 * k], frame[2 * k + 1]);
    }
    for (auto& m : average)
        m /= static_cast<float>(frames);
    return average;
}
} // namespace

juce::AudioBuffer<float> applySpectralGains(const juce::AudioBuffer<float>& input, const float* gains, float amount)
{
    if (gains == nullptr || !std::isfinite(amount) || amount < 0.01f)
        return ownedCopy(input);

    std::array<float, spectralGainBands> blended {};
    for (int b = 0; b < spectralGainBands; ++b)
    {
        // The amount moves each gain away from 1: a gain of 0.5 at amount 0.5 becomes 0.75.
        // Amounts above 1 exaggerate the gain, and the floor of 0.01 stops it from reaching zero
        // or turning negative, which would flip the phase.
        const float g = std::max((gains[b] - 1.0f) * amount + 1.0f, 0.01f);
        // A NaN gain passes through std::max unchanged, so it is caught here and leaves its band
        // as it was.
        blended[static_cast<size_t>(b)] = std::isfinite(g) ? g : 1.0f;
    }

    // The 1024-point grid: frames from -768 at a 256-sample hop. The Nyquist bin is left as is.
    const StftSetup setup(gainFrameSize);
    juce::AudioBuffer<float> result(input.getNumChannels(), input.getNumSamples());
    result.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const auto filtered = setup.processFrames(input.getReadPointer(c), input.getNumSamples(), [&](int64_t, float* spectrum) {
            for (int b = 0; b < spectralGainBands; ++b)
            {
                // Scaling both parts by the same positive factor changes the magnitude and keeps
                // the phase.
                spectrum[2 * b] *= blended[static_cast<size_t>(b)];
                spectrum[2 * b + 1] *= blended[static_cast<size_t>(b)];
            }
        });
        result.copyFrom(c, 0, filtered.data(), std::min(static_cast<int>(filtered.size()), input.getNumSamples()));
    }
    return result;
}

juce::AudioBuffer<float> applySpectralTilt(const juce::AudioBuffer<float>& input, float tilt, float amount)
{
    if (!std::isfinite(amount) || amount < 0.01f)
        return ownedCopy(input);
    std::array<float, spectralGainBands> gains {};
    // A tilt of 0.5 is flat. A tilt of 1 at full amount gives a slope of 12 dB, from -6 dB in the
    // lowest band to just under +6 dB in the highest; a tilt of 0 mirrors that.
    const float slope = 12.0f * (2.0f * (tilt - 0.5f)) * amount;
    for (int b = 0; b < spectralGainBands; ++b)
    {
        const float db = slope * (static_cast<float>(b) / static_cast<float>(spectralGainBands) - 0.5f);
        gains[static_cast<size_t>(b)] = std::pow(10.0f, db / 20.0f);
    }
    // The amount acts a second time here, as the blend towards 1: at tilt 1 and amount 0.5 the
    // lowest band is -3 dB, a gain of 0.708, which ends up as 0.854.
    return applySpectralGains(input, gains.data(), amount);
}

juce::AudioBuffer<float> smearSpectrum(const juce::AudioBuffer<float>& input, int outputLength, int seed)
{
    auto result = silentOutput(input.getNumChannels(), outputLength);
    const int channels = result.getNumChannels(), length = result.getNumSamples();
    // A result over the render budget has no channels and leaves here empty; an empty input gives
    // silence of the requested length.
    if (channels == 0 || input.getNumSamples() == 0 || length == 0)
        return result;

    const StftSetup setup(smearSize);
    // The colour is taken from the first channel alone and used for all of them.
    const auto average = averageMagnitudes(setup, input.getReadPointer(0), input.getNumSamples());

    // One generator runs on through all channels, so each gets different noise while the same seed
    // repeats the whole result. Changing the order of the loops would change the sound for a given
    // seed.
    auto rng = rnd::makeGenerator(seed);
    std::vector<float> noise(smearSize);
    std::vector<float> frame(2 * smearSize);
    for (int c = 0; c < channels; ++c)
    {
        float* out = result.getWritePointer(c);
        // The first frame starts at 0 and not before it, so the first 1536 samples are covered by
        // fewer than four frames and the sound builds up over them.
        for (int offset = 0; offset < length; offset += smearHop)
        {
            for (auto& u : noise)
                u = rnd::uniform01(rng) * 2.0f - 1.0f;
            setup.analyseFrame(noise.data(), smearSize, 0, frame.data());

            // White noise's phases with the source's average magnitudes.
            for (int k = 0; k < smearBins; ++k)
            {
                float& re = frame[static_cast<size_t>(2 * k)];
                float& im = frame[static_cast<size_t>(2 * k + 1)];
                const float magnitude = std::sqrt(re * re + im * im);
                // Dividing by the noise's own magnitude leaves only its phase; the threshold
                // avoids a division by almost nothing.
                const float scale = magnitude > 1e-10f ? average[static_cast<size_t>(k)] / magnitude : 0.0f;
                re *= scale;
                im *= scale;
            }
            // Noise with the source's colour, but no offset: a DC bin of random sign in every
            // frame would be a rumble below hearing.
            frame[0] = 0.0f;
            frame[1] = 0.0f;
            // The Nyquist bin of a real signal has no imaginary part either.
            frame[2 * (smearBins - 1) + 1] = 0.0f;

            setup.fft->performRealOnlyInverseTransform(frame.data());
            // The new magnitudes no longer fit the analysis window, so the frame's ends are
            // tapered again before it is added to its neighbours.
            setup.window->multiplyWithWindowingTable(frame.data(), smearSize);
            // Frames near the end are cut off at the buffer's length.
            const int count = std::min(smearSize, length - offset);
            for (int j = 0; j < count; ++j)
                out[offset + j] += smearGain * frame[static_cast<size_t>(j)];
        }
    }
    return result;
}

std::vector<double> spanPowerSpectrum(const juce::AudioBuffer<float>& buffer, int start, int count, int order)
{
    FftwRealFft fft(order);
    const int n = fft.size();
    std::vector<float> window(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        window[static_cast<size_t>(k)] = 0.5f - 0.5f * std::cos(twoPi * static_cast<float>(k) / static_cast<float>(n));
    std::vector<double> power(static_cast<size_t>(fft.bins()), 0.0);
    const int from = std::clamp(start, 0, buffer.getNumSamples());
    // Added in 64 bits because start + count can overflow an int. The end is counted from the
    // original start: start -100 and count 300 cover samples 0 to 199. A negative count gives an
    // empty span.
    const int end = static_cast<int>(std::clamp<int64_t>(int64_t { start } + count, from, buffer.getNumSamples()));
    // The first frame always runs, padded with zeros if the span is short. A later one runs only
    // when more than half of it lies inside: with n = 4096 and a span of 5000 samples, frames
    // start at 0 and 2048 but not at 4096.
    for (int frame = from; frame == from || frame + n / 2 < end; frame += n / 2)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer(c);
            for (int k = 0; k < n; ++k)
                fft.samples()[k] = frame + k < end ? x[frame + k] * window[static_cast<size_t>(k)] : 0.0f;
            fft.forward();
            // Power is summed over frames and channels without averaging, so it grows with the
            // span's length; the shape is comparable between spans, the absolute values are not.
            for (int b = 0; b < fft.bins(); ++b)
                power[static_cast<size_t>(b)] += std::norm(fft.spectrum()[b]);
        }
    return power;
}

double spectralCentroidHz(const juce::AudioBuffer<float>& buffer, int start, int count, double sampleRate)
{
    const auto power = spanPowerSpectrum(buffer, start, count, 12);
    // The last bin is Nyquist, so size - 1 bins cover half the sample rate: 2049 bins at 48000 Hz
    // are about 11.7 Hz apart.
    const double binHz = sampleRate / (2.0 * static_cast<double>(power.size() - 1));
    double weighted = 0.0, total = 0.0;
    for (size_t b = 0; b < power.size(); ++b)
    {
        weighted += power[b] * static_cast<double>(b) * binHz;
        total += power[b];
    }
    // Silence has no centroid; 0 stands in for 0 / 0.
    return total > 0.0 ? weighted / total : 0.0;
}

void applyGainCurve(juce::AudioBuffer<float>& buffer, const std::vector<float>& curve)
{
    if (curve.empty() || buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
        return;
    // Sample j takes the curve entry at the same relative position, floor(j (size - 1) / (n - 1)),
    // computed exactly in 64 bits so the last sample alone reaches the last entry.
    const int n = buffer.getNumSamples();
    // At least 1, so a buffer of one sample takes the first entry instead of dividing by zero.
    const int64_t span = std::max(n - 1, 1);
    const int64_t lastEntry = static_cast<int64_t>(curve.size()) - 1;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* samples = buffer.getWritePointer(c);
        for (int j = 0; j < n; ++j)
        {
            // With 5 entries and 9 samples, sample 3 takes entry 3 x 4 / 8 = 1 and sample 8 takes
            // entry 4.
            const int64_t index = std::min(static_cast<int64_t>(j) * lastEntry / span, lastEntry);
            samples[j] *= curve[static_cast<size_t>(index)];
        }
    }
}

juce::AudioBuffer<float> SpectralProcessor::blur(const juce::AudioBuffer<float>& input, float amount) const
{
    return processEveryChannel(*this, &SpectralProcessor::blurChannel, input, amount);
}

juce::AudioBuffer<float> SpectralProcessor::smooth(const juce::AudioBuffer<float>& input, float amount) const
{
    return processEveryChannel(*this, &SpectralProcessor::smoothChannel, input, amount);
}

std::vector<float> SpectralProcessor::blurChannel(const float* input, int numSamples, float amount) const
{
    const float limited = effectAmount(amount);
    if (limited == 0.0f)
        return copyOfChannel(input, numSamples);

    // The radius runs from 1 bin at the smallest amounts over 16 at 0.5 to 31 at 1. It is never 0,
    // which the kernel divides by.
    const int radius = static_cast<int>(30.0f * limited + 1.0f);
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    // A bell curve with weight 1 in the middle and exp(-2), about 0.14, at the radius.
    for (int i = -radius; i <= radius; ++i)
        kernel[static_cast<size_t>(i + radius)] = std::exp(-2.0f * static_cast<float>(i * i) / static_cast<float>(radius * radius));

    const auto bins = static_cast<size_t>(grid().bins());
    // Allocated once and overwritten in each frame. `blurred` is separate from `magnitude` because
    // later bins still need the unblurred values of their neighbours.
    std::vector<float> magnitude(bins), phase(bins), blurred(bins);
    return processFrames(input, numSamples, [&](int64_t, float* spectrum) {
        splitPolar(spectrum, magnitude, phase);
        std::copy_n(magnitude.begin(), std::min<size_t>(dcLobeBins, bins), blurred.begin());
        for (int k = dcLobeBins; k < static_cast<int>(bins); ++k)
        {
            // Only neighbours inside the spectrum count, so the edges keep their level.
            const int from = std::max(-radius, -k);
            // Near the edges the range shrinks: bin 5 with a radius of 16 starts at offset -5.
            // Bins 0 and 1, though not blurred themselves, still count as neighbours of the bins
            // above them.
            const int to = std::min(radius, static_cast<int>(bins) - 1 - k);
            float sum = 0.0f;
            float weight = 0.0f;
            for (int i = from; i <= to; ++i)
            {
                sum += kernel[static_cast<size_t>(i + radius)] * magnitude[static_cast<size_t>(k + i)];
                weight += kernel[static_cast<size_t>(i + radius)];
            }
            blurred[static_cast<size_t>(k)] = weight > 0.0f ? sum / weight : 0.0f;
        }
        setMagnitudes(spectrum, phase, blurred);
    });
}

std::vector<float> SpectralProcessor::smoothChannel(const float* input, int numSamples, float amount) const
{
    const float limited = effectAmount(amount);
    if (limited == 0.0f)
        return copyOfChannel(input, numSamples);

    // From just over 0.5 up to 0.99 and never 1, at which the state would stop following the
    // input.
    const float coefficient = 0.5f + 0.49f * limited;
    const auto bins = static_cast<size_t>(grid().bins());
    // `state` carries each bin's smoothed magnitude from one frame to the next, so it must live
    // outside the callback and the frames must come in time order. It starts at 0, so the sound
    // fades in: at 0.99 the first frame gets only 1% of its magnitude.
    std::vector<float> magnitude(bins), phase(bins), state(bins, 0.0f);
    return processFrames(input, numSamples, [&](int64_t, float* spectrum) {
        splitPolar(spectrum, magnitude, phase);
        for (size_t k = 0; k < bins; ++k)
            state[k] = (1.0f - coefficient) * magnitude[k] + coefficient * state[k];
        // Only the magnitudes lag behind; the phases are those of the current frame.
        setMagnitudes(spectrum, phase, state);
    });
}

juce::AudioBuffer<float> SpectralProcessor::freeze(const juce::AudioBuffer<float>& input, int outputLength,
                                                   float position) const
{
    auto result = silentOutput(input.getNumChannels(), outputLength);
    const int length = result.getNumSamples();
    for (int c = 0; c < result.getNumChannels(); ++c)
    {
        // All channels use the same position, so they freeze the same moment.
        const auto frozen = freezeChannel(input.getReadPointer(c), input.getNumSamples(), length, position);
        result.copyFrom(c, 0, frozen.data(), std::min(static_cast<int>(frozen.size()), length));
    }
    return result;
}

std::vector<float> SpectralProcessor::freezeChannel(const float* input, int numSamples, int outputLength,
                                                    float position) const
{
    if (exceedsRenderBudget(1, outputLength))
        return {};
    std::vector<float> y(static_cast<size_t>(std::max(outputLength, 0)), 0.0f);
    if (input == nullptr || numSamples < 1 || outputLength < 1)
        return y;

    const StftGrid g = grid();
    const int bins = g.bins();
    const float p = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
    // The position spans only the starts at which a whole frame fits: 10000 samples, a frame size
    // of 2048 and position 0.5 give 3976. A shorter input starts at 0.
    const float startSample = p * static_cast<float>(std::max(numSamples - g.size, 0));
    const auto start = static_cast<int64_t>(std::nearbyint(startSample)); // ties to even

    std::vector<float> frame(static_cast<size_t>(2 * g.size));
    analyseFrame(input, numSamples, start, frame.data());
    std::vector<float> magnitude(static_cast<size_t>(bins));
    // Only the magnitudes are kept; the source's phases give way to the random ones below.
    for (int k = 0; k < bins; ++k)
        magnitude[static_cast<size_t>(k)] = std::hypot(frame[static_cast<size_t>(2 * k)], frame[static_cast<size_t>(2 * k + 1)]);
    // A sustained spectrum holds no offset: the DC bin under a fixed random phase would be a
    // constant DC over the whole output.
    magnitude[0] = 0.0f;

    // A fixed seed: every channel and every call starts from the same phases.
    std::mt19937 rng(freezePhaseSeed);
    std::vector<float> phase(static_cast<size_t>(bins));
    for (auto& ph : phase)
        ph = rnd::uniform01(rng) * twoPi - pi;

    std::vector<float> z(y.size(), 0.0f);
    // Starting at hop - size, before the output, gives sample 0 as many overlapping frames as
    // later samples, so the sound does not fade in.
    for (int64_t frameStart = g.hop - g.size; frameStart < outputLength; frameStart += g.hop)
    {
        // The loop below sets only the first `bins` pairs, so the rest must be cleared of what the
        // analysis or an earlier frame left there.
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int k = 0; k < bins; ++k)
        {
            const auto i = static_cast<size_t>(k);
            frame[2 * i] = magnitude[i] * std::cos(phase[i]);
            // DC and Nyquist must be purely real for the frame to be a real signal.
            frame[2 * i + 1] = (k == 0 || k == bins - 1) ? 0.0f : magnitude[i] * std::sin(phase[i]);
            // Advance as a sinusoid at the bin's centre does over one hop.
            const float advance = twoPi * static_cast<float>(static_cast<int64_t>(k) * g.hop) / static_cast<float>(g.size);
            // Wrapping to within half a turn of 0 keeps the phase small, so float precision does
            // not fade over a long output.
            phase[i] = std::remainder(advance + phase[i], twoPi);
        }
        overlapAddFrame(frame.data(), frameStart, y.data(), z.data(), outputLength);
    }
    // Dividing by what the frames summed up in z evens out their overlap. Where z is almost 0 the
    // sample stays as it is, since dividing would blow it up.
    for (size_t i = 0; i < y.size(); ++i)
        if (z[i] > 1e-8f)
            y[i] /= z[i];
    return y;
}
} // namespace orvo
