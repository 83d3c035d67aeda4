/*
 * Compares a quickly reacting peak envelope with a slow one and turns their ratio into a 0..1
 * transient measure, which scales a gain, becomes a curve or divides samples between two buffers.
 * A second path fades the end of a one-shot: block levels in decibels are measured first, a line
 * fitted to the last of them gives the decay, and the decay sets the fade length. The envelopes
 * carry state from sample to sample, so samples must be passed in time order, and a fresh follower
 * starts at zero.
 */
#include "dsp/Envelopes.h"

#include "dsp/MonoMix.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo
{
namespace
{
// With this coefficient the follower covers about 63 % of the way to a constant input in ms
// milliseconds: at 48000 Hz, 1 ms is 48 samples and the result 1 - exp(-1/48), about 0.021.
float envelopeCoefficient(double sampleRate, float ms)
{
    // The test is negated so that a NaN rate also returns early, and its upper bound keeps the
    // cast to float in range.
    if (!(sampleRate > 0.0 && sampleRate <= std::numeric_limits<float>::max()))
        return 1.0f;
    const float samples = static_cast<float>(sampleRate) * ms / 1000.0f;
    if (!(samples > 0.0f))
        return 1.0f;
    return 1.0f - std::exp(-1.0f / samples);
}

// The recurrence of followEnvelope, one sample at a time, so that callers need not hold whole
// envelopes.
class PeakEnvelope
{
public:
    PeakEnvelope(double sampleRate, float attackMs, float releaseMs)
        : attack(envelopeCoefficient(sampleRate, attackMs)), release(envelopeCoefficient(sampleRate, releaseMs))
    {
    }

    float next(float input)
    {
        const float x = std::abs(input);
        // The coefficients lie in 0..1, so for finite input value moves towards x without passing
        // it and, starting at 0, never turns negative.
        value += (x - value) * (value < x ? attack : release);
        return value;
    }

private:
    float attack, release, value = 0.0f;
};

constexpr float kSilentEnvelope = 1e-8f;

// 0 while the fast envelope is at or below the slow one, 1 from three times the slow one.
float transientRatio(float fast, float slow)
{
    // Near silence the quotient would be huge or undefined, so the ratio counts as 0 there.
    if (!(slow > kSilentEnvelope))
        return 0.0f;
    // A fast envelope of 0.4 over a slow one of 0.2 gives (2 - 1) * 0.5 = 0.5.
    return std::clamp((fast / slow - 1.0f) * 0.5f, 0.0f, 1.0f);
}

// The pair of envelopes the curve and the splitter compare.
struct TransientDetector
{
    explicit TransientDetector(double sampleRate)
        : fast(sampleRate, 1.0f, 10.0f), slow(sampleRate, 30.0f, 200.0f)
    {
    }

    float next(float x)
    {
        // Each call advances both followers by one sample, so every sample has to be passed
        // exactly once.
        const float f = fast.next(x);
        return transientRatio(f, slow.next(x));
    }

    PeakEnvelope fast, slow;
};
} // namespace

std::vector<float> followEnvelope(const float* input, int count, double sampleRate, float attackMs,
                                  float releaseMs)
{
    if (input == nullptr || count <= 0)
        return {};
    std::vector<float> envelope(static_cast<size_t>(count));
    PeakEnvelope follower(sampleRate, attackMs, releaseMs);
    for (int i = 0; i < count; ++i)
        envelope[static_cast<size_t>(i)] = follower.next(input[i]);
    return envelope;
}

juce::AudioBuffer<float> TransientShaperSettings::shapeTransients(const juce::AudioBuffer<float>& source,
                                                                   float amount, double sampleRate) const
{
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    juce::AudioBuffer<float> out(channels, length);
    // A new AudioBuffer holds undefined samples, so this early return has to clear it first.
    if (source.hasBeenCleared() || length == 0)
    {
        out.clear();
        return out;
    }
    if (!std::isfinite(amount))
        amount = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        // Followers are made anew for each channel, so one channel's gain does not depend on
        // another's. The settings replace only the fast attack and the slow release; the 10 ms and
        // 30 ms are those of TransientDetector.
        PeakEnvelope fast(sampleRate, attackMs, 10.0f), slow(sampleRate, 30.0f, releaseMs);
        const float* x = source.getReadPointer(c);
        float* y = out.getWritePointer(c);
        for (int i = 0; i < length; ++i)
        {
            const float f = fast.next(x[i]), s = slow.next(x[i]);
            float gain = 1.0f;
            if (s > kSilentEnvelope)
            {
                const float t = transientRatio(f, s);
                // At t = 1 an amount of 0.5 gives a gain of 2.5, while -1 would give 0 and is
                // raised to 0.1, so the gain cannot reach zero or flip the polarity.
                gain = amount > 0.0f ? amount * t * 3.0f + 1.0f : std::max(amount * t + 1.0f, 0.1f);
            }
            y[i] = x[i] * gain;
        }
    }
    return out;
}

std::vector<float> computeTransientCurve(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // The mono mix becomes the curve in place.
    auto curve = monoMix(buffer);
    TransientDetector detector(sampleRate);
    for (float& value : curve)
        value = detector.next(value);
    return curve;
}

void splitTransientBody(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& transientOut,
                        juce::AudioBuffer<float>& bodyOut, double sampleRate)
{
    // Built aside and moved in, so an output that is the source itself is read before it changes.
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    juce::AudioBuffer<float> transient(channels, length), body(channels, length);
    // With a cleared source both parts stay silent and marked as cleared; getWritePointer below
    // takes that mark off again.
    transient.clear();
    body.clear();
    if (!source.hasBeenCleared())
        for (int c = 0; c < channels; ++c)
        {
            TransientDetector detector(sampleRate);
            const float* x = source.getReadPointer(c);
            float* t = transient.getWritePointer(c);
            float* b = body.getWritePointer(c);
            for (int i = 0; i < length; ++i)
            {
                const float ratio = detector.next(x[i]);
                t[i] = ratio * x[i];
                b[i] = (1.0f - ratio) * x[i];
            }
        }
    transientOut = std::move(transient);
    bodyOut = std::move(body);
}

std::vector<double> blockLevelsDb(const juce::AudioBuffer<float>& buffer, int block)
{
    const int length = buffer.getNumSamples();
    if (block < 1 || buffer.getNumChannels() == 0)
        return {};
    std::vector<double> levels(static_cast<size_t>(length / block), -200.0);
    if (buffer.hasBeenCleared())
        return levels;
    // With 1050 samples and blocks of 480 there are two whole blocks; the first 90 samples are
    // skipped and the blocks start at 90 and 570.
    const int first = length % block;
    for (size_t b = 0; b < levels.size(); ++b)
    {
        double sum = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer(c, first + static_cast<int>(b) * block);
            for (int i = 0; i < block; ++i)
                sum += static_cast<double>(x[i]) * x[i];
        }
        const double meanSquare = sum / (static_cast<double>(block) * buffer.getNumChannels());
        // 1e-20 is exactly -200 dB, so the threshold meets the preset floor and log10 never
        // receives 0.
        if (meanSquare > 1e-20)
            levels[b] = 10.0 * std::log10(meanSquare);
    }
    return levels;
}

double levelSlope(const std::vector<double>& levels, size_t first)
{
    // This also keeps the unsigned subtraction below from wrapping when first lies past the end.
    if (first + 2 > levels.size())
        return 0.0;
    const double n = static_cast<double>(levels.size() - first);
    double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
    for (size_t b = first; b < levels.size(); ++b)
    {
        const double t = static_cast<double>(b - first);
        sumT += t, sumL += levels[b], sumTT += t * t, sumTL += t * levels[b];
    }
    // Levels 0, -1, -2 give n = 3, a spread of 3 * 5 - 3 * 3 = 6 and a numerator of 3 * -5 - 3 *
    // -3 = -6, hence a slope of -1.
    const double spread = n * sumTT - sumT * sumT;
    return spread > 0.0 ? (n * sumTL - sumT * sumL) / spread : 0.0;
}

namespace
{
constexpr double tailBlockSeconds = 0.01;
constexpr double endedBelowLoudestDb = 45.0;
constexpr double fadeDepthDb = 60.0;
constexpr double shortestFadeSeconds = 0.04;
constexpr double longestFadeSeconds = 0.25;
constexpr double buildDb = 3.0;

/** Level in dB of the mean power of levels[first, last). */
double meanLevelDb(const std::vector<double>& levels, size_t first, size_t last)
{
    // The mean is taken over power, so loud blocks dominate: 0 dB and -20 dB average to about -3
    // dB, not -10 dB.
    double power = 0.0;
    for (size_t b = first; b < last; ++b)
        power += std::pow(10.0, levels[b] / 10.0);
    return 10.0 * std::log10(std::max(power / static_cast<double>(std::max<size_t>(last - first, 1)), 1e-20));
}

/** The loudest block lies in the last quarter, and that quarter is clearly above the first. */
bool buildsIntoItsEnd(const std::vector<double>& levels, size_t loudestBlock)
{
    // With 8 blocks a quarter is 2, so the loudest must be block 6 or 7. Comparing the quarters as
    // well keeps out a steady sound whose maximum merely happens to fall late.
    const size_t quarter = std::max<size_t>(levels.size() / 4, 1);
    return loudestBlock >= levels.size() - quarter
           && meanLevelDb(levels, levels.size() - quarter, levels.size()) > meanLevelDb(levels, 0, quarter) + buildDb;
}

/** The fade length in seconds for a sound whose level ends as `levels` say. */
double fadeSecondsFor(const std::vector<double>& levels, double longest)
{
    // std::clamp below needs its lower bound at or under the upper one, and longest drops under 40
    // ms for sounds shorter than 160 ms.
    const double shortest = std::min(shortestFadeSeconds, longest);
    const size_t loudestBlock = static_cast<size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    if (buildsIntoItsEnd(levels, loudestBlock))
        return shortest;
    // The decay over the last third of the sound, or from its loudest point when that is later.
    const size_t first = std::max(loudestBlock, levels.size() - std::max<size_t>(levels.size() / 3, 2));
    // A fall of 4 dB per block is -400 dB per second, and 60 / 400 gives a fade of 0.15 s.
    const double slopeDbPerSecond = levelSlope(levels, first) / tailBlockSeconds;
    // A level that holds or rises has no decay to follow. A loudest block that is also the last
    // leaves a single level, whose slope of 0 ends here too; the division below thus never meets
    // 0.
    if (slopeDbPerSecond >= 0.0)
        return longest;
    return std::clamp(fadeDepthDb / -slopeDbPerSecond, shortest, longest);
}
} // namespace

int fadeOutSoundingEnd(juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (!isUsableRate(sampleRate) || buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
        return 0;
    const int length = buffer.getNumSamples();
    const int block = std::max(1, static_cast<int>(tailBlockSeconds * sampleRate));
    if (length / block < 8)
        return 0;
    const auto levels = blockLevelsDb(buffer, block);
    const double loudest = *std::max_element(levels.begin(), levels.end());
    // With a loudest block at -10 dB, a last block below -55 dB counts as ended.
    if (levels.back() < loudest - endedBelowLoudestDb)
        return 0;
    const double longest = std::min(longestFadeSeconds, 0.25 * length / sampleRate);
    const int fade = std::min(length, static_cast<int>(fadeSecondsFor(levels, longest) * sampleRate));
    // The step below divides by fade - 1, so a fade needs at least two samples.
    if (fade < 2)
        return 0;
    // Even in decibels: the gain falls by fadeDepthDb from the first faded sample to the last.
    const double step = std::pow(10.0, -fadeDepthDb / 20.0 / (fade - 1));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c, length - fade);
        double gain = 1.0;
        // The first faded sample keeps its level and the last is scaled by 0.001: a fade of 4
        // samples has a step of 0.1 and gains 1, 0.1, 0.01 and 0.001.
        for (int i = 0; i < fade; ++i, gain *= step)
            x[i] = static_cast<float>(x[i] * gain);
    }
    return fade;
}
} // namespace orvo
