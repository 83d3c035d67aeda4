#include "analysis/LayerDecomposition.h"
#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/SpectralSeparation.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace orvo;

namespace
{
constexpr double kRate = 48000.0;

// Half a second of silence with one click, then half a second of a sine: the curve is 1 at the
// click and 0 through much of the steady sine.
juce::AudioBuffer<float> clickThenSine(int channels)
{
    auto audio = test::makeSine(220.0, kRate, 48000, channels, 0.4f);
    for (int c = 0; c < channels; ++c)
    {
        juce::FloatVectorOperations::clear(audio.getWritePointer(c), 24000);
        audio.setSample(c, 12000, 0.9f);
    }
    return audio;
}

double energy(const juce::AudioBuffer<float>& audio, int start, int end)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            sum += static_cast<double>(audio.getSample(c, i)) * audio.getSample(c, i);
    return sum;
}

void expectFallbackLayers(const SourceDecomposition& d, const juce::AudioBuffer<float>& source)
{
    juce::AudioBuffer<float> transient, body;
    splitTransientBody(source, transient, body, kRate);
    EXPECT_TRUE(d.usedFallbackSplit);
    EXPECT_TRUE(test::bitIdentical(d.transientBlend, transient));
    EXPECT_TRUE(test::bitIdentical(d.bodyBlend, body));
    EXPECT_TRUE(test::bitIdentical(d.percussiveLayer, transient));
    EXPECT_TRUE(test::bitIdentical(d.harmonicLayer, body));
    EXPECT_TRUE(test::bitIdentical(d.textureLayer, source));
    EXPECT_EQ(d.residualLayer.getNumChannels(), source.getNumChannels());
    EXPECT_EQ(d.residualLayer.getNumSamples(), source.getNumSamples());
    EXPECT_EQ(test::peakOf(d.residualLayer), 0.0f);
}
} // namespace

TEST(LayerDecomposition, AccurateSeparationBlendsItsLayersByTheTransientCurve)
{
    const auto source = clickThenSine(2);
    const auto d = decomposeSource(source, kRate);
    const auto s = separateSpectralLayers(source, kRate);
    ASSERT_TRUE(d.separated);
    EXPECT_FALSE(d.usedFallbackSplit);
    EXPECT_TRUE(test::bitIdentical(d.harmonicLayer, s.harmonicLayer));
    EXPECT_TRUE(test::bitIdentical(d.percussiveLayer, s.percussiveLayer));
    EXPECT_TRUE(test::bitIdentical(d.residualLayer, s.residualLayer));
    EXPECT_TRUE(test::bitIdentical(d.textureLayer, d.residualLayer));
    EXPECT_EQ(d.harmonicShare, s.harmonicShare);
    EXPECT_EQ(d.separationQuality, s.separationQuality);

    // Where the curve is 1 the transient blend is all percussive plus a fifth of the residual and
    // the body blend the harmonic layer; where it is 0, 0.45 of the percussive layer and the
    // harmonic layer plus 0.12 of the percussive layer.
    const auto curve = computeTransientCurve(source, kRate);
    int ones = 0, zeros = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            const float h = d.harmonicLayer.getSample(c, i), p = d.percussiveLayer.getSample(c, i),
                        r = d.residualLayer.getSample(c, i);
            if (curve[static_cast<size_t>(i)] == 1.0f)
            {
                ++ones;
                ASSERT_NEAR(d.transientBlend.getSample(c, i), p + 0.2f * r, 1e-7f);
                ASSERT_EQ(d.bodyBlend.getSample(c, i), h);
            }
            else if (curve[static_cast<size_t>(i)] == 0.0f && i > 24000)
            {
                ++zeros;
                ASSERT_NEAR(d.transientBlend.getSample(c, i), 0.45f * p, 1e-7f);
                ASSERT_NEAR(d.bodyBlend.getSample(c, i), h + 0.12f * p, 1e-7f);
            }
        }
    EXPECT_GT(ones, 0);
    EXPECT_GT(zeros, 50);
}

TEST(LayerDecomposition, RefusedSeparationFallsBackToTheTransientBodySplit)
{
    const auto source = sliceBuffer(clickThenSine(2), 11800, 12311); // 511 samples with the click
    const auto d = decomposeSource(source, kRate);
    expectFallbackLayers(d, source);
    EXPECT_EQ(d.harmonicShare + d.percussiveShare + d.residualShare, 0.0f);
    EXPECT_EQ(d.separationAccuracy + d.separationQuality, 0.0f);
    EXPECT_FALSE(d.separated);
}

// A source near -160 dBFS sinks below the masks' floor, so its layers miss most of it: the
// separation is graded but not accurate, and the decomposition keeps its grades with the
// split's layers.
TEST(LayerDecomposition, InaccurateSeparationKeepsItsGradesWithTheSplitLayers)
{
    const auto source = test::makeNoise(4800, 1, 8, 1e-8f);
    const auto s = separateSpectralLayers(source, kRate);
    ASSERT_GT(s.residualShare, 0.0f);
    ASSERT_LT(s.separationAccuracy, kSeparatedAccuracy);
    const auto d = decomposeSource(source, kRate);
    expectFallbackLayers(d, source);
    EXPECT_EQ(d.harmonicShare, s.harmonicShare);
    EXPECT_EQ(d.percussiveShare, s.percussiveShare);
    EXPECT_EQ(d.residualShare, s.residualShare);
    EXPECT_EQ(d.separationAccuracy, s.separationAccuracy);
    EXPECT_EQ(d.separationQuality, s.separationQuality);
}

// Asked for some layers only, the decomposition keeps exactly those, with the bits of a whole
// decomposition, and leaves the others empty; the grades are the same. Separated and split
// sources, the layer sets of the pipelines and each layer alone; the blends and the separation
// run on threads of their own.
TEST(LayerDecomposition, KeepsTheLayersAskedForWithTheirWholeBits)
{
    const auto onThreads = test::threadPerTask();
    const std::pair<const char*, juce::AudioBuffer<float>> sources[] = {
        { "separated", clickThenSine(2) },
        { "split after an inaccurate separation", test::makeNoise(4800, 2, 8, 1e-8f) },
        { "split, too short to separate", test::makeNoise(511, 1, 3) },
    };
    const MapLayers layerSets[] = { noMapLayers,      HarmonicLayer,  PercussiveLayer,  ResidualLayer,
                                    TransientBlend,   BodyBlend,      TextureLayer,     PercussiveLayer | BodyBlend,
                                    HarmonicLayer | BodyBlend, TransientBlend | BodyBlend,
                                    ResidualLayer | TextureLayer | BodyBlend };
    for (const auto& [name, source] : sources)
    {
        SCOPED_TRACE(name);
        const auto whole = decomposeSource(source, kRate);
        for (const auto layers : layerSets)
        {
            SCOPED_TRACE(layers);
            const auto d = decomposeSource(source, kRate, layers, onThreads);
            const auto kept = [&](const juce::AudioBuffer<float>& mine, const juce::AudioBuffer<float>& theirs,
                                  MapLayer layer) {
                return (layers & layer) != 0 ? test::bitIdentical(mine, theirs) : mine.getNumSamples() == 0;
            };
            EXPECT_TRUE(kept(d.harmonicLayer, whole.harmonicLayer, HarmonicLayer));
            EXPECT_TRUE(kept(d.percussiveLayer, whole.percussiveLayer, PercussiveLayer));
            EXPECT_TRUE(kept(d.residualLayer, whole.residualLayer, ResidualLayer));
            EXPECT_TRUE(kept(d.transientBlend, whole.transientBlend, TransientBlend));
            EXPECT_TRUE(kept(d.bodyBlend, whole.bodyBlend, BodyBlend));
            EXPECT_TRUE(kept(d.textureLayer, whole.textureLayer, TextureLayer));
            EXPECT_EQ(d.harmonicShare, whole.harmonicShare);
            EXPECT_EQ(d.separationQuality, whole.separationQuality);
            EXPECT_EQ(d.usedFallbackSplit, whole.usedFallbackSplit);
        }
    }
}

TEST(LayerDecomposition, SourceDnaReceivesLayersThatOwnTheirSamples)
{
    // A source that refers to outside samples: the copies in the SourceDNA must not.
    auto backing = clickThenSine(1);
    float* channel = backing.getWritePointer(0) + 11800;
    const juce::AudioBuffer<float> shortSource(&channel, 1, 511), longSource(backing.getArrayOfWritePointers(), 1, 48000);
    const auto expectedShort = ownedCopy(shortSource);

    SourceDNA refused, accurate;
    splitSourceLayers(refused, shortSource, kRate);
    splitSourceLayers(accurate, longSource, kRate);
    juce::FloatVectorOperations::fill(backing.getWritePointer(0), 0.5f, 48000);

    EXPECT_TRUE(refused.usedFallbackSplit);
    EXPECT_TRUE(test::bitIdentical(refused.textureLayer, expectedShort));
    EXPECT_EQ(refused.transientBlend.getNumSamples(), 511);
    EXPECT_FALSE(accurate.usedFallbackSplit);
    const auto d = decomposeSource(clickThenSine(1), kRate);
    EXPECT_TRUE(test::bitIdentical(accurate.harmonicLayer, d.harmonicLayer));
    EXPECT_TRUE(test::bitIdentical(accurate.transientBlend, d.transientBlend));
    EXPECT_TRUE(test::bitIdentical(accurate.bodyBlend, d.bodyBlend));
    EXPECT_TRUE(test::bitIdentical(accurate.textureLayer, d.textureLayer));
    EXPECT_EQ(accurate.harmonicShare, d.harmonicShare);
    EXPECT_EQ(accurate.percussiveShare, d.percussiveShare);
    EXPECT_EQ(accurate.residualShare, d.residualShare);
    EXPECT_EQ(accurate.separationAccuracy, d.separationAccuracy);
    EXPECT_EQ(accurate.separationQuality, d.separationQuality);

    // Nothing to split: the blends are still copies of the source.
    SourceDNA empty;
    splitSourceLayers(empty, juce::AudioBuffer<float>(2, 0), kRate);
    EXPECT_EQ(empty.textureLayer.getNumChannels(), 2);
    EXPECT_TRUE(empty.usedFallbackSplit);
}

// Real drum one-shots: the attack goes to the transient blend, the ringing to the body blend.
TEST(LayerDecomposition, DrumHitsSplitIntoAttackAndBody)
{
    for (const char* name : { "Kick-Hard.wav", "Snare-Hard.wav" })
    {
        SCOPED_TRACE(name);
        double rate = 0.0;
        const auto hit = test::readAudioFile(test::gmRockKit(name), &rate);
        ASSERT_GT(hit.getNumSamples(), 4096);
        const auto d = decomposeSource(hit, rate);
        EXPECT_FALSE(d.usedFallbackSplit);
        const int attack = static_cast<int>(rate * 0.015), length = hit.getNumSamples();
        EXPECT_GT(energy(d.transientBlend, 0, attack), 3.0 * energy(d.transientBlend, attack, length));
        EXPECT_GT(energy(d.bodyBlend, attack, length), 2.0 * energy(d.bodyBlend, 0, attack));
    }
}
