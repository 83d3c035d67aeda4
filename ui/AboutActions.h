#pragma once

#include "ui/ReleaseInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
using WrapperType = juce::AudioProcessor::WrapperType;

/** "VST3", "AUv2", or "Format unavailable" for any other wrapper (none outside a host). */
juce::String pluginFormatName(WrapperType wrapper);

/** The running system's name as the framework reports its type: "Linux", the Windows
    versions by name, anything else "Unknown OS". */
juce::String operatingSystemName();

/** Three lines: product, version, plug-in format, operating system and architecture; what the
    product does; the maker and the framework version this build links. */
juce::String aboutText(WrapperType wrapper);

/** The prefilled feedback and bug report, CR LF line ends, with places for the user to fill. */
juce::String buildBugReport(WrapperType wrapper);

/** The feedback mail's subject: "[QUELLMARCH] Orvo 1.0.0 – Feedback / Bug report". */
juce::String feedbackSubject();

/** mailto: the support address, with the subject and the bug report percent-encoded. */
juce::String feedbackMailUrl(WrapperType wrapper);

/** Every UTF-8 byte other than A-Z, a-z, 0-9 and - . _ ~ as %XX (upper-case hex). */
juce::String percentEncode(const juce::String& text);

/** The about block at the foot of the help overlay: the about text, a status line, and seven
    buttons that send feedback, copy the bug report or the support address, and open the
    manual, the third-party notices, the web site and the support page. The plug-in format is
    the one of the editor window it sits in. Message thread only. */
class AboutActions : public juce::Component
{
public:
    AboutActions();

    /** Replaces the desktop launcher (the default) through which links open. */
    void setLinkOpener(LinkOpener opener);

    /** The wrapper type of the processor of the editor window this block sits in; undefined
        outside one. */
    WrapperType getWrapperType() const;

    static constexpr const char* initialStatus = "Full functionality, offline. Take your sound higher.";

    void resized() override;
    void parentHierarchyChanged() override;

    juce::Label aboutLabel;
    juce::Label statusLabel;
    juce::TextButton feedbackButton { "Feedback & Report a Bug" };
    juce::TextButton copyReportButton { "Copy bug report" };
    juce::TextButton supportEmailButton;
    juce::TextButton manualButton { "User manual" };
    juce::TextButton licensesButton { "Third-party licenses" };
    juce::TextButton websiteButton { "Website" };
    juce::TextButton supportButton { "Support QUELLMARCH" };

private:
    void sendFeedback();
    void copyBugReport();
    void copySupportAddress();
    void openUserManual();
    void openThirdPartyNotices();
    void open(const juce::String& url, std::function<void(bool)> done = {});
    void showStatus(const juce::String& text);

    LinkOpener linkOpener = desktopLinkOpener();
};
} // namespace orvo::ui
