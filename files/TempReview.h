#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Clean-up of temporary drag files across all plug-in instances of the user. Files handed to a
// host are never deleted by the instance that wrote them, and a crashed instance leaves its
// files behind; at most every 30 days the editor lists the WAV files of instance folders that
// no live instance owns and that are at least 30 days old, and deletes them once the user
// agrees. Times are milliseconds since 1970, passed in by the caller.
namespace orvo
{
/** 30 days in milliseconds: the age from which a temporary file may be purged. */
constexpr int64_t tempFileAgeLimitMs = 2592000000;

/** Where the time of the last review is kept: "temp-review.txt" in <application
    data>/Quellmarch/Orvo when a file of that name exists there, else in getUserDataFile("Orvo");
    empty without an application data folder. */
juce::File tempReviewFile();

/** True when forced, or when the last review lies at least 30 days back; every true answer,
    and a missing, unreadable or future review time, records nowMs as the new review time. So
    the first call only starts the clock. False, with nothing read or written, while another
    instance holds the review lock or without an application data folder. */
bool isTempReviewDue(int64_t nowMs, bool forced);

/** The WAV files, at least 30 days old, of the instance folders that no live instance owns. */
juce::Array<juce::File> collectOldTempFiles(int64_t nowMs);

/** Deletes the files of the list that are still purgeable, each checked again under its
    instance's lock at the moment of deletion, and removes instance folders left empty.
    Returns how many files were deleted. */
int purgeTempFiles(const juce::Array<juce::File>& files, int64_t nowMs);

/** A regular ".wav" file (any case), at least 30 days old, directly inside a folder named by
    an instance id directly inside the temporary-render root, reached without any link. */
bool isPurgeableTempFile(const juce::File& file, int64_t nowMs);
} // namespace orvo
