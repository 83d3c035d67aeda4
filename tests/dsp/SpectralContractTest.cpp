/*
 * Checks two promises of the spectral operations: the same input gives the same bits however often
 * and on whatever thread it runs, and a neutral setting returns a buffer with its own memory. Each
 * operation is wrapped in a function from a const buffer to a new buffer, so one loop can run a
 * whole table and name the entry that fails.
 */
#include "dsp/PhaseVocoder.h"
#include "dsp/SpectralProcessors.h"
#include "tests/support/Determinism.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Operation = std::function<juce::AudioBuffer<float>(const juce::AudioBuffer<float>&)>;

// Every operation builds its own transforms, windows and generators, so reruns and concurrent
// calls must give the same bits.
const std::vector<std::pair<const char*, Operation>>& operations()
{
    // Built once, on the first call. Each lambda constructs its own vocoder or processor, so
    // concurrent calls share only the read-only input; a captured object would bring shared state
    // into the thread test.
    static const std::vector<std::pair<const char*, Operation>> list = {
        { "shiftSemitones", [](const auto& in) { return orvo::PhaseVocoder().shiftSemitones(in, 7.0f); } },
        { "shiftGlide", [](const auto& in) { return orvo::PhaseVocoder().shiftGlide(in, -5.0f, 12.0f, 0.5f); } },
        { "shiftGlide at 2048", [](const auto& in) {
             orvo::PhaseVocoder vocoder;
             vocoder.setFftSize(2048);
             return vocoder.shiftGlide(in, 3.0f, -3.0f, -0.5f);
         } },
        { "applySpectralGains", [](const auto& in) {
             // The gains cycle through seven steps from 0.2 to 2.0, so neighbouring bands mix cuts
             // with boosts.
             std::vector<float> gains(orvo::spectralGainBands);
             for (size_t b = 0; b < gains.size(); ++b)
                 gains[b] = 0.2f + static_cast<float>(b % 7) * 0.3f;
             return orvo::applySpectralGains(in, gains.data(), 0.8f);
         } },
        { "applySpectralTilt", [](const auto& in) { return orvo::applySpectralTilt(in, 0.8f, 0.6f); } },
        { "blur", [](const auto& in) { return orvo::SpectralProcessor().blur(in, 0.6f); } },
        { "smooth", [](const auto& in) { return orvo::SpectralProcessor().smooth(in, 0.6f); } },
        { "freeze", [](const auto& in) { return orvo::SpectralProcessor().freeze(in, 30000, 0.4f); } },
        { "smearSpectrum", [](const auto& in) { return orvo::smearSpectrum(in, 30000, 1234); } },
        { "applyGainCurve", [](const auto& in) {
             // applyGainCurve works in place, so it gets a copy; the input is const and shared by
             // the concurrent runs.
             auto out = in;
             orvo::applyGainCurve(out, { 0.0f, 0.5f, 1.0f, 0.25f });
             return out;
         } },
    };
    return list;
}

TEST(SpectralContract, EveryOperationRepeatsBitForBitOnRerunsAndAcrossThreads)
{
    const auto input = orvo::test::makeNoise(20000, 2, 99);
    // The init-capture gives the lambda an ordinary reference, because C++17 does not let a lambda
    // capture a structured binding by name.
    for (const auto& [name, operation] : operations())
        EXPECT_TRUE(orvo::test::repeatsBitForBit([&, &op = operation] { return op(input); }, 8)) << name;
}

// A buffer may refer to its caller's memory; a copy handed back for a neutral setting must own
// its samples, so that writing it leaves the caller's audio alone.
TEST(SpectralContract, NeutralCopiesOwnTheirSamples)
{
    // These gains are not neutral in themselves, so only the amount of 0 can make the call a plain
    // copy.
    const std::vector<float> half(orvo::spectralGainBands, 0.5f);
    const std::pair<const char*, Operation> neutral[] = {
        { "shiftSemitones 0", [](const auto& in) { return orvo::PhaseVocoder().shiftSemitones(in, 0.0f); } },
        { "shiftGlide 0 to 0", [](const auto& in) { return orvo::PhaseVocoder().shiftGlide(in, 0.0f, 0.0f, 1.0f); } },
        { "applySpectralGains amount 0", [&](const auto& in) { return orvo::applySpectralGains(in, half.data(), 0.0f); } },
        { "applySpectralTilt amount 0", [](const auto& in) { return orvo::applySpectralTilt(in, 1.0f, 0.0f); } },
        { "blur 0", [](const auto& in) { return orvo::SpectralProcessor().blur(in, 0.0f); } },
        { "smooth 0", [](const auto& in) { return orvo::SpectralProcessor().smooth(in, 0.0f); } },
    };
    for (const auto& [name, operation] : neutral)
    {
        std::vector<float> left(3000, 0.25f), right(3000, -0.25f);
        float* channels[] = { left.data(), right.data() };
        // This JUCE constructor refers to the two vectors without copying them, and
        // copy-constructing such a buffer gives another that refers to the same memory.
        const juce::AudioBuffer<float> referring(channels, 2, 3000);
        auto copy = operation(referring);
        ASSERT_EQ(copy.getNumSamples(), 3000) << name;
        EXPECT_EQ(copy.getSample(1, 10), -0.25f) << name;
        // If the result still shared memory with the source, this write would turn left[10] from
        // 0.25 into 1.0.
        copy.setSample(0, 10, 1.0f);
        EXPECT_EQ(left[10], 0.25f) << name;
    }
}
} // namespace
