#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace orvo::ui
{
/** A dropped or typed file name as a file: surrounding blanks and one pair of enclosing quotes
    are removed, a "file:" URL (in any letter case) becomes its local file, and a path that is
    not absolute names no file. */
juce::File fileUrlToPath(const juce::String& text);

/** True when the name ends in an extension of the formats the loader reads. */
bool isSupportedAudioFile(const juce::String& text);

/** Step 1 of the window: takes the user's sample, dropped as a file or picked in a chooser that
    opens when the empty panel is clicked; shows it as a waveform thumbnail with its name, a
    status line, an analysis badge and a footer; and lets the user mark up to four regions of
    it with the mouse. It holds display state only: it never reads an audio file and never plays
    sound. Every action goes to the listeners; the editor pushes the source and its state back
    through the setters.

    Regions are fractions of the source's length, kept on whole samples of the loaded source:
    every edit made here puts both ends on a sample (clamped to the source) and never leaves a
    region shorter than the minimum, 0.3 % of the source and at least one sample. */
class DropZone : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A file was dropped or chosen. */
        virtual void sourceFileChosen(const juce::File& file) = 0;
        virtual void playSourceRequested() = 0;
        virtual void stopSourceRequested() = 0;
        /** The Loop toggle changed to `loop`. */
        virtual void sourceLoopChanged(bool loop) = 0;
        /** Regions were added, deleted or cleared, or a mouse edit of them ended. */
        virtual void regionsChanged() = 0;
    };

    static constexpr int maxRegions = 4;
    /** The title of every chooser that picks the source, the panel's and the menu's alike. */
    static constexpr const char* chooserTitle = "Choose a source audio file";
    using Region = std::array<float, 2>; // start, end
    using RegionList = std::array<Region, maxRegions>;

    DropZone();
    ~DropZone() override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** Shows the source view for this audio. The panel keeps the shared buffer rather than a
        copy, and draws the thumbnail anew only when another buffer or rate arrives (a repeated
        call after a re-analysis costs nothing). Without keepRegions the regions go. */
    void setSourceAudio(std::shared_ptr<const juce::AudioBuffer<float>> audio, double sampleRate, bool keepRegions);
    void setSourceInfo(const juce::String& name, double durationSeconds, const juce::String& info);
    /** The analysis runs: the badge says so and every button but Stop is disabled. */
    void setAnalyzing();
    void setStatusText(const juce::String& text);
    /** Back to the empty view showing why the load failed; the regions stay. */
    void setLoadError(const juce::String& message);
    /** Back to the empty view without regions; Loop turns off without a report. */
    void clearSource();
    void setSourcePlaying(bool playing);
    /** The audition position, 0..1 of the source or of the selected region. */
    void setPlayhead(float position);
    /** Takes the editor's regions as they are; the count is clamped to 0..4. Reports nothing. */
    void setRegions(const RegionList& newRegions, int count, int selected);
    void refreshButtons();

    int getRegionCount() const noexcept { return regionCount; }
    int getSelectedRegion() const noexcept { return selectedRegion; }
    /** {start, end} of region i, or {0, 1} for an index outside the used regions. */
    Region getRegion(int i) const noexcept;
    /** The first sample of region i: floor(length x start), within the source. */
    int regionStartSample(int i) const noexcept;
    /** The sample after region i: ceil(length x end), from its start to the source's end. */
    int regionEndSample(int i) const noexcept;
    int selectedRegionStartSample() const noexcept { return regionStartSample(selectedRegion); }
    int selectedRegionEndSample() const noexcept { return regionEndSample(selectedRegion); }

    /** What "+ Region" does: a new region beside the selected one (or after the last), selected
        and reported. Nothing without a source or with four regions. */
    void addRegion();
    /** Removes the selected region; the following one (or the new last one) is selected. A
        mouse edit in progress ends with it. */
    void deleteSelectedRegion(bool notify);

    // The display state, for the editor and for tests.
    bool isShowingSource() const noexcept { return hasSource; }
    bool isAnalysing() const noexcept { return analysing; }
    bool isFileDragOver() const noexcept { return dragHover; }
    bool isLoopEnabled() const noexcept { return loopEnabled; }
    bool isEditingRegion() const noexcept { return dragMode != DragMode::none; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    float getPlayhead() const noexcept { return playhead; }
    /** The region whose edge is under the pointer (-1 for none), and whether it is the start. */
    std::pair<int, bool> getHoveredHandle() const noexcept { return { hoverRegion, hoverIsStart }; }
    /** The footer line: name, info, duration and the regions' count and total length. */
    juce::String getFooterText() const;
    /** Where the thumbnail and the regions are drawn and edited, for the panel's current size. */
    juce::Rectangle<float> getWaveformArea() const noexcept;
    /** True once the thumbnail holds the current source's levels. */
    bool hasThumbnail() const;
    /** How often the thumbnail has been worked out from a source. */
    int getThumbnailBuildCount() const noexcept;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    juce::TextButton playButton { "Play Source" };
    juce::TextButton stopButton { "Stop" };
    juce::TextButton loopButton { "Loop" };
    juce::TextButton addRegionButton { "+ Region" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton clearButton { "Clear All" };

private:
    enum class DragMode
    {
        none,
        drawing,
        moving,
        startEdge,
        endEdge
    };
    struct Handle
    {
        int region = -1;
        bool isStart = false;
    };
    struct Thumbnail;

    // Mouse geometry, in fractions of the source along the waveform area.
    float xToPosition(float x) const noexcept;
    Handle handleAt(float position) const noexcept;
    int regionAt(float position) const noexcept;
    bool isInsideWaveform(juce::Point<float> point) const noexcept;

    // Region edits. Ends are worked out in samples, then stored as the fractions that read back
    // as those samples.
    bool hasSamples() const noexcept { return numSamples > 0; }
    int sampleAt(float position) const noexcept;
    int minimumRegionSamples() const noexcept;
    void storeRegion(int i, int startSample, int endSample) noexcept;
    bool beginNewRegion(float position);
    void dragRegion(float position, bool final);
    void sortRegions();
    void endRegionEdit() noexcept;
    void reportRegionsChanged();
    void clearRegions();
    bool hasSelectedRegion() const noexcept { return selectedRegion >= 0 && selectedRegion < regionCount; }
    void openChooser();
    void chooserFinished(const juce::FileChooser& finished);

    void paintSourceView(juce::Graphics&, juce::Rectangle<float> frame);
    void paintEmptyView(juce::Graphics&, juce::Rectangle<float> frame);
    void paintRegions(juce::Graphics&, juce::Rectangle<float> area);
    void paintRegionHandle(juce::Graphics&, juce::Rectangle<float> area, float x, juce::Colour colour,
                           bool highlighted);
    void paintPlayhead(juce::Graphics&, juce::Rectangle<float> area);

    bool dragHover = false;
    bool hasSource = false;
    bool analysing = false;
    juce::String sourceName;
    juce::String infoText;
    juce::String statusText;
    double durationSeconds = 0.0;
    double sampleRate = 44100.0;
    int numSamples = 0;
    std::shared_ptr<const juce::AudioBuffer<float>> sourceAudio;
    std::unique_ptr<Thumbnail> thumbnail;
    std::unique_ptr<juce::FileChooser> chooser;

    bool sourcePlaying = false;
    bool loopEnabled = false;
    float playhead = 0.0f;

    DragMode dragMode = DragMode::none;
    // The press that began the edit and the region's ends at that moment, in samples.
    int dragAnchor = 0;
    int dragStartOrigin = 0;
    int dragEndOrigin = 0;
    RegionList regions {};
    int regionCount = 0;
    int selectedRegion = -1;
    int hoverRegion = -1;
    bool hoverIsStart = false;

    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
