/*
 * Shows one audio source as a waveform panel and lets the user mark regions on it. The owner
 * pushes state in through the setters; clicks, drops and finished edits go out through the
 * listeners, and loading and playback are left to them. Regions are stored as fractions of the
 * source, but every mouse edit is worked out in whole samples and converted back by storeRegion.
 * The button states are derived, so code that changes the source, playback or region state calls
 * refreshButtons and then repaint. With no source the panel shows a drop prompt, and a click opens
 * the file chooser.
 */
#include "ui/DropZone.h"

#include "analysis/AudioFileLoader.h"
#include "files/FileChoosers.h"
#include "model/Units.h"
#include "ui/TXLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvo::ui
{
namespace
{
// Fills the unused region slots and is also the answer of getRegion for an index without a region.
constexpr DropZone::Region wholeSource { 0.0f, 1.0f };

// A region shorter than 0.3 % of the source is a click, not a region.
constexpr int minimumRegionPerMille = 3;

// The fraction of a source of n samples that reads back as `sample`: through floor(n x f) for a
// start, through ceil(n x f) for an end. The float nearest to sample / n is at most one step
// off; a float cannot tell apart every sample of a source longer than 2^24 samples, where the
// nearest one is taken.
float fractionOfSample(int sample, int n, bool isEnd) noexcept
{
    // These two exits also cover n <= 0, so the division below never sees a zero length.
    if (sample <= 0)
        return 0.0f;
    if (sample >= n)
        return 1.0f;
    const auto readBack = [n, isEnd](float f)
    {
        const double x = static_cast<double>(n) * static_cast<double>(f);
        return isEnd ? std::ceil(x) : std::floor(x);
    };
    // Rounding to float can land on the wrong side of a sample. For sample 3 of 10 the nearest
    // float is slightly above 0.3: as a start floor gives 3, but as an end ceil gives 4, so the
    // value moves one float down and reads back as 3.
    auto f = static_cast<float>(static_cast<double>(sample) / static_cast<double>(n));
    if (readBack(f) < sample)
        f = std::nextafter(f, 1.0f);
    else if (readBack(f) > sample)
        f = std::nextafter(f, 0.0f);
    return f;
}

// Where the thumbnail and the regions go in a panel of w x h: below the header and the name
// rows, between the side margins.
juce::Rectangle<float> computeWaveformArea(int w, int h) noexcept
{
    // The 20 is the frame inset of 2 plus a margin of 8, at top and bottom, as in paintSourceView;
    // the two must change together. For h = 200: t = 180, header 34, rows 32, so the area starts
    // at y = 88 and is 90 high. Its bottom at 178 leaves room for the footer. In a low panel the
    // header takes its share first, then the rows, and the waveform shrinks to zero rather than
    // going negative.
    const int t = std::max(h - 20, 0);
    const int header = std::min(t, 34);
    const int rows = std::min(t - header, 32);
    return { 18.0f, static_cast<float>(10 + header + rows + 12), static_cast<float>(std::max(w - 36, 0)),
             static_cast<float>(std::max(t - header - rows - 24, 0)) };
}

// The one test behind both the drag highlight and the drop, so that a drag is not offered for
// files that the drop would then refuse.
bool isAcceptableDrop(const juce::String& text)
{
    const auto file = fileUrlToPath(text);
    return hasSourceFileExtension(file) && isRegularFile(file);
}

juce::Font titleFont()
{
    auto font = txFont(TXPalette::headerFontSize, true);
    font.setExtraKerningFactor(TXPalette::headerKerning);
    return font;
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
              juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, box, justification, true);
}

// Draws "1" and the title from the left of the row and returns the x where the title ends.
float drawStepTitle(juce::Graphics& g, juce::Rectangle<float> row, float titleWidth)
{
    // row is a copy, so the caller's rectangle does not shrink; paintEmptyView uses the returned x
    // to advance its own.
    drawText(g, "1", row.removeFromLeft(std::min(row.getWidth(), 14.0f)), txFont(TXPalette::headerFontSize, true),
             TXPalette::accent);
    const auto title = row.removeFromLeft(std::min(row.getWidth(), titleWidth));
    drawText(g, "SOURCE DNA", title, titleFont(), TXPalette::textPrimary);
    return title.getRight();
}

// One colour serves both parts: faint at fillAlpha (0 to 255) for the background, at full strength
// for the text.
void drawBadge(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, juce::Colour colour,
               juce::uint8 fillAlpha)
{
    g.setColour(colour.withAlpha(fillAlpha));
    g.fillRoundedRectangle(box, 6.0f);
    drawText(g, text, box, txFont(10.0f), colour, juce::Justification::centred);
}
} // namespace

// Accepts a plain absolute path or a file: URL, with spaces around it or in one pair of matching
// quotes. Anything else, such as a relative path or empty text, gives an empty File, because
// juce::File must not be built from a relative path.
juce::File fileUrlToPath(const juce::String& text)
{
    auto name = text.trim();
    const auto first = name[0];
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (name.length() >= 2 && (first == '"' || first == '\'') && name.getLastCharacter() == first)
        name = name.substring(1, name.length() - 1);
    if (name.startsWithIgnoreCase("file:"))
        return juce::URL("file:" + name.substring(5)).getLocalFile(); // the framework knows the lower-case scheme only
    return juce::File::isAbsolutePath(name) ? juce::File(name) : juce::File();
}

// Looks at the name only; the file need not exist, unlike in isAcceptableDrop.
bool isSupportedAudioFile(const juce::String& text)
{
    return hasSourceFileExtension(fileUrlToPath(text));
}

// --------------------------------------------------------------------------------------------
// The thumbnail is made on the first source only: its cache starts a thread of its own.
struct DropZone::Thumbnail
{
    // levels keeps references to cache and formats, so both have to be declared before it: they
    // are then built first and destroyed last.
    juce::AudioThumbnailCache cache { 1 };
    juce::AudioFormatManager formats; // none registered: the thumbnail is always fed from memory
    juce::AudioThumbnail levels { 512, formats, cache };
    // Zero means that nothing was ever built. setSourceAudio relies on this to build once even if
    // the first source is null and compares equal to the initial state.
    int builds = 0;

    void build(const juce::AudioBuffer<float>& audio, double rate)
    {
        // The rate only sets the length in seconds. The panel draws from 0 to the total length, so
        // the fallback rate still shows the whole source.
        levels.reset(audio.getNumChannels(), isUsableRate(rate) ? rate : 44100.0, audio.getNumSamples());
        if (audio.getNumSamples() > 0)
            levels.addBlock(0, audio, 0, audio.getNumSamples());
        ++builds;
    }
};

DropZone::DropZone()
{
    regions.fill(wholeSource);

    playButton.setColour(juce::TextButton::buttonColourId, TXPalette::accent);
    for (auto* button : { &stopButton, &loopButton, &addRegionButton, &deleteButton, &clearButton })
        button->setColour(juce::TextButton::buttonColourId, TXPalette::panelFill);
    loopButton.setClickingTogglesState(true);

    playButton.onClick = [this] { listeners.call([](Listener& l) { l.playSourceRequested(); }); };
    stopButton.onClick = [this] { listeners.call([](Listener& l) { l.stopSourceRequested(); }); };
    // The button has already toggled itself at this point. loopEnabled is the state that counts,
    // and refreshButtons writes it back to the button before the listeners hear of it.
    loopButton.onClick = [this]
    {
        loopEnabled = !loopEnabled;
        refreshButtons();
        listeners.call([this](Listener& l) { l.sourceLoopChanged(loopEnabled); });
    };
    addRegionButton.onClick = [this] { addRegion(); };
    deleteButton.onClick = [this] { deleteSelectedRegion(true); };
    clearButton.onClick = [this]
    {
        clearRegions();
        refreshButtons();
        repaint();
        reportRegionsChanged();
    };

    for (auto* button : { &playButton, &stopButton, &loopButton, &addRegionButton, &deleteButton, &clearButton })
        addAndMakeVisible(button);
    refreshButtons();
}

// Defaulted here because Thumbnail is a complete type only in this file, and destroying its owner
// needs the full type.
DropZone::~DropZone() = default;

// --------------------------------------------------------------------------------------------
void DropZone::setSourceAudio(std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate, bool keepRegions)
{
    if (thumbnail == nullptr)
        thumbnail = std::make_unique<Thumbnail>();
    // Must run before sourceAudio and sampleRate are overwritten below. Buffers are compared by
    // pointer, so passing the same buffer again at the same rate keeps the existing thumbnail.
    if (audio != sourceAudio || rate != sampleRate || thumbnail->builds == 0)
    {
        const juce::AudioBuffer<float> none;
        thumbnail->build(audio != nullptr ? *audio : none, rate);
    }

    sourceAudio = std::move(audio);
    sampleRate = rate;
    numSamples = sourceAudio != nullptr ? sourceAudio->getNumSamples() : 0;
    hasSource = true;
    analysing = false;
    statusText.clear();
    sourcePlaying = false;
    playhead = 0.0f;
    // Kept regions hold their fractions, so on a source of another length they cover other
    // samples. If regions exist but none was selected, the limit turns -1 into 0 and the first one
    // becomes selected.
    if (!keepRegions)
        clearRegions();
    else
        selectedRegion = regionCount > 0 ? juce::jlimit(0, regionCount - 1, selectedRegion) : -1;
    refreshButtons();
    repaint();
}

void DropZone::setSourceInfo(const juce::String& name, double seconds, const juce::String& info)
{
    sourceName = name;
    durationSeconds = seconds;
    infoText = info;
    repaint();
}

// hasSource stays as it is: either view can show the analysing state, and an existing source
// remains visible with its play and edit buttons disabled.
void DropZone::setAnalyzing()
{
    analysing = true;
    statusText.clear();
    refreshButtons();
    repaint();
}

void DropZone::setStatusText(const juce::String& text)
{
    statusText = text;
    repaint();
}

// Clearing hasSource switches to the empty view, which shows the message, and makes the next click
// open the chooser. The audio and the regions are not released here; clearSource does that.
void DropZone::setLoadError(const juce::String& message)
{
    statusText = message;
    hasSource = false;
    analysing = false;
    refreshButtons();
    repaint();
}

void DropZone::clearSource()
{
    hasSource = false;
    analysing = false;
    sourceName.clear();
    infoText.clear();
    statusText.clear();
    durationSeconds = 0.0;
    numSamples = 0;
    sourceAudio.reset();
    sourcePlaying = false;
    loopEnabled = false;
    playhead = 0.0f;
    clearRegions();
    hoverRegion = -1;
    hoverIsStart = false;
    // Only the levels are emptied. The object stays, so the next source reuses its cache and
    // thread.
    if (thumbnail != nullptr)
        thumbnail->levels.clear();
    refreshButtons();
    repaint();
}

void DropZone::setSourcePlaying(bool playing)
{
    sourcePlaying = playing;
    refreshButtons();
    repaint();
}

void DropZone::setPlayhead(float position)
{
    playhead = clampUnit(position);
    repaint();
}

// Takes the list in the order given, without sorting, and tells no listener, so an owner can call
// it in answer to regionsChanged without starting a loop. The selection is limited to the regions
// there are: with count 3, selected 7 becomes 2.
void DropZone::setRegions(const RegionList& newRegions, int count, int selected)
{
    regions = newRegions;
    regionCount = juce::jlimit(0, maxRegions, count);
    // A drag in progress refers to the old list and must not write into the new one.
    endRegionEdit();
    selectedRegion = regionCount > 0 ? juce::jlimit(0, regionCount - 1, selected) : -1;
    refreshButtons();
    repaint();
}

// Derives the look of every button from the members and changes none of them, so it can be called
// at any time, also repeatedly.
void DropZone::refreshButtons()
{
    const bool idle = hasSource && !analysing;
    const bool regionSelected = hasSelectedRegion();
    for (auto* button : { &playButton, &stopButton, &loopButton, &addRegionButton, &deleteButton, &clearButton })
        button->setVisible(hasSource);

    playButton.setButtonText(regionSelected ? "Play Region" : "Play Source");
    playButton.setEnabled(idle);
    // Not tied to idle, so playback can still be stopped while an analysis runs.
    stopButton.setEnabled(hasSource && sourcePlaying);
    stopButton.setColour(juce::TextButton::buttonColourId, sourcePlaying ? TXPalette::accentDeep : TXPalette::panelFill);
    // Without dontSendNotification the update would be announced as if the user had operated the
    // button.
    loopButton.setToggleState(loopEnabled, juce::dontSendNotification);
    loopButton.setColour(juce::TextButton::buttonColourId, loopEnabled ? TXPalette::accent : TXPalette::panelFill);
    loopButton.setEnabled(idle);
    addRegionButton.setEnabled(idle && regionCount < maxRegions);
    deleteButton.setEnabled(idle && regionSelected);
    clearButton.setEnabled(idle && regionCount > 0);
}

// --------------------------------------------------------------------------------------------
DropZone::Region DropZone::getRegion(int i) const noexcept
{
    return i >= 0 && i < regionCount ? regions[static_cast<size_t>(i)] : wholeSource;
}

// Start rounds down and end rounds up, the counterpart of storeRegion: 0.25 to 0.5 of 1001 samples
// gives 250 to 501, the end being exclusive. For an index without a region the two return 0 and
// numSamples, so -1 stands for the whole source.
int DropZone::regionStartSample(int i) const noexcept
{
    if (i < 0 || i >= regionCount || numSamples <= 0)
        return 0;
    const double start = std::floor(numSamples * static_cast<double>(clampUnit(regions[static_cast<size_t>(i)][0])));
    return static_cast<int>(start);
}

int DropZone::regionEndSample(int i) const noexcept
{
    if (i < 0 || i >= regionCount || numSamples <= 0)
        return numSamples;
    const double end = std::ceil(numSamples * static_cast<double>(clampUnit(regions[static_cast<size_t>(i)][1])));
    // Keeps the length from going negative when a list from setRegions holds an end before its
    // start.
    return std::max(static_cast<int>(end), regionStartSample(i));
}

juce::String DropZone::getFooterText() const
{
    auto text = sourceName;
    if (infoText.isNotEmpty())
        text << " | " << infoText;
    if (durationSeconds > 0.0)
        text << " | " << juce::String(durationSeconds, 1) << "s";
    // Lengths are added region by region, so overlapping parts count twice. At 44100 Hz a single
    // region of 22050 samples adds " | 1 Region 0.50s".
    if (regionCount > 0 && sampleRate > 0.0)
    {
        double total = 0.0;
        for (int i = 0; i < regionCount; ++i)
            total += (regionEndSample(i) - regionStartSample(i)) / sampleRate;
        text << " | " << regionCount << " Region" << (regionCount == 1 ? " " : "s ") << juce::String(total, 2) << "s";
    }
    return text;
}

juce::Rectangle<float> DropZone::getWaveformArea() const noexcept
{
    return computeWaveformArea(getWidth(), getHeight());
}

bool DropZone::hasThumbnail() const
{
    return hasSource && thumbnail != nullptr && thumbnail->levels.getNumSamplesFinished() > 0;
}

int DropZone::getThumbnailBuildCount() const noexcept
{
    return thumbnail != nullptr ? thumbnail->builds : 0;
}

// --------------------------------------------------------------------------------------------
float DropZone::xToPosition(float x) const noexcept
{
    const auto area = getWaveformArea();
    // Avoids a division by zero in a very narrow panel. Otherwise the result is limited to 0..1,
    // so a drag that leaves the waveform holds at its edge.
    if (area.getWidth() <= 1.0f)
        return 0.0f;
    return juce::jlimit(0.0f, 1.0f, (x - area.getX()) / area.getWidth());
}

DropZone::Handle DropZone::handleAt(float p) const noexcept
{
    // The reach is 7 pixels, but at least 0.6 % of the width: 0.01 for a width of 700, and 0.006,
    // or 8.4 pixels, for 1400.
    const float tolerance = std::max(7.0f / std::max(getWaveformArea().getWidth(), 1.0f), 0.006f);
    for (int edge = 0; edge < 2; ++edge) // every start edge before any end edge
        for (int i = regionCount - 1; i >= 0; --i)
            if (std::abs(p - regions[static_cast<size_t>(i)][static_cast<size_t>(edge)]) <= tolerance)
                return { i, edge == 0 };
    return {};
}

int DropZone::regionAt(float p) const noexcept
{
    for (int i = regionCount - 1; i >= 0; --i)
        if (regions[static_cast<size_t>(i)][0] <= p && p <= regions[static_cast<size_t>(i)][1])
            return i;
    return -1;
}

bool DropZone::isInsideWaveform(juce::Point<float> point) const noexcept
{
    const auto area = getWaveformArea();
    return area.getX() <= point.x && point.x < area.getRight() && area.getY() <= point.y && point.y < area.getBottom();
}

// --------------------------------------------------------------------------------------------
int DropZone::sampleAt(float position) const noexcept
{
    // Rounds to a boundary between samples rather than to a sample index: position 1 gives
    // numSamples, which is valid as an exclusive end.
    return juce::roundToInt(static_cast<double>(clampUnit(position)) * numSamples);
}

int DropZone::minimumRegionSamples() const noexcept
{
    // Rounds up in whole numbers: 44100 samples give (132300 + 999) / 1000 = 133. The product is
    // 64-bit because three times the length of a very long source would overflow an int. The
    // result is at least 1, so an empty region never passes as long enough.
    const auto perMille = (static_cast<int64_t>(numSamples) * minimumRegionPerMille + 999) / 1000;
    return std::max(1, static_cast<int>(perMille));
}

void DropZone::storeRegion(int i, int startSample, int endSample) noexcept
{
    regions[static_cast<size_t>(i)] = { fractionOfSample(startSample, numSamples, false),
                                        fractionOfSample(endSample, numSamples, true) };
}

// Adds an empty region in the last slot and selects it; sorting waits until dragRegion finds it
// long enough. If all slots are taken it selects the last region and starts no drag.
bool DropZone::beginNewRegion(float position)
{
    if (regionCount >= maxRegions)
    {
        dragMode = DragMode::none;
        selectedRegion = regionCount - 1;
        return false;
    }
    dragAnchor = sampleAt(position);
    storeRegion(regionCount, dragAnchor, dragAnchor);
    selectedRegion = regionCount++;
    dragMode = DragMode::drawing;
    refreshButtons();
    repaint();
    return true;
}

// Applies one mouse position to the selected region. Each step starts from the anchor and the
// origins taken at the press, not from the previous step, so rounding does not add up during a
// long drag. Listeners hear of it once, at the end of the drag or when the region is removed.
void DropZone::dragRegion(float position, bool final)
{
    if (!hasSelectedRegion())
        return;
    const int p = sampleAt(position);
    const int minimum = minimumRegionSamples();
    int start = dragStartOrigin, end = dragEndOrigin;
    switch (dragMode)
    {
        case DragMode::drawing:
            // Uses the anchor alone, so drawing works in both directions and the origins, which
            // beginNewRegion leaves unset, play no part.
            start = std::min(p, dragAnchor);
            end = std::max(p, dragAnchor);
            break;
        case DragMode::moving:
            // Keeps the grabbed point under the mouse and the length fixed. With 1000 samples,
            // region 200 to 300 and anchor 250, p = 980 asks for 930 and is held at 900, giving
            // 900 to 1000; p = 10 asks for -40 and gives 0 to 100.
            start = std::max(std::min(p - dragAnchor + dragStartOrigin, numSamples - (dragEndOrigin - dragStartOrigin)), 0);
            end = start + (dragEndOrigin - dragStartOrigin);
            break;
        case DragMode::startEdge:
            // The edge stops at the minimum length instead of crossing the other one: with the end
            // at 300 and a minimum of 3, p = 299 gives 297.
            start = std::max(std::min(p, dragEndOrigin - minimum), 0);
            break;
        case DragMode::endEdge:
            end = std::min(std::max(p, dragStartOrigin + minimum), numSamples);
            break;
        case DragMode::none:
            return;
    }

    const bool drawing = dragMode == DragMode::drawing;
    storeRegion(selectedRegion, start, end);
    bool removed = false;
    if (end - start >= minimum)
    {
        // May move the region to another slot in mid-drag; selectedRegion follows it, so the next
        // step writes to the right one.
        sortRegions();
    }
    else if (final || !drawing)
    {
        // Too short to keep. A region being drawn stays visible however narrow until the
        // button goes up; any other edit ends here, so the rest of the drag cannot reach
        // another region.
        deleteSelectedRegion(false);
        removed = true;
    }
    refreshButtons();
    repaint();
    // A plain click on a region ends here too, with final set, so listeners also learn of the new
    // selection.
    if (final || removed)
        reportRegionsChanged();
}

// Orders the regions by start and keeps the same region selected. With starts 0.5 and 0.2 and
// region 0 selected, order becomes 1, 0 and the selection moves to 1. Regions with equal starts
// keep their order.
void DropZone::sortRegions()
{
    if (regionCount < 2)
        return;
    std::array<int, maxRegions> order {};
    std::iota(order.begin(), order.end(), 0);
    const auto startOf = [this](int i) { return clampUnit(regions[static_cast<size_t>(i)][0]); };
    std::stable_sort(order.begin(), order.begin() + regionCount, [&](int a, int b) { return startOf(a) < startOf(b); });

    auto sorted = regions;
    int selected = selectedRegion;
    for (int k = 0; k < regionCount; ++k)
    {
        sorted[static_cast<size_t>(k)] = regions[static_cast<size_t>(order[static_cast<size_t>(k)])];
        if (order[static_cast<size_t>(k)] == selectedRegion)
            selected = k;
    }
    regions = sorted;
    selectedRegion = selected;
}

// Closes the gap and resets the freed slot. The selection stays at its index, which now holds the
// next region, or steps back if the last one went: deleting index 2 of 3 selects 1. With notify
// false the caller reports the change itself.
void DropZone::deleteSelectedRegion(bool notify)
{
    if (!hasSelectedRegion())
        return;
    std::move(regions.begin() + selectedRegion + 1, regions.begin() + regionCount, regions.begin() + selectedRegion);
    regions[static_cast<size_t>(--regionCount)] = wholeSource;
    selectedRegion = regionCount > 0 ? std::min(selectedRegion, regionCount - 1) : -1;
    endRegionEdit(); // a drag of the deleted region must not carry on into its neighbour
    refreshButtons();
    repaint();
    if (notify)
        reportRegionsChanged();
}

// Places a region without the mouse: beside the selection, else after the last region, else at
// 0.08 to 0.24.
void DropZone::addRegion()
{
    if (!hasSource || !hasSamples() || regionCount >= maxRegions)
        return;
    float width = 0.16f, start = 0.08f;
    if (hasSelectedRegion())
    {
        const auto [s, e] = regions[static_cast<size_t>(selectedRegion)];
        width = juce::jlimit(0.06f, 0.22f, e - s);
        // The cap at 0.94 can push the start back into the selection. For a selection of 0.7 to
        // 0.9 the width is 0.2 and the start min(0.925, 0.74) = 0.74, so the region goes before
        // it, at 0.475 to 0.675. If that side has no room either, the capped place is used and the
        // two overlap.
        start = std::min(e + 0.025f, 0.94f - width);
        if (start <= e && s > width + 0.025f) // no room after the selection: before it
            start = s - width - 0.025f;
    }
    else if (regionCount > 0)
    {
        start = std::min(regions[static_cast<size_t>(regionCount - 1)][1] + 0.025f, 0.78f);
    }

    const int first = sampleAt(juce::jlimit(0.0f, 0.98f, start));
    const int last = sampleAt(juce::jlimit(0.02f, 1.0f, start + width));
    if (last - first < minimumRegionSamples())
        return; // a source of a few samples has no room for it
    storeRegion(regionCount, first, last);
    selectedRegion = regionCount++;
    sortRegions();
    refreshButtons();
    repaint();
    reportRegionsChanged();
}

void DropZone::reportRegionsChanged()
{
    listeners.call([](Listener& l) { l.regionsChanged(); });
}

// With the mode at none, mouseDrag and mouseUp ignore the rest of the gesture until the next
// press.
void DropZone::endRegionEdit() noexcept
{
    dragMode = DragMode::none;
}

// Changes the state only. Callers refresh, repaint and, where the user asked for it, report.
void DropZone::clearRegions()
{
    regions.fill(wholeSource);
    regionCount = 0;
    selectedRegion = -1;
    endRegionEdit();
}

// --------------------------------------------------------------------------------------------
void DropZone::mouseMove(const juce::MouseEvent& e)
{
    Handle hovered;
    if (hasSource && isInsideWaveform(e.position))
        hovered = handleAt(xToPosition(e.position.x));
    // Mouse moves arrive in quick succession, so the panel is repainted only when another handle,
    // or none, is under the pointer.
    if (hovered.region == hoverRegion && hovered.isStart == hoverIsStart)
        return;
    hoverRegion = hovered.region;
    hoverIsStart = hovered.isStart;
    setMouseCursor(hoverRegion >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DropZone::mouseExit(const juce::MouseEvent&)
{
    if (hoverRegion < 0)
        return;
    hoverRegion = -1;
    hoverIsStart = false;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    repaint();
}

void DropZone::mouseDown(const juce::MouseEvent& e)
{
    if (!hasSource)
    {
        openChooser();
        return;
    }
    if (!hasSamples() || !isInsideWaveform(e.position))
        return;

    const float p = xToPosition(e.position.x);
    dragAnchor = sampleAt(p);
    if (e.mods.isRightButtonDown())
    {
        const int region = regionAt(p);
        // The right button prefers the region under the pointer to a nearby handle, so it deletes
        // what was clicked; a handle counts only outside all regions. The left button below
        // prefers the handle, since edges also lie within reach from inside a region.
        selectedRegion = region >= 0 ? region : handleAt(p).region;
        deleteSelectedRegion(true);
        return;
    }

    const auto handle = handleAt(p);
    const int region = regionAt(p);
    if (handle.region < 0 && region < 0)
    {
        beginNewRegion(p);
    }
    else
    {
        selectedRegion = handle.region >= 0 ? handle.region : region;
        dragMode = handle.region < 0 ? DragMode::moving : handle.isStart ? DragMode::startEdge : DragMode::endEdge;
        // The fixed base of the whole drag, in samples; dragRegion works out each new position
        // from it.
        dragStartOrigin = regionStartSample(selectedRegion);
        dragEndOrigin = regionEndSample(selectedRegion);
    }
    refreshButtons();
    repaint();
}

void DropZone::mouseDrag(const juce::MouseEvent& e)
{
    if (dragMode != DragMode::none)
        dragRegion(xToPosition(e.position.x), false);
}

void DropZone::mouseUp(const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none)
        return;
    // The release position is applied as well, so the region ends where the button went up even if
    // no drag event came from there.
    dragRegion(xToPosition(e.position.x), true);
    endRegionEdit();
}

// --------------------------------------------------------------------------------------------
bool DropZone::isInterestedInFileDrag(const juce::StringArray& files)
{
    return std::any_of(files.begin(), files.end(), isAcceptableDrop);
}

void DropZone::fileDragEnter(const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void DropZone::fileDragExit(const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void DropZone::filesDropped(const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();
    // Of several files the first acceptable one is taken and the others are ignored. The panel
    // only passes it on; what it shows changes when the owner calls the setters.
    const auto accepted = std::find_if(files.begin(), files.end(), isAcceptableDrop);
    if (accepted == files.end())
        return;
    const auto file = fileUrlToPath(*accepted);
    listeners.call([&file](Listener& l) { l.sourceFileChosen(file); });
}

// The panel owns its chooser, so that a window closed while the chooser is open takes the
// chooser with it: left to itself, the framework's own dialog would stay modal over the
// plug-in's windows and be deleted once more when the framework shuts down.
void DropZone::openChooser()
{
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    // Replaces, and so deletes, a chooser left from an earlier click.
    chooser = std::make_unique<juce::FileChooser>(chooserTitle, desktop.isDirectory() ? desktop : juce::File(),
                                                  sourceFilePatterns());
    launchChooser(*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                  [zone = juce::Component::SafePointer<DropZone>(this)](const juce::FileChooser& finished)
                  {
                      if (zone != nullptr)
                          zone->chooserFinished(finished);
                  });
}

// The chooser is deleted here, in its own completion, which touches it no more afterwards.
void DropZone::chooserFinished(const juce::FileChooser& finished)
{
    // Has to be read before the reset, since finished refers to the chooser that the next line
    // deletes. A cancelled dialog gives an empty File.
    const auto file = finished.getResult();
    chooser.reset();
    if (file != juce::File() && file.existsAsFile())
        listeners.call([&file](Listener& l) { l.sourceFileChosen(file); });
}

// --------------------------------------------------------------------------------------------
void DropZone::resized()
{
    auto area = getLocalBounds().reduced(12, 10);
    const int rowHeight = std::min(area.getHeight(), 30);
    area.removeFromRight(std::min(area.getWidth(), 280)); // left free
    auto row = area.removeFromRight(std::min(area.getWidth(), 500)).withHeight(rowHeight);
    // Listed from right to left, so on screen Play stands first and Clear last. The widths add up
    // to 466 of the 500 available. In a narrow panel the later entries lose out: at a width of 700
    // the row is 396, the first five take 362, and Play gets 34, or 28 after its margin.
    const std::pair<juce::TextButton*, int> slots[] { { &clearButton, 86 }, { &deleteButton, 70 }, { &addRegionButton, 82 },
                                                      { &loopButton, 62 },  { &stopButton, 62 },   { &playButton, 104 } };
    for (const auto& [button, width] : slots)
        button->setBounds(row.removeFromRight(std::min(width, row.getWidth())).reduced(3));
}

void DropZone::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> frame(2.0f, 2.0f, static_cast<float>(std::max(getWidth() - 4, 0)),
                                       static_cast<float>(std::max(getHeight() - 4, 0)));
    g.setColour(dragHover ? TXPalette::controlFill.brighter(0.1f) : TXPalette::controlFill);
    g.fillRoundedRectangle(frame, 8.0f);
    g.setColour(dragHover ? TXPalette::accent : TXPalette::outline);
    g.drawRoundedRectangle(frame, 8.0f, dragHover ? 2.0f : 1.0f);

    if (hasSource)
        paintSourceView(g, frame);
    else
        paintEmptyView(g, frame);
}

void DropZone::paintSourceView(juce::Graphics& g, juce::Rectangle<float> b)
{
    const float x0 = b.getX() + 8.0f, y0 = b.getY() + 8.0f;
    const float w = std::max(b.getWidth() - 16.0f, 0.0f);
    // These heights repeat the sums of computeWaveformArea, which puts the waveform 12 pixels
    // below the two text rows.
    const float h = std::min(std::max(b.getHeight() - 16.0f, 0.0f), 34.0f);

    drawStepTitle(g, { x0, y0, w, h }, 110.0f);

    // The badge sits under the title, beside the name: the header row belongs to the buttons.
    const float rowsHeight = std::min(std::max(b.getHeight() - 16.0f - h, 0.0f), 32.0f);
    // At most 78 wide while analysing and 62 afterwards, so it ends well before the name, which
    // starts 150 from the left.
    const float badgeWidth = std::max(std::min(w, analysing ? 86.0f : 70.0f) - 8.0f, 0.0f);
    const float badgeHeight = std::max(h - 14.0f, 0.0f);
    drawBadge(g, { x0, y0 + h + (rowsHeight - badgeHeight) / 2.0f, badgeWidth, badgeHeight },
              analysing ? "ANALYZING" : "ANALYZED", analysing ? TXPalette::accent : TXPalette::success, 46);

    juce::Rectangle<float> rows(x0 + 150.0f, y0 + h, std::max(w - 150.0f, 0.0f), rowsHeight);
    drawText(g, sourceName, rows.removeFromTop(std::min(rowsHeight, 18.0f)), txFont(16.0f), TXPalette::textPrimary);
    drawText(g, statusText, rows, txFont(11.0f), statusText.isEmpty() ? TXPalette::textSecondary : TXPalette::accent);

    const auto area = getWaveformArea();
    if (thumbnail != nullptr)
    {
        // The cast picks the 0 to 255 overload of withAlpha; a plain int would be ambiguous
        // between that one and the float one.
        g.setColour(TXPalette::accent.withAlpha(static_cast<juce::uint8>(178)));
        thumbnail->levels.drawChannels(g, area.toNearestInt(), 0.0, thumbnail->levels.getTotalLength(), 1.0f);
    }
    paintRegions(g, area);
    paintPlayhead(g, area);

    // The footer takes the strip under the waveform (and under the region handles, which reach
    // 2 px below it), so that it is never drawn over the waveform.
    const float footerTop = area.getBottom() + 2.0f;
    // In a panel 200 high the footer starts at 180 and the frame ends at 198, which leaves 17 for
    // the text. In a very low panel the height is limited to 0 instead of turning negative.
    drawText(g, getFooterText(),
             { b.getX() + 16.0f, footerTop, std::max(b.getWidth() - 32.0f, 0.0f),
               juce::jlimit(0.0f, 20.0f, b.getBottom() - 1.0f - footerTop) },
             txFont(11.0f), TXPalette::textSecondary);
}

void DropZone::paintRegions(juce::Graphics& g, juce::Rectangle<float> area)
{
    for (int i = 0; i < regionCount; ++i)
    {
        const bool selected = i == selectedRegion;
        const auto colour = selected ? TXPalette::success : TXPalette::accent;
        const auto [start, end] = regions[static_cast<size_t>(i)];
        const float xs = area.getX() + area.getWidth() * start;
        const float xe = area.getX() + area.getWidth() * end;
        // At least one pixel wide, so that a region just begun, whose start and end are equal, can
        // be seen.
        const juce::Rectangle<float> box(xs, area.getY(), std::max(xe - xs, 1.0f), area.getHeight());

        g.setColour(colour.withAlpha(selected ? 0.2f : 0.11f));
        g.fillRoundedRectangle(box, 4.0f);
        const auto line = colour.withAlpha(selected ? 0.92f : 0.52f);
        g.setColour(line);
        g.drawRoundedRectangle(box, 4.0f, selected ? 1.6f : 1.0f);
        if (area.getHeight() > 0.0f)
            for (const float x : { xs, xe })
                g.fillRect(juce::Rectangle<float>(std::round(x), area.getY(), 1.0f, area.getHeight()));

        paintRegionHandle(g, area, xs, colour, hoverRegion == i && hoverIsStart);
        paintRegionHandle(g, area, xe, colour, hoverRegion == i && !hoverIsStart);

        const juce::Rectangle<float> label(xs + 6.0f, area.getY() + 6.0f, std::min(box.getWidth(), 74.0f),
                                           std::min(std::max(area.getHeight() - 12.0f, 0.0f), 18.0f));
        g.setColour(colour.withAlpha(selected ? 0.92f : 0.62f));
        g.fillRoundedRectangle(label, 5.0f);
        // The number is the place in the sorted list, so a region can change its number when it is
        // dragged past another.
        drawText(g, "REGION " + juce::String(i + 1), label, txFont(10.0f),
                 selected ? TXPalette::background : TXPalette::textPrimary, juce::Justification::centred);
    }
}

void DropZone::paintRegionHandle(juce::Graphics& g, juce::Rectangle<float> area, float x, juce::Colour colour,
                                 bool highlighted)
{
    // Drawing only: the reach for the mouse is set in handleAt and is wider than the grip.
    const float width = highlighted ? 10.0f : 5.0f;
    const juce::Rectangle<float> grip(x - width / 2.0f, area.getY() - 2.0f, width, area.getHeight() + 4.0f);
    g.setColour(colour.withAlpha(highlighted ? 0.35f : 0.16f));
    g.fillRoundedRectangle(grip, 3.0f);
    g.setColour(colour.withAlpha(highlighted ? 1.0f : 0.72f));
    g.drawRoundedRectangle(grip, 3.0f, highlighted ? 1.8f : 1.0f);
    if (!highlighted)
        return;
    const float centre = area.getCentreY();
    g.setColour(TXPalette::textPrimary.withAlpha(static_cast<juce::uint8>(242)));
    for (const float lineX : { x - 3.0f, x + 3.0f })
        g.drawLine(lineX, centre - 8.0f, lineX, centre + 8.0f, 1.0f);
}

void DropZone::paintPlayhead(juce::Graphics& g, juce::Rectangle<float> area)
{
    // At rest at the start there is nothing to show; a playhead stopped part of the way stays
    // visible.
    if (!sourcePlaying && playhead <= 0.0f)
        return;
    float position = playhead;
    if (hasSelectedRegion())
    {
        const auto [start, end] = regions[static_cast<size_t>(selectedRegion)];
        // playhead is a fraction of what is played, the selected region or else the whole source.
        // At 0.5 in a region from 0.2 to 0.6 the line stands at 0.4.
        position = start + (end - start) * playhead;
    }
    const float x = area.getX() + area.getWidth() * position;
    g.setColour(TXPalette::textPrimary.withAlpha(static_cast<juce::uint8>(230)));
    g.drawLine(x, area.getY(), x, area.getBottom(), 1.5f);
}

void DropZone::paintEmptyView(juce::Graphics& g, juce::Rectangle<float> b)
{
    const float x0 = b.getX() + 18.0f, y0 = b.getY() + 10.0f;
    const float w = std::max(b.getWidth() - 36.0f, 0.0f);
    const float h = std::min(std::max(b.getHeight() - 20.0f, 0.0f), 24.0f);

    juce::Rectangle<float> header(x0, y0, w, h);
    // Cuts off what drawStepTitle has used, at most 14 + 120 pixels, so the subtitle starts where
    // the title ends.
    header.removeFromLeft(drawStepTitle(g, header, 120.0f) - x0);
    const auto subtitle = header.removeFromLeft(std::min(header.getWidth(), 140.0f));
    drawText(g, "Analyze your sample", subtitle, txFont(TXPalette::subtitleFontSize), TXPalette::textMuted);
    if (analysing)
        drawBadge(g, { subtitle.getRight() + 4.0f, y0 + 5.0f, std::max(std::min(header.getWidth(), 86.0f) - 8.0f, 0.0f),
                       std::max(h - 10.0f, 0.0f) },
                  "ANALYZING", TXPalette::accent, 51);

    const juce::Rectangle<float> message(b.getX() + 20.0f, b.getY() + 20.0f, std::max(b.getWidth() - 40.0f, 0.0f),
                                         std::max(b.getHeight() - 40.0f, 0.0f));
    // Without a source a status text is shown as the reason of a failed load, in place of the list
    // of formats. A running analysis still takes the headline.
    const bool failed = statusText.isNotEmpty();
    drawText(g, analysing ? "ANALYZING SOURCE..." : failed ? "SOURCE LOAD FAILED" : "DRAG & DROP AUDIO HERE", message,
             txFont(16.0f), failed ? TXPalette::accent : TXPalette::textSecondary, juce::Justification::centred);
    drawText(g, failed ? statusText : "WAV, AIFF, FLAC, MP3 | Click to browse", message.translated(0.0f, 24.0f),
             txFont(11.0f), TXPalette::textSecondary, juce::Justification::centred);
}
} // namespace orvo::ui
