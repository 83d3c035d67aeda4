/*
 * Colours a rendered sound in place with four groups of eight knobs, then readies it for
 * publishing. A knob runs from 0 to 1 and rests at 0.5; each step maps it to -1..1 or to its upper
 * half and leaves the buffer alone inside a small dead zone around rest. applyAdvancedFx runs
 * tone, texture, space and rhythm in that order, so each step hears what the earlier ones made,
 * and ends in finishPublishedAudio, which can also be called by itself. The steps share no state
 * but the buffer and the recipe, and random steps draw from the recipe's seed.
 */
#include "render/AdvancedFx.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/Random.h"
#include "dsp/Reverb.h"
#include "dsp/StereoWidth.h"
#include "dsp/Units.h"
#include "pipelines/Targets.h"
#include "render/BeatAlignment.h"
#include "render/quality/Loudness.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

using Buffer = juce::AudioBuffer<float>;

/** The Reverse Swell swells into a stop of its own on the beat, which a fade would soften. */
bool endsOnItsDesignedStop(int targetType, int targetVariant) noexcept
{
    return targetType == Whoosh && targetVariant == VariantReverseSwell;
}

/** The Downer's sub drop may fall below hearing by design; the pipeline has already cut what
    lies there of everything else. */
bool keepsItsDesignedSub(int targetType) noexcept
{
    return targetType == Downer;
}

// The upper half of the knob as 0..1: 0.75 gives 0.5, while 0.5 and everything below give 0. Steps
// built on it do nothing in the lower half; knobCut is the mirror image.
float knobBoost(float value) noexcept
{
    return std::max(0.0f, knobBipolar(value));
}

float knobCut(float value) noexcept
{
    return std::max(0.0f, -knobBipolar(value));
}

/** Runs fn(samples, length, channel) on every channel; per-sample state lives in fn and so
    starts afresh in each channel. */
template <typename Fn>
void forEachChannel(Buffer& audio, Fn&& fn)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        fn(audio.getWritePointer(c), audio.getNumSamples(), c);
}

/** The buffer takes a service's output of the same shape (an empty one means the service
    refused its values, which leaves the buffer as it was). */
void takeOutput(Buffer& audio, Buffer output)
{
    if (output.getNumChannels() == audio.getNumChannels() && output.getNumSamples() == audio.getNumSamples())
        audio = std::move(output);
}

/** Channel c of another buffer, or its last channel. */
const float* channelOrLast(const Buffer& other, int c)
{
    return other.getReadPointer(std::min(c, other.getNumChannels() - 1));
}

/** The tempo of the tempo-synced steps: 60..220 BPM, a tempo that is not a number as 128. */
double syncedBpm(const PipelineParams& recipe)
{
    return std::clamp(static_cast<double>(finiteOr(recipe.bpm, 128.0f)), 60.0, 220.0);
}

/** A sixteenth note in samples, as an exact fraction so that the grid does not drift. */
double sixteenthSamples(const PipelineParams& recipe, double rate)
{
    return rate * 60.0 / syncedBpm(recipe) * 0.25;
}

// --- The local processors ------------------------------------------------------------------------

void advancedLowPass(Buffer& audio, double rate, double cutoffHz, float amount)
{
    const float wet = knobValue(amount);
    // Coefficient of a one-pole low-pass: 1000 Hz at 44100 Hz gives exp(-0.1425), about 0.867. The
    // clamp keeps the cutoff under half the sample rate.
    const auto a = static_cast<float>(std::exp(-twoPi * std::clamp(cutoffHz, 20.0, 0.45 * rate) / rate));
    forEachChannel(audio, [&](float* x, int length, int) {
        float y = 0.0f;
        for (int s = 0; s < length; ++s)
        {
            y = (1.0f - a) * x[s] + a * y;
            x[s] = (1.0f - wet) * x[s] + wet * y;
        }
    });
}

void advancedHighPass(Buffer& audio, double rate, double cutoffHz, float amount)
{
    const float wet = knobValue(amount);
    const double rc = 1.0 / (twoPi * std::clamp(cutoffHz, 10.0, 0.35 * rate));
    const auto alpha = static_cast<float>(rc / (rc + 1.0 / rate));
    forEachChannel(audio, [&](float* x, int length, int) {
        float y = 0.0f, previous = 0.0f;
        for (int s = 0; s < length; ++s)
        {
            y = alpha * (y + x[s] - previous);
            // The input has to be kept before the next line overwrites x[s] with the blend, since
            // the filter works on differences between untouched input samples.
            previous = x[s];
            x[s] = (1.0f - wet) * x[s] + wet * y;
        }
    });
}

void advancedEcho(Buffer& audio, double rate, double delaySeconds, float feedback, float mix)
{
    // Feedback stays below 1 so that each repeat is quieter than the one before and the ring
    // cannot build up without end.
    const float fb = std::clamp(feedback, 0.0f, 0.85f), wet = std::clamp(mix, 0.0f, 0.65f);
    // At least one sample, because the loop reads ring[0] even for the shortest delay.
    const int delaySamples = std::max(1, truncateSamples(delaySeconds * rate));
    std::vector<float> ring(static_cast<size_t>(delaySamples));
    forEachChannel(audio, [&](float* x, int length, int) {
        // The channels share one ring, so it is emptied first; otherwise the end of one channel
        // would echo at the start of the next.
        std::fill(ring.begin(), ring.end(), 0.0f);
        size_t j = 0;
        for (int s = 0; s < length; ++s)
        {
            const float echo = ring[j];
            // The slot is read before it is written, so it holds what went in delaySamples ago.
            // The input goes in before x[s] is blended, which leaves the feedback path free of the
            // wet/dry mix.
            ring[j] = echo * fb + x[s];
            x[s] = (1.0f - wet) * x[s] + wet * echo;
            j = j + 1 == ring.size() ? 0 : j + 1;
        }
    });
}

/** Side signal of channels 0 and 1 scaled by the width (0..2); mono is left alone. */
void advancedWidth(Buffer& audio, float width)
{
    if (audio.getNumChannels() < 2)
        return;
    const auto wider = applyStereoWidth(audio, std::clamp(width, 0.0f, 2.0f));
    // Only the first two channels are copied back, so further channels keep their samples.
    for (int c = 0; c < 2; ++c)
        audio.copyFrom(c, 0, wider, c, 0, audio.getNumSamples());
}

void zeroNonFinite(Buffer& audio)
{
    forEachChannel(audio, [](float* x, int length, int) {
        for (int s = 0; s < length; ++s)
            if (!std::isfinite(x[s]))
                x[s] = 0.0f;
    });
}

/** The pitch shifter of the recipe's quality: 2048 points below High, else 4096. */
void prepareVocoder(PhaseVocoder& vocoder, int quality)
{
    if (quality < 2)
        vocoder.setFftSize(2048);
}

/** y = x + weight * other (channel by channel, the other's last channel for the rest). */
void addScaled(Buffer& audio, const Buffer& other, float weight)
{
    forEachChannel(audio, [&](float* x, int length, int c) {
        const float* o = channelOrLast(other, c);
        for (int s = 0; s < length; ++s)
            x[s] += weight * o[s];
    });
}

/** tanh saturation of strength k, level-matched at full scale, mixed in by `mix`. */
void saturate(Buffer& audio, float k, float mix)
{
    // Dividing by tanh(k) maps an input of 1 back to 1, so mainly quieter samples rise: with k =
    // 4, 0.1 becomes about 0.38. The lower bound keeps the division away from zero.
    const float norm = std::max(std::tanh(k), 0.001f);
    forEachChannel(audio, [&](float* x, int length, int) {
        for (int s = 0; s < length; ++s)
            x[s] = mix * std::tanh(k * x[s]) / norm + (1.0f - mix) * x[s];
    });
}

/** Every sample times gainAt(phase) with phase the position within a period of `period`
    samples (0..1). */
template <typename Gain>
void periodicGain(Buffer& audio, double period, Gain&& gainAt)
{
    forEachChannel(audio, [&](float* x, int length, int) {
        // The phase is taken from the sample index each time instead of being summed, so a
        // fractional period such as 5512.5 samples (a sixteenth at 120 BPM and 44100 Hz) gathers
        // no rounding error.
        for (int s = 0; s < length; ++s)
            x[s] *= gainAt(std::fmod(static_cast<double>(s), period) / period);
    });
}

// --- Tone -----------------------------------------------------------------------------------------

void pitchCurve(Buffer& audio, float value, int quality)
{
    const float k = knobBipolar(value);
    if (std::abs(k) <= 0.04f)
        return;
    PhaseVocoder vocoder;
    prepareVocoder(vocoder, quality);
    // The two ends lie symmetrically around zero and swap sides with the sign of k: a knob at 0.75
    // gives k = 0.5 and the range -1 to 1, a knob at 0.25 gives 1 to -1.
    takeOutput(audio, vocoder.shiftGlide(audio, -2.0f * k, 2.0f * k, k));
}

void filterTone(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    // Left of centre the low-pass falls exponentially from 18 kHz, to about 2.8 kHz at k = -0.5
    // and 450 Hz at -1. Right of centre the high-pass climbs from 25 Hz, to about 235 Hz at 0.5
    // and 2.2 kHz at 1. The wet share grows with the knob too, and its cap leaves a little of the
    // dry signal even at the ends.
    if (k < -0.03f)
        advancedLowPass(audio, rate, 18000.0 * std::pow(0.025, std::abs(k)), std::min(std::abs(k), 0.95f));
    else if (k > 0.03f)
        advancedHighPass(audio, rate, 25.0 * std::pow(88.0, k), std::min(k, 0.85f));
}

void drive(Buffer& audio, float value)
{
    const float b = knobBoost(value);
    // Strength and mix rise together: b = 0.5 gives strength 4 at a mix of 0.395, b = 1 gives 7 at
    // 0.67.
    if (b > 0.02f)
        saturate(audio, 1.0f + 6.0f * b, 0.12f + 0.55f * b);
}

void color(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    if (std::abs(k) <= 0.03f)
        return;
    const auto a = static_cast<float>(std::exp(-twoPi * 1000.0 / rate));
    forEachChannel(audio, [&](float* x, int length, int) {
        float below = 0.0f;
        for (int s = 0; s < length; ++s)
        {
            below = a * below + (1.0f - a) * x[s];
            // The upper band is the input minus the lower one, so the two add up to the input
            // exactly and only the gains tilt the sound around 1 kHz. At k = 1 the highs get 1.28
            // and the lows 0.78; at k = -1 they get 0.72 and 1.22.
            x[s] = (x[s] - below) * (1.0f + 0.28f * k) + below * (1.0f - 0.22f * k);
        }
    });
}

void formant(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    if (std::abs(k) <= 0.05f)
        return;
    BiquadFilter filter;
    const auto band = filter.process(audio, { BandPass, 650.0f + 1800.0f * std::abs(k), 0.7f + 1.8f * std::abs(k) },
                                     rate);
    // Both signs of k pick the same band; the sign only decides whether it is added or subtracted.
    // The weight reaches 0.35 at either end, with the band at 2450 Hz.
    addScaled(audio, band, (k > 0.0f ? 0.35f : -0.35f) * std::abs(k));
}

void sheen(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    if (k > 0.04f)
    {
        // The high-pass overwrites the buffer, so the dry signal is set aside first. The buffer
        // then holds only the highs, is scaled down to at most 0.22, and gets the dry signal added
        // back.
        const auto dry = ownedCopy(audio);
        advancedHighPass(audio, rate, 5500.0, 1.0f);
        audio.applyGain(0.22f * k);
        addScaled(audio, dry, 1.0f);
    }
    else if (k < -0.04f)
        advancedLowPass(audio, rate, 5000.0 + 7000.0 * (1.0 + k), 0.55f * std::abs(k));
}

void shapeTransientsBy(Buffer& audio, float amount, double rate)
{
    takeOutput(audio, TransientShaperSettings { 5.0f, 50.0f }.shapeTransients(audio, amount, rate));
}

void snap(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    if (std::abs(k) > 0.04f)
        shapeTransientsBy(audio, 0.75f * k, rate);
}

/** Half the root note's frequency (55 Hz without one), kept within 28..80 Hz. */
double subToneHz(int rootNote)
{
    // The limits win over the octave relation: without a root note 27.5 Hz becomes 28, A at 110 Hz
    // gives 55, and middle C would give about 131 but stops at 80.
    return std::clamp((rootNote < 0 ? 55.0 : midiToHz(rootNote)) / 2.0, 28.0, 80.0);
}

void low(Buffer& audio, float value, int rootNote, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.03f)
        return;
    const double step = twoPi * subToneHz(rootNote) / rate;
    const auto decay = static_cast<float>(std::exp(-1.0 / (0.05 * rate)));
    forEachChannel(audio, [&](float* x, int length, int) {
        float envelope = 0.0f;
        for (int s = 0; s < length; ++s)
        {
            // This follower jumps to a new peak at once and falls to about 37 % in 50 ms, which
            // bridges the zero crossings. It reads the sample before the tone is added, so the
            // tone cannot keep itself alive.
            envelope = std::max(std::abs(x[s]), envelope * decay);
            // The sine follows the material: silence stays silent, and the full level of 0.16 * b
            // is reached once the envelope is at 1/3. Its phase comes from the sample index, so
            // all channels carry it in phase.
            x[s] += 0.16f * b * static_cast<float>(std::sin(step * s)) * std::min(1.0f, 3.0f * envelope);
        }
    });
}

// --- Texture --------------------------------------------------------------------------------------

void grain(Buffer& audio, float value, int32_t seed, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.05f)
        return;
    auto rng = rnd::makeGenerator(seed, 811); // one stream, continuing from channel to channel
    // A higher knob gives shorter segments with wider level steps: b = 0.5 gives 39.5 ms and gains
    // from 0.775 to 1.125, b = 1 gives 12 ms and 0.55 to 1.25.
    const int segment = std::max(32, truncateSamples((0.012 + 0.055 * (1.0 - b)) * rate));
    const auto follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.003 * rate)));
    forEachChannel(audio, [&](float* x, int length, int) {
        float gain = 1.0f;
        for (int start = 0; start < length; start += segment)
        {
            const float goal = rnd::uniformRange(rng, 1.0f - 0.45f * b, 1.0f + 0.25f * b);
            for (int s = start; s < std::min(start + segment, length); ++s)
            {
                // The gain glides to its goal with a 3 ms time constant and carries on across
                // segments; jumping at each boundary would click.
                gain += follow * (goal - gain);
                x[s] *= gain;
            }
        }
    });
}

void texture(Buffer& audio, float value, int32_t seed, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    auto rng = rnd::makeGenerator(seed, 1223);
    const auto follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.00755 * rate)));
    forEachChannel(audio, [&](float* x, int length, int) {
        float envelope = 0.0f;
        for (int s = 0; s < length; ++s)
        {
            envelope += follow * (std::abs(x[s]) - envelope);
            // The noise rides on the level of the sound but keeps a floor in silence: at b = 1 its
            // peak is 0.003 at an envelope of 0 and 0.021 at 0.5.
            x[s] += 0.012f * b * (2.0f * rnd::uniform01(rng) - 1.0f) * (0.25f + 3.0f * envelope);
        }
    });
}

void size(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    if (std::abs(k) <= 0.04f)
        return;
    const auto dry = ownedCopy(audio);
    // knobCut is 0 on the positive side, so the cutoff there stays at 900 Hz; on the negative side
    // it rises to 5900 Hz at k = -1.
    advancedLowPass(audio, rate, 900.0 + 5000.0 * knobCut(value), 1.0f);
    const float w = 0.55f * std::abs(k);
    forEachChannel(audio, [&](float* lowPassed, int length, int c) {
        const float* x = dry.getReadPointer(c);
        // Positive values fade towards the low-passed copy and sound darker. Negative values add
        // more of what the low-pass removed, x - lowPassed, which lifts the highs.
        for (int s = 0; s < length; ++s)
            lowPassed[s] = k > 0.0f ? (1.0f - w) * x[s] + w * lowPassed[s] : x[s] + w * (x[s] - lowPassed[s]);
    });
}

void jitter(Buffer& audio, float value, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    const auto dry = ownedCopy(audio);
    // The read point swings by up to 6 ms at b = 1; b = 0.5 at 44100 Hz gives 132 samples,
    // swinging 2.2 times a second.
    const double reach = std::max(1, truncateSamples(b * rate * 0.006));
    const double step = twoPi * (0.7 + 3.0 * b) / rate;
    const float w = 0.45f * b;
    forEachChannel(audio, [&](float* out, int length, int c) {
        const float* x = dry.getReadPointer(c);
        for (int s = 0; s < length; ++s)
        {
            // The swing can point before the start or past the end, so the position is held inside
            // the buffer. It also looks ahead as well as back, and the fraction is interpolated to
            // avoid steps.
            const double p = std::clamp(s + reach * std::sin(step * s), 0.0, static_cast<double>(length - 1));
            const int i = static_cast<int>(p);
            const int next = std::min(i + 1, length - 1);
            const float read = x[i] + static_cast<float>(p - i) * (x[next] - x[i]);
            out[s] = w * read + (1.0f - w) * x[s];
        }
    });
}

void shimmer(Buffer& audio, float value, int quality)
{
    const float b = knobBoost(value);
    if (b <= 0.06f)
        return;
    PhaseVocoder vocoder;
    prepareVocoder(vocoder, quality);
    const auto octaveUp = vocoder.shiftSemitones(audio, 12.0f);
    // An output of another length, such as an empty one, is skipped, since addScaled reads as many
    // samples as the audio has.
    if (octaveUp.getNumSamples() == audio.getNumSamples())
        addScaled(audio, octaveUp, 0.16f * b);
}

void noise(Buffer& audio, float value, int32_t seed)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    auto rng = rnd::makeGenerator(seed, 1987);
    forEachChannel(audio, [&](float* x, int length, int) {
        // Unlike in texture, the level ignores the signal, so the noise also fills silence, up to
        // 0.01 at b = 1.
        for (int s = 0; s < length; ++s)
            x[s] += 0.01f * b * (2.0f * rnd::uniform01(rng) - 1.0f);
    });
}

void tape(Buffer& audio, float value, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    const float k = 1.0f + 2.4f * b;
    const float norm = std::max(std::tanh(k), 0.001f);
    const double step = twoPi * (0.35 + 0.9 * b) / rate;
    forEachChannel(audio, [&](float* x, int length, int) {
        // The slow sine moves the level going into the tanh by at most 1.2 %, so loud parts waver
        // less than quiet ones. No dry signal is mixed in: at b = 0.5 a sample of 0.1 leaves at
        // about 0.22, while 1 stays near 1.
        for (int s = 0; s < length; ++s)
            x[s] = std::tanh(k * x[s] * (1.0f + 0.012f * b * static_cast<float>(std::sin(step * s)))) / norm;
    });
}

void smooth(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    // The low-pass cutoff drops to about 3.6 kHz at k = 0.5 and 800 Hz at 1; the negative side
    // thins the lows instead, up to 510 Hz.
    if (k > 0.04f)
        advancedLowPass(audio, rate, 16000.0 * std::pow(0.05, k), 0.7f * k);
    else if (k < -0.04f)
        advancedHighPass(audio, rate, 60.0 + 450.0 * std::abs(k), 0.45f * std::abs(k));
}

// --- Space ----------------------------------------------------------------------------------------

/** Reverb and Hall share one reverb; Depth sets its predelay and Damp its damping. */
void reverbAndHall(Buffer& audio, const EightValues& space, double rate)
{
    const float reverb = knobBoost(space[0]), hall = knobBoost(space[4]);
    if (reverb <= 0.03f && hall <= 0.03f)
        return;
    // Depth and Damp only colour a reverb that Reverb or Hall has switched on. With both of those
    // at full, the first value would come to 1.0 and is held at 0.98, and the third comes to 0.48.
    const ReverbSettings settings { std::clamp(0.35f + 0.35f * reverb + 0.3f * hall, 0.1f, 0.98f),
                                    std::clamp(0.35f + 0.45f * knobBoost(space[7]), 0.05f, 0.95f),
                                    std::clamp(0.3f * reverb + 0.18f * hall, 0.0f, 0.48f),
                                    8.0f + 35.0f * knobBoost(space[2]), 0.65f + 0.25f * hall };
    Reverb room;
    takeOutput(audio, room.applyReverb(audio, settings, rate));
}

void widthStep(Buffer& audio, float value, float depth)
{
    const float k = knobBipolar(value);
    // The factor is 1 at rest and spans 0.15..1.85 for a depth of 0.85, or 0.35..1.65 for 0.65.
    // The second call acts on the result of the first, so the two knobs compound.
    if (std::abs(k) > 0.03f)
        advancedWidth(audio, 1.0f + depth * k);
}

void depth(Buffer& audio, float value, double rate)
{
    const float b = knobBoost(value);
    if (b > 0.04f)
        advancedEcho(audio, rate, 0.018 + 0.055 * b, 0.18f + 0.25f * b, 0.2f * b);
}

void delay(Buffer& audio, float value, const PipelineParams& recipe, double rate)
{
    const float b = knobBoost(value);
    // Half a beat times 0.75..1.5: at 120 BPM, b = 1/3 gives exactly an eighth note, 0.25 s, and b
    // = 1 gives 0.375 s.
    if (b > 0.04f)
        advancedEcho(audio, rate, 0.5 * (60.0 / syncedBpm(recipe)) * (0.75 + 0.75 * b), 0.45f * b, 0.24f * b);
}

/** The mid signal swings between the sides. */
void sway(Buffer& audio, float value, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f || audio.getNumChannels() < 2)
        return;
    const double step = twoPi * (0.06 + 0.55 * b) / rate;
    float* left = audio.getWritePointer(0);
    float* right = audio.getWritePointer(1);
    for (int s = 0; s < audio.getNumSamples(); ++s)
    {
        const float mid = (left[s] + right[s]) / 2.0f, side = (left[s] - right[s]) / 2.0f;
        const float swing = 0.22f * b * mid * static_cast<float>(std::sin(step * s));
        // The swing is added on one side and taken from the other, so left plus right, the mono
        // sum, stays as it was.
        left[s] = mid + side + swing;
        right[s] = mid - side - swing;
    }
}

void damp(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    // This comes last in the space group, so it also darkens the reverb and echo tails. The cutoff
    // falls to about 3.5 kHz at k = 0.5 and 1 kHz at 1.
    if (k > 0.04f)
        advancedLowPass(audio, rate, 12000.0 * std::pow(1.0 / 12.0, k), 0.65f * k);
    else if (k < -0.04f)
        advancedHighPass(audio, rate, 35.0 + 180.0 * std::abs(k), 0.35f * std::abs(k));
}

// --- Rhythm ---------------------------------------------------------------------------------------

void transient(Buffer& audio, float value, double rate)
{
    const float k = knobBipolar(value);
    if (std::abs(k) > 0.04f)
        shapeTransientsBy(audio, 0.85f * k, rate);
}

void gate(Buffer& audio, float value, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    const float threshold = 0.015f + 0.08f * b, floor = 1.0f - 0.85f * b;
    const auto decay = static_cast<float>(std::exp(-1.0 / (0.00452 * rate)));
    const auto follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.002 * rate)));
    forEachChannel(audio, [&](float* x, int length, int) {
        // The gain starts closed, so a quiet opening stays low until the envelope passes the
        // threshold. At b = 1 the threshold is 0.095 and the floor 0.15; the gate lowers quiet
        // parts without muting them.
        float envelope = 0.0f, gain = floor;
        for (int s = 0; s < length; ++s)
        {
            envelope = std::max(std::abs(x[s]), envelope * decay);
            // The 2 ms glide keeps the switch between open and closed from clicking.
            gain += follow * ((envelope > threshold ? 1.0f : floor) - gain);
            x[s] *= gain;
        }
    });
}

/** Each sixteenth note dips at its start and swells towards its end. */
void density(Buffer& audio, float value, const PipelineParams& recipe, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    const float d = 0.18f * b;
    periodicGain(audio, std::max(32.0, sixteenthSamples(recipe, rate)), [d](double phase) {
        // The gain is 1 - d at phase 0, reaches 1 at phase 0.5 and returns to 1 - d, so
        // neighbouring steps join without a jump. At b = 1 the lowest gain is 0.82.
        return (1.0f - d) + d * static_cast<float>(0.5 - 0.5 * std::cos(twoPi * phase));
    });
}

/** Every other slice of a few tens of milliseconds repeats the slice before it, cross-faded at
    the slice edges. */
void stutter(Buffer& audio, float value, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.05f)
        return;
    const auto dry = ownedCopy(audio);
    const int slice = std::max(64, truncateSamples((0.012 + 0.045 * (1.0 - b)) * rate));
    const int fade = std::max(1, std::min(truncateSamples(0.003 * rate), slice / 4));
    forEachChannel(audio, [&](float* out, int length, int c) {
        const float* x = dry.getReadPointer(c);
        for (int s = 0; s < length; ++s)
        {
            // Windows span two slices. In the first slice the source is the sample itself; in the
            // second it lies one slice back. With a slice of 1000, s = 3250 gives window 2000, v =
            // 250 and source 2250.
            const int window = s - s % (2 * slice);
            const int v = (s - window) % slice;
            const int source = std::min(window + v, length - 1);
            // The wet share falls to 0 on the first and last sample of a slice, so the jump
            // between source positions is not heard as a click.
            const float wet = 0.55f * b * std::min(1.0f, static_cast<float>(std::min(slice - v - 1, v)) / static_cast<float>(fade));
            out[s] = (1.0f - wet) * x[s] + wet * x[source];
        }
    });
}

/** Each sixteenth note keeps its start and is pulled down towards its middle. */
void tight(Buffer& audio, float value, const PipelineParams& recipe, double rate)
{
    const float b = knobBoost(value);
    if (b <= 0.04f)
        return;
    periodicGain(audio, std::max(64.0, sixteenthSamples(recipe, rate)), [b](double phase) {
        // The pulse is 1 at the start of the step and 0 in its middle. For b = 0.5 the gain is 1
        // at phase 0, about 0.92 at 0.25 and 0.775 at 0.5; a smaller b narrows the dip as well as
        // making it shallower.
        const auto pulse = static_cast<float>(0.5 + 0.5 * std::cos(twoPi * phase));
        return (1.0f - 0.45f * b) + 0.45f * b * std::pow(pulse, 1.2f * b);
    });
}

void toneSteps(Buffer& audio, const PipelineParams& recipe, double rate)
{
    const auto& tone = recipe.advancedTone;
    pitchCurve(audio, tone[0], recipe.quality);
    filterTone(audio, tone[1], rate);
    drive(audio, tone[2]);
    color(audio, tone[3], rate);
    formant(audio, tone[4], rate);
    sheen(audio, tone[5], rate);
    snap(audio, tone[6], rate);
    // Coming last in the group, the sub tone follows the level of the shaped sound and is not
    // itself filtered or driven by the tone steps.
    low(audio, tone[7], recipe.rootNote, rate);
}

void textureSteps(Buffer& audio, const PipelineParams& recipe, double rate)
{
    // Grain, Texture and Noise take the same seed but each with its own second number; sharing one
    // number would tie their random values together.
    const auto& values = recipe.advancedTexture;
    grain(audio, values[0], recipe.seed, rate);
    texture(audio, values[1], recipe.seed, rate);
    size(audio, values[2], rate);
    jitter(audio, values[3], rate);
    shimmer(audio, values[4], recipe.quality);
    noise(audio, values[5], recipe.seed);
    tape(audio, values[6], rate);
    smooth(audio, values[7], rate);
}

void spaceSteps(Buffer& audio, const PipelineParams& recipe, double rate)
{
    const auto& space = recipe.advancedSpace;
    reverbAndHall(audio, space, rate); // Hall (space[4]) has no step of its own
    widthStep(audio, space[1], 0.85f);
    depth(audio, space[2], rate);
    delay(audio, space[3], recipe, rate);
    sway(audio, space[5], rate);
    widthStep(audio, space[6], 0.65f);
    damp(audio, space[7], rate);
}

/** Swing, Ghost and Hat/Perc are folded into the loop-engine values before rendering. */
void rhythmSteps(Buffer& audio, const PipelineParams& recipe, double rate)
{
    // Running after the space group, the gate and the rhythmic gains also shape the reverb and
    // echo tails.
    const auto& rhythm = recipe.advancedRhythm;
    transient(audio, rhythm[0], rate);
    gate(audio, rhythm[1], rate);
    density(audio, rhythm[3], recipe, rate);
    stutter(audio, rhythm[6], rate);
    tight(audio, rhythm[7], recipe, rate);
}

/** Scales the result down so that its peak between the samples, and so every sample, stays at or
    under the ceiling: the loudness meter's true peak reads short of it on sharp transients. */
void limitInterSamplePeak(Buffer& audio, float ceilingDb)
{
    const float peak = interSamplePeak(audio), ceiling = dbToGain(ceilingDb);
    // Only ever turns down: a peak of 1.1 against -1 dB (0.891) gives a gain of 0.81. Silence
    // never reaches the division.
    if (peak > ceiling)
        audio.applyGain(ceiling / peak);
}

double workingRate(double sampleRate)
{
    return isUsableRate(sampleRate) ? sampleRate : 44100.0;
}
} // namespace

float knobValue(float value) noexcept
{
    // The finite test comes before the clamp because std::clamp passes NaN through. A NaN or
    // infinite value counts as the resting 0.5.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.5f;
}

float knobBipolar(float value) noexcept
{
    return 2.0f * (knobValue(value) - 0.5f);
}

void applyAdvancedFx(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                     double sampleRate)
{
    if (audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0)
        return;
    const double rate = workingRate(sampleRate);
    toneSteps(audio, recipe, rate);
    textureSteps(audio, recipe, rate);
    spaceSteps(audio, recipe, rate);
    rhythmSteps(audio, recipe, rate);
    // This runs even when all knobs rest, so the result is finished either way.
    finishPublishedAudio(audio, recipe, targetType, rate);
}

void finishPublishedAudio(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                          double sampleRate)
{
    if (audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0)
        return;
    const double rate = workingRate(sampleRate);
    // Comes first because a single NaN would spread through later filters that feed back and spoil
    // the level measurements.
    zeroNonFinite(audio);
    if (targetType != Atmosphere && targetType != Stutter)
        alignLoopToBeatGrid(audio, recipe, targetType, rate);
    applyLoopGate(audio, targetType, rate);
    const bool loop = isLoopTarget(targetType, recipe.targetVariant);
    // No offset reaches the loudness step, where it would take headroom, or the host, where it
    // would thump at the start and the end; nor anything else below hearing, which would drive
    // a limiter and the speakers with nothing to hear.
    if (keepsItsDesignedSub(targetType))
        cutSubsonic(audio, rate, dcCutHz, loop);
    else
        cutInfrasound(audio, rate, loop);
    if (loop)
        smoothLoopSeam(audio, rate, 4.0f);
    else
    {
        // The Reverse Swell skips only this fade; the edge fades after it still apply.
        if (!endsOnItsDesignedStop(targetType, recipe.targetVariant))
            fadeOutSoundingEnd(audio, rate);
        edgeFades(audio, rate, 5.0f);
    }
    normaliseToLoudnessTarget(audio, targetType, recipe.targetVariant, rate, 8.0f);
    // The ceiling has to follow the loudness step, whose gain could lift the peaks again. When it
    // acts, the result ends up quieter than that step left it.
    limitInterSamplePeak(audio, -1.0f);
}
} // namespace orvo
