/*
 * Checks the playing of previews in two layers. The first tests drive a PreviewHandoff, which
 * publishes buffers and play positions, and a PreviewPlayer, which takes them up at the start of a
 * block and renders; the later ones go through TessaryProcessor. Everything runs on the test's own
 * thread, with renderBlocks in the part of the audio callback. The sources are constants and
 * ramps, so the expected samples follow from the fade formulas. At 48000 Hz a fade lasts 240
 * samples, which is why many checks look only at later ones.
 */
#include "core/PreviewHandoff.h"
#include "core/PreviewPlayer.h"
#include "core/TessaryProcessor.h"
#include "model/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;

namespace
{
juce::AudioBuffer<float> constant(int channels, int length, float value)
{
    juce::AudioBuffer<float> b(channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(b.getWritePointer(c), value, length);
    return b;
}

// Channel 0 climbs by 0.001 a sample and falls back to 0 at sample 997; each further channel lies
// 0.3 lower, so swapped channels or shifted positions change the values.
juce::AudioBuffer<float> ramp(int channels, int length)
{
    juce::AudioBuffer<float> b(channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample(c, i, 0.001f * static_cast<float>(i % 997) - 0.3f * static_cast<float>(c));
    return b;
}

// Renders `total` samples in blocks of `block` and returns them concatenated.
juce::AudioBuffer<float> renderBlocks(PreviewPlayer& player, PreviewHandoff& handoff, int outChannels, int total,
                                      int block, bool loop = false, float level = 1.0f)
{
    juce::AudioBuffer<float> all(outChannels, total);
    all.clear();
    for (int start = 0; start < total; start += block)
    {
        // The last block may be shorter: 120 samples in blocks of 512 are a single block of 120.
        const int n = std::min(block, total - start);
        juce::AudioBuffer<float> out(outChannels, n);
        // New buffers are not initialised, so the block starts out silent before the player
        // renders into it.
        out.clear();
        // Player and handoff keep their state between calls, so a second renderBlocks goes on
        // where the first one stopped.
        player.render(out, handoff, loop, level);
        for (int c = 0; c < outChannels; ++c)
            all.copyFrom(c, start, out, c, 0, n);
    }
    return all;
}

struct Playing
{
    PreviewHandoff handoff;
    PreviewPlayer player;

    Playing(const juce::AudioBuffer<float>& audio, double rate = 48000.0, float position = 0.0f)
    {
        player.prepare(rate, 1.0f);
        handoff.setBuffer(audio);
        // Comes after setBuffer, because the position is converted with the length of the
        // published buffer and without one nothing would start.
        handoff.playFrom(true, position);
    }
};
} // namespace

TEST(PreviewFades, FadeLengthIsFiveMillisecondsRoundedToEven)
{
    // 48000 x 0.005 is 240, and 44100 x 0.005 is 220.5, which becomes the even 220. At 100 Hz the
    // result would be 0.5, so the minimum of 2 applies. Rates that are not finite and positive
    // give 220, the same length as for 44100.
    const struct
    {
        double rate;
        int expected;
    } cases[] = { { 48000.0, 240 }, { 44100.0, 220 }, { 100.0, 2 }, { 96000.0, 480 },
                  { std::numeric_limits<double>::quiet_NaN(), 220 }, { 0.0, 220 }, { -5.0, 220 } };
    for (const auto& c : cases)
    {
        PreviewPlayer player;
        player.prepare(c.rate, 1.0f);
        EXPECT_EQ(player.getFadeLength(), c.expected) << c.rate;
    }
}

TEST(PreviewFades, StartCrossfadesInAndShortPreviewFadesOutFromItsFirstSample)
{
    // At 100 samples the preview is shorter than one fade of 240, so fade-in and fade-out overlap
    // over its whole length.
    Playing p(constant(1, 100, 1.0f));
    const auto out = renderBlocks(p.player, p.handoff, 1, 120, 512);
    for (int i = 0; i < 100; ++i)
    {
        // The fade-in a grows from 0 while the fade-out t falls to 0 at the last sample. At sample
        // 0 they are 0 and 99/240, at sample 99 they are 99/240 and 0, and the output is their
        // product.
        const float a = 1.0f - static_cast<float>(240 - i) / 240.0f;
        const float t = std::min(static_cast<float>(99 - i) / 240.0f, 1.0f);
        EXPECT_FLOAT_EQ(out.getSample(0, i), a * t) << i;
    }
    EXPECT_EQ(out.getSample(0, 99), 0.0f);
    for (int i = 100; i < 120; ++i)
        EXPECT_EQ(out.getSample(0, i), 0.0f);
    // Reaching the end stops the preview and puts the position back to 0.
    EXPECT_FALSE(PreviewHandoff::isPlaying(p.handoff.getStateWord()));
    EXPECT_EQ(PreviewHandoff::positionOf(p.handoff.getStateWord()), 0);
}

TEST(PreviewFades, OutputGainRampsInsteadOfJumping)
{
    Playing p(constant(1, 48000, 1.0f));
    renderBlocks(p.player, p.handoff, 1, 1000, 256); // past the start crossfade
    const auto out = renderBlocks(p.player, p.handoff, 1, 300, 300, false, 0.0f);
    // The level falls by 1/240 a sample from the first one on: sample 0 is already at 239/240 and
    // sample 239 reaches 0.
    for (int i = 0; i < 240; ++i)
        EXPECT_NEAR(out.getSample(0, i), 1.0f - static_cast<float>(i + 1) / 240.0f, 1e-5f) << i;
    for (int i = 240; i < 300; ++i)
        EXPECT_EQ(out.getSample(0, i), 0.0f);
}

TEST(PreviewFades, NonFiniteGainSilences)
{
    // An infinite gain gives silence, not full level, while a finite gain above 1 is limited to 1.
    EXPECT_EQ(PreviewPlayer::levelFromGain(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(PreviewPlayer::levelFromGain(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(PreviewPlayer::levelFromGain(1.5f), 1.0f);
    EXPECT_EQ(PreviewPlayer::levelFromGain(-0.5f), 0.0f);
}

TEST(PreviewChannels, MonoOutputFoldsStereoAndStereoOutputDoublesMono)
{
    juce::AudioBuffer<float> stereo(2, 4000);
    for (int i = 0; i < 4000; ++i)
    {
        stereo.setSample(0, i, 0.2f);
        stereo.setSample(1, i, 0.6f);
    }
    Playing folded(stereo);
    const auto mono = renderBlocks(folded.player, folded.handoff, 1, 1000, 512);
    // The mean of the two channels, (0.2 + 0.6) / 2. Sample 800 lies after the fade-in and far
    // before the fade-out of a 4000-sample preview.
    EXPECT_FLOAT_EQ(mono.getSample(0, 800), 0.4f);

    Playing doubled(constant(1, 4000, 0.3f));
    const auto both = renderBlocks(doubled.player, doubled.handoff, 2, 1000, 512);
    EXPECT_FLOAT_EQ(both.getSample(0, 800), 0.3f);
    EXPECT_FLOAT_EQ(both.getSample(1, 800), 0.3f);

    Playing wide(constant(2, 4000, 0.5f));
    const auto six = renderBlocks(wide.player, wide.handoff, 6, 1000, 512);
    // Only the first two outputs carry the preview; channels 2 to 5 must stay silent.
    for (int c = 2; c < 6; ++c)
        EXPECT_EQ(six.getMagnitude(c, 0, 1000), 0.0f) << "extra channels stay cleared";
}

TEST(PreviewLoop, SeamCrossfadeOnlyWhenEndsDiffer)
{
    // Equal first and last samples: the wrap is seamless, the output stays at the constant.
    Playing same(constant(1, 1000, 0.5f));
    const auto smooth = renderBlocks(same.player, same.handoff, 1, 3000, 512, true);
    // Starts after the fade-in and covers the wraps at 1000 and 2000, where a needless fade would
    // show as a dip.
    for (int i = 500; i < 3000; ++i)
        ASSERT_FLOAT_EQ(smooth.getSample(0, i), 0.5f) << i;

    // A ramp wraps with a crossfade of min(max(1000 / 4, 2), 240) = 240 samples from the last output.
    Playing rising(ramp(1, 1000));
    // A single block of 1300, so the wrap at sample 1000 falls inside a block and not on its
    // border.
    const auto seam = renderBlocks(rising.player, rising.handoff, 1, 1300, 1300, true);
    // The source ends on 0.001 x (999 % 997) = 0.002 but begins with 0, so the ends differ and a
    // crossfade is due.
    const float from = seam.getSample(0, 999);
    for (int k = 0; k < 240; ++k)
    {
        // The weight is 0 at k = 0, so the first sample after the wrap repeats the last one before
        // it, and the source takes over step by step.
        const float a = 1.0f - static_cast<float>(240 - k) / 240.0f;
        const float v = 0.001f * static_cast<float>(k % 997);
        EXPECT_FLOAT_EQ(seam.getSample(0, 1000 + k), (1.0f - a) * from + a * v) << k;
    }
}

TEST(PreviewLoop, ShortLoopSeamIsAQuarterOfItsLength)
{
    // A 40-sample ramp 0 .. 0.039: every wrap crossfades over 40 / 4 = 10 samples from the last
    // output, so the sample after a wrap repeats the previous one and the source shows again
    // from the tenth sample on.
    Playing p(ramp(1, 40));
    // Ten full loops: this gets past the 240-sample start fade and leaves the player exactly at a
    // wrap, so the next call begins with a seam.
    renderBlocks(p.player, p.handoff, 1, 400, 400, true);
    const auto out = renderBlocks(p.player, p.handoff, 1, 80, 80, true);
    for (int k = 0; k < 10; ++k)
    {
        const float a = static_cast<float>(k) / 10.0f;
        // Halfway, at k = 5, this is 0.5 x 0.039 + 0.5 x 0.005 = 0.022.
        EXPECT_FLOAT_EQ(out.getSample(0, k), (1.0f - a) * 0.039f + a * 0.001f * static_cast<float>(k)) << k;
    }
    EXPECT_FLOAT_EQ(out.getSample(0, 10), 0.010f);
    EXPECT_FLOAT_EQ(out.getSample(0, 40), out.getSample(0, 39));
}

// Large blocks take the steady copy loops (of the widest instruction set there is), single
// samples the per-sample path: the same bits, at full level and at a level that scales.
TEST(PreviewRendering, BlockSizeDoesNotChangeTheOutput)
{
    for (float level : { 1.0f, 0.7f })
        for (bool loop : { false, true })
            for (int outChannels : { 1, 2 })
            {
                // Two separate players over the same source of 5000 samples. The 12000 samples
                // rendered pass two wraps when looping, and otherwise the fade-out, the stop and
                // the silence after it.
                Playing a(ramp(2, 5000)), b(ramp(2, 5000));
                const auto big = renderBlocks(a.player, a.handoff, outChannels, 12000, 4096, loop, level);
                const auto small = renderBlocks(b.player, b.handoff, outChannels, 12000, 1, loop, level);
                for (int c = 0; c < outChannels; ++c)
                    for (int i = 0; i < 12000; ++i)
                        ASSERT_EQ(big.getSample(c, i), small.getSample(c, i))
                            << level << " " << loop << " " << c << " " << i;
            }
}

TEST(PreviewHandoffRules, PlayFromConvertsAClampedPosition)
{
    // The position is scaled by the last index, not by the length: 1.0 gives 999, and 0.5 gives
    // 499.5, rounded to 500. Finite values outside 0 to 1 are clamped, so 1.0e30 goes to the end,
    // but infinity and NaN go to 0.
    const struct
    {
        float position;
        int expected;
    } cases[] = { { 1.0f, 999 }, { 0.0f, 0 }, { 0.5f, 500 }, { 2.0f, 999 }, { -3.0f, 0 },
                  { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 0 },
                  { 1.0e30f, 999 } };
    PreviewHandoff handoff;
    handoff.setBuffer(constant(1, 1000, 0.1f));
    for (const auto& c : cases)
    {
        handoff.playFrom(true, c.position);
        const auto word = handoff.getStateWord();
        EXPECT_EQ(PreviewHandoff::positionOf(word), c.expected) << c.position;
        EXPECT_TRUE(PreviewHandoff::isPlaying(word));
    }
}

TEST(PreviewHandoffRules, EmptyBufferStaysStoppedAtZero)
{
    PreviewHandoff handoff;
    handoff.playFrom(true, 0.7f); // no slot at all
    EXPECT_FALSE(PreviewHandoff::isPlaying(handoff.getStateWord()));
    // A published buffer without samples behaves like none at all: a request to play leaves it
    // stopped at 0.
    handoff.setBuffer(juce::AudioBuffer<float>(2, 0));
    handoff.playFrom(true, 0.7f);
    EXPECT_FALSE(PreviewHandoff::isPlaying(handoff.getStateWord()));
    EXPECT_EQ(PreviewHandoff::positionOf(handoff.getStateWord()), 0);
    EXPECT_EQ(handoff.getPreviewLength(), 0);
}

TEST(PreviewHandoffRules, NewBufferKeepsPlayingOnlyIfPlaying)
{
    PreviewHandoff handoff;
    handoff.setBuffer(constant(1, 100, 0.1f));
    // Publishing a buffer never starts playback by itself; the second setBuffer below keeps
    // playing only because playFrom came before it.
    EXPECT_FALSE(PreviewHandoff::isPlaying(handoff.getStateWord())) << "nothing played before";
    handoff.playFrom(true, 0.0f);
    handoff.setBuffer(constant(1, 50, 0.1f));
    EXPECT_TRUE(PreviewHandoff::isPlaying(handoff.getStateWord()));
    EXPECT_EQ(handoff.getPreviewLength(), 50);
    handoff.setBuffer(juce::AudioBuffer<float>(1, 0));
    EXPECT_FALSE(PreviewHandoff::isPlaying(handoff.getStateWord())) << "an empty buffer cannot play";
}

TEST(PreviewHandoffRules, SlotNamedByTheAudioThreadOutlivesLaterPublications)
{
    PreviewHandoff handoff;
    handoff.setBuffer(constant(1, 10, 0.1f));
    // Not released until further down, which imitates a block still being rendered while the other
    // side publishes.
    const PreviewSlot* used = handoff.acquire(); // the audio thread is inside a block
    ASSERT_NE(used, nullptr);
    // A weak pointer watches the buffer without keeping it alive.
    std::weak_ptr<const juce::AudioBuffer<float>> watched = used->buffer;
    handoff.setBuffer(constant(1, 20, 0.1f));
    handoff.setBuffer(constant(1, 30, 0.1f));
    // Two newer buffers have been published, yet the acquired one must remain, as the audio thread
    // could still be reading it.
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(used->buffer->getNumSamples(), 10);
    handoff.release();
    // After release the next publication must let go of the old buffer. From here on the pointer
    // `used` must no longer be followed.
    handoff.setBuffer(constant(1, 40, 0.1f));
    EXPECT_TRUE(watched.expired());
}

TEST(PreviewHandoffRules, TwoPublicationsInOneBlockAreAdoptedAtTheNextBlock)
{
    Playing p(constant(1, 48000, 0.25f));
    renderBlocks(p.player, p.handoff, 1, 2000, 500);
    p.handoff.playFrom(true, 0.5f);
    p.handoff.playFrom(true, 0.25f); // the later one wins
    renderBlocks(p.player, p.handoff, 1, 100, 100);
    // 0.25 x 47999 = 11999.75 rounds to 12000, and the 100 samples just rendered come on top; the
    // 2000 played earlier no longer count.
    EXPECT_EQ(PreviewHandoff::positionOf(p.handoff.getStateWord()), 12000 + 100);
}

// ---------------------------------------------------------------------------------------------
// Through the processor: counters, tempo capture and the parameter-driven level.

namespace
{
// Reports a tempo and nothing else, which a test can change between blocks.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        return info;
    }
};

void process(TessaryProcessor& p, int samples, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}
} // namespace

TEST(PreviewProcessor, HostTempoIsClampedAndNonFiniteIgnored)
{
    TessaryProcessor p;
    FixedPlayHead head;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 64);
    // The cases share one processor, so their order matters: the NaN row follows 30.0, and
    // ignoring it leaves the 60.0 stored by that row.
    const struct
    {
        double reported;
        double expected;
    } cases[] = { { 128.0, 128.0 }, { 300.0, 220.0 }, { 30.0, 60.0 },
                  { std::numeric_limits<double>::quiet_NaN(), 60.0 }, { 0.0, 60.0 }, { -10.0, 60.0 }, { 90.5, 90.5 } };
    for (const auto& c : cases)
    {
        head.bpm = c.reported;
        process(p, 64);
        EXPECT_EQ(p.hostBpm.load(), c.expected) << c.reported;
    }
    // The play head was declared after the processor and is destroyed first, so the processor must
    // not keep its address.
    p.setPlayHead(nullptr);
}

TEST(PreviewProcessor, CountsPlayedSamplesAndBypassedBlocksApart)
{
    TessaryProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.setPreviewBuffer(constant(2, 1000, 0.5f));
    p.startPreview();
    process(p, 256);
    process(p, 256);
    // Counts samples played, two blocks of 256, and must not move during the bypassed blocks
    // below.
    EXPECT_EQ(p.previewSamplesPlayed.load(), 512);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    p.processBlockBypassed(buffer, midi);
    juce::AudioBuffer<float> empty(2, 0);
    p.processBlockBypassed(empty, midi);
    // The block without samples does not count, so two calls give one.
    EXPECT_EQ(p.bypassedBlocks.load(), 1);
    EXPECT_EQ(p.previewSamplesPlayed.load(), 512);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);

    // After the bypass, playback fades in from silence again.
    juce::AudioBuffer<float> resumed(2, 256);
    p.processBlock(resumed, midi);
    EXPECT_EQ(resumed.getSample(0, 0), 0.0f);
    EXPECT_GT(resumed.getSample(0, 200), 0.0f);
    // 512 samples before the bypass and 256 after it: the position stood still while bypassed.
    EXPECT_NEAR(p.getPreviewProgress(), 768.0f / 1000.0f, 1e-6f);
}

// A host that prepares the plug-in again while a preview plays (a new rate or block size) hears it
// again from where it was published, fading in, not from where the audio thread had got to.
TEST(PreviewProcessor, PrepareAgainRestartsThePublishedPreviewFromItsStart)
{
    TessaryProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.setPreviewBuffer(constant(2, 10000, 0.5f));
    p.startPreview();
    p.seekPreview(0.1f); // published playing from sample 1000
    for (int block = 0; block < 4; ++block)
        process(p, 256);
    // Starting at 0.1 x 9999, rounded to 1000, four blocks of 256 lead to 2024.
    EXPECT_NEAR(p.getPreviewProgress(), 2024.0f / 10000.0f, 1e-6f);

    p.prepareToPlay(44100.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // The published start of 1000 plus one block of 128; continuing from 2024 would give 2152.
    EXPECT_NEAR(p.getPreviewProgress(), 1128.0f / 10000.0f, 1e-6f);
    EXPECT_TRUE(p.isPreviewPlaying());
    EXPECT_EQ(buffer.getSample(0, 0), 0.0f) << "it fades in from silence";
    // At 44100 Hz the fade is 220 samples long, so the last sample stands at about 127/220 x 0.5 =
    // 0.29.
    EXPECT_GT(buffer.getSample(0, 127), 0.2f);
}

TEST(PreviewProcessor, SeekKeepsPlayStateAndIgnoresNonFinite)
{
    TessaryProcessor p;
    p.setPreviewBuffer(constant(1, 1001, 0.5f));
    p.seekPreview(0.5f);
    EXPECT_FALSE(p.isPreviewPlaying());
    // 1001 samples put the middle exactly on index 500, whereas progress is the position divided
    // by the length.
    EXPECT_NEAR(p.getPreviewProgress(), 500.0f / 1001.0f, 1e-6f);
    p.startPreview();
    p.seekPreview(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(p.isPreviewPlaying());
    // A position that is not a number goes to the start, without stopping the preview.
    EXPECT_EQ(p.getPreviewProgress(), 0.0f);
    p.seekPreview(3.0f);
    // Limited to the last sample, index 1000, so progress stays just below 1.
    EXPECT_NEAR(p.getPreviewProgress(), 1000.0f / 1001.0f, 1e-6f);
    p.releaseResources();
    EXPECT_FALSE(p.isPreviewPlaying());
}

TEST(PreviewProcessor, OutputGainParameterSetsTheLevel)
{
    TessaryProcessor p;
    p.parameters.getParameter(ParamIds::outputGain)->setValueNotifyingHost(0.5f);
    p.prepareToPlay(48000.0, 512);
    p.setPreviewBuffer(constant(2, 48000, 0.8f));
    p.startPreview();
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // 0.8 x 0.5, read at sample 400, after the 240-sample fade-in.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 400), 0.4f);
}
