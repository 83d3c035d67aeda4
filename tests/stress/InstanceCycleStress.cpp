#include "core/TessaryProcessor.h"
#include "files/ExportManager.h"
#include "files/TempAssetCache.h"
#include "tests/render/EngineHarness.h"
#include "tests/support/MessagePump.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

// A host closing and reopening a project, over and over: the project's state is saved while the
// processor analyses, the audio thread plays and the window's workers run (the render thread with
// its candidate pool, the drag-file worker); then the window closes, the instance is destroyed
// (and, as the last instance of a host process, takes the framework's message queue with it),
// a new instance is made from the saved state and its window opens. The window's parts are
// built here as the editor builds them, without a display: completions posted to the message
// thread hold a safe pointer to the window, as the editor's do. Under the sanitizers any worker
// or posted call that reaches into what was destroyed is a use after free or a race. Exit code 0
// when every restored instance got the saved project back.
namespace
{
using namespace orvo;

juce::AudioBuffer<float> tone(int length, float level)
{
    juce::AudioBuffer<float> audio(2, length);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample(ch, i, level * std::sin(0.05f * static_cast<float>(i)));
    return audio;
}

// The window of one instance, with the parts of the editor whose work outlives a click, in the
// editor's member order (so they go in its order too).
class Window : public juce::Component, private TessaryProcessor::Listener
{
public:
    // As the editor opens: the stored project is shown and its source analysed again.
    Window(TessaryProcessor& owner, test::FakePipelineControl& renders)
        : processor(owner), engine(RenderEngine::Services { {}, test::fakePipelines(renders), {}, 2 })
    {
        processor.addListener(this);
        processor.applyProjectMedia(processor.getProjectMedia());
    }

    ~Window() override
    {
        processor.removeListener(this);
        engine.cancel();
    }

    void generate(const juce::AudioBuffer<float>& source)
    {
        AnalysisResult analysis;
        analysis.sampleRate = 44100.0;
        PipelineParams recipe;
        recipe.bars = 1;
        recipe.bpm = 200.0f;
        const SafePointer<Window> window(this);
        engine.submitJob(
            source, analysis, {}, DrumLoop, recipe, 44100.0, GenerateRender,
            [window](RenderJobResult result) {
                if (window != nullptr)
                    window->showResult(std::move(result));
            },
            [window](float, const std::string&) {
                if (window != nullptr)
                    ++window->progressReports;
            });
    }

    void prepareDragFile(const juce::AudioBuffer<float>& audio)
    {
        const SafePointer<Window> window(this);
        auto shared = std::make_shared<const juce::AudioBuffer<float>>(audio);
        cache.prepare(std::move(shared), 44100.0, DrumLoop, {}, "A3",
                      [window](TempAssetCache::State state, juce::File file) {
                          if (window != nullptr && state == TempAssetCache::State::ready)
                              window->dragFile = file;
                      });
    }

    int analyses = 0, progressReports = 0, results = 0;
    juce::File dragFile;

private:
    void analysisUpdated(const AnalysisResult&, const ClassificationResult&, const SourceDNA&) override
    {
        ++analyses;
    }

    // As the editor does with a result: into the project media, the preview and a drag file.
    void showResult(RenderJobResult result)
    {
        ++results;
        if (!result.ok || result.audio.getNumSamples() == 0)
            return;
        const auto snapshot = processor.snapshotProjectMedia();
        auto media = std::make_shared<ProjectMedia>(ProjectMedia::copy(*snapshot.media));
        media->variations[0].audio = std::make_shared<juce::AudioBuffer<float>>(result.audio);
        media->variationCount = 1;
        processor.commitProjectMediaIfUnchanged(snapshot, std::move(media));
        processor.setPreviewBuffer(result.audio);
        processor.startPreview();
        prepareDragFile(result.audio);
    }

    TessaryProcessor& processor;
    RenderEngine engine;
    ExportManager exporter;
    TempAssetCache cache { exporter };
};

// A plug-in instance as a host holds it: the framework (one per instance, as the VST3 wrapper
// keeps it), the processor, an audio thread calling it, and its window while open.
struct Instance
{
    explicit Instance(const juce::MemoryBlock& state, juce::Random& random)
        : processor([delay = random.nextInt(3000)](const juce::AudioBuffer<float>& b, double rate) {
              std::this_thread::sleep_for(std::chrono::microseconds(delay));
              AnalysisRecords records;
              records.analysis.sampleRate = rate;
              records.analysis.numSamples = b.getNumSamples();
              records.analysis.durationSeconds = b.getNumSamples() / rate;
              return records;
          })
    {
        processor.setRateAndBufferSizeDetails(44100.0, 256);
        processor.prepareToPlay(44100.0, 256);
        if (!state.isEmpty())
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        audio = std::thread([this] {
            juce::AudioBuffer<float> block(2, 256);
            juce::MidiBuffer midi;
            while (playing)
            {
                processor.processBlock(block, midi);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }

    ~Instance()
    {
        window.reset();
        playing = false; // a host stops calling the instance before it destroys it
        audio.join();
        processor.releaseResources();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    test::FakePipelineControl renders;
    TessaryProcessor processor;
    std::unique_ptr<Window> window;
    std::atomic<bool> playing { true };
    std::thread audio;
};

void pumpFor(juce::Random& random)
{
    test::pumpMessages(random.nextInt(4));
    std::this_thread::sleep_for(std::chrono::microseconds(random.nextInt(3000)));
}

// Whether a state holds the source that every saved project holds.
bool holdsTheSource(const juce::MemoryBlock& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    TessaryProcessor reader([](const juce::AudioBuffer<float>&, double rate) {
        AnalysisRecords records;
        records.analysis.sampleRate = rate;
        return records;
    });
    reader.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto media = reader.getProjectMedia();
    return media->source != nullptr && media->source->getNumSamples() == 4410;
}
} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 40;
    char pattern[] = "/tmp/orvo-stress-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 2;
    const juce::File root(pattern);
    ::setenv("XDG_CACHE_HOME", root.getChildFile("cache").getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8(), 1);

    juce::Random random(argc > 2 ? std::atoi(argv[2]) : 23);
    const auto source = tone(4410, 0.5f);
    juce::MemoryBlock state;
    std::unique_ptr<Instance> other; // another instance of the host process, now and then
    bool sound = true;
    int restored = 0;
    for (int cycle = 0; cycle < cycles && sound; ++cycle)
    {
        auto instance = std::make_unique<Instance>(state, random);
        if (state.isEmpty())
        {
            auto media = std::make_shared<ProjectMedia>();
            media->source = std::make_shared<juce::AudioBuffer<float>>(source);
            media->sourceName = "tone.wav";
            instance->processor.setProjectMedia(std::move(media));
        }
        else
        {
            sound = instance->processor.getProjectMedia()->source != nullptr;
            ++restored;
        }

        instance->window = std::make_unique<Window>(instance->processor, instance->renders);
        instance->renders.holdRenders = random.nextInt(2);
        instance->window->generate(source);
        for (int step = random.nextInt(4); step > 0; --step)
            pumpFor(random);
        instance->window->prepareDragFile(source);
        if (random.nextBool())
            instance->processor.reAnalyzeSource();
        pumpFor(random);

        instance->processor.getStateInformation(state); // the host saves the project
        if (random.nextBool())
            pumpFor(random);
        instance->window.reset(); // the window closes
        if (random.nextBool())
            pumpFor(random);
        if (cycle % 5 == 2)
            std::swap(instance, other); // this one stays; the one kept before goes
        instance.reset(); // the instance is destroyed, perhaps the last of the process
        if (random.nextInt(3) == 0)
            other.reset();
        sound = sound && holdsTheSource(state);
    }
    other.reset();
    std::printf("%d cycles, %d instances restored from their saved state: %s\n", cycles, restored,
                sound ? "sound" : "BROKEN");
    root.deleteRecursively();
    return sound ? 0 : 1;
}
