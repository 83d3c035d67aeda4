/*
 * Checks the values a fresh analysis record holds, the texts made from note and key numbers, and
 * the scaling of the spectrum window. The first test default-constructs the records and compares
 * their fields with the values that stand for nothing measured. The naming tests run tables that
 * reach to or past the ends of the valid range. The window test builds analyzers of two sizes and
 * checks properties of the curve instead of stored samples.
 */
#include "analysis/SpectrumAnalyzer.h"
#include "model/AnalysisRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace orvo
{
namespace
{
TEST(AnalysisRecords, DefaultsMarkNothingMeasured)
{
    const AnalysisResult analysis;
    EXPECT_EQ(analysis.sampleRate, 44100.0);
    EXPECT_EQ(analysis.rootNote, -1);
    EXPECT_EQ(analysis.keyIndex, -1);
    EXPECT_TRUE(analysis.rootNoteName.isEmpty() && analysis.keyName.isEmpty() && analysis.error.isEmpty());
    EXPECT_TRUE(analysis.onsetTimes.empty() && analysis.beatTimes.empty() && analysis.tempoCandidates.empty());
    EXPECT_EQ(analysis.sourceClass, 0); // reads as a Kick until a classifier fills it
    EXPECT_EQ(analysis.classConfidence, 0.0f);

    const SourceDNA dna;
    EXPECT_EQ(dna.tonality, 0.5f);
    EXPECT_EQ(dna.noiseFloorDb, -60.0f);
    EXPECT_EQ(dna.stereoCorrelation, 1.0f);
    EXPECT_EQ(dna.rootNote, -1);
    EXPECT_EQ(dna.sourceClass, NoSourceClass);
    EXPECT_EQ(dna.sampleRate, 44100.0);
    // Neither count can be negative, so a sum of 0 proves that both are 0.
    for (const auto* layer : { &dna.harmonicLayer, &dna.percussiveLayer, &dna.residualLayer, &dna.transientBlend,
                               &dna.bodyBlend, &dna.textureLayer })
        EXPECT_EQ(layer->getNumChannels() + layer->getNumSamples(), 0);

    const ClassificationResult classification;
    EXPECT_EQ(classification.bestClass, NoSourceClass);
    EXPECT_EQ(std::accumulate(classification.scores.begin(), classification.scores.end(), 0.0f), 0.0f);

    const LoadedAudio loaded;
    EXPECT_EQ(loaded.sampleRate, 0.0);
    EXPECT_EQ(loaded.audio.getNumSamples(), 0);
}

TEST(AnalysisRecords, NoteNamesWithOctave)
{
    // The octave is note / 12 - 1: 66 is 5 * 12 + 6, so F# of octave 4, and 0 falls in octave -1.
    const std::pair<int, const char*> cases[] = { { 60, "C4" }, { 66, "F#4" }, { 69, "A4" }, { 0, "C-1" }, { 127, "G9" }, { 13, "C#0" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ(noteNameWithOctave(note), name) << note;
}

TEST(AnalysisRecords, KeyNames)
{
    struct Case
    {
        int index;
        bool minor;
        const char* name;
    };
    const Case cases[] = { { 9, true, "A min" }, { 3, false, "D# maj" }, { 0, false, "C maj" }, { 11, true, "B min" },
                           { 12, false, "" }, { -1, true, "" } };
    for (const auto& c : cases)
        EXPECT_EQ(keyName({ c.index, c.minor, 0.5f }), c.name) << c.index;
}

TEST(AnalysisRecords, AnalysisWindowHasMeanOne)
{
    for (const int order : { 11, 10 })
    {
        const SpectrumAnalyzer analyzer(order);
        const auto& w = analyzer.window;
        const auto points = static_cast<size_t>(1 << order);
        ASSERT_EQ(w.size(), points);
        EXPECT_EQ(analyzer.fft.getSize(), static_cast<int>(points));
        const double sum = std::accumulate(w.begin(), w.end(), 0.0);
        // A sum equal to the point count is a mean of one. The tolerance grows with the size,
        // about 0.0002 for 2048 points.
        EXPECT_NEAR(sum, static_cast<double>(points), static_cast<double>(points) * 1e-7) << order;
        EXPECT_NEAR(w.front(), 0.0f, 1e-6f);
        EXPECT_NEAR(w.back(), 0.0f, 1e-6f);
        // With an even point count the peak lies between the two middle points, so the largest
        // sample stays just below 2.
        EXPECT_NEAR(*std::max_element(w.begin(), w.end()), 2.0f, 0.01f);
        EXPECT_NEAR(w[points / 2 - 1], w[points / 2], 1e-5f); // symmetric
    }
    EXPECT_EQ(SpectrumAnalyzer().window.size(), 2048u);
}
} // namespace
} // namespace orvo
