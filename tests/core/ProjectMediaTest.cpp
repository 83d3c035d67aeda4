/*
 * Checks how a processor guards its project media against stale writers and how applying a record
 * resets its working state. A snapshot holds the media pointer with a generation and a revision,
 * and a commit is accepted while both still match. A commit moves the generation on, while a
 * replacement through setProjectMedia moves both, so a slow job that took its snapshot earlier
 * cannot overwrite newer media. Applying fills the processor's own fields and leaves the published
 * media alone.
 */
#include "core/TessaryProcessor.h"

#include <gtest/gtest.h>

using namespace orvo;

namespace
{
// The name is what tells one record from another in the checks. It is set before the pointer
// becomes const, since a published record is read-only.
std::shared_ptr<const ProjectMedia> namedMedia(const char* name)
{
    auto media = std::make_shared<ProjectMedia>();
    media->sourceName = name;
    return media;
}
} // namespace

TEST(ProjectMediaOperations, CommitNeedsTheSnapshotsMediaGenerationAndRevision)
{
    TessaryProcessor p;
    const auto initial = p.snapshotProjectMedia();
    EXPECT_NE(initial.media, nullptr);

    EXPECT_FALSE(p.commitProjectMediaIfUnchanged(initial, nullptr)) << "a null media is refused";
    EXPECT_EQ(p.getProjectMedia(), initial.media);

    ASSERT_TRUE(p.commitProjectMediaIfUnchanged(initial, namedMedia("first")));
    EXPECT_EQ(p.getProjectMedia()->sourceName, "first");
    EXPECT_EQ(p.mediaRevision.load(), initial.revision) << "a commit is not a revision";

    // A snapshot taken before another commit is stale: its generation changed.
    EXPECT_FALSE(p.commitProjectMediaIfUnchanged(initial, namedMedia("late")));
    EXPECT_EQ(p.getProjectMedia()->sourceName, "first");

    // A snapshot taken before a replacement by the processor is stale even when the same
    // pointer is put back: the revision changed.
    const auto beforeLoad = p.snapshotProjectMedia();
    p.setProjectMedia(beforeLoad.media);
    EXPECT_EQ(p.getProjectMedia(), beforeLoad.media);
    EXPECT_EQ(p.mediaRevision.load(), beforeLoad.revision + 1);
    EXPECT_FALSE(p.commitProjectMediaIfUnchanged(beforeLoad, namedMedia("stale")));

    const auto fresh = p.snapshotProjectMedia();
    // The replacement raised the generation by exactly one, and the refused commit before this
    // snapshot added nothing.
    EXPECT_EQ(fresh.generation, beforeLoad.generation + 1);
    EXPECT_TRUE(p.commitProjectMediaIfUnchanged(fresh, namedMedia("second")));
}

TEST(ProjectMediaOperations, ApplyWithoutSourceResetsTheRecordsAndStartsNothing)
{
    TessaryProcessor p;
    // Each field starts away from its reset value, so a reset that skipped one would show below.
    p.sourceBuffer.setSize(1, 100);
    p.sourceName = "old.wav";
    p.lastError = "something failed";
    p.analysis.rootNote = 60;
    p.classification.bestClass = 2;
    p.sourceDna.tonality = 0.9f;
    p.isAnalyzing = true;
    auto media = std::make_shared<ProjectMedia>();
    media->sourceName = "restored";
    media->sourceSampleRate = 96000.0;
    const auto generation = p.analysisGeneration.load();

    p.applyProjectMedia(media);
    EXPECT_EQ(p.sourceBuffer.getNumSamples(), 0);
    EXPECT_EQ(p.sourceName, "restored");
    EXPECT_TRUE(p.lastError.isEmpty());
    EXPECT_EQ(p.analysis.rootNote, -1);
    // The rate comes from the record's sourceSampleRate even though the record has no source
    // audio.
    EXPECT_EQ(p.analysis.sampleRate, 96000.0);
    EXPECT_EQ(p.classification.bestClass, 10);
    EXPECT_EQ(p.sourceDna.tonality, 0.5f);
    EXPECT_FALSE(p.isAnalyzing.load());
    EXPECT_EQ(p.analysisGeneration.load(), generation) << "no analysis without a source";
    EXPECT_EQ(p.getProjectMedia()->sourceName, "") << "apply publishes nothing";
}
