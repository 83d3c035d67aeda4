#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The RIFF/RF64 WAVE chunk walk shared by the loader's container check, its WAV decoder stage and
// the 64-bit float WAV reader. Sizes are unsigned 64-bit and every comparison is made against the
// bytes that are left, so no size can wrap, move the walk backwards or make it loop.
namespace orvo::wav
{
/** A chunk id as read little-endian from its four characters. */
constexpr uint32_t chunkId(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0]))
           | static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(name[3])) << 24;
}

uint16_t readLittleEndianUInt16(juce::InputStream& in);
uint64_t readLittleEndianUInt64(juce::InputStream& in);

/** The first twelve bytes: id, size and form. */
struct RiffHeader
{
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t form = 0;

    bool isRiff() const { return id == chunkId("RIFF"); }
    bool isRf64() const { return id == chunkId("RF64"); }
    bool isWave() const { return (isRiff() || isRf64()) && form == chunkId("WAVE"); }
};

struct FormatChunk
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    bool isFloat = false; // tag 3, or extensible with the float sub-format
};

/** What the walk found: the last "fmt " and "data" chunks. */
struct WavLayout
{
    bool hasFormat = false;
    FormatChunk format;          // the last fmt chunk
    uint16_t widestFormatChannels = 0; // over every fmt chunk: a decoder may read any of them
    bool hasData = false;
    uint64_t dataStart = 0;
    uint64_t dataSize = 0;
};

/** Reads the header from the start of the stream; missing bytes read as 0. */
RiffHeader readRiffHeader(juce::InputStream& in);

/** Walks the chunks after the header. The walk ends at the RIFF size + 8 ("RIFF"; the size must
    be at least 4 and lie within the file) or at the end of the file ("RF64"). An RF64 "data" chunk
    of size 0xFFFFFFFF takes its size from the last "ds64" chunk. Every chunk, with its pad byte
    when the size is odd, must fit before the end. Returns nothing when the structure is broken. */
std::optional<WavLayout> walkWavChunks(juce::InputStream& in, const RiffHeader& header);
} // namespace orvo::wav
