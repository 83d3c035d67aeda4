#pragma once

#include "model/Records.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Presets: named recipes kept as JSON files in the folders "factory" (written by the plug-in
// itself) and "user" (saved by the editor, never overwritten) of the preset root. The store
// has no state: it installs the factory presets, lists, reads and writes the JSON form and
// saves user presets. Reading never fails visibly: any defect gives the default entry.
namespace orvo
{
/** One preset. A default-constructed entry is "the default entry". */
struct PresetEntry
{
    juce::String name; // also the file name without ".json"
    juce::String author = "User";
    juce::String category;
    juce::String description;
    bool isFactory = false; // set only when listed from the factory folder; never stored
    int target = Riser;     // a TargetType
    PipelineParams params;
    EightValues advancedParams = halfEight; // the single-group advanced values of the file
};

/** A listed preset with the file it was read from. */
struct ListedPreset
{
    PresetEntry entry;
    juce::File file;
};

class PresetStore
{
public:
    /** The parsed preset, or the default entry when the text is not a valid preset. */
    PresetEntry readPresetJson(const juce::String& text) const;

    /** The JSON text of a preset ("\n" line ends; the file writers use CR LF): keys in byte
        order, two-space indent, numbers from the single-precision values. */
    juce::String writePresetJson(const PresetEntry& entry) const;

    /** Writes the 27 factory presets and the version marker when the factory folder holds no
        preset or an older version; false without a usable preset folder. Installs in several
        windows or processes at once take turns under a lock in the folder, so each one returns
        with every preset in place. */
    bool installFactoryPresets() const;

    /** The factory presets, then the user presets, each in the order the folder lists them. */
    std::vector<PresetEntry> listAllPresets() const;
    /** listAllPresets with the file of each preset. */
    std::vector<ListedPreset> listAllPresetFiles() const;

    /** The presets of one folder ("*.json" directly inside, listing order); a file that is not a
        valid preset shows as the default entry named after the file. */
    std::vector<PresetEntry> scanPresetFolder(const juce::File& folder) const;

    /** Saves a new user preset; false for an invalid name, a preset that does not read back as
        itself (a value out of range), an existing file of that name, or a failed write. Never
        overwrites anything, even when two saves of one name run at once. */
    bool saveUserPreset(const PresetEntry& entry) const;

    /** Creates the user and the factory preset folders when missing; false when either is
        unusable. */
    bool createPresetFolders() const;

    /** Finite and within 0..1. */
    static bool isUnitValue(float value);
};

/** The 27 factory presets in installation order. */
std::vector<PresetEntry> factoryPresets();
} // namespace orvo
