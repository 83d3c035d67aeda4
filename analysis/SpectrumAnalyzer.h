#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The transform and window every spectral pass of the analysis shares.
namespace orvo
{
/** The FFT and mean-1 symmetric Hann window of one analysis run (order 11 by default, 2048
    points; the structural map also uses order 10). Used by one thread at a time. */
class SpectrumAnalyzer
{
public:
    explicit SpectrumAnalyzer(int order = 11);

    int size() const noexcept { return static_cast<int>(window.size()); }

    juce::dsp::FFT fft;
    std::vector<float> window;
};

/** Symmetric Hann window scaled so that its mean is exactly 1. */
std::vector<float> makeMeanOneHann(int points);

} // namespace orvo
