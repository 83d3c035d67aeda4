#include "dsp/AudioLevels.h"

#include "dsp/Units.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

// The peak of the signal between the samples, which the sample peak can miss by up to 3 dB.
using namespace orvo;
using namespace orvo::test;

namespace
{
/** A sine whose samples all fall `phase` radians off its peaks, with 20 ms raised-cosine edges
    so that no abrupt start rings above it. */
juce::AudioBuffer<float> offPeakSine(double frequency, double rate, double phase, int channels)
{
    const int length = static_cast<int>(rate / 2);
    const int edge = static_cast<int>(rate * 0.02);
    juce::AudioBuffer<float> audio(channels, length);
    for (int i = 0; i < length; ++i)
    {
        const double ramp = std::min({ 1.0, i / static_cast<double>(edge), (length - 1 - i) / static_cast<double>(edge) });
        const double shape = 0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * ramp);
        for (int c = 0; c < channels; ++c)
            audio.setSample(c, i, static_cast<float>(0.5 * shape * std::sin(2.0 * juce::MathConstants<double>::pi
                                                                              * frequency * i / rate + phase)));
    }
    return audio;
}
/** The peak of the framework's own 8x oversampler fed the buffer and then its latency in
    silence, 4096 samples at a time: what interSamplePeak must give bit for bit. */
float frameworkOversampledPeak(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    float peak = bufferPeak(buffer);
    constexpr int chunk = 4096;
    juce::dsp::Oversampling<float> oversampling(static_cast<size_t>(channels), 3,
                                                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false);
    oversampling.initProcessing(chunk);
    const int tail = static_cast<int>(std::ceil(oversampling.getLatencyInSamples())) + 1;
    juce::AudioBuffer<float> piece(channels, chunk);
    for (int start = 0; start < samples + tail; start += chunk)
    {
        const int count = std::min(chunk, samples + tail - start);
        const int fromBuffer = std::clamp(samples - start, 0, count);
        piece.clear();
        for (int c = 0; c < channels && fromBuffer > 0; ++c)
            piece.copyFrom(c, 0, buffer, c, start, fromBuffer);
        juce::dsp::AudioBlock<float> block(piece.getArrayOfWritePointers(), static_cast<size_t>(channels),
                                           static_cast<size_t>(count));
        const auto up = oversampling.processSamplesUp(block);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                peak = std::max(peak, std::abs(up.getSample(static_cast<int>(c), static_cast<int>(i))));
    }
    return peak;
}
} // namespace

TEST(AudioLevels, InterSamplePeakIsTheFrameworkOversamplersPeakBitForBit)
{
    // Lengths shorter than the filters, around and across the 4096-sample blocks; a loud burst
    // anywhere, so the largest value may sit in any block or in the tail.
    for (const int length : { 1, 7, 200, 4095, 4096, 4097, 9000, 30011 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE(testing::Message() << length << " samples, " << channels << " channels");
            std::mt19937 random(static_cast<unsigned>(length * 3 + channels));
            std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
            juce::AudioBuffer<float> audio(channels, length);
            const int burst = static_cast<int>(random() % static_cast<unsigned>(length));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    audio.setSample(c, i, noise(random) * (std::abs(i - burst) < 20 ? 4.0f : 1.0f));
            EXPECT_EQ(interSamplePeak(audio), frameworkOversampledPeak(audio));
        }
    const auto sine = offPeakSine(18000.0, 44100.0, 0.3, 2);
    EXPECT_EQ(interSamplePeak(sine), frameworkOversampledPeak(sine));
}

TEST(AudioLevels, InterSamplePeakFindsThePeakBetweenTheSamples)
{
    struct Case
    {
        double frequency, rate, phase;
        int channels;
    };
    const double quarter = juce::MathConstants<double>::pi / 4.0;
    for (const auto c : { Case { 11025.0, 44100.0, quarter, 2 }, Case { 12000.0, 48000.0, quarter, 1 },
                          Case { 18000.0, 44100.0, 0.3, 2 }, Case { 1000.0, 44100.0, 0.0, 1 } })
    {
        SCOPED_TRACE(c.frequency);
        const auto audio = offPeakSine(c.frequency, c.rate, c.phase, c.channels);
        EXPECT_NEAR(gainToDb(interSamplePeak(audio)), gainToDb(0.5f), 0.1);
        EXPECT_GE(interSamplePeak(audio), bufferPeak(audio));
    }
    // A quarter of the rate, 45 degrees off the peaks: every sample is 3 dB under the peak.
    const auto quarterRate = offPeakSine(11025.0, 44100.0, quarter, 1);
    EXPECT_NEAR(gainToDb(bufferPeak(quarterRate)), gainToDb(0.5f) - 3.01, 0.01);
}

TEST(AudioLevels, InterSamplePeakOfNothingIsZero)
{
    juce::AudioBuffer<float> silent(2, 1000);
    silent.clear();
    EXPECT_EQ(interSamplePeak(silent), 0.0f);
    EXPECT_EQ(interSamplePeak(juce::AudioBuffer<float>(2, 0)), 0.0f);
    EXPECT_EQ(interSamplePeak(juce::AudioBuffer<float>()), 0.0f);
    // A single sample rings into the samples around it: its own value stays the peak.
    juce::AudioBuffer<float> click(1, 1);
    click.setSample(0, 0, 0.25f);
    EXPECT_GE(interSamplePeak(click), 0.25f);
}
