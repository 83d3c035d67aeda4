/*
 * Turns analysis results into eight tiles and draws them in a grid of two columns and four rows.
 * Each tile carries its text, a good and a warn flag, and a meter value whose sign decides whether
 * a meter is drawn. Before a result arrives the strip shows dimmed placeholders; a new result
 * replaces all tiles at once and then fades them in one after another, driven by a timer. The
 * order of the tiles is fixed, as captions, the builders and the reveal all go by index.
 */
#include "ui/AnalysisStrip.h"

#include "model/Units.h"
#include "ui/TXLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace orvo::ui
{
namespace
{
// The position is the tile's index: the builders below pick their caption by number, and
// makeAnalysisTiles must list its tiles in this order.
const char* const captions[AnalysisStrip::numTiles] { "Source Type", "Duration", "Peak",  "BPM",
                                                      "Key",         "Transients", "Loop", "Affinity" };

constexpr float revealStep = 0.08f; // 13 ticks of 16 ms per tile

// A negative meter, the default, means that the tile has none; 0 means an empty one that is still
// drawn. Visibility and opacity are left at the type's defaults, for advanceReveal to set.
AnalysisTile tile(const char* caption, juce::String value, bool good, bool warn, float meter = -1.0f)
{
    AnalysisTile t;
    t.caption = caption;
    t.value = std::move(value);
    t.good = good;
    t.warn = warn;
    t.meter = meter;
    return t;
}

juce::String wholePercent(float x)
{
    return juce::String(juce::roundToInt(x * 100.0f)) + "%";
}

AnalysisTile durationTile(double seconds)
{
    // Lengths under a second are given in milliseconds, longer ones in seconds with one decimal,
    // so 2.5 reads "2.5s". A length of zero is not marked good.
    const auto value = seconds < 1.0 ? juce::String(truncateSamples(seconds * 1000.0)) + "ms"
                                     : juce::String(seconds, 1) + "s";
    return tile(captions[1], value, seconds > 0.0, false);
}

// A tile without its figure: "---", weak, its meter (where it has one) dark.
AnalysisTile noReading(AnalysisTile t)
{
    t.value = "---";
    t.good = false;
    t.warn = true;
    // Lowers a meter of 0.7 to 0, which draws it unlit, but keeps -1 at -1, so a tile without a
    // meter does not gain one.
    t.meter = std::min(t.meter, 0.0f);
    return t;
}

AnalysisTile tempoTile(const AnalysisResult& a)
{
    const float confidence = a.tempoConfidence;
    const float meter = clampUnit(confidence);
    // The thresholds leave steps: up to 0.3 no figure is shown, up to 0.35 it is shown but marked
    // weak, above 0.65 it is good. In between neither flag is set: 120 BPM at 0.5 reads "120 50%"
    // in the accent colour.
    if (a.tempoBpm > 0.0f && confidence > 0.3f)
        return tile(captions[3], juce::String(juce::roundToInt(a.tempoBpm)) + formatPercent(confidence),
                    confidence > 0.65f, confidence <= 0.35f, meter);
    return tile(captions[3], "---", false, true, meter);
}

AnalysisTile keyTile(const AnalysisResult& a, const SourceDNA& dna)
{
    // Falls back in steps: a named key with enough confidence, then "No clear key" if there is no
    // root note either, then the root note alone, rated by the better of the two pitch
    // confidences.
    if (a.keyName.isNotEmpty() && a.keyConfidence > 0.25f)
        return tile(captions[4], a.keyName + formatPercent(a.keyConfidence), a.keyConfidence > 0.55f, false);
    if (a.rootNote < 0)
        return tile(captions[4], "No clear key", false, true);
    const float c = std::max(dna.pitchConfidence, a.pitchConfidence);
    const auto value = a.rootNoteName.isEmpty() ? juce::String("No clear key") : a.rootNoteName + formatPercent(c);
    return tile(captions[4], value, c > 0.55f, c <= 0.25f);
}

AnalysisTile affinityTile(const TargetAffinity& affinity)
{
    // The word and the meter come from the strongest affinity, but the flags from the confidence
    // in it: 0.7 at a confidence of 0.1 reads "High" and is still marked weak.
    const float m = *std::max_element(affinity.affinity.begin(), affinity.affinity.end());
    const char* level = m > 0.6f ? "High" : m > 0.35f ? "Medium" : "Low";
    auto t = tile(captions[7], level, affinity.confidence > 0.45f, affinity.confidence <= 0.2f, clampUnit(m));
    t.meterGood = true;
    return t;
}

// The meter fills the right 46 % of the tile within 8 px margins, so that its segments are wide
// enough to read as segments.
void drawTileMeter(juce::Graphics& g, const AnalysisTile& t, juce::Rectangle<float> r, float textWidth)
{
    // In a tile 200 px wide the text part is 108 px, so the meter starts at 116, is 92 - 16 = 76
    // px wide and ends 8 px before the edge.
    const float meterWidth = std::max(0.46f * r.getWidth() - 16.0f, 0.0f);
    const float x = r.getX() + textWidth + 8.0f;
    const float y = r.getY() + 8.0f + (std::max(r.getHeight() - 16.0f, 0.0f) - 8.0f) / 2.0f;
    const auto lit = t.meterGood ? TXPalette::success : TXPalette::accent;
    drawSegmentMeter(g, { x, y, meterWidth, 8.0f }, t.meter, lit.withMultipliedAlpha(t.alpha));
}

void drawTileDot(juce::Graphics& g, const AnalysisTile& t, juce::Rectangle<float> r)
{
    // The dot's right edge lies 8 px inside the tile: at a width of 200, k is 184 and the dot
    // spans 186 to 192. Below 22 px d shrinks, and the last term centres the fixed 6 px dot on the
    // space left.
    const float k = std::max(r.getWidth() - 16.0f, 0.0f);
    const float d = std::min(k, 6.0f);
    g.setColour((t.warn ? TXPalette::danger : TXPalette::success).withMultipliedAlpha(t.alpha));
    g.fillEllipse(r.getX() + 8.0f + k - d + (d - 6.0f) / 2.0f,
                  r.getY() + 8.0f + (std::max(r.getHeight() - 16.0f, 0.0f) - 6.0f) / 2.0f, 6.0f, 6.0f);
}

// The caption and the value on one line, sharing the value's baseline: a tile is too low for
// two lines. A placeholder's texts stay readable at full strength while its frame is dimmed.
void drawTileTexts(juce::Graphics& g, const AnalysisTile& t, juce::Rectangle<float> area)
{
    const auto valueFont = txFont(14.0f);
    auto captionFont = txFont(10.0f);
    captionFont.setExtraKerningFactor(0.06f);
    const float opacity = t.placeholder ? 1.0f : t.alpha;
    // Centres a line of the value font in the tile and takes its baseline. Each text is then
    // placed its own font's ascent above that line, which aligns the two sizes.
    const float baseline = area.getCentreY() - valueFont.getHeight() / 2.0f + valueFont.getAscent();

    const auto caption = t.caption.toUpperCase();
    // Rounded up so that a fraction of a pixel does not cut the caption short, and held to 60 % so
    // that a long one leaves room for the value.
    const float captionWidth = std::min(std::ceil(captionFont.getStringWidthFloat(caption)), 0.6f * area.getWidth());
    g.setColour(TXPalette::textMuted.withMultipliedAlpha(opacity));
    g.setFont(captionFont);
    g.drawText(caption,
               area.removeFromLeft(captionWidth)
                   .withY(baseline - captionFont.getAscent())
                   .withHeight(captionFont.getHeight()),
               juce::Justification::centredLeft, true);

    area.removeFromLeft(std::min(area.getWidth(), 6.0f));
    g.setColour((t.placeholder ? TXPalette::textSecondary : TXPalette::textPrimary).withMultipliedAlpha(opacity));
    g.setFont(valueFont);
    g.drawText(t.value, area.withY(baseline - valueFont.getAscent()).withHeight(valueFont.getHeight()),
               juce::Justification::centredLeft, true);
}
} // namespace

void drawAnalysisTile(juce::Graphics& g, const AnalysisTile& t, juce::Rectangle<float> r)
{
    const float a = t.alpha;
    // A tile can be good and warn at once, and warn then wins: a peak of 0 dBFS is above -60 and
    // also above -0.1, so its frame takes the accent colour.
    const auto state = t.good && !t.warn ? TXPalette::success : TXPalette::accent;
    g.setColour(TXPalette::panelFill.withMultipliedAlpha(a * 0.72f));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(state.withMultipliedAlpha(a * 0.55f));
    g.drawRoundedRectangle(r, 4.0f, 1.0f);

    auto textArea = r;
    // A tile with a meter gets no dot, even when a flag is set. With no meter and no flag, the
    // text has the whole width.
    if (t.meter >= 0.0f)
    {
        textArea.setWidth(0.54f * r.getWidth());
        drawTileMeter(g, t, r, textArea.getWidth());
    }
    else if (t.good || t.warn)
    {
        drawTileDot(g, t, r);
        textArea.removeFromRight(std::min(textArea.getWidth(), 8.0f + 6.0f + 4.0f)); // the dot and a gap
    }
    textArea.removeFromLeft(std::min(textArea.getWidth(), 10.0f));
    drawTileTexts(g, t, textArea);
}

// The leading space lets callers append the result straight to a name or number, and the clamp
// keeps a confidence outside 0 to 1 from showing as more than 100 % or less than 0 %.
juce::String formatPercent(float x)
{
    return " " + wholePercent(clampUnit(x));
}

std::vector<AnalysisTile> makeAnalysisTiles(const AnalysisResult& a, const ClassificationResult& c,
                                            const SourceDNA& dna)
{
    const float flux = clampUnit(a.spectralFlux);
    const bool loops = a.loopability > 0.45f;
    // The peak meter maps -60 to 0 dBFS onto 0 to 1, so -15 dBFS fills 45 / 60 = 0.75 of it.
    std::vector<AnalysisTile> tiles {
        tile(captions[0], juce::String(sourceClassName(c.bestClass)) + " " + wholePercent(c.confidence),
             c.confidence >= 0.55f, c.confidence < 0.35f),
        durationTile(a.durationSeconds),
        tile(captions[2], juce::String(a.peakDb, 1) + " dBFS", a.peakDb > -60.0f, a.peakDb > -0.1f,
             clampUnit((a.peakDb + 60.0f) / 60.0f)),
        tempoTile(a),
        keyTile(a, dna),
        tile(captions[5], wholePercent(flux), flux > 0.45f, false, flux),
        tile(captions[6], loops ? "Detected" : "Poor", loops, !loops),
        affinityTile(dna.affinity),
    };
    // The analysis reads no tempo, key, loop or suitable target from a source under the
    // audibility floor: those tiles show no reading, as before an analysis, in their weak state.
    if (isInaudible(a))
        for (const size_t i : { 3u, 4u, 6u, 7u })
            tiles[i] = noReading(tiles[i]);
    return tiles;
}

// --------------------------------------------------------------------------------------------
AnalysisStrip::AnalysisStrip()
{
    setInterceptsMouseClicks(false, false);
    resetTiles();
}

void AnalysisStrip::resetTiles()
{
    timer.stop();
    // Not a valid tile index: advanceReveal relies on isRevealing() to stop before it looks up a
    // tile with this, or with numTiles after the last one.
    revealIndex = -1;
    revealProgress = 0.0f;
    tiles.assign(numTiles, {});
    for (int i = 0; i < numTiles; ++i)
    {
        auto& t = tiles[static_cast<size_t>(i)];
        t.caption = captions[i];
        t.value = "---";
        t.visible = true;
        // Dims only the frame and fill, since the placeholder flag makes drawTileTexts ignore
        // alpha.
        t.alpha = 0.55f;
        t.placeholder = true;
    }
    repaint();
}

void AnalysisStrip::updateFromAnalysis(const AnalysisResult& analysis, const ClassificationResult& classification,
                                       const SourceDNA& dna)
{
    tiles = makeAnalysisTiles(analysis, classification, dna);
    // A result that arrives during a reveal starts again from the first tile.
    revealIndex = 0;
    revealProgress = 0.0f;
    // With 13 ticks a tile, the eight tiles take 104 ticks, about 1.7 seconds.
    timer.start(16);
    repaint();
}

void AnalysisStrip::advanceReveal()
{
    if (!isRevealing())
    {
        timer.stop();
        return;
    }
    auto& t = tiles[static_cast<size_t>(revealIndex)];
    revealProgress += revealStep;
    t.visible = true;
    // After 12 steps the progress is about 0.96, after 13 about 1.04. Alpha is then set to exactly
    // 1 and the excess dropped, so each tile starts from 0 and takes the same number of ticks.
    if (revealProgress >= 1.0f)
    {
        t.alpha = 1.0f;
        revealProgress = 0.0f;
        if (++revealIndex >= numTiles)
            timer.stop();
    }
    else
    {
        t.alpha = revealProgress;
    }
    repaint();
}

juce::Rectangle<float> AnalysisStrip::getTileBounds(int i) const noexcept
{
    // In a strip of 408 by 160 a cell is 200 by 40. Tile 3 is in column 1, row 1, so it starts at
    // 208, 44 and measures 192 by 32, with 8 px between tiles and at both sides.
    const float cellWidth = static_cast<float>(std::max(getWidth() - 8, 0)) * 0.5f;
    const float cellHeight = static_cast<float>(std::max(getHeight(), 0)) * 0.25f;
    return { static_cast<float>(i % 2) * cellWidth + 8.0f, static_cast<float>(i / 2) * cellHeight + 4.0f,
             std::max(cellWidth - 8.0f, 0.0f), std::max(cellHeight - 8.0f, 0.0f) };
}

void AnalysisStrip::paint(juce::Graphics& g)
{
    // A tile the reveal has not made visible leaves its cell blank; the positions of the others do
    // not depend on it.
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
        if (tiles[static_cast<size_t>(i)].visible)
            drawAnalysisTile(g, tiles[static_cast<size_t>(i)], getTileBounds(i));
}
} // namespace orvo::ui
