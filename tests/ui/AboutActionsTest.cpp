/*
 * Checks the texts, layout and button actions of the about block in the help overlay. The pure
 * text functions are compared literally, while the AboutInEditor fixture puts the block into an
 * editor in a window and clicks its buttons. Links go through a LinkOpener: FakeOpener stands in
 * for the desktop, records the address and reports a chosen outcome, which in turn decides the
 * status text for some buttons. The last test swaps in the real desktop opener with a fake
 * xdg-open program behind it.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/AboutActions.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orvo;
using namespace orvo::ui;

namespace
{
constexpr auto vst3 = juce::AudioProcessor::wrapperType_VST3;
constexpr auto noWrapper = juce::AudioProcessor::wrapperType_Undefined;

// The lines end in CRLF, which the mail address carries as %0D%0A, so a plain newline here would
// break the comparison.
const char* const vst3Report = "Plugin: Orvo\r\n"
                               "Version/build: 1.0.0\r\n"
                               "Operating system: Linux\r\n"
                               "Architecture: x86_64\r\n"
                               "Plugin format: VST3\r\n"
                               "Host and version: [fill in]\r\n"
                               "Type: [Feedback / Bug report]\r\n"
                               "\r\n"
                               "Message:\r\n"
                               "\r\n"
                               "Steps to reproduce (optional):\r\n"
                               "Expected behaviour:\r\n"
                               "Actual behaviour:\r\n";

// StringArray returns an empty string for an index out of range, so an empty label gives an empty
// line.
juce::String firstLine(const juce::Label& label)
{
    return juce::StringArray::fromLines(label.getText())[0];
}

/** Records every link the block opens and answers with a chosen outcome. */
struct FakeOpener
{
    juce::StringArray urls;
    bool answer = true;

    // The returned function holds a pointer to this object, so the FakeOpener must stay in place
    // for as long as the function may be called.
    LinkOpener opener()
    {
        return [this](const juce::String& url, std::function<void(bool)> done)
        {
            urls.add(url);
            // The callback may be empty, and calling an empty std::function would throw.
            if (done)
                done(answer);
        };
    }
};

/** The block at its place in the help overlay, inside a VST3 editor in a real window. */
struct AboutInEditor : ::testing::Test
{
    // The order of the members matters. The editor is built from the processor, so the processor
    // comes first and is destroyed last. The block is destroyed before the editor it sits in, and
    // the window before both.
    std::unique_ptr<juce::AudioProcessor> processor = test::makeProcessorAs(vst3);
    test::PlainEditor editor { *processor };
    AboutActions about;
    FakeOpener links;
    // Optional so that the window can be made in the constructor body, after the block has its
    // place in the editor.
    std::optional<test::TestWindow> window;
    test::SyntheticInput input;

    AboutInEditor()
    {
        // Set before any click, so that no test opens a real link by accident.
        about.setLinkOpener(links.opener());
        editor.addAndMakeVisible(about);
        about.setBounds(20, 20, 808, 132);
        window.emplace(editor, 860, 180);
    }
};
} // namespace

TEST(AboutTexts, ReportSubjectAndMailByteForByte)
{
    EXPECT_EQ(buildBugReport(vst3), juce::String(vst3Report));
    EXPECT_TRUE(buildBugReport(noWrapper).contains("\r\nPlugin format: Format unavailable\r\n"));
    // The en dash is written as its three UTF-8 bytes; the subject in the mail address below
    // carries it as %E2%80%93, one escape for each byte.
    EXPECT_EQ(feedbackSubject().toStdString(), "[QUELLMARCH] Orvo 1.0.0 \xe2\x80\x93 Feedback / Bug report");

    EXPECT_EQ(feedbackMailUrl(vst3),
              "mailto:" + supportEmailAddress()
                  + "?subject=%5BQUELLMARCH%5D%20Orvo%201.0.0%20%E2%80%93%20Feedback%20%2F%20Bug%20report"
                    "&body=Plugin%3A%20Orvo%0D%0AVersion%2Fbuild%3A%201.0.0%0D%0AOperating%20system%3A%20Linux%0D%0A"
                    "Architecture%3A%20x86_64%0D%0APlugin%20format%3A%20VST3%0D%0AHost%20and%20version%3A%20%5Bfill"
                    "%20in%5D%0D%0AType%3A%20%5BFeedback%20%2F%20Bug%20report%5D%0D%0A%0D%0AMessage%3A%0D%0A%0D%0A"
                    "Steps%20to%20reproduce%20%28optional%29%3A%0D%0AExpected%20behaviour%3A%0D%0AActual%20behaviour"
                    "%3A%0D%0A");

    // Letters, digits and the marks - . _ ~ pass unchanged, and everything else is escaped byte by
    // byte, so the two bytes of an accented letter give two escapes. A space becomes %20, not a
    // plus sign, and the percent sign itself becomes %25, which keeps the text reversible.
    const std::pair<const char*, const char*> encodings[] {
        { "AZaz09-._~", "AZaz09-._~" }, { "a b", "a%20b" },         { "[x]", "%5Bx%5D" },
        { "\r\n", "%0D%0A" },           { "100%+&=?#", "100%25%2B%26%3D%3F%23" }, { "\xc3\xa9", "%C3%A9" },
        { "", "" },
    };
    for (const auto& [text, encoded] : encodings)
        EXPECT_EQ(percentEncode(juce::String::fromUTF8(text)), encoded) << text;

    EXPECT_EQ(pluginFormatName(juce::AudioProcessor::wrapperType_AudioUnit), "AUv2");
    EXPECT_EQ(pluginFormatName(juce::AudioProcessor::wrapperType_Standalone), "Format unavailable");
    EXPECT_EQ(findProductInfo("Orvo").manualSlug, "orvo");
    // An unknown product gives an entry with an empty description, not a failure.
    EXPECT_EQ(findProductInfo("Other").description, "");
}

TEST(AboutActionsLayout, SharesOfTheWidthInTwoRows)
{
    AboutActions about;
    about.setSize(100, 132);
    // At a width of 100 the first row is split into 39, 23 and 38, and the second into four times
    // 25. Each button is 4 narrower than its share, 2 on either side: 39 gives x 2 and width 35.
    // The heights add up to 132: 51 for the text, two rows of 28 with 26-high buttons in them, and
    // 25 for the status.
    const std::pair<const juce::Component*, juce::Rectangle<int>> expected[] {
        { &about.aboutLabel, { 0, 0, 100, 51 } },          { &about.feedbackButton, { 2, 52, 35, 26 } },
        { &about.copyReportButton, { 41, 52, 19, 26 } },   { &about.supportEmailButton, { 64, 52, 34, 26 } },
        { &about.manualButton, { 2, 80, 21, 26 } },        { &about.licensesButton, { 27, 80, 21, 26 } },
        { &about.websiteButton, { 52, 80, 21, 26 } },      { &about.supportButton, { 77, 80, 21, 26 } },
        { &about.statusLabel, { 0, 107, 100, 25 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ(component->getBounds(), bounds) << component->getName();

    about.setSize(40, 20); // the about text takes all there is; nothing gets a negative size
    for (auto* child : about.getChildren())
        EXPECT_GE(child->getHeight(), 0);
    EXPECT_EQ(about.aboutLabel.getHeight(), 20);
}

TEST_F(AboutInEditor, TheAboutTextNamesTheFormatOfTheEditorItSitsIn)
{
    EXPECT_EQ(firstLine(about.aboutLabel), "Orvo 1.0.0  |  VST3  |  Linux x86_64");
    EXPECT_EQ(juce::StringArray::fromLines(about.aboutLabel.getText()).size(), 3);
    EXPECT_TRUE(about.aboutLabel.getText().contains(juce::SystemStats::getJUCEVersion()));

    // The editor does not own the block, so the block lives on after its removal. Its text must
    // then drop the VST3 format without being told to refresh.
    editor.removeChildComponent(&about);
    EXPECT_EQ(firstLine(about.aboutLabel), "Orvo 1.0.0  |  Format unavailable  |  Linux x86_64");
    AboutActions outside;
    EXPECT_EQ(firstLine(outside.aboutLabel), "Orvo 1.0.0  |  Format unavailable  |  Linux x86_64");
    EXPECT_EQ(outside.statusLabel.getText(), AboutActions::initialStatus);
    EXPECT_EQ(outside.supportEmailButton.getButtonText(), supportEmailAddress());
}

TEST_F(AboutInEditor, TheAboutTextStandsOnThreeLines)
{
    // Each third of the label holds one line of text.
    const auto image = test::snapshot(about.aboutLabel);
    // Counts the solid pixels in each third; alpha up to 128 is ignored as faint edge. Since y
    // stays below the height, y * 3 / height is 0, 1 or 2: at a height of 51, rows 0 to 16 fall in
    // the first third and row 50 in the last.
    int inked[3] {};
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 128)
                ++inked[y * 3 / image.getHeight()];
    for (int line = 0; line < 3; ++line)
        EXPECT_GT(inked[line], 100) << line;
}

TEST_F(AboutInEditor, EachButtonDoesItsPartAndSaysSo)
{
    const juce::String site = supportSiteUrl();
    // A marker no button writes, so finding it after the click proves that the status was left
    // alone.
    const juce::String unchanged = "(status before the click)";
    struct Case
    {
        const juce::TextButton& button;
        bool launchSucceeds;
        juce::String url;       // empty: nothing opens
        juce::String clipboard; // empty: not copied
        juce::String status;
    };
    // The manual button is tried with both outcomes, because only a failed launch changes its
    // status. The website and support buttons leave the status alone even when the launch fails,
    // while the licences button writes its note although the link opened.
    const Case cases[] {
        { about.feedbackButton, false, feedbackMailUrl(vst3), {},
          "If your mail app does not open, choose Copy bug report." },
        { about.copyReportButton, true, {}, vst3Report, "Report copied. Review it before sending." },
        { about.supportEmailButton, true, {}, supportEmailAddress(), "Support email address copied." },
        { about.manualButton, true, site + "/manuals/orvo/#version-1.0.0", {}, unchanged },
        { about.manualButton, false, site + "/manuals/orvo/#version-1.0.0", {},
          "See the Guide here or the PDF in your download." },
        { about.licensesButton, true, site + "/legal/third-party/", {},
          "Built with " + juce::SystemStats::getJUCEVersion()
              + ". See the About text and the Third-Party Notices in the download." },
        { about.websiteButton, false, site, {}, unchanged },
        { about.supportButton, false, site + "/support", {}, unchanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button.getButtonText() + (c.launchSucceeds ? " (opens)" : " (fails)"));
        // Links, status and clipboard are all reset before each click; otherwise a text left by
        // the case before could pass for the result of this one.
        links.urls.clear();
        links.answer = c.launchSucceeds;
        about.statusLabel.setText(unchanged, juce::dontSendNotification);
        juce::SystemClipboard::copyTextToClipboard("(clipboard before the click)");

        input.clickCentre(c.button);
        EXPECT_EQ(links.urls, c.url.isEmpty() ? juce::StringArray() : juce::StringArray(c.url));
        EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(),
                  c.clipboard.isEmpty() ? juce::String("(clipboard before the click)") : c.clipboard);
        EXPECT_EQ(about.statusLabel.getText(), c.status);
    }
}

TEST_F(AboutInEditor, TheDesktopLauncherTellsTheManualButtonItFailed)
{
    // xdg-open without a browser to hand the link to exits with status 3.
    test::ScopedFakeProgram xdgOpen("xdg-open", "printf '%s' \"$1\" > \"$(dirname \"$0\")/url.txt\"\nexit 3\n");
    // Replaces the fixture's fake opener, so this click takes the real way through the desktop
    // launcher.
    about.setLinkOpener(desktopLinkOpener());
    input.clickCentre(about.manualButton);
    // The exit status of the program comes back after the click has returned, so the message loop
    // has to run until the status text changes.
    EXPECT_TRUE(test::pumpUntil([&] { return about.statusLabel.getText() != AboutActions::initialStatus; }));
    EXPECT_EQ(about.statusLabel.getText(), "See the Guide here or the PDF in your download.");
    // The fake program saved its first argument without adding a newline, so the file must equal
    // the whole address, with the part after the # included.
    EXPECT_EQ(xdgOpen.folder().getChildFile("url.txt").loadFileAsString(),
              supportSiteUrl() + "/manuals/orvo/#version-1.0.0");
}
