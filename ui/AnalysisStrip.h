#pragma once

#include "model/AnalysisRecords.h"
#include "ui/ShowingTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvo::ui
{
/** One figure of the analysis strip. */
struct AnalysisTile
{
    juce::String caption; // drawn upper-cased
    juce::String value;
    float alpha = 0.0f;   // opacity of every part of the tile
    bool visible = false;
    bool good = false;    // the figure lies in a good range
    bool warn = false;    // the figure is weak or risky
    float meter = -1.0f;  // 0..1 of the 18-segment meter; negative: no meter
    bool meterGood = false; // lit in `success` rather than `accent`
    bool placeholder = false; // not measured yet: the frame dimmed by `alpha`, the texts readable
};

/** " 85%": a space and clamp(x, 0, 1) as a whole percentage, the suffix of a confidence. */
juce::String formatPercent(float x);

/** The eight tiles of a finished analysis, not yet revealed: source type, duration, peak,
    tempo, key, transients, loopability and target affinity. */
std::vector<AnalysisTile> makeAnalysisTiles(const AnalysisResult& analysis, const ClassificationResult& classification,
                                            const SourceDNA& dna);

/** Draws one tile into r: its frame in the state colour, a meter or a state dot at the right,
    and the caption beside the value. */
void drawAnalysisTile(juce::Graphics&, const AnalysisTile&, juce::Rectangle<float> r);

/** Eight figures of the analysed source as tiles in two columns and four rows, each with a
    caption, a value, an outline in the figure's state colour and an 18-segment meter or a state
    dot. Before an analysis they show "---" dimmed; after one they fade in one after another.
    It copies what it shows and reports nothing. */
class AnalysisStrip : public juce::Component
{
public:
    static constexpr int numTiles = 8;

    AnalysisStrip();

    /** Eight dimmed placeholder tiles, any reveal stopped. */
    void resetTiles();
    /** The tiles of a finished analysis, revealed from the first one on. */
    void updateFromAnalysis(const AnalysisResult& analysis, const ClassificationResult& classification,
                            const SourceDNA& dna);

    /** One step of the reveal: the 16 ms timer calls it while the strip shows. */
    void advanceReveal();
    /** A tile is still fading in. */
    bool isRevealing() const noexcept { return revealIndex >= 0 && revealIndex < numTiles; }
    bool isTimerRunning() const noexcept { return timer.isTicking(); }
    const std::vector<AnalysisTile>& getTiles() const noexcept { return tiles; }
    /** Where tile i is drawn in the strip's current size. */
    juce::Rectangle<float> getTileBounds(int i) const noexcept;

    void paint(juce::Graphics&) override;
    void resized() override {}

private:
    std::vector<AnalysisTile> tiles;
    int revealIndex = -1;
    float revealProgress = 0.0f;
    ShowingTimer timer { *this, [this] { advanceReveal(); } };
};
} // namespace orvo::ui
