/*
 * Scores stretches of a source to find the best one for each region role, and separately finds a
 * loop that starts and ends near zero crossings. For the roles, candidate windows are gathered
 * from several sources (class length, fixed probes, onsets, beats, peaks), sorted and thinned,
 * then described by seven figures. Each role weighs those figures its own way and corrects the sum
 * for the window's length. All this reads one mono mix, with block levels and frame spectra kept
 * per run, so overlapping windows share work. The loop search uses no role weights: it snaps trial
 * ends to indexed zero crossings and compares the loop's head with its tail.
 */
#include "analysis/RegionFinder.h"

#include "dsp/MonoMix.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace orvo
{
namespace
{
constexpr int frameSize = 1024;     // spectral descriptors look at 1024-sample frames
constexpr int spectrumBins = 512;   // bins 1..511 of such a frame are examined
constexpr int minimumWindow = 64;   // no candidate is shorter
// Must stay in step with frameSize, as 2 to the power 10 is 1024: findRoleRegions replaces an
// analyzer of another size with one of this order and calls itself, which ends because the sizes
// then agree.
constexpr int regionFftOrder = 10;

std::span<const float> samplesOf(const float* samples, int length)
{
    // A negative length gives an empty span instead of wrapping round to a huge size_t.
    return { samples, static_cast<size_t>(std::max(length, 0)) };
}

/** (int)(value) for positions and lengths, saturated so that absurd tempi or times stay defined. */
int64_t truncated(double value)
{
    // NaN passes through std::clamp unchanged, and casting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(value))
        return 0;
    // The bound lies far enough inside int64_t (about 9.2e18) that two such results can still be
    // added or subtracted without overflow.
    return static_cast<int64_t>(std::clamp(value, -4.0e18, 4.0e18));
}

int clampToInt(int64_t value)
{
    // Saturates instead of wrapping, so an oversized length stays oversized and does not turn
    // negative.
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool isOneShotDrumOrImpact(int sourceClass)
{
    return sourceClass == Kick || sourceClass == SnareClap || sourceClass == HatCymbal
           || sourceClass == ImpactClass;
}
bool isPitchedClass(int sourceClass)
{
    return sourceClass == Bass || sourceClass == LeadMelodic || sourceClass == Vocal;
}
bool isTextureClass(int sourceClass) { return sourceClass == NoiseTexture || sourceClass == AmbienceClass; }

/** Sums of squares and peaks of a signal over any range, built from 64-sample block figures:
    candidate windows overlap many times over, and long ones would otherwise each pass over all
    their samples. Sums are double so that long sources do not stall. */
class LevelIndex
{
public:
    // One pass over the source fills both tables. Block b covers samples b * 64 up to (b + 1) *
    // 64, and the last block may be shorter when the size is no multiple of 64.
    explicit LevelIndex(const MonoSignal& source) : mono(source)
    {
        const int64_t blocks = (mono.size() + blockSize - 1) / blockSize;
        blockEnergy.resize(static_cast<size_t>(blocks));
        blockPeak.resize(static_cast<size_t>(blocks));
        for (int64_t b = 0; b < blocks; ++b)
        {
            const int64_t from = b * blockSize, to = std::min<int64_t>(from + blockSize, mono.size());
            blockEnergy[static_cast<size_t>(b)] = sampleEnergy(from, to);
            blockPeak[static_cast<size_t>(b)] = samplePeak(from, to);
        }
    }

    double sumOfSquares(int64_t from, int64_t to) const
    {
        // The range is split into a loose head, whole blocks and a loose tail. For 100..300 the
        // whole blocks are 2 and 3 (samples 128..256), so 100..128 and 256..300 are summed sample
        // by sample.
        const auto [firstBlock, endBlock] = wholeBlocks(from, to);
        // A range inside one block, or across one border, may hold no whole block: 70..120 gives
        // first block 2 and end block 1. The head and tail sums below would then run past the
        // range, so it is read directly.
        if (firstBlock >= endBlock)
            return sampleEnergy(from, to);
        double sum = sampleEnergy(from, firstBlock * blockSize);
        for (int64_t b = firstBlock; b < endBlock; ++b)
            sum += blockEnergy[static_cast<size_t>(b)];
        return sum + sampleEnergy(endBlock * blockSize, to);
    }

    float rms(int64_t from, int64_t to) const
    {
        // An empty or reversed range counts as silence, which also avoids a division by zero.
        return to > from ? static_cast<float>(std::sqrt(sumOfSquares(from, to) / static_cast<double>(to - from)))
                         : 0.0f;
    }

    float peak(int64_t from, int64_t to) const
    {
        // Split as in sumOfSquares, with maxima in place of sums.
        const auto [firstBlock, endBlock] = wholeBlocks(from, to);
        if (firstBlock >= endBlock)
            return samplePeak(from, to);
        float largest = std::max(samplePeak(from, firstBlock * blockSize), samplePeak(endBlock * blockSize, to));
        for (int64_t b = firstBlock; b < endBlock; ++b)
            largest = std::max(largest, blockPeak[static_cast<size_t>(b)]);
        return largest;
    }

private:
    static constexpr int blockSize = 64;

    std::pair<int64_t, int64_t> wholeBlocks(int64_t from, int64_t to) const
    {
        // Rounds the start up and the end down to block borders, so that a block is used when all
        // of it lies in the range. Positions must not be negative, since integer division would
        // round those the other way.
        return { (from + blockSize - 1) / blockSize, to / blockSize };
    }

    template <typename Visit>
    void visitSamples(int64_t from, int64_t to, Visit&& visit) const
    {
        // Reads at most one block at a time so that the scratch can live on the stack. The samples
        // are taken from the pointer that read returns, not from the scratch itself.
        float scratch[blockSize];
        for (int64_t start = from; start < to; start += blockSize)
        {
            const int count = static_cast<int>(std::min<int64_t>(blockSize, to - start));
            const float* x = mono.read(start, count, scratch);
            for (int i = 0; i < count; ++i)
                visit(x[i]);
        }
    }
    double sampleEnergy(int64_t from, int64_t to) const
    {
        double sum = 0.0;
        visitSamples(from, to, [&](float v) { sum += static_cast<double>(v) * v; });
        return sum;
    }
    float samplePeak(int64_t from, int64_t to) const
    {
        float largest = 0.0f;
        visitSamples(from, to, [&](float v) { largest = std::max(largest, std::abs(v)); });
        return largest;
    }

    // Held by reference: the signal must outlive the index, because the loose ends of a range are
    // read from it at query time.
    const MonoSignal& mono;
    std::vector<double> blockEnergy;
    std::vector<float> blockPeak;
};

float energyOf(const LevelIndex& levels, int64_t from, int64_t to)
{
    // Reaches 1 at an RMS of 0.25, and an RMS of 0.1 gives 0.4; louder windows can't be told apart
    // by this figure.
    return std::min(1.0f, 4.0f * levels.rms(from, to));
}

// Blends three signs of a sharp start: how far the peak stands above the RMS, how loud the head is
// against the rest, and the steepest rise between neighbouring frames. Each is brought to at most
// 1 before the weights 0.3, 0.45 and 0.25 are applied.
float attackOf(const LevelIndex& levels, int64_t from, int64_t to, double sampleRate)
{
    const int length = static_cast<int>(to - from);
    // The head is 15 ms, but at least 16 samples and at most a third of the window. At 48 kHz that
    // is 720 samples in a window of 4800, and 341 in one of 1024. The inner max keeps the upper
    // bound from falling under the lower one, which std::clamp requires.
    const int64_t head =
        std::min<int64_t>(length, std::clamp<int64_t>(truncated(sampleRate * 0.015), 16, std::max(16, length / 3)));
    // Leaves at least one sample for the tail when the head takes up the whole of a very short
    // window.
    const int64_t tailStart = std::min<int64_t>(head, length - 1);
    const float headRms = levels.rms(from, from + head);
    const float tailRms = levels.rms(from + tailStart, to);
    // A nearly silent tail gives 0 instead of a huge ratio, so a click followed by silence earns
    // nothing from this term and relies on the other two.
    const float level = tailRms > 0.001f ? headRms / tailRms : 0.0f;
    const float levelTerm = std::min(level / 5.0f, 1.0f);

    const float rms = levels.rms(from, to);
    // Near silence the crest is set to 1, which makes its term 0. A crest of 6 or more fills the
    // term.
    const float crest = rms > 0.001f ? levels.peak(from, to) / rms : 1.0f;
    const float crestTerm = std::min((crest - 1.0f) / 5.0f, 1.0f);

    // Frames of 8 ms, at least 16 samples and at most an eighth of the window, so that a window of
    // 128 samples or more gives at least eight of them to compare.
    const int64_t frame = std::clamp<int64_t>(truncated(sampleRate * 0.008), 16, std::max(16, length / 8));
    float rise = 0.0f, previous = 0.0f;
    for (int64_t k = 0; (k + 1) * frame <= length; ++k)
    {
        const float current = levels.rms(from + k * frame, from + (k + 1) * frame);
        // The rise is relative to the frame before. A step up from near silence is passed over,
        // since dividing by almost nothing would let noise set the result.
        if (k >= 1 && previous > 0.0005f)
            rise = std::max(rise, (current - previous) / previous);
        previous = current;
    }
    // A rise of 4, meaning a frame five times as loud as the one before it, fills the term;
    // falling levels leave it at 0.
    const float riseTerm = std::clamp(rise * 0.25f, 0.0f, 1.0f);
    return std::clamp(0.3f * crestTerm + 0.45f * levelTerm + 0.25f * riseTerm, 0.0f, 1.0f);
}

// Compares the loudest tenth of the window with the mean of the tenths after it. A loudest tenth
// of 0.4 followed by a mean of 0.1 gives 0.75; a level that holds gives 0.
float decayOf(const LevelIndex& levels, int64_t from, int64_t to)
{
    // The division drops up to nine samples at the end of the window. Under ten samples there are
    // no tenths, and the neutral 0.5 is returned.
    const int64_t tenth = (to - from) / 10;
    if (tenth < 1)
        return 0.5f;
    std::array<float, 10> rms {};
    size_t loudest = 0;
    for (size_t i = 0; i < rms.size(); ++i)
    {
        const int64_t start = from + static_cast<int64_t>(i) * tenth;
        rms[i] = levels.rms(start, start + tenth);
        // The strict comparison keeps the first of equally loud tenths, so a constant level is
        // measured from its start.
        if (rms[i] > rms[loudest])
            loudest = i;
    }
    // Silence says nothing about decay, and a window that is loudest in its last tenth has nothing
    // after it to compare. The second test also keeps the divisor below from being zero.
    if (rms[loudest] < 0.001f || loudest == rms.size() - 1)
        return 0.5f;
    float after = 0.0f;
    for (size_t i = loudest + 1; i < rms.size(); ++i)
        after += rms[i];
    after /= static_cast<float>(rms.size() - loudest - 1);
    return 1.0f - after / rms[loudest];
}

/** Spectral centroid (in bins) and peak count of one 1024-sample frame. */
struct FrameSpectrum
{
    // Stays 0 for a frame that is too quiet to have a meaningful centre.
    float centroid = 0.0f;
    int peaks = 0;
};

FrameSpectrum measureFrame(const SpectrumAnalyzer& analyzer, const float* frame, std::vector<float>& work)
{
    // JUCE's real-only transform works in place and needs twice as many floats as the frame has
    // samples, since the result is stored as real and imaginary pairs. Assigning also clears what
    // the previous frame left behind.
    work.assign(2 * static_cast<size_t>(frameSize), 0.0f);
    for (int k = 0; k < frameSize; ++k)
        work[static_cast<size_t>(k)] = frame[k] * analyzer.window[static_cast<size_t>(k)];
    // The second argument asks for the non-negative frequencies alone, which is enough because
    // bins up to 511 are read.
    analyzer.fft.performRealOnlyForwardTransform(work.data(), true);

    std::array<float, spectrumBins> magnitude {};
    float weighted = 0.0f, total = 0.0f, largest = 0.0f;
    // Bin 0 is left out so that a constant offset in the signal pulls neither the centroid nor the
    // peak threshold.
    for (int k = 1; k < spectrumBins; ++k)
    {
        const float re = work[2 * static_cast<size_t>(k)], im = work[2 * static_cast<size_t>(k) + 1];
        magnitude[static_cast<size_t>(k)] = std::sqrt(re * re + im * im);
        weighted += static_cast<float>(k) * magnitude[static_cast<size_t>(k)];
        total += magnitude[static_cast<size_t>(k)];
        largest = std::max(largest, magnitude[static_cast<size_t>(k)]);
    }
    FrameSpectrum result;
    result.centroid = total > 0.001f ? weighted / total : 0.0f;
    // A peak must exceed both neighbours and a tenth of the largest magnitude. The range stops one
    // bin short of each examined end so that both neighbours exist, and a plateau of equal bins
    // counts as none. A silent frame has no peaks, because nothing exceeds 0.
    for (size_t k = 2; k < spectrumBins - 1; ++k)
        if (magnitude[k] > 0.1f * largest && magnitude[k] > magnitude[k - 1] && magnitude[k] > magnitude[k + 1])
            ++result.peaks;
    return result;
}

/** Frame starts of the stability measure: 0, len/4, 2(len/4), 3(len/4) while a frame fits. */
std::vector<int> stabilityFrameStarts(int length)
{
    // A length of 2000 gives starts 0 and 500, as a frame at 1000 would end at 2024. Below 1365
    // samples just the frame at 0 fits, and below 1024 none does.
    std::vector<int> starts;
    for (int i = 0; i < 4 && i * (length / 4) + frameSize <= length; ++i)
        starts.push_back(i * (length / 4));
    return starts;
}

// Averages two views of how still the centroid stays: one falls with its variance, the other
// compares each frame with the one before. Centroids 40 and 44 have variance 4, giving about 0.67,
// and similarity 1760 / 1936, about 0.91, so the result is about 0.79.
float stabilityOf(const std::vector<float>& centroids)
{
    const size_t count = centroids.size();
    // One frame can't show change, so it scores 0 and not full stability.
    if (count < 2)
        return 0.0f;
    float mean = 0.0f;
    for (float c : centroids)
        mean += c;
    mean /= static_cast<float>(count);
    float variance = 0.0f;
    for (float c : centroids)
        variance += (c - mean) * (c - mean);
    variance /= static_cast<float>(count);
    float crossSum = 0.0f, selfSum = 0.0f;
    for (size_t i = 1; i < count; ++i)
    {
        // Both sums begin at the second centroid, so equal centroids give a similarity of exactly
        // 1.
        crossSum += centroids[i] * centroids[i - 1];
        selfSum += centroids[i] * centroids[i];
    }
    const float similarity = selfSum > 0.001f ? crossSum / selfSum : 0.0f;
    // A falling centroid makes the similarity exceed 1; the descriptor is a 0..1 share.
    return std::clamp((std::exp(-0.1f * variance) + similarity) / 2.0f, 0.0f, 1.0f);
}

// Twenty peaks or more count as fully dense; five give 0.25.
float peakDensityOf(int peaks) { return std::min(1.0f, static_cast<float>(peaks) / 20.0f); }

/** Frame spectra of the mono mix by frame start: candidate windows share starts (onset and beat
    windows of several lengths, sliding windows of one hop), so each frame is transformed once. */
class FrameSpectrumCache
{
public:
    // Keeps references to the analyzer and the signal, so both must outlive the cache.
    FrameSpectrumCache(const SpectrumAnalyzer& spectrumAnalyzer, const MonoSignal& source)
        : analyzer(spectrumAnalyzer), mono(source), frame(frameSize)
    {
    }

    // The start is a position in the whole source, not in a window, and a full frame must fit
    // after it. The returned reference stays valid as more frames are added, since
    // std::unordered_map does not move its elements when it grows.
    const FrameSpectrum& at(int start)
    {
        auto found = frames.find(start);
        if (found == frames.end())
        {
            const float* samples = mono.read(start, frameSize, frame.data());
            found = frames.emplace(start, measureFrame(analyzer, samples, work)).first;
        }
        return found->second;
    }

private:
    const SpectrumAnalyzer& analyzer;
    const MonoSignal& mono;
    // Scratch for reading and transforming, reused by every frame that is not yet cached, so
    // measuring a frame need not allocate new buffers.
    std::vector<float> frame, work;
    std::unordered_map<int, FrameSpectrum> frames;
};

/** How well the window's end joins its start: head/tail correlation, plus a bonus when both ends
    straddle a zero crossing. */
float seamOf(const MonoSignal& mono, int64_t from, int64_t to)
{
    const int length = static_cast<int>(to - from);
    // The zero-crossing test reads two samples at each end, so a shorter range can't be measured.
    if (length < 2)
        return 0.0f;
    // Compares the first tenth of the window with its last tenth, at least one sample each, sample
    // against sample in the same order.
    const int t = std::max(1, length / 10);
    constexpr int chunk = 1024;
    float headScratch[chunk], tailScratch[chunk];
    double cross = 0.0, headEnergy = 0.0, tailEnergy = 0.0;
    for (int done = 0; done < t; done += chunk)
    {
        // Long windows are correlated in chunks so that the scratch arrays stay a fixed size on
        // the stack; the sums carry over from one chunk to the next.
        const int count = std::min(chunk, t - done);
        const float* head = mono.read(from + done, count, headScratch);
        const float* tail = mono.read(to - t + done, count, tailScratch);
        for (int i = 0; i < count; ++i)
        {
            cross += static_cast<double>(head[i]) * tail[i];
            headEnergy += static_cast<double>(head[i]) * head[i];
            tailEnergy += static_cast<double>(tail[i]) * tail[i];
        }
    }
    // When either end is almost silent the correlation is undefined and is taken as 0, which puts
    // the seam at the middle value 0.5.
    const double root = std::sqrt(headEnergy * tailEnergy);
    const float correlation = root > 0.001 ? static_cast<float>(cross / root) : 0.0f;
    const float* first = mono.read(from, 2, headScratch);
    const float* last = mono.read(to - 2, 2, tailScratch);
    // Both pairs must change sign; an exact zero does not count, because the product is then 0.
    const bool endsStraddleZero = first[0] * first[1] < 0.0f && last[1] * last[0] < 0.0f;
    // Correlation -1..1 is mapped to 0..1 before the bonus. A correlation of 0.6 gives 0.8, or the
    // full 1 with the bonus.
    return std::clamp((correlation + 1.0f) / 2.0f + (endsStraddleZero ? 0.2f : 0.0f), 0.0f, 1.0f);
}

// The index is a sample position in the source, not a block number.
struct PeakBlock
{
    float amplitude;
    int index;
};

/** Blocks of `step` samples after the first, each with its largest |m| and where it first occurs. */
std::vector<PeakBlock> peakBlocks(const MonoSignal& mono, int step)
{
    std::vector<PeakBlock> blocks;
    std::vector<float> scratch(static_cast<size_t>(step));
    // The block that reaches the end of the source, whole or cut short, is left out along with the
    // first.
    for (int64_t start = step; start + step < mono.size(); start += step)
    {
        const float* x = mono.read(start, step, scratch.data());
        // A silent block keeps amplitude 0 and its own start as the index, so each block always
        // yields a valid position.
        PeakBlock block { 0.0f, static_cast<int>(start) };
        for (int i = 0; i < step; ++i)
            if (std::abs(x[i]) > block.amplitude)
                block = { std::abs(x[i]), static_cast<int>(start + i) };
        blocks.push_back(block);
    }
    return blocks;
}

void addPeakWindows(RegionWindowList& list, const MonoSignal& mono, double sampleRate)
{
    // Blocks of 10 ms, at least 32 samples: 480 at 48 kHz. This limits how closely the peaks of
    // one loud passage can crowd the list.
    const int step = clampToInt(std::max<int64_t>(32, truncated(sampleRate * 0.01)));
    auto blocks = peakBlocks(mono, step);
    const size_t strongest = std::min<size_t>(64, blocks.size());
    // Equal amplitudes keep block order, as a stable sort would, so the choice is reproducible.
    std::partial_sort(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(strongest), blocks.end(),
                      [](const PeakBlock& a, const PeakBlock& b) {
                          return a.amplitude > b.amplitude || (a.amplitude == b.amplitude && a.index < b.index);
                      });
    for (size_t i = 0; i < strongest; ++i)
    {
        const int64_t peak = blocks[i].index;
        // Each peak gets 100 ms starting 10 ms ahead of it and 250 ms starting 20 ms ahead, so
        // that the onset of the peak lies inside the window. Near the edges of the source the
        // window is shifted, not cut.
        list.addClippedWindow(peak - truncated(sampleRate * 0.01), truncated(sampleRate * 0.1));
        list.addClippedWindow(peak - truncated(sampleRate * 0.02), truncated(sampleRate * 0.25));
    }
}

void addClassWindows(RegionWindowList& list, int base, int sourceClass)
{
    const int n = list.sourceLength();
    // A source shorter than the base length is covered by one window as long as itself; otherwise
    // the base is raised to the minimum window if need be.
    const int g = n < base ? n : std::max(base, minimumWindow);
    list.addSlidingWindows(g, 0.75f);
    list.addSlidingWindows(g / 2 > minimumWindow ? g / 2 : minimumWindow, 0.65f);
    // Textures also get windows twice as long, limited to the source. The doubling is done in 64
    // bits because g can be close to the largest int.
    if (isTextureClass(sourceClass))
        list.addSlidingWindows(clampToInt(std::min<int64_t>(2 * static_cast<int64_t>(g), n)), 0.8f);
}

void addProbeWindows(RegionWindowList& list, double sampleRate)
{
    for (double ms : { 45.0, 90.0, 180.0, 400.0, 900.0, 1800.0 })
    {
        // Probes do not depend on the class, so a source that was classified badly still gets
        // windows from 45 ms to 1.8 s where they fit.
        const int probe = msToSamples(ms, sampleRate);
        // addSlidingWindows would shrink a longer probe to the whole source, and generateWindows
        // adds that window itself.
        if (probe > list.sourceLength())
            continue;
        // The short probes step by half a window and the long ones by a quarter. A 400 ms probe
        // thus moves by 100 ms, not 200.
        list.addSlidingWindows(std::max(probe, minimumWindow), ms < 200.0 ? 0.5f : 0.75f);
    }
}

void addOnsetWindows(RegionWindowList& list, const AnalysisResult& analysis, double sampleRate)
{
    // Starts 8 ms ahead of each onset, so that a slightly late onset time does not cut off the
    // attack.
    const int64_t preRoll = truncated(sampleRate * 0.008);
    const int64_t lengths[] = { truncated(sampleRate * 0.06), truncated(sampleRate * 0.12),
                                truncated(sampleRate * 0.25), truncated(sampleRate * 0.5), truncated(sampleRate) };
    // Five windows per onset, from 60 ms to 1 s. Several lengths share one start, which lets
    // FrameSpectrumCache reuse their first frame.
    for (float onset : analysis.onsetTimes)
        for (int64_t length : lengths)
            list.addClippedWindow(truncated(onset * sampleRate) - preRoll, length);
}

void addBeatWindows(RegionWindowList& list, const AnalysisResult& analysis, double sampleRate)
{
    // Written as a negated test so that a NaN tempo or confidence also returns here.
    if (!(analysis.tempoBpm > 0.0f && analysis.tempoConfidence > 0.25f))
        return;
    const int n = list.sourceLength();
    // 120 bpm at 48 kHz gives 24000 samples. The floor of 64 keeps the beat usable as a step and
    // as a window length at absurdly high tempi.
    const int64_t beat = std::max<int64_t>(64, truncated(sampleRate * 60.0 / analysis.tempoBpm));
    if (beat > n)
        return; // no multiple fits, and a huge beat must not be multiplied
    // Adds windows of 1, 2, 4, 8 and 16 beats from one anchor, leaving out those longer than the
    // source.
    const auto addAnchor = [&](int64_t anchor) {
        for (int64_t multiple : { 1, 2, 4, 8, 16 })
            if (beat * multiple <= n)
                list.addClippedWindow(anchor, beat * multiple);
    };
    if (!analysis.beatTimes.empty())
    {
        for (float time : analysis.beatTimes)
            addAnchor(truncated(time * sampleRate));
        // The grid holds the whole beats; a window also starts at a beat the source cuts short.
        const float step = 60.0f / analysis.tempoBpm;
        const auto end = static_cast<float>(analysis.durationSeconds);
        // The second condition ends the loop when the step is too small to change t in float
        // precision; without it an extreme tempo would loop for ever.
        for (float t = analysis.beatTimes.back() + step; t < end && t + step > t; t += step)
            addAnchor(truncated(t * sampleRate));
        return;
    }
    // Without a beat grid, one is laid from the first onset, or from the start of the source when
    // there are no onsets.
    int64_t anchor = analysis.onsetTimes.empty() ? 0 : truncated(analysis.onsetTimes.front() * sampleRate);
    if (anchor < 0)
    {
        // Every anchor before the source clips to the same windows; skip to the first inside.
        addAnchor(anchor);
        // Rounds up to whole beats: an anchor of -5 with a beat of 10 moves by 10 to 5, which
        // keeps its phase in the grid.
        anchor += (-anchor + beat - 1) / beat * beat;
    }
    for (; anchor < n; anchor += beat)
        addAnchor(anchor);
}

std::vector<RegionWindow> generateWindows(const MonoSignal& mono, const AnalysisResult& analysis, int sourceClass,
                                          double sampleRate)
{
    const auto n = static_cast<int>(mono.size());
    // The rate scales every length below, so an unusable one gives no windows at all.
    if (n < 1 || !isUsableRate(sampleRate))
        return {};
    RegionWindowList list(n);
    addClassWindows(list, baseWindowLength(sampleRate, sourceClass, analysis), sourceClass);
    addProbeWindows(list, sampleRate);
    addOnsetWindows(list, analysis, sampleRate);
    addBeatWindows(list, analysis, sampleRate);
    addPeakWindows(list, mono, sampleRate);
    // The whole source is added as a candidate too. It gives a source of at least 64 samples at
    // least one window even when nothing else fits.
    list.addClippedWindow(0, n);
    // The generators may overlap and repeat each other in any order, because duplicates are
    // removed here.
    return sortAndThinWindows(std::move(list.windows()));
}

std::vector<RegionCandidate> describeWindows(const SpectrumAnalyzer& analyzer, const MonoSignal& mono,
                                             const std::vector<RegionWindow>& windows,
                                             const AnalysisResult& analysis, double sampleRate)
{
    const auto n = static_cast<int>(mono.size());
    std::vector<RegionCandidate> candidates;
    if (n < 1 || windows.empty() || !isUsableRate(sampleRate))
        return candidates;
    // Built once for all windows; its cost is one pass over the source, after which a long window
    // is read mostly from block figures.
    const LevelIndex levels(mono);
    FrameSpectrumCache spectra(analyzer, mono);
    std::vector<float> centroids;
    for (const auto& window : windows)
    {
        // Windows may come from a caller, so they are forced into the source first. The end is
        // held at least one sample after the start, and what is then shorter than 64 samples is
        // skipped; the result can therefore have fewer entries than the windows given.
        const int s = std::clamp(window.startSample, 0, n - 1);
        const int e = std::clamp(window.endSample, s + 1, n);
        const int length = e - s;
        if (length < minimumWindow)
            continue;
        RegionCandidate c;
        c.startSample = s;
        c.endSample = e;
        c.energy = energyOf(levels, s, e);
        c.attack = attackOf(levels, s, e, sampleRate);
        // A window shorter than one frame has no spectrum to measure and keeps the default
        // stability and peak density.
        if (length >= frameSize)
        {
            centroids.clear();
            // The starts are relative to the window and are moved by s, so that windows sharing a
            // source position share the cached frame.
            for (int start : stabilityFrameStarts(length))
                centroids.push_back(spectra.at(s + start).centroid);
            c.stability = stabilityOf(centroids);
            // Peak density looks at the first frame of the window alone, which the stability
            // measure has just cached.
            c.peakDensity = peakDensityOf(spectra.at(s).peaks);
        }
        c.seam = seamOf(mono, s, e);
        c.beatAlignment = measureBeatAlignment(s, e, analysis, sampleRate);
        c.decay = decayOf(levels, s, e);
        candidates.push_back(c);
    }
    return candidates;
}

float weightedSum(const RegionWeights& w, const RegionCandidate& c)
{
    // The order must match the columns of the table in regionWeights and the enum beside it,
    // because weights and descriptors are paired by index.
    const float descriptors[] = { c.energy, c.attack, c.stability, c.peakDensity, c.seam, c.beatAlignment, c.decay };
    float sum = 0.0f;
    for (size_t i = 0; i < w.size(); ++i)
        sum += w[i] * descriptors[i];
    return sum;
}

// Turns the weighted sum into a score for one role by multiplying it with factors for the window's
// length and for the descriptors that suit or hurt the role. The length limits differ per role, so
// the same window can rank high for one and low for another.
float roleScore(RegionRole role, const RegionCandidate& c, float base, float seconds)
{
    switch (role)
    {
        case RoleHit:
        {
            // Full value up to 0.5 s, then falling in a straight line: 1.25 s gives 0.5, and from
            // about 1.48 s the floor of 0.35 holds.
            const float lengthFactor = seconds <= 0.5f ? 1.0f : std::clamp(1.0f - (seconds - 0.5f) / 1.5f, 0.35f, 1.0f);
            return (0.7f + 0.45f * c.attack) * lengthFactor * base - 0.08f * c.stability;
        }
        case RoleTone:
            // The length factor grows from 0.36 s to 0.96 s, so longer windows win until then.
            // Attack and decay lower the score, since a tone should hold its level.
            return (1.0f - 0.35f * c.attack) * std::clamp(seconds / 0.8f, 0.45f, 1.2f) * (1.0f - 0.25f * c.decay) * base
                   + 0.1f * c.stability;
        case RoleBody:
            // The length factor stops growing at about 0.52 s, sooner than for a tone, and
            // stability raises the product itself.
            return (0.85f + 0.4f * c.stability) * std::clamp(seconds / 0.45f, 0.55f, 1.15f) * (1.0f - 0.25f * c.attack)
                   * base;
        case RoleTexture:
            // Favours the longest windows of the six roles: the length factor still grows up to
            // 1.5 s.
            return (0.85f + 0.35f * c.peakDensity) * std::clamp(seconds / 1.2f, 0.55f, 1.25f)
                   * (1.0f - 0.3f * c.attack) * base;
        case RoleLoop:
            // The seam counts twice here, once through its weight in the base and again in this
            // factor, so a poor join is hard to make up for.
            return (0.75f + 0.45f * c.seam) * std::clamp(seconds, 0.45f, 1.15f) * base;
        case RoleGroove:
            // The length factor tops out at 0.55 s; beyond that, alignment with the beat and
            // attack decide.
            return (0.75f + 0.3f * c.attack + 0.35f * c.beatAlignment) * std::clamp(2.0f * seconds, 0.6f, 1.1f) * base;
    }
    return 0.0f;
}

RoleRegion regionOf(const RegionCandidate& c, float score)
{
    RoleRegion region = c;
    region.score = score;
    return region;
}

/** Loop lengths to try: tempo multiples when the tempo is trusted, and 0.5..8 s. */
std::vector<int64_t> zeroCrossingLoopLengths(const AnalysisResult& analysis, double sampleRate, int n)
{
    std::vector<int64_t> lengths;
    if (analysis.tempoBpm > 0.0f && analysis.tempoConfidence > 0.25f)
    {
        // A beat longer than the source gives no length (and its multiples could not be formed).
        const int64_t beat = std::max<int64_t>(64, truncated(60.0 / analysis.tempoBpm * sampleRate));
        // With 120 bpm at 48 kHz and a source of 5 s, the beat is 24000 and the lengths 24000,
        // 48000, 96000 and 192000 pass, while 384000 exceeds the source. Multiples under a quarter
        // of a second are left out.
        for (int64_t multiple : { 1, 2, 4, 8, 16 })
            if (beat < n && beat * multiple >= truncated(sampleRate * 0.25) && beat * multiple < n)
                lengths.push_back(beat * multiple);
    }
    for (double seconds : { 0.5, 1.0, 2.0, 4.0, 8.0 })
        if (const int64_t length = truncated(sampleRate * seconds); length > 255 && length < n)
            lengths.push_back(length);
    // Tempo multiples and fixed lengths can coincide, as at 120 bpm, where one beat is 0.5 s.
    // Sorting brings the equal ones together for removal and makes the search run from short to
    // long.
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

/** How well a loop [a, b) joins: correlation and level match of its head and tail. */
float loopJoinScore(const MonoSignal& mono, int a, int b, int64_t beat)
{
    constexpr int longestPiece = 2048;
    const int d = b - a;
    // Compares a quarter of the loop at each end, up to 2048 samples. The loop needs at least four
    // samples or w would be 0 and the means below undefined; findZeroCrossingLoop passes in 256 or
    // more.
    const int w = std::min(d / 4, longestPiece);
    float headScratch[longestPiece], tailScratch[longestPiece];
    const float* head = mono.read(a, w, headScratch);
    const float* tail = mono.read(b - w, w, tailScratch);
    double cross = 0.0, headEnergy = 0.0, tailEnergy = 0.0, headLevel = 0.0, tailLevel = 0.0;
    for (int i = 0; i < w; ++i)
    {
        cross += static_cast<double>(head[i]) * tail[i];
        headEnergy += static_cast<double>(head[i]) * head[i];
        tailEnergy += static_cast<double>(tail[i]) * tail[i];
        headLevel += std::abs(head[i]);
        tailLevel += std::abs(tail[i]);
    }
    const double root = std::sqrt(headEnergy * tailEnergy);
    const float correlation = root > 0.001 ? static_cast<float>(cross / root) : 0.0f;
    const float h = static_cast<float>(headLevel / w), t = static_cast<float>(tailLevel / w);
    // The gap between the mean levels, relative to the louder one: 0.2 against 0.1 gives 0.5. The
    // floor of 0.001 avoids dividing by zero when both ends are silent.
    const float difference = std::min(1.0f, std::abs(h - t) / std::max(std::max(h, t), 0.001f));
    float bonus = 0.0f;
    if (beat > 0)
    {
        // How far the loop length is from a whole number of beats. With a beat of 24000, a length
        // of 47000 leaves 23000, a phase of about 0.96, and earns the bonus because it falls just
        // short of two beats.
        const float phase = static_cast<float>(d % beat) / static_cast<float>(beat);
        bonus = phase < 0.1f || phase > 0.9f ? 0.12f : 0.0f;
    }
    // The parts can add up to 1.07, so the caller clamps the winner afterwards; clamping here
    // would make the best loops tie. Two silent ends get 0.6 before the bonus.
    return 0.7f * (correlation + 1.0f) / 2.0f + 0.25f * (1.0f - difference) + bonus;
}
} // namespace

void RegionWindowList::addSlidingWindows(int length, float overlap)
{
    // A length beyond the source becomes the whole source; otherwise it is raised to the minimum
    // window. If the source is too short even for that, nothing is added.
    const int l = n < length ? n : std::max(length, minimumWindow);
    if (n < l)
        return;
    // At least 32 samples, so that a high overlap can't stall the loop or flood the list.
    const int64_t hop = std::max<int64_t>(32, truncated((1.0f - overlap) * static_cast<float>(l)));
    for (int64_t offset = 0; offset + l <= n; offset += hop)
        addClippedWindow(offset, l);
    // The hops rarely land exactly on the end, so one more window is set flush with it. When they
    // do, as with 1000 samples, length 400 and hop 100, this repeats the last window, and
    // sortAndThinWindows removes it.
    if (n > l)
        addClippedWindow(n - l, l);
}

void RegionWindowList::addClippedWindow(int64_t start, int64_t length)
{
    if (length < minimumWindow)
        return;
    const int64_t l = std::min<int64_t>(length, n);
    // Shifts the window so that it keeps its length where it can: in 1000 samples, start 900 with
    // length 300 becomes 700..1000, and a negative start becomes 0.
    const int64_t s = std::clamp<int64_t>(start, 0, std::max<int64_t>(0, n - l));
    const int64_t e = std::min<int64_t>(s + l, n);
    if (e - s >= minimumWindow)
        list.push_back({ static_cast<int>(s), static_cast<int>(e) });
}

std::vector<RegionWindow> sortAndThinWindows(std::vector<RegionWindow> windows)
{
    // std::unique removes neighbours alone, so the sort has to come first. It also lets the
    // thinning below spread evenly over the sorted windows.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    if (windows.size() <= static_cast<size_t>(maxRegionCandidates))
        return windows;
    // Rounded up so that the limit is never exceeded: with a limit of 100, 250 windows give a
    // stride of 3 and 84 are kept. Rounding down would give 2 and keep 125.
    const size_t stride = (windows.size() + maxRegionCandidates - 1) / maxRegionCandidates;
    std::vector<RegionWindow> kept;
    kept.reserve(windows.size() / stride + 1);
    for (size_t i = 0; i < windows.size(); i += stride)
        kept.push_back(windows[i]);
    return kept;
}

int baseWindowLength(double sampleRate, int sourceClass, const AnalysisResult& analysis)
{
    double ms = 300.0;
    // A drum loop gets four beats, 2000 ms at 120 bpm, or 500 ms when no tempo is known. The
    // tempo's confidence is not asked here, unlike in addBeatWindows.
    if (sourceClass == DrumLoopClass)
        ms = analysis.tempoBpm > 0.0f ? 60000.0 / analysis.tempoBpm * 4.0 : 500.0;
    else if (isPitchedClass(sourceClass))
        ms = 400.0;
    else if (isTextureClass(sourceClass))
        ms = 800.0;
    else if (isOneShotDrumOrImpact(sourceClass))
        ms = 80.0;
    return msToSamples(ms, sampleRate);
}

std::vector<RegionWindow> generateRegionCandidates(const juce::AudioBuffer<float>& buffer,
                                                   const AnalysisResult& analysis, int sourceClass,
                                                   double sampleRate)
{
    // The mix is a temporary, which is enough because the returned windows are plain positions and
    // keep no reference to it.
    return generateWindows(MonoSignal(buffer), analysis, sourceClass, sampleRate);
}

std::vector<RegionCandidate> describeRegionCandidates(const SpectrumAnalyzer& analyzer,
                                                      const juce::AudioBuffer<float>& buffer,
                                                      const std::vector<RegionWindow>& windows,
                                                      const AnalysisResult& analysis, double sampleRate)
{
    return describeWindows(analyzer, MonoSignal(buffer), windows, analysis, sampleRate);
}

RegionWeights regionWeights(RegionRole role, int sourceClass)
{
    // Rows are picked by role and columns by descriptor. Each row sums to 1, so the bases of
    // different roles share one scale.
    static constexpr std::array<RegionWeights, numRegionRoles> roleRows { {
        { 0.30f, 0.40f, 0.00f, 0.10f, 0.00f, 0.10f, 0.10f }, // Hit
        { 0.20f, 0.00f, 0.30f, 0.20f, 0.20f, 0.00f, 0.10f }, // Tone
        { 0.15f, 0.05f, 0.40f, 0.25f, 0.10f, 0.00f, 0.05f }, // Body
        { 0.10f, 0.00f, 0.10f, 0.40f, 0.20f, 0.00f, 0.20f }, // Texture
        { 0.15f, 0.10f, 0.15f, 0.15f, 0.40f, 0.00f, 0.05f }, // Loop
        { 0.20f, 0.25f, 0.00f, 0.10f, 0.20f, 0.25f, 0.00f }, // Groove
    } };
    enum { energy, attack, stability, peakDensity, seam, beatAlignment, decay };
    // A role outside the table gets all-zero weights.
    if (role < 0 || role >= numRegionRoles)
        return {};
    // A copy, so that the class adjustments below leave the shared table as it is.
    RegionWeights w = roleRows[static_cast<size_t>(role)];
    if (role == RoleHit && isOneShotDrumOrImpact(sourceClass))
    {
        w[energy] += 0.05f;
        w[attack] += 0.10f;
    }
    else if (role == RoleGroove && sourceClass == DrumLoopClass)
    {
        w[beatAlignment] += 0.15f;
        w[attack] += 0.05f;
    }
    else if ((role == RoleTone || role == RoleBody) && isPitchedClass(sourceClass))
    {
        w[stability] += 0.10f;
        w[peakDensity] += 0.05f;
    }
    else if (role == RoleTexture && isTextureClass(sourceClass))
    {
        w[peakDensity] += 0.15f;
        w[decay] += 0.05f;
    }
    float sum = 0.0f;
    for (float v : w)
        sum += v;
    // Brings the sum back to 1 after a boost, which also lowers the weights that were not raised.
    // For a hit from a kick the sum is 1.15, so attack ends at 0.5 / 1.15, about 0.43, and energy
    // at 0.35 / 1.15, about 0.30.
    if (sum > 0.001f)
        for (auto& v : w)
            v /= sum;
    return w;
}

RoleRegion pickBestRegion(const std::vector<RegionCandidate>& candidates, const RegionWeights& weights,
                          RegionRole role, int sourceClass, double sampleRate)
{
    if (!isUsableRate(sampleRate))
        return {};
    // Tests a range, so it relies on the drum classes standing together in the enum, from Kick to
    // DrumLoopClass.
    const bool drumClass = sourceClass >= Kick && sourceClass <= DrumLoopClass;
    const bool drumBonus = drumClass && (role == RoleHit || role == RoleGroove);
    RoleRegion best;
    // Below what the role formulas give with the weights of regionWeights: a hit can drop no lower
    // than about -0.08, so the first candidate replaces it.
    float bestScore = -1.0f;
    for (const auto& c : candidates)
    {
        const float seconds = static_cast<float>((c.endSample - c.startSample) / sampleRate);
        float score = roleScore(role, c, weightedSum(weights, c), seconds);
        // Added after the length factor, so up to 0.14 is granted whatever the window's length.
        if (drumBonus)
            score += 0.06f * c.beatAlignment + 0.08f * c.attack;
        // The strict comparison lets the earlier candidate win a tie, which keeps the choice
        // reproducible. With no candidates the default region is returned.
        if (score > bestScore)
        {
            bestScore = score;
            best = regionOf(c, score);
        }
    }
    return best;
}

std::array<RoleRegion, numRegionRoles> findRoleRegions(const SpectrumAnalyzer& analyzer,
                                                       const juce::AudioBuffer<float>& buffer,
                                                       const AnalysisResult& analysis, int sourceClass,
                                                       double sampleRate)
{
    std::array<RoleRegion, numRegionRoles> regions {};
    // A source shorter than one spectral frame gets default regions for every role.
    if (buffer.getNumSamples() < frameSize || !isUsableRate(sampleRate))
        return regions;
    // The frame code reads 1024 window values and 512 bins, so it needs an analyzer of exactly
    // that size. The temporary one lives until the inner call returns.
    if (analyzer.size() != frameSize)
        return findRoleRegions(SpectrumAnalyzer(regionFftOrder), buffer, analysis, sourceClass, sampleRate);

    // One mono view and one candidate list serve all roles; only the weights and the score formula
    // change from role to role.
    const MonoSignal mono(buffer);
    const auto windows = generateWindows(mono, analysis, sourceClass, sampleRate);
    const auto candidates = describeWindows(analyzer, mono, windows, analysis, sampleRate);
    if (candidates.empty())
        return regions;
    for (int role = 0; role < numRegionRoles; ++role)
    {
        const auto r = static_cast<RegionRole>(role);
        regions[static_cast<size_t>(role)] =
            pickBestRegion(candidates, regionWeights(r, sourceClass), r, sourceClass, sampleRate);
    }
    return regions;
}

float measureEnergy(const float* samples, int length)
{
    if (length < 1)
        return 0.0f;
    // The mono view needs a name here because LevelIndex keeps a reference to it.
    const MonoSignal mono(samplesOf(samples, length));
    return energyOf(LevelIndex(mono), 0, length);
}

float measureAttack(const float* samples, int length, double sampleRate)
{
    // At least two samples are needed so that a head and a tail can be told apart.
    if (length < 2 || !isUsableRate(sampleRate))
        return 0.0f;
    const MonoSignal mono(samplesOf(samples, length));
    return attackOf(LevelIndex(mono), 0, length, sampleRate);
}

float measureSpectralStability(const SpectrumAnalyzer& analyzer, const float* samples, int length)
{
    // Here a wrong analyzer size gives 0, whereas findRoleRegions builds a fitting analyzer.
    if (length < frameSize || analyzer.size() != frameSize)
        return 0.0f;
    std::vector<float> work, centroids;
    for (int start : stabilityFrameStarts(length))
        centroids.push_back(measureFrame(analyzer, samples + start, work).centroid);
    return stabilityOf(centroids);
}

float measurePeakDensity(const SpectrumAnalyzer& analyzer, const float* samples, int length)
{
    if (length < frameSize || analyzer.size() != frameSize)
        return 0.0f;
    // Measures the first 1024 samples alone, however long the input is, just as describeWindows
    // does for a window.
    std::vector<float> work;
    return peakDensityOf(measureFrame(analyzer, samples, work).peaks);
}

float measureSeam(const float* samples, int length)
{
    return seamOf(MonoSignal(samplesOf(samples, length)), 0, std::max(length, 0));
}

float measureDecay(const float* samples, int length)
{
    const MonoSignal mono(samplesOf(samples, length));
    // Uses the size of the view, which is 0 for a negative length; the result is then the neutral
    // 0.5.
    return decayOf(LevelIndex(mono), 0, mono.size());
}

float measureBeatAlignment(int startSample, int endSample, const AnalysisResult& analysis, double sampleRate)
{
    if (!(analysis.tempoBpm > 0.0f) || analysis.onsetTimes.empty() || !isUsableRate(sampleRate))
        return 0.0f;
    // A tempo high enough to make the beat less than one sample truncates to 0, which would be a
    // division by zero in the modulo below.
    const int64_t beat = truncated(60.0 / analysis.tempoBpm * sampleRate);
    if (beat <= 0)
        return 0.0f;
    // An onset may miss the beat by 50 ms either way: 2400 samples at 48 kHz.
    const double tolerance = 0.05 * sampleRate;
    int inside = 0, aligned = 0;
    for (float onset : analysis.onsetTimes)
    {
        const int64_t p = truncated(onset * sampleRate);
        // The window is half open: an onset exactly at its end belongs to what follows.
        if (p < startSample || p >= endSample)
            continue;
        ++inside;
        // Beats are counted from the window's start, not from the song's grid. With a beat of
        // 24000 at 48 kHz, an onset 23000 samples in is aligned, being 1000 before the next beat,
        // and one at 12000 is not.
        const auto offset = static_cast<double>((p - startSample) % beat);
        if (offset < tolerance || offset > static_cast<double>(beat) - tolerance)
            ++aligned;
    }
    // Without an onset inside there is no evidence of alignment, so the share is 0.
    return inside > 0 ? static_cast<float>(aligned) / static_cast<float>(inside) : 0.0f;
}

ZeroCrossingIndex::ZeroCrossingIndex(const juce::AudioBuffer<float>& buffer) : n(std::max(0, buffer.getNumSamples()))
{
    const MonoSignal mono(buffer);
    // One bit per sample, set when the sample is zero or positive, packed 64 to a word; the size
    // is rounded up for the last partial word.
    signBits.assign(static_cast<size_t>((n + 63) / 64), 0u);
    constexpr int chunk = 4096;
    std::vector<float> scratch(chunk);
    for (int64_t start = 0; start < n; start += chunk)
    {
        const int count = static_cast<int>(std::min<int64_t>(chunk, n - start));
        const float* x = mono.read(start, count, scratch.data());
        for (int i = 0; i < count; ++i)
            if (x[i] >= 0.0f)
                signBits[static_cast<size_t>((start + i) >> 6)] |= uint64_t { 1 } << ((start + i) & 63);
    }

    const int64_t blocks = (n + blockSize - 1) / blockSize;
    std::vector<int64_t> firstInBlock(static_cast<size_t>(blocks), -1), lastInBlock(static_cast<size_t>(blocks), -1);
    // Starts at 1, since sample 0 has no sample before it to differ from.
    for (int64_t i = 1; i < n; ++i)
        if (crossesAt(i))
        {
            const auto b = static_cast<size_t>(i / blockSize);
            if (firstInBlock[b] < 0)
                firstInBlock[b] = i;
            lastInBlock[b] = i;
            ++crossings;
        }
    // The extra last entry stays -1, so that looking up the block after the last one is valid and
    // means that no crossing follows.
    firstFromBlock.assign(static_cast<size_t>(blocks) + 1, -1);
    // Filled from the back, so each block without a crossing inherits the next one. With crossings
    // in blocks 1 and 3 of four, entries 0 and 1 hold the first of block 1, and entries 2 and 3
    // the first of block 3.
    for (int64_t b = blocks - 1; b >= 0; --b)
        firstFromBlock[static_cast<size_t>(b)] = firstInBlock[static_cast<size_t>(b)] >= 0
                                                     ? firstInBlock[static_cast<size_t>(b)]
                                                     : firstFromBlock[static_cast<size_t>(b) + 1];
    lastBeforeBlock.assign(static_cast<size_t>(blocks), -1);
    // Filled from the front, and shifted by one block: entry b knows the last crossing before
    // block b begins and says nothing of those inside it.
    for (int64_t b = 1; b < blocks; ++b)
        lastBeforeBlock[static_cast<size_t>(b)] = lastInBlock[static_cast<size_t>(b) - 1] >= 0
                                                      ? lastInBlock[static_cast<size_t>(b) - 1]
                                                      : lastBeforeBlock[static_cast<size_t>(b) - 1];
}

int64_t ZeroCrossingIndex::firstAtOrAfter(int64_t position) const
{
    // Scans the rest of the position's own block, then takes the answer for all later blocks from
    // the table, so the cost is bounded by one block. The position must lie in 0..n-1.
    const int64_t block = position / blockSize;
    const int64_t blockEnd = std::min<int64_t>((block + 1) * blockSize, n);
    for (int64_t i = std::max<int64_t>(position, 1); i < blockEnd; ++i)
        if (crossesAt(i))
            return i;
    return firstFromBlock[static_cast<size_t>(block) + 1];
}

int64_t ZeroCrossingIndex::lastBefore(int64_t position) const
{
    // No sample before position 1 can be a crossing, as the index records none at 0.
    if (position <= 1)
        return -1;
    // Uses the block of the sample before the position, so a position on a block border scans the
    // whole block behind it.
    const int64_t block = (position - 1) / blockSize;
    for (int64_t i = position - 1; i >= std::max<int64_t>(block * blockSize, 1); --i)
        if (crossesAt(i))
            return i;
    return lastBeforeBlock[static_cast<size_t>(block)];
}

int ZeroCrossingIndex::snapToNearest(int position) const
{
    // With no crossing at all the position is returned as it came, not even clamped. This also
    // covers an empty source, for which the clamp below would have reversed bounds.
    if (crossings == 0)
        return position;
    const int64_t p = std::clamp(position, 0, n - 1);
    const int64_t after = firstAtOrAfter(p), before = lastBefore(p);
    // At least one crossing exists by now, so when there is none after the position there must be
    // one before it.
    if (after < 0)
        return static_cast<int>(before);
    // A tie goes to the later crossing: with crossings at 100 and 110, position 105 snaps to 110.
    if (before < 0 || after - p <= p - before)
        return static_cast<int>(after);
    return static_cast<int>(before);
}

RoleRegion findZeroCrossingLoop(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                                double sampleRate)
{
    const int n = buffer.getNumSamples();
    if (n < 512 || !isUsableRate(sampleRate))
        return {};
    const ZeroCrossingIndex crossings(buffer);
    // A loop needs two different crossings, one for each end.
    if (crossings.count() < 2)
        return {};
    const MonoSignal mono(buffer);

    // Zero means no beat, and loopJoinScore then gives no bonus.
    const int64_t beat = analysis.tempoBpm > 0.0f ? truncated(60.0 / analysis.tempoBpm * sampleRate) : 0;
    float bestScore = -1.0f;
    int bestStart = 0, bestEnd = 0;
    for (int64_t length : zeroCrossingLoopLengths(analysis, sampleRate, n))
    {
        // Moves by an eighth of the length, at least 256 samples: a length of 24000 is tried every
        // 3000.
        const int64_t hop = std::max<int64_t>(256, length / 8);
        for (int64_t offset = 0; offset + length < n; offset += hop)
        {
            const int a = crossings.snapToNearest(static_cast<int>(offset));
            const int b = crossings.snapToNearest(static_cast<int>(offset + length));
            // Snapping can pull both ends towards the same crossing where crossings are rare.
            // Skipping these short results also guarantees loopJoinScore the length it needs.
            if (b - a < 256)
                continue;
            const float score = loopJoinScore(mono, a, b, beat);
            // Lengths run from short to long and offsets from front to back, so on equal scores
            // the shorter trial length wins, then the earlier offset.
            if (score > bestScore)
            {
                bestScore = score;
                bestStart = a;
                bestEnd = b;
            }
        }
    }
    RoleRegion loop;
    // Join scores are never negative, so -1 still standing means that no trial was long enough,
    // and the default region is returned.
    if (bestScore > -1.0f)
    {
        loop.startSample = bestStart;
        loop.endSample = bestEnd;
        loop.score = std::clamp(bestScore, 0.0f, 1.0f);
    }
    return loop;
}
} // namespace orvo
