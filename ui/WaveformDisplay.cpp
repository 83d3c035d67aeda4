/*
 * Shows one audio result with its header, bar grid and peak meter, or a sweep while a render runs,
 * and reports drags and seeks to its listeners. Setters store what they are told and ask for a
 * repaint; those that change the result, the render state or the drag file also call
 * applyDragState, which derives dragAvailable from the three. paint picks one view from the same
 * flags and keeps the envelope columns until the result, the area or the pixel scale changes. A
 * press sets `armed`, which a drag, a release or a change of state clears, so each press leads to
 * one action at most.
 */
#include "ui/WaveformDisplay.h"

#include "model/Units.h"
#include "ui/PressGesture.h"
#include "ui/TXLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace orvo::ui
{
namespace
{
constexpr int sweepIntervalMs = 33;
constexpr float headerBand = 28.0f;      // header above the envelope
constexpr float headerRow = 24.0f;       // the row of the title and the pills
constexpr float peakColumnWidth = 88.0f; // the file-peak meter right of the envelope
constexpr float meterFloorDb = -48.0f;   // an empty meter
constexpr int maxGridLines = 16;

// A pill of a header cell: the cell less 4 px on every side.
juce::Rectangle<float> pillIn(juce::Rectangle<float> cell)
{
    return { cell.getX() + 4.0f, cell.getY() + 4.0f, std::max(cell.getWidth() - 8.0f, 0.0f),
             std::max(cell.getHeight() - 8.0f, 0.0f) };
}

void drawPill(juce::Graphics& g, juce::Rectangle<float> cell, juce::Colour fill, const juce::String& text,
              juce::Colour textColour)
{
    const auto pill = pillIn(cell);
    g.setColour(fill);
    g.fillRoundedRectangle(pill, 6.0f);
    g.setColour(textColour);
    g.setFont(txFont(10.0f));
    g.drawText(text, pill, juce::Justification::centred, true);
}

juce::Font titleFont()
{
    auto font = txFont(TXPalette::headerFontSize, true);
    font.setExtraKerningFactor(TXPalette::headerKerning);
    return font;
}
} // namespace

WaveformDisplay::WaveformDisplay()
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void WaveformDisplay::setResult(SharedResultAudio audio, double rate)
{
    // Comes first because the sample count and the peak below are read from the new envelope.
    // Audio without samples leaves holdsResult false, which brings up the empty view.
    envelope = PeakEnvelope(std::move(audio), PeakEnvelope::Channels::all);
    sampleRate = rate;
    holdsResult = envelope.getNumSamples() > 0;
    // The floor keeps a finite reading for very quiet files; with -100 as the first argument, a
    // level that is not a number also ends up there.
    filePeakDb = std::max(-100.0f, gainToDb(envelope.getPeak()));
    rendering = false;
    // A press begun on the previous result must neither drag nor seek in this one.
    armed = false;
    // The area and the pixel scale may be unchanged, so paintEnvelope could not tell from them
    // that the columns are out of date.
    pathDirty = true;
    sweepTimer.stop();
    // Has to follow the changes to holdsResult and rendering, which it reads.
    applyDragState();
    repaint();
}

void WaveformDisplay::clearResult()
{
    envelope = {};
    holdsResult = false;
    playhead = 0.0f;
    pathDirty = true;
    armed = false;
    // The next result therefore stays undraggable until setDragAvailable(true) is called, either
    // before or after setResult.
    dragFileReady = false;
    sweepTimer.stop();
    applyDragState();
    repaint();
}

void WaveformDisplay::setRendering(bool isRendering)
{
    // The held result is not touched, so ending a render without a new one brings the old envelope
    // back.
    rendering = isRendering;
    armed = false;
    if (rendering)
    {
        // Each call with true starts the sweep again from the left, also when a render was already
        // shown.
        sweepPhase = 0.0f;
        sweepTimer.start(sweepIntervalMs);
    }
    else
    {
        sweepTimer.stop();
    }
    applyDragState();
    repaint();
}

void WaveformDisplay::setDragAvailable(bool available)
{
    // Kept even when it cannot take effect yet; applyDragState reads it again once a result
    // arrives or the render ends.
    dragFileReady = available;
    armed = false;
    applyDragState();
    repaint();
}

void WaveformDisplay::applyDragState()
{
    // Must run after any change to these three flags, otherwise the cursor, the "Drag ready" pill
    // and the mouse handlers work from an old answer.
    dragAvailable = dragFileReady && holdsResult && !rendering;
    setMouseCursor(dragAvailable ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

bool WaveformDisplay::canDragOrSeek() const noexcept
{
    // Asked again on drag and release, not just on the press, because a render or a new result can
    // come in while the button is held.
    return armed && holdsResult && !rendering && dragAvailable;
}

void WaveformDisplay::setTempoInfo(int newBars, float newBpm)
{
    bars = std::max(newBars, 1);
    // Not a number counts as below 1; the cap keeps the rounding for the header defined.
    bpm = newBpm >= 1.0f ? std::min(newBpm, 1.0e6f) : 1.0f;
    repaint();
}

void WaveformDisplay::setLooping(bool shouldLoop)
{
    looping = shouldLoop;
    repaint();
}

void WaveformDisplay::setPlayhead(float fraction)
{
    // Measured from the last accepted position, so small steps add up: after two steps of 0.0004
    // are dropped, a third makes 0.0012 and moves the playhead.
    if (!(std::abs(fraction - playhead) > 0.001f))
        return; // also drops a fraction that is not a number
    playhead = std::clamp(fraction, 0.0f, 1.0f);
    repaint();
}

void WaveformDisplay::advanceSweep()
{
    // One pass takes about 20 ticks, or some 0.66 s at 33 ms each.
    sweepPhase += 0.05f;
    if (sweepPhase > 1.0f)
        sweepPhase -= 1.0f;
    repaint();
}

juce::String WaveformDisplay::getDurationText() const
{
    // The negated test also catches a rate that is not a number, along with zero, which would
    // spoil the division.
    if (!holdsResult || !(sampleRate > 0.0))
        return "0.0s";
    // 330750 samples at 44100 Hz give "7.50s".
    return juce::String(envelope.getNumSamples() / sampleRate, 2) + "s";
}

juce::String WaveformDisplay::getInfoText() const
{
    return juce::String(bars) + " bars  |  " + juce::String(std::lround(bpm)) + " BPM  |  " + getDurationText();
}

// --------------------------------------------------------------------------------------------
juce::Rectangle<float> WaveformDisplay::getInner() const
{
    const float frameWidth = std::max(static_cast<float>(getWidth()) - 4.0f, 0.0f);
    const float frameHeight = std::max(static_cast<float>(getHeight()) - 4.0f, 0.0f);
    // Starts 6 px inside the frame that paint draws at (2, 2). A display of 600 x 200 has a frame
    // of 596 x 196 and an inner area of 584 x 184.
    return { 8.0f, 8.0f, std::max(frameWidth - 12.0f, 0.0f), std::max(frameHeight - 12.0f, 0.0f) };
}

juce::Rectangle<float> WaveformDisplay::getWaveArea() const
{
    // Worked out anew on each call and used by both paint and mouseUp, so a click is measured
    // against the envelope as drawn. For the 600 x 200 display it is 490 x 156 at (8, 36).
    const auto inner = getInner();
    const float band = std::min(inner.getHeight(), headerBand);
    // The meter column is served before the envelope: with 88 px or less inside, the envelope has
    // no width. The limit on the gap keeps that width from going negative.
    const float rightColumn = std::min(inner.getWidth(), peakColumnWidth);
    const float gap = std::min(inner.getWidth() - rightColumn, 6.0f);
    return { inner.getX(), inner.getY() + band, inner.getWidth() - rightColumn - gap, inner.getHeight() - band };
}

juce::Rectangle<float> WaveformDisplay::getPeakColumn() const
{
    const auto inner = getInner();
    const auto wave = getWaveArea();
    const float rightColumn = std::min(inner.getWidth(), peakColumnWidth);
    // Keeps 6 px free on either side within its 88 px: in the same example it runs from x = 510 to
    // 586, while the envelope ends at 498.
    return { inner.getX() + inner.getWidth() - rightColumn + 6.0f, wave.getY() + 2.0f,
             std::max(rightColumn - 12.0f, 0.0f), std::max(wave.getHeight() - 4.0f, 0.0f) };
}

std::vector<BarGridLine> barGridLines(juce::Rectangle<float> waveArea, int bars)
{
    // Callers may pass any count, and the x positions below divide by it.
    bars = std::max(bars, 1);
    // 16 bars give a step of 1 and 16 lines; 17 give a step of 2 and 9 lines, on bars 1, 3 and so
    // on to 17; 40 give a step of 3 and 14 lines.
    const int step = (bars - 1) / maxGridLines + 1;
    const int lineCount = (bars - 1) / step + 1;
    std::vector<BarGridLine> lines;
    for (int k = 0; k < lineCount; ++k)
    {
        const int bar = 1 + k * step;
        // Bar 5 of 8 over an area 400 px wide stands 4 * 400 / 8 = 200 px from its left edge. No
        // line closes the last bar, as lines mark starts only.
        const float x = waveArea.getX() + static_cast<float>(bar - 1) * waveArea.getWidth() / static_cast<float>(bars);
        // k counts lines, not bars: with the 14 lines of 40 bars the labels fall on bars 1, 7, 13
        // and so on.
        lines.push_back({ bar, x, lineCount <= 8 || k % 2 == 0 });
    }
    return lines;
}

// --------------------------------------------------------------------------------------------
void WaveformDisplay::paint(juce::Graphics& g)
{
    drawPanelFrame(g, { 2.0f, 2.0f, std::max(static_cast<float>(getWidth()) - 4.0f, 0.0f),
                        std::max(static_cast<float>(getHeight()) - 4.0f, 0.0f) });
    // Drawn before the view, because the bar labels and grid lines reach into the envelope's area
    // and must lie beneath it.
    paintInfoLine(g, getInner());

    const auto area = getWaveArea();
    // Rendering wins over a held result, whose meter and pills stay visible beside the sweep.
    if (rendering)
        paintRenderingView(g, area);
    else if (holdsResult)
        paintEnvelope(g, area);
    else
        paintEmptyView(g, area);

    if (holdsResult)
        paintPeakColumn(g);
    if (looping && holdsResult)
        paintLoopBadge(g, area);
}

void WaveformDisplay::paintInfoLine(juce::Graphics& g, juce::Rectangle<float> inner)
{
    // Each removeFromLeft cuts a piece off this row, so the order of the calls is the order on
    // screen. paintStatusPills goes on with the same rectangle and takes what is left.
    auto row = inner.withHeight(std::min(inner.getHeight(), headerRow));
    const float rowBottom = row.getBottom();
    row.removeFromLeft(6.0f);

    g.setColour(TXPalette::accent);
    g.setFont(txFont(TXPalette::headerFontSize, true));
    g.drawText("5", row.removeFromLeft(14.0f), juce::Justification::centredLeft, false);
    g.setColour(TXPalette::textPrimary);
    g.setFont(titleFont());
    g.drawText("RESULT", row.removeFromLeft(76.0f), juce::Justification::centredLeft, false);
    if (holdsResult)
        paintStatusPills(g, row);

    paintBarGrid(g, inner, rowBottom);
}

void WaveformDisplay::paintStatusPills(juce::Graphics& g, juce::Rectangle<float>& row)
{
    // "Preparing" stands for every reason a held result cannot be dragged, a running render
    // included.
    drawPill(g, row.removeFromLeft(72.0f), TXPalette::success.withAlpha(0.18f),
             dragAvailable ? "Drag ready" : "Preparing", TXPalette::success);
    drawPill(g, row.removeFromLeft(210.0f), TXPalette::panelFill.withAlpha(0.75f), getInfoText(),
             TXPalette::textSecondary);
}

void WaveformDisplay::paintBarGrid(juce::Graphics& g, juce::Rectangle<float> inner, float rowBottom)
{
    g.setFont(txFont(10.0f));
    // Leaves room for the labels, which are 14 px high, with 2 px to spare.
    const float lineTop = rowBottom + 16.0f;
    for (const auto& line : barGridLines(getWaveArea(), bars))
    {
        if (line.labelled)
        {
            g.setColour(TXPalette::textMuted);
            g.drawText(juce::String(line.bar) + " BAR", juce::Rectangle<float>(line.x, rowBottom, 60.0f, 14.0f),
                       juce::Justification::centredLeft, false);
        }
        // A display too low for the lines would otherwise give them a negative height.
        if (lineTop < inner.getBottom())
        {
            g.setColour(TXPalette::outline.withAlpha(0.4f));
            // Rounded down to a whole coordinate so that the 1 px line is not smeared over two.
            g.fillRect(juce::Rectangle<float>(std::floor(line.x), lineTop, 1.0f, inner.getBottom() - lineTop));
        }
    }
}

// The envelope mirrored about the centre line, drawn column by column: filled, with a 1 px line
// along its edges. Columns cost the same whatever the sound; filling and stroking it as one path
// of a dense result (a drum loop) took tens of milliseconds on every repaint.
void WaveformDisplay::paintEnvelope(juce::Graphics& g, juce::Rectangle<float> area)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Moving the playhead changes none of these, so such a repaint reuses the stored columns.
    if (pathDirty || area != pathBounds || pixelScale != pathScale)
        buildWaveformPath(area, pixelScale);
    const auto count = waveformColumns.size();
    const float centre = area.getCentreY();
    // Divided by the actual number of columns, so they fill the area even when there are fewer of
    // them than pixels.
    const float width = count > 0 ? area.getWidth() / static_cast<float>(count) : 0.0f;
    const auto column = [&](size_t i, float top, float bottom) {
        return juce::Rectangle<float>(area.getX() + width * static_cast<float>(i), top, width, bottom - top);
    };

    g.setColour(TXPalette::accent.withAlpha(0.4f));
    for (size_t i = 0; i < count; ++i)
        g.fillRect(column(i, centre - waveformColumns[i], centre + waveformColumns[i]));

    // The edge from each column to the next, as a 1 px line would draw it.
    g.setColour(TXPalette::accent.withAlpha(0.8f));
    for (size_t i = 0; i < count; ++i)
    {
        // The last column is paired with itself. With no columns count - 1 would wrap around, but
        // then the loop does not run.
        const float here = waveformColumns[i], next = waveformColumns[std::min(i + 1, count - 1)];
        // Heights of 10 and 14 give a strip from 9.5 to 14.5 that joins the two levels; equal
        // heights give a plain 1 px line, and silence a line along the centre.
        const float low = std::min(here, next) - 0.5f, high = std::max(here, next) + 0.5f;
        g.fillRect(column(i, centre - high, centre - low));
        g.fillRect(column(i, centre + low, centre + high));
    }
    paintPlayhead(g, area);
}

void WaveformDisplay::buildWaveformPath(juce::Rectangle<float> area, float pixelScale)
{
    waveformColumns.clear();
    // Area and scale are recorded together with the columns made for them, since paintEnvelope
    // compares both to decide on a rebuild.
    pathBounds = area;
    pathScale = pixelScale;
    pathDirty = false;
    // Counted in screen pixels: 490 px at a scale of 2 ask for 980 columns, each drawn half a unit
    // wide.
    const int columns = static_cast<int>(area.getWidth() * std::max(pixelScale, 0.0f));
    const auto& peaks = envelope.columnPeaks(columns, PeakEnvelope::Columns::atLeastOneSample);
    // A peak of 1 spans 90% of the height: in an area 156 px high it reaches 70.2 px to each side
    // of the centre.
    const float scale = area.getHeight() * 0.45f;
    waveformColumns.reserve(peaks.size());
    for (const float peak : peaks)
        waveformColumns.push_back(peak * scale);
}

void WaveformDisplay::paintRenderingView(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The faint trail runs from the left edge to this point and the 4 px bar is centred on it; a
    // phase of 0.5 puts it in the middle.
    const float sweepX = area.getX() + sweepPhase * area.getWidth();
    g.setColour(TXPalette::accent.withAlpha(0.3f));
    g.fillRect(juce::Rectangle<float>(area.getX(), area.getCentreY() - 1.0f, sweepX - area.getX(), 2.0f));
    g.setColour(TXPalette::accent);
    g.fillRect(juce::Rectangle<float>(sweepX - 2.0f, area.getY(), 4.0f, area.getHeight()));
    g.setColour(TXPalette::textSecondary);
    g.setFont(txFont(11.0f));
    g.drawText("Rendering...", area, juce::Justification::centred, false);
}

void WaveformDisplay::paintEmptyView(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour(TXPalette::textMuted);
    g.setFont(txFont(11.0f));
    g.drawText("Result waveform will appear here", area, juce::Justification::centred, false);
}

void WaveformDisplay::paintPlayhead(juce::Graphics& g, juce::Rectangle<float> area)
{
    // At the very start nothing is drawn, so a display that is not playing shows no line at its
    // left edge.
    if (playhead <= 0.0f)
        return;
    const float x = area.getX() + playhead * area.getWidth();
    g.setColour(TXPalette::textPrimary.withAlpha(0.9f));
    g.drawLine(x, area.getY(), x, area.getBottom(), 1.5f);
    juce::Path marker;
    marker.addTriangle(x - 4.0f, area.getY(), x + 4.0f, area.getY(), x, area.getY() + 6.0f);
    g.fillPath(marker);
}

void WaveformDisplay::paintPeakColumn(juce::Graphics& g)
{
    const auto column = getPeakColumn();
    g.setColour(TXPalette::panelFill.withAlpha(0.72f));
    g.fillRoundedRectangle(column, 5.0f);
    g.setColour(TXPalette::outline);
    g.drawRoundedRectangle(column, 5.0f, 1.0f);

    auto content = column.reduced(7.0f, 5.0f);
    g.setFont(txFont(10.0f));
    g.setColour(TXPalette::textMuted);
    // Heading and reading are cut off the top and bottom first; the meter is then centred in what
    // remains between them.
    g.drawText("FILE PEAK", content.removeFromTop(std::min(content.getHeight(), 12.0f)),
               juce::Justification::centredLeft, true);
    g.setColour(TXPalette::textSecondary);
    g.drawText(juce::String(filePeakDb, 1) + " dBFS", content.removeFromBottom(std::min(content.getHeight(), 14.0f)),
               juce::Justification::centredLeft, true);

    const juce::Rectangle<float> meter(content.getX(), content.getCentreY() - 4.0f, content.getWidth(), 8.0f);
    g.setColour(TXPalette::panelFill);
    g.fillRoundedRectangle(meter, 3.0f);
    // Linear in decibels from -48 to 0: a peak of -12 dB fills 36 / 48 = 75% of the meter, and
    // louder than 0 dB stays at full width.
    const float fillWidth = std::clamp((filePeakDb - meterFloorDb) / -meterFloorDb, 0.0f, 1.0f) * meter.getWidth();
    if (fillWidth > 0.5f)
    {
        const auto lit = meter.withWidth(fillWidth);
        // The gradient spans the lit part rather than the whole meter, so its right end has the
        // accent colour at any level.
        g.setGradientFill(juce::ColourGradient(TXPalette::success, lit.getX(), lit.getCentreY(), TXPalette::accent,
                                               lit.getRight(), lit.getCentreY(), false));
        g.fillRoundedRectangle(lit, 3.0f);
    }
}

void WaveformDisplay::paintLoopBadge(juce::Graphics& g, juce::Rectangle<float> area)
{
    // Placed in the top right corner of the envelope, and painted last so that it lies over the
    // view.
    const float width = std::min(area.getWidth(), 30.0f);
    g.setColour(TXPalette::success.withAlpha(0.6f));
    g.setFont(txFont(10.0f));
    g.drawText("LOOP", juce::Rectangle<float>(area.getRight() - width, area.getY(), width,
                                              std::min(area.getHeight(), 12.0f)),
               juce::Justification::centredRight, false);
}

// --------------------------------------------------------------------------------------------
void WaveformDisplay::mouseDown(const juce::MouseEvent& e)
{
    // Assigned outright, so a press that does not qualify also clears an earlier one. The position
    // is left to mouseUp, which tests it before a seek.
    armed = isPlainLeftPress(e) && holdsResult && !rendering && dragAvailable;
}

void WaveformDisplay::mouseDrag(const juce::MouseEvent& e)
{
    if (!canDragOrSeek() || !hasMovedIntoDrag(e))
        return;
    // Cleared before the listeners are called, which also keeps the release at the end of the drag
    // from counting as a seek.
    armed = false; // one drag per press
    listeners.call([this](Listener& l) { l.resultDragStarted(this); });
}

void WaveformDisplay::mouseUp(const juce::MouseEvent& e)
{
    const auto area = getWaveArea();
    // Decided before `armed` is cleared, because canDragOrSeek reads it.
    const bool seek = canDragOrSeek() && area.contains(e.position);
    armed = false;
    if (seek)
    {
        // With the area at x = 8 and 490 px wide, a click at x = 253 asks for 0.5. The playhead
        // itself moves only when setPlayhead is called.
        const float fraction = std::clamp((e.position.x - area.getX()) / std::max(area.getWidth(), 1.0f), 0.0f, 1.0f);
        listeners.call([fraction](Listener& l) { l.resultSeekRequested(fraction); });
    }
}
} // namespace orvo::ui
