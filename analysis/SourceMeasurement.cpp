#include "analysis/SourceMeasurement.h"

#include "analysis/AnalysisMath.h"
#include "analysis/KeyEstimation.h"
#include "analysis/SpectralFrames.h"
#include "analysis/TempoPitch.h"
#include "dsp/MonoMix.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace orvo
{
namespace
{
constexpr float silenceDb = -120.0f;
constexpr int measuredBins = 1024; // bins 0..1023 of each frame; Nyquist is left out

// A buffer flagged as cleared holds no valid samples and reads as silence.
bool readsAsSilence(const juce::AudioBuffer<float>& audio)
{
    return audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0 || audio.hasBeenCleared();
}

float toDb(double level)
{
    return level > 0.0 ? static_cast<float>(20.0 * std::log10(level)) : silenceDb;
}

// RMS of samples [start, start + length) of each channel, averaged over the channels.
double meanRms(const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sumOfRms = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer(c, start);
        double squares = 0.0;
        for (int i = 0; i < length; ++i)
            squares += static_cast<double>(x[i]) * x[i];
        sumOfRms += std::sqrt(squares / length);
    }
    return sumOfRms / audio.getNumChannels();
}

// The samples with every NaN and infinity replaced by 0, or nothing when all are finite.
std::optional<juce::AudioBuffer<float>> finiteCopyIfNeeded(const juce::AudioBuffer<float>& audio)
{
    if (readsAsSilence(audio))
        return std::nullopt;
    const auto isNonFinite = [](float v) { return !std::isfinite(v); };
    bool clean = true;
    for (int c = 0; c < audio.getNumChannels() && clean; ++c)
        clean = std::none_of(audio.getReadPointer(c), audio.getReadPointer(c) + audio.getNumSamples(), isNonFinite);
    if (clean)
        return std::nullopt;
    juce::AudioBuffer<float> copy(audio);
    for (int c = 0; c < copy.getNumChannels(); ++c)
        std::replace_if(copy.getWritePointer(c), copy.getWritePointer(c) + copy.getNumSamples(), isNonFinite, 0.0f);
    return copy;
}

// Difference of the phase from its linear prediction, wrapped into -pi..pi.
float phaseDeviation(float phase, float previous, float beforePrevious)
{
    constexpr float pi = 3.1415927f;
    float d = phase - (2.0f * previous - beforePrevious);
    while (d > pi)
        d -= 2.0f * pi;
    while (d < -pi)
        d += 2.0f * pi;
    return d;
}

// Onset strength per frame: the rise in magnitude plus the magnitude-weighted phase deviation.
// Only rises count: a fall in magnitude is the decay after a hit, not a new event, and counting
// it reported every single hit twice.
class OnsetStrengths
{
public:
    explicit OnsetStrengths(const SpectralFrames& frames)
        : enough(frames.sampleCount() >= 4096), strength(static_cast<size_t>(frames.count()), 0.0f)
    {
    }

    void add(int k, const SpectralFrames& frames)
    {
        float sum = 0.0f;
        for (size_t b = 0; b < measuredBins; ++b)
        {
            const float m = frames.magnitude(static_cast<int>(b)), phase = frames.phase(static_cast<int>(b));
            sum += std::max(0.0f, m - previousMagnitude[b])
                   + std::abs(phaseDeviation(phase, previousPhase[b], beforePreviousPhase[b])) * m;
            beforePreviousPhase[b] = previousPhase[b];
            previousPhase[b] = phase;
            previousMagnitude[b] = m;
        }
        strength[static_cast<size_t>(k)] = sum;
    }

    /** Onset times in seconds; none below 4096 samples. */
    std::vector<float> times(double sampleRate) const;

private:
    bool enough;
    std::vector<float> strength;
    std::vector<float> previousMagnitude = std::vector<float>(measuredBins, 0.0f),
                       previousPhase = std::vector<float>(measuredBins, 0.0f),
                       beforePreviousPhase = std::vector<float>(measuredBins, 0.0f);
};

// Frames whose strength is a local maximum above 1.5 x the median of its 11-frame
// neighbourhood + 0.1. The first and the last frame are never onsets.
std::vector<int> pickOnsetFrames(const std::vector<float>& strength)
{
    const int count = static_cast<int>(strength.size());
    std::vector<int> picked;
    std::vector<float> neighbourhood;
    for (int k = 1; k + 1 < count; ++k)
    {
        neighbourhood.assign(strength.begin() + std::max(0, k - 5), strength.begin() + std::min(k + 6, count));
        const auto median = neighbourhood.begin() + static_cast<std::ptrdiff_t>(neighbourhood.size() / 2);
        std::nth_element(neighbourhood.begin(), median, neighbourhood.end(),
                         lessNanLast);
        const float s = strength[static_cast<size_t>(k)];
        if (s > 1.5f * *median + 0.1f && s > strength[static_cast<size_t>(k - 1)] && s > strength[static_cast<size_t>(k + 1)])
            picked.push_back(k);
    }
    return picked;
}

std::vector<float> OnsetStrengths::times(double sampleRate) const
{
    std::vector<float> seconds;
    if (enough && sampleRate > 0.0)
        for (const int k : pickOnsetFrames(strength))
            seconds.push_back(static_cast<float>(SpectralFrames::hop * k) / static_cast<float>(sampleRate));
    return seconds;
}

// The mean of a per-frame value over the frames that have one; 0 below the measure's minimum
// length.
class FrameMean
{
public:
    float value() const { return enough && counted > 0 ? sum / static_cast<float>(counted) : 0.0f; }

protected:
    FrameMean(const SpectralFrames& frames, size_t minimumSamples) : enough(frames.sampleCount() >= minimumSamples) {}

    void include(float frameValue)
    {
        sum += frameValue;
        ++counted;
    }

private:
    bool enough;
    float sum = 0.0f;
    int counted = 0;
};

// Spectral centroid as a fraction of Nyquist, over the frames with any energy.
class MeanCentroid : public FrameMean
{
public:
    explicit MeanCentroid(const SpectralFrames& frames) : FrameMean(frames, 2560) {}

    void add(int, const SpectralFrames& frames)
    {
        float weighted = 0.0f, total = 0.0f;
        for (int b = 1; b < measuredBins; ++b)
        {
            const float m = frames.magnitude(b);
            weighted += static_cast<float>(b) * m;
            total += m;
        }
        if (total > 1e-10f)
            include(weighted / total / 1024.0f);
    }
};

// Geometric over arithmetic mean of the magnitudes, over the frames with any energy.
class MeanFlatness : public FrameMean
{
public:
    explicit MeanFlatness(const SpectralFrames& frames) : FrameMean(frames, 2560) {}

    void add(int, const SpectralFrames& frames)
    {
        constexpr float bins = measuredBins - 1;
        float linear = 0.0f, logarithmic = 0.0f;
        for (int b = 1; b < measuredBins; ++b)
        {
            const float e = frames.magnitude(b) + 1e-10f;
            linear += e;
            logarithmic += std::log(e);
        }
        const float arithmetic = linear / bins;
        if (arithmetic > 1e-10f)
            include(std::exp(logarithmic / bins) / arithmetic);
    }
};

class MeanFlux
{
public:
    explicit MeanFlux(const SpectralFrames& frames) : enough(frames.sampleCount() >= 4096), frameCount(frames.count()) {}

    void add(int k, const SpectralFrames& frames)
    {
        float flux = 0.0f;
        for (size_t b = 0; b < measuredBins; ++b)
        {
            const float m = frames.magnitude(static_cast<int>(b));
            flux += std::max(0.0f, m - previous[b]);
            previous[b] = m;
        }
        // Frame 0 is measured against silence and left out.
        if (k > 0)
            sum += flux;
    }

    float value() const { return enough ? sum / static_cast<float>(frameCount - 1) : 0.0f; }

private:
    bool enough;
    int frameCount;
    float sum = 0.0f;
    std::vector<float> previous = std::vector<float>(measuredBins, 0.0f);
};
} // namespace

AnalysisResult analyseSource(SpectrumAnalyzer& analyzer, const juce::AudioBuffer<float>& input, double sampleRate)
{
    AnalysisResult result;
    const int n = input.getNumSamples();
    if (n <= 0 || !isUsableRate(sampleRate))
        return result;
    const auto cleaned = finiteCopyIfNeeded(input);
    const auto& audio = cleaned ? *cleaned : input;

    result.sampleRate = sampleRate;
    result.numChannels = audio.getNumChannels();
    result.numSamples = n;
    result.durationSeconds = n / sampleRate;
    result.peakDb = peakDb(audio);
    result.rmsDb = meanRmsDb(audio);
    result.rmsEnvelopeDb = computeRmsEnvelopeDb(audio, sampleRate);

    const auto mono = monoMix(audio);
    result.pitchCandidates = estimatePitchCandidates(mono, sampleRate);
    if (!result.pitchCandidates.empty())
    {
        result.rootNote = result.pitchCandidates.front().midiNote;
        result.pitchConfidence = result.pitchCandidates.front().confidence;
    }
    if (result.rootNote >= 0)
        result.rootNoteName = noteNameWithOctave(result.rootNote);

    // The key's mono mix is the same mix, so it is not built a second time.
    const auto key = detectKeyOfMono(mono, sampleRate);
    result.keyIndex = key.keyIndex;
    result.keyIsMinor = key.minor;
    result.keyConfidence = key.confidence;
    result.keyName = keyName(key);

    // The onsets, the tempo and the spectral means read the same frames: one pass of transforms.
    SpectralFrames frames(analyzer, mono);
    OnsetStrengths onsets(frames);
    TempoFlux tempoFlux(frames, sampleRate);
    MeanCentroid centroid(frames);
    MeanFlatness flatness(frames);
    MeanFlux flux(frames);
    measureFrames(frames, onsets, tempoFlux, centroid, flatness, flux);

    result.onsetTimes = onsets.times(sampleRate);
    result.tempoCandidates = tempoFlux.candidates();
    if (!result.tempoCandidates.empty())
    {
        result.tempoBpm = result.tempoCandidates.front().bpm;
        result.tempoConfidence = result.tempoCandidates.front().confidence;
    }
    result.beatTimes = beatGrid(result.tempoBpm, result.tempoConfidence, result.onsetTimes, result.durationSeconds);

    result.spectralCentroid = centroid.value();
    result.spectralFlatness = flatness.value();
    result.spectralFlux = flux.value();
    result.loopability = headTailSimilarity(audio, sampleRate);
    return result;
}

float peakDb(const juce::AudioBuffer<float>& audio)
{
    if (readsAsSilence(audio))
        return silenceDb;
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max(peak, audio.getMagnitude(c, 0, audio.getNumSamples()));
    return toDb(peak);
}

float meanRmsDb(const juce::AudioBuffer<float>& audio)
{
    if (readsAsSilence(audio))
        return silenceDb;
    return toDb(meanRms(audio, 0, audio.getNumSamples()));
}

std::vector<float> computeRmsEnvelopeDb(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Below 30 Hz the frame would be empty; such a rate gets no envelope.
    const int frameLength = truncClamped(std::trunc(sampleRate) / 30.0, 0, std::numeric_limits<int>::max());
    if (frameLength <= 0 || audio.getNumChannels() <= 0)
        return {};
    const int frames = audio.getNumSamples() / frameLength;
    std::vector<float> envelope(static_cast<size_t>(frames), silenceDb);
    if (audio.hasBeenCleared())
        return envelope;
    for (int i = 0; i < frames; ++i)
        envelope[static_cast<size_t>(i)] = toDb(meanRms(audio, i * frameLength, frameLength));
    return envelope;
}

std::vector<float> detectOnsets(SpectrumAnalyzer& analyzer, std::span<const float> mono, double sampleRate)
{
    return measureAlone<OnsetStrengths>(analyzer, mono).times(sampleRate);
}

float meanSpectralCentroid(SpectrumAnalyzer& analyzer, std::span<const float> mono)
{
    return measureAlone<MeanCentroid>(analyzer, mono).value();
}

float meanSpectralFlatness(SpectrumAnalyzer& analyzer, std::span<const float> mono)
{
    return measureAlone<MeanFlatness>(analyzer, mono).value();
}

float meanSpectralFlux(SpectrumAnalyzer& analyzer, std::span<const float> mono)
{
    return measureAlone<MeanFlux>(analyzer, mono).value();
}

float headTailSimilarity(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int n = audio.getNumSamples();
    const int length = std::min(n / 4, truncClamped(0.05 * sampleRate, 0, std::max(0, n)));
    if (length < 64 || readsAsSilence(audio))
        return 0.0f;
    float headSquares = 0.0f, tailSquares = 0.0f, products = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* head = audio.getReadPointer(c);
        const float* tail = audio.getReadPointer(c, n - length);
        for (int j = 0; j < length; ++j)
        {
            headSquares += head[j] * head[j];
            tailSquares += tail[j] * tail[j];
            products += head[j] * tail[j];
        }
    }
    const float d = std::sqrt(headSquares * tailSquares);
    if (!(d >= 1e-10f))
        return 0.0f;
    return std::clamp((products / d + 1.0f) * 0.5f, 0.0f, 1.0f);
}

std::vector<float> beatGrid(float tempoBpm, float tempoConfidence, const std::vector<float>& onsetTimes,
                            double durationSeconds)
{
    std::vector<float> beats;
    if (!(tempoBpm > 0.0f && tempoConfidence > 0.3f))
        return beats;
    const float step = 60.0f / tempoBpm;
    const auto end = static_cast<float>(durationSeconds);
    // t + step > t stops a grid whose step falls below float resolution.
    for (float t = onsetTimes.empty() ? 0.0f : onsetTimes.front(); t < end && t + step > t; t += step)
        beats.push_back(t);
    return beats;
}
} // namespace orvo
