/*
 * Checks the source classifier from single rules up to real audio. Table tests alter a default
 * feature set, read one class's raw points and compare them at both sides of a threshold, then
 * check how points become a winner, a confidence and shares. Further tests feed small hand-made
 * buffers and analysis records to the functions that derive features. The last group sends kit
 * samples, rendered notes and generated noise through measurement and classification together, so
 * a failure there with the tables still passing points at the measured features or at how the
 * rules combine. Tests share the helpers in the anonymous namespace but keep no state between
 * them.
 */
#include "analysis/SourceClassifier.h"

#include "analysis/SourceAnalysis.h"
#include "analysis/SourceMeasurement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <sstream>
#include <tuple>

using namespace orvo;

namespace
{
using Features = ClassifierFeatures;
using Change = std::function<void(Features&)>;

// Steps to the next representable float towards minus infinity, the smallest move that can cross a
// strict comparison. A fixed offset such as 0.001 would let a threshold drift by that much
// unnoticed.
float justBelow(float x) { return std::nextafter(x, -std::numeric_limits<float>::infinity()); }
float justAbove(float x) { return std::nextafter(x, std::numeric_limits<float>::infinity()); }

// Builds a change from a pointer to member, so one helper covers the float, int and bool fields. T
// is deduced from both arguments and they must agree: a float field needs 0.5f, since 0.5 would
// deduce double and fail to compile.
template <typename T>
Change set(T Features::*field, T value)
{
    // Captures by value, because the returned change is run long after the parameters of this call
    // are gone.
    return [=](Features& f) { f.*field = value; };
}
// Runs the changes in order, so where both write the same field the second wins. Rows rely on
// this: longBrightRing() sets 2.5 s, and a following set of 1.5 s replaces it while the ring's
// centroid stays.
Change both(Change first, Change second)
{
    return [=](Features& f) {
        first(f);
        second(f);
    };
}
// Sets the pitch flag and the confidence independently, so a row can ask for a pitch with
// confidence 0, which extractClassFeatures would not report as a pitch. That separates the points
// for having a pitch from those for a confident one. The root note stays at its default; rows that
// depend on the note add it themselves.
Change pitched(float confidence)
{
    return both(set(&Features::hasPitch, true), set(&Features::pitchConfidence, confidence));
}
Change pitchedNote(int note)
{
    // 0.9 lies above the confidence bounds in the table (0.3, 0.5 and 0.85), so two rows that
    // differ in the note alone, such as 47 against 48, show the register rule by itself.
    return both(pitched(0.9f), set(&Features::rootNote, note));
}
// A struck sound, a cymbal's ring and everything else equal, for the Hat/Cymbal rules that need a strike.
Change struckWith(Change change)
{
    // 0.5 is above the 0.3 that counts as struck for Hat/Cymbal, yet not above the 0.5 and 0.6
    // bounds of Kick and Impact. Used on both sides of a row, the strike's own points cancel out
    // and the wrapped change alone makes the difference.
    return both(set(&Features::attackEnergyRatio, 0.5f), change);
}
// A pitched sound, for the Vocal rules that need a voice.
Change voiced(Change change)
{
    // Confidence 0 keeps the confidence out of the comparison, while the flag alone opens the
    // Vocal centroid and flatness rules.
    return both(pitched(0.0f), change);
}
// A base well inside the ring rule: 2.5 s is past its 1.5 s bound, and a centroid of 0.2 is above
// its 0.1 bound but below the 0.35 that would earn the separate brightness points. It sets no
// strike, so rows must add one for the ring to count.
Change longBrightRing()
{
    return both(set(&Features::durationSeconds, 2.5f), set(&Features::spectralCentroid, 0.2f));
}

// Scores a default feature set after one change. Fields the change leaves alone keep the defaults
// of ClassifierFeatures, and rows lean on them: the Kick length rows set just the duration and
// need the default centroid to count as dark. A new default can therefore break rows whose rule
// did not change.
float rawScore(const Change& change, int sourceClass)
{
    Features f;
    change(f);
    return rawSourceClassScores(f)[static_cast<size_t>(sourceClass)];
}

// Makes a buffer whose samples are all written explicitly. With value 0 this gives silence stored
// as real zeros, a different state from a buffer emptied with clear(), which JUCE also flags as
// cleared; the tables below try both.
juce::AudioBuffer<float> constantBuffer(int channels, int samples, float value)
{
    // This constructor leaves the sample memory uninitialised, so the fill must cover each channel
    // over its whole length.
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}

// Takes the same audio twice: once to measure it and once for the features that are read from the
// samples directly. The rate must be the one the audio was recorded at, or durations and
// frequencies come out wrong.
ClassificationResult classifyMeasured(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // A new analyzer for each call keeps one sound's analysis from influencing the next.
    SpectrumAnalyzer analyzer;
    return classifySource(analyseSource(analyzer, audio, sampleRate), audio);
}

// Lists the share of every class and not just the winner, so a failed expectation shows which
// class came close. As it is streamed into the expectation, GoogleTest evaluates it when the check
// fails and skips it otherwise.
std::string describe(const ClassificationResult& result)
{
    std::ostringstream text;
    text << sourceClassName(result.bestClass) << " (confidence " << result.confidence << ";";
    for (int c = 0; c < numSourceClasses; ++c)
        text << " " << sourceClassName(c) << " " << result.scores[static_cast<size_t>(c)];
    text << ")";
    return text.str();
}
} // namespace

// One row per rule: the value that just earns its points against the value that just misses
// them, everything else equal. Boundaries are single-precision values of the thresholds.
TEST(SourceClassRules, EachRuleEarnsItsPointsOnlyInsideItsBoundary)
{
    // Each row is judged by the difference between two scores, so points that both sides earn from
    // other rules drop out and need not be listed.
    struct Row
    {
        const char* rule;
        int sourceClass;
        // The score of earns minus that of misses. Where crossing one boundary switches several
        // rules at once, it is their sum: a centroid just below 0.075 brings 0.3 for itself and
        // unlocks the two Kick lengths, 0.3 + 0.2, so 0.8 in all.
        float points;
        Change earns, misses;
    };
    using F = Features;
    // 2.0 s already misses the Hat/Cymbal length bound and 3 onsets miss its limit of 2, so
    // raising the attack past 0.3 on this base earns the 0.1 for the strike alone, without the
    // points a strike unlocks.
    const Change longAndManyOnsets = both(set(&F::durationSeconds, 2.0f), set(&F::onsetCount, 3));
    // Inside the snare's centroid range (0.1 to 0.3) and flatness range (0.1 to 0.7), but at 0.6 s
    // too long to count as a short hit. Whether the 0.3 + 0.2 are paid then depends on the strike
    // alone.
    const Change snareBand = both(set(&F::durationSeconds, 0.6f), both(set(&F::spectralCentroid, 0.2f), set(&F::spectralFlatness, 0.4f)));
    // With a strict comparison the threshold itself falls on the losing side: 1.25 s misses
    // "duration < 1.25" and the float just below it earns. Inclusive limits work the other way, as
    // with 2 onsets against 3, or a Bass attack of exactly 0.5 that still earns. Changing < to <=
    // in a rule makes its row fail.
    const Row rows[] = {
        { "kick: dark and duration < 1.25", Kick, 0.3f, set(&F::durationSeconds, justBelow(1.25f)), set(&F::durationSeconds, 1.25f) },
        { "kick: dark and duration < 0.5", Kick, 0.2f, set(&F::durationSeconds, justBelow(0.5f)), set(&F::durationSeconds, 0.5f) },
        { "kick: centroid < 0.075 is dark, which also earns the short length", Kick, 0.3f + 0.3f + 0.2f,
          set(&F::spectralCentroid, justBelow(0.075f)), set(&F::spectralCentroid, 0.075f) },
        { "kick: a short bright sound earns no length", Kick, 0.0f,
          both(set(&F::spectralCentroid, 0.5f), set(&F::durationSeconds, 0.2f)),
          both(set(&F::spectralCentroid, 0.5f), set(&F::durationSeconds, 2.0f)) },
        { "kick: attack > 0.5", Kick, 0.2f, set(&F::attackEnergyRatio, justAbove(0.5f)), set(&F::attackEnergyRatio, 0.5f) },
        { "kick: onsets <= 2", Kick, 0.1f, set(&F::onsetCount, 2), set(&F::onsetCount, 3) },
        { "kick: no pitch", Kick, 0.1f, set(&F::pitchConfidence, 0.9f), pitched(0.9f) },
        { "kick: pitch confidence < 0.3", Kick, 0.1f, pitched(justBelow(0.3f)), pitched(0.3f) },
        { "kick: flatness < 0.3", Kick, 0.1f, set(&F::spectralFlatness, justBelow(0.3f)), set(&F::spectralFlatness, 0.3f) },

        { "snare: duration < 1.25", SnareClap, 0.2f, set(&F::durationSeconds, justBelow(1.25f)), set(&F::durationSeconds, 1.25f) },
        { "snare: duration < 0.5", SnareClap, 0.1f, set(&F::durationSeconds, justBelow(0.5f)), set(&F::durationSeconds, 0.5f) },
        { "snare: centroid > 0.1", SnareClap, 0.3f, set(&F::spectralCentroid, justAbove(0.1f)), set(&F::spectralCentroid, 0.1f) },
        { "snare: centroid < 0.3", SnareClap, 0.3f, set(&F::spectralCentroid, justBelow(0.3f)), set(&F::spectralCentroid, 0.3f) },
        { "snare: attack > 0.4", SnareClap, 0.2f, set(&F::attackEnergyRatio, justAbove(0.4f)), set(&F::attackEnergyRatio, 0.4f) },
        { "snare: onsets <= 2", SnareClap, 0.1f, set(&F::onsetCount, 2), set(&F::onsetCount, 3) },
        { "snare: flatness > 0.1", SnareClap, 0.2f, set(&F::spectralFlatness, justAbove(0.1f)), set(&F::spectralFlatness, 0.1f) },
        { "snare: flatness < 0.7", SnareClap, 0.2f, set(&F::spectralFlatness, justBelow(0.7f)), set(&F::spectralFlatness, 0.7f) },
        { "snare: a strike earns a longer sound the centroid and flatness of a snare", SnareClap, 0.3f + 0.2f,
          both(snareBand, set(&F::attackEnergyRatio, justAbove(0.3f))), both(snareBand, set(&F::attackEnergyRatio, 0.3f)) },
        { "snare: a burst of flatness > 0.7 is full-band noise", SnareClap, 0.3f + 0.2f,
          both(set(&F::durationSeconds, 0.3f), set(&F::spectralFlatness, justAbove(0.7f))),
          both(set(&F::durationSeconds, 0.3f), set(&F::spectralFlatness, 0.7f)) },
        { "snare: full-band noise of 0.5 s and more is no burst (and no short hit)", SnareClap, 0.1f + 0.3f + 0.2f,
          both(set(&F::durationSeconds, justBelow(0.5f)), set(&F::spectralFlatness, 0.75f)),
          both(set(&F::durationSeconds, 0.5f), set(&F::spectralFlatness, 0.75f)) },

        { "hat: struck and duration < 2", HatCymbal, 0.1f, struckWith(set(&F::durationSeconds, justBelow(2.0f))),
          struckWith(set(&F::durationSeconds, 2.0f)) },
        { "hat: centroid > 0.35", HatCymbal, 0.3f, set(&F::spectralCentroid, justAbove(0.35f)), set(&F::spectralCentroid, 0.35f) },
        { "hat: flatness > 0.25", HatCymbal, 0.3f, set(&F::spectralFlatness, justAbove(0.25f)), set(&F::spectralFlatness, 0.25f) },
        { "hat: a short full-band burst is not bright", HatCymbal, 0.3f,
          both(set(&F::durationSeconds, 0.3f), both(set(&F::spectralCentroid, 0.48f), set(&F::spectralFlatness, 0.7f))),
          both(set(&F::durationSeconds, 0.3f), both(set(&F::spectralCentroid, 0.48f), set(&F::spectralFlatness, justAbove(0.7f)))) },
        { "hat: attack > 0.3 (struck)", HatCymbal, 0.1f,
          both(longAndManyOnsets, set(&F::attackEnergyRatio, justAbove(0.3f))),
          both(longAndManyOnsets, set(&F::attackEnergyRatio, 0.3f)) },
        { "hat: a strike makes a longer sound a hit: the short length and the single onset", HatCymbal, 0.3f,
          both(set(&F::durationSeconds, 0.6f), set(&F::attackEnergyRatio, justAbove(0.3f))),
          both(set(&F::durationSeconds, 0.6f), set(&F::attackEnergyRatio, 0.3f)) },
        { "hat: a sound under 0.5 s is a hit without a strike", HatCymbal, 0.3f, set(&F::durationSeconds, justBelow(0.5f)),
          set(&F::durationSeconds, 0.5f) },
        { "hat: struck and onsets <= 2", HatCymbal, 0.1f, struckWith(set(&F::onsetCount, 2)), struckWith(set(&F::onsetCount, 3)) },
        { "hat: no pitch", HatCymbal, 0.2f, set(&F::hasPitch, false), set(&F::hasPitch, true) },
        { "hat: ring longer than 1.5 s", HatCymbal, 0.3f,
          struckWith(both(longBrightRing(), set(&F::durationSeconds, justAbove(1.5f)))),
          struckWith(both(longBrightRing(), set(&F::durationSeconds, 1.5f))) },
        { "hat: ring with centroid > 0.1", HatCymbal, 0.3f,
          struckWith(both(longBrightRing(), set(&F::spectralCentroid, justAbove(0.1f)))),
          struckWith(both(longBrightRing(), set(&F::spectralCentroid, 0.1f))) },
        { "hat: a ring follows a single strike (and the single onset earns its own point)", HatCymbal, 0.3f + 0.1f,
          struckWith(both(longBrightRing(), set(&F::onsetCount, 2))), struckWith(both(longBrightRing(), set(&F::onsetCount, 3))) },
        { "hat: a strike also earns a long bright sound the ring (and the single onset)", HatCymbal, 0.1f + 0.1f + 0.3f,
          both(longBrightRing(), set(&F::attackEnergyRatio, justAbove(0.3f))),
          both(longBrightRing(), set(&F::attackEnergyRatio, 0.3f)) },
        { "hat: struck and trend > -0.8", HatCymbal, 0.2f, struckWith(set(&F::envelopeTrend, justAbove(-0.8f))),
          struckWith(set(&F::envelopeTrend, -0.8f)) },
        { "hat: struck and trend < -0.3", HatCymbal, 0.2f, struckWith(set(&F::envelopeTrend, justBelow(-0.3f))),
          struckWith(set(&F::envelopeTrend, -0.3f)) },
        { "hat: a strike also earns a fading sound the ring (and the short length and the single onset)", HatCymbal,
          0.1f + 0.1f + 0.1f + 0.2f, both(set(&F::durationSeconds, 0.6f), struckWith(set(&F::envelopeTrend, -0.5f))),
          both(set(&F::durationSeconds, 0.6f), set(&F::envelopeTrend, -0.5f)) },

        { "drum loop: duration > 1.5", DrumLoopClass, 0.1f, set(&F::durationSeconds, justAbove(1.5f)), set(&F::durationSeconds, 1.5f) },
        { "drum loop: duration < 30", DrumLoopClass, 0.1f, set(&F::durationSeconds, justBelow(30.0f)), set(&F::durationSeconds, 30.0f) },
        { "drum loop: tempo confidence > 0.6", DrumLoopClass, 0.3f, set(&F::tempoConfidence, justAbove(0.6f)), set(&F::tempoConfidence, 0.6f) },
        { "drum loop: onset rate > 2", DrumLoopClass, 0.3f, set(&F::onsetRate, justAbove(2.0f)), set(&F::onsetRate, 2.0f) },
        { "drum loop: onset rate < 20", DrumLoopClass, 0.3f, set(&F::onsetRate, justBelow(20.0f)), set(&F::onsetRate, 20.0f) },
        { "drum loop: onsets > 8", DrumLoopClass, 0.2f, set(&F::onsetCount, 9), set(&F::onsetCount, 8) },
        { "drum loop: no pitch", DrumLoopClass, 0.1f, set(&F::hasPitch, false), set(&F::hasPitch, true) },
        { "drum loop: over more than 8 onsets a pitch counts as none", DrumLoopClass, 0.2f + 0.1f,
          both(pitched(0.9f), set(&F::onsetCount, 9)), both(pitched(0.9f), set(&F::onsetCount, 8)) },
        { "drum loop: attack > 0.3", DrumLoopClass, 0.1f, set(&F::attackEnergyRatio, justAbove(0.3f)), set(&F::attackEnergyRatio, 0.3f) },

        { "bass: centroid < 0.056", Bass, 0.3f, set(&F::spectralCentroid, justBelow(0.056f)), set(&F::spectralCentroid, 0.056f) },
        { "bass: pitch", Bass, 0.3f, both(pitched(0.0f), set(&F::rootNote, 36)), set(&F::hasPitch, false) },
        { "bass: pitch below C3", Bass, 0.3f, pitchedNote(47), pitchedNote(48) },
        { "bass: flatness < 0.15", Bass, 0.2f, set(&F::spectralFlatness, justBelow(0.15f)), set(&F::spectralFlatness, 0.15f) },
        { "bass: duration < 5", Bass, 0.1f, set(&F::durationSeconds, justBelow(5.0f)), set(&F::durationSeconds, 5.0f) },
        { "bass: a hit (attack > 0.5) is no held note", Bass, 0.1f, set(&F::attackEnergyRatio, 0.5f),
          set(&F::attackEnergyRatio, justAbove(0.5f)) },
        { "bass: pitch confidence > 0.5", Bass, 0.1f, pitched(justAbove(0.5f)), pitched(0.5f) },

        { "lead: pitch", LeadMelodic, 0.3f, pitched(0.0f), set(&F::hasPitch, false) },
        { "lead: pitch confidence > 0.85", LeadMelodic, 0.2f, set(&F::pitchConfidence, justAbove(0.85f)), set(&F::pitchConfidence, 0.85f) },
        { "lead: centroid > 0.045", LeadMelodic, 0.2f, set(&F::spectralCentroid, justAbove(0.045f)), set(&F::spectralCentroid, 0.045f) },
        { "lead: centroid < 0.5", LeadMelodic, 0.2f, set(&F::spectralCentroid, justBelow(0.5f)), set(&F::spectralCentroid, 0.5f) },
        { "lead: flatness < 0.1", LeadMelodic, 0.1f, set(&F::spectralFlatness, justBelow(0.1f)), set(&F::spectralFlatness, 0.1f) },
        { "lead: pitch and duration > 0.2", LeadMelodic, 0.1f, both(pitched(0.0f), set(&F::durationSeconds, justAbove(0.2f))),
          both(pitched(0.0f), set(&F::durationSeconds, 0.2f)) },
        { "lead: a clear note from C3 up", LeadMelodic, 0.1f, pitchedNote(48), pitchedNote(47) },
        { "lead: a clear note shorter than 5 s", LeadMelodic, 0.1f,
          both(pitchedNote(60), set(&F::durationSeconds, justBelow(5.0f))), both(pitchedNote(60), set(&F::durationSeconds, 5.0f)) },
        { "lead: a clear note's pitch confidence > 0.85", LeadMelodic, 0.2f + 0.1f,
          both(pitchedNote(60), pitched(justAbove(0.85f))), both(pitchedNote(60), pitched(0.85f)) },

        { "vocal: pitch", Vocal, 0.2f, pitched(0.0f), set(&F::hasPitch, false) },
        { "vocal: pitch and centroid > 0.06", Vocal, 0.2f, voiced(set(&F::spectralCentroid, justAbove(0.06f))),
          voiced(set(&F::spectralCentroid, 0.06f)) },
        { "vocal: pitch and centroid < 0.35", Vocal, 0.2f, voiced(set(&F::spectralCentroid, justBelow(0.35f))),
          voiced(set(&F::spectralCentroid, 0.35f)) },
        { "vocal: pitch and flatness > 0", Vocal, 0.2f, voiced(set(&F::spectralFlatness, justAbove(0.0f))),
          voiced(set(&F::spectralFlatness, 0.0f)) },
        { "vocal: pitch and flatness < 0.5", Vocal, 0.2f, voiced(set(&F::spectralFlatness, justBelow(0.5f))),
          voiced(set(&F::spectralFlatness, 0.5f)) },
        { "vocal: without pitch a voice's centroid and flatness earn nothing", Vocal, 0.2f + 0.2f + 0.2f,
          voiced(both(set(&F::spectralCentroid, 0.2f), set(&F::spectralFlatness, 0.3f))),
          both(set(&F::spectralCentroid, 0.2f), set(&F::spectralFlatness, 0.3f)) },
        { "vocal: duration > 0.5", Vocal, 0.1f, set(&F::durationSeconds, justAbove(0.5f)), set(&F::durationSeconds, 0.5f) },
        { "vocal: flux > 0.5", Vocal, 0.1f, set(&F::spectralFlux, justAbove(0.5f)), set(&F::spectralFlux, 0.5f) },

        { "noise: flatness > 0.15", NoiseTexture, 0.4f, set(&F::spectralFlatness, justAbove(0.15f)), set(&F::spectralFlatness, 0.15f) },
        { "noise: flat only with fewer than 2 onsets a second", NoiseTexture, 0.4f,
          both(set(&F::spectralFlatness, 0.5f), set(&F::onsetRate, justBelow(2.0f))),
          both(set(&F::spectralFlatness, 0.5f), set(&F::onsetRate, 2.0f)) },
        { "noise: no pitch", NoiseTexture, 0.2f, set(&F::hasPitch, false), set(&F::hasPitch, true) },
        { "noise: attack < 0.2", NoiseTexture, 0.2f, set(&F::attackEnergyRatio, justBelow(0.2f)), set(&F::attackEnergyRatio, 0.2f) },
        { "noise: onset rate < 1", NoiseTexture, 0.1f, set(&F::onsetRate, justBelow(1.0f)), set(&F::onsetRate, 1.0f) },

        { "impact: duration > 1.25", ImpactClass, 0.1f, set(&F::durationSeconds, justAbove(1.25f)), set(&F::durationSeconds, 1.25f) },
        { "impact: duration < 3", ImpactClass, 0.1f, set(&F::durationSeconds, justBelow(3.0f)), set(&F::durationSeconds, 3.0f) },
        { "impact: attack > 0.6", ImpactClass, 0.3f, set(&F::attackEnergyRatio, justAbove(0.6f)), set(&F::attackEnergyRatio, 0.6f) },
        { "impact: onsets <= 2", ImpactClass, 0.2f, set(&F::onsetCount, 2), set(&F::onsetCount, 3) },
        { "impact: peak > -6 dB", ImpactClass, 0.1f, set(&F::peakDb, justAbove(-6.0f)), set(&F::peakDb, -6.0f) },
        { "impact: struck and trend < -0.3", ImpactClass, 0.2f, struckWith(set(&F::envelopeTrend, justBelow(-0.3f))),
          struckWith(set(&F::envelopeTrend, -0.3f)) },
        { "impact: an unstruck sound's fall earns nothing", ImpactClass, 0.2f, struckWith(set(&F::envelopeTrend, -0.5f)),
          set(&F::envelopeTrend, -0.5f) },
        { "impact: centroid > 0.02", ImpactClass, 0.1f, set(&F::spectralCentroid, justAbove(0.02f)), set(&F::spectralCentroid, 0.02f) },
        { "impact: centroid < 0.12", ImpactClass, 0.1f, set(&F::spectralCentroid, justBelow(0.12f)), set(&F::spectralCentroid, 0.12f) },

        { "ambience: duration > 3", AmbienceClass, 0.2f, set(&F::durationSeconds, justAbove(3.0f)), set(&F::durationSeconds, 3.0f) },
        { "ambience: attack < 0.15", AmbienceClass, 0.3f, set(&F::attackEnergyRatio, justBelow(0.15f)), set(&F::attackEnergyRatio, 0.15f) },
        { "ambience: onset rate < 0.5", AmbienceClass, 0.2f, set(&F::onsetRate, justBelow(0.5f)), set(&F::onsetRate, 0.5f) },
        { "ambience: loopability > 0.3", AmbienceClass, 0.1f, set(&F::loopability, justAbove(0.3f)), set(&F::loopability, 0.3f) },
        { "ambience: trend > -0.1", AmbienceClass, 0.2f, set(&F::envelopeTrend, justAbove(-0.1f)), set(&F::envelopeTrend, -0.1f) },
        { "ambience: trend < 0.1", AmbienceClass, 0.2f, set(&F::envelopeTrend, justBelow(0.1f)), set(&F::envelopeTrend, 0.1f) },
        { "ambience: a soft, steady sound only with fewer than 1.2 onsets a second", AmbienceClass, 0.3f + 0.2f,
          set(&F::onsetRate, justBelow(1.2f)), set(&F::onsetRate, 1.2f) },
    };
    // The points are sums of decimal fractions that floats cannot hold exactly, hence the
    // tolerance of 1e-6, far below the smallest award of 0.1. EXPECT lets the loop go on, so one
    // run reports every broken rule by name.
    for (const auto& row : rows)
        EXPECT_NEAR(rawScore(row.earns, row.sourceClass) - rawScore(row.misses, row.sourceClass), row.points, 1e-6f)
            << row.rule;
}

// One row per way the points turn into a class: every class's raw points, the winner (the most
// points above 0.3; of equal points the lower class) and its confidence, 0.3 x its lead over the
// runner-up + 0.7 x its points, at most 1. The shares are the points over their sum.
TEST(SourceClassScores, PointsWinnerConfidenceAndShares)
{
    using Points = std::array<float, numSourceClasses>; // Kick, Snare, Hat, Loop, Bass, Lead, Vocal, Noise, Impact, Ambience
    // Unlike the rule table, these rows give complete scores, so they also catch a rule that pays
    // a class it was not meant for.
    struct Row
    {
        const char* name;
        Features features;
        Points points;
        int atTheTop; // classes that share the most points exactly
        int best;
        float confidence;
    };
    // The designated initialisers must follow the declaration order of ClassifierFeatures, so
    // reordering its fields stops this table compiling; fields left out keep their defaults. In
    // the first row Kick has 1.3 and the runner-up Impact 0.7, so 0.3 x 0.6 + 0.7 x 1.3 = 1.09,
    // which is capped at 1. In the tie the lead is 0, leaving 0.7 x 0.5 = 0.35.
    const Row rows[] {
        { "a kick one-shot scores the most, with full confidence",
          { .durationSeconds = 0.3f, .spectralCentroid = 0.05f, .spectralFlatness = 0.1f, .attackEnergyRatio = 0.8f,
            .onsetCount = 1, .onsetRate = 1.0f / 0.3f },
          { 1.3f, 0.6f, 0.5f, 0.5f, 0.5f, 0.2f, 0.0f, 0.2f, 0.7f, 0.0f }, 1, Kick, 1.0f },
        { "no class above 0.3 (Bass lands on exactly 0.3 in single precision) is unknown",
          { .durationSeconds = 2.5f, .peakDb = -10.0f, .spectralCentroid = 0.35f, .spectralFlatness = 0.12f,
            .attackEnergyRatio = 0.3f, .onsetCount = 3, .onsetRate = 1.2f, .envelopeTrend = 0.5f },
          { 0.2f, 0.0f, 0.2f, 0.2f, 0.3f, 0.2f, 0.1f, 0.2f, 0.1f, 0.0f }, 1, NoSourceClass, 0.0f },
        { "equal top points go to the lower class",
          { .durationSeconds = 1.5f, .peakDb = -10.0f, .spectralCentroid = 0.2f, .spectralFlatness = 0.12f,
            .spectralFlux = 1.0f, .attackEnergyRatio = 0.35f, .onsetCount = 3, .onsetRate = 2.5f, .envelopeTrend = 0.5f },
          { 0.2f, 0.5f, 0.4f, 0.5f, 0.3f, 0.2f, 0.2f, 0.2f, 0.1f, 0.0f }, 2, SnareClap, 0.7f * 0.5f },
        { "a pitched low note: Bass leads Lead/Melodic by 0.3",
          { .durationSeconds = 1.5f, .peakDb = -10.0f, .spectralCentroid = 0.02f, .spectralFlatness = 0.02f,
            .pitchConfidence = 0.9f, .attackEnergyRatio = 0.25f, .onsetCount = 3, .onsetRate = 1.0f, .hasPitch = true,
            .envelopeTrend = 0.5f, .rootNote = 33 },
          { 0.4f, 0.0f, 0.0f, 0.0f, 1.0f, 0.7f, 0.5f, 0.0f, 0.1f, 0.0f }, 1, Bass, 0.3f * 0.3f + 0.7f * 1.0f },
        { "a mellow note above the bass register (A3), a clear one: Lead/Melodic leads Bass by 0.3",
          { .durationSeconds = 1.5f, .peakDb = -10.0f, .spectralCentroid = 0.05f, .spectralFlatness = 0.02f,
            .pitchConfidence = 0.9f, .attackEnergyRatio = 0.25f, .onsetCount = 3, .onsetRate = 1.0f, .hasPitch = true,
            .envelopeTrend = 0.5f, .rootNote = 57 },
          { 0.4f, 0.0f, 0.0f, 0.0f, 0.7f, 1.0f, 0.5f, 0.0f, 0.2f, 0.0f }, 1, LeadMelodic, 0.3f * 0.3f + 0.7f * 1.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The raw points are checked before the winner, so a failure shows whether a rule or the
        // step from points to class has moved.
        const auto points = rawSourceClassScores(row.features);
        for (size_t c = 0; c < points.size(); ++c)
            EXPECT_NEAR(points[c], row.points[c], 1e-6f) << sourceClassName(static_cast<int>(c));
        // The count compares floats exactly on purpose. The tie row tests the order of classes
        // only if Snare/Clap and Drum Loop hold the same bits; a last-digit difference would pass
        // the 1e-6 check above and still decide the winner by size.
        const float top = *std::max_element(points.begin(), points.end());
        EXPECT_EQ(std::count(points.begin(), points.end(), top), row.atTheTop);

        const auto result = scoreSourceClasses(row.features);
        EXPECT_EQ(result.bestClass, row.best);
        EXPECT_NEAR(result.confidence, row.confidence, 1e-6f);
        // The shares are checked in the unknown row as well: a source without a winner still gets
        // its points spread over the classes. The sum is above zero in each of these rows, so the
        // division is defined.
        const float sum = std::accumulate(points.begin(), points.end(), 0.0f);
        for (size_t c = 0; c < points.size(); ++c)
            EXPECT_NEAR(result.scores[c], points[c] / sum, 1e-6f) << sourceClassName(static_cast<int>(c));
    }
}

// The expected values follow (head energy / total energy - head length / total length) / (1 - head
// length / total length). A steady level gives 0, because its head holds just its share, and
// energy that lies wholly in the head gives 1.
TEST(AttackEnergyRatio, MeasuresTheEnergyInTheHeadBeyondItsShareOfTheLength)
{
    struct Row
    {
        const char* name;
        // A factory and not a buffer, so each row's audio is built when it is checked and released
        // before the next one.
        std::function<juce::AudioBuffer<float>()> make;
        float expected;
    };
    // Writes ones into the first headSamples of every channel and leaves the rest silent. The
    // clear must come first, since the buffer starts out uninitialised, and headSamples may not
    // exceed samples.
    const auto headOnly = [](int channels, int samples, int headSamples) {
        juce::AudioBuffer<float> buffer(channels, samples);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, headSamples);
        return buffer;
    };
    // The first rows are the cases without a usable ratio: too few samples, no channel, or no
    // energy to divide by. They must give 0 and not a NaN. The click gives 1 whatever the head
    // length, as its whole energy sits in the first sample.
    const Row rows[] = {
        { "under 256 samples", [] { return constantBuffer(1, 255, 1.0f); }, 0.0f },
        { "no channel", [] { return juce::AudioBuffer<float>(0, 1000); }, 0.0f },
        { "silence", [] { return constantBuffer(2, 1000, 0.0f); }, 0.0f },
        { "cleared buffer", [] { juce::AudioBuffer<float> b(1, 1000); b.clear(); return b; }, 0.0f },
        { "steady level", [] { return constantBuffer(2, 1000, 0.5f); }, 0.0f },
        { "single click at the start", [=] { return headOnly(1, 1000, 1); }, 1.0f },
        // 2560 samples: head 256 (a tenth), energy in the first 1280: (0.2 - 0.1) / 0.9
        { "first half only", [=] { return headOnly(1, 2560, 1280); }, 0.1f / 0.9f },
        // Channels pool their energy: head 256 + 256 of 256 + 2560.
        { "stereo: click train and steady tone",
          [=] {
              // Channel 0 keeps its 256 ones and channel 1 is overwritten with 2560. Pooled, that
              // is 512 of 2816, or about 0.091 after the correction; averaging the two channels'
              // own ratios, 1 and 0, would give 0.5 instead.
              auto b = headOnly(2, 2560, 256);
              juce::FloatVectorOperations::fill(b.getWritePointer(1), 1.0f, 2560);
              return b;
          },
          (512.0f / 2816.0f - 0.1f) / 0.9f },
        { "short: head is at least 128 samples", [=] { return headOnly(1, 256, 128); }, 1.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR(attackEnergyRatio(row.make()), row.expected, 1e-5f) << row.name;
}

TEST(AttackEnergyRatio, StaysExactOnSourcesLongerThanFloatSumsCanCount)
{
    // A float running sum of 18 million unit squares stops at 2^24 and would report an attack.
    const auto steady = constantBuffer(1, 18'000'000, 1.0f);
    // Were the total to stop at 16,777,216 while the 1,800,000 samples of the head were counted in
    // full, the head's share would read 0.1073 and the result about 0.008, far outside this
    // tolerance. The buffer takes some 72 MB, the price of getting past 2^24.
    EXPECT_NEAR(attackEnergyRatio(steady), 0.0f, 1e-6f);
}

TEST(ZeroCrossingRate, CountsSignChangesPerSamplePair)
{
    // The half-sample offset keeps samples away from the points where the sine is zero. There,
    // rounding could give either sign and shift the count of crossings.
    const auto sine = [](double hz, int samples) {
        juce::AudioBuffer<float> buffer(1, samples);
        for (int i = 0; i < samples; ++i)
            buffer.setSample(0, i, static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * (i + 0.5) / 44100.0)));
        return buffer;
    };
    struct Row
    {
        const char* name;
        std::function<juce::AudioBuffer<float>()> make;
        float expected;
    };
    // A single sample forms no pair and must give 0 without dividing by zero. The tone has 40
    // samples a period and so flips every 20: 44101 samples make 44100 pairs with 2205 flips,
    // exactly 0.05.
    const Row rows[] = {
        { "one sample", [] { return constantBuffer(1, 1, 0.5f); }, 0.0f },
        { "no channel", [] { return juce::AudioBuffer<float>(0, 1000); }, 0.0f },
        { "silence (zero counts as positive)", [] { return constantBuffer(2, 1000, 0.0f); }, 0.0f },
        { "cleared buffer", [] { juce::AudioBuffer<float> b(1, 1000); b.clear(); return b; }, 0.0f },
        { "every sample flips", [] {
              // Starts from all ones and turns the odd samples negative, so each of the 1000
              // neighbouring pairs in 1001 samples changes sign. The odd length makes the pair
              // count a round number.
              auto b = constantBuffer(1, 1001, 1.0f);
              for (int i = 1; i < b.getNumSamples(); i += 2)
                  b.setSample(0, i, -1.0f);
              return b;
          }, 1.0f },
        // 2 x 1102.5 / 44100 = 0.05: the tone's fraction of the Nyquist frequency.
        { "a tone crosses twice a period", [=] { return sine(1102.5, 44101); }, 0.05f },
    };
    // 1e-4 allows about four crossings more or less over the 44100 pairs of the tone.
    for (const auto& row : rows)
        EXPECT_NEAR(zeroCrossingRate(row.make()), row.expected, 1e-4f) << row.name;
}

// The levels are turned from dB into amplitudes before averaging, and the result is (second -
// first) / (second + first). It therefore stays between -1 and 1, negative for a sound that dies
// away.
TEST(EnvelopeTrend, ComparesTheMeanAmplitudeOfTheTwoHalves)
{
    struct Row
    {
        const char* name;
        std::vector<float> levelsDb;
        float expected;
    };
    // Three values fall by 40 dB and still expect 0, so too short an envelope counts as no trend;
    // four values are enough. For the 20 dB fall the halves average 1.0 and 0.1, giving -0.9 /
    // 1.1, about -0.82. In the odd row the averages are 0.55 over two values and 0.4 over three.
    const Row rows[] = {
        { "no values", {}, 0.0f },
        { "three values", { 0.0f, -40.0f, -40.0f }, 0.0f },
        { "falls by 20 dB", { 0.0f, 0.0f, -20.0f, -20.0f }, (0.1f - 1.0f) / 1.1f },
        { "rises by 20 dB", { -20.0f, -20.0f, 0.0f, 0.0f }, (1.0f - 0.1f) / 1.1f },
        { "silence", std::vector<float>(8, -120.0f), 0.0f },
        // Odd count: the first half is the shorter one (2 of 5).
        { "odd count", { 0.0f, -20.0f, 0.0f, -20.0f, -20.0f }, (0.4f - 0.55f) / 0.95f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR(envelopeTrend(row.levelsDb), row.expected, 1e-5f) << row.name;
}

TEST(ClassFeatures, AreCondensedFromTheAnalysisAndTheBuffer)
{
    // The copied measurements all have different values, so a feature filled from the wrong field
    // shows up as a mismatch.
    AnalysisResult analysis;
    analysis.durationSeconds = 2.0;
    analysis.peakDb = -3.0f;
    analysis.rmsDb = -12.0f;
    analysis.spectralCentroid = 0.2f;
    analysis.spectralFlatness = 0.4f;
    analysis.spectralFlux = 1.5f;
    analysis.pitchConfidence = 0.8f;
    analysis.rootNote = 45;
    analysis.tempoConfidence = 0.6f;
    analysis.loopability = 0.7f;
    // Five onsets over the 2 s above make the rate of 2.5 a second; the times themselves do not
    // enter the checks below.
    analysis.onsetTimes = { 0.1f, 0.5f, 0.9f, 1.3f, 1.7f };
    analysis.rmsEnvelopeDb = { 0.0f, 0.0f, -20.0f, -20.0f };
    // A constant level has no more energy in its head than its share, so the attack ratio must
    // come out as 0, whatever the analysis record says.
    const auto buffer = constantBuffer(1, 2560, 0.5f);

    const auto f = extractClassFeatures(analysis, buffer);
    EXPECT_FLOAT_EQ(f.durationSeconds, 2.0f);
    EXPECT_FLOAT_EQ(f.peakDb, -3.0f);
    EXPECT_FLOAT_EQ(f.rmsDb, -12.0f);
    EXPECT_FLOAT_EQ(f.spectralCentroid, 0.2f);
    EXPECT_FLOAT_EQ(f.spectralFlatness, 0.4f);
    EXPECT_FLOAT_EQ(f.spectralFlux, 1.5f);
    EXPECT_FLOAT_EQ(f.pitchConfidence, 0.8f);
    EXPECT_FLOAT_EQ(f.tempoConfidence, 0.6f);
    EXPECT_FLOAT_EQ(f.loopability, 0.7f);
    EXPECT_EQ(f.onsetCount, 5);
    EXPECT_FLOAT_EQ(f.onsetRate, 2.5f);
    // Root note 45 is a valid note and the confidence of 0.8 is above one half, so the flag is set
    // although AnalysisResult is given no such flag here.
    EXPECT_TRUE(f.hasPitch);
    EXPECT_NEAR(f.envelopeTrend, -0.9f / 1.1f, 1e-5f);
    EXPECT_NEAR(f.attackEnergyRatio, 0.0f, 1e-6f);
}

TEST(ClassFeatures, ASourceWithoutACentroidTakesItsZeroCrossingRate)
{
    // 40 ms of alternating samples: too short for the spectral frames, all at the top.
    auto tick = constantBuffer(1, 1764, 0.5f);
    // Flipping every other sample makes each neighbouring pair a sign change, so the zero crossing
    // rate is 1.0, the highest it can be.
    for (int i = 1; i < tick.getNumSamples(); i += 2)
        tick.setSample(0, i, -0.5f);
    // Left at its defaults, the record carries no measured centroid, and that is what triggers the
    // fallback. The second check sets one and shows that the samples no longer matter then,
    // although they would still give 1.0.
    AnalysisResult analysis;
    EXPECT_FLOAT_EQ(extractClassFeatures(analysis, tick).spectralCentroid, 1.0f);
    analysis.spectralCentroid = 0.3f; // measured: stands
    EXPECT_FLOAT_EQ(extractClassFeatures(analysis, tick).spectralCentroid, 0.3f);
}

TEST(ClassFeatures, PitchNeedsARootNoteAndConfidenceAboveOneHalf)
{
    struct Row
    {
        int rootNote;
        float confidence;
        bool hasPitch;
    };
    // Exactly 0.5 is not enough, the next float above it is. Note 0 is a real MIDI note and must
    // count, so the test for a missing note has to be "below zero" and not "zero or below".
    const Row rows[] = { { 45, 0.5f, false }, { 45, justAbove(0.5f), true }, { -1, 0.9f, false }, { 0, 0.9f, true } };
    const auto buffer = constantBuffer(1, 1000, 0.1f);
    for (const auto& row : rows)
    {
        // A new record for each row, so nothing set for one row remains for the next.
        AnalysisResult analysis;
        analysis.rootNote = row.rootNote;
        analysis.pitchConfidence = row.confidence;
        EXPECT_EQ(extractClassFeatures(analysis, buffer).hasPitch, row.hasPitch)
            << row.rootNote << " at " << row.confidence;
    }
}

TEST(ClassFeatures, SilenceAndZeroDurationGiveNeutralValues)
{
    AnalysisResult analysis; // zero duration
    // Two onsets over zero seconds would make an infinite rate if divided plainly; the expected
    // rate is exactly 0.
    analysis.onsetTimes = { 0.0f, 0.1f };
    analysis.rmsEnvelopeDb = std::vector<float>(10, -120.0f);
    const auto f = extractClassFeatures(analysis, constantBuffer(2, 48000, 0.0f));
    EXPECT_EQ(f.onsetRate, 0.0f);
    EXPECT_EQ(f.attackEnergyRatio, 0.0f);
    EXPECT_EQ(f.envelopeTrend, 0.0f);
    // Both quiet-texture classes collect their low-attack points.
    const auto raw = rawSourceClassScores(f);
    // The sum is attack below 0.15 (0.3), onset rate below 0.5 (0.2) and a level trend (0.2). It
    // is a lower bound, so points from other Ambience rules do no harm, and the 1e-6 absorbs float
    // rounding.
    EXPECT_GE(raw[AmbienceClass], 0.3f + 0.2f + 0.2f - 1e-6f);
    // No pitch (0.2), attack below 0.2 (0.2) and fewer than one onset a second (0.1). Silence has
    // no flatness points to expect, so they are left out of the bound.
    EXPECT_GE(raw[NoiseTexture], 0.2f + 0.2f + 0.1f - 1e-6f);
}

// Real material, classified from the system's own measurement.
TEST(SourceClassification, MeasuredKickOneShotsAreKicks)
{
    // The long 808 kick rings for 1.2 s on a low pitch: a hit, not a held bass note.
    const juce::File kicks[] = { test::gmRockKit("Kick-Hard.wav"), test::gmRockKit("Kick-Soft.wav"),
                                 test::hydrogenKitFile("TR808EmulationKit", "808_Kick_Short.flac"),
                                 test::hydrogenKitFile("TR808EmulationKit", "808_Kick_Long.flac") };
    for (const auto& file : kicks)
    {
        // Filled in by the reader and passed on to the analysis, so the kits need not share one
        // sample rate.
        double rate = 0.0;
        const auto audio = test::readAudioFile(file, &rate);
        const auto result = classifyMeasured(audio, rate);
        EXPECT_EQ(result.bestClass, Kick) << file.getFileName() << ": " << describe(result);
    }
}

// Real material whose features the rules can read: a synth bass note is Bass, claps and snares
// (an acoustic one ringing for a second) Snare/Clap, hats and a ringing crash cymbal Hat/Cymbal, a
// rock beat a Drum Loop, and white noise, steady or fading, as bright as a hat but never struck,
// Noise/Texture. Every result is still a distribution over the classes.
TEST(SourceClassification, OtherMaterialGetsTheClassesTheRulesCanKnow)
{
    // Carries its own rate, because samples, the rendered note and the generated audio may differ
    // in it.
    struct Material
    {
        juce::String name;
        juce::AudioBuffer<float> audio;
        double rate;
        int knownClass;
    };
    std::vector<Material> materials;
    // Naming std::tuple in the first entry fixes the element type for the whole list, so the
    // entries after it can be plain braces. The casts make the class a plain int, as Material
    // holds it.
    for (const auto& [kit, file, knownClass] :
         { std::tuple { "TR808EmulationKit", "808_Clap.flac", static_cast<int>(SnareClap) },
           { "TR808EmulationKit", "808_Snare_1.flac", static_cast<int>(SnareClap) },
           { "GMRockKit", "Snare-Hard.wav", static_cast<int>(SnareClap) },
           { "GMRockKit", "HandClap.wav", static_cast<int>(SnareClap) },
           { "GMRockKit", "HatClosed-Hard.wav", static_cast<int>(HatCymbal) },
           { "GMRockKit", "Crash-Hard.wav", static_cast<int>(HatCymbal) },
           { "TR808EmulationKit", "808_Hat_Open.flac", static_cast<int>(HatCymbal) } })
    {
        double rate = 0.0;
        auto audio = test::readAudioFile(test::hydrogenKitFile(kit, file), &rate);
        materials.push_back({ file, std::move(audio), rate, knownClass });
    }
    test::TempDir tmp;
    double noteRate = 0.0;
    // Note 36 is below the C3 bound of 48, so it can collect the Bass points for a low pitch. The
    // call also fills noteRate, so it has to come before the push that reads it.
    auto bassNote = test::readAudioFile(test::renderNoteWithFluidsynth(tmp, 36, 1.5, 38), &noteRate);
    materials.push_back({ "synth bass C2", std::move(bassNote), noteRate, Bass });
    // Hits on the beats only: at 120 BPM that is exactly two onsets a second, on the bound of the
    // Drum Loop rule (above 2), so the beat is taken a little faster.
    materials.push_back({ "rock beat at 128 BPM", test::makeRockBeat(128.0, 8), 44100.0, DrumLoopClass });
    materials.push_back({ "white noise", test::makeNoise(2 * 44100, 2, 11, 0.3f), 44100.0, NoiseTexture });
    auto fadingNoise = test::makeNoise(2 * 44100, 2, 12, 0.3f);
    // A straight fade averages 0.75 of full level in the first half and 0.25 in the second, a
    // trend near -0.5. That is inside the -0.8 to -0.3 range where a struck sound earns Hat/Cymbal
    // points, so this case shows that the missing strike keeps them away.
    fadingNoise.applyGainRamp(0, fadingNoise.getNumSamples(), 1.0f, 0.0f);
    materials.push_back({ "white noise fading out", std::move(fadingNoise), 44100.0, NoiseTexture });

    for (const auto& material : materials)
    {
        SCOPED_TRACE(material.name);
        const auto result = classifyMeasured(material.audio, material.rate);
        // The shares are checked for each material before the class, so a result that is no
        // distribution is reported even when its winner is right.
        EXPECT_NEAR(std::accumulate(result.scores.begin(), result.scores.end(), 0.0f), 1.0f, 1e-5f);
        EXPECT_EQ(result.bestClass, material.knownClass) << describe(result);
    }
}

// The sounds a producer tries first, made as anyone would make them: drums from sox's noise, a
// General MIDI soundfont's notes in the middle of the keyboard, a plain kit loop. A 40 ms tick
// is too short for the analysis' spectral frames and is judged bright by its zero crossings; a
// white-noise burst is as bright as a hat only because its spectrum is flat to the top.
TEST(SourceClassification, PlainSoundsGetTheirClass)
{
    test::TempDir tmp;
    // Has no rate field: the loop at the end passes 44100 for every entry, so whatever is added
    // here must be made at 44.1 kHz.
    struct Sound
    {
        juce::String name;
        juce::AudioBuffer<float> audio;
        int expected;
    };
    std::vector<Sound> sounds;
    // Creates one sound with the sox command-line tool and reads it back. The first argument names
    // the file, the second is the effect chain, one word per element.
    const auto sox = [&](const juce::String& name, std::vector<std::string> effects) {
        const auto file = tmp.file(name.replaceCharacter(' ', '_') + ".wav");
        // -R makes sox repeat the same random numbers, so the noise, and with it the class, is
        // equal on each run. -n is the empty input that synth fills, and the options after it
        // describe the output file. That is why they must stand before its path.
        std::vector<std::string> command { "sox", "-R", "-n", "-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point",
                                           file.getFullPathName().toStdString() };
        // sox reads what follows the output file as effects, so they can be added only once the
        // path is in place.
        command.insert(command.end(), effects.begin(), effects.end());
        test::runOrFail(command);
        return test::readAudioFile(file);
    };
    // The fade rises over 1 ms and falls over the last 170 of 180 ms, so the sound decays almost
    // from its start. Under 0.5 s, with a flatness above 0.7, the rules pay it as a snare burst
    // and withhold the brightness points of a hat.
    sounds.push_back({ "white-noise snare, 180 ms",
                       sox("noise snare", { "synth", "0.18", "whitenoise", "fade", "q", "0.001", "0.18", "0.17" }), SnareClap });
    sounds.push_back({ "white-noise snare, straight fade",
                       sox("noise snare 2", { "synth", "0.18", "whitenoise", "fade", "t", "0", "0.18", "0.175" }), SnareClap });
    // 40 ms at 44.1 kHz are 1764 samples, the length used in
    // ASourceWithoutACentroidTakesItsZeroCrossingRate. The high-pass removes the slow movement
    // below 5 kHz that would lower the number of crossings.
    sounds.push_back({ "high-passed noise tick, 40 ms",
                       sox("tick", { "synth", "0.04", "whitenoise", "highpass", "5000", "fade", "q", "0", "0.04", "0.035" }),
                       HatCymbal });

    struct Note
    {
        const char* name;
        int program, note;
    };
    // Programs count from 0, as in MIDI messages. The notes run from 62 to 79, all at or above the
    // C3 bound of 48, so none can earn the Bass points for a low pitch.
    const Note notes[] { { "piano D4", 0, 62 }, { "violin A4", 40, 69 }, { "trumpet A#4", 56, 70 }, { "flute G5", 73, 79 } };
    // The notes start at 0.5, 4.5, 8.5 and 12.5 s. Each is cut as 2.5 s, its 1.5 s plus 1 s of
    // release, which leaves 1.5 s before the next start. A longer note or a smaller spacing must
    // keep that gap, or a cut would contain the following note's attack.
    constexpr double noteSeconds = 1.5, spacing = 4.0;
    std::vector<test::MidiNote> score;
    for (size_t i = 0; i < std::size(notes); ++i)
        score.push_back({ notes[i].note, 0.5 + spacing * static_cast<double>(i), noteSeconds, notes[i].program, 100 });
    // One rendering holds all four notes, so the synthesizer runs once and the cuts below pick
    // them out by start time.
    const auto played = test::readAudioFile(test::renderNotesWithFluidsynth(tmp, score));
    for (size_t i = 0; i < std::size(notes); ++i)
    {
        // The note and its release, without the silence before the next one.
        juce::AudioBuffer<float> note(played.getNumChannels(), static_cast<int>((noteSeconds + 1.0) * 44100.0));
        // Copies from the note's start sample, for the second note 4.5 x 44100 = 198450, over
        // 110250 samples. copyFrom needs the whole range to exist in the source, so the rendering
        // has to last at least 15 s for the last note.
        for (int c = 0; c < played.getNumChannels(); ++c)
            note.copyFrom(c, 0, played, c, static_cast<int>(score[i].start * 44100.0), note.getNumSamples());
        sounds.push_back({ notes[i].name, std::move(note), LeadMelodic });
    }

    // Two bars of an 808 beat at 120 BPM: kick on the beats, clap on two and four, closed hats on the eighths.
    constexpr int eighth = 11025;
    // Positions are in samples: an eighth at 120 BPM is 0.25 s, or 11025 samples at 44.1 kHz, so a
    // hit's place is its step times that.
    std::vector<test::KitHit> hits;
    for (int step = 0; step < 16; ++step)
    {
        hits.push_back({ "808_Hat_Closed.flac", step * eighth, "TR808EmulationKit" });
        // Even steps are the beats. Within each group of four steps, 0 gets the kick and 2 the
        // clap, so steps 0, 2, 4, 6 give kick, clap, kick, clap. Odd steps carry the hat alone.
        if (step % 2 == 0)
            hits.push_back({ step % 4 == 2 ? "808_Clap.flac" : "808_Kick_Short.flac", step * eighth, "TR808EmulationKit" });
    }
    // The 16 eighths last 4 s. With a hat on each, the pattern offers 16 onsets at 4 a second,
    // above the Drum Loop bounds of 8 onsets and 2 a second that a beat with hits on the quarters
    // alone would only just touch.
    sounds.push_back({ "808 beat", test::readAudioFile(test::assembleKitLoop(tmp, hits, 16 * eighth)), DrumLoopClass });

    for (const auto& sound : sounds)
    {
        const auto result = classifyMeasured(sound.audio, 44100.0);
        EXPECT_EQ(result.bestClass, sound.expected) << sound.name << ": " << describe(result);
    }
}

// Covers the one thing the tests above pass by: they call the classifier themselves, while here
// runSourceAnalysis has to run it and write its result into the analysis record.
TEST(SourceClassification, TheAnalysisChainStoresTheClassIntoTheMeasurement)
{
    double rate = 0.0;
    const auto kick = test::readAudioFile(test::gmRockKit("Kick-Hard.wav"), &rate);
    const auto records = runSourceAnalysis(kick, rate);
    EXPECT_EQ(records.classification.bestClass, Kick);
    EXPECT_EQ(records.analysis.sourceClass, Kick);
    // Compared exactly, since the record should hold the same number and not one worked out a
    // second time.
    EXPECT_EQ(records.analysis.classConfidence, records.classification.confidence);
}
