// Cost of the audio callback while a preview plays, per output sample, against a plain copy of
// the same number of samples measured in the same run.
#include "core/TessaryProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{
juce::AudioBuffer<float> noise(int channels, int length)
{
    juce::AudioBuffer<float> b(channels, length);
    juce::Random random(1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample(c, i, random.nextFloat() - 0.5f);
    return b;
}

void processBlockWhilePlaying(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    orvo::TessaryProcessor processor;
    processor.prepareToPlay(48000.0, block);
    processor.setPreviewBuffer(noise(2, 48000 * 10));
    processor.previewLoop = true;
    processor.startPreview();
    juce::AudioBuffer<float> out(channels, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 100; ++i)
        processor.processBlock(out, midi); // past the start crossfade
    for (auto _ : state)
    {
        processor.processBlock(out, midi);
        benchmark::DoNotOptimize(out.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void plainCopy(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const auto source = noise(2, 48000 * 10);
    juce::AudioBuffer<float> out(channels, block);
    int position = 0;
    for (auto _ : state)
    {
        if (position + block > source.getNumSamples())
            position = 0;
        for (int c = 0; c < channels; ++c)
            std::memcpy(out.getWritePointer(c), source.getReadPointer(c) + position, sizeof(float) * static_cast<size_t>(block));
        position += block;
        benchmark::DoNotOptimize(out.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int channels : { 2, 1 })
        for (int block : { 32, 64, 512, 4096 })
            b->Args({ block, channels });
}

BENCHMARK(processBlockWhilePlaying)->Apply(arguments);
BENCHMARK(plainCopy)->Apply(arguments);

// Collects ns per sample of every run to print the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nsPerSample;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0)
                nsPerSample[run.benchmark_name()] = 1e9 / items->second.value;
        }
    }
};
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-10s %-8s %14s %14s %8s\n", "channels", "block", "callback ns/s", "memcpy ns/s", "ratio");
    for (int channels : { 2, 1 })
        for (int block : { 32, 64, 512, 4096 })
        {
            std::string suffix("/");
            suffix += std::to_string(block) + "/" + std::to_string(channels);
            const double callback = reporter.nsPerSample["processBlockWhilePlaying" + suffix];
            const double copy = reporter.nsPerSample["plainCopy" + suffix];
            std::printf("%-10d %-8d %14.3f %14.3f %8.2f\n", channels, block, callback, copy, copy > 0 ? callback / copy : 0.0);
        }
    return 0;
}
