#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

// The command-line window onto the engine.
namespace
{
int usage()
{
    std::fprintf(stderr, "usage: orvo-cli COMMAND ...\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc < 2)
        return usage();
    return usage();
}
