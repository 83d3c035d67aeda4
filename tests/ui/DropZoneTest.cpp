/*
 * Checks the panel that takes a source file, shows its waveform and lets the user mark up to four
 * regions on it. Regions are stored as fractions of the source but read back as samples, so many
 * tests compare the two through the pixel positions of the drags that made them. Most tests drive
 * the panel in a window with synthetic mouse input and read its state and a recorder's counts.
 * Files arrive by drag and drop or through a chooser, which answers later, so those tests pump
 * messages until the recorder hears of a file.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/DropZone.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

using namespace orvo;
using namespace orvo::ui;
using Button = test::SyntheticInput::Button;

namespace
{
constexpr int sourceLength = 100000; // samples at 44.1 kHz
constexpr int minimumLength = 300;   // 0.3 % of it

// Files and loop states are kept as lists because the tests compare their values and order; for
// the rest a count is enough.
struct Recorder : DropZone::Listener
{
    std::vector<juce::File> chosen;
    std::vector<bool> loops;
    int plays = 0, stops = 0, regionReports = 0;

    void sourceFileChosen(const juce::File& file) override { chosen.push_back(file); }
    void playSourceRequested() override { ++plays; }
    void stopSourceRequested() override { ++stops; }
    void sourceLoopChanged(bool loop) override { loops.push_back(loop); }
    void regionsChanged() override { ++regionReports; }
};

// The buffer is shared and const, as the panel takes it, so a test can follow who holds it through
// the use count.
std::shared_ptr<const juce::AudioBuffer<float>> sineSource(int length = sourceLength)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            audio->setSample(c, i, 0.5f * std::sin(0.01f * static_cast<float>(i)));
    return audio;
}

// Slots beyond the given regions hold the whole source, 0 to 1. At most as many regions as the
// list has slots may be passed, since the copy does not check.
DropZone::RegionList regionList(std::initializer_list<DropZone::Region> used)
{
    DropZone::RegionList list;
    list.fill({ 0.0f, 1.0f });
    std::copy(used.begin(), used.end(), list.begin());
    return list;
}

// The names of the buttons shown and enabled, in the row's order.
std::string enabledButtons(DropZone& zone)
{
    // Reads the captions as they are now: the first button says Play Source or Play Region
    // depending on the selection.
    juce::StringArray names;
    for (auto* button : { &zone.playButton, &zone.stopButton, &zone.loopButton, &zone.addRegionButton,
                          &zone.deleteButton, &zone.clearButton })
        if (button->isVisible() && button->isEnabled())
            names.add(button->getButtonText());
    return names.joinIntoString(",").toStdString();
}

// The panel in a window of its own at the size the main view gives it at 1480 px (its
// waveform area is x 18..937, y 88..138), reporting to a recorder.
struct PanelInWindow
{
    // Belongs to the caller and must outlive the panel; one test destroys the panel while a
    // chooser is still open and then reads the recorder.
    Recorder& recorder;
    DropZone zone;
    // Declared after the zone it shows, so it is destroyed first.
    test::TestWindow window { zone, 955, 160 };
    test::SyntheticInput input;

    explicit PanelInWindow(Recorder& r) : recorder(r) { zone.addListener(&recorder); }
    ~PanelInWindow() { zone.removeListener(&recorder); }
};

struct DropZoneWindow : ::testing::Test
{
    Recorder recorder;
    // Order matters: the panel needs the recorder above it, and the two references below point
    // into the panel.
    PanelInWindow panel { recorder };
    DropZone& zone = panel.zone;
    test::SyntheticInput& input = panel.input;

    void load() { zone.setSourceAudio(sineSource(), 44100.0, false); }

    // A point on the waveform at x, and the fraction of the source under it.
    static juce::Point<int> at(int x) { return { x, 113 }; }
    // The inverse of the panel's layout, 919 px from x 18 to 937. One pixel is about 109 samples
    // of the 100000: x 400 is 382 / 919 = 0.4157, near sample 41567.
    static double fractionAt(int x) { return (x - 18) / 919.0; }

    // Moves to the start before pressing, so that the press lands on the edge, body or empty spot
    // at fromX, which decides what the drag does.
    void drag(int fromX, int toX, Button button = Button::left)
    {
        input.moveTo(zone, at(fromX));
        input.press(button);
        input.dragTo(zone, at(toX));
        input.release(button);
    }

    // Region i lies on whole samples: its fractions name exactly the samples it reads back as.
    void expectOnWholeSamples(int i)
    {
        const auto [start, end] = zone.getRegion(i);
        // A float near 1 is off by up to 0.003 samples at this length, so 0.01 allows for its
        // rounding but not for a position between two samples.
        EXPECT_NEAR(sourceLength * static_cast<double>(start), zone.regionStartSample(i), 0.01) << i;
        EXPECT_NEAR(sourceLength * static_cast<double>(end), zone.regionEndSample(i), 0.01) << i;
    }
};
} // namespace

TEST(DropZoneNames, FileUrlsQuotesAndExtensions)
{
    const struct
    {
        const char* text;
        const char* path;
        bool supported;
    } cases[] {
        { "  /tmp/take.wav \n", "/tmp/take.wav", true },
        { "\"/tmp/My Take.WAV\"", "/tmp/My Take.WAV", true },
        { "'/tmp/pad.flac'", "/tmp/pad.flac", true },
        { "file:///tmp/a%20b.aif", "/tmp/a b.aif", true },
        { "FILE:///tmp/loop.mp3", "/tmp/loop.mp3", true },
        { "/tmp/notes.txt", "/tmp/notes.txt", false },
        { "/tmp/folder.wav/take", "/tmp/folder.wav/take", false }, // the dot is the folder's
        { "relative/take.wav", "", false },
        { "", "", false },
    };
    // The two functions answer different questions: notes.txt has a path but is not supported. A
    // relative path gives no file at all instead of one in the working directory.
    for (const auto& c : cases)
    {
        EXPECT_EQ(fileUrlToPath(c.text).getFullPathName(), c.path) << c.text;
        EXPECT_EQ(isSupportedAudioFile(c.text), c.supported) << c.text;
    }
}

TEST(DropZoneRegions, SetRegionsClampsAndTheFiguresReadWholeSamples)
{
    DropZone zone;
    zone.setSourceAudio(sineSource(), 44100.0, false);
    const auto four = regionList({ { 0.1f, 0.2f }, { 0.3f, 0.5f }, { 0.6f, 0.7f }, { 0.8f, 0.9f } });

    // Both the count and the selection are cut to what exists: 7 regions become 4, and selection 9
    // becomes 3. With regions present, a selection of -1 becomes 0.
    zone.setRegions(four, 7, 9);
    EXPECT_EQ(zone.getRegionCount(), 4);
    EXPECT_EQ(zone.getSelectedRegion(), 3);
    zone.setRegions(four, 2, -1);
    EXPECT_EQ(zone.getSelectedRegion(), 0);
    EXPECT_EQ(zone.getRegion(2), (DropZone::Region { 0.0f, 1.0f })); // beyond the used ones

    // floor of the start, ceil of the end; an index outside the regions means the whole source.
    zone.setRegions(regionList({ { 0.123456f, 0.2345678f }, { 0.5f, std::nanf("") } }), 2, 1);
    // 0.123456 * 100000 = 12345.6 goes down to 12345, and 0.2345678 gives 23456.78, which goes up
    // to 23457, so the samples enclose the fractions.
    EXPECT_EQ(zone.regionStartSample(0), 12345);
    EXPECT_EQ(zone.regionEndSample(0), 23457);
    EXPECT_EQ(zone.regionStartSample(1), 50000);
    EXPECT_EQ(zone.regionEndSample(1), 50000); // a broken end gives an empty region, not a wild index
    EXPECT_EQ(zone.regionStartSample(-1), 0);
    EXPECT_EQ(zone.regionEndSample(4), sourceLength);
    EXPECT_EQ(zone.selectedRegionStartSample(), 50000);
}

TEST(DropZoneRegions, FooterNamesTheSourceAndTotalsItsRegions)
{
    DropZone zone;
    // 88200 samples are 2 s, so the first region below is 0.25 * 2 = 0.50 s, and with the half
    // from 0.5 to 1.0 the total is 1.50 s.
    zone.setSourceAudio(sineSource(88200), 44100.0, false);
    zone.setSourceInfo("Kick.wav", 2.0, "Kick");
    EXPECT_EQ(zone.getFooterText(), "Kick.wav | Kick | 2.0s");

    zone.setRegions(regionList({ { 0.0f, 0.25f } }), 1, 0);
    EXPECT_EQ(zone.getFooterText(), "Kick.wav | Kick | 2.0s | 1 Region 0.50s");
    zone.setRegions(regionList({ { 0.0f, 0.25f }, { 0.5f, 1.0f } }), 2, 0);
    EXPECT_EQ(zone.getFooterText(), "Kick.wav | Kick | 2.0s | 2 Regions 1.50s");

    // A length of 0 and an empty class drop out together with their separators.
    zone.setSourceInfo("Kick.wav", 0.0, "");
    zone.setRegions({}, 0, -1);
    EXPECT_EQ(zone.getFooterText(), "Kick.wav");
}

TEST(DropZoneSource, BadgeAndFooterKeepClearOfTheButtonsAndTheWaveform)
{
    TXLookAndFeel look;
    DropZone zone;
    zone.setLookAndFeel(&look);
    zone.setSize(955, 160);
    zone.setSourceAudio(sineSource(), 44100.0, false);
    zone.setSourceInfo("Breakbeat_120.wav", 2.3, "Drum Loop");
    zone.setAnalyzing();
    const auto wave = zone.getWaveformArea().toNearestInt();

    // The "ANALYZING" badge, by its fill, lies clear of every button of the header row.
    const auto image = test::paintedAlone(zone); // the buttons left out
    // Paints the two fills on one pixel to get the blended colour with the renderer's own
    // rounding, which the exact comparison below needs.
    const auto badgeFill = [] // as the renderer blends it
    {
        juce::Image pixel(juce::Image::ARGB, 1, 1, true);
        juce::Graphics g(pixel);
        g.fillAll(TXPalette::controlFill);
        g.fillAll(TXPalette::accent.withAlpha(static_cast<juce::uint8>(46)));
        return pixel.getPixelAt(0, 0);
    }();
    // Grows to enclose every pixel of that colour above the waveform.
    juce::Rectangle<int> badge;
    for (int y = 0; y < wave.getY(); ++y)
        for (int x = 0; x < zone.getWidth(); ++x)
            if (image.getPixelAt(x, y) == badgeFill)
                badge = badge.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : badge.getUnion({ x, y, 1, 1 });
    // Without a badge the rectangle would be empty and would intersect no button, so the checks
    // after this would pass for nothing.
    ASSERT_GT(badge.getWidth(), 40);
    for (const auto* button : { &zone.playButton, &zone.stopButton, &zone.loopButton, &zone.addRegionButton,
                                &zone.deleteButton, &zone.clearButton })
        EXPECT_FALSE(badge.intersects(button->getBounds())) << button->getButtonText();

    // The footer's text (all that changes from the waveform's top down) lies under the
    // waveform, not over it, and inside the frame.
    zone.setSourceInfo("", 0.0, "");
    const auto fromWave = zone.getLocalBounds().withTop(wave.getY());
    // Compares the earlier painting with one made after the source info was cleared. Both are
    // cropped at the waveform's top, so wave.getY() is added below to get back to panel
    // coordinates.
    const auto footer = test::findText(image.getClippedImage(fromWave), test::paintedAlone(zone).getClippedImage(fromWave));
    ASSERT_GT(footer.pixels, 0);
    EXPECT_GE(footer.bounds.getY() + fromWave.getY(), wave.getBottom());
    EXPECT_LE(footer.bounds.getBottom() + fromWave.getY(), zone.getHeight() - 3);
    EXPECT_GE(footer.contrast, 3.0);
    zone.setLookAndFeel(nullptr);
}

TEST(DropZoneSource, ThumbnailIsWorkedOutOncePerSharedBuffer)
{
    DropZone zone;
    const auto source = sineSource();
    // Taken before the panel gets the buffer, so the checks measure just what the panel adds.
    const auto owners = source.use_count();
    zone.setSourceAudio(source, 44100.0, false);
    EXPECT_EQ(source.use_count(), owners + 1); // the panel shares the buffer, it holds no copy
    EXPECT_TRUE(zone.hasThumbnail());

    zone.setRegions(regionList({ { 0.2f, 0.4f } }), 1, -1);
    zone.setAnalyzing();
    zone.setSourceAudio(source, 44100.0, true); // a re-analysis shows the same source again
    // The same buffer came twice, so the second call found its thumbnail ready; the region and its
    // selection survived as well.
    EXPECT_EQ(zone.getThumbnailBuildCount(), 1);
    EXPECT_EQ(zone.getRegionCount(), 1);
    EXPECT_EQ(zone.getSelectedRegion(), 0);

    zone.setSourceAudio(sineSource(500), 44100.0, true);
    EXPECT_EQ(zone.getThumbnailBuildCount(), 2);
    // Taking the new buffer let go of the old one.
    EXPECT_EQ(source.use_count(), owners);

    zone.clearSource();
    EXPECT_FALSE(zone.hasThumbnail());
    EXPECT_EQ(zone.getRegionCount(), 0);
}

TEST_F(DropZoneWindow, ButtonsFollowTheSourceTheAnalysisAndTheAudition)
{
    EXPECT_EQ(enabledButtons(zone), "");
    load();
    // Stop needs a running audition, and Delete and Clear All need a region.
    EXPECT_EQ(enabledButtons(zone), "Play Source,Loop,+ Region");
    zone.setRegions(regionList({ { 0.2f, 0.4f } }), 1, 0);
    zone.setSourcePlaying(true);
    EXPECT_EQ(enabledButtons(zone), "Play Region,Stop,Loop,+ Region,Delete,Clear All");
    EXPECT_EQ(zone.stopButton.findColour(juce::TextButton::buttonColourId), TXPalette::accentDeep);

    zone.setAnalyzing();
    EXPECT_EQ(enabledButtons(zone), "Stop"); // only the running audition can still be stopped
    zone.setSourcePlaying(false);
    EXPECT_EQ(enabledButtons(zone), "");
    EXPECT_TRUE(zone.isShowingSource());

    zone.setLoadError("Unsupported or unreadable audio file");
    EXPECT_FALSE(zone.isShowingSource());
    EXPECT_FALSE(zone.playButton.isVisible());
    // The regions outlast the error even though the panel no longer shows the source.
    EXPECT_EQ(zone.getRegionCount(), 1); // a failed load keeps the regions
}

TEST_F(DropZoneWindow, ClicksOnTheButtonsReachTheListener)
{
    load();
    // Stop is enabled only during an audition; without this its click would go unheard.
    zone.setSourcePlaying(true);
    input.clickCentre(zone.playButton);
    input.clickCentre(zone.stopButton);
    // The click flips the button itself and reports the new state, so two clicks give true and
    // then false.
    input.clickCentre(zone.loopButton);
    EXPECT_TRUE(zone.loopButton.getToggleState());
    EXPECT_EQ(zone.loopButton.findColour(juce::TextButton::buttonColourId), TXPalette::accent);
    input.clickCentre(zone.loopButton);
    EXPECT_EQ(recorder.plays, 1);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(recorder.loops, (std::vector<bool> { true, false }));

    input.clickCentre(zone.loopButton);
    zone.clearSource(); // Loop goes off without a report
    EXPECT_FALSE(zone.isLoopEnabled());
    EXPECT_EQ(recorder.loops.size(), 3u);
}

TEST_F(DropZoneWindow, DrawingARegionKeepsItOnWholeSamples)
{
    load();
    drag(200, 400);
    ASSERT_EQ(zone.getRegionCount(), 1);
    EXPECT_EQ(zone.getSelectedRegion(), 0);
    // x 200 is 182 / 919 of the source, sample 19804.1. Rounding to a whole sample moves it by up
    // to 0.5, hence the 0.51.
    EXPECT_NEAR(zone.selectedRegionStartSample(), fractionAt(200) * sourceLength, 0.51);
    EXPECT_NEAR(zone.selectedRegionEndSample(), fractionAt(400) * sourceLength, 0.51);
    expectOnWholeSamples(0);
    EXPECT_EQ(recorder.regionReports, 1); // once, when the button goes up
    EXPECT_EQ(zone.playButton.getButtonText(), "Play Region");

    drag(700, 600); // drawn leftwards
    ASSERT_EQ(zone.getRegionCount(), 2);
    EXPECT_EQ(zone.getSelectedRegion(), 1);
    EXPECT_NEAR(zone.regionStartSample(1), fractionAt(600) * sourceLength, 0.51);
    expectOnWholeSamples(1);
}

TEST_F(DropZoneWindow, AClickOrATinyDragMakesNoRegion)
{
    load();
    input.click(zone, at(300));
    EXPECT_EQ(zone.getRegionCount(), 0);
    EXPECT_EQ(recorder.regionReports, 1); // the discarded zero-width region is still reported

    // 2 px is 218 samples, under the 300-sample minimum; 4 px is 435.
    drag(300, 302);
    EXPECT_EQ(zone.getRegionCount(), 0);
    drag(300, 304);
    ASSERT_EQ(zone.getRegionCount(), 1);
    EXPECT_GE(zone.regionEndSample(0) - zone.regionStartSample(0), minimumLength);

    // With regions present, a click on an empty spot ends with the last one selected.
    zone.setRegions(regionList({ { 0.1f, 0.2f }, { 0.5f, 0.6f } }), 2, 0);
    // x 800 is 0.85 of the source, clear of both regions. The press begins a new region, and
    // dropping it on release leaves the selection on the last one, index 1, not on 0 as before.
    input.click(zone, at(800));
    EXPECT_EQ(zone.getRegionCount(), 2);
    EXPECT_EQ(zone.getSelectedRegion(), 1);
}

TEST_F(DropZoneWindow, MovingARegionKeepsItsLengthAndStopsAtBothEnds)
{
    load();
    zone.setRegions(regionList({ { 0.3f, 0.4f } }), 1, 0);
    // Read from the panel instead of assumed to be 10000, since float fractions rounded outwards
    // can add a sample.
    const int length = zone.regionEndSample(0) - zone.regionStartSample(0);

    // The region spans about x 294 to 386, so x 350 is well away from both edges and takes hold of
    // the body.
    drag(350, 950); // far past the right end
    EXPECT_EQ(zone.regionEndSample(0), sourceLength);
    EXPECT_EQ(zone.regionEndSample(0) - zone.regionStartSample(0), length);
    // Exactly 1, so no sliver is left between the region and the end of the source.
    EXPECT_EQ(zone.getRegion(0)[1], 1.0f);

    // The region now lies at about x 845 to 937, so x 900 holds its body again.
    drag(900, 5); // and past the left end
    EXPECT_EQ(zone.regionStartSample(0), 0);
    EXPECT_EQ(zone.regionEndSample(0) - zone.regionStartSample(0), length);
    EXPECT_EQ(recorder.regionReports, 2);
}

TEST_F(DropZoneWindow, EdgesGrabWithinSevenPixelsAndStopShortOfEachOther)
{
    load();
    // Puts an edge exactly on a pixel, so the distances of the grabs below are whole pixels.
    const auto edgeAt = [](int x) { return static_cast<float>(fractionAt(x)); };
    zone.setRegions(regionList({ { edgeAt(400), edgeAt(600) } }), 1, 0);
    const int end = zone.regionEndSample(0);

    drag(406, 700); // 6 px inside: the start edge, dragged past the end
    // Only the dragged edge gives way: the end stays, and the start stops 300 samples before it.
    EXPECT_EQ(zone.regionEndSample(0), end);
    EXPECT_EQ(zone.regionStartSample(0), end - minimumLength);

    // The drag above left a region of 300 samples, so the original one is put back first.
    zone.setRegions(regionList({ { edgeAt(400), edgeAt(600) } }), 1, 0);
    const int length = zone.regionEndSample(0) - zone.regionStartSample(0);
    drag(591, 541); // 9 px inside the end: the body, so the region moves
    // The drag goes 50 px left, so the start goes from x 400 to x 350. The 2 samples allow for
    // rounding to whole samples.
    EXPECT_NEAR(zone.regionStartSample(0), fractionAt(350) * sourceLength, 2.0);
    EXPECT_EQ(zone.regionEndSample(0) - zone.regionStartSample(0), length);

    zone.setRegions(regionList({ { edgeAt(400), edgeAt(600) } }), 1, 0);
    // 5 px inside the end, so this takes the edge where the 9 px of the drag before did not.
    drag(595, 20); // the end edge, dragged past the start
    EXPECT_EQ(zone.regionEndSample(0) - zone.regionStartSample(0), minimumLength);
}

TEST_F(DropZoneWindow, HoveringAnEdgeShowsTheResizeCursor)
{
    load();
    zone.setRegions(regionList({ { 0.2f, 0.4f } }), 1, 0);
    const int startX = juce::roundToInt(18 + 919 * 0.2);
    input.moveTo(zone, at(startX + 3));
    // The pair is the region's index and whether the edge is its start; -1 and false mean that no
    // edge is near.
    EXPECT_EQ(zone.getHoveredHandle(), std::make_pair(0, true));
    EXPECT_TRUE(zone.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);

    // Inside the region but over 80 px from either edge, so the body alone does not change the
    // cursor.
    input.moveTo(zone, at(300));
    EXPECT_EQ(zone.getHoveredHandle(), std::make_pair(-1, false));
    EXPECT_TRUE(zone.getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F(DropZoneWindow, FourRegionsAtMost)
{
    load();
    for (int i = 0; i < 4; ++i)
        input.clickCentre(zone.addRegionButton);
    ASSERT_EQ(zone.getRegionCount(), 4);
    EXPECT_EQ(recorder.regionReports, 4);
    EXPECT_FALSE(zone.addRegionButton.isEnabled());
    // The first goes at 8 %, the next one after the selection, each 16 % long.
    EXPECT_EQ(zone.regionStartSample(0), 8000);
    EXPECT_EQ(zone.regionEndSample(0), 24000);
    // A gap of 2.5 % follows the first region: 24000 + 2500 = 26500.
    EXPECT_EQ(zone.regionStartSample(1), 26500);
    for (int i = 0; i < 4; ++i)
        expectOnWholeSamples(i);

    // The button is disabled by now, so this click must not add a fifth region.
    input.clickCentre(zone.addRegionButton);
    drag(930, 936); // an empty spot: selects the last region, adds none
    EXPECT_EQ(zone.getRegionCount(), 4);
    EXPECT_EQ(zone.getSelectedRegion(), 3);
}

TEST_F(DropZoneWindow, RightClickDeletesTheRegionUnderIt)
{
    load();
    zone.setRegions(regionList({ { 0.1f, 0.3f }, { 0.5f, 0.7f } }), 2, 0);
    // 20 % lies in the first region, 10 to 30 %. Once it is gone the second one moves down to
    // index 0.
    input.click(zone, at(juce::roundToInt(18 + 919 * 0.2)), Button::right);
    ASSERT_EQ(zone.getRegionCount(), 1);
    EXPECT_EQ(zone.getRegion(0), (DropZone::Region { 0.5f, 0.7f }));
    EXPECT_EQ(recorder.regionReports, 1);

    input.click(zone, at(100), Button::right); // nothing there: the selection is dropped
    EXPECT_EQ(zone.getRegionCount(), 1);
    EXPECT_EQ(zone.getSelectedRegion(), -1);
    // Losing the selection is no change to the regions, so the count stays at 1.
    EXPECT_EQ(recorder.regionReports, 1);

    zone.setRegions(regionList({ { 0.1f, 0.3f }, { 0.5f, 0.7f } }), 2, 1);
    input.clickCentre(zone.deleteButton);
    EXPECT_EQ(zone.getRegion(0), (DropZone::Region { 0.1f, 0.3f }));
    EXPECT_EQ(zone.getSelectedRegion(), 0);
    input.clickCentre(zone.clearButton);
    EXPECT_EQ(zone.getRegionCount(), 0);
    // One each for the right click, Delete and Clear All; setRegions does not report.
    EXPECT_EQ(recorder.regionReports, 3);
}

TEST_F(DropZoneWindow, DeletingTheDraggedRegionEndsTheDrag)
{
    load();
    zone.setRegions(regionList({ { 0.1f, 0.3f }, { 0.5f, 0.7f } }), 2, 0);
    const auto second = zone.getRegion(1);

    input.moveTo(zone, at(200));
    // Holds region 0, which spans about x 110 to 294; the button stays down until the release
    // below.
    input.press();
    input.dragTo(zone, at(230));
    ASSERT_TRUE(zone.isEditingRegion());
    // The mouse is busy with the drag, so the button is triggered from code. That click is
    // delivered as a message, and the panel sees it once settle has run.
    zone.deleteButton.triggerClick();
    input.settle();
    EXPECT_FALSE(zone.isEditingRegion());

    input.dragTo(zone, at(700)); // over what is now region 0
    input.release();
    ASSERT_EQ(zone.getRegionCount(), 1);
    // The second region has taken index 0, so a drag that went on by index would move it.
    EXPECT_EQ(zone.getRegion(0), second);
    // The deletion alone; the release has no drag left to report.
    EXPECT_EQ(recorder.regionReports, 1);
}

// --------------------------------------------------------------------------------------------
struct DropZoneDrops : DropZoneWindow
{
    // Belongs to the derived fixture, so the files are removed before the panel of the base is
    // destroyed.
    test::TempDir dir;

    juce::File regularFile(const juce::String& name) const
    {
        auto file = dir.file(name);
        // No playable audio: the drops accepted below need a regular file with a supported
        // extension, not valid contents.
        EXPECT_TRUE(file.replaceWithText("RIFF"));
        return file;
    }

    // Drags the files over the panel: whether the panel took the drag, then drops them.
    bool dragAndDrop(const juce::StringArray& paths)
    {
        test::ExternalFileDrag drag(paths);
        drag.moveOver(zone, { 400, 80 });
        // Read before the drop, which ends the hover state.
        const bool hovering = zone.isFileDragOver();
        drag.drop();
        return hovering;
    }
};

TEST_F(DropZoneDrops, PipesFoldersAndOtherFilesAreRefusedUnopened)
{
    const auto pipe = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0); // opening it would wait forever
    // Like the pipe it carries an audio extension, so the name alone would let it through; the
    // kind of file has to be checked.
    const auto folder = dir.file("folder.wav");
    ASSERT_TRUE(folder.createDirectory());
    const auto text = regularFile("notes.txt");

    for (const auto& refused : { pipe, folder, text, dir.file("missing.wav") })
    {
        EXPECT_FALSE(dragAndDrop({ refused.getFullPathName() })) << refused.getFullPathName();
        EXPECT_FALSE(zone.isFileDragOver());
    }
    EXPECT_TRUE(recorder.chosen.empty());
    EXPECT_FALSE(zone.isShowingSource());
}

TEST_F(DropZoneDrops, TheFirstAudioFileAmongTheDroppedIsChosen)
{
    ASSERT_TRUE(dir.file("folder").createDirectory());
    const auto take = regularFile("My Take+1 (final).WAV");
    const auto other = regularFile("other.flac");
    // The folder is passed over and the first match wins; other.flac would do as well but is not
    // reported. The space, plus sign and brackets in the name must come through the drag
    // unchanged.
    EXPECT_TRUE(dragAndDrop({ dir.file("folder").getFullPathName(), take.getFullPathName(), other.getFullPathName() }));
    EXPECT_FALSE(zone.isFileDragOver());
    ASSERT_EQ(recorder.chosen.size(), 1u);
    EXPECT_EQ(recorder.chosen[0], take);

    test::ExternalFileDrag drag(juce::StringArray(other.getFullPathName()));
    drag.moveOver(zone, { 100, 40 });
    EXPECT_TRUE(zone.isFileDragOver());
    // Leaving without a drop clears the hover state and chooses nothing.
    drag.leave();
    EXPECT_FALSE(zone.isFileDragOver());
    EXPECT_EQ(recorder.chosen.size(), 1u);
}

// --------------------------------------------------------------------------------------------
namespace
{
// Searches depth first: a child, then everything below it, then its next sibling. Without a
// predicate the first component of the type is returned, and nullptr if there is none.
template <typename Type>
Type* findChild(juce::Component& parent, const std::function<bool(Type&)>& matches = [](Type&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*>(child); found != nullptr && matches(*found))
            return found;
        if (auto* found = findChild<Type>(*child, matches))
            return found;
    }
    return nullptr;
}

// Returns nullptr when no chooser is open, so it serves both to wait for the dialog and to check
// that it has closed.
juce::FileChooserDialogBox* openChooserDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return box;
    return nullptr;
}
} // namespace

// Without zenity or kdialog the framework's own chooser opens, in a window of its own.
TEST(DropZoneOwnChooser, OpensBesideThePanelAndReportsTheFileChosenInIt)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a native chooser answers on this machine";
    test::TempDir dir;
    const auto take = dir.file("take.wav");
    ASSERT_TRUE(take.replaceWithText("RIFF"));
    Recorder recorder;
    PanelInWindow panel(recorder);

    panel.input.clickCentre(panel.zone);
    // The dialog appears some time after the click, so its pointer is fetched only when it is on
    // screen.
    ASSERT_TRUE(test::pumpUntil([] { return openChooserDialog() != nullptr && openChooserDialog()->isShowing(); }));
    auto* box = openChooserDialog();
    EXPECT_EQ(box->getName(), "Choose a source audio file") << "the title the source menu's chooser has too";
    // Enters the full path as the file name, so the test does not depend on the folder the dialog
    // opens in.
    findChild<juce::FileBrowserComponent>(*box)->setFileName(take.getFullPathName());
    // The dialog has other text buttons, so the caption picks the right one.
    auto* open = findChild<juce::TextButton>(*box, [](juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(panel.input.waitUntilViewable(*box));
    panel.input.clickCentre(*open);
    ASSERT_TRUE(test::pumpUntil([&] { return !recorder.chosen.empty(); }));
    EXPECT_EQ(recorder.chosen, std::vector<juce::File> { take });
    // The dialog is gone once the file has been reported, so box must not be used from here on.
    EXPECT_EQ(openChooserDialog(), nullptr);
}

// The chooser is the system's zenity when one is installed: a stand-in on the PATH answers
// with a file after a moment, as a user would.
struct DropZoneChooser : ::testing::Test
{
    test::TempDir dir;
    juce::File chosen = dir.file("chosen.wav");
    // Created by the script when it answers, so a test can tell that the answer was given even if
    // nobody received it.
    juce::File answered = dir.file("answered");
    // Initialised before the constructor body changes PATH, so it holds the value to restore.
    juce::String path = juce::SystemStats::getEnvironmentVariable("PATH", {});
    Recorder recorder;

    DropZoneChooser()
    {
        EXPECT_TRUE(chosen.replaceWithText("RIFF"));
        const auto zenity = dir.file("zenity");
        // Prints the chosen path on standard output, which is how zenity returns a file. The 0.3 s
        // leave time to check that the click came back first, or to destroy the panel.
        const auto script = "#!/bin/sh\nsleep 0.3\ntouch '" + answered.getFullPathName() + "'\necho '"
                            + chosen.getFullPathName() + "'\n";
        // Plain line feeds are asked for because the default here is CR LF, and a carriage return
        // after /bin/sh would stop the script from starting.
        EXPECT_TRUE(zenity.replaceWithText(script, false, false, "\n"));
        EXPECT_TRUE(zenity.setExecutePermission(true));
        ::setenv("PATH", (dir.dir().getFullPathName() + ":" + path).toRawUTF8(), 1);
    }
    ~DropZoneChooser() override { ::setenv("PATH", path.toRawUTF8(), 1); }

    void SetUp() override
    {
        if (!juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "this process settled on the framework's chooser before (ctest runs each test alone)";
    }
};

TEST_F(DropZoneChooser, ClickOnTheEmptyPanelOpensAChooserThatReportsLater)
{
    PanelInWindow panel(recorder);
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    panel.input.clickCentre(panel.zone); // returns at once; the window goes on painting meanwhile
    // Nothing has been chosen yet, which shows that the click did not wait for the answer.
    EXPECT_TRUE(recorder.chosen.empty());
    // Checked while the chooser is open: opening it must not move the working directory of the
    // whole process.
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), workingDirectory);
    ASSERT_TRUE(test::pumpUntil([&] { return !recorder.chosen.empty(); }));
    EXPECT_EQ(recorder.chosen, std::vector<juce::File> { chosen });
}

TEST_F(DropZoneChooser, AnAnswerAfterThePanelIsGoneIsDropped)
{
    {
        // The inner scope destroys the panel right after the click, while the script is still
        // asleep. The recorder belongs to the fixture and lives on to show a late report.
        PanelInWindow panel(recorder);
        panel.input.clickCentre(panel.zone);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return answered.exists(); }));
    // The script marks its answer just before printing it, so 400 ms give the answer several polls
    // to arrive, were anyone still listening.
    test::pumpMessages(400); // the chooser looks for its answer every 100 ms
    EXPECT_TRUE(recorder.chosen.empty());
}
