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

// A plain symmetric Hann window: the key's log compression is not tied to the analyser's scale.
std::vector<float> plainHann()
{
    std::vector<float> w(keyFftSize);
    for (int j = 0; j < keyFftSize; ++j)
        w[static_cast<size_t>(j)] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi * static_cast<float>(j)
                                                            / static_cast<float>(keyFftSize - 1));
    return w;
}

int pitchClassOfBin(int bin, double binWidth)
{
    const double note = std::round(12.0 * std::log2(bin * binWidth / 440.0) + 69.0);
    return static_cast<int>(((static_cast<long long>(note) % 12) + 12) % 12);
}

Chroma chromaOf(const MonoSignal& mono, double sampleRate)
{
    const double binWidth = sampleRate / keyFftSize;
    const int lowest = std::max(1, truncClamped(55.0 / binWidth, 0, keyFftSize));
    const int highest = std::min(truncClamped(5000.0 / binWidth, 0, keyFftSize), keyFftSize / 2 - 1);
    std::vector<int> pitchClass(static_cast<size_t>(keyFftSize / 2), 0);
    for (int k = lowest; k <= highest; ++k)
        pitchClass[static_cast<size_t>(k)] = pitchClassOfBin(k, binWidth);

    juce::dsp::FFT fft(keyFftOrder);
    const auto window = plainHann();
    std::vector<float> work(2 * keyFftSize);
    Chroma chroma {};
    MonoCursor samples(mono);
    for (int64_t start = 0; start + keyFftSize <= mono.size(); start += keyHop)
    {
        const float* frame = samples.view(start, keyFftSize);
        for (size_t j = 0; j < keyFftSize; ++j)
            work[j] = frame[j] * window[j];
        std::fill(work.begin() + keyFftSize, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform(work.data(), true);
        for (int k = lowest; k <= highest; ++k)
        {
            const float re = work[static_cast<size_t>(2 * k)], im = work[static_cast<size_t>(2 * k + 1)];
            const float m = std::sqrt(re * re + im * im);
            if (m >= 1e-6f)
                chroma[static_cast<size_t>(pitchClass[static_cast<size_t>(k)])] += std::log1p(m);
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
