// Loads the built Orvo.vst3 through the framework's VST3 hosting and checks what a DAW sees.
#include "model/Parameters.h"
#include "tests/host/XSetup.h"
#include "tests/support/ui/XFileDragSource.h"
#include "tests/support/ui/XFileDropTarget.h"
#include "tests/support/StateBytes.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <functional>
#include <optional>

namespace
{
juce::String pluginPath;

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, pluginPath);
    if (found.size() != 1)
        throw std::runtime_error("expected exactly one plug-in class in " + pluginPath.toStdString());
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(describePlugin(), rate, block, error);
    if (instance == nullptr)
        throw std::runtime_error("could not load the plug-in: " + error.toStdString());
    return instance;
}

juce::String expectedText(const orvo::ParameterSpec& spec, bool atMaximum)
{
    using Kind = orvo::ParameterSpec::Kind;
    const float value = atMaximum ? spec.maxValue : spec.minValue;
    switch (spec.kind)
    {
        case Kind::Float: return juce::String(value, spec.step < 0.05f ? 2 : 1);
        case Kind::Int: return juce::String(static_cast<int>(value));
        case Kind::Choice: return spec.choices[static_cast<int>(value)];
        case Kind::Bool: return atMaximum ? "On" : "Off";
    }
    return {};
}

float normalisedDefault(const orvo::ParameterSpec& spec)
{
    return (spec.defaultValue - spec.minValue) / (spec.maxValue - spec.minValue);
}
} // namespace

TEST(HostedPlugin, ScansAsOneInstrumentClass)
{
    const auto description = describePlugin();
    EXPECT_EQ(description.name, "Orvo");
    EXPECT_EQ(description.manufacturerName, "Quellmarch");
    EXPECT_EQ(description.category, "Instrument|Tools");
    EXPECT_EQ(description.version, "1.0.0");
    EXPECT_TRUE(description.isInstrument);
}

TEST(HostedPlugin, HasOneOutputBusAndNoInput)
{
    auto plugin = loadPlugin();
    EXPECT_EQ(plugin->getBusCount(true), 0);
    ASSERT_EQ(plugin->getBusCount(false), 1);
    EXPECT_EQ(plugin->getChannelCountOfBus(false, 0), 2);
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 0);

    auto layout = plugin->getBusesLayout();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::createLCR();
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::discreteChannels(2);
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layout)) << "two channels that are not left and right";
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layout));
}

// An instrument that takes MIDI (and ignores it), makes none and rings on for no time after its
// input stops.
TEST(HostedPlugin, TakesMidiMakesNoneAndHasNoTail)
{
    auto plugin = loadPlugin();
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_FALSE(plugin->isMidiEffect());
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(plugin->hasEditor());
}

TEST(HostedPlugin, ExposesTheParameterTableAndBypass)
{
    auto plugin = loadPlugin();
    const auto& specs = orvo::parameterSpecs();
    const auto& params = plugin->getParameters();
    ASSERT_EQ(specs.size(), 59u);
    ASSERT_EQ(params.size(), 60);

    for (int i = 0; i < 59; ++i)
    {
        const auto& spec = specs[static_cast<size_t>(i)];
        auto* p = params[i];
        SCOPED_TRACE(spec.id.toStdString());
        EXPECT_EQ(p->getName(128), spec.name);
        EXPECT_NEAR(p->getDefaultValue(), normalisedDefault(spec), 1e-6);
        EXPECT_EQ(p->getText(0.0f, 128), expectedText(spec, false));
        EXPECT_EQ(p->getText(1.0f, 128), expectedText(spec, true));
        // The framework reports choices and switches as stepped; floats and ints as continuous,
        // with the value snapped to its step when it is applied.
        if (spec.kind == orvo::ParameterSpec::Kind::Choice || spec.kind == orvo::ParameterSpec::Kind::Bool)
            EXPECT_EQ(p->getNumSteps(), static_cast<int>(spec.maxValue - spec.minValue) + 1);
    }
    EXPECT_EQ(params[59]->getName(128), "Bypass");
}

TEST(HostedPlugin, ParameterSetThroughHostReadsBack)
{
    auto plugin = loadPlugin();
    auto* bpm = plugin->getParameters()[3];
    ASSERT_EQ(bpm->getName(128), "BPM");
    bpm->setValueNotifyingHost(0.5f);
    EXPECT_NEAR(bpm->getValue(), 0.5f, 1e-6);
    EXPECT_EQ(bpm->getText(bpm->getValue(), 128), "140.0");

    auto* bars = plugin->getParameters()[2];
    ASSERT_EQ(bars->getName(128), "Length Bars");
    bars->setValueNotifyingHost(0.51f); // 33.13 on 1..64
    EXPECT_EQ(bars->getText(bars->getValue(), 128), "33");
}

TEST(HostedPlugin, StateLoadsIntoASecondInstanceUnchanged)
{
    auto first = loadPlugin();
    first->getParameters()[3]->setValueNotifyingHost(0.25f); // bpm 100
    first->getParameters()[2]->setValueNotifyingHost(1.0f);  // 64 bars
    juce::MemoryBlock state;
    first->getStateInformation(state);

    auto second = loadPlugin();
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(second->getParameters()[3]->getValue(), 0.25f, 1e-6);
    EXPECT_NEAR(second->getParameters()[2]->getValue(), 1.0f, 1e-6);

    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, state);
}

namespace
{
// The host's state wraps the plug-in's component state in XML as base64; the plug-in's VST3
// wrapper appends its private data (bypass) behind the plug-in's own bytes.
juce::MemoryBlock wrapComponentState(const juce::MemoryBlock& componentState)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(state, out);
    return out;
}

juce::MemoryBlock pluginOwnState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr
        || !component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()))
        return {};
    const size_t identifier = std::strlen("JUCEPrivateData");
    juce::int64 privateSize = 0;
    std::memcpy(&privateSize, static_cast<const char*>(component.getData()) + component.getSize() - identifier - 8, 8);
    component.setSize(component.getSize() - identifier - 8 - static_cast<size_t>(privateSize) - 8);
    return component;
}
} // namespace

TEST(HostedPlugin, ProjectStateWithMediaRoundTripsAndCorruptStateChangesNothing)
{
    using namespace orvo::test;
    MediaSpec spec;
    spec.variationCount = 1;
    spec.variations.push_back({});
    const auto media = mediaBytes(spec);
    const auto handBuilt = container(
        parameterBlob(paramsXml("lockedRootNote=\"62\"", "<PARAM id=\"bpm\" value=\"100\"/>")), media);

    auto first = loadPlugin();
    first->setStateInformation(wrapComponentState(handBuilt).getData(),
                               static_cast<int>(wrapComponentState(handBuilt).getSize()));
    EXPECT_NEAR(first->getParameters()[3]->getValue(), 0.25f, 1e-6) << "bpm 100 of 60..220";
    const auto written = pluginOwnState(*first);
    ASSERT_GT(written.getSize(), media.getSize());
    EXPECT_EQ(std::memcmp(written.begin(), "ORV2", 4), 0);
    EXPECT_EQ(std::memcmp(written.begin() + written.getSize() - media.getSize(), media.getData(), media.getSize()), 0)
        << "the media record reads back byte for byte";

    auto second = loadPlugin();
    second->setStateInformation(wrapComponentState(written).getData(), static_cast<int>(wrapComponentState(written).getSize()));
    EXPECT_EQ(pluginOwnState(*second), written);

    // A corrupt state (the source rate made invalid, then a cut-off copy) changes nothing.
    for (int variant = 0; variant < 2; ++variant)
    {
        juce::MemoryBlock corrupt(written);
        if (variant == 0)
            corrupt[written.getSize() - media.getSize() + 7] = static_cast<char>(0xff); // rate becomes NaN
        else
            corrupt.setSize(written.getSize() - 1);
        second->setStateInformation(wrapComponentState(corrupt).getData(), static_cast<int>(wrapComponentState(corrupt).getSize()));
        EXPECT_EQ(pluginOwnState(*second), written) << variant;
    }
}

// Validators give on/off parameters random raw values. After a state load the host reads the
// loaded value back, also where the stray value already meant the same ("off" for 0.3).
TEST(HostedPlugin, StateLoadShowsLoadedOnOffValuesOverStrayOnes)
{
    using namespace orvo::test;
    const auto& specs = orvo::parameterSpecs();
    std::vector<int> onOff;
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].kind == orvo::ParameterSpec::Kind::Bool)
            onOff.push_back(static_cast<int>(i));
    ASSERT_EQ(onOff.size(), 4u);

    for (const bool loadedOn : { false, true })
    {
        SCOPED_TRACE(loadedOn ? "loaded on over 0.7" : "loaded off over 0.3");
        auto plugin = loadPlugin();
        const auto& params = plugin->getParameters();
        juce::String children;
        for (const int i : onOff)
        {
            params[i]->setValueNotifyingHost(loadedOn ? 0.7f : 0.3f);
            children << "<PARAM id=\"" << specs[static_cast<size_t>(i)].id << "\" value=\"" << (loadedOn ? "1" : "0")
                     << "\"/>";
        }
        const auto state = wrapComponentState(parameterBlob(paramsXml("", children)));
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        for (const int i : onOff)
            EXPECT_EQ(params[i]->getValue(), loadedOn ? 1.0f : 0.0f) << params[i]->getName(128);
    }
}

TEST(HostedPlugin, OutputIsExactSilenceWithoutMedia)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 37, 512, 4096 })
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, block " + juce::String(block));
            auto plugin = loadPlugin(rate, block);
            plugin->prepareToPlay(rate, block);
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            for (int round = 0; round < 8; ++round)
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, block);
                plugin->processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        ASSERT_EQ(buffer.getSample(c, i), 0.0f);
            }
            plugin->releaseResources();
        }
}

namespace
{
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The plug-in's window in a window of the host, on screen.
std::unique_ptr<juce::AudioProcessorEditor> openEditor(juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
        throw std::runtime_error("the plug-in has no window");
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    pump(400);
    return editor;
}

// What the host hears of one parameter.
struct HostSide : juce::AudioProcessorListener
{
    int index = 0;
    int begins = 0, ends = 0, changes = 0, changesOutsideGesture = 0;
    bool inGesture = false;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float) override
    {
        if (i != index)
            return;
        ++changes;
        changesOutsideGesture += inGesture ? 0 : 1;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override
    {
        begins += i == index ? 1 : 0;
        inGesture = inGesture || i == index;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override
    {
        ends += i == index ? 1 : 0;
        inGesture = inGesture && i != index;
    }
};
} // namespace

TEST(HostedPlugin, EditorOpensAt1232By924AndTheHostsSizesKeep4To3)
{
    auto plugin = loadPlugin();
    auto editor = openEditor(*plugin);
    ASSERT_TRUE(editor->isShowing());
    EXPECT_EQ(editor->getWidth(), 1232);
    EXPECT_EQ(editor->getHeight(), 924);

    // The host asks the plug-in to check every size it would give the window.
    struct Case
    {
        int askedWidth, askedHeight, width, height;
    };
    for (const auto& c : { Case { 5000, 5000, 2960, 2220 }, Case { 500, 400, 1111, 833 }, Case { 1600, 1200, 1600, 1200 } })
    {
        SCOPED_TRACE(juce::String(c.askedWidth) + " x " + juce::String(c.askedHeight));
        editor->setSize(c.askedWidth, c.askedHeight);
        pump(100);
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        EXPECT_NEAR(static_cast<double>(editor->getWidth()) / editor->getHeight(), 4.0 / 3.0, 0.002);
    }
    editor.reset();
    pump(100);
}

// A drag of the PREVIEW LEVEL fader, as a user makes it, reaches the host as one gesture; after
// it the host holds every value the plug-in stores.
TEST(HostedPlugin, TheHostSeesEveryValueASliderDragWrites)
{
    auto plugin = loadPlugin();
    auto editor = openEditor(*plugin);
    HostSide host;
    plugin->addListener(&host);
    ASSERT_EQ(plugin->getParameters()[host.index]->getName(128), "Output Gain");

    // The fader lies at (1242, 1070, 226, 38) of the window's 1480 x 1110 logical pixels, its
    // value box taking the right 44.
    const double scale = editor->getHeight() / 1110.0;
    const auto origin = editor->getScreenPosition();
    const auto at = [&](int x, int y)
    { movePointerTo(origin.x + juce::roundToInt(x * scale), origin.y + juce::roundToInt(y * scale)); };
    at(1270, 1089);
    pump(50);
    setLeftButton(true);
    pump(50);
    for (int x = 1270; x <= 1390; x += 12)
    {
        at(x, 1089);
        pump(20);
    }
    setLeftButton(false);
    pump(200);
    plugin->removeListener(&host);

    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_GE(host.changes, 2);
    EXPECT_EQ(host.changesOutsideGesture, 0);
    EXPECT_GT(plugin->getParameters()[host.index]->getValue(), 0.5f);

    const auto stored = pluginOwnState(*plugin);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(stored.getData(), static_cast<int>(stored.getSize()));
    ASSERT_NE(xml, nullptr);
    const auto& specs = orvo::parameterSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& spec = specs[i];
        const auto* param = xml->getChildByAttribute("id", spec.id);
        ASSERT_NE(param, nullptr) << spec.id;
        const double plain = param->getDoubleAttribute("value");
        const double normalised = (plain - spec.minValue) / (spec.maxValue - spec.minValue);
        EXPECT_NEAR(plugin->getParameters()[static_cast<int>(i)]->getValue(), normalised, 1e-6) << spec.id;
    }
    editor.reset();
    pump(100);
}

namespace
{
// Where the parts of the plug-in's window lie, in the 1480 x 1110 logical pixels of its main view
// at the opening size; the host sees none of its components, only the window they are drawn in.
const juce::Point<int> dropZoneCentre { 489, 144 };
const juce::Rectangle<int> sourceWaveform { 30, 152, 919, 50 };
const juce::Point<int> playSourceButton { 261, 89 };
const juce::Point<int> generateButton { 264, 983 };
const juce::Point<int> showVariationsButton { 794, 983 };
const juce::Point<int> resultWaveform { 745, 740 };
const juce::Point<int> headerTitle { 300, 30 };
const juce::Point<int> intensityKnob { 115, 547 };
const juce::Rectangle<int> firstCard { 173, 887, 318, 56 };
constexpr int cardStep = 324;

// Logical points of the window as points of the screen.
struct WindowMap
{
    explicit WindowMap(juce::Component& editor)
        : origin(editor.getScreenPosition()), scale(editor.getHeight() / 1110.0)
    {
    }

    juce::Point<int> screen(juce::Point<int> logical) const
    {
        return origin + juce::Point<int>(juce::roundToInt(logical.x * scale), juce::roundToInt(logical.y * scale));
    }

    juce::Rectangle<int> screen(juce::Rectangle<int> logical) const
    {
        return { screen(logical.getTopLeft()), screen(logical.getBottomRight()) };
    }

    juce::Point<int> origin;
    double scale;
};

void clickAt(juce::Point<int> screen)
{
    movePointerTo(screen.x, screen.y);
    pump(30);
    setLeftButton(true);
    pump(30);
    setLeftButton(false);
    pump(100);
}

// A file manager's drop of one file onto the plug-in's window. A DAW passes a drag over its
// plug-in window on to the plug-in's own window (Ardour does, tests/host/ardour/README.md); the
// test offers it there directly.
void dropFile(juce::Component& editor, juce::Point<int> screen, const juce::File& file)
{
    const auto* handle = editor.getPeer()->getNativeHandle();
    const auto top = static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(handle));
    const auto target = orvo::test::findDropTarget(top, screen.x, screen.y);
    ASSERT_NE(target, 0ul) << "no window takes drops there";
    orvo::test::XFileDragSource drag({ file.getFullPathName().toStdString() }, [] { pump(10); });
    drag.moveOver(target, screen.x - 1, screen.y);
    drag.moveOver(target, screen.x, screen.y);
    drag.drop();
    pump(200);
}

// The host's audio callback for a number of blocks of 512 samples; the loudest sample.
float playBlocks(juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
        loudest = std::max(loudest, buffer.getMagnitude(0, 512));
        pump(5);
    }
    return loudest;
}

// Plays blocks until the plug-in sounds, up to `patience` blocks (the message thread hands a
// preview over when it gets round to it, later on a busy machine), then 20 more; the loudest
// sample heard, 0 when nothing sounded.
float playUntilHeard(juce::AudioPluginInstance& plugin, int patience)
{
    for (int block = 0; block < patience; ++block)
        if (const float heard = playBlocks(plugin, 1); heard > 0.0f)
            return std::max(heard, playBlocks(plugin, 20));
    return 0.0f;
}

// The SOURCE DNA panel's badge, which reads "ANALYZED" in green once the source is analysed
// and "ANALYZING" in orange before; nothing else green lies there.
const juce::Rectangle<int> sourceBadge { 14, 100, 110, 45 };

// Pixels clearly green: the badge's text, drawn small, is smoothed into its background.
int greenPixels(const juce::Image& picture)
{
    int green = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt(x, y);
            green += c.getGreen() > c.getRed() + 40 && c.getGreen() > c.getBlue() + 30 ? 1 : 0;
        }
    return green;
}

// Pumps until the window shows the dropped source analysed. The analysis of the beat takes a
// moment on a quiet machine and many on a loaded one, so this waits for the badge, not for a
// time: up to 5 minutes, far beyond any machine that still runs the suite.
bool waitUntilAnalysed(const WindowMap& window)
{
    for (int waited = 0; waited < 15000; ++waited)
    {
        if (greenPixels(grabScreen(window.screen(sourceBadge))) > 8)
            return true;
        pump(20);
    }
    return false;
}

// Clicks Play Source until the source plays through the host. Each click is given time to be
// heard, since a second click on a playing source stops it.
float playSourceOnceAnalysed(juce::AudioPluginInstance& plugin, const WindowMap& window)
{
    if (!waitUntilAnalysed(window))
        return 0.0f;
    float loudest = 0.0f;
    for (int attempt = 0; attempt < 30 && loudest == 0.0f; ++attempt)
    {
        clickAt(window.screen(playSourceButton));
        loudest = playUntilHeard(plugin, 150);
    }
    return loudest;
}

// A short beat of Debian's hydrogen drum one-shots, made with sox.
juce::File makeBeat(const juce::File& folder)
{
    const auto kit = juce::File("/usr/share/hydrogen/data/drumkits/GMRockKit");
    const auto beat = folder.getChildFile("beat.wav");
    juce::ChildProcess sox;
    const juce::StringArray command { "sox",
                                      kit.getChildFile("Kick-Hard.wav").getFullPathName(),
                                      kit.getChildFile("HatClosed-Hard.wav").getFullPathName(),
                                      kit.getChildFile("Snare-Hard.wav").getFullPathName(),
                                      beat.getFullPathName() };
    if (!sox.start(command) || !sox.waitForProcessToFinish(20000) || sox.getExitCode() != 0)
        throw std::runtime_error("sox could not make the beat");
    return beat;
}

// The media record of a saved state, read field by field.
struct SavedMedia
{
    bool present = false;
    int sourceSamples = 0;
    int regionCount = 0;
    float regionStart = 0.0f, regionEnd = 0.0f;
    int variationCount = 0;
    int selectedVariation = 0;
    float firstVariationBpm = 0.0f; // the tempo of the recipe that made variation A
};

SavedMedia readSavedMedia(const juce::MemoryBlock& state)
{
    SavedMedia saved;
    if (state.getSize() < 12 || std::memcmp(state.getData(), "ORV2", 4) != 0)
        return saved;
    juce::MemoryInputStream in(state, false);
    in.skipNextBytes(8);
    in.skipNextBytes(in.readInt()); // the parameters
    in.skipNextBytes(16);          // the source and result rates
    in.skipNextBytes(in.readInt()); // the source's name
    saved.regionCount = in.readInt();
    in.skipNextBytes(4);
    saved.regionStart = in.readFloat();
    saved.regionEnd = in.readFloat();
    in.skipNextBytes(6 * 4);
    const int channels = in.readInt();
    saved.sourceSamples = in.readInt();
    in.skipNextBytes(static_cast<juce::int64>(channels) * saved.sourceSamples * 4);
    saved.variationCount = in.readInt();
    saved.selectedVariation = in.readInt();
    if (saved.variationCount > 0)
        saved.firstVariationBpm = in.readFloat();
    saved.present = true;
    return saved;
}

void setPlain(juce::AudioPluginInstance& plugin, const char* id, float plainValue)
{
    const auto& specs = orvo::parameterSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            plugin.getParameters()[static_cast<int>(i)]->setValueNotifyingHost(
                (plainValue - specs[i].minValue) / (specs[i].maxValue - specs[i].minValue));
}

// How many pixels of an area differ clearly from its top-left pixel.
int markedPixels(const juce::Image& picture, juce::Rectangle<int> area)
{
    const auto ground = picture.getPixelAt(area.getX(), area.getY());
    int marked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = picture.getPixelAt(x, y);
            const int distance = std::abs(c.getRed() - ground.getRed()) + std::abs(c.getGreen() - ground.getGreen())
                                 + std::abs(c.getBlue() - ground.getBlue());
            marked += distance > 60 ? 1 : 0;
        }
    return marked;
}
} // namespace

namespace
{
// The plug-in prepared at 44.1 kHz with its window open, a beat of drum one-shots dropped on the
// window and played through the host once the analysis let it. `setUp` runs before the window
// opens.
struct BeatInTheWindow
{
    explicit BeatInTheWindow(const std::function<void(juce::AudioPluginInstance&)>& setUp = {})
    {
        folder.getFile().createDirectory();
        plugin->prepareToPlay(44100.0, 512);
        if (setUp)
            setUp(*plugin);
        editor = openEditor(*plugin);
        window.emplace(*editor);
        dropFile(*editor, window->screen(dropZoneCentre), makeBeat(folder.getFile()));
        sourcePlayed = playSourceOnceAnalysed(*plugin, *window);
    }

    ~BeatInTheWindow()
    {
        editor.reset();
        pump(100);
        folder.getFile().deleteRecursively();
    }

    juce::TemporaryFile folder;
    std::unique_ptr<juce::AudioPluginInstance> plugin = loadPlugin(44100.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::optional<WindowMap> window;
    float sourcePlayed = 0.0f; // the loudest sample of the source as the host played it
};
} // namespace

// A sample dropped on the window is heard through the host, and the project the host saves
// holds it with the region drawn on it.
TEST(HostedPlugin, ADroppedSamplePlaysThroughTheHostAndIsSavedWithItsRegion)
{
    BeatInTheWindow session;
    auto& plugin = session.plugin;
    const auto& window = *session.window;
    EXPECT_GT(session.sourcePlayed, 0.05f) << "the source plays through the host";

    // A region drawn over the middle of the source, then played alone.
    const auto wave = window.screen(sourceWaveform);
    movePointerTo(wave.getX() + wave.getWidth() / 4, wave.getCentreY());
    pump(30);
    setLeftButton(true);
    for (int step = 1; step <= 20; ++step)
    {
        movePointerTo(wave.getX() + wave.getWidth() / 4 + step * wave.getWidth() / 40, wave.getCentreY());
        pump(15);
    }
    setLeftButton(false);
    pump(200);
    clickAt(window.screen(playSourceButton));
    EXPECT_GT(playUntilHeard(*plugin, 150), 0.0f);

    const auto saved = readSavedMedia(pluginOwnState(*plugin));
    ASSERT_TRUE(saved.present);
    EXPECT_EQ(saved.sourceSamples, 79255);
    EXPECT_EQ(saved.regionCount, 1);
    EXPECT_NEAR(saved.regionStart, 0.25f, 0.03f);
    EXPECT_NEAR(saved.regionEnd, 0.75f, 0.03f);
}

namespace
{
// A stand-in for zenity on the PATH: a shell script, by default one that answers a dialog with a
// file.
struct StandInZenity
{
    StandInZenity(const juce::File& folder, const juce::File& answer)
        : StandInZenity(folder, "#!/bin/sh\necho '" + answer.getFullPathName() + "'\n")
    {
    }

    StandInZenity(const juce::File& folder, const juce::String& script) : bin(folder.getChildFile("bin"))
    {
        bin.createDirectory();
        const auto zenity = bin.getChildFile("zenity");
        zenity.replaceWithText(script, false, false, "\n");
        zenity.setExecutePermission(true);
        ::setenv("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    ~StandInZenity() { ::setenv("PATH", oldPath.toRawUTF8(), 1); }

    juce::File bin;
    juce::String oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
};
} // namespace

// A click on the empty SOURCE DNA panel opens the source chooser (the system's zenity, here a
// stand-in that stays open); the window is closed while it is open. The chooser goes with the
// window, as the framework's own chooser must too: left open, its dialog stays modal over every
// later window of the plug-in and is deleted once more when the last instance goes. The next
// window takes a dropped sample as before.
TEST(HostedPlugin, AWindowClosedWithItsSourceChooserOpenTakesTheChooserAlong)
{
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto pidFile = folder.getFile().getChildFile("zenity.pid");
    {
        const StandInZenity zenity(folder.getFile(),
                                   juce::String("#!/bin/sh\necho $$ > '") + pidFile.getFullPathName() + "'\nexec sleep 600\n");
        auto plugin = loadPlugin(44100.0, 512);
        auto editor = openEditor(*plugin);
        clickAt(WindowMap(*editor).screen(dropZoneCentre));
        for (int waited = 0; waited < 3000 && pidFile.loadFileAsString().trim().isEmpty(); ++waited)
            pump(20);
        const int chooserProcess = pidFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT(chooserProcess, 0) << "the click opens the chooser";
        editor.reset();
        pump(100);
        // A process that ended but was not waited for stays listed as a zombie ("Z").
        const auto status = juce::File("/proc/" + juce::String(chooserProcess) + "/stat").loadFileAsString();
        const bool chooserLeftOpen = status.fromLastOccurrenceOf(")", false, false).trim().startsWithChar('S')
                                     || status.fromLastOccurrenceOf(")", false, false).trim().startsWithChar('R');
        if (chooserLeftOpen)
            ::kill(chooserProcess, SIGKILL);
        EXPECT_FALSE(chooserLeftOpen) << "the chooser ends with its window";
    }
    BeatInTheWindow session;
    EXPECT_GT(session.sourcePlayed, 0.05f) << "a sample dropped on a new window is heard";
    folder.getFile().deleteRecursively();
}

namespace
{
juce::Rectangle<int> cardArea(int index)
{
    return firstCard.translated(index * cardStep, 0);
}

// Waits until the plug-in has stored its Generate in the project.
bool waitForStoredVariations(juce::AudioPluginInstance& plugin)
{
    for (int waited = 0; waited < 600; ++waited)
    {
        if (readSavedMedia(pluginOwnState(plugin)).variationCount == 4)
            return true;
        pump(100);
    }
    return false;
}

// What the cards show on screen: whether each draws a waveform, and the colour of its empty top
// right corner, which marks the selected card.
struct CardsOnScreen
{
    std::array<bool, 4> drawn {};
    std::array<juce::Colour, 4> corner {};
};

CardsOnScreen readCards(const WindowMap& window)
{
    CardsOnScreen cards;
    for (int i = 0; i < 4; ++i)
    {
        const auto area = window.screen(cardArea(i));
        const auto picture = grabScreen(area);
        const auto local = picture.getBounds();
        const auto wave = local.withTrimmedTop(local.getHeight() / 3).reduced(4, 2);
        cards.drawn[static_cast<size_t>(i)] = markedPixels(picture, wave) > 100;
        cards.corner[static_cast<size_t>(i)] = picture.getPixelAt(local.getRight() - 6, 4);
    }
    return cards;
}
} // namespace

namespace
{
// A host's transport that runs at 97 BPM.
struct HostTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(97.0);
        return position;
    }
};

// The result's waveform pressed, dragged past the 6 px that make a press a drag and on onto
// another program's window, and released there.
void dragResultOnto(const WindowMap& window, const orvo::test::XFileDropTarget& target)
{
    const auto from = window.screen(resultWaveform);
    movePointerTo(from.x, from.y);
    pump(50);
    setLeftButton(true);
    pump(50);
    const juce::Point<int> to(target.centreX(), target.centreY());
    const int answered = target.positionsAnswered();
    for (int step = 1; step <= 40; ++step)
    {
        const auto at = from + (to - from) * step / 40;
        movePointerTo(at.x, at.y);
        pump(15);
    }
    // The source may drop once the target has answered a position over it.
    for (int waited = 0; waited < 3000 && target.positionsAnswered() == answered; ++waited)
        pump(20);
    pump(50);
    setLeftButton(false);
}

// What sox's soxi reads of a file with one option ("-b" bits, "-r" rate, "-s" samples).
juce::String soxi(const char* option, const juce::File& file)
{
    juce::ChildProcess soxi;
    if (!soxi.start(juce::StringArray { "soxi", option, file.getFullPathName() }))
        return {};
    return soxi.readAllProcessOutput().trim();
}

} // namespace

// Generate from the window at the host's tempo, the result heard through the host, dragged out
// onto another window and exported with E through the save dialog, and the project reopened in a
// new instance with the four variations and the chosen one.
TEST(HostedPlugin, GeneratedVariationsPlayAndComeBackWithTheProject)
{
    HostTransport transport;
    BeatInTheWindow session([&transport](juce::AudioPluginInstance& plugin) {
        plugin.setPlayHead(&transport);
        setPlain(plugin, "quality", 0.0f); // Draft
        setPlain(plugin, "uiVariationsOpen", 1.0f);
    });
    auto& plugin = session.plugin;
    const auto& window = *session.window;
    ASSERT_GT(session.sourcePlayed, 0.0f);

    clickAt(window.screen(generateButton));
    ASSERT_TRUE(waitForStoredVariations(*plugin));
    pump(500); // the drag file is written and the progress overlay goes

    const orvo::test::XFileDropTarget target(1340, 200, 400, 300);
    dragResultOnto(window, target);
    for (int waited = 0; waited < 500 && target.dropsFinished() == 0; ++waited)
        pump(20);
    const auto uris = target.droppedUris();
    ASSERT_EQ(uris.size(), 1u) << "one file arrives";
    const juce::File dragged(juce::String::fromUTF8(orvo::test::pathOfFileUri(uris[0]).c_str()));
    EXPECT_TRUE(dragged.getFileName().startsWith("DrumLoop_")) << uris[0];
    EXPECT_GT(soxi("-s", dragged).getIntValue(), 0) << "a WAV file the host can read";

    const auto exported = session.folder.getFile().getChildFile("exported take.wav");
    {
        const StandInZenity zenity(session.folder.getFile(), exported);
        const auto workingFolder = juce::File::getCurrentWorkingDirectory();
        // The key goes to the window once the click has given it the keyboard, which a busy
        // machine may take a while to do: pressed again, as a user would, when nothing came.
        for (int attempt = 0; attempt < 5 && !exported.existsAsFile(); ++attempt)
        {
            clickAt(window.screen(headerTitle));
            tapKey("e");
            for (int waited = 0; waited < 100 && !exported.existsAsFile(); ++waited)
                pump(20);
        }
        EXPECT_EQ(juce::File::getCurrentWorkingDirectory().getFullPathName(), workingFolder.getFullPathName());
    }
    ASSERT_TRUE(exported.existsAsFile()) << "E exports through the save dialog";
    EXPECT_EQ(soxi("-b", exported), "24");
    EXPECT_EQ(soxi("-r", exported), "44100");
    clickAt(window.screen(cardArea(2).getCentre()));
    const auto saved = readSavedMedia(pluginOwnState(*plugin));
    EXPECT_EQ(saved.selectedVariation, 2);
    EXPECT_FLOAT_EQ(saved.firstVariationBpm, 97.0f) << "the tempo follows the host's transport";

    clickAt(window.screen(headerTitle));
    tapKey("space");
    pump(100);
    EXPECT_GT(playUntilHeard(*plugin, 150), 0.05f) << "Space plays the result through the host";

    juce::MemoryBlock project;
    plugin->getStateInformation(project);
    session.editor.reset();
    pump(100);

    auto reopened = loadPlugin(44100.0, 512);
    reopened->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    auto second = openEditor(*reopened);
    const auto cards = readCards(WindowMap(*second));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(cards.drawn[i]) << "card " << i << " shows its variation";
    EXPECT_NE(cards.corner[2], cards.corner[0]) << "card C is the selected one";
    EXPECT_EQ(cards.corner[0], cards.corner[1]);
    EXPECT_EQ(cards.corner[0], cards.corner[3]);
    second.reset();
    pump(100);
}

namespace
{
// Logical points of the window: its top-left corner, which only the progress veil changes, and
// the veil's Cancel button.
const juce::Rectangle<int> windowCorner { 2, 2, 6, 6 };
const juce::Point<int> cancelButton { 740, 649 };

// The sum of the colour distances between two pictures of the same area.
int pictureDistance(const juce::Image& a, const juce::Image& b)
{
    int distance = 0;
    for (int y = 0; y < std::min(a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < std::min(a.getWidth(), b.getWidth()); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            distance += std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen())
                        + std::abs(p.getBlue() - q.getBlue());
        }
    return distance;
}

// Pumps until an area of the screen looks like (or unlike) a picture of it, up to 20 s.
bool waitForScreen(juce::Rectangle<int> area, const juce::Image& picture, bool alike)
{
    for (int waited = 0; waited < 1000; ++waited)
    {
        if ((pictureDistance(grabScreen(area), picture) < 40) == alike)
            return true;
        pump(20);
    }
    return false;
}

// A sine of one second, another source than the beat.
juce::File makeTone(const juce::File& folder)
{
    const auto tone = folder.getChildFile("tone.wav");
    juce::ChildProcess sox;
    const juce::StringArray command { "sox", "-n", "-r", "44100", "-c", "1", tone.getFullPathName(),
                                      "synth", "1", "sine", "330" };
    if (!sox.start(command) || !sox.waitForProcessToFinish(20000) || sox.getExitCode() != 0)
        throw std::runtime_error("sox could not make the tone");
    return tone;
}
} // namespace

// A long render (Ultra quality, 8 bars at 60 BPM) leaves the producer in charge: Cancel clicked on
// the progress veil ends it at once and nothing of it arrives, and a sample dropped on the window
// while a second one runs abandons that render and loads.
TEST(HostedPlugin, ALongRenderEndsOnCancelAndForADroppedSample)
{
    BeatInTheWindow session([](juce::AudioPluginInstance& plugin) {
        setPlain(plugin, "quality", 3.0f);
        setPlain(plugin, "bars", 8.0f);
        setPlain(plugin, "bpmLocked", 0.0f);
        setPlain(plugin, "bpm", 60.0f);
    });
    auto& plugin = session.plugin;
    const auto& window = *session.window;
    ASSERT_GT(session.sourcePlayed, 0.0f);
    const auto corner = window.screen(windowCorner);
    const auto generate = window.screen(juce::Rectangle<int>(generateButton.x - 60, generateButton.y - 10, 120, 20));
    const auto cornerBare = grabScreen(corner);
    const auto generateEnabled = grabScreen(generate);

    clickAt(window.screen(generateButton));
    ASSERT_TRUE(waitForScreen(corner, cornerBare, false)) << "the progress veil shows";
    clickAt(window.screen(cancelButton));
    EXPECT_TRUE(waitForScreen(corner, cornerBare, true)) << "Cancel takes the veil away";
    ASSERT_TRUE(waitForScreen(generate, generateEnabled, true)) << "the render ends: Generate can be clicked again";
    pump(300);
    EXPECT_EQ(readSavedMedia(pluginOwnState(*plugin)).variationCount, 0) << "nothing of the cancelled render arrives";

    clickAt(window.screen(generateButton));
    movePointerTo(window.screen(headerTitle).x, window.screen(headerTitle).y); // Generate not lit by the pointer
    ASSERT_TRUE(waitForScreen(corner, cornerBare, false)) << "the progress veil shows again";
    dropFile(*session.editor, window.screen(dropZoneCentre), makeTone(session.folder.getFile()));
    EXPECT_TRUE(waitForScreen(corner, cornerBare, true)) << "the dropped sample takes the veil away";
    const auto saved = readSavedMedia(pluginOwnState(*plugin));
    EXPECT_EQ(saved.sourceSamples, 44100) << "the dropped sample is the project's source";
    ASSERT_TRUE(waitForScreen(generate, generateEnabled, true)) << "the new sample is analysed";
    EXPECT_EQ(readSavedMedia(pluginOwnState(*plugin)).variationCount, 0) << "nothing of the abandoned render arrives";
}

// A knob turned in the window returns to the recipe's value (here the window's, as it opened) on
// a click with Alt held (the key pressed before or after the pointer came) or on a double-click,
// in gestures the host sees. Each step waits for what the host sees, however busy the machine.
TEST(HostedPlugin, AltClickAndDoubleClickReturnAKnobToTheRecipe)
{
    auto plugin = loadPlugin();
    auto editor = openEditor(*plugin);
    const WindowMap window(*editor);
    const auto& specs = orvo::parameterSpecs();
    const auto isIntensity = [](const orvo::ParameterSpec& spec) { return spec.id == juce::String("intensity"); };
    HostSide host;
    host.index = static_cast<int>(std::find_if(specs.begin(), specs.end(), isIntensity) - specs.begin());
    auto* intensity = plugin->getParameters()[host.index];
    const float recipeValue = intensity->getValue();
    const auto atRecipe = [&] { return std::abs(intensity->getValue() - recipeValue) < 1e-6f; };
    const auto waitUntil = [](const std::function<bool()>& condition) {
        for (int waited = 0; waited < 3000 && !condition(); ++waited)
            pump(20);
        return condition();
    };
    plugin->addListener(&host);

    const auto knob = window.screen(intensityKnob);
    for (const bool withAlt : { true, false, true })
    {
        SCOPED_TRACE(withAlt ? "Alt-click" : "double-click");
        movePointerTo(knob.x, knob.y);
        pump(30);
        setLeftButton(true);
        for (int step = 1; step <= 10; ++step)
        {
            movePointerTo(knob.x, knob.y - 4 * step);
            pump(15);
        }
        setLeftButton(false);
        ASSERT_TRUE(waitUntil([&] { return !atRecipe(); })) << "the drag turns the knob";

        if (withAlt)
            setKey("Alt_L", true);
        pump(30);
        movePointerTo(knob.x, knob.y);
        pump(30);
        for (int click = 0; click < (withAlt ? 1 : 2); ++click)
        {
            setLeftButton(true);
            setLeftButton(false);
        }
        EXPECT_TRUE(waitUntil(atRecipe));
        if (withAlt)
            setKey("Alt_L", false);
        pump(50);
    }
    plugin->removeListener(&host);
    EXPECT_GE(host.begins, 6) << "each drag and each reset is a gesture of its own";
    EXPECT_EQ(host.ends, host.begins);
    editor.reset();
    pump(100);
}

// A project saved, closed and opened again, over and over as in a session: the host saves the
// state while the window analyses the restored source, closes the window, destroys the instance,
// makes a new one from the state and opens its window, with the host's pauses between the steps
// shorter or longer each time. Each time the project comes back whole.
TEST(HostedPlugin, AProjectSavedClosedAndReopenedComesBackEveryTime)
{
    using namespace orvo::test;
    MediaSpec spec;
    spec.sourceRate = 44100.0;
    spec.source = { 1, 44100, 0.25f };
    spec.variationCount = 4;
    spec.selectedVariation = 2;
    for (int i = 0; i < 4; ++i)
        spec.variations.push_back({ 128.0f, 4, 4, 1, 7 + i, { 2, 4410, 0.1f * static_cast<float>(i + 1) } });
    auto project = wrapComponentState(container(parameterBlob(paramsXml("", "")), mediaBytes(spec)));

    juce::MemoryBlock firstSaved;
    juce::Random random(5);
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        SCOPED_TRACE(cycle);
        auto plugin = loadPlugin(44100.0, 512);
        plugin->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        auto editor = openEditor(*plugin);
        pump(random.nextInt(60));
        plugin->getStateInformation(project);
        pump(random.nextInt(20));
        editor.reset();
        pump(random.nextInt(20));
        const auto saved = pluginOwnState(*plugin);
        plugin.reset();
        if (cycle == 0)
            firstSaved = saved;
        EXPECT_EQ(saved, firstSaved) << "the project comes back as it was saved";
    }
}

int main(int argc, char** argv)
{
    prepareDisplayLikeADaw();
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (juce::String(argv[i]).startsWith("--plugin="))
            pluginPath = juce::String(argv[i]).fromFirstOccurrenceOf("=", false, false);
    if (pluginPath.isEmpty())
    {
        std::fprintf(stderr, "usage: orvo_host_test --plugin=PATH/Orvo.vst3 [gtest options]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    // The plug-in's presets, drag files and review clock go to folders of the test's own.
    const juce::TemporaryFile userFolders;
    userFolders.getFile().createDirectory();
    for (const char* variable : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        ::setenv(variable, userFolders.getFile().getChildFile(variable).getFullPathName().toRawUTF8(), 1);
    // Like a DAW, the host connects to the display before it loads any plug-in, so that the
    // plug-in's own framework copy nests its X error handler inside the host's.
    juce::Desktop::getInstance().getDisplays();
    const int failed = RUN_ALL_TESTS();
    userFolders.getFile().deleteRecursively();
    return failed;
}
