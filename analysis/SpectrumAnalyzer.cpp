#include "analysis/SpectrumAnalyzer.h"

#include <cmath>

namespace orvo
{
std::vector<float> makeMeanOneHann(int points)
{
    std::vector<float> w(static_cast<size_t>(juce::jmax(points, 0)));
    if (points < 2)
    {
        std::fill(w.begin(), w.end(), 1.0f);
        return w;
    }
    // The values are single precision; their sum is taken in double so that the mean is 1 to
    // float rounding (a float sum drifts by about 1e-6 over 2048 values).
    double sum = 0.0;
    for (int n = 0; n < points; ++n)
    {
        w[static_cast<size_t>(n)] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi * static_cast<float>(n)
                                                            / static_cast<float>(points - 1));
        sum += w[static_cast<size_t>(n)];
    }
    const auto scale = static_cast<float>(points / sum);
    for (auto& v : w)
        v *= scale;
    return w;
}

SpectrumAnalyzer::SpectrumAnalyzer(int order) : fft(order), window(makeMeanOneHann(1 << order)) {}

} // namespace orvo
