#include "analysis/TempoPitch.h"

#include "analysis/AnalysisMath.h"
#include "analysis/SpectralFrames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo
{
namespace
{
// ------------------------------------------------------------------------------------------
// Pitch

struct PitchEstimate
{
    float frequencyHz = 0.0f;
    float confidence = 0.0f;
    bool spectral = false;
};

struct PitchGroup
{
    int note = 0;
    float weightedFrequencySum = 0.0f;
    float weightSum = 0.0f;
    float confidenceSum = 0.0f;
    int count = 0;
    bool spectral = false;
};

constexpr std::array<float, 3> yinThresholds { 0.1f, 0.15f, 0.22f };
constexpr float yinMinConfidence = 0.35f;
constexpr float spectralMinConfidence = 0.12f;
constexpr float spectralWeight = 0.75f;
constexpr float spectralBonus = 0.05f;
constexpr size_t maxCandidates = 5;

// Sum over j < half of (x[j] - x[j + tau])^2 for tau = first..first + lags - 1, each summed in j
// order as a loop over one lag sums it. Lags side by side share the loads and vectorise; the
// single running sum of one lag cannot.
template <size_t lags>
void squaredDifferences(const float* x, int half, int first, float* out)
{
    float sums[lags] = {};
    for (int j = 0; j < half; ++j)
    {
        const float* shifted = x + j + first;
        for (size_t i = 0; i < lags; ++i)
        {
            const float delta = x[j] - shifted[i];
            sums[i] += delta * delta;
        }
    }
    std::copy(sums, sums + lags, out);
}

// Cumulative mean normalised difference d'(0..last) of the first half of the window.
std::vector<float> normalisedDifference(const float* x, int half, int last)
{
    constexpr size_t block = 16;
    std::vector<float> difference(static_cast<size_t>(last) + 1, 0.0f);
    int tau = 1;
    for (; tau + static_cast<int>(block) - 1 <= last; tau += static_cast<int>(block))
        squaredDifferences<block>(x, half, tau, difference.data() + tau);
    for (; tau <= last; ++tau)
        squaredDifferences<1>(x, half, tau, difference.data() + tau);

    std::vector<float> normalised(static_cast<size_t>(last) + 1, 1.0f);
    float runningSum = 0.0f;
    for (tau = 1; tau <= last; ++tau)
    {
        const float d = difference[static_cast<size_t>(tau)];
        runningSum += d;
        normalised[static_cast<size_t>(tau)] = runningSum > 1e-12f ? static_cast<float>(tau) * d / runningSum : 1.0f;
    }
    return normalised;
}

float parabolicPeak(const std::vector<float>& d, int tau)
{
    const float curvature = 2.0f * (2.0f * d[static_cast<size_t>(tau)] - d[static_cast<size_t>(tau + 1)] - d[static_cast<size_t>(tau - 1)]);
    if (std::abs(curvature) <= 1e-10f)
        return static_cast<float>(tau);
    return static_cast<float>(tau) + (d[static_cast<size_t>(tau + 1)] - d[static_cast<size_t>(tau - 1)]) / curvature;
}

// The normalised difference of one window, computed once and searched for the first dip below
// any number of thresholds.
class YinDifference
{
public:
    YinDifference(const float* x, int windowLength, double rate) : half(windowLength / 2), sampleRate(rate)
    {
        if (x == nullptr || half < 2 || !(sampleRate > 0.0))
            return;
        searchStart = truncClamped(sampleRate / 2000.0, 0, half - 1);
        searchEnd = truncClamped(sampleRate / 20.0, 0, half - 1);
        d = normalisedDifference(x, half, searchEnd);
    }

    /** Hz of the first dip below the threshold (0 for none); confidence = 1 - d' at the dip. */
    float pitchAt(float threshold, float& confidence) const
    {
        confidence = 0.0f;
        if (d.empty())
            return 0.0f;
        int tau = searchStart;
        while (tau < searchEnd && !(d[static_cast<size_t>(tau)] < threshold))
            ++tau;
        if (tau >= searchEnd)
            return 0.0f;
        while (tau + 1 < searchEnd && d[static_cast<size_t>(tau + 1)] < d[static_cast<size_t>(tau)])
            ++tau;

        const float position = tau > 0 && tau < half - 1 ? parabolicPeak(d, tau) : static_cast<float>(tau);
        const float hz = position > 0.0f ? static_cast<float>(sampleRate) / position : 0.0f;
        if (!(hz >= 20.0f && hz <= 5000.0f))
            return 0.0f;
        confidence = 1.0f - d[static_cast<size_t>(tau)];
        return hz;
    }

private:
    int half = 0, searchStart = 0, searchEnd = 0;
    double sampleRate = 0.0;
    std::vector<float> d;
};

std::vector<PitchEstimate> collectPitchEstimates(const MonoSignal& mono, double sampleRate, int& yinWindows)
{
    const int64_t n = mono.size();
    const auto window = static_cast<int>(std::min<int64_t>(n, 8192));
    const int windows = static_cast<int>(std::clamp<int64_t>(n / window, 1, 5));
    yinWindows = windows;

    std::vector<PitchEstimate> estimates;
    MonoCursor samples(mono, window);
    for (int m = 0; m < windows; ++m)
    {
        const int64_t start = m * (n - window) / std::max(1, windows - 1);
        const YinDifference difference(samples.view(start, window), window, sampleRate);
        for (const float threshold : yinThresholds)
        {
            float confidence = 0.0f;
            const float hz = difference.pitchAt(threshold, confidence);
            if (hz > 0.0f && confidence > yinMinConfidence)
                estimates.push_back({ hz, confidence, false });
        }
    }
    float confidence = 0.0f;
    const int64_t centre = std::max<int64_t>(0, (n - window) / 2);
    const float hz = estimatePitchSpectral(samples.view(centre, window), window, sampleRate, confidence);
    if (hz > 0.0f && confidence > spectralMinConfidence)
        estimates.push_back({ hz, confidence, true });
    return estimates;
}

std::vector<PitchGroup> groupByNote(const std::vector<PitchEstimate>& estimates)
{
    std::vector<PitchGroup> groups;
    for (const auto& e : estimates)
    {
        const float note = std::round(12.0f * std::log2(e.frequencyHz / 440.0f) + 69.0f);
        if (!(note >= 0.0f && note <= 127.0f))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.note == static_cast<int>(note); });
        if (group == groups.end())
            group = groups.insert(groups.end(), PitchGroup { static_cast<int>(note) });
        const float weight = e.confidence * (e.spectral ? spectralWeight : 1.0f);
        group->weightedFrequencySum += weight * e.frequencyHz;
        group->weightSum += weight;
        group->confidenceSum += e.confidence;
        group->count += 1;
        group->spectral = group->spectral || e.spectral;
    }
    return groups;
}

PitchCandidate candidateOf(const PitchGroup& group, int yinWindows)
{
    // The share of agreeing estimates is a float ratio; the count includes the spectral estimate
    // while the divisor counts the YIN runs only.
    const float agreement = std::min(static_cast<float>(group.count)
                                         / static_cast<float>(std::max(1, 3 * yinWindows)), 1.0f);
    const float meanConfidence = group.confidenceSum / static_cast<float>(group.count);
    const float bonus = group.spectral ? spectralBonus : 0.0f;
    PitchCandidate candidate;
    candidate.midiNote = group.note;
    candidate.frequencyHz = group.weightedFrequencySum / group.weightSum;
    candidate.confidence = std::clamp(bonus + (0.55f + 0.4f * agreement) * meanConfidence, 0.0f, 1.0f);
    candidate.spectralSupport = group.spectral;
    return candidate;
}

int fftOrderForLength(int length)
{
    return length < 4096 ? 11 : (length < 8192 ? 12 : 13);
}

// Magnitudes of bins 0..N/2 of the first N samples, divided by their maximum; empty when the
// maximum is negligible.
std::vector<float> normalisedSpectrum(const float* x, int order)
{
    const int points = 1 << order;
    juce::dsp::FFT fft(order);
    const auto window = makeMeanOneHann(points);
    std::vector<float> work(2 * static_cast<size_t>(points), 0.0f);
    for (int i = 0; i < points; ++i)
        work[static_cast<size_t>(i)] = x[i] * window[static_cast<size_t>(i)];
    fft.performRealOnlyForwardTransform(work.data(), true);

    std::vector<float> magnitudes(static_cast<size_t>(points / 2 + 1));
    float largest = 0.0f;
    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        magnitudes[k] = std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
        largest = std::max(largest, magnitudes[k]);
    }
    if (!(largest > 1e-9f))
        return {};
    for (auto& m : magnitudes)
        m /= largest;
    return magnitudes;
}

// ------------------------------------------------------------------------------------------
// Tempo

constexpr std::array<float, 4> bandWeights { 1.0f, 0.92f, 0.88f, 0.80f };
constexpr float minBpm = 50.0f, maxBpm = 210.0f;
constexpr float bandMinConfidence = 0.02f;
constexpr float candidateMinConfidence = 0.02f;
constexpr float octaveFactor = 0.82f;
constexpr float hypothesisMergeBpm = 2.0f;
constexpr float closeConfidence = 1e-4f;
constexpr float octaveTolerance = 0.04f; // of the tempo
constexpr double slowBeatsAlternate = 0.3;

/** Where the peak of a parabola through (-1, left), (0, centre), (1, right) lies, within
    -0.5..0.5 of the centre; 0 when the three values do not bend downwards. */
double parabolicOffset(double left, double centre, double right)
{
    const double bend = left - 2.0 * centre + right;
    if (!(bend < 0.0))
        return 0.0;
    return std::clamp(0.5 * (left - right) / bend, -0.5, 0.5);
}

// The envelope spread over the frames around each (a Gaussian of 1.5 frames, the end frames
// standing in for their missing neighbours, so that a steady envelope stays steady).
std::vector<float> spreadOverNeighbours(const std::vector<float>& envelope)
{
    constexpr int reach = 4;
    static const auto weights = [] {
        std::array<float, 2 * reach + 1> w {};
        float sum = 0.0f;
        for (int d = -reach; d <= reach; ++d)
            sum += w[static_cast<size_t>(d + reach)] = std::exp(-0.5f * static_cast<float>(d * d) / 2.25f);
        for (auto& v : w)
            v /= sum;
        return w;
    }();
    const auto last = static_cast<int>(envelope.size()) - 1;
    std::vector<float> spread(envelope.size(), 0.0f);
    for (int i = 0; i <= last; ++i)
        for (int d = -reach; d <= reach; ++d)
            spread[static_cast<size_t>(i)] += weights[static_cast<size_t>(d + reach)] * envelope[static_cast<size_t>(std::clamp(i + d, 0, last))];
    return spread;
}

// The autocorrelation of an envelope with its mean removed, over its energy.
class Autocorrelation
{
public:
    explicit Autocorrelation(const std::vector<float>& envelope) : centred(envelope.size())
    {
        double mean = 0.0;
        for (const float v : envelope)
            mean += v;
        mean /= static_cast<double>(envelope.size());
        for (size_t i = 0; i < envelope.size(); ++i)
        {
            centred[i] = static_cast<float>(envelope[i] - mean);
            energy += static_cast<double>(centred[i]) * centred[i];
        }
    }

    /** Nothing but its mean: no periodicity to find. */
    bool flat() const { return !(energy >= 1e-10); }

    double operator()(int lag) const
    {
        double sum = 0.0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < centred.size(); ++i)
            sum += static_cast<double>(centred[i]) * centred[i + static_cast<size_t>(lag)];
        return sum / energy;
    }

private:
    std::vector<float> centred;
    double energy = 0.0;
};

// Flux below a share of the source's largest full-band flux is the ripple of a sustained sound
// (beating partials, a low tone's window), not rhythm; left in, its autocorrelation gave steady
// tones a confident tempo. It counts as no flux in every band.
std::array<std::vector<float>, 4> withoutRipple(std::array<std::vector<float>, 4> envelopes)
{
    const auto& full = envelopes[0];
    if (full.empty())
        return envelopes;
    const float floor = eventFloorShare * *std::max_element(full.begin(), full.end(), lessNanLast);
    for (auto& envelope : envelopes)
        for (auto& flux : envelope)
            if (!(flux >= floor))
                flux = 0.0f;
    return envelopes;
}

int bandOfBin(int bin, double sampleRate)
{
    const double hz = bin * sampleRate / SpectralFrames::frameLength;
    return hz < 180.0 ? 1 : (hz < 2500.0 ? 2 : 3);
}

enum class OctaveKind
{
    direct,
    atDouble,
    atHalf
};

TempoCandidate scoreHypothesis(float v, const std::vector<TempoBandEstimate>& estimates, float total)
{
    float support = 0.0f, doubled = 0.0f, halved = 0.0f;
    int32_t mask = 0;
    for (const auto& e : estimates)
    {
        float distance = std::abs(e.bpm - v), factor = 1.0f;
        auto kind = OctaveKind::direct;
        if (std::abs(e.bpm - 2.0f * v) < distance)
        {
            distance = std::abs(e.bpm - 2.0f * v);
            factor = octaveFactor;
            kind = OctaveKind::atDouble;
        }
        if (std::abs(2.0f * e.bpm - v) < distance)
        {
            distance = std::abs(2.0f * e.bpm - v);
            factor = octaveFactor;
            kind = OctaveKind::atHalf;
        }
        const float closeness = std::exp(-0.5f * (distance / 3.0f) * (distance / 3.0f));
        const float share = factor * e.weightedConfidence * closeness;
        support += share;
        if (closeness > 0.55f)
        {
            mask |= 1 << e.band;
            doubled += kind == OctaveKind::atDouble ? share : 0.0f;
            halved += kind == OctaveKind::atHalf ? share : 0.0f;
        }
    }
    TempoCandidate candidate;
    candidate.bpm = v;
    candidate.confidence = std::clamp(support / total, 0.0f, 1.0f);
    candidate.doubleSupport = std::clamp(doubled / total, 0.0f, 1.0f);
    candidate.halfSupport = std::clamp(halved / total, 0.0f, 1.0f);
    candidate.bandMask = mask;
    return candidate;
}

// The mean of an envelope at the points of a grid, from `phase` every `period` frames, skipping
// `skip` points after each one read. A hit's flux spreads over the frames whose window it enters,
// the four up to the frame it starts in (only frame 0, measured against silence, holds a hit at
// the very start whole): each point reads the flux of those frames and the next.
double gridStrength(const std::vector<float>& envelope, double period, double phase, int skip = 0)
{
    const auto count = static_cast<int>(envelope.size());
    double sum = 0.0;
    int points = 0;
    for (double at = phase; at < count; at += period * (1 + skip), ++points)
    {
        const int k = static_cast<int>(std::lround(at));
        for (int j = std::max(0, k - 3); j <= std::min(count - 1, k + 1); ++j)
            sum += envelope[static_cast<size_t>(j)];
    }
    return points > 0 ? sum / points : 0.0;
}

// The phase (in frames) at which a grid of the period is strongest in the envelope.
double strongestPhase(const std::vector<float>& envelope, double period)
{
    double best = -1.0, bestPhase = 0.0;
    for (double phase = 0.0; phase < period; phase += 1.0)
    {
        const double strength = gridStrength(envelope, period, phase);
        if (strength > best)
        {
            best = strength;
            bestPhase = phase;
        }
    }
    return bestPhase;
}

// How differently the even and the odd beats of a grid sound, in one band: 0 when they are alike,
// towards 1 when one of them holds what the other lacks (a kick on one, the backbeat on the
// other).
double alternation(const std::vector<float>& band, double period, double phase)
{
    const double even = gridStrength(band, period, phase, 1), odd = gridStrength(band, period, phase + period, 1);
    return even + odd > 0.0 ? std::abs(even - odd) / (even + odd) : 0.0;
}

bool rankedAhead(const TempoCandidate& a, const TempoCandidate& b)
{
    if (std::abs(a.confidence - b.confidence) <= closeConfidence)
        return a.bpm > b.bpm;
    return a.confidence > b.confidence;
}
} // namespace

// ------------------------------------------------------------------------------------------

std::vector<PitchCandidate> estimatePitchCandidates(std::span<const float> mono, double sampleRate)
{
    return estimatePitchCandidates(MonoSignal(mono), sampleRate);
}

std::vector<PitchCandidate> estimatePitchCandidates(const MonoSignal& mono, double sampleRate)
{
    if (mono.size() < 2048 || !(sampleRate > 0.0))
        return {};
    int yinWindows = 1;
    const auto groups = groupByNote(collectPitchEstimates(mono, sampleRate, yinWindows));

    std::vector<PitchCandidate> candidates;
    for (const auto& group : groups)
        if (group.weightSum > 0.0f && group.count >= 1)
            candidates.push_back(candidateOf(group, yinWindows));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return greaterNanLast(a.confidence, b.confidence); });
    if (candidates.size() > maxCandidates)
        candidates.resize(maxCandidates);
    return candidates;
}

float estimatePitchYin(const float* x, int windowLength, double sampleRate, float threshold, float& confidence)
{
    return YinDifference(x, windowLength, sampleRate).pitchAt(threshold, confidence);
}

float estimatePitchSpectral(const float* x, int length, double sampleRate, float& confidence)
{
    confidence = 0.0f;
    if (x == nullptr || length < 2048 || !(sampleRate > 0.0))
        return 0.0f;
    const int order = fftOrderForLength(length);
    const int points = 1 << order;
    const auto m = normalisedSpectrum(x, order);
    if (m.empty())
        return 0.0f;

    const int lowest = truncClamped(std::ceil(points * 30.0 / sampleRate), 1, points);
    const int highest = std::min(truncClamped(points * 1000.0 / sampleRate, 0, points), (points / 2 + 1) / 4 - 1);
    if (lowest >= highest)
        return 0.0f;

    auto product = [&m](int k) {
        const auto at = [&m](int bin) { return m[static_cast<size_t>(bin)]; };
        return at(k) * std::pow(at(2 * k) + 0.25f, 0.6f) * std::pow(at(3 * k) + 0.25f, 0.45f)
               * std::pow(at(4 * k) + 0.25f, 0.3f);
    };
    std::vector<float> p(static_cast<size_t>(highest) + 1, 0.0f);
    int best = lowest;
    for (int k = lowest; k <= highest; ++k)
    {
        p[static_cast<size_t>(k)] = product(k);
        if (p[static_cast<size_t>(k)] > p[static_cast<size_t>(best)])
            best = k;
    }
    float runnerUp = 0.0f;
    for (int k = lowest; k <= highest; ++k)
        if (std::abs(k - best) > 2)
            runnerUp = std::max(runnerUp, p[static_cast<size_t>(k)]);

    const float bestProduct = p[static_cast<size_t>(best)];
    if (!(bestProduct > 1e-9f))
        return 0.0f;
    const float margin = std::max(0.0f, (bestProduct - runnerUp) / bestProduct);
    confidence = std::clamp(0.35f * m[static_cast<size_t>(best)] + 0.65f * margin, 0.0f, 1.0f);
    return static_cast<float>(best * sampleRate / points);
}

std::vector<TempoCandidate> estimateTempoCandidates(SpectrumAnalyzer& analyzer, std::span<const float> mono,
                                                    double sampleRate)
{
    return measureAlone<TempoFlux>(analyzer, mono, sampleRate).candidates();
}

TempoFlux::TempoFlux(const SpectralFrames& frames, double rate)
    : sampleRate(rate), enough(frames.sampleCount() >= 8192 && rate > 0.0 && frames.count() >= 16)
{
    for (auto& e : envelopes)
        e.assign(static_cast<size_t>(frames.count()), 0.0f);
    // The bands follow the bins' frequencies upwards: each is one run of bins.
    for (int b = 0; b < SpectralFrames::numBins; ++b)
        bandEnd[static_cast<size_t>(bandOfBin(b, sampleRate))] = b + 1;
    for (size_t band = 2; band < bandEnd.size(); ++band)
        bandEnd[band] = std::max(bandEnd[band], bandEnd[band - 1]);
}

void TempoFlux::add(int k, const SpectralFrames& frames)
{
    const float* magnitude = frames.magnitudeData();
    float *last = previous.data(), *rises = flux.data();
    for (size_t b = 0; b < SpectralFrames::numBins; ++b)
    {
        const float rise = magnitude[b] - last[b];
        rises[b] = rise > 0.0f ? rise : 0.0f;
        last[b] = magnitude[b];
    }
    // Summed bin after bin from 0, as into the envelopes' zeroed values: the whole spectrum
    // and, beside it, the band the bin belongs to.
    float whole = 0.0f;
    int b = 0;
    for (size_t band = 1; band < bandEnd.size(); ++band)
    {
        float sum = 0.0f;
        for (; b < bandEnd[band]; ++b)
        {
            whole += flux[static_cast<size_t>(b)];
            sum += flux[static_cast<size_t>(b)];
        }
        envelopes[band][static_cast<size_t>(k)] = sum;
    }
    envelopes[0][static_cast<size_t>(k)] = whole;
}

std::vector<TempoCandidate> TempoFlux::candidates() const
{
    if (!enough)
        return {};
    const auto rhythm = withoutRipple(envelopes);
    std::vector<TempoBandEstimate> estimates;
    for (int b = 0; b < 4; ++b)
    {
        float confidence = 0.0f;
        const float bpm = estimateTempoAutocorrelation(rhythm[static_cast<size_t>(b)], sampleRate, confidence);
        if (bpm > 0.0f && confidence > bandMinConfidence)
            estimates.push_back({ bpm, confidence * bandWeights[static_cast<size_t>(b)], b });
    }
    auto candidates = scoreTempoHypotheses(estimates);
    chooseTempoOctave(candidates, rhythm[1], rhythm[2], sampleRate);
    return candidates;
}

float estimateTempoAutocorrelation(const std::vector<float>& envelope, double sampleRate, float& confidence)
{
    confidence = 0.0f;
    const int count = static_cast<int>(envelope.size());
    if (count < 16 || !(sampleRate > 0.0))
        return 0.0f;
    const double framesPerMinute = sampleRate / SpectralFrames::hop * 60.0;
    const int firstLag = truncClamped(framesPerMinute / maxBpm, 0, count);
    const int endLag = std::min(count / 2, 1 + truncClamped(framesPerMinute / minBpm, 0, count));
    if (firstLag >= endLag)
        return 0.0f;

    // A hit's flux falls into one frame or two by where it lies between them, so a beat whose
    // period is not a whole number of frames meets its repetitions only in part at every whole
    // lag, while a multiple of it that is nearly whole meets them in full: short hits at 160 BPM
    // read as their third, 53 BPM. On the spread envelope the correlation at the whole lag
    // nearest any period lies within a few percent of its peak, so the lag is chosen there; the
    // tempo and its confidence are read from the envelope itself, at its own peak beside that lag.
    const Autocorrelation correlation(envelope), spreadCorrelation(spreadOverNeighbours(envelope));
    if (correlation.flat() || spreadCorrelation.flat())
        return 0.0f;
    int bestLag = firstLag;
    double bestSpread = 0.0;
    for (int lag = firstLag; lag < endLag; ++lag)
    {
        const double r = spreadCorrelation(lag);
        if (lag == firstLag || r > bestSpread)
        {
            bestSpread = r;
            bestLag = lag;
        }
    }
    double best = correlation(bestLag);
    for (const int lag : { bestLag - 1, bestLag + 1 })
        if (lag >= firstLag && lag < endLag && correlation(lag) > best)
        {
            best = correlation(lag);
            bestLag = lag;
        }
    // A lag of 0 (only at rates below about 1.8 kHz) would be an infinite tempo: no result.
    if (bestLag <= 0)
        return 0.0f;
    // The winning lag is refined between its neighbours (both exist: the search ends at half the
    // envelope), as a whole number of frames is up to 1.3% off the tempo. The lowest lag of the
    // search (about 215 BPM) wins like any other; the candidates keep to 50..210 BPM, where its
    // half stands for it.
    const double lag = bestLag + parabolicOffset(correlation(bestLag - 1), best, correlation(bestLag + 1));
    confidence = std::clamp(static_cast<float>(best), 0.0f, 1.0f);
    return static_cast<float>(framesPerMinute / lag);
}

std::vector<float> tempoHypotheses(const std::vector<TempoBandEstimate>& estimates)
{
    std::vector<float> all;
    for (const auto& e : estimates)
    {
        if (!std::isfinite(e.bpm))
            continue;
        all.push_back(e.bpm);
        if (e.bpm >= 120.0f)
            all.push_back(e.bpm * 0.5f);
        if (e.bpm <= 100.0f)
            all.push_back(e.bpm * 2.0f);
    }
    std::sort(all.begin(), all.end());
    std::vector<float> kept;
    for (const float v : all)
        if (kept.empty() || !(v - kept.back() < hypothesisMergeBpm))
            kept.push_back(v);
    return kept;
}

std::vector<TempoCandidate> scoreTempoHypotheses(const std::vector<TempoBandEstimate>& estimates)
{
    if (estimates.empty())
        return {};
    float total = 0.0f;
    for (const auto& e : estimates)
        total += e.weightedConfidence;
    total = std::max(total, 1e-6f);

    std::vector<TempoCandidate> candidates;
    for (const float v : tempoHypotheses(estimates))
    {
        if (!(v >= minBpm && v <= maxBpm))
            continue;
        const auto candidate = scoreHypothesis(v, estimates, total);
        if (candidate.confidence > candidateMinConfidence)
            candidates.push_back(candidate);
    }
    rankTempoCandidates(candidates);
    if (candidates.size() > maxCandidates)
        candidates.resize(maxCandidates);
    return candidates;
}

void chooseTempoOctave(std::vector<TempoCandidate>& candidates, const std::vector<float>& low,
                       const std::vector<float>& mid, double sampleRate)
{
    const auto silent = [](const std::vector<float>& band) {
        return std::none_of(band.begin(), band.end(), [](float flux) { return flux > 0.0f; });
    };
    if (candidates.size() < 2 || !(sampleRate > 0.0) || low.size() != mid.size() || (silent(low) && silent(mid)))
        return;
    const float best = candidates.front().bpm;
    const auto partner = std::find_if(candidates.begin() + 1, candidates.end(), [best](const TempoCandidate& c) {
        return std::abs(std::max(c.bpm, best) / std::min(c.bpm, best) - 2.0f) < 2.0f * octaveTolerance;
    });
    if (partner == candidates.end())
        return;
    const double slowPeriod = sampleRate / SpectralFrames::hop * 60.0 / std::min(best, partner->bpm);
    // The kick's phase and the backbeat's: at either, the slow beats of a faster tempo sound alike.
    const auto changeAt = [&](double phase) {
        return std::max(alternation(low, slowPeriod, phase), alternation(mid, slowPeriod, phase));
    };
    const double change = std::min(changeAt(strongestPhase(low, slowPeriod)), changeAt(strongestPhase(mid, slowPeriod)));
    const bool fastIsRight = change < slowBeatsAlternate;
    if (fastIsRight == (partner->bpm > best))
        std::rotate(candidates.begin(), partner, partner + 1);
}

void rankTempoCandidates(std::vector<TempoCandidate>& candidates)
{
    // "Within 1e-4, higher bpm first" is not transitive, so it cannot drive a sort. Each
    // candidate is ranked by how many others the rule puts it ahead of: wherever the rule is
    // consistent this reproduces its order exactly, and otherwise it is still a defined order.
    std::vector<std::pair<int, TempoCandidate>> ranked;
    for (const auto& a : candidates)
    {
        int ahead = 0;
        for (const auto& b : candidates)
            ahead += rankedAhead(a, b) ? 1 : 0;
        ranked.emplace_back(ahead, a);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        if (greaterNanLast(a.second.confidence, b.second.confidence))
            return true;
        if (greaterNanLast(b.second.confidence, a.second.confidence))
            return false;
        return greaterNanLast(a.second.bpm, b.second.bpm);
    });
    for (size_t i = 0; i < ranked.size(); ++i)
        candidates[i] = ranked[i].second;
}
} // namespace orvo
