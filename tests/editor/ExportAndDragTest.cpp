#include "tests/editor/EditorHarness.h"

#include "model/Parameters.h"
#include "tests/editor/PopupMenus.h"
#include "tests/support/ui/XFileDropTarget.h"

#include <gtest/gtest.h>

// How a result leaves the window: exported through the save dialog (a stand-in zenity answers
// as a user would), all four variations exported into a folder, and dragged out onto another
// X window; and the review of old temporary files with its dialogs.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double renderRate = 48000.0;

// A Generate's completion of Drum Loop takes at 128 BPM over 4 bars: variation i is a sine of
// 220 * (i + 1) Hz, with no audio where `present` says so.
RenderJobResult drumLoopTakes(std::array<bool, 4> present = { true, true, true, true })
{
    RenderJobResult result;
    result.ok = result.hasVariations = result.variations.valid = true;
    for (size_t i = 0; i < VariationSet::count; ++i)
    {
        auto& variation = result.variations[i];
        if (present[i])
            variation.audio = makeSine(220.0 * static_cast<double>(i + 1), renderRate, 9600, 2);
        variation.params.targetVariant = VariantDrumLoop;
        variation.params.bpm = 127.6f;
        variation.params.bars = 4;
        variation.params.seed = variation.seed = 100 + static_cast<int>(i);
    }
    result.audio = result.variations.A.audio;
    result.published = result.variations.A;
    result.hasPublished = true;
    return result;
}

// A window showing the takes, its drag file written.
void showTakes(EditorHarness& harness, RenderJobResult takes = drumLoopTakes())
{
    harness.loadSource();
    harness.editor().applyRenderResult(std::move(takes), DrumLoop, renderRate, {});
    ASSERT_TRUE(pumpUntil([&] { return harness.editor().isDragFileReady(); }));
}

// A stand-in for zenity that notes its arguments and working folder and answers with the text
// of its file "answer" (nothing, as a cancelled dialog does, when there is none).
struct StandInZenity
{
    ScopedFakeProgram program { "zenity", "here=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$here/arguments\"\n"
                                          "pwd > \"$here/folder\"\ncat \"$here/answer\" 2>/dev/null\n" };

    void answer(const juce::File& file) const
    {
        program.folder().getChildFile("answer").replaceWithText(file.getFullPathName());
    }
    juce::StringArray arguments() const
    {
        return juce::StringArray::fromLines(program.folder().getChildFile("arguments").loadFileAsString().trimEnd());
    }
    juce::File startFolder() const
    {
        return juce::File(program.folder().getChildFile("folder").loadFileAsString().trim());
    }
};

bool platformChooser()
{
    return juce::FileChooser::isPlatformDialogAvailable();
}

juce::String soxi(const char* option, const juce::File& file)
{
    return juce::String(run({ "soxi", option, file.getFullPathName().toStdString() }).output).trim();
}

juce::StringArray fileNames(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}
} // namespace

// E after a click into the window asks where to save; the answer is written in the chosen format
// and "Reveal File" then opens its folder. A cancel or a failed write changes nothing.
TEST(EditorExport, TheEKeyWritesTheFileTheDialogAnswers)
{
    StandInZenity zenity;
    // The answer appears whole: a reader never finds the file made but not yet written.
    ScopedFakeProgram xdgOpen("xdg-open", "printf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                          "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
    if (!platformChooser())
        GTEST_SKIP() << "this process settled on the framework's chooser before (ctest runs each test alone)";
    EditorHarness harness;
    auto& bar = harness.view().actionBar;
    showTakes(harness);
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    const auto chosen = harness.folders.root().getChildFile("exports/my take.wav");
    ASSERT_TRUE(chosen.getParentDirectory().createDirectory());

    // Cancelled, then answered with a path whose folder is a file: nothing written or enabled.
    harness.clickIntoWindow();
    for (const auto& answer : { juce::File(), harness.folders.root().getChildFile("source.wav/take.wav") })
    {
        zenity.answer(answer);
        harness.input.tapKey("e");
        EXPECT_EQ(juce::File::getCurrentWorkingDirectory().getFullPathName(), workingFolder.getFullPathName());
        pumpMessages(600); // the chooser looks for its answer every 100 ms
        EXPECT_FALSE(bar.revealButton.isEnabled()) << answer.getFullPathName();
    }
    EXPECT_TRUE(zenity.arguments().contains("--save"));
    EXPECT_TRUE(zenity.arguments().contains("--confirm-overwrite"));
    EXPECT_TRUE(zenity.arguments().contains("--title=Export Audio"));
    EXPECT_TRUE(zenity.arguments().contains("--filename=DrumLoop_128bpm_A3_4bars_100.wav"))
        << zenity.arguments().joinIntoString(" ");
    EXPECT_EQ(zenity.startFolder().getFullPathName(), harness.folders.home().getFullPathName())
        << "the desktop folder, else the home folder";

    zenity.answer(chosen);
    harness.input.tapKey("e");
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory().getFullPathName(), workingFolder.getFullPathName())
        << "the host's working folder is its own";
    ASSERT_TRUE(pumpUntil([&] { return bar.revealButton.isEnabled(); }));
    EXPECT_EQ(soxi("-b", chosen), "24");
    EXPECT_EQ(soxi("-r", chosen), "44100");
    EXPECT_EQ(soxi("-c", chosen), "2");
    EXPECT_EQ(soxi("-s", chosen), "8820"); // 9600 samples at 48 kHz
    EXPECT_EQ(fileNames(chosen.getParentDirectory()), juce::StringArray { "my take.wav" });

    harness.input.clickCentre(bar.revealButton);
    ASSERT_TRUE(pumpUntil([&] { return xdgOpen.folder().getChildFile("opened").existsAsFile(); }));
    EXPECT_EQ(xdgOpen.folder().getChildFile("opened").loadFileAsString(),
              chosen.getParentDirectory().getFullPathName());
}

// Export All Variations writes each variation with audio under the target's name, the tempo and
// length of variation A and the variation's name; a name already taken gets the next number.
TEST(EditorExport, AllVariationsGoIntoTheChosenFolderUnderFreeNames)
{
    StandInZenity zenity;
    if (!platformChooser())
        GTEST_SKIP() << "this process settled on the framework's chooser before (ctest runs each test alone)";
    EditorHarness harness;
    auto& editor = harness.editor();
    const auto folder = harness.folders.root().getChildFile("takes");
    ASSERT_TRUE(folder.createDirectory());
    zenity.answer(folder);

    editor.exportAllVariations(); // no variations yet (the menu offers none): no dialog
    pumpMessages(300);
    EXPECT_FALSE(zenity.program.folder().getChildFile("arguments").exists());

    showTakes(harness);
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    chooseFromMenu(harness.input, harness.view().menuButton, { "Export All Variations..." });
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory().getFullPathName(), workingFolder.getFullPathName());
    ASSERT_TRUE(pumpUntil([&] { return fileNames(folder).size() == 4; }));
    EXPECT_TRUE(zenity.arguments().contains("--directory"));
    EXPECT_TRUE(zenity.arguments().contains("--title=Export All Variations - choose a folder"));
    EXPECT_TRUE(harness.view().actionBar.revealButton.isEnabled());

    // Again, with variation D silent and a stranger's file where B's second copy would go.
    ASSERT_TRUE(folder.getChildFile("DrumLoop_128bpm_4bars_B_Clean2.wav").replaceWithText("not ours"));
    editor.applyRenderResult(drumLoopTakes({ true, true, true, false }), DrumLoop, renderRate, {});
    chooseFromMenu(harness.input, harness.view().menuButton, { "Export All Variations..." });
    ASSERT_TRUE(pumpUntil([&] { return fileNames(folder).size() == 8; }));
    EXPECT_EQ(fileNames(folder),
              juce::StringArray({ "DrumLoop_128bpm_4bars_A_Best.wav", "DrumLoop_128bpm_4bars_A_Best2.wav",
                                  "DrumLoop_128bpm_4bars_B_Clean.wav", "DrumLoop_128bpm_4bars_B_Clean2.wav",
                                  "DrumLoop_128bpm_4bars_B_Clean3.wav", "DrumLoop_128bpm_4bars_C_Wild.wav",
                                  "DrumLoop_128bpm_4bars_C_Wild2.wav", "DrumLoop_128bpm_4bars_D_Dark.wav" }));
    EXPECT_EQ(folder.getChildFile("DrumLoop_128bpm_4bars_B_Clean2.wav").loadFileAsString(), "not ours");
    double rate = 0.0;
    const auto wild = readAudioFile(folder.getChildFile("DrumLoop_128bpm_4bars_C_Wild2.wav"), &rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(wild.getNumSamples(), 8820);
}

TEST(EditorExport, TheNameStemOfEveryTarget)
{
    const std::pair<const char*, const char*> cases[] { { "Drum Loop", "DrumLoop" },
                                                        { "Bass Loop", "BassLoop" },
                                                        { "Riser", "Riser" },
                                                        { "F# Lead: A/B*?", "FsLeadAB" },
                                                        { "a\\b\"c<d>e|f", "abcdef" } };
    for (const auto& [name, stem] : cases)
        EXPECT_EQ(TessaryEditor::exportNameStem(name), stem) << name;
}

namespace
{
// A window beside the plug-in's window that takes dropped files, as another program's does.
XFileDropTarget besideTheWindow()
{
    return XFileDropTarget(1340, 200, 400, 300);
}

// A press on a point of a component that moves past 6 px and on onto the target, released there.
// A drag that offers a file is released once the target has answered a position over it, as a
// source may drop only then; one that offers nothing is given time to reach the target all the same.
void dragOnto(EditorHarness& harness, const juce::Component& from, juce::Point<int> start,
              const XFileDropTarget& target, bool offersAFile = true)
{
    harness.input.moveTo(from, start);
    harness.input.press();
    harness.input.dragTo(from, start + juce::Point<int>(10, 0));
    const int answered = target.positionsAnswered();
    harness.input.dragToScreen({ target.centreX(), target.centreY() });
    if (offersAFile)
        EXPECT_TRUE(pumpUntil([&] { return target.positionsAnswered() > answered; }));
    else
        pumpMessages(300);
    harness.input.settle();
    harness.input.release();
}

void dragResultOnto(EditorHarness& harness, const XFileDropTarget& target, bool offersAFile = true)
{
    const auto& waveform = harness.view().waveformDisplay;
    dragOnto(harness, waveform, waveform.getLocalBounds().getCentre(), target, offersAFile);
}
} // namespace

// The result dragged from the waveform onto another window arrives there as one file URI of a
// WAV file in the cache folder, whose path holds a space and a "#". The file counts as the
// host's from then on: "Reveal File" shows it, and it stays when the window closes. The
// selected card drags the same file.
TEST(EditorDrag, AResultDraggedOntoAnotherWindowArrivesAsOneFile)
{
    EditorHarness harness;
    harness.setFromHost(ParamIds::uiVariationsOpen, 1.0f);
    const auto cache = harness.folders.root().getChildFile("drag cache #1");
    ::setenv("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8(), 1); // restored by the harness
    harness.openEditor();
    showTakes(harness);
    const auto target = besideTheWindow();
    const auto before = juce::Time::getCurrentTime();

    dragResultOnto(harness, target);
    ASSERT_TRUE(pumpUntil([&] { return target.dropsFinished() == 1; }));
    const auto uris = target.droppedUris();
    ASSERT_EQ(uris.size(), 1u);
    const juce::File dropped(juce::String::fromUTF8(pathOfFileUri(uris[0]).c_str()));
    EXPECT_TRUE(dropped.isAChildOf(cache)) << uris[0];
    EXPECT_EQ(dropped.getFileName(), "DrumLoop_128bpm_A3_4bars_100.wav");
    EXPECT_TRUE(isValidWavFile(dropped));
    EXPECT_GE(dropped.getLastModificationTime().toMilliseconds(), before.toMilliseconds() - 1000)
        << "the age of a handed-off file counts from its drag";
    EXPECT_TRUE(harness.view().actionBar.revealButton.isEnabled());

    const auto& cards = harness.view().variationsPanel;
    ASSERT_TRUE(cards.isVisible());
    dragOnto(harness, cards, cards.getCard(0).bounds.getCentre().roundToInt(), target);
    ASSERT_TRUE(pumpUntil([&] { return target.dropsFinished() == 2; }));
    EXPECT_EQ(target.droppedUris(), std::vector<std::string>({ uris[0], uris[0] }));

    harness.closeEditor();
    EXPECT_TRUE(isValidWavFile(dropped)) << "the host may still use it";
}

// Without a written drag file (here the cache folder cannot be made) the waveform reads
// "Preparing" and a drag from it offers nothing to anyone.
TEST(EditorDrag, NothingIsOfferedWithoutAWrittenFile)
{
    EditorHarness harness;
    const auto blocked = harness.folders.root().getChildFile("cache-is-a-file");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    ::setenv("XDG_CACHE_HOME", blocked.getFullPathName().toRawUTF8(), 1);
    harness.openEditor();
    harness.loadSource();
    harness.editor().applyRenderResult(drumLoopTakes(), DrumLoop, renderRate, {});
    pumpMessages(300); // the preparation fails at once
    EXPECT_FALSE(harness.editor().isDragFileReady());
    EXPECT_FALSE(harness.view().waveformDisplay.isDragAvailable());
    const auto target = besideTheWindow();

    dragResultOnto(harness, target, false);
    pumpMessages(300);
    EXPECT_EQ(target.dragsEntered(), 0);
    EXPECT_FALSE(harness.view().actionBar.revealButton.isEnabled());
}

namespace
{
constexpr juce::int64 dayMs = 86400000;
const char* const reviewTitle = "Review temporary Orvo audio";
const char* const messageTitle = "Temporary Orvo audio";

// Drag files of an instance that is gone, 31 days old.
juce::Array<juce::File> abandonedDragFiles(const EditorHarness& harness)
{
    const auto folder
        = harness.folders.cache().getChildFile("Quellmarch/Orvo/rendered/0123456789abcdef0123456789abcdef");
    juce::Array<juce::File> files { folder.getChildFile("Riser_128bpm_4bars_1.wav"),
                                    folder.getChildFile("Riser_128bpm_4bars_2.wav") };
    for (const auto& file : files)
    {
        EXPECT_TRUE(folder.createDirectory());
        writeFloatWav(file, makeSine(440.0, 44100.0, 100), 44100.0);
        EXPECT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::days(31)));
    }
    return files;
}

juce::AlertWindow* openAlert(const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (alert->getName() == title && alert->isShowing())
                return alert;
    return nullptr;
}

// The alert once it shows and holds the keyboard, so that keys and clicks sent reach it.
juce::AlertWindow* waitForAlert(EditorHarness& harness, const juce::String& title)
{
    pumpUntil([&] { return openAlert(title) != nullptr; });
    auto* alert = openAlert(title);
    if (alert != nullptr)
    {
        EXPECT_TRUE(harness.input.waitForInputFocus(*alert)) << title;
    }
    return alert;
}

std::vector<juce::TextButton*> buttonsOf(juce::AlertWindow& alert)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            buttons.push_back(button);
    return buttons;
}

// The accessible description the framework gives an alert: its title, ". " and its message.
juce::String messageOf(const juce::AlertWindow& alert)
{
    return alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
}

void reviewFromTheMenu(EditorHarness& harness)
{
    chooseFromMenu(harness.input, harness.view().menuButton, { "Review temporary audio..." });
}

void closeWithReturn(EditorHarness& harness, const juce::String& title)
{
    harness.input.tapKey("Return");
    EXPECT_TRUE(pumpUntil([&] { return openAlert(title) == nullptr; })) << title;
}

bool allExist(const juce::Array<juce::File>& files)
{
    return std::all_of(files.begin(), files.end(), [](const juce::File& file) { return file.existsAsFile(); });
}
} // namespace

// "Review temporary audio..." of the settings menu: the question with its warning, Return keeps
// the files, "Delete older files" deletes them and says how many; with nothing old enough it
// says so.
TEST(EditorReview, TheForcedReviewAsksBeforeDeletingOldDragFiles)
{
    EditorHarness harness;
    const auto files = abandonedDragFiles(harness);

    reviewFromTheMenu(harness);
    auto* question = waitForAlert(harness, reviewTitle);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(messageOf(*question),
              "2 temporary WAV file(s) are at least 30 days old. Your DAW may still reference these originals. Before "
              "deleting, copy any files you need into the project media folder. In Studio One, use Pool > Copy "
              "External Files and save the Song. Reopen the project and check the audio. If you are unsure, keep "
              "the files.");
    const auto buttons = buttonsOf(*question);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->getButtonText(), "Keep files");
    EXPECT_EQ(buttons[1]->getButtonText(), "Delete older files");
    closeWithReturn(harness, reviewTitle);
    EXPECT_TRUE(allExist(files));
    EXPECT_EQ(openAlert(messageTitle), nullptr) << "keeping says nothing";

    reviewFromTheMenu(harness);
    question = waitForAlert(harness, reviewTitle);
    ASSERT_NE(question, nullptr);
    harness.input.clickCentre(*buttonsOf(*question)[1]);
    EXPECT_FALSE(files[0].exists());
    EXPECT_FALSE(files[1].exists());
    auto* report = waitForAlert(harness, messageTitle);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ(messageOf(*report), "Deleted 2 of 2 reviewed files.");
    closeWithReturn(harness, messageTitle);

    reviewFromTheMenu(harness);
    auto* nothing = waitForAlert(harness, messageTitle);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(messageOf(*nothing), "No inactive drag files are at least 30 days old.");
    closeWithReturn(harness, messageTitle);
}

// The window asks on its first tick, and then hourly, whether the 30 days since the last review
// are over; only old files make it show anything.
TEST(EditorReview, TheWindowReviewsOnItsFirstTickWhenThirtyDaysHavePassed)
{
    EditorHarness harness;
    const auto clock = harness.folders.config().getChildFile("QUELLMARCH/Orvo/temp-review.txt");
    const auto monthAgo = juce::Time::currentTimeMillis() - 31 * dayMs;

    // Each window's first tick is called here, so that it has come whatever the machine's load.
    ASSERT_TRUE(clock.replaceWithText(juce::String(monthAgo)));
    harness.openEditor();
    harness.editor().timerCallback();
    pumpMessages(300);
    EXPECT_EQ(openAlert(reviewTitle), nullptr);
    EXPECT_EQ(openAlert(messageTitle), nullptr) << "nothing old: the hourly review stays silent";
    EXPECT_GT(clock.loadFileAsString().getLargeIntValue(), monthAgo) << "and the next review is 30 days away";

    const auto files = abandonedDragFiles(harness);
    harness.openEditor();
    harness.editor().timerCallback();
    pumpMessages(300);
    EXPECT_EQ(openAlert(reviewTitle), nullptr) << "not due again yet";

    ASSERT_TRUE(clock.replaceWithText(juce::String(monthAgo)));
    harness.openEditor();
    ASSERT_NE(waitForAlert(harness, reviewTitle), nullptr);
    harness.input.tapKey("Escape");
    EXPECT_TRUE(pumpUntil([&] { return openAlert(reviewTitle) == nullptr; }));
    EXPECT_TRUE(allExist(files));
}
