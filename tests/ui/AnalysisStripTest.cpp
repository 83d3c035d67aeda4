/*
 * Checks how analysis records become eight tiles and how the strip draws and reveals them. The
 * table of cases needs no window: each case changes a few fields of fresh records, builds the
 * tiles and compares one of them in a reduced form. The look test steps the reveal by hand and
 * reads pixels from a snapshot. The reveal test lets the real timer run instead, so it has to pump
 * messages for the tiles to advance.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/AnalysisStrip.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// Values are positions in the vector from makeAnalysisTiles, so the order must stay that of the
// captions checked below.
enum Tile
{
    sourceType,
    duration,
    peak,
    bpm,
    key,
    transients,
    loop,
    affinity
};

// Default records are the baseline; a case sets just the fields it is about.
struct Records
{
    AnalysisResult analysis;
    ClassificationResult classification;
    SourceDNA dna;
};

// What a tile shows: its value, the state colour of its outline, its dot and its lit segments
// (-1 without a meter).
struct Shown
{
    std::string value;
    bool greenOutline;
    const char* dot; // "danger", "success" or "" (none, or a meter instead)
    int litSegments;

    bool operator==(const Shown&) const = default;
};

// Lets a failed comparison print the tile in readable form; it must stay in the namespace of Shown
// for the test library to find it.
std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << '"' << s.value << "\" green " << s.greenOutline << " dot '" << s.dot << "' lit " << s.litSegments;
}

// Reduces a tile to what the eye sees. A warning wins over a good figure, for the dot and the
// outline alike, and a tile with a meter has no dot. A negative meter means there is none, so it
// gives -1 segments, while a meter at 0 gives 0.
Shown shown(const AnalysisTile& t)
{
    const bool hasMeter = t.meter >= 0.0f;
    const char* dot = hasMeter || !(t.good || t.warn) ? "" : t.warn ? "danger" : "success";
    return { t.value.toStdString(), t.good && !t.warn, dot, hasMeter ? litSegmentCount(t.meter) : -1 };
}

struct Case
{
    const char* name;
    std::function<void(Records&)> set;
    Tile tile;
    Shown expected;
};

const Case cases[] {
    { "half a second", [](Records& r) { r.analysis.durationSeconds = 0.5; }, duration, { "500ms", true, "success", -1 } },
    { "just under a second", [](Records& r) { r.analysis.durationSeconds = 0.9999; }, duration, { "999ms", true, "success", -1 } },
    { "one second", [](Records& r) { r.analysis.durationSeconds = 1.0; }, duration, { "1.0s", true, "success", -1 } },
    { "no length", [](Records& r) { r.analysis.durationSeconds = 0.0; }, duration, { "0ms", false, "", -1 } },
    { "hot peak", [](Records& r) { r.analysis.peakDb = -0.05f; }, peak, { "-0.1 dBFS", false, "", 18 } },
    { "quiet peak", [](Records& r) { r.analysis.peakDb = -70.0f; }, peak, { "-70.0 dBFS", false, "", 0 } },
    { "tempo at the confidence floor", [](Records& r) { r.analysis.tempoBpm = 128.0f; r.analysis.tempoConfidence = 0.3f; },
      bpm, { "---", false, "", 5 } },
    { "weak tempo", [](Records& r) { r.analysis.tempoBpm = 128.0f; r.analysis.tempoConfidence = 0.33f; },
      bpm, { "128 33%", false, "", 6 } },
    { "sure tempo", [](Records& r) { r.analysis.tempoBpm = 127.6f; r.analysis.tempoConfidence = 0.85f; },
      bpm, { "128 85%", true, "", 15 } },
    { "key", [](Records& r) { r.analysis.keyName = "A min"; r.analysis.keyConfidence = 0.6f; }, key, { "A min 60%", true, "success", -1 } },
    { "no key, no root", [](Records& r) { r.analysis.keyConfidence = 0.9f; }, key, { "No clear key", false, "danger", -1 } },
    { "root note by the surer pitch",
      [](Records& r)
      {
          // A key at 0.25 is too unsure to show, so the root note takes its place. Its percentage
          // is the larger of the two pitch confidences, 0.2 from the analysis and 0.7 from the
          // DNA.
          r.analysis.keyName = "C maj";
          r.analysis.keyConfidence = 0.25f;
          r.analysis.rootNote = 57;
          r.analysis.rootNoteName = "A3";
          r.analysis.pitchConfidence = 0.2f;
          r.dna.pitchConfidence = 0.7f;
      },
      key, { "A3 70%", true, "success", -1 } },
    { "root note without a name", [](Records& r) { r.analysis.rootNote = 40; r.analysis.pitchConfidence = 0.1f; },
      key, { "No clear key", false, "danger", -1 } },
    { "transients beyond the scale", [](Records& r) { r.analysis.spectralFlux = 1.7f; }, transients, { "100%", true, "", 18 } },
    { "loop at the threshold", [](Records& r) { r.analysis.loopability = 0.45f; }, loop, { "Poor", false, "danger", -1 } },
    { "loop", [](Records& r) { r.analysis.loopability = 0.46f; }, loop, { "Detected", true, "success", -1 } },
    { "affinity at 0.35", [](Records& r) { r.dna.affinity.affinity[3] = 0.35f; }, affinity, { "Low", false, "", 6 } },
    { "affinity at 0.6", [](Records& r) { r.dna.affinity.affinity[5] = 0.6f; r.dna.affinity.confidence = 0.5f; },
      affinity, { "Medium", true, "", 11 } },
    // Under the audibility floor the analysis reads nothing, and the tiles show no reading in
    // their weak state even for what a record might still hold.
    { "tempo of an inaudible source",
      [](Records& r) { r.analysis.peakDb = -61.0f; r.analysis.tempoBpm = 92.0f; r.analysis.tempoConfidence = 1.0f; },
      bpm, { "---", false, "", 0 } },
    { "key of an inaudible source",
      [](Records& r) { r.analysis.peakDb = -61.0f; r.analysis.keyName = "G min"; r.analysis.keyConfidence = 0.9f; },
      key, { "---", false, "danger", -1 } },
    { "loop of an inaudible source", [](Records& r) { r.analysis.peakDb = -90.0f; r.analysis.loopability = 0.5f; },
      loop, { "---", false, "danger", -1 } },
    { "affinity of an inaudible source",
      [](Records& r) { r.analysis.peakDb = -120.0f; r.dna.affinity.affinity[2] = 0.9f; r.dna.affinity.confidence = 0.9f; },
      affinity, { "---", false, "", 0 } },
    { "loop of a quiet source", [](Records& r) { r.analysis.peakDb = -59.0f; r.analysis.loopability = 0.5f; },
      loop, { "Detected", true, "success", -1 } },
    { "no class", [](Records& r) { r.classification.bestClass = NoSourceClass; r.classification.confidence = 0.4f; },
      sourceType, { "Unknown 40%", false, "", -1 } },
    { "sure class", [](Records& r) { r.classification.bestClass = Kick; r.classification.confidence = 0.55f; },
      sourceType, { "Kick 55%", true, "success", -1 } },
};

// Starts from new records at each call, so no case inherits fields from the one before.
std::vector<AnalysisTile> tilesOf(const std::function<void(Records&)>& set)
{
    Records r;
    set(r);
    return makeAnalysisTiles(r.analysis, r.classification, r.dna);
}
} // namespace

TEST(AnalysisTiles, RecordsBecomeTextsStatesAndMeters)
{
    for (const auto& c : cases)
        EXPECT_EQ(shown(tilesOf(c.set)[static_cast<size_t>(c.tile)]), c.expected) << c.name;

    const auto tiles = tilesOf([](Records&) {});
    const char* captions[] { "Source Type", "Duration", "Peak", "BPM", "Key", "Transients", "Loop", "Affinity" };
    for (int i = 0; i < AnalysisStrip::numTiles; ++i)
    {
        EXPECT_EQ(tiles[static_cast<size_t>(i)].caption, captions[i]);
        EXPECT_FALSE(tiles[static_cast<size_t>(i)].visible); // until the reveal reaches them
    }
    // The tile is marked this way even for empty records, so the mark does not depend on the
    // affinity found.
    EXPECT_TRUE(tiles[affinity].meterGood);
    // The leading space lets the text be appended straight to a value, as in "128 85%". A value
    // that is not a number reads as 0.
    EXPECT_EQ(formatPercent(0.849f), " 85%");
    EXPECT_EQ(formatPercent(std::nanf("")), " 0%");
}

TEST(AnalysisStripLook, TilesDrawTheirStateAndMeter)
{
    TXLookAndFeel look;
    AnalysisStrip strip;
    strip.setLookAndFeel(&look);
    strip.setSize(1200, 300); // segments wide enough to count
    Records r;
    r.analysis.spectralFlux = 0.5f;
    r.analysis.loopability = 0.9f;
    strip.updateFromAnalysis(r.analysis, r.classification, r.dna);
    // 13 ticks bring one tile to full opacity, so 8 * 13 = 104 finish them all. A tile still
    // fading would blend its colours, and the exact comparisons below would miss them.
    for (int i = 0; i < 8 * 13; ++i)
        strip.advanceReveal();
    const auto image = test::snapshot(strip);

    // Transients at 50 %: nine accent segments, then nine unlit ones, along the meter's row.
    const auto bounds = strip.getTileBounds(transients);
    const int y = juce::roundToInt(bounds.getCentreY());
    int lit = 0, unlit = 0;
    juce::Colour previous;
    // Counts runs, not pixels: a segment is counted where its colour begins, and the gap after it
    // ends the run. The scan starts at 54 % of the tile's width to pass over the text on its left.
    for (int x = juce::roundToInt(bounds.getX() + 0.54f * bounds.getWidth()); x < bounds.getRight(); ++x)
    {
        const auto c = image.getPixelAt(x, y);
        if (c != previous && c == TXPalette::accent)
            ++lit;
        if (c != previous && c == TXPalette::meterOff)
            ++unlit;
        previous = c;
    }
    EXPECT_EQ(lit, 9);
    EXPECT_EQ(unlit, 9);

    // Outlines: green for a good figure, orange for one both good and risky (a peak at 0 dBFS).
    const auto outline = [&](Tile t)
    {
        const auto b = strip.getTileBounds(t);
        return image.getPixelAt(juce::roundToInt(b.getCentreX()), juce::roundToInt(b.getY()));
    };
    EXPECT_GT(outline(loop).getGreen(), outline(loop).getRed());
    EXPECT_GT(outline(peak).getRed(), outline(peak).getGreen());
    strip.setLookAndFeel(nullptr);
}

TEST(AnalysisStripReveal, TilesFadeInOneAfterAnotherAndTheTimerStops)
{
    AnalysisStrip strip;
    test::TestWindow window(strip, 491, 118);
    // Before any analysis the tiles are dimmed placeholders, not hidden.
    for (const auto& t : strip.getTiles())
    {
        EXPECT_EQ(t.value, "---");
        EXPECT_EQ(t.alpha, 0.55f);
    }

    Records r;
    strip.updateFromAnalysis(r.analysis, r.classification, r.dna);
    EXPECT_TRUE(strip.isTimerRunning());
    // Tiles take turns: when the second one appears the first has finished fading and the third
    // has not begun.
    ASSERT_TRUE(test::pumpUntil([&] { return strip.getTiles()[1].visible; }));
    EXPECT_EQ(strip.getTiles()[0].alpha, 1.0f);      // 13 ticks for the first
    EXPECT_FALSE(strip.getTiles()[2].visible);

    // The timer has to stop by itself after the last tile; nothing here stops it.
    ASSERT_TRUE(test::pumpUntil([&] { return !strip.isTimerRunning(); }));
    EXPECT_FALSE(strip.isRevealing());
    for (const auto& t : strip.getTiles())
        EXPECT_EQ(t.alpha, 1.0f);

    // A new analysis restarts from the first tile; a reset stops it and shows the placeholders.
    strip.updateFromAnalysis(r.analysis, r.classification, r.dna);
    // No messages have been pumped since the update, so no tick can have shown the first tile
    // again.
    EXPECT_FALSE(strip.getTiles()[0].visible);
    // Lets the reveal get under way, so that the reset interrupts a running timer.
    test::pumpMessages(100);
    strip.resetTiles();
    EXPECT_FALSE(strip.isTimerRunning());
    EXPECT_EQ(strip.getTiles()[7].value, "---");
}
