/*
 * Pins the exact names and paths that the file name and user folder functions return. The name
 * tests run tables of cases, and sanitised and rendered names are also put through
 * isValidFileName, so a stricter rule there can fail all three tests. The folder tests steer the
 * functions through environment variables, which belong to the whole process. They change them, or
 * the folders on disk, in the middle of a test and ask again, so the functions must look anew on
 * each call and not keep their first answer.
 */
#include "files/FileNames.h"
#include "files/UserFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

// The name rules every written file passes, the names of rendered results, and where the
// per-user folders are (and that no folder is made up when the user's folders are unusable).
using namespace orvo;

namespace
{
// The count is in repeated texts, not bytes: 120 of a two-byte character make 240 bytes but 120
// characters.
juce::String repeated(const char* utf8, int times)
{
    return juce::String::repeatedString(juce::String::fromUTF8(utf8), times);
}

// A juce::String made straight from a char pointer expects plain ASCII, so texts with higher bytes
// have to come through here.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}
} // namespace

// Device names are refused in upper or lower case and with an extension, judged by the part before
// the first dot: "Con.tar.gz" fails. That part has to match as a whole, so "CONSOLE" and "com10"
// pass. The length limit is 120 characters whatever their size in bytes: 120 four-byte characters
// pass, 121 of one byte fail.
TEST(FileNames, ValidityFollowsTheStrictestFileSystem)
{
    const struct
    {
        juce::String name;
        bool valid;
    } cases[] {
        { "take", true },           { "CON", false },           { "con.txt", false },
        { "Con.tar.gz", false },    { "CONIN$", false },        { "conout$.wav", false },
        { "lpt1", false },          { "COM9.wav", false },      { utf8("COM\xc2\xb9"), false },
        { utf8("lpt\xc2\xb3"), false }, { "COM0", true },       { "CONSOLE", true },
        { "com10", true },          { "NUL.", false },          { "aux_file", true },
        { " take", false },         { "take ", false },         { "take.", false },
        { "ta\tke", false },        { ".", false },             { "..", false },
        { "", false },              { "a<b", false },           { "a>b", false },
        { "a:b", false },           { "a\"b", false },          { "a/b", false },
        { "a\\b", false },          { "a|b", false },           { "a?b", false },
        { "a*b", false },           { utf8("a\x1f"), false },    { utf8("take\xc2\xa0"), false },
        { repeated("a", 120), true }, { repeated("a", 121), false },
        { repeated("\xc3\xa9", 120), true }, { repeated("\xe9\x9f\xb3", 121), false },
        { repeated("\xf0\x9f\x8e\xb5", 120), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name;
}

// A forbidden printable character becomes one underscore, and spaces and dots at the end go, but
// an empty text, a device name or a control character gives up the whole text for the fallback
// name. Long names are cut to 110 characters, ten below the limit. In the case of 108 letters and
// ". ..", 112 characters in all, a cut at 110 would still end in a dot and a space, so these must
// go too and 108 remain.
TEST(FileNames, SanitiserAlwaysGivesAValidName)
{
    const struct
    {
        juce::String text;
        juce::String expected;
    } cases[] {
        { "a<b>c", "a_b_c" },
        { "take...", "take" },
        { "  take  ", "take" },
        { "x/y\\z:w", "x_y_z_w" },
        { "", "Orvo_Export" },
        { "CON", "Orvo_Export" },
        { utf8("bad\x01name"), "Orvo_Export" },
        { repeated("a", 200), repeated("a", 110) },
        { repeated("a", 108) + ". ..", repeated("a", 108) },
        { repeated("\xe9\x9f\xb3", 115), repeated("\xe9\x9f\xb3", 110) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sanitiseExportName(c.text), c.expected) << c.text;
        EXPECT_TRUE(isValidFileName(sanitiseExportName(c.text)));
    }
}

// The tempo is rounded, 127.6 to 128 and 90.5 to 91, and NaN gives 128. The seed leaves its last
// four digits without sign or leading zeros: -123456 gives 3456 and 10000 gives 0. The smallest
// 32-bit seed has no positive counterpart in 32 bits, yet must give 3648. Variants 0 and 11 fall
// back to the name of the target, and an empty root leaves its part out.
TEST(FileNames, RenderFileNames)
{
    const auto recipe = [](int variant, float bpm, int bars, int seed) {
        PipelineParams p;
        p.targetVariant = variant;
        p.bpm = bpm;
        p.bars = bars;
        p.seed = seed;
        return p;
    };
    const struct
    {
        // A plain int, so that 42, which is no known target, can be passed as well.
        int target;
        PipelineParams params;
        const char* root;
        const char* expected;
    } cases[] {
        { DrumLoop, recipe(1, 127.6f, 4, -123456), "G#", "DrumLoop_128bpm_Gs_4bars_3456.wav" },
        { Riser, recipe(0, 128.0f, 4, 42), "", "Riser_128bpm_4bars_42.wav" },
        { Riser, recipe(0, 128.0f, 4, 10000), "", "Riser_128bpm_4bars_0.wav" },
        { Riser, recipe(0, 128.0f, 4, -42), "", "Riser_128bpm_4bars_42.wav" },
        { Riser, recipe(0, 128.0f, 4, std::numeric_limits<int32_t>::min()), "", "Riser_128bpm_4bars_3648.wav" },
        { BassLoop, recipe(3, 120.0f, 8, 7), "F#3", "BassLoop_120bpm_Fs3_8bars_7.wav" },
        { DrumLoop, recipe(0, 90.5f, 2, 1), "", "Drum Loop_91bpm_2bars_1.wav" },
        { DrumLoop, recipe(11, 90.0f, 2, 1), "", "Drum Loop_90bpm_2bars_1.wav" },
        { Impact, recipe(7, 100.0f, 1, 5), "", "Braam_100bpm_1bars_5.wav" },
        { Stutter, recipe(9, 100.0f, 1, 5), "", "FXLab_100bpm_1bars_5.wav" },
        { Whoosh, recipe(10, 100.0f, 1, 5), "", "ReverseSwell_100bpm_1bars_5.wav" },
        { Atmosphere, recipe(5, 100.0f, 1, 5), "A", "AmbienceLoop_100bpm_A_1bars_5.wav" },
        { Riser, recipe(0, std::numeric_limits<float>::quiet_NaN(), 4, 42), "", "Riser_128bpm_4bars_42.wav" },
        { 42, recipe(0, 128.0f, 4, 42), "", "Unknown_128bpm_4bars_42.wav" },
        { Riser, recipe(0, 128.0f, 4, 42), "C:/x", "Riser_128bpm_C__x_4bars_42.wav" },
    };
    for (const auto& c : cases)
    {
        const auto name = makeRenderFileName(c.target, c.params, utf8(c.root));
        EXPECT_EQ(name, juce::String(c.expected));
        EXPECT_TRUE(isValidFileName(name));
    }
    // After a name ending in 42 the number needs the underscore, since 422 would read as another
    // seed; after "Best" it follows directly.
    EXPECT_EQ(numberedFileName("DrumLoop_128bpm_4bars_42", 2, ".wav"), "DrumLoop_128bpm_4bars_42_2.wav");
    EXPECT_EQ(numberedFileName("DrumLoop_A_Best", 3, ".wav"), "DrumLoop_A_Best3.wav");
}

TEST(UserFolders, FollowTheUsersConfigAndCacheFolders)
{
    test::ScopedUserFolders folders;
    const auto data = folders.config().getChildFile("QUELLMARCH").getChildFile("Orvo");
    EXPECT_EQ(getUserDataFile("Orvo"), data);
    EXPECT_EQ(getUserDataFile("Orvo", "sub"), data.getChildFile("sub"));
    EXPECT_EQ(getUserDataFile("Shared").getFileName(), "Shared");
    EXPECT_EQ(presetRootFolder(), data);
    EXPECT_EQ(factoryPresetFolder(), data.getChildFile("presets").getChildFile("factory"));
    EXPECT_EQ(userPresetFolder(), data.getChildFile("presets").getChildFile("user"));
    // The first folder is spelled differently below the cache than below the config folder, which
    // matters where the file system tells upper from lower case.
    EXPECT_EQ(tempRenderRoot(), folders.cache().getChildFile("Quellmarch/Orvo/rendered"));
    EXPECT_FALSE(folders.cache().exists()); // finding a folder creates nothing

    // An earlier installation's folder keeps its presets.
    const auto legacy = folders.config().getChildFile("Tessary");
    // Merely having this folder on disk moves the presets: the same call gave another root a few
    // lines above.
    ASSERT_TRUE(legacy.createDirectory());
    EXPECT_EQ(presetRootFolder(), legacy);
    EXPECT_EQ(userPresetFolder(), legacy.getChildFile("presets/user"));

    // Relative settings are not folders: the fallbacks below the home folder apply.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("XDG_CACHE_HOME", "", 1);
    // createDirectory also makes missing parents, so the fallback config folder exists whether or
    // not the home folder did.
    ASSERT_TRUE(folders.home().getChildFile(".config").createDirectory());
    EXPECT_EQ(getUserDataFile("Orvo"), folders.home().getChildFile(".config/QUELLMARCH/Orvo"));
    EXPECT_EQ(tempRenderRoot(), folders.home().getChildFile(".cache/Quellmarch/Orvo/rendered"));
}

TEST(UserFolders, AnUnusableApplicationDataFolderGivesNoFolders)
{
    test::ScopedUserFolders folders;
    ASSERT_TRUE(folders.root().getChildFile("file").replaceWithText("x"));
    // Missing with its parent: a base folder that the first write makes. A file, or a folder
    // whose parent is missing too, is no base folder at all.
    for (const char* unusable : { "missing/config", "file" })
    {
        SCOPED_TRACE(unusable);
        ::setenv("XDG_CONFIG_HOME", folders.root().getChildFile(unusable).getFullPathName().toRawUTF8(), 1);
        // An empty path stands for "no folder", and it has to carry through to the preset folders
        // derived from the base.
        for (const auto& folder :
             { getUserDataFile("Orvo"), presetRootFolder(), factoryPresetFolder(), userPresetFolder() })
            EXPECT_TRUE(folder.getFullPathName().isEmpty()) << folder.getFullPathName();
        EXPECT_FALSE(openUserFolder(factoryPresetFolder(), true).isOpen());
    }
    // Appending the preset folders to an empty base would give this path at the root of the disk.
    // It is refused too, and the next check shows that nothing was made there.
    EXPECT_FALSE(openUserFolder(juce::File("/presets/factory"), true).isOpen());
    EXPECT_FALSE(juce::File("/presets").exists());
    EXPECT_FALSE(folders.root().getChildFile("missing").exists());
    EXPECT_TRUE(folders.root().getChildFile("file").existsAsFile());

    ::setenv("XDG_CONFIG_HOME", folders.root().getChildFile("fresh").getFullPathName().toRawUTF8(), 1);
    // This base folder does not exist either, but its parent does, and that is enough for it to be
    // accepted.
    EXPECT_EQ(getUserDataFile("Orvo"), folders.root().getChildFile("fresh/QUELLMARCH/Orvo"));
    EXPECT_FALSE(folders.root().getChildFile("fresh").exists()); // finding it still creates nothing
}
