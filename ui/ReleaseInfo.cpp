#include "ui/ReleaseInfo.h"

#include "files/Platform.h"

#include <juce_events/juce_events.h>

// The build sets both addresses; a build without them links nowhere.
#ifndef ORVO_SUPPORT_SITE_URL
#define ORVO_SUPPORT_SITE_URL ""
#endif
#ifndef ORVO_SUPPORT_EMAIL_ADDRESS
#define ORVO_SUPPORT_EMAIL_ADDRESS ""
#endif

namespace orvo::ui
{
juce::String productName()
{
    return "Orvo";
}

juce::String productVersion()
{
    return "1.0.0";
}

juce::String productArchitecture()
{
    return "x86_64";
}

ProductInfo findProductInfo(const juce::String& name)
{
    static const ProductInfo table[] {
        { "Orvo", "Generate new audio from a sample and a transformation recipe.", "orvo" },
    };
    for (const auto& product : table)
        if (product.name == name)
            return product;
    return { name, {}, {} };
}

juce::String supportSiteUrl()
{
    return ORVO_SUPPORT_SITE_URL;
}

juce::String supportEmailAddress()
{
    return ORVO_SUPPORT_EMAIL_ADDRESS;
}

LinkOpener desktopLinkOpener()
{
    return [](const juce::String& url, std::function<void(bool)> done)
    {
        // The launcher reports from its own thread; the answer is handed to the message thread.
        auto report = [done = std::move(done)](bool opened)
        { juce::MessageManager::callAsync([done, opened] { if (done) done(opened); }); };
        if (!platform::openWithDefaultApplication(url, report))
            report(false);
    };
}
} // namespace orvo::ui
