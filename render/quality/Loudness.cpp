#include "render/quality/Loudness.h"

#include "dsp/Units.h"
#include "model/Records.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orvo
{
namespace
{
constexpr float notMeasured = -100.0f;
constexpr float meterFloor = -99.0f; // a meter figure at or below this means "no signal"

bool isMeasurableRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= 1000.0 && sampleRate <= 768000.0;
}

float finiteOrZero(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

/** Loudness of a mean square taken over all channels: BS.1770 sums the channels' mean squares,
    so a stereo buffer reads 3 dB above one of its channels alone. */
float summedChannelLoudness(double meanSquare, int channels)
{
    return loudnessFromMeanSquare(meanSquare * channels);
}

/** The 400 ms blocks at 100 ms hops, with the absolute (-70) and relative (-10) gates of
    BS.1770 but without its frequency weighting; the whole buffer's level when no block passes. */
float gatedUnweightedLoudness(const juce::AudioBuffer<float>& buffer, double sampleRate, double wholeMeanSquare)
{
    const int channels = buffer.getNumChannels();
    const int64_t samples = buffer.getNumSamples();
    const int64_t block = std::max(1, truncateSamples(0.4 * sampleRate));
    const int64_t hop = std::max(1, truncateSamples(0.1 * sampleRate));
    std::vector<double> passing;
    for (int64_t start = 0; start + block <= samples; start += hop)
    {
        const double meanSquare = blockMeanSquare(buffer, static_cast<int>(start), static_cast<int>(block)) * channels;
        if (meanSquare > 1e-14 && loudnessFromMeanSquare(meanSquare) > -70.0f)
            passing.push_back(meanSquare);
    }
    const float whole = summedChannelLoudness(wholeMeanSquare, channels);
    if (passing.empty())
        return whole;

    double sum = 0.0;
    for (const double meanSquare : passing)
        sum += meanSquare;
    const float relativeGate = loudnessFromMeanSquare(sum / static_cast<double>(passing.size())) - 10.0f;
    double gatedSum = 0.0;
    size_t gated = 0;
    for (const double meanSquare : passing)
        if (loudnessFromMeanSquare(meanSquare) >= relativeGate)
            gatedSum += meanSquare, ++gated;
    return gated == 0 ? whole : loudnessFromMeanSquare(gatedSum / static_cast<double>(gated));
}

struct MeterRelease
{
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterRelease>;

/** A meter figure above the floor: anything else (-inf under 400 ms, -HUGE_VAL for silence)
    leaves the estimate in place. */
bool isMeterFigure(double value)
{
    return std::isfinite(value) && value > meterFloor;
}

/** Feeds every frame in chunks of 4096 through one interleaving array; the loudest short-term
    figure seen after any chunk when asked to follow it (-inf when none or not followed), or
    nothing when the meter refused a chunk. */
std::optional<double> feedMeter(ebur128_state* meter, const juce::AudioBuffer<float>& buffer, bool followShortTerm)
{
    constexpr int64_t chunk = 4096;
    const int channels = buffer.getNumChannels();
    const int64_t samples = buffer.getNumSamples();
    std::vector<float> interleaved(static_cast<size_t>(channels * chunk));
    double loudest = -std::numeric_limits<double>::infinity();
    for (int64_t start = 0; start < samples; start += chunk)
    {
        const int64_t frames = std::min(chunk, samples - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer(c) + start;
            for (int64_t i = 0; i < frames; ++i)
                interleaved[static_cast<size_t>(i * channels + c)] = finiteOrZero(x[i]);
        }
        if (ebur128_add_frames_float(meter, interleaved.data(), static_cast<size_t>(frames)) != EBUR128_SUCCESS)
            return std::nullopt;
        double shortTerm = 0.0;
        if (followShortTerm && ebur128_loudness_shortterm(meter, &shortTerm) == EBUR128_SUCCESS && shortTerm > loudest)
            loudest = shortTerm;
    }
    return loudest;
}

/** The largest true peak of all channels as an amplitude; NaN unless every channel has one. */
double meteredTruePeak(ebur128_state* meter, int channels)
{
    double largest = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        if (ebur128_true_peak(meter, static_cast<unsigned int>(c), &peak) != EBUR128_SUCCESS || !std::isfinite(peak)
            || peak < 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        largest = std::max(largest, peak);
    }
    return largest;
}
} // namespace

float loudnessFromMeanSquare(double meanSquare) noexcept
{
    return meanSquare > 1e-14 ? static_cast<float>(10.0 * std::log10(meanSquare) - 0.691) : notMeasured;
}

LoudnessMeasurement measureLoudness(const juce::AudioBuffer<float>& buffer, double sampleRate, LoudnessFigures figures)
{
    LoudnessMeasurement m;
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    if (channels <= 0 || samples <= 0 || !isMeasurableRate(sampleRate))
        return m;

    double sumOfSquares = 0.0;
    float samplePeak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < samples; ++i)
        {
            const float v = finiteOrZero(x[i]);
            sumOfSquares += static_cast<double>(v) * static_cast<double>(v);
            samplePeak = std::max(samplePeak, std::abs(v));
        }
    }
    const double meanSquare = sumOfSquares / (static_cast<double>(channels) * static_cast<double>(samples));

    m.rmsDb = gainToDb(static_cast<float>(std::sqrt(meanSquare)));
    m.samplePeakDb = gainToDb(samplePeak);
    m.peak = m.samplePeakDb;
    meterLoudness(buffer, sampleRate, m, figures);
    // The estimates stand in only for the figures the meter did not deliver.
    if (!m.integratedFromMeter)
        m.integrated = gatedUnweightedLoudness(buffer, sampleRate, meanSquare);
    if (figures == LoudnessFigures::all && !m.shortTermFromMeter)
    {
        const int firstThreeSeconds = std::min(samples, std::max(1, truncateSamples(3.0 * sampleRate)));
        m.shortTermMax = summedChannelLoudness(blockMeanSquare(buffer, 0, firstThreeSeconds), channels);
    }
    return m;
}

bool meterLoudness(const juce::AudioBuffer<float>& buffer, double sampleRate, LoudnessMeasurement& measurement,
                   LoudnessFigures figures)
{
    const int channels = buffer.getNumChannels();
    const double rate = std::isfinite(sampleRate) ? std::round(sampleRate) : 0.0;
    // A rate that rounds to 0 (or cannot be an integer) makes no meter; libebur128 itself refuses
    // rates and channel counts it cannot weight, which lands in the same place.
    if (channels <= 0 || rate < 1.0 || rate > 1.0e9)
        return false;
    // The short-term mode stays on even when it is not followed: it sizes the meter's history,
    // and with it the order in which the meter sums its blocks, down to the last bit.
    const Meter meter(ebur128_init(static_cast<unsigned int>(channels), static_cast<unsigned long>(rate),
                                   EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (meter == nullptr)
        return false;
    const auto loudestShortTerm = feedMeter(meter.get(), buffer, figures == LoudnessFigures::all);
    if (!loudestShortTerm)
        return false;

    double integrated = 0.0;
    const bool metered = ebur128_loudness_global(meter.get(), &integrated) == EBUR128_SUCCESS
                         && isMeterFigure(integrated);
    if (metered)
    {
        measurement.integrated = static_cast<float>(integrated);
        measurement.integratedFromMeter = true;
    }
    if (isMeterFigure(*loudestShortTerm))
    {
        measurement.shortTermMax = static_cast<float>(*loudestShortTerm);
        measurement.shortTermFromMeter = true;
    }
    if (const double truePeak = meteredTruePeak(meter.get(), channels); !std::isnan(truePeak))
    {
        measurement.peak = truePeak > 1e-12 ? static_cast<float>(20.0 * std::log10(truePeak)) : notMeasured;
        measurement.truePeakFromMeter = true;
    }
    return metered;
}

LoudnessTarget loudnessTargetFor(int targetType, int targetVariant) noexcept
{
    switch (targetType)
    {
        case Riser:
        case Downer:
        case Whoosh:
            return { -15.0f, 3.5f, -1.0f };
        case Impact:
            return { targetVariant == VariantBraam ? -10.0f : -9.0f, 2.0f, -1.0f };
        case Atmosphere:
            return { targetVariant == VariantAmbienceLoop ? -20.0f : -19.0f, 4.0f, -1.0f };
        case DrumLoop:
            return { -13.0f, 2.2f, -1.0f };
        case BassLoop:
            return { -13.5f, 2.8f, -1.0f };
        case SynthLoop:
        case MelodicLoop:
            return { -15.0f, 3.0f, -1.0f };
        case Stutter:
            return { -14.0f, 3.0f, -1.0f };
        default:
            return {};
    }
}

float loudnessScore(const LoudnessMeasurement& measurement, const LoudnessTarget& target) noexcept
{
    const float distance = std::abs(measurement.integrated - target.lufs) / target.tolerance;
    const float peakTerm = measurement.peak <= target.ceiling
                               ? 1.0f
                               : std::max(0.0f, 1.0f - 0.75f * (measurement.peak - target.ceiling));
    return clampUnit(0.72f * (1.0f - std::min(1.0f, distance)) + 0.28f * peakTerm);
}

float loudnessGainDb(const LoudnessMeasurement& measurement, const LoudnessTarget& target, float largestDb) noexcept
{
    if (!(measurement.integrated > meterFloor))
        return 0.0f;
    const float range = largestDb > 0.0f ? largestDb : 0.0f;
    const float gain = std::min(std::clamp(target.lufs - measurement.integrated, -range, range),
                                target.ceiling - measurement.peak);
    return std::abs(gain) >= 0.05f ? gain : 0.0f;
}

bool normaliseToLoudnessTarget(juce::AudioBuffer<float>& buffer, int targetType, int targetVariant,
                               double sampleRate, float largestDb)
{
    if (buffer.getNumSamples() <= 0)
        return false;
    const float gain = loudnessGainDb(measureLoudness(buffer, sampleRate, LoudnessFigures::integratedAndPeak),
                                      loudnessTargetFor(targetType, targetVariant), largestDb);
    if (gain == 0.0f)
        return false;
    buffer.applyGain(dbToGain(gain));
    return true;
}
} // namespace orvo
