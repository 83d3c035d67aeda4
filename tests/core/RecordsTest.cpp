/*
 * Pins down the plain records and name tables that the rest of the program builds on. Codes 0 to 9
 * index both name tables, and a fresh recipe, media record and variation slot must hold fixed
 * defaults. Media records share audio through pointers, so a copy is cheap and replacing a buffer
 * in one record leaves the other as it was.
 */
#include "model/Records.h"

#include <gtest/gtest.h>

using namespace orvo;

TEST(NameTables, SourceClassAndTargetNamesWithUnknownOutsideTheirRange)
{
    const char* classes[] = { "Kick", "Snare/Clap", "Hat/Cymbal", "Drum Loop", "Bass", "Lead/Melodic", "Vocal",
                              "Noise/Texture", "Impact", "Ambience" };
    const char* targets[] = { "Riser", "Downer", "Impact", "Atmosphere", "Drum Loop", "Bass Loop", "Synth Loop",
                              "Melodic Loop", "Whoosh", "Stutter" };
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(sourceClassName(i), classes[i]);
        EXPECT_STREQ(targetTypeName(i), targets[i]);
    }
    // Probes both edges of the range: 10 is the first code past the tables and -1 the last before
    // them. The lowest int is written as a subtraction because 2147483648 does not fit an int
    // before the minus sign applies.
    for (int code : { 10, -1, 11, 1000, -2147483647 - 1 })
    {
        EXPECT_STREQ(sourceClassName(code), "Unknown") << code;
        EXPECT_STREQ(targetTypeName(code), "Unknown") << code;
    }
}

TEST(RecipeRecord, DefaultsAreTheRecordsOwn)
{
    const PipelineParams p;
    EXPECT_EQ(p.bars, 4);
    EXPECT_EQ(p.bpm, 128.0f);
    EXPECT_EQ(p.beatsPerBar, 4);
    EXPECT_EQ(p.quality, 1);
    EXPECT_EQ(p.seed, 42);
    EXPECT_EQ(p.rootNote, -1);
    // 10 lies just past the ten named classes, so an unset class reads as "Unknown" from
    // sourceClassName. Likewise the root note of -1 lies below note 0, which is a valid choice.
    EXPECT_EQ(p.sourceClass, 10);
    EXPECT_EQ(p.regionCount, 0);
    EXPECT_FALSE(p.useSourceRegion);
    EXPECT_FLOAT_EQ(p.intensity, 0.7f);
    EXPECT_FLOAT_EQ(p.auxAmount, 0.7f);
    for (float v : { p.param1, p.param2, p.param3, p.param4 })
        EXPECT_EQ(v, 0.5f);
    // The groups are visited by pointer, so each element of the record's own arrays is checked
    // without copying them.
    for (const auto* group : { &p.advancedTone, &p.advancedTexture, &p.advancedSpace, &p.advancedRhythm, &p.advancedToneCopy })
        for (float v : *group)
            EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(p.loopPattern, 1);
    EXPECT_EQ(p.rhythmDivision, 1);
    EXPECT_FLOAT_EQ(p.swing, 0.16f);
    EXPECT_FLOAT_EQ(p.density, 0.68f);
    EXPECT_FLOAT_EQ(p.ghostNotes, 0.24f);
    EXPECT_FLOAT_EQ(p.hatPerc, 0.56f);
    EXPECT_FLOAT_EQ(p.smoothness, 0.82f);
    EXPECT_EQ(p.profile.layerCount, 4);
    EXPECT_EQ(p.profile.toneTilt, 0.0f);
    EXPECT_FLOAT_EQ(p.profile.characterAmount, 0.7f);
    EXPECT_FALSE(p.profile.percussiveHint || p.profile.transientHint || p.profile.preferSegmentStretch
                 || p.profile.monoLowEnd);
    for (const auto& r : p.regions)
    {
        EXPECT_FALSE(r.enabled);
        EXPECT_EQ(r.weight, 1.0f);
    }
}

TEST(ProjectMediaRecord, CopiesShareAudioUntilReplaced)
{
    ProjectMedia first;
    first.source = std::make_shared<juce::AudioBuffer<float>>(1, 10);
    first.variations[0].audio = std::make_shared<juce::AudioBuffer<float>>(2, 20);
    first.variationCount = 1;
    first.sourceName = "kick.wav";

    ProjectMedia second = ProjectMedia::copy(first);
    // Comparing pointers, not samples, shows that the copy holds the same buffer instead of a
    // duplicate with equal contents.
    EXPECT_EQ(second.source, first.source);
    EXPECT_EQ(second.variations[0].audio, first.variations[0].audio);
    EXPECT_EQ(second.sourceName, "kick.wav");

    // This points the second record at a new buffer of 5 samples. The first keeps its 10, and the
    // variation audio stays shared because the slots hold pointers of their own.
    second.source = std::make_shared<juce::AudioBuffer<float>>(1, 5);
    EXPECT_EQ(first.source->getNumSamples(), 10);
    EXPECT_EQ(second.variations[0].audio, first.variations[0].audio);

    ProjectMedia third;
    // The third record started empty, so the audio found in its slot can only have come from the
    // assignment.
    third.assignVariations(first);
    EXPECT_EQ(third.variations[0].audio, first.variations[0].audio);
    EXPECT_EQ(third.variationCount, 0) << "only the slots are assigned";
}

TEST(ProjectMediaRecord, FreshRecordHasFourDefaultSlots)
{
    const ProjectMedia media;
    EXPECT_EQ(media.source, nullptr);
    EXPECT_EQ(media.sourceSampleRate, 44100.0);
    EXPECT_EQ(media.resultSampleRate, 44100.0);
    // -1 means that no region is selected, as 0 would be the first index.
    EXPECT_EQ(media.selectedRegion, -1);
    for (const auto& slot : ProjectMedia::makeVariationSlots())
    {
        EXPECT_EQ(slot.audio, nullptr);
        EXPECT_EQ(slot.bpm, 120.0f);
        EXPECT_EQ(slot.bars, 4);
        EXPECT_EQ(slot.target, 4);
        EXPECT_EQ(slot.targetVariant, 0);
        EXPECT_EQ(slot.seed, 42);
    }
}
