#pragma once

#include "dsp/Slicing.h"
#include "pipelines/BasePipeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Stutter and FX Lab: the loudest short pieces of the source played again and again, one repeat
// after another, until the target length is full. Stutter puts the repeats on a tempo grid with
// swing and the loop pattern's accents; FX Lab varies their lengths, directions and read points
// at random. The style adds one effect; the source's average spectrum tints the result.
namespace orvo
{
class StutterPipeline final : public BasePipeline
{
public:
    TargetType getTargetType() const override { return Stutter; }
    MapLayers mapLayers() const override { return PercussiveLayer; }

protected:
    /** The source's channels at the target length, peak -2 dBFS; "No playable stutter slice"
        when a repeat finds a piece without samples. */
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override;
};

/** The effects a style switches on; each belongs to one style of one of the two targets. */
struct StutterSwitches
{
    bool reversed = false;       // Stutter "Reverse", FX Lab "Reverse"
    bool filterAndCrush = false; // Stutter "Glitch", FX Lab "Glitch": high-pass and bit crush
    bool gate = false;           // Stutter "Gate"
    bool triplet = false;        // Stutter "Triplet"
    bool tape = false;           // Stutter "Tape": half rate, speed falling over the output
    bool alien = false;          // FX Lab "Alien": band-pass, pitch wobble
    bool rateTimes4 = false;     // FX Lab "Granular"
    bool crush = false;          // FX Lab "Crush"
    bool chaos = false;          // FX Lab "Chaos"
};

/** The switches of a style index (limited to 0..5) of Stutter, or of FX Lab when fxLab. */
StutterSwitches stutterSwitches(int styleIndex, bool fxLab);

/** One repeat: which piece plays where, and how. */
struct StutterRepeat
{
    int start = 0;        // first output sample
    int length = 0;       // output samples
    int piece = 0;        // index into the pieces
    bool reversed = false;
    float offset = 0.0f;  // read start in the piece, in samples
    float wobble = 1.0f;  // speed factor of the alien pitch wobble
    float gain = 1.0f;
};

/** Every decision of one render's repeats, drawn from one generator seeded with the recipe's
    seed in a fixed order, so a recipe always gives the same stutter. */
struct StutterPattern
{
    double repeatsPerBeat = 0.0;
    double baseLength = 0.0; // samples of one repeat on the grid, at least 128
    std::vector<StutterRepeat> repeats; // back to back from output sample 0
    bool missingPiece = false; // the repeat after the last one needed a piece without samples
                               // (or there was no piece at all)
};

/** The pattern filling total samples with pieces of the given lengths (at least one piece);
    the recipe's controls must be finite (see withFiniteControls). */
StutterPattern planStutterPattern(const std::vector<int>& pieceLengths, int total, const PipelineParams& params,
                                  double sampleRate);

/** The (at most four) loudest slices of the recipe's regions, else of the map's Groove region,
    else its Hit region, else of every segment; the first 100 ms of the material when none is
    audible. */
std::vector<SourceSlice> selectStutterPieces(const juce::AudioBuffer<float>& material, const SourceDNA& dna,
                                             const PipelineParams& params, double sampleRate);
} // namespace orvo
