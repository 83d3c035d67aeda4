#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The AIFF/AIFC chunk walk that runs before the framework's AIFF decoder sees a file. It bounds
// every chunk by the file and refuses the metadata that the decoder would spend seconds on: a
// marker or comment count that cannot fit in its chunk, or a second chunk of a kind that a file
// holds at most once.
namespace orvo::aiff
{
struct AiffLayout
{
    bool hasSound = false;
    uint64_t soundBytes = 0; // sample bytes of the SSND chunk, after its offset
};

/** Walks the whole stream from its start; nothing when it is not a well-formed AIFF or AIFC. */
std::optional<AiffLayout> walkAiffChunks(juce::InputStream& in);
} // namespace orvo::aiff
