/*
 * Stresses a processor from two threads: the calling thread cycles through eight control actions
 * while a second one renders blocks of changing size and checks each output sample. The audio
 * thread alone writes the outcome while it runs, and the caller reads it only after the join, so
 * it needs no lock.
 */
#pragma once

#include "core/TessaryProcessor.h"
#include "model/Parameters.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace orvo::test
{
struct TortureOutcome
{
    int64_t blocks = 0;
    bool allFinite = true;
    float largest = 0.0f;
};

/** Runs the audio callback on a second thread while the calling thread publishes, plays,
    seeks, stops, loops and changes the level `publications` times. beforeBlock/afterBlock run
    on the audio thread around every processBlock call. */
template <typename Before, typename After>
TortureOutcome runPreviewTorture(TessaryProcessor& processor, int publications, Before beforeBlock, After afterBlock)
{
    // Covers stereo, mono, a single sample and no samples at all; the second channel runs one
    // radian ahead of the first.
    const std::vector<juce::AudioBuffer<float>> buffers = [] {
        std::vector<juce::AudioBuffer<float>> b;
        b.emplace_back(2, 3000);
        b.emplace_back(1, 500);
        b.emplace_back(2, 1);
        b.emplace_back(1, 0);
        for (auto& buffer : b)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample(c, i, std::sin(0.01f * static_cast<float>(i + 100 * c)));
        return b;
    }();
    auto* gain = processor.parameters.getParameter(ParamIds::outputGain);
    processor.prepareToPlay(48000.0, 4096);

    std::atomic<bool> done { false };
    TortureOutcome outcome;
    std::thread audio([&] {
        const int sizes[] = { 1, 37, 64, 512, 4096 };
        std::vector<juce::AudioBuffer<float>> outputs;
        for (int size : sizes)
            outputs.emplace_back(2, size);
        juce::AudioBuffer<float> mono(1, 256);
        juce::MidiBuffer midi;
        while (!done.load())
        {
            // Every seventh block is mono, the others step through the five sizes: block 6 is
            // mono, block 7 takes index 2, 64 samples. The pattern repeats after 35 blocks.
            auto& out = outcome.blocks % 7 == 6 ? mono : outputs[static_cast<size_t>(outcome.blocks % 5)];
            beforeBlock();
            processor.processBlock(out, midi);
            // The hook closes before the scan below, so only processBlock is measured.
            afterBlock();
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const float v = out.getSample(c, i);
                    outcome.allFinite = outcome.allFinite && std::isfinite(v);
                    // A NaN compares false in std::max and leaves the peak as it was; only
                    // allFinite reveals it.
                    outcome.largest = std::max(outcome.largest, std::abs(v));
                }
            ++outcome.blocks;
        }
    });

    for (int n = 0; n < publications; ++n)
    {
        switch (n % 8)
        {
            // n / 8 moves one buffer on per round: n = 0, 8, 16 and 24 publish buffers 0 to 3, and
            // 32 starts over.
            case 0: processor.setPreviewBuffer(buffers[(static_cast<size_t>(n) / 8) % buffers.size()]); break;
            case 1: processor.startPreview(); break;
            case 2: processor.seekPreview(static_cast<float>(n % 100) / 100.0f); break;
            case 3: processor.previewLoop.store(!processor.previewLoop.load()); break;
            case 4: gain->setValueNotifyingHost(static_cast<float>(n % 10) / 10.0f); break;
            // Positions stay below 1: n = 5 gives 5/7, n = 13 gives 6/7.
            case 5: processor.preview.playFrom(true, static_cast<float>(n % 7) / 7.0f); break;
            case 6: processor.stopPreview(); break;
            default: processor.setPreviewBuffer(buffers[0]); break;
        }
        // Leave the audio thread time to run blocks between publications.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        // At 20 microseconds each, 20000 publications last at least 0.4 s.
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    // Must come before the join, or the audio loop would never end.
    done.store(true);
    audio.join();
    return outcome;
}
} // namespace orvo::test
