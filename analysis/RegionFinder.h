#pragma once

#include "analysis/SpectrumAnalyzer.h"
#include "model/AnalysisRecords.h"

#include <array>
#include <compare>
#include <cstdint>
#include <vector>

// Finds, for each musical role (hit, tone, body, texture, loop, groove), the window of a source
// that serves it best: many candidate windows are described by seven 0..1 descriptors and
// scored per role. A second search finds a loop whose ends sit on zero crossings.
namespace orvo
{
/** A candidate window [startSample, endSample) in samples of the source. */
struct RegionWindow
{
    int startSample = 0;
    int endSample = 0;

    friend bool operator==(const RegionWindow&, const RegionWindow&) = default;
    friend bool operator<(const RegionWindow& a, const RegionWindow& b)
    {
        return a.startSample != b.startSample ? a.startSample < b.startSample : a.endSample < b.endSample;
    }
};

/** One described candidate window: a role region whose score is not set yet (every descriptor
    is 0..1). */
using RegionCandidate = RoleRegion;

/** Descriptor weights in the order energy, attack, stability, peakDensity, seam, beatAlignment,
    decay. */
using RegionWeights = std::array<float, 7>;

/** Most candidate windows a source gets; longer lists are thinned evenly. */
constexpr int maxRegionCandidates = 1600;

/** The candidate list under construction for a source of n samples. Every window it accepts
    lies inside the source and has at least 64 samples. */
class RegionWindowList
{
public:
    explicit RegionWindowList(int sourceLength) : n(sourceLength) {}

    /** Windows of `length` (the whole source when it is shorter, at least 64 samples) from the
        start with the given overlap, plus one that ends at the source end. */
    void addSlidingWindows(int length, float overlap);
    /** One window of `length` (at most the source) from `start`, moved inside the source. */
    void addClippedWindow(int64_t start, int64_t length);

    int sourceLength() const noexcept { return n; }
    std::vector<RegionWindow>& windows() noexcept { return list; }

private:
    int n;
    std::vector<RegionWindow> list;
};

/** Sorts by start then end, drops duplicates and, above maxRegionCandidates, keeps every
    ceil(count / maxRegionCandidates)-th window. */
std::vector<RegionWindow> sortAndThinWindows(std::vector<RegionWindow> windows);

/** Length in samples of the class's natural window: four beats for a drum loop with a tempo,
    80 ms for one-shot drums and impacts, 400 ms for pitched classes, 800 ms for textures. */
int baseWindowLength(double sampleRate, int sourceClass, const AnalysisResult& analysis);

/** Class, probe, onset, beat, peak and whole-source windows, sorted, at most 1600. */
std::vector<RegionWindow> generateRegionCandidates(const juce::AudioBuffer<float>& buffer,
                                                   const AnalysisResult& analysis, int sourceClass,
                                                   double sampleRate);

/** The seven descriptors of each window on the mono mix. */
std::vector<RegionCandidate> describeRegionCandidates(const SpectrumAnalyzer& analyzer,
                                                      const juce::AudioBuffer<float>& buffer,
                                                      const std::vector<RegionWindow>& windows,
                                                      const AnalysisResult& analysis, double sampleRate);

/** Descriptor weights of a role, adjusted for the source class and normalised to sum 1. */
RegionWeights regionWeights(RegionRole role, int sourceClass);

/** The best-scoring candidate for a role with its score, or an all-zero region. */
RoleRegion pickBestRegion(const std::vector<RegionCandidate>& candidates, const RegionWeights& weights,
                          RegionRole role, int sourceClass, double sampleRate);

/** The six role regions of a source, all zero under 1024 samples. The analyser must be the
    1024-point one (order 10). */
std::array<RoleRegion, numRegionRoles> findRoleRegions(const SpectrumAnalyzer& analyzer,
                                                       const juce::AudioBuffer<float>& buffer,
                                                       const AnalysisResult& analysis, int sourceClass,
                                                       double sampleRate);

// Descriptors of one window of the mono mix.
float measureEnergy(const float* samples, int length);
float measureAttack(const float* samples, int length, double sampleRate);
float measureSpectralStability(const SpectrumAnalyzer& analyzer, const float* samples, int length);
float measurePeakDensity(const SpectrumAnalyzer& analyzer, const float* samples, int length);
float measureSeam(const float* samples, int length);
float measureDecay(const float* samples, int length);
float measureBeatAlignment(int startSample, int endSample, const AnalysisResult& analysis, double sampleRate);

/** Zero crossings of a source's mono mix: indices i >= 1 where samples i - 1 and i differ in sign
    (x >= 0 counts as positive). Holds one sign bit per sample and two entries per 256-sample block
    rather than a list of every crossing, which on noise would be half as long as the source. */
class ZeroCrossingIndex
{
public:
    explicit ZeroCrossingIndex(const juce::AudioBuffer<float>& buffer);

    int64_t count() const noexcept { return crossings; }
    /** The crossing closest to position, the later one on equal distance; position itself when
        there is no crossing. */
    int snapToNearest(int position) const;

private:
    static constexpr int blockSize = 256;

    bool isNonNegative(int64_t i) const noexcept
    {
        return ((signBits[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1u) != 0;
    }
    bool crossesAt(int64_t i) const noexcept { return isNonNegative(i - 1) != isNonNegative(i); }
    int64_t firstAtOrAfter(int64_t position) const;
    int64_t lastBefore(int64_t position) const;

    int n = 0;
    int64_t crossings = 0;
    std::vector<uint64_t> signBits;
    std::vector<int64_t> firstFromBlock; // first crossing at or after the block start, -1 for none
    std::vector<int64_t> lastBeforeBlock; // last crossing before the block start, -1 for none
};

/** A loop [startSample, endSample) between zero crossings whose ends match, preferring lengths
    that fit the tempo; only start, end and score are set, all zero when none is found. */
RoleRegion findZeroCrossingLoop(const juce::AudioBuffer<float>& buffer, const AnalysisResult& analysis,
                                double sampleRate);
} // namespace orvo
