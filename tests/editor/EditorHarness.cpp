#include "tests/editor/EditorHarness.h"

#include <gtest/gtest.h>

namespace orvo::test
{
AnalysisRecords quickAnalysis(const juce::AudioBuffer<float>& source, double sampleRate)
{
    AnalysisRecords records;
    auto& analysis = records.analysis;
    analysis.sampleRate = sampleRate;
    analysis.numSamples = source.getNumSamples();
    analysis.durationSeconds = source.getNumSamples() / sampleRate;
    analysis.rootNote = 57;
    analysis.rootNoteName = "A3";
    analysis.keyName = "A minor";
    analysis.keyConfidence = 0.8f;
    records.classification.bestClass = Kick;
    records.classification.confidence = 0.9f;
    return records;
}

// What the host hears -----------------------------------------------------------------------------

HostRecorder::HostRecorder(juce::AudioProcessor& p) : processor(p)
{
    processor.addListener(this);
}

HostRecorder::~HostRecorder()
{
    processor.removeListener(this);
}

void HostRecorder::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    events.push_back({ Event::change, index, value });
}

void HostRecorder::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        ++nonParameterChanges;
}

void HostRecorder::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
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
    const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
    return parameter != nullptr ? parameter->getParameterID() : juce::String();
}
} // namespace

std::vector<HostRecorder::Event> HostRecorder::eventsOf(const juce::String& id) const
{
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

EditorHarness::EditorHarness(int width, int height)
    : window(std::make_unique<TessaryEditor>(processor, fakeRenderServices(renders)))
{
    frame.emplace(*window, width, height);
}

EditorHarness::~EditorHarness()
{
    closeEditor();
}

juce::RangedAudioParameter& EditorHarness::parameter(const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter(id);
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
    p.setValueNotifyingHost(p.convertTo0to1(plainValue));
}

void EditorHarness::loadSource(int samples)
{
    const auto file = folders.root().getChildFile("source.wav");
    writeFloatWav(file, makeSine(220.0, 44100.0, samples), 44100.0);
    ASSERT_TRUE(processor.loadSourceFile(file)) << processor.lastError;
    ASSERT_TRUE(pumpUntil([this] { return window->isSourceReady(); }));
}

void EditorHarness::closeEditor()
{
    frame.reset();
    window.reset();
}

void EditorHarness::clickIntoWindow()
{
    input.click(view(), { 300, 30 });
}
} // namespace orvo::test
