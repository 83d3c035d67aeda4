/*
 * Adds stereo reverberation to a whole buffer, sample by sample. The input passes a predelay and
 * four allpasses per side, then enters eight recirculating delay lines whose damped outputs are
 * mixed with each other and written back along with new input. The wet signal loses its lowest
 * frequencies outside that loop and is blended with the undelayed dry one. prepare fixes the ring
 * lengths and must come before processSample; the buffer calls run it themselves, so no tail
 * carries from one call to the next.
 */
#include "dsp/Reverb.h"

#include "dsp/BufferOps.h"
#include "dsp/Filters.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
// Line and allpass lengths are in samples at 44100 Hz; prepare scales them to the actual rate.
constexpr std::array<int, 8> kLineBase { 1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116 };
constexpr std::array<int, 4> kAllpassBase { 142, 107, 379, 277 };
constexpr std::array<int, 4> kRightAllpassOffset { 11, 18, 25, 32 };
constexpr float kMaxPredelayMs = 1000.0f;
constexpr double kMaxRate = 768000.0;
// The network rings longest at the lowest frequencies, which its damping never touches: the wet
// signal is cut below hearing, so that an offset or a rumble in the input does not swell into
// the tail.
constexpr double kWetCutHz = 20.0;

// Sizes only ever see a finite value in range, so no setting can reach an undefined
// conversion or an oversized allocation.
float sizeForLengths(float size)
{
    return std::isfinite(size) ? std::clamp(size, 0.0f, 1.0f) : 0.5f;
}

float predelayForLength(float predelayMs)
{
    return std::isfinite(predelayMs) ? std::clamp(predelayMs, 0.0f, kMaxPredelayMs) : 0.0f;
}

// The curve entry at the sample's share of the buffer, without interpolation: index
// trunc(i / (length - 1) x (n - 1)), evaluated exactly in integers.
float curveValue(const std::vector<float>& curve, int sample, int length, float fallback)
{
    if (curve.empty())
        return fallback;
    const int64_t last = static_cast<int64_t>(curve.size()) - 1;
    // Widened to 64 bits since the product can exceed an int. With 5 entries over 9 samples,
    // sample 3 gives 3 x 4 / 8 = 1, and the last entry is reached only at sample 8.
    const int64_t index = static_cast<int64_t>(sample) * last / std::max(length - 1, 1);
    return curve[static_cast<size_t>(std::clamp<int64_t>(index, 0, last))];
}

// Unnormalised 8-point Hadamard transform: butterflies at strides 1, 2 and 4.
void hadamard(std::array<float, 8>& u)
{
    // After three passes each output holds all eight inputs with plus or minus signs. A lone 1
    // becomes eight values of magnitude 1, so the energy grows eightfold and the caller has to
    // scale it back.
    for (int stride = 1; stride < 8; stride *= 2)
        for (int start = 0; start < 8; start += 2 * stride)
            for (int j = start; j < start + stride; ++j)
            {
                const float a = u[static_cast<size_t>(j)], b = u[static_cast<size_t>(j + stride)];
                u[static_cast<size_t>(j)] = a + b;
                u[static_cast<size_t>(j + stride)] = a - b;
            }
}
} // namespace

float dampingCoefficient(float damping, double sampleRate)
{
    const float amount = std::isfinite(damping) ? std::clamp(damping, 0.0f, 1.0f) : 0.5f;
    const float d = amount * 0.7f + 0.1f;
    // The exponent keeps the decay per second equal across rates. Damping 0.5 gives 0.45; at 88200
    // Hz that becomes about 0.671, and two such steps multiply to 0.45 again.
    if (isUsableRate(sampleRate) && sampleRate != 44100.0)
        return static_cast<float>(std::pow(static_cast<double>(d), 44100.0 / sampleRate));
    return d;
}

// The length must be at least 1, since delay indexes the ring without a check; the lower limits in
// prepare ensure it.
void Reverb::Ring::size(int length)
{
    ring.assign(static_cast<size_t>(length), 0.0f);
    position = 0;
}

void Reverb::Ring::clear()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    position = 0;
}

// The slot is read before it is overwritten, so a value comes back after as many calls as the ring
// has slots.
float Reverb::Ring::delay(float in)
{
    const float out = ring[static_cast<size_t>(position)];
    ring[static_cast<size_t>(position)] = in;
    advance();
    return out;
}

void Reverb::prepare(double sampleRate, float size, float predelayMs)
{
    const double rate = isUsableRate(sampleRate) ? std::min(sampleRate, kMaxRate) : 44100.0;
    const float r = static_cast<float>(rate) / 44100.0f;
    const float s = 2.0f * sizeForLengths(size) + 0.5f;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // At 44100 Hz, size 0.5 gives the factor 1.5, so the first line gets trunc(1.5 x 1557) =
        // 2335 slots.
        lines[i].size(std::max(16, static_cast<int>(s * static_cast<float>(kLineBase[i]) * r)));
        lines[i].state = 0.0f;
    }
    for (size_t stage = 0; stage < kAllpassBase.size(); ++stage)
    {
        const int a = std::max(1, static_cast<int>(r * static_cast<float>(kAllpassBase[stage])));
        allpasses[0][stage].size(a);
        // The offset is added after rate scaling, so it stays the same number of samples at each
        // rate. At 44100 Hz the first stage has 142 slots on the left and 153 on the right, which
        // makes the two sides differ even for a mono input.
        allpasses[1][stage].size(a + kRightAllpassOffset[stage]);
    }
    // A predelay of 0 still keeps one slot and so delays by one sample; 20 ms at 44100 Hz gives
    // 882.
    const int predelay = std::max(1, static_cast<int>(static_cast<float>(rate) * predelayForLength(predelayMs) / 1000.0f));
    for (auto& ring : predelays)
        ring.size(predelay);
}

// Keeps the lengths set by prepare, so nothing is reallocated.
void Reverb::reset()
{
    for (auto& line : lines)
    {
        line.clear();
        line.state = 0.0f;
    }
    for (auto& chain : allpasses)
        for (auto& allpass : chain)
            allpass.clear();
    for (auto& ring : predelays)
        ring.clear();
}

void Reverb::processSample(float inL, float inR, float* outL, float* outR, float feedback, float damping,
                           float diffusion)
{
    if (lines[0].ring.empty()) // not prepared: no network to run
    {
        *outL = *outR = 0.0f;
        return;
    }
    const float g = diffusion * 0.45f + 0.35f;
    float diffused[2] = { inL, inR };
    for (size_t side = 0; side < 2; ++side)
        for (auto& allpass : allpasses[side])
        {
            // Schroeder allpass: the output needs the old slot value, so y is computed before z is
            // overwritten. With g below 1 it spreads echoes in time while passing all frequencies
            // at equal gain.
            float& z = allpass.ring[static_cast<size_t>(allpass.position)];
            const float y = z - g * diffused[side];
            z = diffused[side] + g * y;
            allpass.advance();
            diffused[side] = y;
        }

    std::array<float, 8> u {};
    for (size_t i = 0; i < lines.size(); ++i)
    {
        Line& line = lines[i];
        // The slot after position is the second oldest, so a line of n slots delays by n - 1
        // samples.
        const size_t read = (static_cast<size_t>(line.position) + 1) % line.ring.size();
        line.state = (1.0f - damping) * line.ring[read] + damping * line.state;
        u[i] = line.state;
    }
    *outL = (u[0] + u[2] + u[4] + u[6]) * 0.25f;
    *outR = (u[1] + u[3] + u[5] + u[7]) * 0.25f;

    hadamard(u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // 0.35355338 is 1 / sqrt(8) and undoes the gain of the Hadamard mix, leaving feedback to
        // set the loop gain for small signals. The added 1e-18 keeps a fading tail out of the
        // subnormal range, where arithmetic can be slow. Left input enters the even lines and
        // right the odd ones; the sides meet only in the mix.
        float w = std::tanh(u[i] * 0.35355338f * feedback + 0.5f * diffused[i % 2]) + 1e-18f;
        // A NaN stored here would spread to all eight lines through the mix and keep circulating.
        if (!std::isfinite(w))
            w = 0.0f;
        lines[i].ring[static_cast<size_t>(lines[i].position)] = w;
        lines[i].advance();
    }
}

juce::AudioBuffer<float> Reverb::applyReverb(const juce::AudioBuffer<float>& source, const ReverbSettings& settings,
                                             double sampleRate)
{
    return applyReverbAutomated(source, {}, {}, settings, sampleRate);
}

juce::AudioBuffer<float> Reverb::applyReverbAutomated(const juce::AudioBuffer<float>& source,
                                                      const std::vector<float>& sizeCurve,
                                                      const std::vector<float>& mixCurve,
                                                      const ReverbSettings& settings, double sampleRate)
{
    juce::AudioBuffer<float> result = ownedCopy(source);
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    if (channels == 0 || length == 0)
        return result;
    prepare(sampleRate, settings.size, settings.predelayMs);
    reset();
    const float damping = dampingCoefficient(settings.damping, sampleRate);
    const float* dryL = source.getReadPointer(0);
    const float* dryR = source.getReadPointer(channels > 1 ? 1 : 0);
    float* outL = result.getWritePointer(0);
    float* outR = channels > 1 ? result.getWritePointer(1) : nullptr;
    // Same limits as in prepare, so the wet filters and the delay network assume one rate.
    const double rate = isUsableRate(sampleRate) ? std::min(sampleRate, kMaxRate) : 44100.0;
    SubsonicFilter cutL(kWetCutHz, rate), cutR(kWetCutHz, rate);
    for (int i = 0; i < length; ++i)
    {
        // Size 0.5 gives 0.84. Sizes within 0..1 stay in 0.7..0.98, below 1, so the tail dies
        // away.
        const float feedback = curveValue(sizeCurve, i, length, settings.size) * 0.28f + 0.7f;
        const float mix = curveValue(mixCurve, i, length, settings.mix);
        float wetL = 0.0f, wetR = 0.0f;
        processSample(predelays[0].delay(dryL[i]), predelays[1].delay(dryR[i]), &wetL, &wetR, feedback, damping,
                      settings.diffusion);
        wetL = cutL.process(wetL);
        wetR = cutR.process(wetR);
        outL[i] = (1.0f - mix) * dryL[i] + mix * wetL;
        if (outR != nullptr)
            outR[i] = (1.0f - mix) * dryR[i] + mix * wetR;
    }
    return result;
}
} // namespace orvo
