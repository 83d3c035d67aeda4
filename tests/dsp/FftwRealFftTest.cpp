#include "dsp/FftwRealFft.h"
#include "tests/support/TestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

using namespace orvo;

namespace
{
// The textbook DFT in double precision, bins 0..n/2.
std::vector<std::complex<double>> referenceDft(const float* x, int n)
{
    std::vector<std::complex<double>> out(static_cast<size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
        for (int j = 0; j < n; ++j)
            out[static_cast<size_t>(k)] += static_cast<double>(x[j])
                                           * std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * k * j / n);
    return out;
}

double relativeError(const std::complex<float>* spectrum, const std::vector<std::complex<double>>& reference)
{
    double error = 0.0, energy = 0.0;
    for (size_t k = 0; k < reference.size(); ++k)
    {
        error += std::norm(std::complex<double>(spectrum[k]) - reference[k]);
        energy += std::norm(reference[k]);
    }
    return std::sqrt(error / energy);
}
} // namespace

// Float transforms agree with the exact DFT to float rounding, whatever codelets FFTW picks on
// this processor; the inverse gives the samples back.
TEST(FftwRealFft, MatchesTheExactTransformAndInverts)
{
    for (int order : { 2, 5, 10, 11 })
    {
        const int n = 1 << order;
        const auto noise = test::makeNoise(n, 1, static_cast<unsigned>(order), 1.0f);
        FftwRealFft fft(order);
        ASSERT_EQ(fft.size(), n);
        ASSERT_EQ(fft.bins(), n / 2 + 1);
        std::copy_n(noise.getReadPointer(0), n, fft.samples());
        fft.forward();
        EXPECT_LT(relativeError(fft.spectrum(), referenceDft(noise.getReadPointer(0), n)), 1e-6) << "order " << order;
        EXPECT_NEAR(fft.magnitude(1), std::abs(fft.spectrum()[1]), 1e-4f * std::abs(fft.spectrum()[1]));

        fft.inverse();
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(fft.samples()[i], noise.getSample(0, i), 2e-6f) << "order " << order << " sample " << i;
    }
}

// The framework's transform runs on FFTW too: the same spectrum to float rounding.
TEST(FftwRealFft, AgreesWithTheFrameworkTransform)
{
    constexpr int order = 11, n = 1 << order;
    const auto noise = test::makeNoise(n, 1, 3, 1.0f);
    std::vector<float> framework(static_cast<size_t>(2 * n), 0.0f);
    std::copy_n(noise.getReadPointer(0), n, framework.begin());
    juce::dsp::FFT(order).performRealOnlyForwardTransform(framework.data(), true);

    FftwRealFft fft(order);
    std::copy_n(noise.getReadPointer(0), n, fft.samples());
    fft.forward();
    std::vector<std::complex<double>> reference(static_cast<size_t>(fft.bins()));
    for (size_t k = 0; k < reference.size(); ++k)
        reference[k] = { framework[2 * k], framework[2 * k + 1] };
    EXPECT_LT(relativeError(fft.spectrum(), reference), 1e-6);
}

// Transforms of one size share their plans: many at once on several threads, each planning
// sizes of its own and of the framework's as it goes, compute the bits a lone one computes.
TEST(FftwRealFft, ThreadsSharingPlansComputeTheSameBits)
{
    constexpr int order = 10, n = 1 << order;
    const auto noise = test::makeNoise(n, 1, 8, 1.0f);
    const auto spectrumOf = [&] {
        FftwRealFft fft(order);
        std::copy_n(noise.getReadPointer(0), n, fft.samples());
        fft.forward();
        return std::vector<std::complex<float>>(fft.spectrum(), fft.spectrum() + fft.bins());
    };
    const auto expected = spectrumOf();

    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
            {
                const int other = 3 + (round + static_cast<int>(t)) % 8;
                const juce::dsp::FFT framework(other);
                const FftwRealFft own(other);
                mismatches[t] += spectrumOf() == expected ? 0 : 1;
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 0; t < mismatches.size(); ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
