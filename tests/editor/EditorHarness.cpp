/*
 * Builds the processor and window that the editor tests drive, and plays the host's part for them.
 * Options choose between real analysis and rendering or quick replacements. Time is simulated:
 * runHostUntil runs a block, advances the harness clock and ticks the window's timer by a direct
 * call, so tests do not wait for real playback. HostRecorder listens to the processor and keeps
 * its parameter events in order of arrival, while the free functions at the end build a state,
 * copy the published preview and run single audio blocks.
 */
#include "tests/editor/EditorHarness.h"

#include "analysis/SourceAnalysis.h"

#include <gtest/gtest.h>

namespace orvo::test
{
// Only the length and rate come from the source; its samples are not read. For example, 11025
// samples at 44100 Hz give 0.25 s, while key, class and affinities are the same for any input.
AnalysisRecords quickAnalysis(const juce::AudioBuffer<float>& source, double sampleRate)
{
    AnalysisRecords records;
    auto& analysis = records.analysis;
    analysis.sampleRate = sampleRate;
    analysis.numSamples = source.getNumSamples();
    analysis.durationSeconds = source.getNumSamples() / sampleRate;
    // The note number and name must agree: 57 is A3 where 60 is C4.
    analysis.rootNote = 57;
    analysis.rootNoteName = "A3";
    analysis.keyName = "A minor";
    analysis.keyConfidence = 0.8f;
    records.classification.bestClass = Kick;
    records.classification.confidence = 0.9f;
    records.dna.affinity.affinity = { 0.2f, 0.1f, 0.9f, 0.3f, 0.8f, 0.4f, 0.5f, 0.6f, 0.35f, 0.45f };
    records.dna.affinity.confidence = 0.7f;
    return records;
}

// What the host hears -----------------------------------------------------------------------------

HostRecorder::HostRecorder(juce::AudioProcessor& p) : processor(p)
{
    processor.addListener(this);
}

HostRecorder::~HostRecorder()
{
    // The processor keeps a plain pointer to its listener, so it must be removed before this
    // object goes. In the harness the recorder is declared after the processor and is therefore
    // destroyed first.
    processor.removeListener(this);
}

void HostRecorder::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    events.push_back({ Event::change, index, value });
}

void HostRecorder::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    // Other kinds of change, such as latency or parameter info, are not counted.
    if (details.nonParameterStateChanged)
        ++nonParameterChanges;
}

void HostRecorder::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    // A gesture has no value of its own; the 0 only fills the field.
    events.push_back({ Event::begin, index, 0.0f });
}

void HostRecorder::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    events.push_back({ Event::end, index, 0.0f });
}

namespace
{
juce::String idOfIndex(juce::AudioProcessor& processor, int index)
{
    // An index out of range yields null from the JUCE array, and the cast passes null on, so both
    // that and a parameter without an ID give an empty string.
    const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
    return parameter != nullptr ? parameter->getParameterID() : juce::String();
}
} // namespace

std::vector<HostRecorder::Event> HostRecorder::eventsOf(const juce::String& id) const
{
    // Keeps the order of arrival, so a test can check that a change lies between its begin and
    // end.
    std::vector<Event> found;
    for (const auto& event : events)
        if (idOfIndex(processor, event.index) == id)
            found.push_back(event);
    return found;
}

int HostRecorder::count(Event::Kind kind) const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; }));
}

std::vector<juce::String> HostRecorder::touchedIds() const
{
    std::vector<juce::String> ids;
    for (const auto& event : events)
    {
        const auto id = idOfIndex(processor, event.index);
        // Lists an ID once, at its first event, so the result follows the order in which
        // parameters were touched.
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

void HostRecorder::clear()
{
    events.clear();
    nonParameterChanges = 0;
}

// The window -------------------------------------------------------------------------------------

RenderEngine::Services fakeRenderServices(FakePipelineControl& renders)
{
    RenderEngine::Services services;
    services.pipelines = fakePipelines(renders);
    services.analyse = [](const juce::AudioBuffer<float>& source, double rate) { return quickAnalysis(source, rate); };
    services.candidateThreads = 1;
    return services;
}

EditorHarness::EditorHarness(int width, int height) : EditorHarness(HarnessOptions { width, height, false, {} }) {}

EditorHarness::EditorHarness(HarnessOptions harnessOptions)
    : options(std::move(harnessOptions)),
      processor(
          [this](const juce::AudioBuffer<float>& source, double rate)
          {
              // Polls on the thread that runs the analysis. The callback reads holdAnalysis and
              // options through this, so both must stay declared before the processor.
              while (holdAnalysis.load())
                  juce::Thread::sleep(1);
              return options.realRendering ? runSourceAnalysis(source, rate) : quickAnalysis(source, rate);
          })
{
    // Loaded before the window opens, so the editor is constructed on a processor that already
    // holds the project.
    if (!options.state.isEmpty())
        processor.setStateInformation(options.state.getData(), static_cast<int>(options.state.getSize()));
    openEditor();
}

void EditorHarness::openEditor()
{
    // Closes any earlier window first; on the first call there is none and this does nothing.
    closeEditor();
    window = options.realRendering ? std::make_unique<TessaryEditor>(processor)
                                   : std::make_unique<TessaryEditor>(processor, fakeRenderServices(renders));
    // The clocks read the harness members at each call, so a test that changes clockMs or calendar
    // is seen at once. They are set before the window is put on display.
    window->setClocks({ [this] { return clockMs; }, [this] { return calendar; } });
    frame.emplace(*window, options.width, options.height);
}

EditorHarness::~EditorHarness()
{
    // Members are destroyed after this body. If the hold were still set then, the worker would
    // keep polling and the processor's destructor would wait for it without end.
    closeEditor();
    holdAnalysis = false; // the processor waits for its analysis worker
}

juce::RangedAudioParameter& EditorHarness::parameter(const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter(id);
    // Throwing ends the test as failed and spares callers a null check, since a reference is
    // returned.
    if (parameter == nullptr)
        throw std::runtime_error("no parameter " + id.toStdString());
    return *parameter;
}

float EditorHarness::plainValue(const juce::String& id)
{
    auto& p = parameter(id);
    return p.convertFrom0to1(p.getValue());
}

void EditorHarness::setFromHost(const juce::String& id, float plainValue)
{
    auto& p = parameter(id);
    // Sends a change without a gesture around it, so the recorder sees no begin or end. The plain
    // value is first mapped to the 0 to 1 range that JUCE parameters use.
    p.setValueNotifyingHost(p.convertTo0to1(plainValue));
}

void EditorHarness::loadSource(int samples)
{
    const auto file = folders.root().getChildFile("source.wav");
    writeFloatWav(file, makeSine(220.0, 44100.0, samples), 44100.0);
    // A failed ASSERT returns from this function only; the calling test carries on unless it
    // checks for the failure itself.
    ASSERT_TRUE(processor.loadSourceFile(file)) << processor.lastError;
    ASSERT_TRUE(pumpUntil([this] { return window->isSourceReady(); }));
}

void EditorHarness::loadSourceForDraft()
{
    setFromHost("quality", 0.0f);
    loadSource();
}

bool EditorHarness::startHeldRender(const std::function<void()>& start, int candidatesFirst)
{
    // Both settings must be in place before the start, or a render could run past the point where
    // it should hold.
    renders.rendersBeforeHold = candidatesFirst;
    renders.holdRenders = 100;
    if (start)
        start();
    else
        editor().startGenerate(false);
    return waitFor([this] { return renders.holding.load(); });
}

// The host destroys the editor before anything else runs on the message thread: calls already
// posted to the window find it gone.
void EditorHarness::closeEditor()
{
    // The window is detached while both it and its frame exist, then destroyed before the frame.
    // The check lets this run repeatedly, as it does when a test closes the editor and the
    // destructor follows.
    if (frame && window != nullptr)
        frame->frame().removeChildComponent(window.get());
    window.reset();
    frame.reset();
}

void EditorHarness::clickIntoWindow()
{
    input.click(view(), { 300, 30 });
}

bool EditorHarness::runHostUntil(const std::function<bool()>& condition, const std::function<void()>& block)
{
    constexpr double blockMs = 10.0;
    // At most 500 steps of 10 ms make 5 s. A condition that already holds runs no block, and it is
    // evaluated once more for the return value, so it should have no side effects.
    for (int step = 0; step < 500 && !condition(); ++step)
    {
        block();
        // The clock moves after the block and before the tick, so the timer sees the audio just
        // processed at its new time.
        clockMs += blockMs;
        editor().timerCallback();
    }
    return condition();
}

// The host ----------------------------------------------------------------------------------------

juce::MemoryBlock stateWithMedia(const MediaSpec& media)
{
    return container(parameterBlob(paramsXml("", "")), mediaBytes(media));
}

juce::AudioBuffer<float> publishedPreview(TessaryProcessor& processor)
{
    juce::AudioBuffer<float> copy;
    // The samples are copied between acquire and release, and release follows even when nothing
    // was acquired. With no buffer published, the copy has no channels or samples.
    if (const auto* slot = processor.preview.acquire(); slot != nullptr && slot->buffer != nullptr)
        copy.makeCopyOf(*slot->buffer);
    processor.preview.release();
    return copy;
}


float processHostBlock(TessaryProcessor& processor, bool bypassed)
{
    // A hundredth of the rate is 10 ms, matching the clock step of runHostUntil: 441 samples at
    // 44100 Hz, 480 at 48000. The processor must have been given its rate; at a rate of 0 the
    // block still has one sample.
    const int samples = juce::roundToInt(processor.getSampleRate() / 100.0);
    juce::AudioBuffer<float> block(2, std::max(samples, 1));
    // The input is silent, so the returned peak measures what the processor itself put into the
    // block.
    block.clear();
    juce::MidiBuffer midi;
    if (bypassed)
        processor.processBlockBypassed(block, midi);
    else
        processor.processBlock(block, midi);
    return peakOf(block);
}
} // namespace orvo::test
