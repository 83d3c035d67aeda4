/*
 * Checks the median network and the separation of audio into harmonic, percussive and residual
 * layers. A plain reference separation keeps whole spectrogram planes in memory, and the streamed
 * one must match it bit for bit, whatever order its blocks run in. Other tests cover refused
 * input, silence, synthetic and recorded sounds, and the grading of a separation from its
 * energies. Both the reference and the grading test call gradeSeparation, so fixed numbers in the
 * latter check the formula on its own.
 */
#include "dsp/BufferOps.h"
#include "dsp/MedianNetwork.h"
#include "dsp/FftwRealFft.h"
#include "dsp/SpectralSeparation.h"
#include "tests/support/TestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace orvo;

namespace
{
// The separation as written with the whole spectrogram of a channel in memory: every frame's
// spectrum and magnitudes, then both median planes, then masks and overlap-add with a summed
// window-square buffer. The streamed separation must give exactly the same record.
SpectralSeparation wholeSpectrogramSeparation(const juce::AudioBuffer<float>& source, double sampleRate)
{
    SpectralSeparation result;
    const int channels = source.getNumChannels(), length = source.getNumSamples();
    const int order = fftOrderForSize(length);
    // Written as !(sampleRate > 0.0) so that a NaN rate is refused too, which sampleRate <= 0.0
    // would let through. Order 0 means the source is too short to frame.
    if (channels <= 0 || length <= 0 || !(sampleRate > 0.0) || order == 0)
        return result;
    // With a hop of a quarter frame, the three lead-in frames start before sample 0, so that even
    // the first sample is covered by four frames. For length 700 and n = 512 the hop is 128 and
    // there are 3 + 6 = 9 frames, starting at -384 up to 640; the last sample, 699, also lies in
    // four.
    const int n = 1 << order, hop = n / 4, bins = n / 2 + 1, leadIn = 3;
    const int frames = leadIn + (length + hop - 1) / hop;
    std::vector<float> w(static_cast<size_t>(n));
    juce::dsp::WindowingFunction<float>::fillWindowingTables(w.data(), w.size(),
                                                             juce::dsp::WindowingFunction<float>::hann, false);
    FftwRealFft fft(order);
    using Plane = std::vector<std::vector<float>>;
    const auto plane = [&] { return Plane(static_cast<size_t>(frames), std::vector<float>(static_cast<size_t>(bins))); };

    // The order harmonic, percussive, residual must match the order of gains[] below, since both
    // are indexed by the same layer number.
    juce::AudioBuffer<float>* layers[3] = { &result.harmonicLayer, &result.percussiveLayer, &result.residualLayer };
    for (auto* layer : layers)
    {
        layer->setSize(channels, length);
        layer->clear();
    }
    for (int c = 0; c < channels; ++c)
    {
        const float* x = source.getReadPointer(c);
        // The planes are made anew for each channel, so medians never mix channels.
        Plane re = plane(), im = plane(), mag = plane(), hm = plane(), pm = plane();
        for (int m = 0; m < frames; ++m)
        {
            // Frames may hang over either end of the source; positions outside it count as zeros.
            const int start = (m - leadIn) * hop;
            for (int k = 0; k < n; ++k)
                fft.samples()[k] = start + k >= 0 && start + k < length ? x[start + k] * w[static_cast<size_t>(k)] : 0.0f;
            fft.forward();
            for (int b = 0; b < bins; ++b)
            {
                // The transform's buffers are reused by the next frame and later by the inverse,
                // so the spectrum has to be copied out here.
                const float r = fft.spectrum()[b].real(), i = fft.spectrum()[b].imag();
                re[static_cast<size_t>(m)][static_cast<size_t>(b)] = r;
                im[static_cast<size_t>(m)][static_cast<size_t>(b)] = i;
                mag[static_cast<size_t>(m)][static_cast<size_t>(b)] = std::sqrt(r * r + i * i);
            }
        }
        for (int m = 0; m < frames; ++m)
            for (int b = 0; b < bins; ++b)
            {
                // Nine frames along time keep steady partials and drop short events; seventeen
                // bins along frequency keep broadband events and drop narrow lines. Indices past
                // an edge repeat the edge value. At m = 0, five of the nine values are frame 0, so
                // the median is that frame's own magnitude; at b = 0, nine of the seventeen do the
                // same for the bins.
                std::vector<float> alongTime, alongBins;
                for (int j = -4; j <= 4; ++j)
                    alongTime.push_back(mag[static_cast<size_t>(std::clamp(m + j, 0, frames - 1))][static_cast<size_t>(b)]);
                for (int j = -8; j <= 8; ++j)
                    alongBins.push_back(mag[static_cast<size_t>(m)][static_cast<size_t>(std::clamp(b + j, 0, bins - 1))]);
                hm[static_cast<size_t>(m)][static_cast<size_t>(b)] = medianOf(alongTime);
                pm[static_cast<size_t>(m)][static_cast<size_t>(b)] = medianOf(alongBins);
            }

        std::vector<float> windowSum(static_cast<size_t>(length), 0.0f);
        std::vector<std::vector<float>> sums(3, std::vector<float>(static_cast<size_t>(length), 0.0f));
        for (int m = 0; m < frames; ++m)
        {
            const int start = (m - leadIn) * hop;
            for (int layer = 0; layer < 3; ++layer)
            {
                for (int b = 0; b < bins; ++b)
                {
                    // Each bin is shared out by the squared medians. With h1 = 3 and p1 = 1, h is
                    // 0.9, p is 0.1 and r is 0.2, giving gains of 0.8, 0 and 0.2, which add up to
                    // 1. Equal medians send the whole bin to the residual. The 1e-12 prevents 0 /
                    // 0 in silent bins. Regrouping these float operations can change the last
                    // bits, and the comparison allows no difference.
                    const float h1 = hm[static_cast<size_t>(m)][static_cast<size_t>(b)], p1 = pm[static_cast<size_t>(m)][static_cast<size_t>(b)];
                    const float d = p1 * p1 + h1 * h1 + 1e-12f;
                    const float h = h1 * h1 / d, p = p1 * p1 / d, r = 2.0f * std::min(h, p);
                    const float gains[3] = { std::max(h - r / 2.0f, 0.0f), std::max(p - r / 2.0f, 0.0f), r };
                    fft.spectrum()[b] = { gains[layer] * re[static_cast<size_t>(m)][static_cast<size_t>(b)],
                                          gains[layer] * im[static_cast<size_t>(m)][static_cast<size_t>(b)] };
                }
                // No 1/n factor follows, so inverse() has to return samples at the scale that
                // forward() took in. The window is applied a second time in the overlap-add, which
                // is why its square is summed below.
                fft.inverse();
                for (int k = 0; k < n; ++k)
                    if (start + k >= 0 && start + k < length)
                        sums[static_cast<size_t>(layer)][static_cast<size_t>(start + k)] += fft.samples()[k] * w[static_cast<size_t>(k)];
            }
            // Summed once per frame, outside the layer loop, because the three layers share the
            // same divisor.
            for (int k = 0; k < n; ++k)
                if (start + k >= 0 && start + k < length)
                    windowSum[static_cast<size_t>(start + k)] += w[static_cast<size_t>(k)] * w[static_cast<size_t>(k)];
        }
        for (int layer = 0; layer < 3; ++layer)
            for (int i = 0; i < length; ++i)
            {
                // Dividing by the summed squares undoes both windowings. Where the sum is nearly
                // zero the sample is left undivided, so that rounding noise is not blown up.
                const float ws = windowSum[static_cast<size_t>(i)];
                layers[layer]->setSample(c, i, sums[static_cast<size_t>(layer)][static_cast<size_t>(i)] / (ws <= 1e-6f ? 1.0f : ws));
            }
    }
    // One non-finite sample in one layer discards the whole result, including layers that came out
    // finite.
    for (auto* layer : layers)
        if (!allSamplesFinite(*layer))
            return {};
    // Energies run over all channels together in double precision. The error is the energy of what
    // the three layers miss when added up, not the sum of errors per layer.
    double es = 0, eh = 0, ep = 0, er = 0, err = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double s = source.getSample(c, i), h = result.harmonicLayer.getSample(c, i),
                         p = result.percussiveLayer.getSample(c, i), r = result.residualLayer.getSample(c, i);
            es += s * s;
            eh += h * h;
            ep += p * p;
            er += r * r;
            err += (s - h - p - r) * (s - h - p - r);
        }
    gradeSeparation(result, es, eh, ep, er, err);
    return result;
}

// Exact comparison throughout, grades included: a tolerance would hide a changed order of float
// operations in the streamed path.
void expectSameRecord(const SpectralSeparation& a, const SpectralSeparation& b)
{
    EXPECT_TRUE(test::bitIdentical(a.harmonicLayer, b.harmonicLayer));
    EXPECT_TRUE(test::bitIdentical(a.percussiveLayer, b.percussiveLayer));
    EXPECT_TRUE(test::bitIdentical(a.residualLayer, b.residualLayer));
    EXPECT_EQ(a.harmonicShare, b.harmonicShare);
    EXPECT_EQ(a.percussiveShare, b.percussiveShare);
    EXPECT_EQ(a.residualShare, b.residualShare);
    EXPECT_EQ(a.separationAccuracy, b.separationAccuracy);
    EXPECT_EQ(a.separationQuality, b.separationQuality);
    EXPECT_EQ(a.separated, b.separated);
}

// A refused source must give layers without channels or samples, not silent layers of the source's
// size.
void expectDefaultRecord(const SpectralSeparation& s)
{
    for (const auto* layer : { &s.harmonicLayer, &s.percussiveLayer, &s.residualLayer })
    {
        EXPECT_EQ(layer->getNumChannels(), 0);
        EXPECT_EQ(layer->getNumSamples(), 0);
    }
    EXPECT_EQ(s.harmonicShare + s.percussiveShare + s.residualShare, 0.0f);
    EXPECT_EQ(s.separationAccuracy, 0.0f);
    EXPECT_EQ(s.separationQuality, 0.0f);
    EXPECT_FALSE(s.separated);
}

// A single sample of 0.9 in each channel; at must be less than samples.
juce::AudioBuffer<float> clickAt(int samples, int at, int channels = 1)
{
    juce::AudioBuffer<float> audio(channels, samples);
    audio.clear();
    for (int c = 0; c < channels; ++c)
        audio.setSample(c, at, 0.9f);
    return audio;
}

// Takes its shape from a, so b needs at least as many channels and samples. Adding into an owned
// copy leaves a untouched.
juce::AudioBuffer<float> sum(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto out = ownedCopy(a);
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.addFrom(c, 0, b, c, 0, out.getNumSamples());
    return out;
}
} // namespace

// By the 0-1 principle a comparator network selects the median of every input once it does
// so for every input of zeros and ones; random values with ties check the same against medianOf.
TEST(MedianNetwork, SelectsTheMedianOfEveryInput)
{
    for (int count : { 1, 2, 3, 4, 9, 17 })
    {
        MedianNetwork network(count);
        // Column v holds one pattern and row j its bit j: for three values, v = 5 reads 1, 0, 1
        // and the median is 1. At 17 values there are 131072 columns. The minimum of 101 leaves
        // room for the random pass below, even when one value gives only two patterns.
        const int patterns = 1 << count, columns = std::max(patterns, 101);
        std::vector<std::vector<float>> rows(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(columns)));
        for (int v = 0; v < patterns; ++v)
            for (int j = 0; j < count; ++j)
                rows[static_cast<size_t>(j)][static_cast<size_t>(v)] = static_cast<float>((v >> j) & 1);
        // Taken once the rows have their final size. The random pass refills the rows in place, so
        // these pointers stay valid.
        std::vector<const float*> pointers;
        for (const auto& row : rows)
            pointers.push_back(row.data());
        std::vector<float> out(static_cast<size_t>(columns));
        network.medians(pointers.data(), patterns, out.data());
        for (int v = 0; v < patterns; ++v)
        {
            std::vector<float> values;
            for (int j = 0; j < count; ++j)
                values.push_back(rows[static_cast<size_t>(j)][static_cast<size_t>(v)]);
            ASSERT_EQ(out[static_cast<size_t>(v)], medianOf(values)) << count << " values, pattern " << v;
        }

        // Sliding along one row, for odd and even widths and counts.
        for (int width : { 1, 2, 3, 64, 129, 1025 })
        {
            std::mt19937 rng(static_cast<unsigned>(count * 7 + width));
            // The last window starts at width - 1 and reads count values, hence width + count - 1
            // in the row: 3 windows of 9 need 11 values.
            std::vector<float> row(static_cast<size_t>(width + count - 1)), sliding(static_cast<size_t>(width));
            // Only five different values occur, so windows of 9 or 17 are sure to hold ties.
            for (auto& x : row)
                x = static_cast<float>(rng() % 5) * 0.5f;
            network.slidingMedians(row.data(), width, sliding.data());
            for (int b = 0; b < width; ++b)
            {
                const std::vector<float> window(row.begin() + b, row.begin() + b + count);
                ASSERT_EQ(sliding[static_cast<size_t>(b)], medianOf(window)) << count << " values, width " << width << ", b " << b;
            }
        }

        std::mt19937 rng(static_cast<unsigned>(count));
        for (auto& row : rows)
            for (auto& x : row)
                x = static_cast<float>(rng() % 7) * 0.25f;
        // The pattern pass used power-of-two widths; 101 columns also leave a remainder for any
        // even-sized group.
        network.medians(pointers.data(), 101, out.data());
        for (int t = 0; t < 101; ++t)
        {
            std::vector<float> values;
            for (const auto& row : rows)
                values.push_back(row[static_cast<size_t>(t)]);
            ASSERT_EQ(out[static_cast<size_t>(t)], medianOf(values)) << count << " values, position " << t;
        }
    }
}

TEST(SpectralSeparation, StreamedFramesGiveTheWholeSpectrogramResult)
{
    const auto kick = test::readAudioFile(test::gmRockKit("Kick-Hard.wav"));
    // The last case slices 8000 samples from this recording, so a shorter file must stop the test
    // here.
    ASSERT_GT(kick.getNumSamples(), 8000);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> source;
    };
    // The lengths 700, 1500, 6001 and 8000 end partway through a hop, while 2048 ends exactly on
    // one. Together they cover both a partial and a full last hop.
    const std::vector<Case> cases {
        { "stereo noise, 2048-point frames", test::makeNoise(6001, 2, 5) },
        { "sine, 512-point frames", test::makeSine(440.0, 44100.0, 700) },
        { "sine and click, 1024-point frames", sum(test::makeSine(1000.0, 44100.0, 1500), clickAt(1500, 900)) },
        { "exactly 2048 samples", sum(test::makeSine(200.0, 44100.0, 2048, 2), test::makeNoise(2048, 2, 9, 0.1f)) },
        { "real kick", sliceBuffer(kick, 0, 8000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectSameRecord(separateSpectralLayers(c.source, 44100.0), wholeSpectrogramSeparation(c.source, 44100.0));
    }
}

// Split into blocks of frames that run in any order or on threads of their own, the separation
// still gives the record of the whole spectrogram: sources of several blocks per channel, and
// one whose frames end exactly at a block's end.
TEST(SpectralSeparation, BlocksInAnyOrderGiveTheWholeSpectrogramResult)
{
    // Runs each task once on the calling thread, last one first. A block that relied on state left
    // by an earlier one would give different bits.
    const TaskRunner backwards = [](const std::vector<std::function<void()>>& tasks) {
        for (auto task = tasks.rbegin(); task != tasks.rend(); ++task)
            (*task)();
    };
    const auto onThreads = test::threadPerTask();
    // 2048-point frames with hop 512 and 3 frames before the start: 256 frames per block. The
    // frames of the first source end one frame after a block's end; the second has two
    // channels of several blocks each.
    const int blockEnd = (2 * 256 - 3) * 512;
    for (const auto& [length, channels] : { std::pair { blockEnd + 1, 1 }, std::pair { 700001, 2 } })
    {
        SCOPED_TRACE(length);
        const auto source = sum(test::makeSine(330.0, 44100.0, length, channels),
                                test::makeNoise(length, channels, 4, 0.2f));
        // The stereo source is compared with the default runner's result, so that case checks
        // independence from task order; the mono case is the one tied to the whole spectrogram.
        const auto expected = channels == 1 ? wholeSpectrogramSeparation(source, 44100.0)
                                            : separateSpectralLayers(source, 44100.0);
        expectSameRecord(separateSpectralLayers(source, 44100.0, backwards), expected);
        expectSameRecord(separateSpectralLayers(source, 44100.0, onThreads), expected);
    }
}

TEST(SpectralSeparation, RefusesWhatItCannotFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int channels, samples;
        double sampleRate;
        float poison; // written into the middle sample when not 0
    };
    // 511 samples is one short of the smallest frame. The value 3e38 is itself a finite float, but
    // its spectrum overflows once squared, so refusal cannot depend on looking for NaN or infinity
    // in the source alone.
    const std::vector<Case> cases {
        { 0, 4096, 44100.0, 0.0f },  { 1, 0, 44100.0, 0.0f },     { 2, 511, 44100.0, 0.0f },
        { 1, 4096, 0.0, 0.0f },      { 1, 4096, -48000.0, 0.0f }, { 1, 4096, std::nan(""), 0.0f },
        { 2, 4096, 44100.0, nan },   { 1, 4096, 44100.0, inf },   { 1, 4096, 44100.0, 3e38f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.samples << " at " << c.sampleRate << ", poison " << c.poison);
        auto source = test::makeNoise(c.samples, c.channels, 3);
        // NaN compares unequal to 0, so it is written as well. The cases without channels or
        // samples have poison 0 and so never reach setSample with an invalid index.
        if (c.poison != 0.0f)
            source.setSample(c.channels - 1, c.samples / 2, c.poison);
        expectDefaultRecord(separateSpectralLayers(source, c.sampleRate));
    }
}

// A sine lands in the harmonic layer, a click in the percussive layer, white noise in the
// residual; the layers add back up to the source for every frame size.
TEST(SpectralSeparation, SortsSineClickAndNoiseIntoTheirLayers)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> source;
        // A pointer to member, so each case names the share that has to reach its minimum.
        float SpectralSeparation::*dominant;
        float minimumShare;
    };
    // The short sine and the click near the end have few frames, many of them hanging over an
    // edge, so their minimum shares are lower.
    const std::vector<Case> cases {
        { "sine", test::makeSine(1000.0, rate, 24000), &SpectralSeparation::harmonicShare, 0.99f },
        { "short sine", test::makeSine(1000.0, rate, 512), &SpectralSeparation::harmonicShare, 0.9f },
        { "click", clickAt(24000, 12000), &SpectralSeparation::percussiveShare, 0.99f },
        { "click near the end", clickAt(1023, 1000, 2), &SpectralSeparation::percussiveShare, 0.7f },
        { "white noise", test::makeNoise(24000, 2, 11), &SpectralSeparation::residualShare, 0.85f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = separateSpectralLayers(c.source, rate);
        EXPECT_GT(s.*c.dominant, c.minimumShare);
        // Shares are fractions of the layers' combined energy, so they add up to 1 even if the
        // layers miss part of the source; accuracy covers that separately.
        EXPECT_NEAR(s.harmonicShare + s.percussiveShare + s.residualShare, 1.0f, 1e-5f);
        // Accuracy is 1 minus the root of error energy over source energy, so this allows an error
        // energy of at most about 1e-8 of the source's.
        EXPECT_GT(s.separationAccuracy, 0.9999f);
        EXPECT_TRUE(s.separated);
        const auto rebuilt = sum(sum(s.harmonicLayer, s.percussiveLayer), s.residualLayer);
        EXPECT_LT(test::residualDb(rebuilt, c.source, 0, c.source.getNumSamples()), -100.0);
    }
}

TEST(SpectralSeparation, SilenceGivesSilentLayersAndZeroShares)
{
    juce::AudioBuffer<float> zeros(2, 3000), flagged(2, 3000);
    zeros.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear(zeros.getWritePointer(c), 3000); // written, so not flagged as cleared
    flagged.clear();
    // JUCE buffers remember having been cleared, and getWritePointer drops that flag. Real zeros
    // and flagged silence must give the same result.
    for (const auto* source : { &zeros, &flagged })
    {
        const auto s = separateSpectralLayers(*source, 44100.0);
        EXPECT_EQ(s.harmonicLayer.getNumSamples(), 3000);
        EXPECT_EQ(test::peakOf(s.harmonicLayer) + test::peakOf(s.percussiveLayer) + test::peakOf(s.residualLayer), 0.0f);
        // The layers have no energy to divide by, so the shares must come out as 0 and not as NaN.
        EXPECT_EQ(s.harmonicShare + s.percussiveShare + s.residualShare, 0.0f);
        EXPECT_EQ(s.separationAccuracy, 1.0f); // nothing to miss
        EXPECT_TRUE(s.separated);
    }
}

// Real material: a piano note is mostly steady, a closed hi-hat mostly broadband.
TEST(SpectralSeparation, RealNotesAndHatsSplitByCharacter)
{
    // Must outlive the read below, since the rendered note is written into this directory.
    test::TempDir dir;
    double rate = 0.0;
    const auto piano = test::readAudioFile(test::renderNoteWithFluidsynth(dir, 60, 1.5), &rate);
    const auto pianoLayers = separateSpectralLayers(piano, rate);
    EXPECT_GT(pianoLayers.harmonicShare, 0.8f);
    EXPECT_TRUE(pianoLayers.separated);

    // Overwrites rate, so the piano has to be separated before this read.
    const auto hat = test::readAudioFile(test::gmRockKit("HatClosed-Hard.wav"), &rate);
    const auto hatLayers = separateSpectralLayers(hat, rate);
    EXPECT_LT(hatLayers.harmonicShare, 0.2f);
    // The residual may still be the largest share of a hi-hat; only the order of the other two is
    // fixed.
    EXPECT_GT(hatLayers.percussiveShare, hatLayers.harmonicShare);
    EXPECT_TRUE(hatLayers.separated);
}

TEST(SpectralSeparation, GradesFromEnergies)
{
    struct Case
    {
        double source, harmonic, percussive, residual, error;
        float harmonicShare, percussiveShare, residualShare, accuracy, quality;
        bool separated;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The finite rows fit quality = 0.55 * accuracy + 0.45 * (1 - residual share). In the first
    // row the shares are 2/4, 1/4 and 1/4, and quality is 0.55 + 0.45 * 0.75 = 0.8875. An error of
    // 0.0225 has root 0.15, giving accuracy 0.85, and separated needs more than that. An error of
    // 4 would give 1 - 2 = -1, which is held at 0. With the source floored at 1e-12, an error of
    // 1e-14 gives 1 - 0.1 = 0.9.
    const std::vector<Case> cases {
        { 4.0, 2.0, 1.0, 1.0, 0.0, 0.5f, 0.25f, 0.25f, 1.0f, 0.8875f, true },
        { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, true },        // silent layers
        { 1.0, 1.0, 0.0, 0.0, 0.0225, 1.0f, 0.0f, 0.0f, 0.85f, 0.9175f, false }, // exactly 0.85 is not enough
        { 1.0, 1.0, 0.0, 0.0, 0.0224, 1.0f, 0.0f, 0.0f, 0.850334f, 0.917684f, true },
        { 1.0, 0.0, 0.0, 1.0, 4.0, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, false },        // error beyond the source
        { 0.0, 0.0, 0.0, 0.0, 1e-14, 0.0f, 0.0f, 0.0f, 0.9f, 0.945f, true },      // source energy floored at 1e-12
        { inf, 1.0, 1.0, 1.0, 0.0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false },        // non-finite energies grade nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "source " << c.source << ", error " << c.error);
        SpectralSeparation s;
        gradeSeparation(s, c.source, c.harmonic, c.percussive, c.residual, c.error);
        EXPECT_FLOAT_EQ(s.harmonicShare, c.harmonicShare);
        EXPECT_FLOAT_EQ(s.percussiveShare, c.percussiveShare);
        EXPECT_FLOAT_EQ(s.residualShare, c.residualShare);
        // The expected accuracy and quality are rounded to six decimals, hence a fixed tolerance
        // here in place of the float comparison used for the shares.
        EXPECT_NEAR(s.separationAccuracy, c.accuracy, 1e-6f);
        EXPECT_NEAR(s.separationQuality, c.quality, 1e-6f);
        EXPECT_EQ(s.separated, c.separated);
    }
}

TEST(SpectralSeparation, MovingADefaultRecordInResetsIt)
{
    auto s = separateSpectralLayers(test::makeSine(500.0, 44100.0, 4000), 44100.0);
    ASSERT_TRUE(s.separated);
    // Move assignment has to replace the filled layers as well as the numbers, so that a reused
    // record keeps nothing of its earlier separation.
    s = SpectralSeparation {};
    expectDefaultRecord(s);
}
