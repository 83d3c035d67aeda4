// The bus layouts the processor takes, also those with an input bus, which a hosted instance
// cannot be offered (the plug-in has no input bus) and the host test therefore cannot try.
#include "core/TessaryProcessor.h"

#include <gtest/gtest.h>

using namespace orvo;

TEST(HostAnswers, OutputMonoOrStereoAndNoInput)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        const char* what;
        juce::Array<Set> inputs;
        Set output;
        bool supported;
    } cases[] = {
        { "stereo", {}, Set::stereo(), true },
        { "mono", {}, Set::mono(), true },
        { "stereo with a disabled input", { Set::disabled() }, Set::stereo(), true },
        { "stereo input", { Set::stereo() }, Set::stereo(), false },
        { "mono input", { Set::mono() }, Set::mono(), false },
        { "two discrete channels", {}, Set::discreteChannels(2), false },
        { "left, centre, right", {}, Set::createLCR(), false },
        { "5.1", {}, Set::create5point1(), false },
        { "no output", {}, Set::disabled(), false },
    };
    TessaryProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses.add(c.output);
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.supported) << c.what;
    }
}
