/*
 * Names a stream's container from its content, falling back on the file name only for MP3. Fixed
 * four-byte tags are tested first, then an ID3 tag, and last the ".mp3" name or a run of MPEG
 * frame headers. The frame search parses a header, derives the frame's length from it and hops to
 * where the next header must stand. Each read seeks to its own position first, so callers need not
 * rewind, but the stream is left wherever the last read ended.
 */
#include "analysis/AudioSignature.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace orvo
{
namespace
{
using Bytes4 = std::array<uint8_t, 4>;

// After a failed seek or a short read the missing bytes stay 0, so a file under four bytes matches
// no tag.
Bytes4 readBytesAt(juce::InputStream& in, juce::int64 position)
{
    Bytes4 bytes {};
    if (in.setPosition(position))
        in.read(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

bool startsWith(const Bytes4& bytes, const char* tag)
{
    return std::memcmp(bytes.data(), tag, 4) == 0;
}

/** Length of an ID3v2 tag at the start of the stream, or nothing when there is none. */
std::optional<juce::int64> id3TagLength(juce::InputStream& in)
{
    uint8_t header[10] = {};
    if (!in.setPosition(0) || in.read(header, 10) != 10)
        return std::nullopt;
    if (std::memcmp(header, "ID3", 3) != 0 || header[3] == 0xFF || header[4] == 0xFF)
        return std::nullopt;
    // The size holds seven bits per byte, and a set top bit rules the tag out. Bytes 0, 0, 2, 1
    // give 2 * 128 + 1 = 257; the size leaves out the 10-byte header and the optional footer, so
    // audio starts at 267, or 277 with a footer.
    juce::int64 size = 0;
    for (int i = 6; i < 10; ++i)
    {
        if ((header[i] & 0x80) != 0)
            return std::nullopt;
        size = (size << 7) | header[i];
    }
    const bool hasFooter = (header[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}

struct MpegFrameHeader
{
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;   // 1..3
    int sampleRate = 0;
    int frameBytes = 0;
};

std::optional<MpegFrameHeader> parseMpegFrameHeader(const uint8_t* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    // Besides refusing reserved values, this keeps the table lookups below in range and the
    // bitrate above 0, so a frame's length is positive and a run moves forward.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (h[3] & 3) == 2)
        return std::nullopt;

    static constexpr int bitratesKbps[5][15] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG-1 layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },    // MPEG-1 layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },     // MPEG-1 layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },    // MPEG-2/2.5 layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },         // MPEG-2/2.5 layer II, III
    };
    static constexpr int mpeg1Rates[3] = { 44100, 48000, 32000 };

    MpegFrameHeader header;
    header.version = versionBits;
    header.layer = 4 - layerBits;
    const bool mpeg1 = versionBits == 3;
    const int table = mpeg1 ? header.layer - 1 : (header.layer == 1 ? 3 : 4);
    const int bitrate = bitratesKbps[table][bitrateIndex] * 1000;
    header.sampleRate = mpeg1Rates[rateIndex] / (mpeg1 ? 1 : (versionBits == 2 ? 2 : 4));

    if (header.layer == 1)
        header.frameBytes = (12 * bitrate / header.sampleRate + padding) * 4;
    else if (header.layer == 3 && !mpeg1)
        header.frameBytes = 72 * bitrate / header.sampleRate + padding;
    else
        header.frameBytes = 144 * bitrate / header.sampleRate + padding;
    return header;
}

// Bitrate is left out because it may change from frame to frame within one stream.
bool sameStream(const MpegFrameHeader& a, const MpegFrameHeader& b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

/** True when `frames` frames of one stream follow each other from `at`, each header where the
    frame before it ends, all within the bytes. */
bool frameRunAt(const std::vector<uint8_t>& bytes, size_t at, int frames)
{
    std::optional<MpegFrameHeader> first;
    for (int i = 0; i < frames; ++i)
    {
        // Only the header has to fit; the last frame's body may run past the bytes.
        if (at + 4 > bytes.size())
            return false;
        const auto header = parseMpegFrameHeader(bytes.data() + at);
        if (!header || (first && !sameStream(*first, *header)))
            return false;
        if (!first)
            first = header;
        at += static_cast<size_t>(header->frameBytes);
    }
    return true;
}

std::vector<uint8_t> readBytes(juce::InputStream& in, juce::int64 from, juce::int64 count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(juce::jmax<juce::int64>(0, count)));
    if (bytes.empty() || !in.setPosition(from))
        return {};
    bytes.resize(static_cast<size_t>(juce::jmax(0, in.read(bytes.data(), static_cast<int>(bytes.size())))));
    return bytes;
}
} // namespace

juce::int64 audioStreamStart(juce::InputStream& in)
{
    return id3TagLength(in).value_or(0);
}

std::optional<juce::int64> findMpegFrameRun(juce::InputStream& in, juce::int64 from, juce::int64 searchBytes, int frames)
{
    // The largest frame (MPEG-2.5 layer II at 160 kbit/s and 8 kHz) has 2881 bytes.
    constexpr juce::int64 largestFrame = 2881;
    // The extra bytes let a run that starts at the last searched position be followed to its end.
    // The read is capped at 16 MiB.
    const auto bytes = readBytes(in, from, juce::jlimit<juce::int64>(0, 1 << 24, searchBytes + frames * largestFrame));
    for (size_t at = 0; at < bytes.size() && static_cast<juce::int64>(at) < searchBytes; ++at)
        if (frameRunAt(bytes, at, frames))
            return from + static_cast<juce::int64>(at);
    return std::nullopt;
}

AudioContainer identifyAudioContainer(juce::InputStream& in, const juce::File& file)
{
    const auto start = readBytesAt(in, 0);
    if (startsWith(start, "RIFF") || startsWith(start, "RF64"))
        return AudioContainer::wav;
    if (startsWith(start, "FORM"))
        return AudioContainer::aiff;
    if (startsWith(start, "fLaC"))
        return AudioContainer::flac;
    if (startsWith(start, "OggS"))
        return AudioContainer::ogg;

    // Any other tagged file counts as MP3 without a look at its frames.
    if (const auto tagLength = id3TagLength(in))
        return startsWith(readBytesAt(in, *tagLength), "fLaC") ? AudioContainer::flac : AudioContainer::mp3;
    // The name is asked only after the signatures, so a RIFF file named ".mp3" is still WAV.
    // Without the name, two frames must follow each other from byte 0 exactly.
    if (file.hasFileExtension("mp3") || findMpegFrameRun(in, 0, 1, 2))
        return AudioContainer::mp3;
    return AudioContainer::unknown;
}
} // namespace orvo
