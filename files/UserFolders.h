#pragma once

#include "files/Platform.h"

#include <juce_core/juce_core.h>

// Where the plug-in keeps the files it writes outside the host's project: the per-user data
// folder with the presets, and the temporary renders that are dragged into the host. Nothing
// here but openUserFolder creates a folder. A folder without a usable location is an empty
// File, never a path relative to the working folder or to the root.
namespace orvo
{
/** <application data>/QUELLMARCH/<folderName>[/<subFolderName>]; empty when the application
    data folder (configHome) is neither an existing folder nor missing in an existing folder
    (then made with mode 0700 by the first write, see openUserFolder). */
juce::File getUserDataFile(const juce::String& folderName, const juce::String& subFolderName = {});

/** <application data>/Tessary when that exists as a folder (presets of earlier installations),
    else getUserDataFile("Orvo"). */
juce::File presetRootFolder();

/** <preset root>/presets/factory, or empty without a preset root. */
juce::File factoryPresetFolder();

/** <preset root>/presets/user, or empty without a preset root. */
juce::File userPresetFolder();

/** <cache>/Quellmarch/Orvo/rendered, the parent of every instance folder; empty without a
    cache folder. */
juce::File tempRenderRoot();

/** <cache>/Quellmarch/Orvo/locks, where the named locks of the temporary files live. */
juce::File tempLockFolder();

/** Opens one of the folders above, walking from its per-user base (configHome or cacheHome)
    without following a link in any of our own folder names, and creating the missing ones with
    mode 0700 when asked. Closed for an empty File or a path outside both bases. */
platform::Folder openUserFolder(const juce::File& folder, bool create);
} // namespace orvo
