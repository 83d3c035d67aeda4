#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/WaveformDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;
using namespace orvo::ui;

namespace
{
using Columns = PeakEnvelope::Columns;
using Channels = PeakEnvelope::Channels;

SharedResultAudio share(juce::AudioBuffer<float> audio)
{
    return std::make_shared<const juce::AudioBuffer<float>>(std::move(audio));
}

// Column i covers [i N / n, (i + 1) N / n) in whole samples; a column narrower than a sample
// reads the sample it starts at under atLeastOneSample, nothing under exactRange.
std::vector<float> directPeaks(const juce::AudioBuffer<float>& audio, int n, Columns rule, Channels channels)
{
    const int64_t length = audio.getNumSamples();
    const int channelCount = channels == Channels::first ? 1 : audio.getNumChannels();
    std::vector<float> peaks;
    for (int64_t i = 0; i < n; ++i)
    {
        const int64_t start = i * length / n;
        int64_t end = (i + 1) * length / n;
        if (rule == Columns::atLeastOneSample)
            end = std::max(end, start + 1);
        float peak = 0.0f;
        for (int c = 0; c < channelCount; ++c)
            for (int64_t s = start; s < end; ++s)
                peak = std::max(peak, std::abs(audio.getSample(c, static_cast<int>(s))));
        peaks.push_back(peak);
    }
    return peaks;
}

// Two channels that differ, with values that are all distinct, so a column that reads one
// sample too many or too few shows.
juce::AudioBuffer<float> distinctStereo(int length)
{
    auto audio = test::makeNoise(length, 2, 11, 0.9f);
    for (int s = 0; s < length; s += 97)
        audio.setSample(1, s, 0.95f + 0.04f * static_cast<float>(s % 7) / 7.0f);
    return audio;
}

bool isAccent(juce::Colour c)
{
    return c.getRed() > 100 && c.getRed() > 2 * c.getGreen() && c.getBlue() < 60;
}

struct Recorder : WaveformDisplay::Listener
{
    int drags = 0;
    juce::Component* dragSource = nullptr;
    std::vector<float> seeks;
    bool resultDragStarted(juce::Component* source) override
    {
        ++drags;
        dragSource = source;
        return true;
    }
    void resultSeekRequested(float fraction) override { seeks.push_back(fraction); }
};

constexpr int displayWidth = 1456, displayHeight = 284;
} // namespace

// --------------------------------------------------------------------------------------------
TEST(PeakEnvelope, ColumnsEqualAScanOfEverySampleAtEveryWidth)
{
    for (const int length : { 3, 1000, 48'011, 600'257 })
    {
        const auto audio = distinctStereo(length);
        const auto shared = share(audio);
        for (const auto channels : { Channels::all, Channels::first })
        {
            PeakEnvelope envelope(shared, channels);
            for (const int width : { 1, 7, 255, 1000, 1600, 2048 })
                for (const auto rule : { Columns::atLeastOneSample, Columns::exactRange })
                {
                    SCOPED_TRACE(testing::Message() << "length " << length << " width " << width << " rule "
                                                    << static_cast<int>(rule) << " channels "
                                                    << static_cast<int>(channels));
                    EXPECT_EQ(envelope.columnPeaks(width, rule), directPeaks(audio, width, rule, channels));
                }
        }
    }
}

TEST(PeakEnvelope, PeakOverTheChannelsReadAndNothingWithoutSamples)
{
    juce::AudioBuffer<float> audio(2, 5000);
    audio.clear();
    audio.setSample(0, 10, -0.25f);
    audio.setSample(1, 4999, 0.75f);
    EXPECT_EQ(PeakEnvelope(share(audio), Channels::all).getPeak(), 0.75f);
    EXPECT_EQ(PeakEnvelope(share(audio), Channels::first).getPeak(), 0.25f);

    for (auto& empty : { PeakEnvelope(), PeakEnvelope(nullptr, Channels::all),
                         PeakEnvelope(share(juce::AudioBuffer<float>(2, 0)), Channels::all),
                         PeakEnvelope(share(juce::AudioBuffer<float>()), Channels::first) })
    {
        auto envelope = empty;
        EXPECT_EQ(envelope.getNumSamples(), 0);
        EXPECT_EQ(envelope.getPeak(), 0.0f);
        EXPECT_TRUE(envelope.columnPeaks(100, Columns::atLeastOneSample).empty());
    }
}

TEST(PeakEnvelope, TheViewsShareTheResultInsteadOfCopyingIt)
{
    const auto shared = share(distinctStereo(1000));
    WaveformDisplay display;
    display.setResult(shared, 48000.0);
    EXPECT_EQ(shared.use_count(), 2); // the caller's and the display's: one buffer
    display.clearResult();
    EXPECT_EQ(shared.use_count(), 1);
}

// --------------------------------------------------------------------------------------------
TEST(BarGrid, ALineWhereEachBarStartsForEveryBarCount)
{
    const juce::Rectangle<float> area(8.0f, 36.0f, 1346.0f, 200.0f);
    const struct
    {
        int bars;
        std::vector<int> lines;
        std::vector<int> labelled;
    } cases[] {
        { -3, { 1 }, { 1 } },
        { 0, { 1 }, { 1 } },
        { 4, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
        { 8, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { 9, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 1, 3, 5, 7, 9 } },
        { 16, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }, { 1, 3, 5, 7, 9, 11, 13, 15 } },
        { 20, { 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 }, { 1, 5, 9, 13, 17 } },
        { 64, { 1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61 }, { 1, 9, 17, 25, 33, 41, 49, 57 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bars);
        std::vector<int> lines, labelled;
        for (const auto& line : barGridLines(area, c.bars))
        {
            lines.push_back(line.bar);
            if (line.labelled)
                labelled.push_back(line.bar);
            const float barWidth = 1346.0f / static_cast<float>(std::max(c.bars, 1));
            EXPECT_FLOAT_EQ(line.x, 8.0f + static_cast<float>(line.bar - 1) * barWidth);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(labelled, c.labelled);
    }
    EXPECT_EQ(barGridLines(area, std::numeric_limits<int>::max()).size(), 16u);
}

TEST(BarGrid, TheTempoLineShowsBarsTempoAndLength)
{
    WaveformDisplay display;
    display.setSize(displayWidth, displayHeight);
    EXPECT_EQ(display.getInfoText(), "4 bars  |  128 BPM  |  0.0s");
    EXPECT_EQ(display.getWaveArea(), juce::Rectangle<float>(8.0f, 36.0f, 1346.0f, 240.0f));

    const struct
    {
        int bars;
        float bpm;
        double seconds;
        const char* info;
    } cases[] {
        { 4, 128.0f, 7.5, "4 bars  |  128 BPM  |  7.50s" },
        { 2, 92.5f, 60.0 / 92.5 * 8.0, "2 bars  |  93 BPM  |  5.19s" },
        { 20, 174.0f, 60.0 / 174.0 * 80.0, "20 bars  |  174 BPM  |  27.59s" },
        { 0, 0.0f, 1.0, "1 bars  |  1 BPM  |  1.00s" },
        { 1, std::numeric_limits<float>::quiet_NaN(), 1.0, "1 bars  |  1 BPM  |  1.00s" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.info);
        const auto samples = static_cast<int>(std::lround(c.seconds * 1000.0));
        display.setResult(share(juce::AudioBuffer<float>(1, samples)), 1000.0);
        display.setTempoInfo(c.bars, c.bpm);
        EXPECT_EQ(display.getInfoText(), c.info);
    }
}

TEST(BarGrid, LinesStandOnTheBarsOfTheDrawnEnvelope)
{
    // Four bars at 120 BPM, silent but for a full-scale burst at the start of each bar.
    constexpr double rate = 8000.0;
    juce::AudioBuffer<float> audio(1, 64000);
    audio.clear();
    for (int bar = 0; bar < 4; ++bar)
        for (int s = 0; s < 160; ++s)
            audio.setSample(0, bar * 16000 + s, s % 2 == 0 ? 1.0f : -1.0f);

    TXLookAndFeel look;
    WaveformDisplay display;
    display.setLookAndFeel(&look);
    display.setSize(displayWidth, displayHeight);
    display.setResult(share(audio), rate);
    display.setTempoInfo(4, 120.0f);
    const auto image = test::snapshot(display);
    const auto area = display.getWaveArea();
    const int high = static_cast<int>(area.getCentreY() - area.getHeight() * 0.4f);
    for (const auto& line : barGridLines(area, 4))
    {
        SCOPED_TRACE(line.bar);
        EXPECT_TRUE(isAccent(image.getPixelAt(static_cast<int>(line.x) + 1, high)));
        EXPECT_FALSE(isAccent(image.getPixelAt(static_cast<int>(line.x + area.getWidth() / 8.0f), high)));
    }
    display.setLookAndFeel(nullptr);
}

// --------------------------------------------------------------------------------------------
TEST(WaveformState, FilePeakInDecibelsNeverBelowMinus100)
{
    WaveformDisplay display;
    const struct
    {
        float peak;
        float db;
    } cases[] { { 0.0f, -100.0f }, { 1.0e-7f, -100.0f }, { 1.0f, 0.0f }, { -0.5f, -6.0206f }, { 0.063096f, -24.0f } };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio(2, 300);
        audio.clear();
        audio.setSample(1, 299, c.peak);
        display.setResult(share(audio), 44100.0);
        EXPECT_NEAR(display.getFilePeakDb(), c.db, 1e-3) << c.peak;
    }
    display.setResult(share(juce::AudioBuffer<float>(2, 0)), 44100.0);
    EXPECT_FALSE(display.hasResult());
    EXPECT_EQ(display.getFilePeakDb(), -100.0f);
}

TEST(WaveformState, DragHintFollowsTheFileTheResultAndTheRender)
{
    const auto result = share(distinctStereo(4800));
    WaveformDisplay display;

    // Reported before the result arrives: it counts once the result is there.
    display.setDragAvailable(true);
    EXPECT_FALSE(display.isDragAvailable());
    display.setResult(result, 48000.0);
    EXPECT_TRUE(display.isDragAvailable());
    EXPECT_EQ(display.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::DraggingHandCursor));

    // Reported while a render runs: it counts once the render ends, cancelled or not.
    display.setDragAvailable(false);
    display.setRendering(true);
    display.setDragAvailable(true);
    EXPECT_FALSE(display.isDragAvailable());
    EXPECT_EQ(display.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    display.setRendering(false);
    EXPECT_TRUE(display.isDragAvailable());

    // A new result keeps what the editor last reported until it reports again.
    display.setResult(share(distinctStereo(2400)), 48000.0);
    EXPECT_TRUE(display.isDragAvailable());
    display.setDragAvailable(false);
    EXPECT_FALSE(display.isDragAvailable());

    // Clearing forgets the file; a result of no samples never drags.
    display.setDragAvailable(true);
    display.clearResult();
    display.setResult(result, 48000.0);
    EXPECT_FALSE(display.isDragAvailable());
    display.setDragAvailable(true);
    display.setResult(share(juce::AudioBuffer<float>(2, 0)), 48000.0);
    EXPECT_FALSE(display.isDragAvailable());
}

TEST(WaveformState, PlayheadMovesOnlyBeyondATenthOfAPerCent)
{
    WaveformDisplay display;
    display.setPlayhead(0.0009f);
    EXPECT_EQ(display.getPlayhead(), 0.0f);
    display.setPlayhead(0.25f);
    EXPECT_EQ(display.getPlayhead(), 0.25f);
    display.setPlayhead(0.2505f);
    EXPECT_EQ(display.getPlayhead(), 0.25f);
    display.setPlayhead(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(display.getPlayhead(), 0.25f);
    display.setPlayhead(3.0f);
    EXPECT_EQ(display.getPlayhead(), 1.0f);

    display.setResult(share(distinctStereo(100)), 1000.0); // a new result keeps it
    EXPECT_EQ(display.getPlayhead(), 1.0f);
    display.clearResult();
    EXPECT_EQ(display.getPlayhead(), 0.0f);
}

// --------------------------------------------------------------------------------------------
namespace
{
struct WaveformWindow : ::testing::Test
{
    WaveformDisplay display;
    Recorder recorder;
    test::TestWindow window { display, displayWidth, displayHeight };
    test::SyntheticInput input;

    WaveformWindow()
    {
        display.addListener(&recorder);
        display.setResult(share(distinctStereo(48000)), 48000.0);
        display.setDragAvailable(true);
    }
    ~WaveformWindow() override { display.removeListener(&recorder); }

    juce::Point<int> inWave(float fraction) const
    {
        const auto area = display.getWaveArea();
        return { static_cast<int>(area.getX() + fraction * area.getWidth()), static_cast<int>(area.getCentreY()) };
    }
    float fractionAt(juce::Point<int> p) const
    {
        const auto area = display.getWaveArea();
        return (static_cast<float>(p.x) - area.getX()) / area.getWidth();
    }
};
} // namespace

TEST_F(WaveformWindow, AClickSeeksWhereItLands)
{
    const std::vector<float> fractions { 0.0f, 0.3f, 0.999f };
    std::vector<float> expected;
    for (const float f : fractions)
    {
        input.click(display, inWave(f));
        expected.push_back(fractionAt(inWave(f)));
    }
    EXPECT_EQ(recorder.seeks, expected);
    EXPECT_EQ(recorder.drags, 0);

    // Over the peak column or the header a release does not seek.
    input.click(display, display.getPeakColumn().getCentre().toInt());
    input.click(display, { 200, 20 });
    EXPECT_EQ(recorder.seeks.size(), 3u);
}

TEST_F(WaveformWindow, FivePixelsIsStillAClickAndSixStartOneDrag)
{
    const auto start = inWave(0.5f);
    input.moveTo(display, start);
    input.press();
    input.dragTo(display, start + juce::Point<int>(3, 4)); // 5 px
    input.release();
    ASSERT_EQ(recorder.seeks.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.seeks[0], fractionAt(start + juce::Point<int>(3, 0)));
    EXPECT_EQ(recorder.drags, 0);

    input.moveTo(display, start);
    input.press();
    input.dragTo(display, start + juce::Point<int>(6, 0));
    input.dragTo(display, start + juce::Point<int>(60, 20));
    input.release();
    EXPECT_EQ(recorder.drags, 1);
    EXPECT_EQ(recorder.dragSource, &display);
    EXPECT_EQ(recorder.seeks.size(), 1u);
}

TEST_F(WaveformWindow, HoldingStillForLongIsAClickNotADrag)
{
    input.moveTo(display, inWave(0.25f));
    input.press();
    juce::Thread::sleep(400);
    input.settle();
    input.release();
    EXPECT_EQ(recorder.drags, 0);
    EXPECT_EQ(recorder.seeks.size(), 1u);
}

TEST_F(WaveformWindow, NothingWithoutTheDragFileWhileRenderingOrWithTheRightButton)
{
    const auto start = inWave(0.5f);
    auto pressMoveRelease = [&](test::SyntheticInput::Button button, juce::Point<int> by)
    {
        input.moveTo(display, start);
        input.press(button);
        input.dragTo(display, start + by);
        input.release(button);
    };

    display.setDragAvailable(false);
    pressMoveRelease(test::SyntheticInput::Button::left, {});
    pressMoveRelease(test::SyntheticInput::Button::left, { 20, 0 });

    display.setDragAvailable(true);
    display.setRendering(true);
    pressMoveRelease(test::SyntheticInput::Button::left, {});
    pressMoveRelease(test::SyntheticInput::Button::left, { 20, 0 });
    display.setRendering(false);

    pressMoveRelease(test::SyntheticInput::Button::right, {});
    pressMoveRelease(test::SyntheticInput::Button::right, { 20, 0 });
    EXPECT_EQ(recorder.drags, 0);
    EXPECT_TRUE(recorder.seeks.empty());

    pressMoveRelease(test::SyntheticInput::Button::left, {}); // and back to normal
    EXPECT_EQ(recorder.seeks.size(), 1u);
}

TEST_F(WaveformWindow, TheSweepRunsOnlyWhileRendering)
{
    EXPECT_FALSE(display.isSweeping());
    display.setRendering(true);
    EXPECT_TRUE(display.isSweeping());
    EXPECT_EQ(display.getSweepPhase(), 0.0f);
    for (int i = 0; i < 21; ++i)
        display.advanceSweep();
    EXPECT_NEAR(display.getSweepPhase(), 0.05f, 1e-5f); // past the end it starts over

    display.setResult(share(distinctStereo(100)), 1000.0); // a result ends the rendering view
    EXPECT_FALSE(display.isRendering());
    EXPECT_FALSE(display.isSweeping());
    display.setRendering(true);
    display.setRendering(false);
    EXPECT_FALSE(display.isSweeping());
}
