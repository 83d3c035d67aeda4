#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the about block and the support reminder say about this release and where they link:
// the product record, the maker's addresses (fixed at build time) and the desktop launcher
// through which links and mail addresses open.
namespace orvo::ui
{
juce::String productName();
juce::String productVersion();
juce::String productArchitecture();

/** One row of the maker's product table. */
struct ProductInfo
{
    juce::String name;
    juce::String description;
    juce::String manualSlug; // the product's folder of the online manuals
};

/** The row of the named product; a product missing from the table gets its name with an empty
    description and slug. */
ProductInfo findProductInfo(const juce::String& name);

/** The maker's web site, without a trailing slash ("/support", "/manuals/" and
    "/legal/third-party/" are appended to it). */
juce::String supportSiteUrl();

/** The maker's support e-mail address. */
juce::String supportEmailAddress();

/** Opens a web or mail link and calls `done` on the message thread with whether it opened. */
using LinkOpener = std::function<void(const juce::String& url, std::function<void(bool opened)> done)>;

/** The desktop's default browser or mail program, through xdg-open started without a shell;
    a link has opened when xdg-open exits with status 0. */
LinkOpener desktopLinkOpener();
} // namespace orvo::ui
