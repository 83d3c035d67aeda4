#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test runs with the framework initialised and the calling thread as its message thread.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
