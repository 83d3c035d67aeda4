// Cost of the audio callback while a preview plays (looping, past its start crossfade, at the
// full preview level), against a plain copy (memcpy) of the same samples, at blocks of 32 to 4096
// frames, stereo and mono output. Each round times a run of callbacks, then a run of copies of
// the same length, and takes their ratio; min / median / max over the rounds, so that a drift of
// the machine's speed touches both sides of a ratio alike. Options: --rounds R (default 15).
#include "core/TessaryProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double rate = 48000.0;
constexpr int sourceLength = 48000 * 10;
constexpr int samplesPerRun = 1 << 21; // per channel: about 44 s of audio per run

juce::AudioBuffer<float> noise(int channels, int length)
{
    juce::AudioBuffer<float> b(channels, length);
    juce::Random random(1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample(c, i, random.nextFloat() - 0.5f);
    return b;
}

struct Spread
{
    double min = 0.0, median = 0.0, max = 0.0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values.front(), values[values.size() / 2], values.back() };
}

template <typename Step>
double nanosecondsPerFrame(int block, Step&& step)
{
    const int calls = samplesPerRun / block;
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        step();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (double(calls) * block);
}

struct Figures
{
    Spread callback, copy, ratio;
};

Figures measure(int block, int channels, int rounds, const juce::AudioBuffer<float>& source)
{
    orvo::TessaryProcessor processor;
    processor.prepareToPlay(rate, block);
    processor.setPreviewBuffer(source);
    processor.previewLoop = true;
    processor.startPreview();
    juce::AudioBuffer<float> out(channels, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 100 + 2 * 48000 / block; ++i)
        processor.processBlock(out, midi); // past the start crossfade and the level's ramp

    int position = 0;
    const auto copyBlock = [&] {
        if (position + block > source.getNumSamples())
            position = 0;
        for (int c = 0; c < channels; ++c)
            std::memcpy(out.getWritePointer(c), source.getReadPointer(c) + position,
                        sizeof(float) * static_cast<size_t>(block));
        position += block;
        asm volatile("" : : "r"(out.getReadPointer(0)) : "memory");
    };
    const auto callBack = [&] {
        processor.processBlock(out, midi);
        asm volatile("" : : "r"(out.getReadPointer(0)) : "memory");
    };
    std::vector<double> callbacks, copies, ratios;
    for (int round = 0; round < rounds; ++round)
    {
        callbacks.push_back(nanosecondsPerFrame(block, callBack));
        copies.push_back(nanosecondsPerFrame(block, copyBlock));
        ratios.push_back(callbacks.back() / copies.back());
    }
    return { spreadOf(callbacks), spreadOf(copies), spreadOf(ratios) };
}
} // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 200);

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto source = noise(2, sourceLength);
    double load[3] {};
    getloadavg(load, 3);
    std::printf("audio callback against memcpy, %d rounds, ns per frame (load average %.1f on %d CPUs)\n", rounds,
                load[0], juce::SystemStats::getNumCpus());
    std::printf("%-8s %-6s %26s %26s %26s\n", "output", "block", "callback min/median/max", "memcpy min/median/max",
                "ratio min/median/max");
    for (const int channels : { 2, 1 })
        for (const int block : { 32, 64, 128, 256, 512, 1024, 2048, 4096 })
        {
            const auto f = measure(block, channels, rounds, source);
            std::printf("%-8s %-6d %8.3f /%7.3f /%7.3f %8.3f /%7.3f /%7.3f %8.2f /%7.2f /%7.2f\n",
                        channels == 2 ? "stereo" : "mono", block, f.callback.min, f.callback.median, f.callback.max,
                        f.copy.min, f.copy.median, f.copy.max, f.ratio.min, f.ratio.median, f.ratio.max);
        }
    getloadavg(load, 3);
    std::printf("(load average %.1f at the end)\n", load[0]);
    return 0;
}
