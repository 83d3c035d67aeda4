#include "CliSupport.h"
#include "Command.h"

#include "files/PresetStore.h"

// orvo-cli preset list: prepares the preset folders as the editor does when it opens (creates
// them and installs the factory presets when missing or older), then prints every preset the
// store lists, factory presets first, one JSON object a line.
namespace orvo::cli
{
namespace
{
constexpr const char* presetUsage = "preset list";
constexpr const char* noPresetFolderText =
    "No usable preset folder: $XDG_CONFIG_HOME (else ~/.config) must be a folder the user may write, "
    "or missing in an existing folder";

nlohmann::ordered_json presetJson(const ListedPreset& preset)
{
    const auto& entry = preset.entry;
    return {
        { "name", entry.name.toStdString() },
        { "category", entry.category.toStdString() },
        { "target", entry.target },
        { "targetName", targetTypeName(entry.target) },
        { "kind", entry.isFactory ? "factory" : "user" },
        { "path", preset.file.getFullPathName().toStdString() },
    };
}
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(preset, orvo::cli::presetUsage)
{
    if (args.size() != 1 || args.front() != "list")
        return orvo::cli::usageError("preset", orvo::cli::presetUsage, "the only subcommand is list");
    const orvo::PresetStore store;
    if (!store.createPresetFolders() || !store.installFactoryPresets())
    {
        orvo::cli::printJsonLine(nlohmann::ordered_json { { "error", orvo::cli::noPresetFolderText } });
        return 1;
    }
    for (const auto& preset : store.listAllPresetFiles())
        orvo::cli::printJsonLine(orvo::cli::presetJson(preset));
    return 0;
}
