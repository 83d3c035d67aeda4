#include "ui/AnalysisStrip.h"

#include "model/Units.h"
#include "ui/TXLookAndFeel.h"

#include <algorithm>

namespace orvo::ui
{
namespace
{
const char* const captions[AnalysisStrip::numTiles] { "Source Type", "Duration", "Peak",  "BPM",
                                                      "Key",         "Transients", "Loop", "Affinity" };

constexpr float revealStep = 0.08f; // 13 ticks of 16 ms per tile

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
    const auto value = seconds < 1.0 ? juce::String(truncateSamples(seconds * 1000.0)) + "ms"
                                     : juce::String(seconds, 1) + "s";
    return tile(captions[1], value, seconds > 0.0, false);
}

AnalysisTile tempoTile(const AnalysisResult& a)
{
    const float confidence = a.tempoConfidence;
    const float meter = clampUnit(confidence);
    if (a.tempoBpm > 0.0f && confidence > 0.3f)
        return tile(captions[3], juce::String(juce::roundToInt(a.tempoBpm)) + formatPercent(confidence),
                    confidence > 0.65f, confidence <= 0.35f, meter);
    return tile(captions[3], "---", false, true, meter);
}

AnalysisTile keyTile(const AnalysisResult& a, const SourceDNA& dna)
{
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
    const float m = *std::max_element(affinity.affinity.begin(), affinity.affinity.end());
    const char* level = m > 0.6f ? "High" : m > 0.35f ? "Medium" : "Low";
    auto t = tile(captions[7], level, affinity.confidence > 0.45f, affinity.confidence <= 0.2f, clampUnit(m));
    t.meterGood = true;
    return t;
}

void drawTile(juce::Graphics& g, const AnalysisTile& t, juce::Rectangle<float> r)
{
    const float a = t.alpha;
    const auto state = t.good && !t.warn ? TXPalette::success : TXPalette::accent;
    g.setColour(TXPalette::panelFill.withMultipliedAlpha(a * 0.72f));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(state.withMultipliedAlpha(a * 0.55f));
    g.drawRoundedRectangle(r, 4.0f, 1.0f);

    auto textArea = r;
    if (t.meter >= 0.0f)
    {
        textArea.setWidth(0.54f * r.getWidth());
        const float meterWidth = 0.42f * textArea.getWidth();
        const float x = textArea.getRight() + 8.0f + (std::max(0.46f * r.getWidth() - 16.0f, 0.0f) - meterWidth) / 2.0f;
        const float y = r.getY() + 8.0f + (std::max(r.getHeight() - 16.0f, 0.0f) - 8.0f) / 2.0f;
        const auto lit = t.meterGood ? TXPalette::success : TXPalette::accent;
        drawSegmentMeter(g, { x, y, meterWidth, 8.0f }, t.meter, lit.withMultipliedAlpha(a));
    }
    else if (t.good || t.warn)
    {
        const float k = std::max(r.getWidth() - 16.0f, 0.0f);
        const float d = std::min(k, 6.0f);
        g.setColour((t.warn ? TXPalette::danger : TXPalette::success).withMultipliedAlpha(a));
        g.fillEllipse(r.getX() + 8.0f + k - d + (d - 6.0f) / 2.0f,
                      r.getY() + 8.0f + (std::max(r.getHeight() - 16.0f, 0.0f) - 6.0f) / 2.0f, 6.0f, 6.0f);
    }

    textArea.removeFromLeft(std::min(textArea.getWidth(), 10.0f));
    auto captionFont = txFont(10.0f);
    captionFont.setExtraKerningFactor(0.06f);
    g.setColour(TXPalette::textDim.withMultipliedAlpha(a));
    g.setFont(captionFont);
    g.drawText(t.caption.toUpperCase(), textArea.removeFromTop(0.42f * textArea.getHeight()),
               juce::Justification::centredLeft, true);
    g.setColour(TXPalette::textPrimary.withMultipliedAlpha(a));
    g.setFont(txFont(14.0f));
    g.drawText(t.value, textArea, juce::Justification::centredLeft, true);
}
} // namespace

juce::String formatPercent(float x)
{
    return " " + wholePercent(clampUnit(x));
}

std::vector<AnalysisTile> makeAnalysisTiles(const AnalysisResult& a, const ClassificationResult& c,
                                            const SourceDNA& dna)
{
    const float flux = clampUnit(a.spectralFlux);
    const bool loops = a.loopability > 0.45f;
    return {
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
    revealIndex = -1;
    revealProgress = 0.0f;
    tiles.assign(numTiles, {});
    for (int i = 0; i < numTiles; ++i)
    {
        auto& t = tiles[static_cast<size_t>(i)];
        t.caption = captions[i];
        t.value = "---";
        t.visible = true;
        t.alpha = 0.55f;
    }
    repaint();
}

void AnalysisStrip::updateFromAnalysis(const AnalysisResult& analysis, const ClassificationResult& classification,
                                       const SourceDNA& dna)
{
    tiles = makeAnalysisTiles(analysis, classification, dna);
    revealIndex = 0;
    revealProgress = 0.0f;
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
    const float cellWidth = static_cast<float>(std::max(getWidth() - 8, 0)) * 0.5f;
    const float cellHeight = static_cast<float>(std::max(getHeight(), 0)) * 0.25f;
    return { static_cast<float>(i % 2) * cellWidth + 8.0f, static_cast<float>(i / 2) * cellHeight + 4.0f,
             std::max(cellWidth - 8.0f, 0.0f), std::max(cellHeight - 8.0f, 0.0f) };
}

void AnalysisStrip::paint(juce::Graphics& g)
{
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
        if (tiles[static_cast<size_t>(i)].visible)
            drawTile(g, tiles[static_cast<size_t>(i)], getTileBounds(i));
}
} // namespace orvo::ui
