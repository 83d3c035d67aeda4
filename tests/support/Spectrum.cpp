/*
 * Reduces blocks of samples to figures a test can compare: a peak frequency, a centroid,
 * pitch-class energies, a key fit, a level. The probes that need only magnitudes share one
 * windowed transform, in which bin k stands for k * sampleRate / count Hz. The instantaneous
 * chroma goes through a second FFT class instead, because it needs phases too. Either set of
 * twelve energies can be passed on to the key fit. Nothing is kept between calls.
 */
#include "tests/support/Spectrum.h"

#include "dsp/FftwRealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace orvo::test
{
std::vector<double> magnitudeSpectrum(const float* samples, int count)
{
    // The FFT is built from an order, not a length: 1024 samples give log2(1024) = 10.
    jassert(count >= 2 && juce::isPowerOfTwo(count));
    juce::dsp::FFT fft(juce::roundToInt(std::log2(count)));
    // The transform works in place and needs room for 2 * count floats, though only the first half
    // holds input.
    std::vector<float> frame(static_cast<size_t>(2 * count), 0.0f);
    for (int i = 0; i < count; ++i)
        frame[static_cast<size_t>(i)] = samples[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / count));
    fft.performFrequencyOnlyForwardTransform(frame.data());
    // The bins above count / 2 mirror those below, so 8 samples yield 5 values.
    return std::vector<double>(frame.begin(), frame.begin() + count / 2 + 1);
}

double dominantFrequency(const float* samples, int count, double sampleRate)
{
    const auto magnitudes = magnitudeSpectrum(samples, count);
    size_t peak = 1;
    // Bin 0 and the last bin cannot win, so the peak has a neighbour on both sides and a DC offset
    // is not taken for a tone.
    for (size_t k = 1; k + 1 < magnitudes.size(); ++k)
        if (magnitudes[k] > magnitudes[peak])
            peak = k;
    const double left = magnitudes[peak - 1], centre = magnitudes[peak], right = magnitudes[peak + 1];
    const double denominator = left - 2.0 * centre + right;
    // The vertex of the parabola through the three points leans towards the larger neighbour: 1,
    // 4, 3 give 0.5 * (1 - 3) / -4 = 0.25 bins. Three equal values, as in silence, have no vertex
    // and leave the bin as it is.
    const double offset = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;
    return (static_cast<double>(peak) + offset) * sampleRate / count;
}

double spectralCentroid(const float* samples, int count, double sampleRate)
{
    const auto magnitudes = magnitudeSpectrum(samples, count);
    double weighted = 0.0, sum = 0.0;
    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        weighted += static_cast<double>(k) * magnitudes[k];
        sum += magnitudes[k];
    }
    return sum > 0.0 ? weighted / sum * sampleRate / count : 0.0;
}

std::array<double, 12> pitchClassEnergy(const juce::AudioBuffer<float>& audio, double sampleRate, double lowHz,
                                        double highHz, int frameSize)
{
    std::array<double, 12> energy {};
    // Frames do not overlap, and a remainder shorter than frameSize is left out, so audio shorter
    // than one frame gives zeros.
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int start = 0; start + frameSize <= audio.getNumSamples(); start += frameSize)
        {
            const auto magnitudes = magnitudeSpectrum(audio.getReadPointer(c, start), frameSize);
            for (size_t k = 1; k < magnitudes.size(); ++k)
            {
                const double hz = static_cast<double>(k) * sampleRate / frameSize;
                if (hz < lowHz || hz > highHz)
                    continue;
                const auto note = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
                // The second modulo lifts negative remainders: note 60 gives class 0, and note -1
                // gives 11.
                energy[static_cast<size_t>(((note % 12) + 12) % 12)] += magnitudes[k] * magnitudes[k];
            }
        }
    return energy;
}

namespace
{
/** The mono mix of a Hann frame of fft.size() samples starting at `start` (zeros past the end),
    transformed. */
void transformFrame(FftwRealFft& fft, const juce::AudioBuffer<float>& audio, int start)
{
    const int size = fft.size();
    for (int i = 0; i < size; ++i)
    {
        double sum = 0.0;
        if (start + i < audio.getNumSamples())
            for (int c = 0; c < audio.getNumChannels(); ++c)
                sum += audio.getSample(c, start + i);
        const double w = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / size);
        fft.samples()[i] = static_cast<float>(sum * w);
    }
    fft.forward();
}
} // namespace

std::array<double, 12> instantaneousChroma(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    FftwRealFft now(12), next(12);
    const int size = now.size(), hop = size / 2, length = audio.getNumSamples();
    std::array<double, 12> chroma {};
    // The strict comparison leaves room for the second frame, which starts one sample later: 4096
    // samples give no frame, 4097 give one.
    for (int start = 0; start + size < length; start += hop)
    {
        transformFrame(now, audio, start);
        transformFrame(next, audio, start + 1);
        for (int bin = 1; bin < now.bins(); ++bin)
        {
            // Multiplying by the conjugate subtracts the phases. An advance of about 0.0627
            // radians per sample at 44.1 kHz is 440 Hz, whichever bin it was read from.
            const auto advance = std::arg(next.spectrum()[bin] * std::conj(now.spectrum()[bin]));
            const double hz = static_cast<double>(advance) * sampleRate / (2.0 * juce::MathConstants<double>::pi);
            // Written as a negation so that a NaN is skipped too; negative advances fall out here
            // as well.
            if (!(hz >= 25.0 && hz <= 5000.0))
                continue;
            const auto pitch = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
            const double m = now.magnitude(bin);
            chroma[static_cast<size_t>(((pitch % 12) + 12) % 12)] += m * m;
        }
    }
    return chroma;
}

// Sums the energy on the seven tones of each scale, wrapping past 11: tonic 9 in minor reads
// classes 9, 11, 0, 2, 4, 5 and 7. The tonic must not be negative.
KeyFit keyFit(const std::array<double, 12>& chroma, int tonic)
{
    constexpr int minorScale[] = { 0, 2, 3, 5, 7, 8, 10 }, majorScale[] = { 0, 2, 4, 5, 7, 9, 11 };
    double total = 0.0, minorShare = 0.0, majorShare = 0.0;
    for (const double e : chroma)
        total += e;
    for (int k = 0; k < 7; ++k)
    {
        minorShare += chroma[static_cast<size_t>((tonic + minorScale[k]) % 12)];
        majorShare += chroma[static_cast<size_t>((tonic + majorScale[k]) % 12)];
    }
    KeyFit fit;
    // A tie counts as minor, so an all-zero chroma reports minor with share 0 and strongest 0.
    fit.minor = minorShare >= majorShare;
    fit.share = std::max(minorShare, majorShare) / std::max(total, 1e-30);
    fit.strongest = static_cast<int>(std::max_element(chroma.begin(), chroma.end()) - chroma.begin());
    return fit;
}

double rmsOf(const float* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}
} // namespace orvo::test
