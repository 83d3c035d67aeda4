/*
 * Installs, lists, scans and saves presets in real folders and checks both the returned entries
 * and the files on disk. Every test first creates ScopedUserFolders and only then asks for a
 * preset folder or changes XDG_CONFIG_HOME; the folder functions are called again after such a
 * change because their result depends on it. A folder lists its files in no defined order, so the
 * tests sort names or compare them with a fresh listing of the same folder. Races are run with
 * forked processes for the install and with threads for saving.
 */
#include "FileTestSupport.h"

#include "files/PresetStore.h"
#include "files/TempInstances.h"
#include "files/UserFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <thread>

// The preset folders: the factory install and its version marker, the listing (factory first,
// folder order), scanning of defective files, and saving that never overwrites.
using namespace orvo;

namespace
{
const PresetStore store;

// Sorted, because folderEntries sorts. Only the name is looked at, so a link or a folder called
// "something.json" counts as well.
juce::StringArray jsonFiles(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& name : test::folderEntries(folder))
        if (name.endsWith(".json"))
            names.add(name);
    return names;
}

/** Names in the order the folder lists them, which is the order of a scan. */
juce::StringArray listingOrder(const juce::File& folder)
{
    // The order is whatever the file system yields, so it may be compared with a scan only while
    // the folder stays unchanged. Unlike jsonFiles this must not sort.
    juce::StringArray names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.getFullPathName().toStdString()))
        if (entry.path().extension() == ".json")
            names.add(juce::String(entry.path().stem().string()));
    return names;
}

/** The shortest decimal that reads back as the same float. */
juce::String shortest(float value)
{
    // 32 characters are ample for the shortest form of a float. to_chars writes no terminating
    // zero, so the length comes from the end pointer. 0.68f gives "0.68", where the way through a
    // double would give 0.6800000071525574.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return juce::String(text, static_cast<size_t>(end - text));
}

// Takes the name unchecked, so that tests can also offer names the store must refuse. The swing of
// 0.3 differs from the default 0.16, which lets a lost value show.
PresetEntry userPreset(const juce::String& name)
{
    PresetEntry preset;
    preset.name = name;
    preset.target = BassLoop;
    preset.description = "Saved from Orvo";
    preset.params.swing = 0.3f;
    return preset;
}
} // namespace

TEST(PresetStore, InstallsTheFactoryPresets)
{
    test::ScopedUserFolders folders;
    const auto factory = factoryPresetFolder();
    ASSERT_TRUE(store.installFactoryPresets());
    EXPECT_EQ(jsonFiles(factory).size(), 27);
    EXPECT_EQ(factory.getChildFile(".factory_version").loadFileAsString(), "3");
    // The file has CRLF line ends while writePresetJson gives plain LF, hence the replacement in
    // the last comparison.
    const auto onDisk = factory.getChildFile("Punchy 4x4 Drums.json").loadFileAsString();
    EXPECT_TRUE(onDisk.startsWith("{\r\n  \"advanced\": {\r\n"));
    // With every CRLF pair taken out, a remaining LF would be a line that ends differently from
    // the rest.
    EXPECT_FALSE(onDisk.replace("\r\n", "").containsChar('\n'));
    // Index 11 is the twelfth factory preset, "Punchy 4x4 Drums", the file loaded above.
    EXPECT_EQ(onDisk, store.writePresetJson(factoryPresets()[11]).replace("\n", "\r\n"));

    const auto listed = store.listAllPresets();
    ASSERT_EQ(listed.size(), 27u);
    for (const auto& preset : listed)
    {
        EXPECT_TRUE(preset.isFactory);
        EXPECT_EQ(preset.author, "Quellmarch");
        // Tempo, rhythm division and seed are the same in all factory presets, so they are checked
        // here and left out of the rows below.
        EXPECT_EQ(preset.params.bpm, 128.0f);
        EXPECT_EQ(preset.params.rhythmDivision, 1);
        EXPECT_EQ(preset.params.seed, 42);
    }
    // name|target|variant|category|bars|intensity|style|pattern|swing|density|ghost notes|hat/perc|smoothness|description
    juce::StringArray expected {
        "Classic Riser 4bar|0|0|Riser|4|0.7|0|1|0.16|0.68|0.24|0.56|0.82|Standard 4-bar riser, balanced intensity",
        "Long Cinematic Riser|0|0|Riser|16|0.6|5|1|0.16|0.68|0.24|0.56|0.82|Slow 16-bar build for cinematic drops",
        "Quick Uplift|0|0|Riser|2|0.9|3|1|0.16|0.68|0.24|0.56|0.82|Fast 2-bar uplift for quick transitions",
        "Standard Downer 4bar|1|0|Downer|4|0.7|0|1|0.16|0.68|0.24|0.56|0.82|Musical energy release over 4 bars",
        "Deep Sub Drop|1|0|Downer|2|0.8|2|1|0.16|0.68|0.24|0.56|0.82|2-bar downer with heavy sub emphasis",
        "Clean Hit|2|0|Impact|1|0.7|0|1|0.16|0.68|0.24|0.56|0.82|Punchy impact with controlled tail",
        "Cinematic Boom|2|0|Impact|2|0.8|3|1|0.16|0.68|0.24|0.56|0.82|Large cinematic impact with reverb tail",
        "Tight Punch|2|0|Impact|1|0.9|1|1|0.16|0.68|0.24|0.56|0.82|Short, tight impact for EDM drops",
        "Soft Pad 8bar|3|0|Atmosphere|8|0.5|0|1|0.16|0.68|0.24|0.56|0.82|Gentle looping atmosphere, 8 bars",
        "Dark Drone|3|0|Atmosphere|16|0.6|1|1|0.16|0.68|0.24|0.56|0.82|Dark textural drone loop, 16 bars",
        "Airy Texture|3|0|Atmosphere|8|0.4|2|1|0.16|0.68|0.24|0.56|0.82|Light, airy ambient texture",
        "Punchy 4x4 Drums|4|1|Drum Loop|4|0.78|0|1|0.08|0.82|0.18|0.55|0.4|Driving four-on-the-floor drum loop",
        "Trap Hats Loop|4|1|Drum Loop|4|0.72|1|3|0.22|0.62|0.45|0.85|0.35|Trap drum loop with rolling hats and swing",
        "Breakbeat Chop|4|1|Drum Loop|4|0.74|2|2|0.18|0.7|0.32|0.6|0.45|Classic breakbeat-flavored drum loop",
        "DnB Roller|4|1|Drum Loop|4|0.82|3|4|0.16|0.78|0.38|0.72|0.38|Fast drum and bass roller loop",
        "Sub Bass Pulse|5|3|Bass Loop|4|0.7|0|1|0.08|0.7|0.2|0.4|0.7|Deep sub bass pulse following root note",
        "Reese Bass Groove|5|3|Bass Loop|4|0.75|1|4|0.14|0.8|0.35|0.5|0.45|Moving reese-style bass groove",
        "Acid Bass Line|5|3|Bass Loop|4|0.8|2|3|0.18|0.72|0.4|0.55|0.5|Squelchy resonant acid bass line",
        "Pluck Sequence|6|2|Synth Loop|4|0.68|0|1|0.12|0.74|0.22|0.5|0.6|Rhythmic plucked synth sequence",
        "Arp Stack|6|2|Synth Loop|4|0.72|1|3|0.16|0.85|0.3|0.6|0.55|Layered arpeggiated synth stack",
        "Bright Lead Hook|7|4|Melodic Loop|4|0.66|0|1|0.1|0.68|0.2|0.45|0.78|Catchy bright melodic hook in key",
        "Emotive Chords|7|4|Melodic Loop|8|0.6|1|0|0.06|0.55|0.18|0.4|0.85|Slow emotive chordal melodic loop",
        "Seamless Ambience|3|5|Ambience Loop|8|0.45|0|1|0|0.4|0.1|0.3|0.95|Crossfaded seamless ambience loop",
        "Sweep Whoosh|8|6|Whoosh|2|0.75|0|1|0.1|0.6|0.2|0.5|0.6|Filtered sweep whoosh transition",
        "Cinematic Braam|2|7|Braam|2|0.85|0|1|0.1|0.6|0.2|0.5|0.5|Deep cinematic braam hit",
        "Glitch Stutter|9|8|Stutter|2|0.7|0|3|0.2|0.78|0.3|0.65|0.4|Rhythmic glitch stutter effect",
        "FX Lab Mangle|9|9|FX Lab|2|0.8|0|4|0.24|0.82|0.4|0.7|0.35|Experimental reverse/crush mangler",
    };
    juce::StringArray installed;
    for (const auto& preset : listed)
    {
        const auto& p = preset.params;
        // The fields must follow the column order given above the table. Floats go through
        // shortest() so that a row can say 0.7 and not the digits of its double.
        installed.add(juce::StringArray { preset.name, juce::String(preset.target), juce::String(p.targetVariant),
                                          preset.category, juce::String(p.bars), shortest(p.intensity),
                                          juce::String(p.styleIndex), juce::String(p.loopPattern), shortest(p.swing),
                                          shortest(p.density), shortest(p.ghostNotes), shortest(p.hatPerc),
                                          shortest(p.smoothness), preset.description }
                          .joinIntoString("|"));
    }
    // The install order is lost in the folder, so both sides are sorted. Joining them into one
    // text makes a failure show the differing rows.
    expected.sort(false);
    installed.sort(false);
    EXPECT_EQ(installed.joinIntoString("\n").toStdString(), expected.joinIntoString("\n").toStdString());
}

TEST(PresetStore, TheVersionMarkerDecidesWhetherTheFactoryFolderIsRewritten)
{
    test::ScopedUserFolders folders;
    const auto factory = factoryPresetFolder();
    // The folder must exist before the loop, which writes the marker and the other files straight
    // into it.
    ASSERT_TRUE(store.createPresetFolders());
    EXPECT_TRUE(userPresetFolder().isDirectory());
    const auto marker = factory.getChildFile(".factory_version");
    const auto foreign = factory.getChildFile("Mine.json");
    const auto notes = factory.getChildFile("notes.txt");
    // A rewrite happens when the marker is absent or older, or when no JSON file is there despite
    // a current marker. "10" guards the comparison: as text it sorts before "3" and would look
    // older, as a number it is newer and the folder stays as it is.
    const struct
    {
        const char* version; // nullptr: no marker
        bool withJson;
        bool rewritten;
    } cases[] {
        { nullptr, false, true }, { "2", true, true }, { "3", false, true }, { "3", true, false }, { "10", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version != nullptr ? c.version : "none");
        // Clears what the previous round left, since after a rewrite 27 files would be there and
        // `withJson` false would not hold.
        for (const auto& name : jsonFiles(factory))
            factory.getChildFile(name).deleteFile();
        marker.deleteFile();
        if (c.version != nullptr)
        {
            ASSERT_TRUE(marker.replaceWithText(c.version));
        }
        if (c.withJson)
        {
            ASSERT_TRUE(foreign.replaceWithText("{}"));
        }
        ASSERT_TRUE(notes.replaceWithText("kept"));

        ASSERT_TRUE(store.installFactoryPresets());
        // A rewrite removes the foreign JSON file too, so the count is 27 and not 28. Without a
        // rewrite Mine.json stays the only one.
        EXPECT_EQ(jsonFiles(factory).size(), c.rewritten ? 27 : 1);
        EXPECT_EQ(foreign.exists(), c.withJson && !c.rewritten);
        // The row with a null version is a rewritten one, so the null pointer is never chosen for
        // the comparison.
        EXPECT_EQ(marker.loadFileAsString(), c.rewritten ? "3" : c.version);
        // The rewrite clears JSON files only; other files in the folder survive it.
        EXPECT_TRUE(notes.existsAsFile());
    }
}

TEST(PresetStore, TheInstallNeverReachesOutsideItsFolder)
{
    test::ScopedUserFolders folders;
    const auto outside = folders.root().getChildFile("outside");
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(outside.getChildFile("precious.json").replaceWithText("{}"));

    // A link in the factory folder, and a factory folder that is a link, are never followed.
    const auto factory = factoryPresetFolder();
    ASSERT_TRUE(factory.createDirectory());
    // The call is made on the target, and the argument is the place of the link.
    ASSERT_TRUE(outside.getChildFile("precious.json").createSymbolicLink(factory.getChildFile("link.json"), true));
    ASSERT_TRUE(store.installFactoryPresets());
    EXPECT_TRUE(outside.getChildFile("precious.json").existsAsFile());
    // The link stays although its name ends in .json, whereas an ordinary foreign JSON file is
    // deleted by a rewrite.
    EXPECT_TRUE(factory.getChildFile("link.json").isSymbolicLink());

    // By default deleteRecursively does not follow links, so the file behind link.json survives
    // for the check below.
    ASSERT_TRUE(factory.deleteRecursively());
    ASSERT_TRUE(outside.createSymbolicLink(factory, true));
    // Now the factory folder itself is the link. The install has to fail, as clearing and filling
    // it would happen in `outside`.
    EXPECT_FALSE(store.installFactoryPresets());
    EXPECT_EQ(jsonFiles(outside), juce::StringArray({ "precious.json" }));

    // Without an application data folder there is nothing to install into.
    ::setenv("XDG_CONFIG_HOME", folders.root().getChildFile("missing/config").getFullPathName().toRawUTF8(), 1);
    // Two levels are missing here, "missing" and "config". A base folder whose parent exists is
    // created, as the racing test relies on, but a longer missing path is not built up.
    EXPECT_FALSE(store.createPresetFolders());
    EXPECT_FALSE(store.installFactoryPresets());
    EXPECT_TRUE(store.listAllPresets().empty());
    EXPECT_FALSE(store.saveUserPreset(userPreset("Mine")));
    EXPECT_FALSE(folders.root().getChildFile("missing").exists());
}

TEST(PresetStore, AFreshAccountGetsItsBaseFoldersAndAFileThereIsRefused)
{
    test::ScopedUserFolders folders;
    // The home folder exists, its .config and .cache do not yet.
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(store.createPresetFolders());
    ASSERT_TRUE(store.installFactoryPresets());
    EXPECT_EQ(store.listAllPresets().size(), 27u);
    // The loop below expects .cache besides .config, so a named lock is taken first. The returned
    // lock is released at the end of this statement.
    EXPECT_NE(acquireNamedLock(tempReviewLockName(), platform::LockFile::Wait::no), nullptr);
    for (const char* base : { ".config", ".cache" })
    {
        struct stat status {};
        ASSERT_EQ(::stat(folders.home().getChildFile(base).getFullPathName().toRawUTF8(), &status), 0) << base;
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // The folders are for their owner alone: 0700 gives no access to group and others.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << base;
    }

    const auto file = folders.root().getChildFile("config-file");
    ASSERT_TRUE(file.replaceWithText("not a folder"));
    ::setenv("XDG_CONFIG_HOME", file.getFullPathName().toRawUTF8(), 1);
    // A regular file in the place of the base folder must make the calls fail; it is neither
    // replaced nor written to.
    EXPECT_FALSE(store.createPresetFolders());
    EXPECT_FALSE(store.installFactoryPresets());
    EXPECT_EQ(file.loadFileAsString(), "not a folder");
}

TEST(PresetStore, InstallsRacingOnAFreshFolderEachSeeEveryPreset)
{
    // Eight processes (eight plug-in windows opening at once) install into a folder that does
    // not exist yet, released together; each must then list all 27.
    test::ScopedUserFolders folders;
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        // A new folder for each round, so that every round starts without any presets. The
        // variable is set before the fork, and the children inherit it.
        const auto config = folders.root().getChildFile("round" + juce::String(round));
        ::setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        // The gap grows with round % 4: in round 0 all eight start together, in round 3 child 7
        // waits 7 * 3 * 4000 microseconds, which is 84 ms.
        const auto listed = test::runInChildrenTogether(8, [round](int i) {
            // Started a little apart, as windows open: later ones find an install under way.
            ::usleep(static_cast<useconds_t>(i * (round % 4) * 4000));
            const bool installed = store.createPresetFolders() && store.installFactoryPresets();
            // The count travels as the exit code, which holds 0 to 255, so 27 fits. 0 stands for a
            // failed install, and a child killed by a signal gives at least 129, so neither passes
            // for 27.
            return installed ? static_cast<int>(store.listAllPresets().size()) : 0;
        });
        EXPECT_EQ(listed, std::vector<int>(8, 27));
        EXPECT_EQ(jsonFiles(factoryPresetFolder()).size(), 27);
    }
}

TEST(PresetStore, ListsFactoryThenUserPresetsInFolderOrder)
{
    test::ScopedUserFolders folders;
    ASSERT_TRUE(store.installFactoryPresets());
    // Puts a factory preset with another author on disk without touching the marker. The listing
    // has to correct the author when it reads the file.
    PresetEntry old = factoryPresets()[0];
    old.author = "Tessary";
    ASSERT_TRUE(factoryPresetFolder().getChildFile("Classic Riser 4bar.json").replaceWithText(store.writePresetJson(old)));
    for (const char* name : { "Zeta", "Alpha", "Mid" })
        ASSERT_TRUE(store.saveUserPreset(userPreset(name)));
    // The counterpart in the user folder: the same author name there belongs to the user and must
    // stay.
    auto tessaryUser = userPreset("Kept Author");
    tessaryUser.author = "Tessary";
    ASSERT_TRUE(store.saveUserPreset(tessaryUser));

    const auto listed = store.listAllPresetFiles();
    // 27 factory presets, the three from the loop and "Kept Author".
    ASSERT_EQ(listed.size(), 31u);
    juce::StringArray factoryNames, userNames;
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const auto& [entry, file] = listed[i];
        EXPECT_EQ(entry.isFactory, i < 27);
        EXPECT_EQ(file.getFileNameWithoutExtension(), entry.name);
        (i < 27 ? factoryNames : userNames).add(entry.name);
        if (entry.name == "Classic Riser 4bar" || entry.name == "Kept Author")
        {
            EXPECT_EQ(entry.author, entry.isFactory ? "Quellmarch" : "Tessary"); // renamed in the factory folder only
        }
    }
    // Compared unsorted, because the order within each folder is part of what is promised.
    EXPECT_EQ(factoryNames, listingOrder(factoryPresetFolder()));
    EXPECT_EQ(userNames, listingOrder(userPresetFolder()));
    EXPECT_EQ(store.listAllPresets().size(), 31u);
}

TEST(PresetStore, ScanningNamesDefectiveFilesAfterThemselves)
{
    test::ScopedUserFolders folders;
    const auto user = userPresetFolder();
    ASSERT_TRUE(user.createDirectory());
    ASSERT_TRUE(user.getChildFile("Broken.json").replaceWithText("{ not json"));
    ASSERT_TRUE(user.getChildFile("Empty.json").create());
    ASSERT_TRUE(user.getChildFile("Nested.json").createDirectory());
    ASSERT_TRUE(user.getChildFile("Bad Name.json").replaceWithText(R"({"name": "CON"})"));
    ASSERT_TRUE(user.getChildFile("readme.txt").replaceWithText(R"({"name": "txt"})"));
    // The byte ff is not valid UTF-8, so the path is built as a plain byte string and opened with
    // fopen instead of going through juce::File.
    const auto invalidUtf8 = user.getFullPathName().toStdString() + "/Odd \xff.json";
    std::FILE* odd = std::fopen(invalidUtf8.c_str(), "w");
    ASSERT_NE(odd, nullptr);
    std::fputs("[]", odd);
    std::fclose(odd);

    auto scanned = store.scanPresetFolder(user);
    // The three are Broken, Bad Name and the odd one. The empty file, the folder named like a
    // preset and the text file give no entry.
    ASSERT_EQ(scanned.size(), 3u);
    juce::StringArray names;
    for (const auto& preset : scanned)
    {
        names.add(preset.name);
        // Apart from its name each entry must equal a default one, so nothing of a defective file
        // may leak through.
        EXPECT_EQ(store.writePresetJson(preset), store.writePresetJson([&] {
            PresetEntry named;
            named.name = preset.name;
            return named;
        }()));
    }
    names.sort(false);
    // The file is valid JSON, but "CON" is not accepted as a preset name, so the file name takes
    // its place.
    EXPECT_EQ(names[0], "Bad Name");
    EXPECT_EQ(names[1], "Broken");
    // Only the start is compared; how the invalid byte is shown is left open.
    EXPECT_TRUE(names[2].startsWith("Odd "));
    EXPECT_TRUE(store.scanPresetFolder(juce::File()).empty());
    EXPECT_TRUE(store.scanPresetFolder(user.getChildFile("missing")).empty());
}

TEST(PresetStore, SavingNeverOverwrites)
{
    test::ScopedUserFolders folders;
    const auto file = userPresetFolder().getChildFile("Mine.json");
    ASSERT_TRUE(store.saveUserPreset(userPreset("Mine")));
    const auto saved = file.loadFileAsString();
    EXPECT_TRUE(saved.contains("\r\n"));
    // The file has CRLF line ends and the writer gives LF, so the saved text is read and written
    // again before the comparison.
    EXPECT_EQ(store.writePresetJson(store.readPresetJson(saved)), store.writePresetJson(userPreset("Mine")));

    auto other = userPreset("Mine");
    // The content differs from the saved one, so that an overwrite would be visible in the file.
    other.params.swing = 0.9f;
    EXPECT_FALSE(store.saveUserPreset(other));
    EXPECT_EQ(file.loadFileAsString(), saved);

    // A reserved device name, a path separator, no name at all, a leading space and a trailing
    // dot.
    for (const char* name : { "CON", "a/b", "", " padded", "dot." })
        EXPECT_FALSE(store.saveUserPreset(userPreset(name))) << name;
    auto outOfRange = userPreset("Out Of Range");
    // bars starts at 1 and advanced values lie within 0 to 1. The reader would turn such a file
    // into the default entry, so saving refuses it beforehand.
    outOfRange.params.bars = 0;
    EXPECT_FALSE(store.saveUserPreset(outOfRange));
    auto badAdvanced = userPreset("Bad Advanced");
    badAdvanced.advancedParams[3] = 7.0f;
    EXPECT_FALSE(store.saveUserPreset(badAdvanced));
    EXPECT_EQ(jsonFiles(userPresetFolder()), juce::StringArray({ "Mine.json" }));

    // Two windows saving the same name at once: exactly one file, never overwritten.
    std::atomic<int> saves { 0 };
    std::vector<std::thread> savers;
    for (int i = 0; i < 8; ++i)
        savers.emplace_back([&, i] {
            auto preset = userPreset("Race");
            // Each thread saves a different seed, so the eight presets do not have the same
            // content.
            preset.params.seed = i;
            saves += store.saveUserPreset(preset) ? 1 : 0;
        });
    // All threads must have ended before the counter and the folder are looked at.
    for (auto& saver : savers)
        saver.join();
    EXPECT_EQ(saves.load(), 1);
    EXPECT_EQ(jsonFiles(userPresetFolder()), juce::StringArray({ "Mine.json", "Race.json" }));
    // folderEntries also lists hidden files and other endings, which jsonFiles would pass over.
    EXPECT_EQ(test::folderEntries(userPresetFolder()).size(), 2); // no temporary file left behind
}
