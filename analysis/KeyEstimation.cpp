#include "analysis/KeyEstimation.h"

#include "analysis/AnalysisMath.h"
#include "dsp/MonoMix.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace orvo
{
const Chroma majorKeyProfile { 5.0f, 2.0f, 3.5f, 2.0f, 4.5f, 4.0f, 2.0f, 4.5f, 2.0f, 3.5f, 1.5f, 4.0f };
const Chroma minorKeyProfile { 5.0f, 2.0f, 3.5f, 4.5f, 2.0f, 4.0f, 2.0f, 4.5f, 3.5f, 2.0f, 1.5f, 4.0f };

namespace
{
constexpr int keyFftOrder = 12;
constexpr int keyFftSize = 1 << keyFftOrder;
constexpr int keyHop = keyFftSize / 2;
constexpr float partialFloorShare = 1e-2f; // 40 dB under the frame's strongest partial
constexpr float harmonicWeight = 0.2f;
constexpr double harmonicSlackBins = 1.0; // a partial's frequency is good to about a bin
// A tone's fundamental may lie up to 6 dB under its upper partials, as a low piano note's does
// once its attack has passed.
constexpr float fundamentalShare = 0.5f;

// A plain symmetric Hann window: the key's log compression is not tied to the analyser's scale.
std::vector<float> plainHann()
{
    std::vector<float> w(keyFftSize);
    for (int j = 0; j < keyFftSize; ++j)
        w[static_cast<size_t>(j)] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi * static_cast<float>(j)
                                                            / static_cast<float>(keyFftSize - 1));
    return w;
}

struct PitchClassShare
{
    int pitchClass;
    float share;
};

// The pitch class nearest a frequency and how close to it the frequency lies: all of it on the
// semitone, falling to none halfway to the next (cos^2). A partial between two semitones says
// little about either: a tone's 7th harmonic lies a third of a semitone under its nearest, the
// 11th halfway between two.
PitchClassShare pitchClassOf(double hz)
{
    const double note = 12.0 * std::log2(hz / 440.0) + 69.0;
    const double nearest = std::round(note);
    const double closeness = std::cos(juce::MathConstants<double>::pi * (note - nearest));
    return { static_cast<int>(((static_cast<long long>(nearest) % 12) + 12) % 12),
             static_cast<float>(closeness * closeness) };
}

struct Partial
{
    double hz;
    float magnitude;
    float weight;
};

// The partials of one frame: the bins whose magnitude is a local maximum above a floor under the
// frame's largest, at the frequency a parabola through the bin and its neighbours puts them.
std::vector<Partial> partialsOf(const std::vector<float>& m, int lowest, int highest, double binWidth)
{
    if (lowest > highest)
        return {};
    const float largest = *std::max_element(m.begin() + lowest, m.begin() + highest + 1);
    const float floor = std::max(1e-6f, partialFloorShare * largest);
    std::vector<Partial> partials;
    for (int k = lowest; k <= highest; ++k)
    {
        const float here = m[static_cast<size_t>(k)], left = m[static_cast<size_t>(k - 1)], right = m[static_cast<size_t>(k + 1)];
        if (!(here >= floor && here > left && here >= right))
            continue;
        const double bend = left - 2.0 * here + right;
        const double offset = bend < 0.0 ? std::clamp(0.5 * (left - right) / bend, -0.5, 0.5) : 0.0;
        partials.push_back({ (k + offset) * binWidth, here, std::log1p(here) });
    }
    return partials;
}

// A partial at a whole multiple of a lower partial is most likely that tone's harmonic: the third
// harmonic sounds a fifth up, the fifth a major third up, and counted in full they pull the key a
// fifth away. They count a fifth of their weight. Every multiple counts, however high: a bright
// tone's 11th, 13th, 17th and 19th harmonics, counted in full, spell the key a semitone above its
// own. The lower partial must be at least half as strong: over a far weaker one, a partial is
// more likely a tone of its own than that one's harmonic.
void attenuateHarmonics(std::vector<Partial>& partials, double binWidth)
{
    const double slack = harmonicSlackBins * binWidth;
    const auto isHarmonicOf = [slack](const Partial& p, const Partial& q) {
        const double h = std::round(p.hz / q.hz);
        return q.magnitude >= fundamentalShare * p.magnitude && h >= 2.0 && std::abs(p.hz / h - q.hz) <= slack;
    };
    // The partials come in ascending frequency: the lower ones stand before each partial.
    for (auto p = partials.begin(); p != partials.end(); ++p)
        for (auto q = partials.begin(); q != p && q->hz <= p->hz / 2.0 + slack; ++q)
            if (isHarmonicOf(*p, *q))
            {
                p->weight *= harmonicWeight;
                break;
            }
}

Chroma chromaOf(const MonoSignal& mono, double sampleRate)
{
    const double binWidth = sampleRate / keyFftSize;
    const int lowest = std::max(1, truncClamped(55.0 / binWidth, 0, keyFftSize));
    const int highest = std::min(truncClamped(5000.0 / binWidth, 0, keyFftSize), keyFftSize / 2 - 1);

    juce::dsp::FFT fft(keyFftOrder);
    const auto window = plainHann();
    std::vector<float> work(2 * keyFftSize), magnitudes(keyFftSize / 2 + 1);
    Chroma chroma {};
    MonoCursor samples(mono);
    for (int64_t start = 0; start + keyFftSize <= mono.size(); start += keyHop)
    {
        const float* frame = samples.view(start, keyFftSize);
        for (size_t j = 0; j < keyFftSize; ++j)
            work[j] = frame[j] * window[j];
        std::fill(work.begin() + keyFftSize, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform(work.data(), true);
        for (auto k = static_cast<size_t>(lowest - 1); k <= static_cast<size_t>(highest + 1); ++k)
            magnitudes[k] = std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
        auto partials = partialsOf(magnitudes, lowest, highest, binWidth);
        attenuateHarmonics(partials, binWidth);
        for (const auto& p : partials)
        {
            const auto [pitchClass, share] = pitchClassOf(p.hz);
            chroma[static_cast<size_t>(pitchClass)] += share * p.weight;
        }
    }
    return chroma;
}
} // namespace

KeyEstimate detectKey(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (audio.getNumChannels() <= 0)
        return {};
    return detectKeyOfMono(MonoSignal(audio), sampleRate);
}

KeyEstimate detectKeyOfMono(std::span<const float> mono, double sampleRate)
{
    return detectKeyOfMono(MonoSignal(mono), sampleRate);
}

KeyEstimate detectKeyOfMono(const MonoSignal& mono, double sampleRate)
{
    if (mono.size() < keyFftSize || !(sampleRate > 0.0))
        return {};
    return keyOfChroma(chromaOf(mono, sampleRate));
}

KeyEstimate keyOfChroma(const Chroma& raw)
{
    float sum = 0.0f;
    for (const float v : raw)
        sum += v;
    if (!(sum >= 1e-6f))
        return {};
    Chroma chroma = raw;
    for (auto& v : chroma)
        v /= sum;

    float best = -2.0f, runnerUp = -2.0f;
    KeyEstimate key;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const bool minor : { false, true })
        {
            const float r = keyProfileCorrelation(chroma, minor ? minorKeyProfile : majorKeyProfile, tonic);
            if (r > best)
            {
                runnerUp = best;
                best = r;
                key.keyIndex = tonic;
                key.minor = minor;
            }
            else if (r > runnerUp)
                runnerUp = r;
        }
    const float confidence = std::clamp(0.4f * std::clamp(4.0f * (best - runnerUp), 0.0f, 1.0f)
                                            + 0.6f * std::clamp(best, 0.0f, 1.0f),
                                        0.0f, 1.0f);
    if (!(confidence >= 0.05f))
        return {};
    key.confidence = confidence;
    return key;
}

float keyProfileCorrelation(const Chroma& chroma, const Chroma& profile, int tonic)
{
    float chromaMean = 0.0f, profileMean = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        chromaMean += chroma[static_cast<size_t>(i)];
        profileMean += profile[static_cast<size_t>(i)];
    }
    chromaMean /= 12.0f;
    profileMean /= 12.0f;
    float products = 0.0f, chromaSquares = 0.0f, profileSquares = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        const float c = chroma[static_cast<size_t>((((tonic + i) % 12) + 12) % 12)] - chromaMean;
        const float p = profile[static_cast<size_t>(i)] - profileMean;
        products += c * p;
        chromaSquares += c * c;
        profileSquares += p * p;
    }
    const float denominator = std::sqrt(chromaSquares * profileSquares);
    return denominator > 1e-9f ? products / denominator : 0.0f;
}
} // namespace orvo
