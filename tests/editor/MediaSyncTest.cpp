/*
 * Drives the editor window through its harness and compares what the window shows with the project
 * media held by the processor. Sources enter by file drop and finished results by host state or
 * directly set media, and regions are drawn with the mouse. Project media and window state change
 * at different times: a dropped source is stored before its analysis ends, and media set on the
 * processor reaches an open window on a timer tick. So the tests set holdAnalysis before the
 * action to look at the state in between, release it, and pump messages until the window settles.
 */
#include "tests/editor/EditorHarness.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::test;

namespace
{
// Builds the caption expected on a card whose variation came from stored media, so 'D' gives the
// letter, a middle dot and "Restored".
juce::String restoredCaption(char letter)
{
    // The dot is written as its two UTF-8 bytes and wrapped in CharPointer_UTF8, because
    // juce::String expects plain ASCII from a bare char literal.
    return juce::String::charToString(static_cast<juce::juce_wchar>(letter))
           + juce::String(juce::CharPointer_UTF8(" \xc2\xb7 Restored"));
}

// A stored project: a one-channel source with one region and four variations, each of its own
// level (0.1, 0.2, 0.3, 0.4), at 44.1 kHz.
MediaSpec storedGenerate(int selected)
{
    MediaSpec media;
    media.sourceRate = media.resultRate = 44100.0;
    media.source = { 1, 4410, 0.25f };
    // The count is a field of its own beside the vector, so it has to match the four entries
    // pushed below.
    media.variationCount = 4;
    media.selectedVariation = selected;
    for (int i = 0; i < 4; ++i)
    {
        VariationSpec variation;
        variation.seed = 10 + i;
        // The distinct levels let a test tell from one sample which variation is playing: selected
        // = 2 must give 0.1 * 3 = 0.3.
        variation.audio = { 2, 2205, 0.1f * static_cast<float>(i + 1) };
        media.variations.push_back(variation);
    }
    return media;
}

// Sends the file through a simulated external drag, moved to the centre of the target before the
// drop, instead of calling the target's filesDropped directly.
void dropFile(juce::Component& target, const juce::File& file)
{
    ExternalFileDrag drag(juce::StringArray(file.getFullPathName()));
    drag.moveOver(target, target.getLocalBounds().getCentre());
    drag.drop();
}

// Draws a region over a share of the source with the mouse, as a user does.
void drawRegion(EditorHarness& harness, float from, float to)
{
    auto& zone = harness.view().dropZone;
    const auto area = zone.getWaveformArea();
    // Turns a share of the waveform width into a whole pixel at mid height. The rounding means the
    // stored region edges can differ slightly from the requested shares, so tests compare them
    // with a tolerance.
    const auto at = [&](float share)
    { return juce::Point<float>(area.getX() + area.getWidth() * share, area.getCentreY()).roundToInt(); };
    harness.input.moveTo(zone, at(from));
    harness.input.press();
    harness.input.dragTo(zone, at(to));
    harness.input.release();
}
} // namespace

// Loading a source ------------------------------------------------------------------------------

TEST(EditorSource, ADroppedSampleIsAnalysedAndShownAndABrokenOneChangesNothing)
{
    EditorHarness harness;
    auto& zone = harness.view().dropZone;
    auto& generate = harness.view().actionBar.generateButton;
    const auto wav = harness.folders.root().getChildFile("drop me.wav");
    // Needs the sox tool on the machine. Half a second at 44100 Hz gives the 22050 samples checked
    // after the drop.
    runOrFail({ "sox", "-n", "-r", "44100", "-c", "1", wav.getFullPathName().toStdString(), "synth", "0.5", "sine",
                "220" });

    // Must be set before the drop, or the analysis could finish before the checks of the analysing
    // state run.
    harness.holdAnalysis = true;
    dropFile(zone, wav);
    EXPECT_TRUE(zone.isAnalysing());
    EXPECT_FALSE(generate.isEnabled());
    EXPECT_EQ(harness.host.nonParameterChanges, 1) << "the host learns that the project holds a new source";
    // The media already holds the new name and audio although the analysis is still held.
    const auto loaded = harness.processor.getProjectMedia();
    EXPECT_EQ(loaded->sourceName, "drop me.wav");
    ASSERT_NE(loaded->source, nullptr);
    EXPECT_EQ(loaded->source->getNumSamples(), 22050);

    harness.holdAnalysis = false;
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    EXPECT_TRUE(zone.isShowingSource());
    EXPECT_FALSE(zone.isAnalysing());
    EXPECT_TRUE(zone.getFooterText().contains("drop me.wav")) << zone.getFooterText();
    const auto& tiles = harness.view().analysisStrip.getTiles();
    EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(), [](const auto& tile) { return tile.value.isNotEmpty(); }));
    const auto& picks = harness.view().targetSelector.getQuickPicks();
    EXPECT_TRUE(std::any_of(picks.begin(), picks.end(), [](const auto& pick) { return pick.affinity > 0.0f; }));
    EXPECT_TRUE(generate.isEnabled());

    // A text file named as a WAV: the loader's error in plain words with the file's name, and
    // the source, its analysis and the result as they were.
    harness.editor().startGenerate(false);
    // Waits until the finished result can be dragged, so the media pointer taken next belongs to a
    // completed render and no late update replaces it.
    ASSERT_TRUE(pumpUntil([&] { return harness.view().waveformDisplay.isDragAvailable(); }));
    const auto withResult = harness.processor.getProjectMedia();
    ASSERT_GT(withResult->variationCount, 0);
    const auto broken = harness.folders.root().getChildFile("notes.wav");
    // The name ends in .wav but the content is text, so the refusal has to come from reading the
    // file.
    ASSERT_TRUE(broken.replaceWithText("not audio at all"));
    const int analysedSamples = harness.processor.analysis.numSamples;
    dropFile(zone, broken);
    EXPECT_EQ(zone.getStatusText(), "\"notes.wav\" not loaded: Unsupported or unreadable audio file");
    // Compares pointers, not contents: even publishing an equal copy of the media would fail here.
    EXPECT_EQ(harness.processor.getProjectMedia(), withResult) << "the same media object";
    EXPECT_EQ(harness.processor.analysis.numSamples, analysedSamples);
    EXPECT_EQ(harness.processor.sourceName, "drop me.wav");
    EXPECT_TRUE(zone.getFooterText().contains("drop me.wav"));
    EXPECT_TRUE(harness.editor().isSourceReady());
    EXPECT_TRUE(zone.isShowingSource());
    EXPECT_TRUE(generate.isEnabled());
    EXPECT_TRUE(harness.view().waveformDisplay.hasResult());
    EXPECT_TRUE(harness.view().actionBar.exportButton.isEnabled());
    // The counter is not cleared in this test, so it holds one change for the drop and one for the
    // render; the refused file must add none.
    EXPECT_EQ(harness.host.nonParameterChanges, 2) << "the source, then the result";
}

// A new sample shows at once, while it is analysed (which takes a while for a long one): its
// name, length and waveform, and none of the analysis of the sample it replaces.
TEST(EditorSource, ANewSampleShowsItsNameAtOnceAndNothingOfTheOldAnalysis)
{
    EditorHarness harness;
    auto& zone = harness.view().dropZone;
    harness.loadSource(44100);
    // Taken after the first load, so the later comparison shows a rebuild caused by the second
    // file alone.
    const int firstThumbnail = zone.getThumbnailBuildCount();
    const auto second = harness.folders.root().getChildFile("second take.wav");
    // 22050 samples at 44100 Hz last 0.5 s, which is the length the footer must show.
    writeFloatWav(second, makeSine(330.0, 44100.0, 22050), 44100.0);

    harness.holdAnalysis = true;
    dropFile(zone, second);
    EXPECT_TRUE(zone.isAnalysing());
    EXPECT_TRUE(zone.isShowingSource());
    EXPECT_TRUE(zone.getFooterText().startsWith("second take.wav")) << zone.getFooterText();
    EXPECT_TRUE(zone.getFooterText().contains("0.5s")) << zone.getFooterText();
    EXPECT_FALSE(zone.getFooterText().contains("source.wav")) << zone.getFooterText();
    EXPECT_GT(zone.getThumbnailBuildCount(), firstThumbnail) << "the waveform is the new sample's";
    const auto& tiles = harness.view().analysisStrip.getTiles();
    // Placeholders on the tiles, and no affinity on the quick picks below, prove that nothing from
    // the first sample's analysis is left while the second is pending.
    EXPECT_TRUE(std::all_of(tiles.begin(), tiles.end(), [](const auto& tile) { return tile.placeholder; }));
    const auto& picks = harness.view().targetSelector.getQuickPicks();
    EXPECT_TRUE(std::none_of(picks.begin(), picks.end(), [](const auto& pick) { return pick.affinity > 0.0f; }));

    harness.holdAnalysis = false;
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    EXPECT_TRUE(zone.getFooterText().startsWith("second take.wav")) << zone.getFooterText();
}

// A source that arrives while a render runs ends the render and its progress view: dropped on
// the window over the progress veil (as a file manager drops it), or chosen in a chooser opened
// before the render that answers during it.
TEST(EditorSource, ANewSourceDuringARenderEndsTheRenderAndItsOverlay)
{
    struct Case
    {
        const char* name;
        // The way the new file reaches the drop zone; the steps around it are the same for both
        // cases.
        std::function<void(ui::DropZone&, const juce::File&)> arrive;
    };
    const Case cases[] {
        { "dropped over the veil", [](ui::DropZone& zone, const juce::File& file) { dropFile(zone, file); } },
        { "chosen", [](ui::DropZone& zone, const juce::File& file)
          { zone.filesDropped(juce::StringArray(file.getFullPathName()), 10, 10); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorHarness harness;
        harness.loadSourceForDraft();
        // The render is held open, so the new source is certain to arrive while it runs.
        ASSERT_TRUE(harness.startHeldRender());
        ASSERT_TRUE(harness.view().progressOverlay.isActive());

        const auto next = harness.folders.root().getChildFile("next.wav");
        writeFloatWav(next, makeSine(330.0, 44100.0, 8000), 44100.0);
        harness.holdAnalysis = true;
        c.arrive(harness.view().dropZone, next);
        // Checked without pumping messages first: the overlay must go within the arrival itself,
        // not on a later tick.
        EXPECT_FALSE(harness.view().progressOverlay.isActive());
        EXPECT_FALSE(harness.view().waveformDisplay.isRendering());
        EXPECT_TRUE(harness.view().dropZone.isAnalysing());
        EXPECT_EQ(harness.processor.getProjectMedia()->sourceName, "next.wav");

        // The cancelled render has to wind down before the final checks, otherwise its late
        // completion could slip past them.
        ASSERT_TRUE(pumpUntil([&] { return !harness.editor().getRenderEngine().isBusy(); }));
        harness.holdAnalysis = false;
        ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
        pumpMessages(100);
        harness.editor().timerCallback(); // a tick sees the engine idle, however late the timer comes
        EXPECT_TRUE(harness.renders.sawCancel.load());
        EXPECT_FALSE(harness.view().progressOverlay.isActive());
        EXPECT_FALSE(harness.view().waveformDisplay.hasResult());
        // Zero variations shows that the old render's output was not stored under the new source.
        EXPECT_EQ(harness.processor.getProjectMedia()->variationCount, 0);
        EXPECT_TRUE(harness.view().actionBar.generateButton.isEnabled());
    }
}

// The project media ------------------------------------------------------------------------------

TEST(EditorProjectMedia, AHostStateLoadRebuildsTheOpenWindow)
{
    EditorHarness harness;
    harness.loadSource();
    auto& view = harness.view();
    // Set after the first source is loaded, so it holds back the analysis of the stored source
    // that the state brings in.
    harness.holdAnalysis = true;
    const auto state = stateWithMedia(storedGenerate(2));
    harness.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    // The window's timer notices the new media.
    ASSERT_TRUE(pumpUntil([&] { return view.variationsPanel.getCard(3).caption == restoredCaption('D'); }));
    for (int i = 0; i < 4; ++i)
    {
        const auto& card = view.variationsPanel.getCard(i);
        // Letters follow the slot number: 'A' + 0 for the first card up to 'A' + 3 = 'D' for the
        // last.
        EXPECT_EQ(card.caption, restoredCaption(static_cast<char>('A' + i)));
        EXPECT_EQ(card.score, 0.0f);
        EXPECT_FALSE(card.empty);
    }
    EXPECT_EQ(view.variationsPanel.getSelectedIndex(), 2);
    EXPECT_TRUE(view.waveformDisplay.hasResult());
    const auto preview = publishedPreview(harness.processor);
    ASSERT_EQ(preview.getNumSamples(), 2205);
    EXPECT_FLOAT_EQ(preview.getSample(0, 1000), 0.3f) << "variation C is the result";
    EXPECT_TRUE(view.actionBar.exportButton.isEnabled());

    // The stored source is analysed again; until then nothing can be generated from it.
    EXPECT_TRUE(view.dropZone.isAnalysing());
    EXPECT_FALSE(view.actionBar.generateButton.isEnabled());
    // Gives timer ticks a chance to enable Generate too early; it must stay disabled while the
    // analysis is held.
    pumpMessages(100);
    EXPECT_FALSE(view.actionBar.generateButton.isEnabled());
    harness.holdAnalysis = false;
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    // 4410 samples is the length of the stored source, so the processor now works on that and no
    // longer on the one loaded at the start.
    EXPECT_EQ(harness.processor.sourceBuffer.getNumSamples(), 4410);
    EXPECT_EQ(view.dropZone.getRegionCount(), 1);
    EXPECT_TRUE(view.actionBar.generateButton.isEnabled());
}

// Media the window itself could meet: a selection beyond the stored variations, a stored slot
// without audio. The window shows what holds audio, also when it opens again.
TEST(EditorProjectMedia, ARestoreShowsOnlyStoredVariationsWithAudio)
{
    struct Case
    {
        const char* name;
        // silentSlot is the variation left without audio; -1 matches no index, so every slot is
        // filled.
        int count, selected, silentSlot;
        int shown; // the variation shown; variation i has the level (i + 1) / 10
        std::array<bool, 4> emptyCards;
    };
    // In the first case selection 3 lies beyond a count of 1, so variation 0 shows at level 0.1
    // and the cards stay empty. In the second, slot 0 is selected but silent, so variation 1 shows
    // at 0.2 and just the first card is empty.
    const Case cases[] {
        { "selection beyond one stored result", 1, 3, -1, 0, { true, true, true, true } },
        { "selected slot without audio", 4, 0, 0, 1, { true, false, false, false } },
    };
    // One harness serves both cases, so the second media also has to replace what the first left
    // in the window.
    EditorHarness harness;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProjectMedia media;
        media.source = std::make_shared<juce::AudioBuffer<float>>(makeSine(220.0, 44100.0, 4410));
        media.variationCount = c.count;
        media.selectedVariation = c.selected;
        for (int i = 0; i < 4; ++i)
            if (i != c.silentSlot)
            {
                auto audio = std::make_shared<juce::AudioBuffer<float>>(2, 1000);
                const float level = 0.1f * static_cast<float>(i + 1);
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill(audio->getWritePointer(ch), level, 1000);
                media.variations[static_cast<size_t>(i)].audio = audio;
            }
        // Hands the media straight to the processor, without going through a saved state.
        harness.processor.setProjectMedia(std::make_shared<const ProjectMedia>(media));

        // The open window comes first, so the media is picked up by a running window before a
        // newly opened one has to show the same.
        for (const bool reopened : { false, true })
        {
            SCOPED_TRACE(reopened ? "reopened" : "open");
            if (reopened)
                harness.openEditor();
            // The exact comparison below works because the expected level is computed with the
            // same float expression that filled the buffer.
            const auto level = [&] { return publishedPreview(harness.processor).getSample(0, 10); };
            // The open window notices the new media at its next tick.
            EXPECT_TRUE(pumpUntil([&] { return level() == 0.1f * static_cast<float>(c.shown + 1); }));
            const auto& cards = harness.view().variationsPanel;
            EXPECT_TRUE(harness.view().waveformDisplay.hasResult());
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(cards.getCard(i).empty, c.emptyCards[static_cast<size_t>(i)]) << i;
            EXPECT_EQ(cards.getSelectedIndex(), c.shown);
        }
    }
}

// Follows a region from the mouse into the media, through the saved state, and into the window of
// a second processor.
TEST(EditorProjectMedia, RegionsDrawnWithTheMouseAreStoredAndComeBackInANewWindow)
{
    // Declared outside the block so that the saved state outlives the first harness, which is
    // destroyed before the second is built.
    juce::MemoryBlock state;
    {
        EditorHarness harness;
        harness.loadSource(44100);
        // Clears the notification from loading the source, so the count of 1 below belongs to the
        // drawn region.
        harness.host.clear();
        drawRegion(harness, 0.2f, 0.6f);
        const auto& zone = harness.view().dropZone;
        ASSERT_EQ(zone.getRegionCount(), 1);
        const auto media = harness.processor.getProjectMedia();
        EXPECT_EQ(media->regionCount, 1);
        EXPECT_EQ(media->selectedRegion, 0);
        // The stored region must equal the zone's exactly; the tolerance in the next checks covers
        // just the step from share to pixel. On an area 500 pixels wide, 0.02 would be 10 pixels.
        EXPECT_EQ(media->regions[0], zone.getRegion(0));
        EXPECT_NEAR(media->regions[0][0], 0.2f, 0.02f);
        EXPECT_NEAR(media->regions[0][1], 0.6f, 0.02f);
        EXPECT_EQ(harness.host.nonParameterChanges, 1);
        harness.processor.getStateInformation(state);
        harness.closeEditor();
    }

    // The host reopens the project: a new processor reads the state, then its window opens.
    HarnessOptions reopen;
    // The state goes in through the options, so it is in place when the harness is built and its
    // window has to start from it.
    reopen.state = state;
    EditorHarness harness(reopen);
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    const auto& zone = harness.view().dropZone;
    ASSERT_EQ(zone.getRegionCount(), 1);
    EXPECT_EQ(zone.getSelectedRegion(), 0);
    // Compared with the processor's restored media, which shows that window and project agree
    // after the reload; the next check ties the value back to the original drag.
    EXPECT_EQ(zone.getRegion(0), harness.processor.getProjectMedia()->regions[0]);
    EXPECT_NEAR(zone.getRegion(0)[0], 0.2f, 0.02f);
}
