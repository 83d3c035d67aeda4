#include "analysis/SourceAnalysis.h"
#include "dsp/FftwRealFft.h"
#include "dsp/SpectralSeparation.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// Threads that plan and run FFTW transforms at once: the framework's transforms (planned under
// its own lock) and the shared plans of the separation (planned under ours), in sizes that
// each thread meets for the first time. FFTW's planner lock must keep the planning apart, and
// every thread must compute the bits that one thread alone computes.
namespace
{
juce::AudioBuffer<float> makeSource(int length)
{
    juce::AudioBuffer<float> source(2, length);
    juce::Random random(5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            source.setSample(c, i, 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * (random.nextFloat() - 0.5f));
    return source;
}

// The shares and the accuracy sum the squares of every layer sample in double: a changed bit in
// any layer changes them.
bool sameRecord(const orvo::SpectralSeparation& a, const orvo::SpectralSeparation& b)
{
    return a.harmonicShare == b.harmonicShare && a.percussiveShare == b.percussiveShare
           && a.residualShare == b.residualShare && a.separationAccuracy == b.separationAccuracy;
}
} // namespace

int main()
{
    const auto source = makeSource(6000);
    const auto expectedLayers = orvo::separateSpectralLayers(source, 44100.0);
    const auto expectedFlux = orvo::measureAndClassify(source, 44100.0).analysis.spectralFlux;

    constexpr int threadCount = 4, rounds = 4;
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
            {
                const int order = 3 + (t * rounds + round) % 11;
                const juce::dsp::FFT framework(order);
                orvo::FftwRealFft own(order);
                own.samples()[1] = 1.0f;
                own.forward();
                own.inverse();
                failures[static_cast<size_t>(t)] += std::abs(own.samples()[1] - 1.0f) < 1e-5f ? 0 : 1;
                failures[static_cast<size_t>(t)] += sameRecord(orvo::separateSpectralLayers(source, 44100.0), expectedLayers) ? 0 : 1;
                failures[static_cast<size_t>(t)] +=
                    orvo::measureAndClassify(source, 44100.0).analysis.spectralFlux == expectedFlux ? 0 : 1;
            }
        });
    for (auto& thread : threads)
        thread.join();

    int total = 0;
    for (const int f : failures)
        total += f;
    std::printf("%d of %d concurrent results differed from the single-threaded ones\n", total, threadCount * rounds * 3);
    return total == 0 ? 0 : 1;
}
