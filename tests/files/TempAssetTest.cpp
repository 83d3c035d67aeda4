/*
 * Runs ExportManager and TempAssetCache against real files on disk and checks names, inodes, modes
 * and survivors. An exporter owns an instance folder and its lock for as long as it lives:
 * prepareTempAsset puts WAV files there, markHandedOff exempts one from deletion, and
 * discardTempAsset or the exporter's destructor removes the others. TempAssetCache works on top of
 * an exporter and reports through a callback, so its test pumps messages until a completion
 * arrives. Tests that create an exporter create ScopedUserFolders first, so the exporter is
 * destroyed before the folders object.
 */
#include "FileTestSupport.h"

#include "files/ExportManager.h"
#include "files/TempAssetCache.h"
#include "files/TempInstances.h"
#include "files/UserFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// Temporary drag files: written into the instance's private folder, reused only for the same
// audio in the same format while the bytes are unchanged, kept once handed to the host and
// deleted otherwise; the cache prepares only the latest request; every instance holds its own
// lock.
using namespace orvo;

namespace
{
PipelineParams drumLoopRecipe()
{
    // Only the variant is set. The other fields keep the defaults of PipelineParams, so a changed
    // default can alter the file names spelled out in these tests.
    PipelineParams params;
    params.targetVariant = VariantDrumLoop;
    return params;
}

juce::File prepare(ExportManager& exporter, const juce::AudioBuffer<float>& audio, double rate = 48000.0,
                   const PipelineParams& params = drumLoopRecipe())
{
    return exporter.prepareTempAsset(audio, rate, DrumLoop, params, "");
}

// Uses lstat, so a link is described itself and not its target. Zero means the call failed; two
// missing files would therefore compare equal, so use it on files known to exist.
ino_t inodeOf(const juce::File& file)
{
    struct stat status {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_ino : 0;
}

unsigned modeOf(const juce::File& file)
{
    struct stat status {};
    // The mask drops the file type bits and keeps the permissions. A failed call gives 0, which
    // cannot pass for the expected 0700.
    return ::lstat(file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_mode & 0777u : 0u;
}

int wavCount(const juce::File& folder)
{
    return folder.getNumberOfChildFiles(juce::File::findFiles, "*.wav");
}
} // namespace

TEST(TempAssets, HandedFilesAreReusedOnlyForTheSameAudioFormatAndBytes)
{
    test::ScopedUserFolders folders;
    ExportManager exporter;
    const auto audio = test::makeNoise(2000, 2, 11);
    const auto first = prepare(exporter, audio);
    ASSERT_EQ(first, exporter.instanceFolder().getChildFile("DrumLoop_128bpm_4bars_42.wav"));
    EXPECT_TRUE(isValidWavFile(first));
    for (const auto& folder : { folders.cache(), exporter.instanceFolder() })
        EXPECT_EQ(modeOf(folder), 0700u) << folder.getFullPathName();

    exporter.markHandedOff(first);
    EXPECT_EQ(exporter.getLastFile(), first);
    // The review of old temporary files goes by modification time, so a handed file must carry a
    // recent one. The 5000 ms leave room for a slow run.
    EXPECT_NEAR(static_cast<double>(first.getLastModificationTime().toMilliseconds()),
                static_cast<double>(juce::Time::currentTimeMillis()), 5000.0);
    // The path alone would not reveal a new file moved into the same place; a changed inode would.
    const auto writtenInode = inodeOf(first);
    EXPECT_EQ(prepare(exporter, audio), first);
    EXPECT_EQ(inodeOf(first), writtenInode); // nothing was written again

    // Anything else gets its own file beside the handed one.
    auto changedSample = audio;
    // The last sample of the second channel: a comparison of only the length, the first channel or
    // the beginning would take this for the same audio.
    changedSample.setSample(1, 1999, 0.125f);
    const auto otherSample = prepare(exporter, changedSample);
    EXPECT_EQ(otherSample.getFileName(), "DrumLoop_128bpm_4bars_42_2.wav");
    const auto otherRate = prepare(exporter, audio, 44100.0);
    EXPECT_EQ(otherRate.getFileName(), "DrumLoop_128bpm_4bars_42_3.wav");
    ASSERT_TRUE(exporter.setFormat(16, 48000.0).isEmpty());
    const auto otherFormat = prepare(exporter, audio);
    EXPECT_EQ(otherFormat.getFileName(), "DrumLoop_128bpm_4bars_42_4.wav");
    for (const auto& file : { otherSample, otherRate, otherFormat })
        EXPECT_TRUE(isValidWavFile(file));
    // Leaves the 16-bit 48000 Hz format before the next step. Otherwise otherFormat would match
    // the request and be reused, and the changed bytes of the first file would not be what is
    // tested.
    ASSERT_TRUE(exporter.setFormat(24, 44100.0).isEmpty());

    // The host changed the handed file: the same audio is written anew, the changed file stays.
    ASSERT_TRUE(first.replaceWithData("RIFF....changed by the host", 27));
    const auto rewritten = prepare(exporter, audio);
    EXPECT_NE(rewritten, first);
    EXPECT_TRUE(isValidWavFile(rewritten));
    // The replacement text is 27 bytes long, so this size shows that the rewrite did not touch the
    // host's version.
    EXPECT_EQ(first.getSize(), 27);
}

TEST(TempAssets, UnhandedFilesGoHandedFilesOutliveTheirInstance)
{
    test::ScopedUserFolders folders;
    // Declared outside the block because the paths are checked after the exporter's destructor has
    // done its cleanup.
    juce::File handed, unhanded, instance;
    {
        ExportManager exporter;
        instance = exporter.instanceFolder();
        // The last makeNoise argument differs in these three calls to get different audio. Equal
        // audio would be reused, and the three variables would name one file.
        handed = prepare(exporter, test::makeNoise(500, 1, 1));
        unhanded = prepare(exporter, test::makeNoise(500, 1, 2));
        const auto discarded = prepare(exporter, test::makeNoise(500, 1, 3));
        exporter.markHandedOff(handed);

        EXPECT_TRUE(exporter.discardTempAsset(discarded));
        EXPECT_FALSE(discarded.exists());
        EXPECT_FALSE(exporter.discardTempAsset(handed));
        EXPECT_TRUE(handed.existsAsFile());
        // True means that no such file remains, so a path in the instance folder that was never
        // written counts as discarded. False means that the file was kept.
        EXPECT_TRUE(exporter.discardTempAsset(instance.getChildFile("never-written.wav")));
        EXPECT_FALSE(exporter.discardTempAsset(test::gmRockKit("Kick-Hard.wav"))); // not ours: untouched
        EXPECT_EQ(exporter.getTempAssets().size(), 2u);
    }
    EXPECT_TRUE(handed.existsAsFile());
    EXPECT_FALSE(unhanded.exists());
    EXPECT_TRUE(instance.isDirectory()); // it still holds the handed file

    {
        ExportManager exporter;
        instance = exporter.instanceFolder();
        prepare(exporter, test::makeNoise(500, 1, 4));
        EXPECT_EQ(wavCount(instance), 1);
    }
    EXPECT_FALSE(instance.exists()); // emptied and removed
}

TEST(TempAssets, EveryInstanceHoldsItsOwnLock)
{
    test::ScopedUserFolders folders;
    juce::String firstId;
    {
        ExportManager first, second;
        firstId = first.getInstanceId();
        EXPECT_NE(firstId, second.getInstanceId());
        for (const auto* exporter : { &first, &second })
        {
            EXPECT_TRUE(isInstanceId(exporter->getInstanceId()));
            EXPECT_TRUE(exporter->holdsInstanceLock());
            EXPECT_TRUE(isInstanceActive(exporter->getInstanceId()));
            // Busy for anyone else, in this process too.
            EXPECT_EQ(acquireNamedLock(tempInstanceLockName(exporter->getInstanceId()), platform::LockFile::Wait::no),
                      nullptr);
        }
    }
    EXPECT_FALSE(isInstanceActive(firstId));
    // The acquired lock is a temporary that is released at the end of this statement, before the
    // lock folder is listed.
    EXPECT_NE(acquireNamedLock(tempInstanceLockName(firstId), platform::LockFile::Wait::no), nullptr);
    EXPECT_EQ(test::folderEntries(tempLockFolder()), juce::StringArray()); // lock files do not pile up

    // Broken ids: empty, a path climbing out of the folder, capital letters, 31 characters and 33
    // characters. They give an empty lock name, and an empty name gives no lock.
    for (const char* notAnId : { "", "../../x", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                                 "0123456789abcdef0123456789abcdef0" })
    {
        EXPECT_TRUE(tempInstanceLockName(notAnId).isEmpty()) << notAnId;
        EXPECT_EQ(acquireNamedLock(tempInstanceLockName(notAnId), platform::LockFile::Wait::no), nullptr);
    }
}

TEST(TempAssets, WithoutACacheFolderOnlyExportsWork)
{
    test::ScopedUserFolders folders;
    // A plain file in this place makes creating folders below it fail whatever the user's
    // permissions. It must be there before the exporter is constructed, since the lock is already
    // checked right after that.
    ASSERT_TRUE(folders.cache().replaceWithText("a file where the cache folder belongs"));
    ExportManager exporter;
    EXPECT_FALSE(exporter.holdsInstanceLock());
    EXPECT_EQ(prepare(exporter, test::makeNoise(500, 1, 1)), juce::File());
    // An export goes to a path chosen by the caller, so it does not depend on the cache folder.
    EXPECT_NE(exporter.writeExportFile(folders.root().getChildFile("take"), test::makeNoise(500, 1, 1), 48000.0),
              juce::File());
}

TEST(TempAssetCache, OnlyTheLatestRequestCompletes)
{
    test::ScopedUserFolders folders;
    // Held by pointer so that the test can end the exporter at a chosen moment, after the cache
    // that refers to it.
    auto exporter = std::make_unique<ExportManager>();
    const auto instance = exporter->instanceFolder();
    juce::File handed;
    {
        TempAssetCache cache(*exporter);
        // Declared after the cache and therefore destroyed before it, while the callbacks hold a
        // reference to it. This relies on the cache running no callback during its destruction.
        std::vector<std::pair<int, TempAssetCache::State>> completions;
        const auto request = [&](int id, juce::AudioBuffer<float> audio) {
            cache.prepare(std::make_shared<const juce::AudioBuffer<float>>(std::move(audio)), 48000.0, DrumLoop,
                          drumLoopRecipe(), "",
                          [&completions, id](TempAssetCache::State state, juce::File) { completions.push_back({ id, state }); });
        };
        request(1, test::makeNoise(4000, 2, 1));
        request(2, test::makeNoise(4000, 2, 2));
        ASSERT_TRUE(test::pumpUntil([&] { return !completions.empty(); }));
        // Pumps on after the first completion, so that a late one from request 1 would show up in
        // the count.
        test::pumpMessages(50);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0], std::make_pair(2, TempAssetCache::State::ready));
        EXPECT_EQ(cache.getState(), TempAssetCache::State::ready);
        EXPECT_TRUE(isValidWavFile(cache.getCurrentFile()));
        EXPECT_EQ(wavCount(instance), 1); // the first file, if written, went with the second request

        // An unhanded file is replaced by the next request; the same audio comes back under the same name.
        const auto previous = cache.getCurrentFile();
        request(3, test::makeNoise(4000, 2, 2));
        ASSERT_TRUE(test::pumpUntil([&] { return completions.size() == 2; }));
        EXPECT_EQ(cache.getCurrentFile(), previous);

        handed = cache.getCurrentFile();
        exporter->markHandedOff(handed);
        cache.reset();
        EXPECT_EQ(cache.getState(), TempAssetCache::State::idle);
        request(4, test::makeNoise(4000, 2, 4));
        ASSERT_TRUE(test::pumpUntil([&] { return completions.size() == 3; }));
        cache.reset();
        // Polled because the deletion need not be finished when reset returns. The one file left
        // is the handed one.
        EXPECT_TRUE(test::pumpUntil([&] { return wavCount(instance) == 1; })); // the unhanded one went
        EXPECT_TRUE(handed.existsAsFile());

        // The instance folder removed from outside is made again.
        ASSERT_TRUE(instance.deleteRecursively());
        request(5, test::makeNoise(4000, 2, 5));
        ASSERT_TRUE(test::pumpUntil([&] { return completions.size() == 4; }));
        EXPECT_EQ(completions.back(), std::make_pair(5, TempAssetCache::State::ready));
        EXPECT_EQ(cache.getCurrentFile().getParentDirectory(), instance);

        // Empty audio still completes, with failed, so a caller waiting for its callback is not
        // left hanging.
        request(6, juce::AudioBuffer<float>());
        ASSERT_TRUE(test::pumpUntil([&] { return completions.size() == 5; }));
        EXPECT_EQ(completions.back(), std::make_pair(6, TempAssetCache::State::failed));
        request(7, test::makeNoise(4000, 2, 7));
    } // the cache goes while request 7 may still be queued or running; its completion never runs
    // Lets messages already posted run while the exporter still exists.
    test::pumpMessages(50);
    exporter.reset();
    EXPECT_FALSE(instance.exists()); // whatever the dropped jobs left went with the exporter
}

TEST(TempAssetCache, DragsOnlyAnEnabledValidFile)
{
    test::TempDir tmp;
    test::writeFloatWav(tmp.file("ok.wav"), test::makeNoise(100, 1, 1), 44100.0);
    ASSERT_TRUE(tmp.file("tiny.wav").replaceWithData("RIFF", 4));
    juce::File dragged;
    // Each call breaks one condition only: first a valid file with dragging disabled, then
    // dragging enabled with a 4-byte file that is no WAV. A refusal must leave dragged unset.
    EXPECT_FALSE(startExternalFileDrag(dragged, tmp.file("ok.wav"), false, nullptr));
    EXPECT_FALSE(startExternalFileDrag(dragged, tmp.file("tiny.wav"), true, nullptr));
    EXPECT_EQ(dragged, juce::File());
}
