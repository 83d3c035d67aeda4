// Loads the built Orvo.vst3 through the framework's VST3 hosting and checks what a DAW sees.
#include "core/Parameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Defined in XSetup.cpp, away from the X11 headers' macros.
void prepareDisplayLikeADaw();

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
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layout));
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

TEST(HostedPlugin, EditorOpensAndClosesInARealWindow)
{
    auto plugin = loadPlugin();
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->getWidth(), 0);
    EXPECT_GT(editor->getHeight(), 0);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
    EXPECT_TRUE(editor->isShowing());
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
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
    // Like a DAW, the host connects to the display before it loads any plug-in, so that the
    // plug-in's own framework copy nests its X error handler inside the host's.
    juce::Desktop::getInstance().getDisplays();
    return RUN_ALL_TESTS();
}
