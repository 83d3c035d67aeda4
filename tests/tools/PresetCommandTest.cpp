/*
 * Runs the built command-line tool in temporary user folders and checks the JSON lines it prints
 * together with its exit code. listPresets turns one run into a Listing, which the tests compare
 * with presets saved through PresetStore in the test process. Both processes therefore have to
 * resolve the same folders, so a test sets these up before it starts the tool.
 */
#include "files/PresetStore.h"
#include "files/UserFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

// orvo-cli preset list: the built tool installs the factory presets into the user's folder
// and lists factory and user presets as the editor would see them.
using namespace orvo;

namespace
{
struct Listing
{
    int exitCode = -1;
    std::vector<nlohmann::json> presets;
};

// Collects just the lines that start with a brace, so plain text such as a usage message adds
// nothing. An error object starts with a brace too and ends up in presets like any entry.
Listing listPresets(const std::vector<std::string>& args = { "preset", "list" })
{
    const auto result = test::runOrvoCli(args);
    Listing listing { result.exitCode, {} };
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() == '{')
            listing.presets.push_back(nlohmann::json::parse(line));
    return listing;
}
} // namespace

TEST(PresetCommand, ListsFactoryThenUserPresets)
{
    test::ScopedUserFolders folders; // the tool inherits the folders
    auto listing = listPresets();
    ASSERT_EQ(listing.exitCode, 0);
    ASSERT_EQ(listing.presets.size(), 27u);
    // Refers into listing.presets, so it must not be used after listing is assigned again below.
    const auto& first = listing.presets.front();
    const auto factory = folders.config().getChildFile("QUELLMARCH/Orvo/presets/factory");
    for (const auto& preset : listing.presets)
    {
        EXPECT_EQ(preset["kind"], "factory");
        EXPECT_EQ(juce::File(juce::String(preset["path"].get<std::string>())).getParentDirectory(), factory);
    }
    EXPECT_TRUE(first.contains("name") && first.contains("category") && first.contains("target")
                && first.contains("targetName"));

    PresetEntry mine;
    mine.name = "My Drums";
    mine.category = "Drum Loop";
    mine.target = DrumLoop;
    ASSERT_TRUE(PresetStore().saveUserPreset(mine));
    listing = listPresets();
    // The 27 factory presets plus the one just saved; the user's entry comes after them.
    ASSERT_EQ(listing.presets.size(), 28u);
    const auto& last = listing.presets.back();
    EXPECT_EQ(last["name"], "My Drums");
    EXPECT_EQ(last["category"], "Drum Loop");
    // The tool prints the target as its number, and DrumLoop is 4.
    EXPECT_EQ(last["target"], 4);
    EXPECT_EQ(last["targetName"], "Drum Loop");
    EXPECT_EQ(last["kind"], "user");
    EXPECT_EQ(last["path"], userPresetFolder().getChildFile("My Drums.json").getFullPathName().toStdString());
}

TEST(PresetCommand, RefusesBadUseAndAnUnusableFolderWithItsTextInJson)
{
    test::ScopedUserFolders folders;
    EXPECT_EQ(listPresets({ "preset" }).exitCode, 2);
    EXPECT_EQ(listPresets({ "preset", "show" }).exitCode, 2);
    ::setenv("XDG_CONFIG_HOME", folders.root().getChildFile("missing/config").getFullPathName().toRawUTF8(), 1);
    // The parent folder "missing" does not exist. Exit code 1 marks a run that failed, as opposed
    // to 2 for the wrong usage above.
    const auto listing = listPresets();
    EXPECT_EQ(listing.exitCode, 1);
    ASSERT_EQ(listing.presets.size(), 1u);
    EXPECT_TRUE(listing.presets[0]["error"].get<std::string>().starts_with("No usable preset folder"))
        << listing.presets[0];
    // A refusal must not leave behind part of the folder path it was given.
    EXPECT_FALSE(folders.root().getChildFile("missing").exists());
}
