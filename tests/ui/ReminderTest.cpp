/*
 * Opens plug-in editors in real windows and checks when the support banner may show, what its
 * buttons write, and how it is drawn. The decision rests on one record in a state file and on a
 * lock that the visible banner holds, so a typical test writes a due record, opens an editor,
 * clicks, and reads the file again. The record has to be in place before the editor opens, as the
 * decision is taken then. Instances within a test share that file and that lock. The last two
 * tests draw a banner alone, without record or editor.
 */
#include "files/SupportState.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/Reminder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <optional>

// The banner in editor windows on the test display, with the state every instance shares in
// the user's folder.
using namespace orvo;
using namespace orvo::ui;

namespace
{
constexpr int64_t day = 86400000;
constexpr int64_t week = supportReminderDelayMs;
constexpr auto vst3 = juce::AudioProcessor::wrapperType_VST3;

/** A plug-in's editor with its banner, shown in a real window as a host shows it. */
struct PluginWindow
{
    explicit PluginWindow(juce::AudioProcessor::WrapperType wrapper = vst3, int width = 640, int height = 360,
                          bool offline = false)
        : processor(test::makeProcessorAs(wrapper)), editor(*processor)
    {
        processor->setNonRealtime(offline);
        // Records the address instead of opening it and answers with success, so no browser starts
        // during the tests.
        reminder.setLinkOpener([this](const juce::String& url, std::function<void(bool)> done)
        {
            openedLinks.add(url);
            if (done)
                done(true);
        });
        editor.setSize(width, height);
        reminder.attachToEditor(editor); // as the editor does at the end of its construction
        // A panel added later still lies under the banner when it shows.
        editor.addAndMakeVisible(panel);
        panel.setBounds(editor.getLocalBounds());
        // The window comes last, once the banner is attached and the panel added, which is why it
        // sits in an optional. Declared after the editor, it is also destroyed before it.
        window.emplace(editor, width, height);
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    Reminder reminder;
    test::PlainEditor editor;
    juce::Component panel;
    std::optional<test::TestWindow> window;
    juce::StringArray openedLinks;
};

struct ReminderWindows : ::testing::Test
{
    test::ScopedUserFolders folders;
    juce::File stateFile = folders.config().getChildFile("QUELLMARCH/Shared/support-v1.txt");
    test::SyntheticInput input;

    std::optional<SupportState> state() const
    {
        return parseSupportState(stateFile.loadFileAsString().toStdString());
    }

    /** A record whose seven days have passed: the next editor on screen may show the banner. */
    void makeEligible() const
    {
        const auto now = currentTimeMs();
        stateFile.getParentDirectory().createDirectory();
        // First seen 8 days ago with a delay of 7 days, so the banner has been due for one day.
        // Passing nullptr leaves the line endings as formatted.
        stateFile.replaceWithText(formatSupportState({ now - 8 * day, now - day, now - day, false }), false, false,
                                  nullptr);
    }
};

/** Lets files grow no further while it lives, as a full disk would; the size signal is ignored
    so that writes fail instead. */
class NoFileGrowth
{
public:
    // The signal is ignored before the limit drops, as a write past the limit would otherwise end
    // the process. Only the soft limit becomes 0: the hard one stays as it was, so the destructor
    // can raise the soft one again. Both settings apply to the whole process, other threads
    // included.
    NoFileGrowth()
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit none { 0, saved.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Undone in the reverse order: the limit goes back first, so that no write can meet it once
    // the signal has its old effect.
    ~NoFileGrowth()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved {};
    sighandler_t previousHandler {};
};
} // namespace

TEST_F(ReminderWindows, TheFirstEditorEverOnlyStartsTheCount)
{
    const auto before = currentTimeMs();
    {
        PluginWindow plugin;
        EXPECT_FALSE(plugin.reminder.isVisible());
    }
    const auto first = state();
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(first->firstSeenMs, before);
    EXPECT_EQ(first->nextShowMs, first->firstSeenMs + week);
    EXPECT_EQ(first->lastSeenMs, first->firstSeenMs);
    EXPECT_FALSE(first->dismissed);

    // Times are in milliseconds; without the pause both openings could fall in the same one, and
    // lastSeenMs would not grow.
    juce::Thread::sleep(5);
    PluginWindow again;
    EXPECT_FALSE(again.reminder.isVisible());
    const auto second = state();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->firstSeenMs, first->firstSeenMs);
    EXPECT_EQ(second->nextShowMs, first->nextShowMs);
    EXPECT_GT(second->lastSeenMs, first->lastSeenMs);
}

TEST_F(ReminderWindows, OneInstanceShowsItAtItsPlaceAboveEverything)
{
    makeEligible();
    PluginWindow first(vst3, 1232, 924);
    ASSERT_TRUE(first.reminder.isVisible());
    EXPECT_TRUE(first.reminder.holdsVisibleLock());
    // The banner keeps 14 pixels from the right and bottom edges: 800 + 418 + 14 = 1232 and 806 +
    // 104 + 14 = 924.
    EXPECT_EQ(first.reminder.getBounds(), juce::Rectangle<int>(800, 806, 418, 104));
    // JUCE paints children in index order, so the higher index lies on top, here even though the
    // panel was added after the banner was attached.
    EXPECT_GT(first.editor.getIndexOfChildComponent(&first.reminder),
              first.editor.getIndexOfChildComponent(&first.panel));

    PluginWindow second;
    EXPECT_FALSE(second.reminder.isVisible());

    // The banner follows the editor's size.
    first.editor.setSize(300, 100);
    // Too small for the full banner: 300 - 2 x 14 = 272 and 100 - 2 x 14 = 72 are what the margins
    // leave.
    EXPECT_EQ(first.reminder.getBounds(), juce::Rectangle<int>(14, 14, 272, 72));
}

TEST_F(ReminderWindows, EveryButtonButDontShowAgainPostponesBySevenDays)
{
    const std::pair<juce::TextButton Reminder::*, bool> buttons[] {
        { &Reminder::notNowButton, false },
        { &Reminder::closeButton, false },
        { &Reminder::supportButton, true }, // also opens the support page
    };
    for (const auto& [button, opensSupport] : buttons)
    {
        // Needed in each round, as the click of the round before has moved the next showing a week
        // ahead.
        makeEligible();
        PluginWindow plugin;
        ASSERT_TRUE(plugin.reminder.isVisible());
        SCOPED_TRACE((plugin.reminder.*button).getButtonText());

        const auto before = currentTimeMs();
        input.clickCentre(plugin.reminder.*button);
        const auto after = currentTimeMs();
        EXPECT_FALSE(plugin.reminder.isVisible());
        EXPECT_FALSE(plugin.reminder.holdsVisibleLock());
        ASSERT_TRUE(state().has_value());
        EXPECT_GE(state()->nextShowMs, before + week);
        EXPECT_LE(state()->nextShowMs, after + week);
        EXPECT_FALSE(state()->dismissed);
        EXPECT_EQ(plugin.openedLinks,
                  opensSupport ? juce::StringArray(supportSiteUrl() + "/support") : juce::StringArray());
        // The first window is still open but has released its lock, so it is the postponed date
        // that keeps this banner away.
        PluginWindow later;
        EXPECT_FALSE(later.reminder.isVisible());
    }
}

TEST_F(ReminderWindows, DontShowAgainIsForGood)
{
    makeEligible();
    {
        PluginWindow plugin;
        ASSERT_TRUE(plugin.reminder.isVisible());
        input.clickCentre(plugin.reminder.dontShowButton);
        EXPECT_FALSE(plugin.reminder.isVisible());
        EXPECT_TRUE(plugin.openedLinks.isEmpty());
    }
    ASSERT_TRUE(state().has_value());
    EXPECT_TRUE(state()->dismissed);

    auto past = *state();
    // Puts the date back in the past, so the dismissed flag alone has to keep the banner hidden.
    past.nextShowMs = past.firstSeenMs;
    stateFile.replaceWithText(formatSupportState(past), false, false, nullptr);
    PluginWindow later;
    EXPECT_FALSE(later.reminder.isVisible());
}

TEST_F(ReminderWindows, OnlyARealTimeHostShowsIt)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        bool offline;
    };
    for (const auto& c : { Case { "no plug-in wrapper", juce::AudioProcessor::wrapperType_Undefined, false },
                           Case { "rendering offline", vst3, true } })
    {
        makeEligible();
        PluginWindow plugin(c.wrapper, 640, 360, c.offline);
        EXPECT_FALSE(plugin.reminder.isVisible()) << c.name;
        EXPECT_FALSE(plugin.reminder.holdsVisibleLock()) << c.name;
    }
}

TEST_F(ReminderWindows, AnEditorOffTheScreenGivesItUp)
{
    makeEligible();
    PluginWindow plugin;
    ASSERT_TRUE(plugin.reminder.isVisible());

    const std::pair<const char*, std::function<void(bool)>> ways[] {
        { "window hidden", [&](bool back) { plugin.window->frame().setVisible(back); } },
        { "window moved off every display",
          [&](bool back) { plugin.window->frame().setTopLeftPosition(back ? 40 : -5000, back ? 40 : -5000); } },
    };
    for (const auto& [name, leave] : ways)
    {
        SCOPED_TRACE(name);
        leave(false);
        EXPECT_FALSE(plugin.reminder.isVisible());
        EXPECT_FALSE(plugin.reminder.holdsVisibleLock());
        leave(true); // back on screen: decided again, and it is still due
        EXPECT_TRUE(plugin.reminder.isVisible());
    }
}

TEST_F(ReminderWindows, AFailedDontShowAgainSaysSoAndStays)
{
    makeEligible();
    PluginWindow plugin;
    ASSERT_TRUE(plugin.reminder.isVisible());
    // Taken after the banner has appeared, so anything written on showing is included and the
    // comparison at the end covers only the failed clicks.
    const auto shown = state();
    {
        NoFileGrowth fullDisk;
        input.clickCentre(plugin.reminder.dontShowButton);
        EXPECT_EQ(plugin.reminder.dontShowButton.getButtonText(), "Could not save");
        EXPECT_TRUE(plugin.reminder.isVisible());
        EXPECT_TRUE(plugin.reminder.holdsVisibleLock());

        input.clickCentre(plugin.reminder.notNowButton); // a failed postponement just hides
        EXPECT_FALSE(plugin.reminder.isVisible());
        EXPECT_FALSE(plugin.reminder.holdsVisibleLock());
    }
    // Read again after the limit is lifted: the failed writes must have left the old record whole.
    EXPECT_EQ(state(), shown);
}

TEST(ReminderLook, ADarkCardWhateverTheWindowColour)
{
    TXLookAndFeel look;
    Reminder banner;
    banner.setLookAndFeel(&look);
    banner.setBounds(0, 0, 418, 104);
    banner.setVisible(true);
    EXPECT_EQ(test::snapshot(banner).getPixelAt(5, 50), TXPalette::background);
    look.setColour(juce::ResizableWindow::backgroundColourId, juce::Colours::white);
    EXPECT_EQ(test::snapshot(banner).getPixelAt(5, 50), juce::Colour(0xff626262)); // 255 x 0.3846154
    banner.setLookAndFeel(nullptr);

    // On a card of 418 x 104 the lower row ends at 94, 10 above the bottom, and its buttons are 4
    // apart: 12 + 167 = 179 to 183, and 183 + 86 = 269 to 273.
    const std::pair<const juce::Component*, juce::Rectangle<int>> expected[] {
        { &banner.closeButton, { 380, 10, 28, 24 } },   { &banner.supportButton, { 12, 66, 167, 28 } },
        { &banner.notNowButton, { 183, 66, 86, 28 } }, { &banner.dontShowButton, { 273, 66, 133, 28 } },
    };
    for (const auto& [button, bounds] : expected)
        EXPECT_EQ(button->getBounds(), bounds) << button->getTitle();
}

TEST(ReminderLook, TheMessageStaysAboveTheButtons)
{
    TXLookAndFeel look;
    Reminder banner;
    banner.setLookAndFeel(&look);
    banner.setVisible(true);
    for (const auto size : { juce::Rectangle<int>(418, 104), juce::Rectangle<int>(272, 72) }) // 1232 x 924, 300 x 100
    {
        SCOPED_TRACE(size.toString());
        banner.setSize(size.getWidth(), size.getHeight());
        const auto image = test::paintedAlone(banner); // the message without the buttons
        int lowestInk = -1, inkPixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 4; x < image.getWidth() - 4; ++x)
                if (TXPalette::background.overlaidWith(image.getPixelAt(x, y)).getBrightness() > 0.7f) // not the outline
                {
                    lowestInk = y;
                    ++inkPixels;
                }
        // With no ink at all lowestInk would stay -1 and pass the next check, so a minimum of ink
        // is required first.
        EXPECT_GT(inkPixels, 100);
        EXPECT_LT(lowestInk, banner.supportButton.getY());
        EXPECT_LE(banner.getMessageArea().getBottom(), banner.supportButton.getY());
    }
    banner.setLookAndFeel(nullptr);
}
