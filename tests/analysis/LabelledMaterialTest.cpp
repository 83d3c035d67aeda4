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

namespace
{
// Every group's sources through the whole analysis: how many of each group are right, and the
// recall of every class over all of them.
ClassTally classify(const std::vector<LabelledGroup>& groups, std::vector<double>& rightShares)
{
    ClassTally tally;
    for (const auto& group : groups)
    {
        int right = 0;
        for (const auto& shot : group.shots)
        {
            const int found = analyse(shot.file).sourceClass;
            std::printf("  %-28s %-48s %-14s found %s\n", group.name.toRawUTF8(), shot.name.toRawUTF8(),
                        sourceClassName(shot.sourceClass), sourceClassName(found));
            tally.add(shot.sourceClass, found);
            right += found == shot.sourceClass ? 1 : 0;
        }
        rightShares.push_back(static_cast<double>(right) / static_cast<double>(group.shots.size()));
    }
    std::printf("  balanced accuracy %.2f\n", tally.balancedAccuracy());
    return tally;
}
} // namespace

TEST(LabelledMaterial, OneShotsOfEverySourceHaveTheirClass)
{
    // The class rules' thresholds were chosen on these sources (bench/class_groups holds each
    // one out in turn and reports the held-out figures), so a score here measures nothing. What
    // this guards is that the rules serve every source: each kit, soundfont, recipe and voice gets
    // most of its sounds right, whatever the others do.
    const TempDir tmp;
    const auto groups = makeLabelledGroups(tmp, MaterialSize::small);
    std::vector<double> rightShares;
    classify(groups, rightShares);
    for (size_t g = 0; g < groups.size(); ++g)
        EXPECT_GE(rightShares[g], 0.5) << groups[g].name;
}

TEST(LabelledMaterial, OneShotsOfSourcesTheRulesNeverSawHaveTheirClass)
{
    // Other hydrogen kits, another soundfont, other sox recipes and espeak-ng voices, never
    // looked at while the rules were chosen: the rules must still tell most classes apart. The
    // floor lies well under what they reach; sung vowels (read as Lead/Melodic), hats as dark as
    // a snare and pitched pads are what they miss here.
    const TempDir tmp;
    std::vector<double> rightShares;
    const auto tally = classify(makeKeptAsideGroups(tmp, MaterialSize::small), rightShares);
    EXPECT_GE(tally.balancedAccuracy(), 0.5);
    for (const int sourceClass : { Kick, SnareClap, DrumLoopClass, Bass, LeadMelodic })
        EXPECT_GE(tally.recall(sourceClass), 0.5) << sourceClassName(sourceClass) << ": " << tally.confusions(sourceClass);
}
