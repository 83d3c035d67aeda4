/*
 * Checks how measures of a source turn into one affinity per target type plus one confidence. Each
 * table row starts from a neutral source, moves one measure or a small group, and compares all ten
 * affinities with figures worked out from the rules, so a changed weight shows up in the row that
 * uses it. A second test drives the inputs far out of range both ways and requires the results to
 * stay between 0 and 1.
 */
#include "analysis/LayerDecomposition.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

using namespace orvo;

namespace
{
using Affinities = std::array<float, numTargetTypes>;
// Riser, Downer, Impact, Atmosphere, Drum Loop, Bass Loop, Synth Loop, Melodic Loop, Whoosh, Stutter.
constexpr Affinities kConstants { 0.18f, 0.18f, 0.08f, 0.08f, 0.05f, 0.05f, 0.06f, 0.06f, 0.16f, 0.08f };

// A source for which every measure is 0, so the affinities are the rules' constants.
struct Source
{
    SourceDNA dna;
    AnalysisResult analysis;

    // For some measures the neutral input is not 0. A decay rate of 0 would count as sustain, a
    // correlation of 0 goes with wide stereo, and a missing root note would fall back to the
    // centroid and read as fully low. Hence 40, 1 and 60.
    Source()
    {
        dna.tonality = 0.0f;
        dna.decayRate = 40.0f;
        dna.stereoCorrelation = 1.0f;
        dna.rootNote = 60;
    }
};

struct Case
{
    const char* name;
    // Gets a fresh Source each time, so rows do not affect one another and can be reordered.
    std::function<void(Source&)> change;
    // Indexed by target type, in the order given above kConstants.
    Affinities expected;
    // Grows with the lead of the best target over the second. For note 48 the lead is 0.28 - 0.21
    // = 0.07 and the confidence 0.126, which is 1.8 times that. With pitch confidence 1 the lead
    // of 0.082 gives 0.1476, and 0.25 comes on top.
    float confidence;
};
} // namespace

TEST(TargetAffinity, MeasuresAndRulesTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases {
        { "all measures 0", [](Source&) {}, kConstants, 0.0f },
        { "equal top two: quality and confidence terms only",
          [](Source& s) {
              // Riser and Downer tie at 0.18, so the lead adds nothing and the whole 0.34 stems
              // from these two inputs.
              s.dna.separationQuality = 0.8f;
              s.analysis.tempoConfidence = 0.4f; // rhythmic 0.18, loop 0.12
          },
          { 0.18f, 0.18f, 0.08f, 0.092f, 0.1346f, 0.077f, 0.0996f, 0.0924f, 0.16f, 0.1472f }, 0.34f },
        { "noisy adds 0.2 to noise", [](Source& s) { s.dna.isNoisy = true; },
          { 0.23f, 0.21f, 0.08f, 0.134f, 0.05f, 0.05f, 0.06f, 0.06f, 0.22f, 0.112f }, 0.018f },
        { "loop adds 0.15 to loop", [](Source& s) { s.dna.isLoop = true; },
          { 0.18f, 0.18f, 0.08f, 0.095f, 0.0725f, 0.05f, 0.06f, 0.069f, 0.16f, 0.092f }, 0.0f },
        { "note 36: low 1", [](Source& s) { s.dna.rootNote = 36; },
          { 0.18f, 0.38f, 0.23f, 0.08f, 0.05f, 0.37f, 0.06f, 0.06f, 0.16f, 0.08f }, 0.018f },
        { "note 24: low stays 1", [](Source& s) { s.dna.rootNote = 24; },
          { 0.18f, 0.38f, 0.23f, 0.08f, 0.05f, 0.37f, 0.06f, 0.06f, 0.16f, 0.08f }, 0.018f },
        { "note 48: low 0.5", [](Source& s) { s.dna.rootNote = 48; },
          { 0.18f, 0.28f, 0.155f, 0.08f, 0.05f, 0.21f, 0.06f, 0.06f, 0.16f, 0.08f }, 0.126f },
        { "note 72: low 0", [](Source& s) { s.dna.rootNote = 72; }, kConstants, 0.0f },
        { "no pitch, centroid 0: low 1", [](Source& s) { s.dna.rootNote = -1; },
          { 0.18f, 0.38f, 0.23f, 0.08f, 0.05f, 0.37f, 0.06f, 0.06f, 0.16f, 0.08f }, 0.018f },
        { "no pitch, centroid 0.125: low 0.5",
          [](Source& s) {
              // Without a root note the centroid decides how low the source is, falling from 1 at
              // 0 to 0 at 0.25: (0.25 - 0.125) / 0.25 = 0.5, the same as note 48 gives by (60 -
              // 48) / 24.
              s.dna.rootNote = -1;
              s.analysis.spectralCentroid = 0.125f;
          },
          { 0.18f, 0.28f, 0.155f, 0.08f, 0.05f, 0.21f, 0.06f, 0.06f, 0.16f, 0.08f }, 0.126f },
        { "no pitch, centroid 0.25: low 0",
          [](Source& s) {
              s.dna.rootNote = -1;
              s.analysis.spectralCentroid = 0.25f;
          },
          kConstants, 0.0f },
        { "8 onsets a second: onset density 1",
          [](Source& s) {
              // Only the number of onsets counts here, not their times: 16 in 2 seconds are 8 a
              // second.
              s.analysis.onsetTimes.assign(16, 0.0f);
              s.analysis.durationSeconds = 2.0;
          },
          { 0.18f, 0.18f, 0.08f, 0.08f, 0.1795f, 0.1025f, 0.137f, 0.109f, 0.16f, 0.192f }, 0.0216f },
        { "onsets without a duration count nothing",
          [](Source& s) { s.analysis.onsetTimes.assign(16, 0.0f); }, kConstants, 0.0f },
        { "percussive 1",
          [](Source& s) {
              // Percussiveness is a blend, so all three inputs go to 1 to bring it to its full
              // value.
              s.dna.percussiveShare = 1.0f;
              s.dna.hitScore = 1.0f;
              s.analysis.spectralFlux = 1.0f;
          },
          { 0.38f, 0.33f, 0.70f, 0.08f, 0.48f, 0.05f, 0.06f, 0.06f, 0.29f, 0.44f }, 0.396f },
        { "tonal 1, sustain 0.55",
          [](Source& s) {
              s.analysis.pitchConfidence = 1.0f;
              s.dna.harmonicShare = 1.0f;
          },
          { 0.3175f, 0.356f, 0.1625f, 0.289f, 0.05f, 0.485f, 0.601f, 0.683f, 0.2865f, 0.08f }, 0.3976f },
        { "sustain 0.15 from a slow decay", [](Source& s) { s.dna.decayRate = 0.0f; },
          { 0.2175f, 0.228f, 0.1025f, 0.137f, 0.05f, 0.065f, 0.093f, 0.099f, 0.1945f, 0.08f }, 0.0189f },
        { "wide stereo: stereo 1",
          [](Source& s) {
              s.dna.stereoCorrelation = 0.0f;
              s.dna.stereoWidth = 1.0f;
          },
          { 0.30f, 0.18f, 0.08f, 0.25f, 0.05f, 0.05f, 0.14f, 0.06f, 0.34f, 0.08f }, 0.072f },
        { "anti-phase counts like mono", [](Source& s) { s.dna.stereoCorrelation = -1.0f; }, kConstants, 0.0f },
        // Dither or a noise floor: the level-free measures would rate it like a pad.
        { "under the audibility floor no target suits it",
          [](Source& s) {
              // The empty braces below stand for ten zeros: even the rules' constants are dropped
              // for a source this quiet.
              s.analysis.peakDb = -60.5f;
              s.dna.harmonicShare = s.dna.tonality = 1.0f;
              s.dna.decayRate = 0.0f;
              s.dna.isNoisy = true;
          },
          {}, 0.0f },
        { "at the audibility floor the rules apply",
          [](Source& s) { s.analysis.peakDb = audibilityFloorDb; }, kConstants, 0.0f },
        { "NaN measures count as 0",
          [nan](Source& s) {
              // A NaN fails every comparison and can slip through a plain clamp, and one such term
              // would turn a whole sum into NaN.
              s.analysis.pitchConfidence = nan;
              s.dna.stereoWidth = nan;
              s.analysis.durationSeconds = std::nan("");
          },
          kConstants, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Source s;
        c.change(s);
        const auto result = computeTargetAffinity(s.dna, s.analysis);
        // Checks every target even after a failure, and prints the name of the one that is off.
        for (int t = 0; t < numTargetTypes; ++t)
            EXPECT_NEAR(result.affinity[static_cast<size_t>(t)], c.expected[static_cast<size_t>(t)], 1e-5f)
                << targetTypeName(t);
        EXPECT_NEAR(result.confidence, c.confidence, 1e-5f);
    }
}

TEST(TargetAffinity, StaysWithinZeroAndOne)
{
    // One source serves both halves of the test: first everything too large, then the same fields
    // too small.
    Source s;
    s.dna.percussiveShare = s.dna.harmonicShare = s.dna.residualShare = s.dna.hitScore = 5.0f;
    s.dna.tonality = s.dna.stereoWidth = 3.0f;
    s.dna.isNoisy = s.dna.isLoop = true;
    s.dna.separationQuality = 2.0f;
    // Far below the low range, where (60 - 0) / 24 = 2.5 has to be cut to 1.
    s.dna.rootNote = 0;
    s.analysis.pitchConfidence = s.analysis.tempoConfidence = s.analysis.loopability = 4.0f;
    s.analysis.spectralFlux = s.analysis.spectralFlatness = 9.0f;
    const auto high = computeTargetAffinity(s.dna, s.analysis);
    for (float a : high.affinity) // every rule's constant and weights add up to 1
    {
        EXPECT_FLOAT_EQ(a, 1.0f);
        // Needed beside the line above, which accepts a few rounding steps on either side of 1;
        // this one forbids the upper side.
        EXPECT_LE(a, 1.0f);
    }
    // All targets tie at about 1, so there is no lead and the full confidence must come from the
    // quality and confidence inputs.
    EXPECT_EQ(high.confidence, 1.0f);

    // Sustain rises as the decay rate falls, so this negative value pushes upward while most of
    // the others push downward.
    s.dna.decayRate = -100.0f;
    s.dna.separationQuality = -2.0f;
    s.analysis.pitchConfidence = s.analysis.tempoConfidence = -4.0f;
    s.analysis.durationSeconds = -1.0;
    for (float* v : { &s.dna.percussiveShare, &s.dna.harmonicShare, &s.dna.residualShare, &s.dna.hitScore,
                      &s.dna.tonality, &s.dna.stereoWidth, &s.analysis.loopability, &s.analysis.spectralFlux,
                      &s.analysis.spectralFlatness })
        *v = -9.0f;
    s.dna.isNoisy = s.dna.isLoop = false;
    s.dna.rootNote = 127;
    // The range loop keeps the returned temporary alive while it reads the member array. A NaN
    // would fail the check too, since both comparisons would be false.
    for (float a : computeTargetAffinity(s.dna, s.analysis).affinity)
        EXPECT_TRUE(a >= 0.0f && a <= 1.0f);
}
