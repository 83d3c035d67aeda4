#pragma once

#include "ui/PeakEnvelope.h"
#include "ui/ShowingTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvo::ui
{
/** The current result: a "RESULT" header with the drag status and the tempo line, a bar grid,
    the peak envelope, the playhead, a file-peak meter and a "LOOP" badge; while a render runs,
    a sweeping bar takes the envelope's place. A left press on the envelope becomes an external
    drag of the result once it has moved 6 px, else a click that asks to seek there. Both need a
    result whose drag file is ready and no render running. Display state only: the editor feeds
    it and listens. */
class WaveformDisplay : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The display passes itself as the drag source; the answer is not used. */
        virtual bool resultDragStarted(juce::Component* source) = 0;
        virtual void resultSeekRequested(float fraction) = 0;
    };

    WaveformDisplay();

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** Shows a result (shared, not copied) and ends the rendering view; the playhead stays.
        Whether it can be dragged is decided again from what the editor last reported of the
        drag file, so a report that came before the result, or while a render ran, still
        counts. */
    void setResult(SharedResultAudio audio, double sampleRate);
    /** Back to the empty view; the drag file reported so far is forgotten. */
    void clearResult();
    void setRendering(bool rendering);
    /** Whether the drag file of the shown result is ready. Drag and seek also need a result and
        no render running; the hint follows all three whenever any of them changes. */
    void setDragAvailable(bool available);
    /** Bars below 1 count as 1 and tempos below 1 BPM as 1 BPM. */
    void setTempoInfo(int bars, float bpm);
    void setLooping(bool looping);
    /** Repaints only when the playhead moved by more than 0.001 of the length. */
    void setPlayhead(float fraction);

    /** One frame of the sweep: the 33 ms timer calls it while rendering. */
    void advanceSweep();

    bool hasResult() const noexcept { return holdsResult; }
    bool isRendering() const noexcept { return rendering; }
    bool isDragAvailable() const noexcept { return dragAvailable; }
    bool isLooping() const noexcept { return looping; }
    bool isSweeping() const noexcept { return sweepTimer.isTicking(); }
    float getPlayhead() const noexcept { return playhead; }
    float getSweepPhase() const noexcept { return sweepPhase; }
    float getFilePeakDb() const noexcept { return filePeakDb; }
    int getBars() const noexcept { return bars; }
    float getBpm() const noexcept { return bpm; }

    /** The length in seconds with two decimals, e.g. "7.50s"; "0.0s" without a result. */
    juce::String getDurationText() const;
    /** The header's tempo line, e.g. "4 bars  |  128 BPM  |  7.50s". */
    juce::String getInfoText() const;
    /** Where the envelope is drawn and where a click seeks. */
    juce::Rectangle<float> getWaveArea() const;
    juce::Rectangle<float> getPeakColumn() const;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

private:
    juce::Rectangle<float> getInner() const;
    void applyDragState();
    bool canDragOrSeek() const noexcept;
    void paintInfoLine(juce::Graphics&, juce::Rectangle<float> inner);
    void paintStatusPills(juce::Graphics&, juce::Rectangle<float>& row);
    void paintBarGrid(juce::Graphics&, juce::Rectangle<float> inner, float rowBottom);
    void paintEnvelope(juce::Graphics&, juce::Rectangle<float> area);
    void paintRenderingView(juce::Graphics&, juce::Rectangle<float> area);
    void paintEmptyView(juce::Graphics&, juce::Rectangle<float> area);
    void paintPlayhead(juce::Graphics&, juce::Rectangle<float> area);
    void paintPeakColumn(juce::Graphics&);
    void paintLoopBadge(juce::Graphics&, juce::Rectangle<float> area);
    void buildWaveformPath(juce::Rectangle<float> area, float pixelScale);

    PeakEnvelope envelope;
    double sampleRate = 44100.0;
    bool holdsResult = false;
    bool rendering = false;
    bool looping = false;
    float filePeakDb = -100.0f;
    int bars = 4;
    float bpm = 128.0f;
    float playhead = 0.0f;
    float sweepPhase = 0.0f;
    bool armed = false;
    bool dragFileReady = false; // as the editor last reported it
    bool dragAvailable = false; // ready, with a result and no render running
    // The envelope as half heights of columns one screen pixel wide, for the area and the pixel
    // scale it was worked out for.
    std::vector<float> waveformColumns;
    juce::Rectangle<float> pathBounds;
    float pathScale = 0.0f;
    bool pathDirty = true;
    juce::ListenerList<Listener> listeners;
    ShowingTimer sweepTimer { *this, [this] { advanceSweep(); } };
};

/** One line of the bar grid: its bar number, where it stands and whether it carries a label. */
struct BarGridLine
{
    int bar = 0;
    float x = 0.0f;
    bool labelled = false;
};

/** The bar grid over a waveform area showing `bars` bars: a line where each bar starts, so the
    lines stand on the bars of the envelope. Beyond 16 bars only every k-th bar gets a line, with
    k the smallest step that keeps 16 lines or fewer; with more than 8 lines every other line
    carries a label. */
std::vector<BarGridLine> barGridLines(juce::Rectangle<float> waveArea, int bars);
} // namespace orvo::ui
