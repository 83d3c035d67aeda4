#include "tests/editor/EditorHarness.h"

#include "model/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace orvo;
using namespace orvo::test;

namespace
{
juce::AudioBuffer<float> constantAudio(float level, int samples = 2205)
{
    juce::AudioBuffer<float> audio(2, samples);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(audio.getWritePointer(channel), level, samples);
    return audio;
}

// A completion as the render engine posts it: four variations, variation i at levels[i] (no audio
// where the level is 0), and the published variation A when it has audio and `ok` is set.
RenderJobResult completionWith(std::array<float, 4> levels, bool ok = true)
{
    RenderJobResult result;
    result.ok = ok;
    result.hasVariations = true;
    result.variations.valid = true;
    for (size_t i = 0; i < VariationSet::count; ++i)
    {
        auto& variation = result.variations[i];
        if (levels[i] > 0.0f)
            variation.audio = constantAudio(levels[i]);
        variation.params.seed = variation.seed = 100 + static_cast<int>(i);
        variation.report.overall = 0.5f + 0.1f * static_cast<float>(i);
    }
    if (ok && levels[0] > 0.0f)
    {
        result.audio = constantAudio(levels[0]);
        result.published = result.variations.A;
        result.hasPublished = true;
    }
    if (!ok || levels[0] == 0.0f)
        result.message = "Variation A (Best) is silent after finishing and was not published";
    return result;
}

void complete(EditorHarness& harness, RenderJobResult result)
{
    harness.editor().applyRenderResult(std::move(result), DrumLoop, 44100.0, {});
}

float shownLevel(EditorHarness& harness)
{
    return publishedPreview(harness.processor).getSample(0, 100);
}

// Runs the message thread until the window is idle again after a render.
// While candidates render, the ring's number is their share of the whole job: k of N rendered
// make k/N of the 92 % that the rendering takes (the drag file takes the rest).
bool percentAgreesWithCaption(const juce::String& percent, const juce::String& caption)
{
    const auto counted = caption.fromFirstOccurrenceOf("Render candidates - ", false, false);
    if (!counted.containsChar('/'))
        return true;
    const double done = counted.upToFirstOccurrenceOf("/", false, false).getDoubleValue();
    const double total = counted.fromFirstOccurrenceOf("/", false, false).getDoubleValue();
    return total > 0.0 && std::abs(percent.getDoubleValue() - 92.0 * done / total) <= 1.0;
}

void waitForTheRender(EditorHarness& harness)
{
    ASSERT_TRUE(pumpUntil([&] {
        return !harness.editor().getRenderEngine().isBusy() && !harness.view().progressOverlay.isActive();
    }));
}
} // namespace

// From the click to the four cards, with the project's own analysis and pipelines on a real beat.
TEST(EditorGenerate, AClickOnGenerateShowsFourVariationsAndKeepsThemInTheProject)
{
    HarnessOptions options;
    options.realRendering = true;
    EditorHarness harness(options);
    auto& view = harness.view();
    harness.setFromHost("quality", 0.0f);
    harness.setFromHost(ParamIds::uiVariationsOpen, 1.0f);
    const auto loop = harness.folders.root().getChildFile("two bars.wav");
    writeFloatWav(loop, makeRockBeat(128.0, 8), 44100.0);
    view.dropZone.filesDropped(juce::StringArray(loop.getFullPathName()), 10, 10);
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isSourceReady(); }));
    harness.host.clear();

    harness.input.clickCentre(view.actionBar.generateButton);
    auto& overlay = view.progressOverlay;
    EXPECT_TRUE(overlay.isActive());
    EXPECT_EQ(overlay.getTitle(), "Generating...");
    juce::StringArray captions, disagreements;
    ASSERT_TRUE(pumpUntil([&] {
        captions.addIfNotAlreadyThere(overlay.getCaption());
        if (!percentAgreesWithCaption(overlay.getPercentText(), overlay.getCaption()))
            disagreements.addIfNotAlreadyThere(overlay.getCaption() + " at " + overlay.getPercentText());
        return !overlay.isActive();
    }, 60000));
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(), [](const juce::String& caption) {
        return caption.startsWith("Render candidates - ");
    })) << captions.joinIntoString(" | ");
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.joinIntoString(" | ");

    const auto& cards = view.variationsPanel;
    const char* const formats[] { R"(Best (-?\d+\.\d|-inf) LUFS)", R"(Clean \d+%)", R"(Wild \d+%)", R"(Dark \d+%)" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(std::regex_match(cards.getCard(i).caption.toStdString(), std::regex(formats[i])))
            << cards.getCard(i).caption;
        EXPECT_FALSE(cards.getCard(i).empty);
    }
    EXPECT_TRUE(view.waveformDisplay.hasResult());
    EXPECT_TRUE(view.waveformDisplay.isDragAvailable());
    EXPECT_TRUE(view.actionBar.exportButton.isEnabled());
    EXPECT_TRUE(view.actionBar.generateButton.isEnabled());
    EXPECT_EQ(harness.host.nonParameterChanges, 1) << "the host learns that the project holds the results";

    juce::MemoryBlock state;
    harness.processor.getStateInformation(state);
    TessaryProcessor reader(quickAnalysis);
    reader.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(reader.getProjectMedia()->variationCount, 4);
}

TEST(EditorGenerate, TheVariationCaptions)
{
    struct Case
    {
        float lufs, clicks, artifacts, clipping, diversity, balance;
        std::array<const char*, 4> captions;
    };
    const Case cases[] {
        { -14.23f, 0.9f, 0.95f, 1.0f, 0.41f, 0.67f, { "Best -14.2 LUFS", "Clean 94%", "Wild 41%", "Dark 67%" } },
        { -120.0f, 0.0f, 0.0f, 0.0f, 1.3f, -0.2f, { "Best -inf LUFS", "Clean 0%", "Wild 100%", "Dark 0%" } },
    };
    for (const auto& c : cases)
    {
        VariationSet set;
        set.A.report.lufs = c.lufs;
        set.B.report.clicks = c.clicks;
        set.B.report.artifacts = c.artifacts;
        set.B.report.clipping = c.clipping;
        set.C.diversity = c.diversity;
        set.D.report.balance = c.balance;
        const auto captions = TessaryEditor::variationCaptions(set);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(captions[i], c.captions[i]);
    }
}

TEST(EditorGenerate, SmartRandomDrawsANewSeedEachTime)
{
    EditorHarness harness;
    harness.loadSourceForDraft();
    std::vector<int> seeds;
    for (int run = 0; run < 2; ++run)
    {
        const size_t before = harness.renders.calls().size();
        harness.clickIntoWindow();
        harness.input.tapKey("r");
        EXPECT_EQ(harness.view().progressOverlay.getTitle(), "Smart Random...");
        waitForTheRender(harness);
        const auto calls = harness.renders.calls();
        ASSERT_GT(calls.size(), before);
        seeds.push_back(calls[before].params.seed); // the first candidate renders with the drawn seed
    }
    EXPECT_NE(seeds[0], seeds[1]);
    for (const int seed : seeds)
        EXPECT_GE(seed, 0);
}

// The key handling of the recipe decides the root note the pipelines get.
TEST(EditorGenerate, KeyModesNameTheRootNote)
{
    struct Case
    {
        const char* name;
        float keyMode;
        int rootNote;
    };
    const Case cases[] { { "None", 3.0f, -1 }, { "Locked", 2.0f, 64 }, { "Auto: the analysis's", 0.0f, 57 } };
    EditorHarness harness;
    harness.loadSourceForDraft();
    harness.processor.lockedRootNote = 64;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        harness.setFromHost(ParamIds::keyMode, c.keyMode);
        const size_t before = harness.renders.calls().size();
        harness.editor().startGenerate(false);
        waitForTheRender(harness);
        const auto calls = harness.renders.calls();
        ASSERT_GT(calls.size(), before);
        EXPECT_EQ(calls[before].params.rootNote, c.rootNote);
    }
}

// Cancel, and outside changes that cancel, at several moments of a long render (each the first
// render of a newly opened window): the overlay goes at once, and the render's completion (after
// some candidates it carries the variations chosen from them) changes nothing.
TEST(EditorGenerate, ACancelledRenderShowsNothing)
{
    struct Case
    {
        const char* name;
        int candidatesFirst; // of the eight candidates at Normal quality
        std::function<void(EditorHarness&)> cancel;
    };
    const auto clickCancel = [](EditorHarness& h) { h.input.clickCentre(h.view().progressOverlay.cancelButton); };
    const Case cases[] {
        { "Cancel clicked before a candidate is done", 0, clickCancel },
        { "Cancel clicked after five candidates", 5, clickCancel },
        { "Cancel clicked while the last candidate renders", 7, clickCancel },
        { "recipe automated by the host",
          0,
          [](EditorHarness& h) {
              h.setFromHost("intensity", 0.2f);
              pumpUntil([&] { return !h.view().progressOverlay.isActive(); }); // the next tick
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorHarness harness;
        harness.setFromHost("quality", 1.0f);
        harness.loadSource();
        const auto media = harness.processor.getProjectMedia();
        auto& overlay = harness.view().progressOverlay;
        ASSERT_TRUE(harness.startHeldRender(
            [&] { harness.input.clickCentre(harness.view().actionBar.generateButton); }, c.candidatesFirst));
        if (c.candidatesFirst > 0)
        {
            ASSERT_TRUE(pumpUntil([&] {
                return overlay.getCaption() == "Render candidates - " + juce::String(c.candidatesFirst) + "/8";
            })) << overlay.getCaption();
        }

        c.cancel(harness);
        EXPECT_FALSE(overlay.isActive());
        EXPECT_FALSE(harness.view().waveformDisplay.isRendering());
        ASSERT_TRUE(pumpUntil([&] { return !harness.editor().getRenderEngine().isBusy(); }));
        pumpMessages(100);
        harness.editor().timerCallback(); // a tick sees the engine idle, however late the timer comes
        EXPECT_TRUE(harness.view().actionBar.generateButton.isEnabled());
        EXPECT_TRUE(harness.renders.sawCancel.load());
        EXPECT_FALSE(harness.view().waveformDisplay.hasResult());
        EXPECT_TRUE(harness.view().variationsPanel.getCard(0).empty);
        EXPECT_EQ(harness.processor.getProjectMedia(), media);
        EXPECT_TRUE(harness.view().previewPlayer.getStatusText().isEmpty());
    }
}

// Another result shown while a render runs (the host automates the selected variation) leaves
// the render's overlay and its Cancel button up; the 1 to 4 keys wait for the render.
TEST(EditorGenerate, ARenderKeepsItsOverlayWhileAnotherVariationShows)
{
    EditorHarness harness;
    auto& view = harness.view();
    harness.loadSourceForDraft();
    complete(harness, completionWith({ 0.1f, 0.2f, 0.3f, 0.4f }));
    waitForTheRender(harness);
    ASSERT_TRUE(harness.startHeldRender());

    harness.clickIntoWindow();
    harness.input.tapKey("2");
    EXPECT_EQ(view.variationsPanel.getSelectedIndex(), 0);
    EXPECT_FLOAT_EQ(shownLevel(harness), 0.1f);

    harness.setFromHost(ParamIds::uiSelectedVariation, 2.0f);
    ASSERT_TRUE(pumpUntil([&] { return shownLevel(harness) == 0.3f; })) << "the next tick shows variation C";
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isDragFileReady(); })) << "C's drag file is written";
    EXPECT_TRUE(view.progressOverlay.isActive());
    EXPECT_TRUE(view.progressOverlay.cancelButton.isShowing());
    EXPECT_TRUE(view.waveformDisplay.isRendering());
    harness.editor().cancelGeneration();
}

// When a render ends, the host and the window name the same variation: one the host chose while
// the render ran stands on the new cards; otherwise the new cards start at A and the host is told.
TEST(EditorGenerate, HostAndWindowAgreeOnTheVariationWhenARenderEnds)
{
    struct Case
    {
        const char* name;
        int hostChoiceDuringRender; // -1: the host leaves it
        int expected;
    };
    const Case cases[] { { "the host chose C during the render", 2, 2 }, { "nobody chose during the render", -1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorHarness harness;
        auto& view = harness.view();
        auto& cards = view.variationsPanel;
        harness.setFromHost(ParamIds::uiVariationsOpen, 1.0f);
        ASSERT_TRUE(pumpUntil([&] { return cards.isVisible(); })) << "the next tick shows the cards";
        harness.loadSourceForDraft();
        complete(harness, completionWith({ 0.1f, 0.2f, 0.3f, 0.4f }));
        waitForTheRender(harness);
        harness.input.click(cards, cards.getCard(1).bounds.getCentre().roundToInt());
        ASSERT_EQ(harness.plainValue(ParamIds::uiSelectedVariation), 1.0f);

        ASSERT_TRUE(harness.startHeldRender());
        if (c.hostChoiceDuringRender >= 0)
        {
            harness.setFromHost(ParamIds::uiSelectedVariation, static_cast<float>(c.hostChoiceDuringRender));
            ASSERT_TRUE(pumpUntil([&] { return cards.getSelectedIndex() == c.hostChoiceDuringRender; }));
        }
        harness.host.clear();
        harness.renders.releaseHeld = true;
        waitForTheRender(harness);

        EXPECT_EQ(harness.plainValue(ParamIds::uiSelectedVariation), static_cast<float>(c.expected));
        EXPECT_EQ(cards.getSelectedIndex(), c.expected);
        EXPECT_EQ(harness.processor.getProjectMedia()->selectedVariation, c.expected);
        EXPECT_EQ(harness.processor.getProjectMedia()->variationCount, 4);
        const auto told = harness.host.eventsOf(ParamIds::uiSelectedVariation);
        EXPECT_EQ(told.empty(), c.hostChoiceDuringRender >= 0) << "the host is told only of a change it did not make";
        pumpMessages(100); // a timer tick: nothing moves any more
        EXPECT_EQ(cards.getSelectedIndex(), c.expected);
    }
}

// A completion whose variation A came out silent: the variations show with "Generation failed",
// and the project keeps only what its audio backs, through a card choice and a reopened window.
TEST(EditorGenerate, VariationsWithASilentPublishedResultKeepTheStoredResult)
{
    EditorHarness harness;
    auto& view = harness.view();
    harness.setFromHost(ParamIds::uiVariationsOpen, 1.0f);
    ASSERT_TRUE(pumpUntil([&] { return view.variationsPanel.isVisible(); })) << "the next tick shows the cards";
    harness.loadSource();
    auto single = completionWith({ 0.5f, 0, 0, 0 });
    single.hasVariations = single.variations.valid = false;
    complete(harness, std::move(single));
    waitForTheRender(harness);
    ASSERT_EQ(harness.processor.getProjectMedia()->variationCount, 1);

    complete(harness, completionWith({ 0.0f, 0.2f, 0.3f, 0.4f }));
    EXPECT_EQ(view.previewPlayer.getStatusText(), "Generation failed");
    EXPECT_TRUE(view.variationsPanel.getCard(0).empty);
    EXPECT_FALSE(view.variationsPanel.getCard(1).empty);
    EXPECT_FLOAT_EQ(shownLevel(harness), 0.5f) << "the previous result stays";

    harness.input.click(view.variationsPanel, view.variationsPanel.getCard(1).bounds.getCentre().roundToInt());
    EXPECT_EQ(view.variationsPanel.getSelectedIndex(), 1);
    EXPECT_FLOAT_EQ(shownLevel(harness), 0.2f);
    const auto stored = harness.processor.getProjectMedia();
    EXPECT_EQ(stored->variationCount, 1);
    EXPECT_EQ(stored->selectedVariation, 0);

    harness.closeEditor();
    harness.openEditor();
    EXPECT_TRUE(harness.view().waveformDisplay.hasResult());
    EXPECT_FLOAT_EQ(shownLevel(harness), 0.5f);
}

// A new result while the result plays: it plays on, from its start. The variations toggle shows
// and hides the cards.
TEST(EditorGenerate, ANewResultPlaysOnFromItsStart)
{
    EditorHarness harness;
    auto& view = harness.view();
    harness.loadSource();
    harness.processor.setRateAndBufferSizeDetails(44100.0, 512);
    harness.processor.prepareToPlay(44100.0, 512);
    complete(harness, completionWith({ 0.1f, 0.2f, 0.3f, 0.4f }));
    waitForTheRender(harness);
    harness.input.clickCentre(view.actionBar.showVariationsButton);
    EXPECT_TRUE(view.variationsPanel.isVisible());
    EXPECT_EQ(harness.plainValue(ParamIds::uiVariationsOpen), 1.0f);

    harness.input.clickCentre(view.previewPlayer.playButton);
    for (int block = 0; block < 3; ++block)
        processHostBlock(harness.processor);
    ASSERT_GT(harness.processor.getPreviewProgress(), 0.0f);

    harness.input.click(view.variationsPanel, view.variationsPanel.getCard(3).bounds.getCentre().roundToInt());
    EXPECT_TRUE(harness.processor.isPreviewPlaying());
    EXPECT_EQ(harness.processor.getPreviewProgress(), 0.0f);
    EXPECT_FLOAT_EQ(shownLevel(harness), 0.4f);
    EXPECT_TRUE(view.previewPlayer.isPlaying());

    harness.input.clickCentre(view.actionBar.showVariationsButton);
    EXPECT_FALSE(view.variationsPanel.isVisible());
    EXPECT_EQ(harness.plainValue(ParamIds::uiVariationsOpen), 0.0f);
}

// "Show Variations" has nothing to show before a Generate: it is disabled then, and enabled once
// there are variations. Open cards whose result was cleared can still be closed.
TEST(EditorGenerate, ShowVariationsIsEnabledWhenThereAreVariationsToShow)
{
    EditorHarness harness;
    auto& view = harness.view();
    auto& button = view.actionBar.showVariationsButton;
    harness.loadSource();
    EXPECT_FALSE(button.isEnabled());
    harness.input.clickCentre(button);
    EXPECT_FALSE(view.variationsPanel.isVisible());

    complete(harness, completionWith({ 0.1f, 0.2f, 0.3f, 0.4f }));
    waitForTheRender(harness);
    EXPECT_TRUE(button.isEnabled());
    harness.input.clickCentre(button);
    EXPECT_TRUE(view.variationsPanel.isVisible());

    harness.editor().clearResult();
    EXPECT_TRUE(button.isEnabled()) << "the open cards can be closed";
    harness.input.clickCentre(button);
    EXPECT_FALSE(view.variationsPanel.isVisible());
    EXPECT_FALSE(button.isEnabled());

    harness.closeEditor();
    harness.setFromHost(ParamIds::uiVariationsOpen, 1.0f);
    harness.openEditor();
    EXPECT_TRUE(harness.view().variationsPanel.isVisible());
    EXPECT_TRUE(harness.view().actionBar.showVariationsButton.isEnabled());
}
