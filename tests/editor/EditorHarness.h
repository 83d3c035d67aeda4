#pragma once

// A processor and its editor window as a host shows them, for the editor's tests: the window
// on the test display, the user's folders in a temporary folder, a render engine with stand-in
// pipelines, a quick stand-in for the source analysis, and what the host hears.
#include "editor/TessaryEditor.h"
#include "tests/render/EngineHarness.h"
#include "tests/support/StateBytes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvo::test
{
/** Analysis records of any source without analysing it: a kick in A minor, its length and rate. */
AnalysisRecords quickAnalysis(const juce::AudioBuffer<float>& source, double sampleRate);

/** What the host hears from a processor: every value change, gesture begin and end per
    parameter index, and the notices that state it cannot see changed. */
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum Kind
        {
            begin,
            change,
            end
        } kind;
        int index;
        float value;
    };

    explicit HostRecorder(juce::AudioProcessor& processor);
    ~HostRecorder() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    /** The events of one parameter, by its ID. */
    std::vector<Event> eventsOf(const juce::String& id) const;
    int count(Event::Kind kind) const;
    /** Every parameter that had a gesture or a value change. */
    std::vector<juce::String> touchedIds() const;
    void clear();

    int nonParameterChanges = 0;

private:
    juce::AudioProcessor& processor;
    std::vector<Event> events;
};

/** How a harness sets up its processor and window. */
struct HarnessOptions
{
    int width = TessaryEditor::initialWidth;
    int height = TessaryEditor::initialHeight;
    /** The plug-in's own analysis and pipelines instead of the quick stand-ins. */
    bool realRendering = false;
    /** A plug-in state the processor loads before the window opens, as a host reopening a
        project does; none when empty. */
    juce::MemoryBlock state;
};

/** A processor (with the quick analysis) and its editor in a real top-level window at a size. The
    editor's render engine renders with the fake pipelines of `renders` on one candidate thread.
    Every member is public: tests reach the editor, its main view and the processor directly. */
class EditorHarness
{
public:
    explicit EditorHarness(int width = TessaryEditor::initialWidth, int height = TessaryEditor::initialHeight);
    explicit EditorHarness(HarnessOptions options);
    ~EditorHarness();
    EditorHarness(const EditorHarness&) = delete;
    EditorHarness& operator=(const EditorHarness&) = delete;

    TessaryEditor& editor() { return *window; }
    ui::MainView& view() { return window->getMainView(); }

    /** The parameter of an ID; the test fails when there is none. */
    juce::RangedAudioParameter& parameter(const juce::String& id);
    float plainValue(const juce::String& id);
    /** A host's automation: the parameter takes a plain value and the host is told. */
    void setFromHost(const juce::String& id, float plainValue);

    /** Writes a short sine WAV, loads it into the processor and waits until the window has its
        analysis (the source is ready to generate from). */
    void loadSource(int samples = 11025);
    /** Draft quality, then `loadSource`. */
    void loadSourceForDraft();
    /** Starts a Generate (through `start`, else `startGenerate`) whose render then holds until
        it is cancelled, after `candidatesFirst` candidates have been rendered; true once it
        holds. */
    bool startHeldRender(const std::function<void()>& start = {}, int candidatesFirst = 0);
    /** Closes the window as the host does: the editor is destroyed, the processor stays. */
    void closeEditor();
    /** Opens a new window on the processor, as the host does when the user opens it again. */
    void openEditor();
    /** A click on an empty part of the header, which gives the window the keyboard focus. */
    void clickIntoWindow();
    /** The host's audio thread for up to 5 s of host time in blocks of 10 ms: each step runs
        `block`, moves the window's clock on by 10 ms and lets the window's timer tick, until the
        condition holds. Returns the condition's last value. */
    bool runHostUntil(const std::function<bool()>& condition, const std::function<void()>& block);

    const HarnessOptions options;
    ScopedUserFolders folders;
    FakePipelineControl renders;
    /** While set, the processor's analysis waits before it starts (the window shows it running). */
    std::atomic<bool> holdAnalysis { false };
    TessaryProcessor processor;
    HostRecorder host { processor };
    SyntheticInput input;
    /** The window's clocks: its millisecond counter and the calendar time. Only the test moves
        them, so that no step depends on how much time passes between two steps of a test. */
    double clockMs = 0.0;
    juce::Time calendar { 2025, 0, 31, 17, 45, 2, 0, true };

private:
    std::unique_ptr<TessaryEditor> window;
    std::optional<TestWindow> frame;
};

/** Services of a render engine with the fake pipelines and the quick analysis, one candidate
    thread and the framework's message queue. */
RenderEngine::Services fakeRenderServices(FakePipelineControl& renders);

/** A plug-in state of default parameters and this media record, as a host stores it. */
juce::MemoryBlock stateWithMedia(const MediaSpec& media);

/** What the processor's preview holds for the audio thread now (empty when nothing). */
juce::AudioBuffer<float> publishedPreview(TessaryProcessor& processor);

/** One block of the host's audio callback: `bypassed` calls the bypassed processing. Returns the
    largest absolute sample of the block. */
float processHostBlock(TessaryProcessor& processor, bool bypassed = false);
} // namespace orvo::test
