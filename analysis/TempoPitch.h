#pragma once

#include "analysis/SpectralFrames.h"
#include "model/AnalysisRecords.h"

#include <array>
#include <span>
#include <vector>

// Pitch and tempo of a source's mono mix. Each estimator combines several independent
// estimates and scores their agreement; all are stateless and return "no result" (0 Hz, 0 BPM,
// confidence 0, an empty list) for input that is too short, silent or without periodicity.
namespace orvo
{
/** Up to five pitch candidates, best first: YIN over up to five windows at three thresholds
    plus one harmonic-product spectrum, grouped by MIDI note. Needs 2048 samples. */
std::vector<PitchCandidate> estimatePitchCandidates(std::span<const float> mono, double sampleRate);
std::vector<PitchCandidate> estimatePitchCandidates(const MonoSignal& mono, double sampleRate);

/** YIN period of the first dip below threshold, searched between 2000 Hz and 20 Hz.
    Returns Hz (0 for none); confidence = 1 - the normalised difference at the dip. */
float estimatePitchYin(const float* samples, int windowLength, double sampleRate, float threshold,
                       float& confidence);

/** Harmonic-product spectrum peak between 30 Hz and 1000 Hz. Returns Hz (0 for none). */
float estimatePitchSpectral(const float* samples, int length, double sampleRate, float& confidence);

/** Up to five tempo candidates (50..210 BPM), best first, from the autocorrelation of four
    spectral-flux envelopes (full band, below 180 Hz, 180..2500 Hz, from 2500 Hz). Flux below a
    share of the largest full-band flux is ripple and counts as none. Of the best candidate and
    its double or half, the one the drums support comes first (chooseTempoOctave). */
std::vector<TempoCandidate> estimateTempoCandidates(SpectrumAnalyzer& analyzer, std::span<const float> mono,
                                                    double sampleRate);

/** The spectral flux the tempo is found in, read from the frames of a pass: per frame the
    positive flux over all bins (envelope 0) and in three bands (1: below 180 Hz, 2: 180..2500
    Hz, 3: from 2500 Hz). */
class TempoFlux
{
public:
    TempoFlux(const SpectralFrames& frames, double sampleRate);

    void add(int k, const SpectralFrames& frames);

    /** The tempo candidates of the four envelopes, as estimateTempoCandidates gives them; none
        below 8192 samples or 16 frames. */
    std::vector<TempoCandidate> candidates() const;

private:
    double sampleRate;
    bool enough;
    std::array<int, 4> bandEnd {}; // one past the last bin of bands 1..3
    std::array<std::vector<float>, 4> envelopes;
    std::vector<float> previous = std::vector<float>(SpectralFrames::numBins, 0.0f);
    std::vector<float> flux = std::vector<float>(SpectralFrames::numBins, 0.0f);
};

/** Tempo of one onset envelope (one value per 512 samples) from its autocorrelation: the best
    lag between 210 and 50 BPM (chosen on the envelope spread over neighbouring frames, so that a
    period between whole frames is not lost to a multiple of it that is nearly whole) refined
    between its neighbours. Returns BPM (0 for none); the
    lowest lag's tempo lies above 210 BPM, the highest lag's just below 50. */
float estimateTempoAutocorrelation(const std::vector<float>& envelope, double sampleRate, float& confidence);

/** One band's tempo estimate: weightedConfidence is the autocorrelation confidence times the
    band weight; band 0 full, 1 low, 2 mid, 3 high. */
struct TempoBandEstimate
{
    float bpm = 0.0f;
    float weightedConfidence = 0.0f;
    int32_t band = 0;
};

/** The tempos worth scoring: every estimate, its half from 120 BPM up and its double up to
    100 BPM, ascending, each at least 2 BPM above the last one kept. */
std::vector<float> tempoHypotheses(const std::vector<TempoBandEstimate>& estimates);

/** Scores every hypothesis within 50..210 BPM against the band estimates (directly, at twice or
    at half its tempo) and returns the ranked candidates, at most five. */
std::vector<TempoCandidate> scoreTempoHypotheses(const std::vector<TempoBandEstimate>& estimates);

/** Puts first whichever of the best candidate and its double or half (when that is a candidate
    too) the drums support. A beat alternates between the kick and the backbeat, so on the beats
    of the slower tempo the low (below 180 Hz) or the mid band (180..2500 Hz) alternates; where
    neither does, every slow beat is the same half bar and the faster tempo is the beat. */
void chooseTempoOctave(std::vector<TempoCandidate>& candidates, const std::vector<float>& low,
                       const std::vector<float>& mid, double sampleRate);

/** Ranks candidates: higher confidence first, but confidences within 1e-4 of each other go by
    higher bpm. Where that rule contradicts itself the order is still the same for every input
    order. */
void rankTempoCandidates(std::vector<TempoCandidate>& candidates);
} // namespace orvo
