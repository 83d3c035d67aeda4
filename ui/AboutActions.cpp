/*
 * Composes the texts and links of the about block from product facts, then wires them to its
 * buttons. The free functions are pure text builders that take the wrapper type as an argument;
 * the component finds that type by walking up its parents, so it is looked up afresh at each use
 * and never stored. Web and mail links leave through open() and the replaceable link opener, while
 * the copy buttons write to the clipboard directly. The status line tells the user what to do if a
 * link does not open.
 */
#include "ui/AboutActions.h"

#include "ui/TXLookAndFeel.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvo::ui
{
juce::String pluginFormatName(WrapperType wrapper)
{
    // Every wrapper type not tested here, including the undefined one that getWrapperType returns
    // outside an editor window, ends at the last return.
    if (wrapper == juce::AudioProcessor::wrapperType_VST3)
        return "VST3";
    if (wrapper == juce::AudioProcessor::wrapperType_AudioUnit)
        return "AUv2";
    return "Format unavailable";
}

juce::String operatingSystemName()
{
    using OS = juce::SystemStats::OperatingSystemType;
    // Built once, on the first call. A system type without a row here runs through the loop to the
    // last return, so a new system needs its own entry.
    static const std::pair<OS, const char*> names[] {
        { OS::Win2000, "Windows 2000" }, { OS::WinXP, "Windows XP" },     { OS::WinVista, "Windows Vista" },
        { OS::Windows7, "Windows 7" },   { OS::Windows8_0, "Windows 8.0" }, { OS::Windows8_1, "Windows 8.1" },
        { OS::Windows10, "Windows 10" }, { OS::Windows11, "Windows 11" }, { OS::Linux, "Linux" },
    };
    const auto running = juce::SystemStats::getOperatingSystemType();
    for (const auto& [type, name] : names)
        if (type == running)
            return name;
    return "Unknown OS";
}

juce::String aboutText(WrapperType wrapper)
{
    const auto product = findProductInfo(productName());
    return product.name + " " + productVersion() + "  |  " + pluginFormatName(wrapper) + "  |  "
           + operatingSystemName() + " " + productArchitecture() + "\n" + product.description + "\nby QUELLMARCH, built with "
           + juce::SystemStats::getJUCEVersion();
}

juce::String buildBugReport(WrapperType wrapper)
{
    return "Plugin: " + productName() + "\r\nVersion/build: " + productVersion() + "\r\nOperating system: "
           + operatingSystemName() + "\r\nArchitecture: " + productArchitecture() + "\r\nPlugin format: "
           + pluginFormatName(wrapper)
           + "\r\nHost and version: [fill in]\r\nType: [Feedback / Bug report]\r\n\r\nMessage:\r\n\r\n"
             "Steps to reproduce (optional):\r\nExpected behaviour:\r\nActual behaviour:\r\n";
}

juce::String feedbackSubject()
{
    return "[QUELLMARCH] " + productName() + " " + productVersion()
           + juce::String::fromUTF8(" \xe2\x80\x93 Feedback / Bug report"); // an en dash
}

juce::String feedbackMailUrl(WrapperType wrapper)
{
    // Only the two values are encoded; the ?, = and & between them must stay literal to separate
    // the fields. Inside the values the same characters become escapes, so they cannot start a new
    // field, and the report's line ends travel as %0D%0A.
    return "mailto:" + supportEmailAddress() + "?subject=" + percentEncode(feedbackSubject())
           + "&body=" + percentEncode(buildBugReport(wrapper));
}

juce::String percentEncode(const juce::String& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Walks the UTF-8 bytes up to the terminating zero, not the characters, so the en dash of the
    // subject yields three escapes: %E2%80%93.
    for (const char* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Without the unsigned cast, a byte above 0x7F could be negative where char is signed, and
        // byte >> 4 would then index before the start of hex.
        const auto byte = static_cast<unsigned char>(*p);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
                                || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_'
                                || byte == '~';
        // An escape is the high four bits, then the low four, as hex digits: 0xE2 gives 14 and 2,
        // hence %E2. A space is 0x20 and becomes %20, not a plus sign.
        if (unreserved)
            encoded += static_cast<char>(byte);
        else
            encoded += { '%', hex[byte >> 4], hex[byte & 15] };
    }
    return juce::String(encoded);
}

// ---------------------------------------------------------------------------------------------

namespace
{
/** Buttons side by side from the left edge, each in its share of the width with 2 px free on
    either side, in a row of the given height whose last 2 px stay free. */
void placeRow(const std::vector<std::pair<juce::TextButton*, int>>& buttons, int y, int rowHeight)
{
    int x = 0;
    for (const auto& [button, share] : buttons)
    {
        // A share of 156 px gives a button 152 px wide, and neighbours stand 4 px apart. The
        // limits at 0 keep a very narrow or low row from producing negative sizes.
        button->setBounds(x + 2, y, std::max(share - 4, 0), std::max(rowHeight - 2, 0));
        x += share;
    }
}
} // namespace

AboutActions::AboutActions()
{
    // The block itself lets clicks through to whatever lies behind it, while its buttons still
    // receive theirs.
    setInterceptsMouseClicks(false, true);

    aboutLabel.setJustificationType(juce::Justification::centredLeft);
    aboutLabel.setMinimumHorizontalScale(0.8f);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    statusLabel.setFont(txFont(12.0f));
    statusLabel.setText(initialStatus, juce::dontSendNotification);

    feedbackButton.setComponentID("release.feedback");
    copyReportButton.setComponentID("release.copy-report");
    supportEmailButton.setButtonText(supportEmailAddress());
    supportEmailButton.setTitle("Copy support email address");
    supportEmailButton.setTooltip("Copy support email address");

    // The buttons are members, so their callbacks cannot outlive the captured this.
    feedbackButton.onClick = [this] { sendFeedback(); };
    copyReportButton.onClick = [this] { copyBugReport(); };
    supportEmailButton.onClick = [this] { copySupportAddress(); };
    manualButton.onClick = [this] { openUserManual(); };
    licensesButton.onClick = [this] { openThirdPartyNotices(); };
    websiteButton.onClick = [this] { open(supportSiteUrl()); };
    supportButton.onClick = [this] { open(supportSiteUrl() + "/support"); };

    for (auto* child : std::initializer_list<juce::Component*> { &aboutLabel, &statusLabel, &feedbackButton,
                                                                 &copyReportButton, &supportEmailButton, &manualButton,
                                                                 &licensesButton, &websiteButton, &supportButton })
        addAndMakeVisible(child);
    // No parent exists during construction, so this first text says "Format unavailable";
    // parentHierarchyChanged replaces it once the block is placed in an editor.
    aboutLabel.setText(aboutText(getWrapperType()), juce::dontSendNotification);
}

void AboutActions::setLinkOpener(LinkOpener opener)
{
    // An empty opener is accepted and turns open() into a no-op that also drops its done callback
    // uncalled.
    linkOpener = std::move(opener);
}

WrapperType AboutActions::getWrapperType() const
{
    // The search starts at the parent and stops at the nearest editor.
    for (auto* ancestor = getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(ancestor))
            return editor->processor.wrapperType;
    return juce::AudioProcessor::wrapperType_Undefined;
}

void AboutActions::parentHierarchyChanged()
{
    // JUCE calls this for changes further up the tree too, so the format is also corrected when a
    // container holding this block is added to the editor later.
    aboutLabel.setText(aboutText(getWrapperType()), juce::dontSendNotification);
}

void AboutActions::showStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

void AboutActions::open(const juce::String& url, std::function<void(bool)> done)
{
    if (linkOpener)
        linkOpener(url, std::move(done));
}

void AboutActions::sendFeedback()
{
    open(feedbackMailUrl(getWrapperType()));
    // Whether a mail program took the link cannot be told from here: the copy is the way out.
    showStatus("If your mail app does not open, choose Copy bug report.");
}

void AboutActions::copyBugReport()
{
    juce::SystemClipboard::copyTextToClipboard(buildBugReport(getWrapperType()));
    showStatus("Report copied. Review it before sending.");
}

void AboutActions::copySupportAddress()
{
    juce::SystemClipboard::copyTextToClipboard(supportEmailAddress());
    showStatus("Support email address copied.");
}

void AboutActions::openUserManual()
{
    const auto url = supportSiteUrl() + "/manuals/" + findProductInfo(productName()).manualSlug + "/#version-"
                     + productVersion();
    // The opener decides when to report back, which may be after this block is gone; the
    // SafePointer then reads null and the message is skipped. A successful opening leaves the
    // status line as it was.
    open(url, [safeThis = juce::Component::SafePointer<AboutActions>(this)](bool opened)
         {
             if (!opened && safeThis != nullptr)
                 safeThis->showStatus("See the Guide here or the PDF in your download.");
         });
}

void AboutActions::openThirdPartyNotices()
{
    showStatus("Built with " + juce::SystemStats::getJUCEVersion()
               + ". See the About text and the Third-Party Notices in the download.");
    open(supportSiteUrl() + "/legal/third-party/");
}

void AboutActions::resized()
{
    const int w = getWidth(), h = getHeight();
    // Height is handed out from the top: up to 51 px for the text, up to 28 for each button row,
    // the remainder to the status line. A height of 120 leaves it 13 px; in a lower block the last
    // parts shrink to 0 first.
    const int a = std::min(h, 51);
    aboutLabel.setBounds(0, 0, w, a);

    const int r1 = std::min(h - a, 28);
    int free = w;
    // The second button takes 39 % of what the first left, not of the whole: a width of 400 splits
    // into 156, 95 and 149. The last share is the remainder, so rounding loses no pixel.
    const int feedbackShare = free * 39 / 100;
    free -= feedbackShare;
    const int copyShare = free * 39 / 100;
    free -= copyShare;
    // Starting 1 px down, with placeRow taking 2 px off the height, centres the buttons: a 28 px
    // row holds 26 px buttons with 1 px above and below.
    placeRow({ { &feedbackButton, feedbackShare }, { &copyReportButton, copyShare }, { &supportEmailButton, free } },
             a + 1, r1);

    const int r2 = std::min(h - a - r1, 28);
    free = w;
    std::vector<std::pair<juce::TextButton*, int>> secondRow;
    for (auto* button : { &manualButton, &licensesButton, &websiteButton, &supportButton })
    {
        // Quarters are rounded down, so up to 3 px at the right edge stay unused.
        secondRow.emplace_back(button, std::min(free, w / 4));
        free -= secondRow.back().second;
    }
    placeRow(secondRow, a + r1 + 1, r2);

    statusLabel.setBounds(0, a + r1 + r2, w, h - a - r1 - r2);
}
} // namespace orvo::ui
