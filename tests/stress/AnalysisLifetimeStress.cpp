#include "core/TessaryProcessor.h"
#include "tests/support/MessagePump.h"

#include <chrono>
#include <cstdio>
#include <thread>

// Destroys processors while their analysis runs or its completion waits in the message queue.
// Under the sanitizers any completion that touches a destroyed processor is a use after free.
namespace
{
struct CountingListener : orvo::TessaryProcessor::Listener
{
    int calls = 0;
    void analysisUpdated(const orvo::AnalysisResult&, const orvo::ClassificationResult&, const orvo::SourceDNA&) override
    {
        ++calls;
    }
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    // Declared outside the loop so that it outlives every processor it is added to.
    CountingListener listener;
    // The fixed seed repeats the same pauses on each run, though thread scheduling still varies.
    juce::Random random(11);
    for (int round = 0; round < 200; ++round)
    {
        {
            const int delay = random.nextInt(2000);
            orvo::TessaryProcessor processor([delay](const juce::AudioBuffer<float>& b, double rate) {
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
                orvo::AnalysisRecords r;
                r.analysis.sampleRate = rate;
                r.analysis.numSamples = b.getNumSamples();
                return r;
            });
            processor.addListener(&listener);
            auto media = std::make_shared<orvo::ProjectMedia>();
            media->source = std::make_shared<juce::AudioBuffer<float>>(1, 64);
            media->source->clear();
            processor.applyProjectMedia(media);
            std::this_thread::sleep_for(std::chrono::microseconds(random.nextInt(2000)));
            // In the other rounds nothing is pumped here, so a finished analysis can still have
            // its completion queued when the processor goes.
            if (round % 3 == 0)
                orvo::test::pumpMessages(1);
        }
        orvo::test::pumpMessages(round % 10 == 0 ? 3 : 0);
    }
    orvo::test::pumpMessages(50);
    std::printf("%d completions arrived while their processor lived\n", listener.calls);
    return 0;
}
