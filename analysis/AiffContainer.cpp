/*
 * Hops from chunk header to chunk header inside the FORM, reading from a body just the leading
 * count or offset it needs. Position is tracked separately from the stream, and each hop seeks to
 * an absolute place, so partly read bodies need no skipping. A file without SSND still passes,
 * with soundBytes left at 0.
 */
#include "analysis/AiffContainer.h"

#include <algorithm>
#include <set>

namespace orvo::aiff
{
namespace
{
// Takes 1 to 4 bytes. Bytes that a short read does not deliver count as zero, so callers check the
// remaining length first.
uint32_t readBigEndian(juce::InputStream& in, int bytes)
{
    uint8_t data[4] = {};
    in.read(data, bytes);
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | data[i];
    return value;
}

constexpr uint32_t chunkId(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 24
           | static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(name[3]));
}

// The smallest marker (id, position, empty padded name) and comment (time, marker, empty text).
constexpr uint64_t minEntryBytes = 8;
} // namespace

std::optional<AiffLayout> walkAiffChunks(juce::InputStream& in)
{
    const auto fileLength = static_cast<uint64_t>(std::max<juce::int64>(0, in.getTotalLength()));
    if (fileLength < 12 || !in.setPosition(0) || readBigEndian(in, 4) != chunkId("FORM"))
        return std::nullopt;
    const uint64_t formSize = readBigEndian(in, 4);
    const auto form = readBigEndian(in, 4);
    // The stated size leaves out the 8 bytes of id and size, hence + 8. Bytes after the FORM are
    // tolerated and never walked.
    if ((form != chunkId("AIFF") && form != chunkId("AIFC")) || formSize < 4 || formSize + 8 > fileLength)
        return std::nullopt;

    const uint64_t end = formSize + 8;
    AiffLayout layout;
    std::set<uint32_t> seen;
    uint64_t position = 12;
    while (position < end)
    {
        if (end - position < 8)
            return std::nullopt;
        const auto id = readBigEndian(in, 4);
        const uint64_t size = readBigEndian(in, 4);
        position += 8;
        if (size > end - position)
            return std::nullopt;

        const bool once = id == chunkId("COMM") || id == chunkId("SSND") || id == chunkId("MARK")
                          || id == chunkId("COMT") || id == chunkId("INST");
        if (once && !seen.insert(id).second)
            return std::nullopt;
        if (id == chunkId("MARK") || id == chunkId("COMT"))
        {
            // Testing size < 2 first keeps size - 2 from wrapping. With size 18, a count of 2 fits
            // (16 of 16 bytes) and 3 is refused.
            if (size < 2 || readBigEndian(in, 2) * minEntryBytes > size - 2)
                return std::nullopt;
        }
        else if (id == chunkId("SSND"))
        {
            const uint64_t offset = size >= 8 ? readBigEndian(in, 4) : size;
            if (size < 8 || offset > size - 8)
                return std::nullopt;
            layout.hasSound = true;
            // The 8 bytes are the offset and block size fields: size 108 with offset 4 leaves 96.
            layout.soundBytes = size - 8 - offset;
        }

        // Odd chunks carry a pad byte outside their size: size 5 advances by 6. The pad must also
        // lie inside the FORM.
        const uint64_t next = position + size + (size & 1);
        if (next > end || !in.setPosition(static_cast<juce::int64>(next)))
            return std::nullopt;
        position = next;
    }
    return layout;
}
} // namespace orvo::aiff
