#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// The shared fixtures themselves: real notes from fluidsynth and real one-shots exist.
TEST(TestSupport, RendersANoteAndFindsTheDrumKit)
{
    orvo::test::TempDir tmp;
    double rate = 0.0;
    const auto note = orvo::test::readAudioFile(orvo::test::renderNoteWithFluidsynth(tmp, 69, 1.0), &rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_GT(note.getNumSamples(), 40000);
    EXPECT_GT(orvo::test::peakOf(note), 0.01f);
    EXPECT_TRUE(orvo::test::gmRockKit("Kick-Hard.wav").existsAsFile());
}
