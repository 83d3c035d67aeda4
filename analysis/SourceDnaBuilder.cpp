/*
 * Measures a source buffer and gathers the results in one SourceDNA. Behind a guard against empty
 * sources and unusable rates, buildSourceDna runs the independent measurements as tasks that share
 * the record but write different fields. The steps that compare or combine results follow in
 * sequence: body and hit from the onset segments, then the role regions, the better loop, the
 * layers, the flags and last the affinity. The averaged spectra use a mono mix, whereas segments,
 * tonality, harmonics, envelopes and the loop window read the first channel alone.
 */
#include "analysis/SourceDnaBuilder.h"

#include "analysis/LayerDecomposition.h"
#include "analysis/RegionFinder.h"
#include "analysis/SpectrumAnalyzer.h"
#include "dsp/Envelopes.h"
#include "dsp/MonoMix.h"
#include "dsp/FftwRealFft.h"
#include "dsp/Units.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace orvo
{
namespace
{
/** One real forward transform of N points with the mean-1 Hann window, made for one call. */
class WindowedFft
{
public:
    // The order is the base-2 logarithm of the frame length, so 10 gives 1024 samples, 11 gives
    // 2048 and 12 gives 4096; the window is built to the same length.
    explicit WindowedFft(int order) : fft(order), window(makeMeanOneHann(1 << order)) {}

    int size() const { return fft.size(); }

    /** Windows `count` samples (the rest of the frame is zero) and transforms them. */
    void transform(const float* samples, int count)
    {
        const int n = std::min(count, size());
        float* frame = fft.samples();
        for (int i = 0; i < n; ++i)
            frame[i] = samples[i] * window[static_cast<size_t>(i)];
        // The frame buffer is reused between calls, so without this fill a short last frame would
        // still hold samples of the one before it.
        std::fill(frame + n, frame + size(), 0.0f);
        fft.forward();
    }

    float magnitude(int bin) const { return fft.magnitude(bin); }

private:
    FftwRealFft fft;
    std::vector<float> window;
};

/** Samples per channel; a buffer without channels holds no samples. */
int samplesOf(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;
}

// Zero counts as positive, so digital silence has no crossings and a sample that touches zero
// between two positive ones adds none.
bool isPositive(float x) { return x >= 0.0f; }

// Compares neighbours inside the range only: a sign change between the sample before `from` and
// `from` itself is not counted, and a range of one sample gives 0.
int countCrossings(const float* x, int64_t from, int64_t to)
{
    int crossings = 0;
    for (int64_t k = from + 1; k < to; ++k)
        crossings += isPositive(x[k]) != isPositive(x[k - 1]) ? 1 : 0;
    return crossings;
}

// Crossings per second on a scale where 10000 is 1, which does not depend on the sample rate. A 1
// kHz tone crosses about 2000 times a second and gives 0.2; from 5 kHz upwards the value stays at
// 1. The length must be above zero.
float crossingRate(int crossings, int64_t length, double sampleRate)
{
    const double seconds = static_cast<double>(length) / sampleRate;
    return juce::jlimit(0.0f, 1.0f, static_cast<float>(crossings / seconds / 10000.0));
}

double sumOfSquares(const float* x, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

double sumOfMagnitudes(const float* x, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        sum += std::abs(x[i]);
    return sum;
}

// Divides by the largest value so that the peak becomes 1. Values that are all zero stay as they
// are, which avoids a division by zero; count must be at least 1 because the maximum is
// dereferenced.
void scaleToLargest(float* values, size_t count)
{
    const float largest = *std::max_element(values, values + count);
    if (largest > 0.0f)
        for (size_t i = 0; i < count; ++i)
            values[i] /= largest;
}

// Describes the samples from a up to, but not including, b. The range must not be empty, since its
// length divides the energy; segmentAtOnsets only passes ranges of 64 samples or more.
SourceSegment makeSegment(const float* x, int a, int b, double sampleRate)
{
    SourceSegment s;
    s.startSample = a;
    s.endSample = b;
    const int length = b - a;
    s.rms = static_cast<float>(std::sqrt(sumOfSquares(x, a, b) / length));

    // The head is the first 10 ms and the tail up to 50 ms after it: 480 and 2400 samples at 48
    // kHz. A segment no longer than the head has no tail to compare with, so its transient flag
    // keeps its default.
    const int head = std::min(static_cast<int>(sampleRate * 0.01), length);
    const int tail = std::min(static_cast<int>(sampleRate * 0.05), length - head);
    if (tail >= 1 && head >= 1)
    {
        const double headMean = sumOfMagnitudes(x, a, a + head) / head;
        const double tailMean = sumOfMagnitudes(x, a + head, a + head + tail) / tail;
        // A transient's head has more than twice the mean magnitude of its tail: 0.5 against 0.2
        // is a ratio of 2.5 and passes. A silent tail gives no ratio and counts as steady.
        s.transient = tailMean > 0.0 && headMean / tailMean > 2.0;
    }
    s.zeroCrossingRate = crossingRate(countCrossings(x, a, b), length, sampleRate);
    return s;
}

// Body: the longest, loudest, least noisy steady segment. Hit: the loudest, brightest transient.
void chooseBody(SourceDNA& dna, int numSamples, double sampleRate)
{
    // Scores cannot be negative, so starting at -1 lets even a silent steady segment with score 0
    // be picked; on a tie the earlier segment stays.
    float best = -1.0f;
    const SourceSegment* body = nullptr;
    for (const auto& s : dna.segments)
    {
        if (s.transient)
            continue;
        // Seconds times level, reduced by at most 30 percent for noisiness. Two seconds at RMS 0.2
        // and crossing rate 0.5 score 2 * 0.2 * 0.85 = 0.34, ahead of half a second at RMS 0.5 and
        // rate 0, which scores 0.25.
        const float score = static_cast<float>((s.endSample - s.startSample) / sampleRate) * s.rms
                            * (1.0f - 0.3f * s.zeroCrossingRate);
        if (score > best)
        {
            best = score;
            body = &s;
        }
    }
    // With no steady segment, or a best one under 256 samples, the body falls back to the middle
    // third of the source.
    if (body != nullptr && body->endSample - body->startSample >= 256)
    {
        dna.bodyStart = body->startSample;
        dna.bodyEnd = body->endSample;
        return;
    }
    dna.bodyStart = numSamples / 3;
    // The product is formed in 64 bits because twice a large sample count can exceed an int.
    dna.bodyEnd = static_cast<int>((2ll * numSamples) / 3);
}

void chooseHit(SourceDNA& dna, int numSamples, double sampleRate)
{
    float best = -1.0f;
    const SourceSegment* hit = nullptr;
    for (const auto& s : dna.segments)
    {
        if (!s.transient)
            continue;
        // Level weighs double against brightness: RMS 0.3 with crossing rate 0.2 scores 0.8 and
        // beats RMS 0.35 with rate 0.05, which scores 0.75.
        const float score = 2.0f * s.rms + s.zeroCrossingRate;
        if (score > best)
        {
            best = score;
            hit = &s;
        }
    }
    if (hit != nullptr)
    {
        dna.hitStart = hit->startSample;
        dna.hitEnd = hit->endSample;
        // The stored score is the segment's plain RMS, not the ranking score above;
        // assignRoleFlags compares it with 0.3.
        dna.hitScore = hit->rms;
        return;
    }
    // Without a transient segment the hit is the first 100 ms, or the whole source if that is
    // shorter, and the score of 0 marks it as a fallback.
    dna.hitStart = 0;
    dna.hitEnd = std::min(static_cast<int>(sampleRate * 0.1), numSamples);
    dna.hitScore = 0.0f;
}

// Lets the role regions override the ranges chosen so far. It has to run after
// chooseBodyAndHitRanges, which writes the body and hit fields unconditionally and would undo
// this.
void adoptRoleRegions(SourceDNA& dna)
{
    const int n = dna.numSamples;
    if (const auto& body = dna.roleRegions[RoleBody]; isUsableRange(body.startSample, body.endSample, n))
    {
        dna.bodyStart = body.startSample;
        dna.bodyEnd = body.endSample;
    }
    if (const auto& hit = dna.roleRegions[RoleHit]; isUsableRange(hit.startSample, hit.endSample, n))
    {
        dna.hitStart = hit.startSample;
        dna.hitEnd = hit.endSample;
        // The range is replaced outright, but the score can only rise, so a region with a weak
        // attack does not lower the one found from the segments.
        dna.hitScore = std::max(dna.hitScore, hit.attack);
    }
    // Unlike body and hit, the loop must also beat the score already there, so findLoopWindow's
    // result stays on a tie.
    if (const auto& loop = dna.roleRegions[RoleLoop];
        isUsableRange(loop.startSample, loop.endSample, n) && loop.score > dna.loopScore)
    {
        dna.loopStart = loop.startSample;
        dna.loopEnd = loop.endSample;
        dna.loopScore = loop.score;
    }
}
} // namespace

// Accepts ranges inside the source that are at least 65 samples long: 0 to 64 fails, 0 to 65
// passes. The start is widened to 64 bits so that adding 64 cannot overflow.
bool isUsableRange(int start, int end, int numSamples)
{
    return start >= 0 && static_cast<int64_t>(start) + 64 < end && end <= numSamples;
}

// Cuts the source at its onsets, with 0 and the end as outer bounds, and appends one segment per
// piece. Pieces under 64 samples are dropped, so the segments can leave gaps.
void segmentAtOnsets(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                     double sampleRate)
{
    const int n = dna.numSamples;
    std::vector<int> bounds { 0 };
    for (float t : analysis.onsetTimes)
    {
        const double p = std::trunc(static_cast<double>(t) * sampleRate);
        // Checked while still a double, because converting a non-finite or out-of-range value to
        // int is undefined. Onsets at or before 0 or past the end add no bound.
        if (std::isfinite(p) && p > 0.0 && p < n)
            bounds.push_back(static_cast<int>(p));
    }
    bounds.push_back(n);
    // The lengths below are differences of neighbours, so the bounds must ascend; sorting also
    // brings equal bounds together, which std::unique relies on.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    const float* x = buffer.getReadPointer(0);
    for (size_t i = 1; i < bounds.size(); ++i)
        if (bounds[i] - bounds[i - 1] >= 64)
            dna.segments.push_back(makeSegment(x, bounds[i - 1], bounds[i], sampleRate));
}

// Averages the magnitudes of 1024-sample frames that start every 512 samples, then scales the peak
// to 1. Bins 0 to 511 are kept, so DC is included and the Nyquist bin is not.
void computeAverageSpectrum(SourceDNA& dna, const juce::AudioBuffer<float>& buffer)
{
    const MonoSignal mono(buffer);
    MonoCursor samples(mono);
    const auto n = static_cast<int>(mono.size());
    WindowedFft fft(10);
    std::vector<double> sums(512, 0.0);
    // Rounds up so that the end of the source is covered: 1000 samples give 2 frames, of 1000 and
    // 488 samples, each padded with zeros.
    const int frames = std::max(1, (n + 511) / 512);
    for (int f = 0; f < frames; ++f)
    {
        const int64_t start = static_cast<int64_t>(f) * 512;
        const auto count = static_cast<int>(std::min<int64_t>(1024, n - start));
        fft.transform(samples.view(start, count), count);
        for (int k = 0; k < 512; ++k)
            sums[static_cast<size_t>(k)] += fft.magnitude(k);
    }
    for (int k = 0; k < 512; ++k)
        dna.averageSpectrum[static_cast<size_t>(k)] = static_cast<float>(sums[static_cast<size_t>(k)] / frames);
    scaleToLargest(dna.averageSpectrum.data(), dna.averageSpectrum.size());
}

// Averages the spectrum in 24 bands on the Bark scale and scales the strongest band to 1, using
// frames of 2048 samples that start every 1024. DC is left out.
void computeBarkProfile(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (dna.numSamples <= 0 || !(sampleRate > 0.0))
        return;
    std::array<int, 1024> bandOfBin {};
    for (int k = 1; k < 1024; ++k)
    {
        const float f = static_cast<float>(k) * static_cast<float>(sampleRate) / 2048.0f;
        // A common arctangent approximation of the Bark scale. At 48 kHz, bin 43 lies near 1008 Hz
        // and gives about 8.56, so band 8. Close to 24 kHz the formula reaches about 24.9, which
        // is why the index is limited to 23.
        const float z = 13.0f * std::atan(0.00076f * f) + 3.5f * std::atan((f / 7500.0f) * (f / 7500.0f));
        bandOfBin[static_cast<size_t>(k)] = juce::jlimit(0, 23, static_cast<int>(std::floor(z)));
    }

    const MonoSignal mono(buffer);
    MonoCursor samples(mono);
    const auto n = static_cast<int>(mono.size());
    WindowedFft fft(11);
    std::array<double, 24> sums {};
    std::array<int64_t, 24> counts {};
    const int frames = std::max(1, (n + 1023) / 1024);
    for (int f = 0; f < frames; ++f)
    {
        const int64_t start = static_cast<int64_t>(f) * 1024;
        const auto count = static_cast<int>(std::min<int64_t>(2048, n - start));
        fft.transform(samples.view(start, count), count);
        for (int k = 1; k < 1024; ++k)
        {
            const auto band = static_cast<size_t>(bandOfBin[static_cast<size_t>(k)]);
            sums[band] += fft.magnitude(k);
            ++counts[band];
        }
    }
    // Dividing by the bin count keeps the wide upper bands from winning by size alone. At low
    // rates some bands receive no bins, such as 18 to 23 at 8 kHz, and they become 0.
    for (size_t b = 0; b < 24; ++b)
        dna.barkProfile[b] = counts[b] > 0 ? static_cast<float>(sums[b] / static_cast<double>(counts[b])) : 0.0f;
    scaleToLargest(dna.barkProfile.data(), dna.barkProfile.size());
}

// Compares the first two channels through their mid, half the sum, and side, half the difference;
// the factor 0.25 is that half squared. One channel counts as fully correlated with no width.
void measureStereo(SourceDNA& dna, const juce::AudioBuffer<float>& buffer)
{
    const int n = dna.numSamples;
    if (n < 1 || buffer.getNumChannels() < 1)
        return;
    if (buffer.getNumChannels() == 1)
    {
        dna.midRms = static_cast<float>(std::sqrt(sumOfSquares(buffer.getReadPointer(0), 0, n) / n));
        dna.sideRms = 0.0f;
        dna.stereoWidth = 0.0f;
        dna.stereoCorrelation = 1.0f;
        return;
    }
    const float* left = buffer.getReadPointer(0);
    const float* right = buffer.getReadPointer(1);
    double mid = 0.0, side = 0.0, ll = 0.0, rr = 0.0, lr = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        mid += (l + r) * (l + r) * 0.25;
        side += (l - r) * (l - r) * 0.25;
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    dna.midRms = static_cast<float>(std::sqrt(mid / n));
    dna.sideRms = static_cast<float>(std::sqrt(side / n));
    // The side's share of the two levels: 0 for identical channels, 0.5 when only one channel
    // sounds, 1 for inverted ones. The small lower bound avoids 0 / 0 on silence.
    dna.stereoWidth = juce::jlimit(0.0f, 1.0f, dna.sideRms / std::max(1e-9f, dna.midRms + dna.sideRms));
    const double d = std::sqrt(ll * rr);
    // Correlation without removing the mean. If either channel is silent there is nothing to
    // compare, and the value is 1, as for mono.
    dna.stereoCorrelation = d > 1e-12 ? static_cast<float>(juce::jlimit(-1.0, 1.0, lr / d)) : 1.0f;
}

// Tonality is 1 minus the average spectral flatness, the geometric mean of the magnitudes over
// their arithmetic mean. The noise floor is the RMS of the quietest frame, in dB. Only full frames
// are used, so fewer than 512 samples at the end may go unread.
void measureTonality(SourceDNA& dna, const juce::AudioBuffer<float>& buffer)
{
    const int n = dna.numSamples;
    if (n < 1024)
    {
        dna.noiseFloorDb = 0.0f; // the running minimum starts at full scale and no frame lowers it
        return;
    }
    const float* x = buffer.getReadPointer(0);
    WindowedFft fft(10);
    double flatnessSum = 0.0, minimumRms = 1.0;
    int frames = 0;
    for (int64_t start = 0; start + 1024 <= n; start += 512, ++frames)
    {
        fft.transform(x + start, 1024);
        double arithmetic = 0.0, logSum = 0.0;
        for (int k = 1; k < 512; ++k)
        {
            // The small offset keeps the logarithm finite. In a silent frame all bins are then
            // equal, so its flatness is 1 and it counts as noise rather than as tone.
            const double a = static_cast<double>(fft.magnitude(k)) + 1e-10;
            arithmetic += a;
            logSum += std::log(a);
        }
        const double mean = arithmetic / 511.0, geometric = std::exp(logSum / 511.0);
        flatnessSum += mean > 0.0 ? geometric / mean : 0.0;
        minimumRms = std::min(minimumRms, std::sqrt(sumOfSquares(x, start, start + 1024) / 1024.0));
    }
    dna.tonality = 1.0f - juce::jlimit(0.0f, 1.0f, static_cast<float>(flatnessSum / frames));
    // A quietest frame of RMS 0.01 gives -40 dB. A minimum of exactly 0 has no logarithm and is
    // set to -96.
    dna.noiseFloorDb = minimumRms > 0.0 ? static_cast<float>(20.0 * std::log10(minimumRms)) : -96.0f;
}

// Reads the strength of up to 16 harmonics relative to the first, at multiples of the analysed
// root note. Without a note, or with pitch confidence under 0.3, fundamental and count stay 0;
// under 4096 samples only the fundamental is set.
void measureHarmonics(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                      double sampleRate)
{
    dna.harmonicCount = 0;
    dna.fundamentalHz = 0.0f;
    if (analysis.rootNote < 0 || analysis.pitchConfidence < 0.3f)
        return;
    dna.fundamentalHz = static_cast<float>(midiToHz(analysis.rootNote));
    const int n = dna.numSamples;
    if (n < 4096)
        return;

    // Starting a quarter of the way in skips the attack, but only if a full frame still fits: with
    // 5000 samples, 3750 would remain after 1250, so the frame starts at 0.
    int start = n / 4;
    if (n - start < 4096)
        start = 0;
    WindowedFft fft(12);
    fft.transform(buffer.getReadPointer(0) + start, 4096);

    const double binWidth = sampleRate / 4096.0;
    float reference = 0.0f;
    for (int h = 1; h <= 16; ++h)
    {
        const double frequency = h * static_cast<double>(dna.fundamentalHz);
        if (frequency >= sampleRate / 2.0)
            break;
        const double binPosition = frequency / binWidth;
        if (!(binPosition < 2048.0))
            break;
        const int bin = static_cast<int>(binPosition);
        float m = 0.0f;
        // Looks two bins to either side, since a harmonic rarely falls on a bin. At 48 kHz a bin
        // is about 11.7 Hz wide, so 440 Hz sits at position 37.5 and bins 35 to 39 are searched.
        for (int k = std::max(1, bin - 2); k <= std::min(2047, bin + 2); ++k)
            m = std::max(m, fft.magnitude(k));
        if (h == 1)
            reference = m;
        // The first harmonic gives 1 by definition and later ones can exceed it; a silent first
        // harmonic makes all the ratios 0.
        dna.harmonicProfile[static_cast<size_t>(h - 1)] = reference > 0.0f ? m / reference : 0.0f;
        dna.harmonicCount = h;
    }
}

// Fills the level and crossing envelopes in 20 ms frames, 960 samples at 48 kHz, and derives the
// decay from the level. An incomplete last frame is dropped, and only the level envelope is scaled
// to a peak of 1.
void computeEnergyProfile(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int length = std::max(64, static_cast<int>(sampleRate * 0.02));
    const int frames = dna.numSamples / length;
    dna.rmsEnvelope.assign(static_cast<size_t>(frames), 0.0f);
    dna.zeroCrossingEnvelope.assign(static_cast<size_t>(frames), 0.0f);
    if (frames == 0)
        return;

    const float* x = buffer.getReadPointer(0);
    for (int k = 0; k < frames; ++k)
    {
        const int64_t a = static_cast<int64_t>(k) * length, b = a + length;
        dna.rmsEnvelope[static_cast<size_t>(k)] = static_cast<float>(std::sqrt(sumOfSquares(x, a, b) / length));
        dna.zeroCrossingEnvelope[static_cast<size_t>(k)] = crossingRate(countCrossings(x, a, b), length, sampleRate);
    }
    scaleToLargest(dna.rmsEnvelope.data(), dna.rmsEnvelope.size());

    dna.decayRate = 0.0f;
    if (frames < 5)
        return;
    const auto peak = std::max_element(dna.rmsEnvelope.begin(), dna.rmsEnvelope.end());
    const float half = *peak * 0.5f;
    const auto below = std::find_if(peak, dna.rmsEnvelope.end(), [half](float v) { return v < half; });
    // Falling to half is about 6 dB, so this is dB per second from the peak to the first frame
    // below half. Three frames take 0.06 s and give 100. A source that never falls that far keeps
    // 0.
    if (below != dna.rmsEnvelope.end() && below != peak)
        dna.decayRate = static_cast<float>(6.0 / (static_cast<double>(below - peak) * 0.02));
}

// Tries start points in the first third against end points in the last third and keeps the pair
// whose following samples are most alike, so that a jump from end to start continues the waveform.
// Sources under 200 ms are taken whole with score 0.
void findLoopWindow(SourceDNA& dna, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int n = dna.numSamples;
    const int minLoop = static_cast<int>(sampleRate * 0.1);
    if (static_cast<int64_t>(n) < 2ll * minLoop)
    {
        dna.loopStart = 0;
        dna.loopEnd = n;
        dna.loopScore = 0.0f;
        return;
    }
    // Steps of a fiftieth of the length hold the search to a few hundred pairs however long the
    // source is: one second at 48 kHz gives 17 starts and 17 ends.
    const int step = std::max(1, n / 50);
    const int width = std::min(static_cast<int>(sampleRate * 0.01), 512);
    const float* x = buffer.getReadPointer(0);

    double best = -1.0;
    int bestStart = 0, bestEnd = n;
    for (int64_t s = 0; s < n / 3; s += step)
        for (int64_t e = (2ll * n) / 3; e < static_cast<int64_t>(n) - width; e += step)
        {
            // Needed for short sources, where start and end can lie little more than a third of
            // the length apart: 9600 samples at 48 kHz allow about 3200, under the minimum of
            // 4800.
            if (e - s < minLoop)
                continue;
            double cross = 0.0, startEnergy = 0.0, endEnergy = 0.0;
            for (int j = 0; j < width; ++j)
            {
                cross += static_cast<double>(x[s + j]) * x[e + j];
                startEnergy += static_cast<double>(x[s + j]) * x[s + j];
                endEnergy += static_cast<double>(x[e + j]) * x[e + j];
            }
            const double product = startEnergy * endEnergy;
            // Dividing by both energies makes the match independent of level: 1 for the same
            // shape, -1 for an inverted one. Silence on either side counts as 0.
            const double c = product > 0.0 ? cross / std::sqrt(product) : 0.0;
            if (c > best)
            {
                best = c;
                bestStart = static_cast<int>(s);
                bestEnd = static_cast<int>(e);
            }
        }
    dna.loopStart = bestStart;
    dna.loopEnd = bestEnd;
    dna.loopScore = static_cast<float>(std::max(best, 0.0));
}

// Needs the segments from segmentAtOnsets; without any, both choices take their fallback ranges.
void chooseBodyAndHitRanges(SourceDNA& dna, int numSamples, double sampleRate)
{
    chooseBody(dna, numSamples, sampleRate);
    chooseHit(dna, numSamples, sampleRate);
}

// Turns the measurements into yes/no traits, so it must follow the steps that settle hitScore and
// the layer shares. The traits can overlap, and a source can be both tonal and percussive.
void assignRoleFlags(SourceDNA& dna, const AnalysisResult& analysis)
{
    // Any of three signs is enough: a percussive share at least 15 percent above the harmonic one
    // in a good separation, a short source with little tonality, or a fast decay. More than 30 dB
    // per second means falling to half within nine 20 ms frames.
    dna.isPercussive = (dna.percussiveShare > 1.15f * dna.harmonicShare && dna.separationQuality > 0.35f)
                       || (analysis.durationSeconds < 1.0 && dna.tonality < 0.4f) || dna.decayRate > 30.0f;
    dna.isTonal = (dna.harmonicShare > dna.percussiveShare && dna.separationQuality > 0.35f
                   && analysis.pitchConfidence > 0.3f)
                  || (dna.tonality > 0.6f && analysis.pitchConfidence > 0.4f);
    dna.isNoisy = dna.residualShare > 0.35f || dna.tonality < 0.3f;
    dna.isLoop = analysis.tempoConfidence > 0.5f && analysis.loopability > 0.5f;
    // Reads isLoop from the line above, so the order matters. A source is never both, but a long
    // one that is not a loop is neither.
    dna.isOneShot = !dna.isLoop && analysis.durationSeconds < 3.0;
    dna.hasStrongHit = dna.hitScore > 0.3f;
    dna.hasClearPitch = analysis.pitchConfidence > 0.7f;
}

SourceDNA buildSourceDna(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis, double sampleRate)
{
    return buildSourceDna(buffer, analysis, sampleRate, SourceMapOptions {});
}

SourceDNA buildSourceDna(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis, double sampleRate,
                         const SourceMapOptions& options)
{
    SourceDNA dna;
    dna.sampleRate = sampleRate;
    dna.numSamples = samplesOf(buffer);
    // The analysis values are copied ahead of the guard below, so even an empty source carries its
    // note, tempo and class.
    dna.rootNote = analysis.rootNote;
    dna.tempoBpm = analysis.tempoBpm;
    dna.sourceClass = analysis.sourceClass;
    dna.pitchCandidates = analysis.pitchCandidates;
    dna.tempoCandidates = analysis.tempoCandidates;
    dna.pitchConfidence = analysis.pitchConfidence;
    dna.tempoConfidence = analysis.tempoConfidence;
    // Every step divides by the rate; a source without a usable rate keeps the defaults.
    if (dna.numSamples == 0 || !isUsableRate(sampleRate))
        return dna;

    // The measurements read only the source and the analysis and each writes fields of its own,
    // so they run as tasks, the longest first, beside the blocks of the layer separation.
    std::array<RoleRegion, numRegionRoles> roleRegions {};
    // This and the role regions are kept in locals because merging them reads loop, body and hit
    // fields that other tasks may still be writing.
    RoleRegion zeroCrossingLoop;
    // The tasks capture by reference and may overlap in time, so a new one must not read a field
    // that another writes; whatever needs a finished field belongs after runTasks.
    std::vector<std::function<void()>> tasks {
        [&] { roleRegions = findRoleRegions(SpectrumAnalyzer(10), buffer, analysis, dna.sourceClass, sampleRate); },
        [&] { zeroCrossingLoop = findZeroCrossingLoop(buffer, analysis, sampleRate); },
        [&] { measureTonality(dna, buffer); },
        [&] { computeBarkProfile(dna, buffer, sampleRate); },
        [&] { computeAverageSpectrum(dna, buffer); },
        [&] { measureStereo(dna, buffer); },
        [&] { segmentAtOnsets(dna, buffer, analysis, sampleRate); },
        [&] { measureHarmonics(dna, buffer, analysis, sampleRate); },
        [&] { computeEnergyProfile(dna, buffer, sampleRate); },
        [&] { findLoopWindow(dna, buffer, sampleRate); },
    };
    // The blends of a separated source read the transient curve, which needs only the source: it
    // is made beside the separation rather than after it (wasted only when the source does not
    // separate).
    std::optional<std::vector<float>> transientCurve;
    // A buffer still flagged as cleared holds only silence, so no curve is made and the optional
    // stays empty.
    if (blendsReadTransientCurve(options.layers) && !buffer.hasBeenCleared())
        tasks.emplace_back([&] { transientCurve = computeTransientCurve(buffer, sampleRate); });
    // Its blocks join the same task list, so this object has to stay alive until they have run,
    // and finish() may be called only after that.
    SeparationWork separation(buffer, sampleRate);
    for (auto& block : separation.blocks())
        tasks.push_back(std::move(block));
    runTasks(options.runner, tasks);

    // What depends on several of them, in the order of the steps.
    chooseBodyAndHitRanges(dna, dna.numSamples, sampleRate);
    // adoptRoleRegions reads the regions from dna, so they must be stored first.
    dna.roleRegions = roleRegions;
    adoptRoleRegions(dna);
    // The third loop candidate wins only with a strictly higher score: with 0.6 from the window
    // search, 0.7 from the role region and 0.65 here, the role region stays.
    if (zeroCrossingLoop.score > dna.loopScore)
    {
        dna.loopStart = zeroCrossingLoop.startSample;
        dna.loopEnd = zeroCrossingLoop.endSample;
        dna.loopScore = zeroCrossingLoop.score;
    }
    storeLayers(dna,
                decomposeSeparation(separation.finish(), buffer, sampleRate, options.layers, options.runner,
                                    std::move(transientCurve)),
                buffer, options.layers);
    assignRoleFlags(dna, analysis);
    // Comes last because it is handed the whole record, flags and layers included.
    dna.affinity = computeTargetAffinity(dna, analysis);
    return dna;
}
} // namespace orvo
