#include "analysis/SourceAnalysis.h"
#include "tests/support/LabelledMaterial.h"

#include <gtest/gtest.h>

#include <cstdio>

// The answers a producer sees, scored on material with known answers: the tempo and beats of
// drum loops, the key and chord onsets of chord progressions, the class of one-shots
// (tests/support/LabelledMaterial.h; bench/analysis_scores scores the fuller set).
using namespace orvo;
using namespace orvo::test;

namespace
{
AnalysisResult analyse(const juce::File& file)
{
    double rate = 0.0;
    const auto audio = readAudioFile(file, &rate);
    return measureAndClassify(audio, rate).analysis;
}

std::vector<double> asDoubles(const std::vector<float>& times)
{
    return { times.begin(), times.end() };
}
} // namespace

TEST(LabelledMaterial, DrumLoopsHaveTheirTempoAndBeats)
{
    // Five patterns from four kits at 70-180 BPM over 1-8 bars: the tempo is the one counted
    // from the backbeat (not its half, as a kick-snare pattern's autocorrelation suggests), and
    // the beat grid ends with the loop's last whole beat.
    const TempDir tmp;
    const auto loops = makeLabelledLoops(tmp, MaterialSize::small);
    int right = 0, rightOctave = 0, pastTheEnd = 0;
    double beats = 0.0;
    for (const auto& loop : loops)
    {
        const auto result = analyse(loop.file);
        const double f = fMeasure(asDoubles(result.beatTimes), loop.beats, 0.07);
        std::printf("  %-40s tempo %7.2f, beat F %.2f\n", loop.name.toRawUTF8(), result.tempoBpm, f);
        right += tempoAccuracy1(result.tempoBpm, loop.bpm) ? 1 : 0;
        rightOctave += tempoAccuracy2(result.tempoBpm, loop.bpm) ? 1 : 0;
        beats += f;
        for (const float beat : result.beatTimes)
            pastTheEnd += beat > loop.beats.back() + 0.07 ? 1 : 0;
    }
    const auto count = static_cast<int>(loops.size());
    EXPECT_GE(right, 0.9 * count) << right << " of " << count << " tempos right";
    EXPECT_EQ(rightOctave, count);
    EXPECT_GE(beats / count, 0.9);
    EXPECT_EQ(pastTheEnd, 0);
}

TEST(LabelledMaterial, ChordProgressionsHaveTheirKey)
{
    // Twelve keys, major, natural and harmonic minor, block and broken chords. The harmonics of
    // each chord tone must not pull the key a fifth up or to the relative major; an Aeolian
    // i-VI-III-VII (the relative major's vi-IV-I-V) stays ambiguous and scores as relative.
    const TempDir tmp;
    const auto progressions = makeLabelledProgressions(tmp, MaterialSize::small);
    double score = 0.0;
    for (const auto& p : progressions)
    {
        const auto result = analyse(p.file);
        const double s = mirexKeyScore(result.keyIndex, result.keyIsMinor, p.tonic, p.minor);
        std::printf("  %-52s key %-7s score %.1f\n", p.name.toRawUTF8(), result.keyName.toRawUTF8(), s);
        score += s;
    }
    EXPECT_GE(score / static_cast<double>(progressions.size()), 0.85);
}

TEST(LabelledMaterial, OrganChordChangesAreOnsets)
{
    // Block chords held one into the next on organs: each change is an onset within 50 ms, and
    // the rotating speaker's or the chorus's movement in between is none.
    const TempDir tmp;
    double f = 0.0;
    int organs = 0;
    for (const auto& p : makeLabelledProgressions(tmp, MaterialSize::small))
        if (p.blockChords && p.instrument.contains("organ"))
        {
            const auto result = analyse(p.file);
            const double score = fMeasure(asDoubles(result.onsetTimes), p.chordStarts, 0.05);
            std::printf("  %-52s %zu onsets, F %.2f\n", p.name.toRawUTF8(), result.onsetTimes.size(), score);
            f += score;
            ++organs;
        }
    ASSERT_GT(organs, 0);
    EXPECT_GE(f / organs, 0.8);
}

TEST(LabelledMaterial, OneShotsHaveTheirClass)
{
    // One-shots of every class: pitched notes are Bass only when low and dull, hats are no Drum
    // Loop, cymbals ring on where drums die away, steady noise is never struck. Noise/Texture
    // stays below one in two here: a pulsing noise and a helicopter's rotor have the onsets and
    // tempo of a Drum Loop, a short breath the centroid and length of a snare.
    const TempDir tmp;
    ClassTally tally;
    for (const auto& shot : makeLabelledOneShots(tmp, MaterialSize::small))
    {
        const int found = analyse(shot.file).sourceClass;
        std::printf("  %-44s %-14s found %s\n", shot.name.toRawUTF8(), sourceClassName(shot.sourceClass), sourceClassName(found));
        tally.add(shot.sourceClass, found);
    }
    std::printf("  balanced accuracy %.2f\n", tally.balancedAccuracy());
    EXPECT_GE(tally.balancedAccuracy(), 0.7);
    for (const int sourceClass : { Kick, SnareClap, HatCymbal, DrumLoopClass, Bass, LeadMelodic, Vocal, ImpactClass, AmbienceClass })
        EXPECT_GE(tally.recall(sourceClass), 0.5) << sourceClassName(sourceClass) << ": " << tally.confusions(sourceClass);
}
