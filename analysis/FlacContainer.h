#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The FLAC metadata read before the framework's FLAC decoder sees a file. That decoder answers
// a stream that ends early with silence up to the length its stream info states, so a file of a
// few bytes that claims millions of samples would "decode" (slowly) into silence; what the
// stream info states is checked against the bytes that are there instead.
namespace orvo::flac
{
struct FlacLayout
{
    int maxBlockSize = 0; // largest block of samples in a frame, as stated (0 if unstated)
    int channels = 0;
    uint64_t totalSamples = 0; // per channel; 0 when unstated
    uint64_t framesStart = 0;  // the first byte after the last metadata block
};

/** Reads the stream info block at `start` (where "fLaC" stands) and walks the metadata blocks
    after it to where the frames begin, which may lie beyond the end of a cut file. Nothing when
    no stream info block comes first. */
std::optional<FlacLayout> readFlacLayout(juce::InputStream& in, juce::int64 start);

/** The fewest bytes that frames holding the stated samples can take: each frame holds at most
    maxBlockSize samples and takes at least 8 + channels bytes (a 6-byte header, one byte per
    subframe, the 2-byte check). */
uint64_t leastFrameBytes(const FlacLayout& layout);
} // namespace orvo::flac
