#include "analysis/FlacContainer.h"

#include <algorithm>
#include <cstring>

namespace orvo::flac
{
namespace
{
constexpr int streamInfoType = 0;
constexpr int streamInfoBytes = 34;
// A block size field holds at most this; an unstated one (0) counts as it, which claims least.
constexpr uint64_t largestBlockSize = 65535;

uint64_t bigEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

std::optional<FlacLayout> readFlacLayout(juce::InputStream& in, juce::int64 start)
{
    // "fLaC", the stream info block's 4-byte header, then its body.
    uint8_t head[4 + 4 + streamInfoBytes] = {};
    if (!in.setPosition(start) || in.read(head, sizeof head) != static_cast<int>(sizeof head)
        || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != streamInfoType)
        return std::nullopt;

    const uint8_t* info = head + 8;
    FlacLayout layout;
    layout.maxBlockSize = static_cast<int>(bigEndian(info + 2, 2));
    layout.channels = ((info[12] >> 1) & 0x07) + 1;
    layout.totalSamples = bigEndian(info + 13, 5) & 0xFFFFFFFFFull;

    // Each block header: a last-block flag with the type, and a 24-bit body length.
    const auto fileLength = static_cast<uint64_t>(std::max<juce::int64>(0, in.getTotalLength()));
    auto position = static_cast<uint64_t>(start) + 4;
    bool last = false;
    while (!last && position + 4 <= fileLength)
    {
        uint8_t header[4] = {};
        if (!in.setPosition(static_cast<juce::int64>(position)) || in.read(header, 4) != 4)
            break;
        last = (header[0] & 0x80) != 0;
        position += 4 + bigEndian(header + 1, 3);
    }
    // A file that ends within its metadata holds no frames.
    layout.framesStart = last ? position : std::max(position, fileLength);
    return layout;
}

uint64_t leastFrameBytes(const FlacLayout& layout)
{
    const uint64_t block = layout.maxBlockSize > 0 ? static_cast<uint64_t>(layout.maxBlockSize) : largestBlockSize;
    const uint64_t frames = (layout.totalSamples + block - 1) / block;
    return frames * (8 + static_cast<uint64_t>(layout.channels));
}
} // namespace orvo::flac
