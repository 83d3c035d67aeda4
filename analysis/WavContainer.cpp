/*
 * Turns the bytes of a WAVE stream into a header and a chunk layout without reading any samples.
 * Integers are put together byte by byte, so the byte order of the machine does not matter. A
 * caller reads the header first and hands it to the walk, which seeks to byte 12 itself and so
 * works wherever the stream stands. The walk keeps its own position and seeks again after each
 * chunk, so the chunk readers may stop early.
 */
#include "analysis/WavContainer.h"

#include "analysis/AudioFileLoader.h"

#include <algorithm>

namespace orvo
{
namespace
{
// Bytes past the end of the stream stay 0 because the buffer starts cleared; it holds at most 8.
// The loop begins with the last byte, the most significant one: 44 AC 00 00 gives 0xAC44 = 44100.
uint64_t readLittleEndian(juce::InputStream& in, int bytes)
{
    uint8_t data[8] = {};
    in.read(data, bytes);
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | data[i];
    return value;
}
} // namespace

uint32_t readLittleEndianUInt32(juce::InputStream& in)
{
    return static_cast<uint32_t>(readLittleEndian(in, 4));
}

namespace wav
{
uint16_t readLittleEndianUInt16(juce::InputStream& in)
{
    return static_cast<uint16_t>(readLittleEndian(in, 2));
}

uint64_t readLittleEndianUInt64(juce::InputStream& in)
{
    return readLittleEndian(in, 8);
}

RiffHeader readRiffHeader(juce::InputStream& in)
{
    RiffHeader header;
    if (!in.setPosition(0))
        return header;
    header.id = readLittleEndianUInt32(in);
    header.size = readLittleEndianUInt32(in);
    header.form = readLittleEndianUInt32(in);
    return header;
}

namespace
{
constexpr uint64_t minDs64Size = 28; // RIFF size, data size, sample count, table length
constexpr uint64_t minFormatSize = 16;
constexpr uint64_t minExtensibleFormatSize = 40;
constexpr uint16_t floatTag = 3;
constexpr uint16_t extensibleTag = 0xFFFE;

FormatChunk readFormatChunk(juce::InputStream& in, uint64_t chunkSize)
{
    FormatChunk format;
    format.formatTag = readLittleEndianUInt16(in);
    format.channels = readLittleEndianUInt16(in);
    format.sampleRate = readLittleEndianUInt32(in);
    readLittleEndianUInt32(in); // byte rate
    format.blockAlign = readLittleEndianUInt16(in);
    format.bitsPerSample = readLittleEndianUInt16(in);
    format.isFloat = format.formatTag == floatTag;

    // The 16 base bytes, 2 for the extension size and 22 of extension make up the 40 required
    // here. The tag itself stays 0xFFFE; isFloat carries what the sub-format says.
    if (format.formatTag == extensibleTag && chunkSize >= minExtensibleFormatSize)
    {
        const auto extensionSize = readLittleEndianUInt16(in);
        if (extensionSize >= 22)
        {
            readLittleEndianUInt16(in); // valid bits
            readLittleEndianUInt32(in); // channel mask
            format.isFloat = readLittleEndianUInt16(in) == floatTag; // first field of the sub-format id
        }
    }
    return format;
}
} // namespace

std::optional<WavLayout> walkWavChunks(juce::InputStream& in, const RiffHeader& header)
{
    constexpr uint64_t headerBytes = 12;
    const auto fileLength = static_cast<uint64_t>(std::max<juce::int64>(0, in.getTotalLength()));

    uint64_t end = fileLength;
    if (header.isRiff())
    {
        // The size counts the 4 form bytes but not the 8 before them: 36 stands for a file of 44
        // bytes. Bytes after that end are not walked.
        if (header.size < 4 || static_cast<uint64_t>(header.size) + 8 > fileLength)
            return std::nullopt;
        end = static_cast<uint64_t>(header.size) + 8;
    }

    WavLayout layout;
    uint64_t ds64DataSize = 0;
    uint64_t position = headerBytes;
    if (!in.setPosition(static_cast<juce::int64>(position)))
        return std::nullopt;

    while (position < end)
    {
        if (end - position < 8)
            return std::nullopt;
        const auto id = readLittleEndianUInt32(in);
        const auto size32 = readLittleEndianUInt32(in);
        position += 8;

        uint64_t size = size32;
        // The walk is a single pass, so a ds64 chunk has to come before the data chunk that relies
        // on it.
        if (header.isRf64() && id == chunkId("data") && size32 == 0xFFFFFFFFu)
            size = ds64DataSize;
        if (size > end - position)
            return std::nullopt;

        if (id == chunkId("ds64") && size >= minDs64Size)
        {
            readLittleEndianUInt64(in); // RIFF size
            ds64DataSize = readLittleEndianUInt64(in);
        }
        else if (id == chunkId("fmt ") && size >= minFormatSize)
        {
            layout.format = readFormatChunk(in, size);
            layout.hasFormat = true;
            layout.widestFormatChannels = std::max(layout.widestFormatChannels, layout.format.channels);
        }
        else if (id == chunkId("data"))
        {
            layout.hasData = true;
            layout.dataStart = position;
            layout.dataSize = size;
        }

        // position + size <= end <= file length, so neither sum can wrap.
        const uint64_t next = position + size + (size & 1);
        // A 5-byte chunk at position 20 leads to 26, so an end of 25 is refused for want of the
        // pad byte.
        if (next > end || !in.setPosition(static_cast<juce::int64>(next)))
            return std::nullopt;
        position = next;
    }
    return layout;
}
} // namespace wav
} // namespace orvo
