/*
 * Works out where presets, temporary renders and lock files live below the configuration and cache
 * folders, and opens folders there. A missing base travels through the path functions as an empty
 * File, so a caller need only test the final path. Those functions create nothing; creation is
 * requested through the flag of openUserFolder.
 */
#include "files/UserFolders.h"

namespace orvo
{
namespace
{
juce::File childOrEmpty(const juce::File& parent, const char* name)
{
    // Without this test a missing base would still give a non-empty path.
    return parent.getFullPathName().isEmpty() ? juce::File() : parent.getChildFile(name);
}

bool isBelow(const juce::File& folder, const juce::File& base)
{
    const auto basePath = base.getFullPathName();
    // The base counts as below itself, while an empty base contains nothing.
    return basePath.isNotEmpty() && (folder == base || folder.isAChildOf(base));
}

juce::File orvoCacheFolder()
{
    return childOrEmpty(childOrEmpty(platform::cacheHome(), "Quellmarch"), "Orvo");
}
} // namespace

juce::File getUserDataFile(const juce::String& folderName, const juce::String& subFolderName)
{
    const auto appData = platform::configHome();
    if (!platform::isUsableBaseFolder(appData) || folderName.isEmpty())
        return {};
    auto folder = appData.getChildFile("QUELLMARCH").getChildFile(folderName);
    return subFolderName.isEmpty() ? folder : folder.getChildFile(subFolderName);
}

juce::File presetRootFolder()
{
    // Looked up afresh on each call, and chosen only while it exists as a directory.
    const auto legacy = childOrEmpty(platform::configHome(), "Tessary");
    return legacy.isDirectory() ? legacy : getUserDataFile("Orvo");
}

juce::File factoryPresetFolder()
{
    return childOrEmpty(childOrEmpty(presetRootFolder(), "presets"), "factory");
}

juce::File userPresetFolder()
{
    return childOrEmpty(childOrEmpty(presetRootFolder(), "presets"), "user");
}

juce::File tempRenderRoot()
{
    return childOrEmpty(orvoCacheFolder(), "rendered");
}

juce::File tempLockFolder()
{
    return childOrEmpty(orvoCacheFolder(), "locks");
}

platform::Folder openUserFolder(const juce::File& folder, bool create)
{
    // The deeper base wins, in case one is set inside the other.
    juce::File base;
    // If the cache folder is /a/b and the configuration folder /a, then /a/b/c lies below both,
    // and the longer path /a/b is chosen.
    for (const auto& candidate : { platform::configHome(), platform::cacheHome() })
        if (isBelow(folder, candidate) && candidate.getFullPathName().length() > base.getFullPathName().length())
            base = candidate;
    // A folder outside both bases is not opened at all, even when create is set.
    return base.getFullPathName().isEmpty() ? platform::Folder() : platform::openFolderBelow(base, folder, create);
}
} // namespace orvo
