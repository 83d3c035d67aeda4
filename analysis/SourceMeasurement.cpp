#include "analysis/SourceMeasurement.h"

#include "analysis/AnalysisMath.h"
#include "analysis/KeyEstimation.h"
#include "analysis/SpectralFrames.h"
#include "analysis/TempoPitch.h"
#include "dsp/BufferOps.h"
#include "dsp/MonoMix.h"
#include "dsp/Select.h"
#include "dsp/Units.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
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

// Sums of squares in double, each over `count` samples from its own start and in sample order:
// sums that do not wait for each other, added side by side.
template <size_t n>
std::array<double, n> squaresOf(const std::array<const float*, n>& starts, int count)
{
    std::array<double, n> sums {};
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < n; ++k)
            sums[k] += static_cast<double>(starts[k][i]) * starts[k][i];
    return sums;
}

// RMS of samples [start, start + length) of each channel, averaged over the channels; the
// channels' sums are made two at a time.
double meanRms(const juce::AudioBuffer<float>& audio, int64_t start, int length)
{
    const int channels = audio.getNumChannels();
    std::vector<double> squares(static_cast<size_t>(channels));
    int c = 0;
    for (; c + 1 < channels; c += 2)
    {
        const auto pair = squaresOf<2>({ audio.getReadPointer(c) + start, audio.getReadPointer(c + 1) + start }, length);
        squares[static_cast<size_t>(c)] = pair[0];
        squares[static_cast<size_t>(c + 1)] = pair[1];
    }
    if (c < channels)
        squares[static_cast<size_t>(c)] = squaresOf<1>({ audio.getReadPointer(c) + start }, length)[0];
    double sumOfRms = 0.0;
    for (const double sum : squares)
        sumOfRms += std::sqrt(sum / length);
    return sumOfRms / channels;
}

// RMS levels of two consecutive frames of every channel, their sums made side by side.
std::array<double, 2> meanRmsOfFramePair(const juce::AudioBuffer<float>& audio, int64_t start, int length)
{
    std::array<double, 2> sumOfRms {};
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer(c) + start;
        const auto pair = squaresOf<2>({ x, x + length }, length);
        for (size_t f = 0; f < 2; ++f)
            sumOfRms[f] += std::sqrt(pair[f] / length);
    }
    for (auto& sum : sumOfRms)
        sum /= audio.getNumChannels();
    return sumOfRms;
}

// The samples with every NaN and infinity replaced by 0, or nothing when all are finite.
std::optional<juce::AudioBuffer<float>> finiteCopyIfNeeded(const juce::AudioBuffer<float>& audio)
{
    if (readsAsSilence(audio))
        return std::nullopt;
    if (allSamplesFinite(audio))
        return std::nullopt;
    const auto isNonFinite = [](float v) { return !std::isfinite(v); };
    juce::AudioBuffer<float> copy(audio);
    for (int c = 0; c < copy.getNumChannels(); ++c)
        std::replace_if(copy.getWritePointer(c), copy.getWritePointer(c) + copy.getNumSamples(), isNonFinite, 0.0f);
    return copy;
}

// Difference of the phase from its linear prediction, wrapped into -pi..pi by whole turns, one
// at a time. Phases lie within -pi..pi, so the difference lies within two turns of the range.
// The tests compare bits as integers and the steps are choices without branches (see
// choose()), so that a loop of them runs on several bins at once.
float phaseDeviation(float phase, float previous, float beforePrevious)
{
    constexpr float pi = 3.1415927f, turn = 2.0f * pi;
    constexpr auto piBits = std::bit_cast<int32_t>(pi);
    constexpr auto minusPiBits = std::bit_cast<uint32_t>(-pi);
    float d = phase - (2.0f * previous - beforePrevious);
    for (int step = 0; step < 3; ++step)
        d = choose(std::bit_cast<int32_t>(d) > piBits, d - turn, d); // d > pi
    for (int step = 0; step < 3; ++step)
        d = choose(std::bit_cast<uint32_t>(d) > minusPiBits, d + turn, d); // d < -pi
    return d;
}

// max(0, x) as a choice without branches: x when it is above 0 (at most infinite), else 0.
float positivePart(float x)
{
    return choose(std::bit_cast<uint32_t>(x) - 1u < std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()), x,
                  0.0f);
}

// ------------------------------------------------------------------------------------------
// Onsets

// Per bin of a frame: the rise in magnitude plus the magnitude-weighted phase deviation, with
// the histories moved on by one frame. The arrays are distinct, and said to be, so that the
// loop runs on several bins at once.
void onsetTerms(const float* __restrict magnitude, const float* __restrict phase, float* __restrict lastMagnitude,
                float* __restrict lastPhase, float* __restrict phaseBefore, float* __restrict terms)
{
    for (size_t b = 0; b < measuredBins; ++b)
    {
        const float m = magnitude[b];
        terms[b] = positivePart(m - lastMagnitude[b]) + std::abs(phaseDeviation(phase[b], lastPhase[b], phaseBefore[b])) * m;
        phaseBefore[b] = lastPhase[b];
        lastPhase[b] = phase[b];
        lastMagnitude[b] = m;
    }
}

// A source is heard as coming out of silence: the frames that start before it (one silent,
// three reaching into its first samples) are measured too, so that a hit at its very start is
// judged like any other. Strength j belongs to the frame starting at sample hop x j - leadIn.
constexpr int onsetLeadIn = SpectralFrames::frameLength;
constexpr double minimumHitSpacingMs = 30.0;

// ln(1 + m) for m >= 0 to within about 1e-4, at a fraction of std::log1p's cost: the exponent
// of 1 + m plus a polynomial of its mantissa that is 0 at 1, so that silence reads as 0.
float roughLog1p(float m)
{
    // max(m, 0) as a choice of bits (a negative zero adds as a positive one), so that a loop of
    // these runs on several values at once.
    const float x = 1.0f + choose(std::bit_cast<int32_t>(m) < 0, 0.0f, m);
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float f = 0.0f; // 1..2
    std::memcpy(&f, &bits, sizeof f);
    const float log2OfMantissa = -1.7418545f + (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * f) * f) * f) * f;
    return 0.69314718f * (exponent + log2OfMantissa);
}

// Onset strength per frame: the rise in magnitude plus the magnitude-weighted phase deviation.
// Only rises count: a fall in magnitude is the decay after a hit, not a new event, and counting
// it reported every single hit twice. The history starts at all zeros, which is what silence
// leaves behind: no magnitude and, atan2(0, 0) being 0, no phase.
class OnsetStrengths
{
public:
    explicit OnsetStrengths(const SpectralFrames& frames) : enough(frames.sampleCount() >= 4096), mono(frames.samples())
    {
        if (!enough)
            return;
        strength.reserve(static_cast<size_t>(frames.count() + onsetLeadIn / SpectralFrames::hop));
        std::vector<float> head(static_cast<size_t>(onsetLeadIn + SpectralFrames::frameLength), 0.0f);
        mono.mixInto(0, SpectralFrames::frameLength, head.data() + onsetLeadIn);
        SpectralFrames leadIn(frames.spectrumAnalyzer(), std::span<const float>(head));
        measureFrames(leadIn, *this);
    }

    void add(int, SpectralFrames& frames)
    {
        if (!enough)
            return;
        onsetTerms(frames.magnitudeData(), frames.phases(measuredBins).data(), previousMagnitude.data(),
                   previousPhase.data(), beforePreviousPhase.data(), term.data());
        // Summed bin after bin, apart from the loop above, which thus runs on several bins at once.
        float sum = 0.0f;
        for (const float t : term)
            sum += t;
        strength.push_back(sum);
        change.push_back(toneChange(frames));
    }

    /** Onset times in seconds; none below 4096 samples. */
    std::vector<float> times(double sampleRate) const;

private:
    // The rise of the log magnitudes over those of two frames before, each of those taken as
    // the largest of its bin and two bins either side: a new note's partials rise by orders of
    // magnitude, while a held partial's vibrato, tremolo or beating stays under its own earlier
    // neighbourhood. The history starts as silence.
    float toneChange(const SpectralFrames& frames)
    {
        auto& reference = spread[change.size() % spread.size()];
        for (size_t b = 0; b < measuredBins; ++b)
            logMagnitude[b] = roughLog1p(frames.magnitude(static_cast<int>(b)));
        // Eight running sums side by side, each over every eighth bin, so that the loop vectorises.
        for (size_t b = 0; b < measuredBins; ++b)
            logRise[b] = positivePart(logMagnitude[b] - reference[b]);
        std::array<float, 8> rises {};
        for (size_t b = 0; b < measuredBins; b += rises.size())
            for (size_t lane = 0; lane < rises.size(); ++lane)
                rises[lane] += logRise[b + lane];
        const float rise = std::accumulate(rises.begin(), rises.end(), 0.0f);
        const auto& l = logMagnitude;
        reference[0] = std::max({ l[0], l[1], l[2] });
        reference[1] = std::max({ l[0], l[1], l[2], l[3] });
        for (size_t b = 2; b + 2 < measuredBins; ++b)
            reference[b] = std::max(std::max(std::max(l[b - 2], l[b - 1]), std::max(l[b], l[b + 1])), l[b + 2]);
        reference[measuredBins - 2] = std::max({ l[measuredBins - 4], l[measuredBins - 3], l[measuredBins - 2], l[measuredBins - 1] });
        reference[measuredBins - 1] = std::max({ l[measuredBins - 3], l[measuredBins - 2], l[measuredBins - 1] });
        return rise;
    }

    bool enough;
    MonoSignal mono; // read again where the hits are looked for
    std::vector<float> strength, change;
    std::array<std::vector<float>, 2> spread { std::vector<float>(measuredBins, 0.0f), std::vector<float>(measuredBins, 0.0f) };
    std::vector<float> logMagnitude = std::vector<float>(measuredBins, 0.0f), logRise = std::vector<float>(measuredBins, 0.0f);
    std::vector<float> previousMagnitude = std::vector<float>(measuredBins, 0.0f),
                       previousPhase = std::vector<float>(measuredBins, 0.0f),
                       beforePreviousPhase = std::vector<float>(measuredBins, 0.0f),
                       term = std::vector<float>(measuredBins, 0.0f);
};

// The threshold never falls below a share of the source's largest strength: the frame-to-frame
// ripple of a sustained sound (beating partials, a tone's phase noise) stays under it, while
// the rise of a hit, or a sound's own entry, reaches well above it at any level.
float onsetFloor(const std::vector<float>& strength)
{
    return strength.empty() ? 0.0f : eventFloorShare * *std::max_element(strength.begin(), strength.end(), lessNanLast);
}

// Frames whose strength is a local maximum above 1.5 x the median of its 11-frame
// neighbourhood + 0.1, and above the floor. The first (silent) and the last frame are never
// onsets.
std::vector<int> pickOnsetFrames(const std::vector<float>& strength)
{
    const int count = static_cast<int>(strength.size());
    const float floor = onsetFloor(strength);
    std::vector<int> picked;
    std::vector<float> neighbourhood;
    for (int k = 1; k + 1 < count; ++k)
    {
        neighbourhood.assign(strength.begin() + std::max(0, k - 5), strength.begin() + std::min(k + 6, count));
        const auto median = neighbourhood.begin() + static_cast<std::ptrdiff_t>(neighbourhood.size() / 2);
        std::nth_element(neighbourhood.begin(), median, neighbourhood.end(), lessNanLast);
        const float s = strength[static_cast<size_t>(k)];
        if (s > std::max(1.5f * *median + 0.1f, floor) && s > strength[static_cast<size_t>(k - 1)]
            && s > strength[static_cast<size_t>(k + 1)])
            picked.push_back(k);
    }
    return picked;
}

// Tone changes: frames whose tone change is the largest of the three frames either side, above
// the floor (a share of the largest) and above twice the median of the ten frames either side
// plus a rise that no change of a tone stays under.
constexpr int toneChangePeakFrames = 3, toneChangeContextFrames = 10;
constexpr float toneChangeOverMedian = 2.0f, leastToneChange = 1.0f;
// A frame picked by the onset strength counts only when the tone changes there too, by three
// times the median: a held sound's tremolo or rotating speaker moves the strength, not the tone.
constexpr float hitToneChangeOverMedian = 3.0f;
// A tone change within four frames (46 ms) of a hit is that hit.
constexpr int hitReachFrames = 4;

float medianAround(const std::vector<float>& values, int k, int around)
{
    const int count = static_cast<int>(values.size());
    std::vector<float> neighbourhood(values.begin() + std::max(0, k - around), values.begin() + std::min(k + around + 1, count));
    const auto median = neighbourhood.begin() + static_cast<std::ptrdiff_t>(neighbourhood.size() / 2);
    std::nth_element(neighbourhood.begin(), median, neighbourhood.end(), lessNanLast);
    return *median;
}

float largestAround(const std::vector<float>& values, int k, int around)
{
    const int count = static_cast<int>(values.size());
    return *std::max_element(values.begin() + std::max(0, k - around), values.begin() + std::min(count, k + around + 1), lessNanLast);
}

bool toneChangesAt(const std::vector<float>& change, int k)
{
    return largestAround(change, k, toneChangePeakFrames)
           > hitToneChangeOverMedian * medianAround(change, k, toneChangeContextFrames);
}

std::vector<int> pickToneChanges(const std::vector<float>& change)
{
    const float floor = onsetFloor(change);
    std::vector<int> picked;
    for (int k = 1; k + 1 < static_cast<int>(change.size()); ++k)
    {
        const float c = change[static_cast<size_t>(k)];
        if (c > floor && c == largestAround(change, k, toneChangePeakFrames)
            && c > toneChangeOverMedian * medianAround(change, k, toneChangeContextFrames) + leastToneChange)
            picked.push_back(k);
    }
    return picked;
}

// Where in its frame a detected onset's hit lies. The frame is long (46 ms at 44.1 kHz) and its
// start may lie well before the hit. The hit is the sharpest rise of the sample-to-sample
// difference, which every attack has and a low decaying tail (a kick's, under a hat) lacks:
// the 32-sample block whose peak stands highest over the peaks of the 8 blocks before it. It
// starts at the first sample there that reaches a tenth of its peak. Samples outside the
// source are silence.
int64_t hitWithinFrame(const MonoSignal& mono, int64_t frameStart)
{
    constexpr int block = 32, blocksBefore = 8, peakBlocks = 4;
    const int64_t n = mono.size();
    // The rise that the frame's strength saw can lie up to one hop before the frame.
    const int64_t first = std::max<int64_t>(0, frameStart - SpectralFrames::hop);
    const int64_t last = std::min<int64_t>(n, frameStart + SpectralFrames::frameLength);
    if (first >= last)
        return std::clamp<int64_t>(frameStart, 0, n - 1);

    const int64_t origin = first - blocksBefore * block;
    const auto blocks = static_cast<int>((last - origin + block - 1) / block);
    // Every sample the search reads, from the one before the first block to the end of the
    // hit's peak blocks; samples outside the source are silence.
    const int64_t readFrom = origin - 1;
    std::vector<float> samples(static_cast<size_t>((blocks + peakBlocks) * block + 1));
    mono.mixInto(readFrom, static_cast<int>(samples.size()), samples.data());
    const auto x = [&](int64_t i) { return samples[static_cast<size_t>(i - readFrom)]; };
    const auto edge = [&](int64_t i) { return std::abs(x(i) - x(i - 1)); };
    std::vector<float> peak(static_cast<size_t>(blocks), 0.0f);
    for (int b = 0; b < blocks; ++b)
        for (int64_t i = origin + b * block; i < origin + (b + 1) * block; ++i)
            peak[static_cast<size_t>(b)] = std::max(peak[static_cast<size_t>(b)], edge(i));

    // Edges 60 dB below the loudest are noise: they cannot make a rise out of silence.
    const float noise = 1e-3f * *std::max_element(peak.begin(), peak.end(), lessNanLast);
    if (!(noise > 0.0f))
        return first;
    int best = blocksBefore;
    float bestRise = -1.0f;
    for (int b = blocksBefore; b < blocks; ++b)
    {
        const auto before = std::max_element(peak.begin() + b - blocksBefore, peak.begin() + b);
        const float rise = peak[static_cast<size_t>(b)] / (*before + noise);
        if (rise > bestRise)
        {
            bestRise = rise;
            best = b;
        }
    }

    const int64_t riseStart = std::max(first, origin + static_cast<int64_t>(best) * block);
    float hitPeak = 0.0f;
    for (int64_t i = riseStart; i < riseStart + peakBlocks * block; ++i)
        hitPeak = std::max(hitPeak, edge(i));
    int64_t hit = riseStart;
    while (hit + 1 < last && edge(hit) < 0.1f * hitPeak)
        ++hit;
    return hit;
}

struct Onset
{
    int64_t sample;
    float strength;
};

// Two onsets closer than a hit can repeat are one hit heard twice (a noisy hit's phase keeps
// changing after its attack): the stronger one stays.
std::vector<Onset> withoutDoubleOnsets(std::vector<Onset> onsets, int64_t minimumSpacing)
{
    std::stable_sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.sample < b.sample; });
    std::vector<Onset> kept;
    for (const auto& onset : onsets)
    {
        if (kept.empty() || onset.sample - kept.back().sample >= minimumSpacing)
            kept.push_back(onset);
        else if (greaterNanLast(onset.strength, kept.back().strength))
            kept.back() = onset;
    }
    return kept;
}

std::vector<float> OnsetStrengths::times(double sampleRate) const
{
    if (!enough || !(sampleRate > 0.0))
        return {};
    auto hits = pickOnsetFrames(strength);
    hits.erase(std::remove_if(hits.begin(), hits.end(), [this](int j) { return !toneChangesAt(change, j); }), hits.end());
    std::vector<Onset> onsets;
    for (const int j : hits)
    {
        const int64_t frameStart = static_cast<int64_t>(SpectralFrames::hop) * j - onsetLeadIn;
        onsets.push_back({ hitWithinFrame(mono, frameStart), strength[static_cast<size_t>(j)] });
    }
    // A change of a held sound has no attack to find in the frame: it is heard about where the
    // new partials fill half the frame. It yields to a hit of the same moment.
    for (const int j : pickToneChanges(change))
        if (std::none_of(hits.begin(), hits.end(), [j](int h) { return std::abs(h - j) <= hitReachFrames; }))
        {
            const int64_t heard = static_cast<int64_t>(SpectralFrames::hop) * j - onsetLeadIn + SpectralFrames::frameLength / 2;
            onsets.push_back({ std::clamp<int64_t>(heard, 0, static_cast<int64_t>(mono.size()) - 1), 0.0f });
        }
    std::vector<float> seconds;
    for (const auto& onset : withoutDoubleOnsets(std::move(onsets), msToSamples(minimumHitSpacingMs, sampleRate)))
        seconds.push_back(static_cast<float>(static_cast<double>(onset.sample) / sampleRate));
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

namespace
{
void measurePitch(AnalysisResult& result, const MonoSignal& mono, double sampleRate)
{
    result.pitchCandidates = estimatePitchCandidates(mono, sampleRate);
    if (!result.pitchCandidates.empty())
    {
        result.rootNote = result.pitchCandidates.front().midiNote;
        result.pitchConfidence = result.pitchCandidates.front().confidence;
    }
    if (result.rootNote >= 0)
        result.rootNoteName = noteNameWithOctave(result.rootNote);
}

void measureKey(AnalysisResult& result, const MonoSignal& mono, double sampleRate)
{
    const auto key = detectKeyOfMono(mono, sampleRate);
    result.keyIndex = key.keyIndex;
    result.keyIsMinor = key.minor;
    result.keyConfidence = key.confidence;
    result.keyName = keyName(key);
}

// The onsets, the tempo and the spectral means read the same frames: one pass of transforms.
void measureFramesOf(AnalysisResult& result, SpectrumAnalyzer& analyzer, const MonoSignal& mono, double sampleRate,
                     bool audible)
{
    SpectralFrames frames(analyzer, mono);
    OnsetStrengths onsets(frames);
    TempoFlux tempoFlux(frames, sampleRate);
    MeanCentroid centroid(frames);
    MeanFlatness flatness(frames);
    MeanFlux flux(frames);
    measureFrames(frames, onsets, tempoFlux, centroid, flatness, flux);

    if (audible)
    {
        result.onsetTimes = onsets.times(sampleRate);
        result.tempoCandidates = tempoFlux.candidates();
        if (!result.tempoCandidates.empty())
        {
            result.tempoBpm = result.tempoCandidates.front().bpm;
            result.tempoConfidence = result.tempoCandidates.front().confidence;
        }
        result.beatTimes = beatGrid(result.tempoBpm, result.tempoConfidence, result.onsetTimes, result.durationSeconds);
    }
    result.spectralCentroid = centroid.value();
    result.spectralFlatness = flatness.value();
    result.spectralFlux = flux.value();
}
} // namespace

AnalysisResult analyseSource(SpectrumAnalyzer& analyzer, const juce::AudioBuffer<float>& input, double sampleRate,
                             const TaskRunner& runner)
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

    // A source under the audibility floor is measured for its levels and spectral means only:
    // the estimators, blind to level, find a pitch, a key, a tempo and a seamless loop in dither
    // as readily as in music, and none of it could be heard.
    const bool audible = !isInaudible(result);

    // The mix is made where each measurement reads it: a long source is not copied, and the key
    // reads the same mix as the pitch. Each measurement writes fields of its own, so they are
    // tasks that may run side by side, the longest first.
    const MonoSignal mono(audio);
    runTasks(runner, {
                         [&] { measureFramesOf(result, analyzer, mono, sampleRate, audible); },
                         [&] {
                             if (audible)
                                 measurePitch(result, mono, sampleRate);
                         },
                         [&] {
                             if (audible)
                                 measureKey(result, mono, sampleRate);
                         },
                         [&] {
                             result.rmsDb = meanRmsDb(audio);
                             result.rmsEnvelopeDb = computeRmsEnvelopeDb(audio, sampleRate);
                         },
                         [&] {
                             if (audible)
                                 result.loopability = headTailSimilarity(audio, sampleRate);
                         },
                     });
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
    int i = 0;
    for (; i + 1 < frames; i += 2)
    {
        const auto pair = meanRmsOfFramePair(audio, static_cast<int64_t>(i) * frameLength, frameLength);
        envelope[static_cast<size_t>(i)] = toDb(pair[0]);
        envelope[static_cast<size_t>(i + 1)] = toDb(pair[1]);
    }
    if (i < frames)
        envelope[static_cast<size_t>(i)] = toDb(meanRms(audio, static_cast<int64_t>(i) * frameLength, frameLength));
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
    // A beat needs at least half of it inside the source: a loop of whole bars ends where its
    // next beat would start, and a tempo a little fast must not put that beat just before the end.
    const auto end = static_cast<float>(durationSeconds) - 0.5f * step;
    // t + step > t stops a grid whose step falls below float resolution.
    for (float t = onsetTimes.empty() ? 0.0f : onsetTimes.front(); t <= end && t + step > t; t += step)
        beats.push_back(t);
    return beats;
}
} // namespace orvo
