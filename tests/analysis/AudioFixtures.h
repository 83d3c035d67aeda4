#pragma once

// Writes small crafted WAV/RF64 and AIFF files byte by byte, so that tests can build exactly the
// broken structure they need.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test
{
class ByteWriter
{
public:
    ByteWriter& text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& le(uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    ByteWriter& be(uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    ByteWriter& raw(const std::vector<uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    ByteWriter& zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }

    std::vector<uint8_t> bytes;
};

struct WavFormat
{
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bits = 16;
    std::optional<uint16_t> blockAlign;       // default channels x bits / 8
    std::optional<uint16_t> extensibleSubTag; // writes a 40-byte extensible chunk with this sub-format
};

inline std::vector<uint8_t> formatChunkBody(const WavFormat& f)
{
    const uint16_t align = f.blockAlign.value_or(static_cast<uint16_t>(f.channels * f.bits / 8));
    ByteWriter w;
    w.le(f.extensibleSubTag ? 0xFFFE : f.tag, 2).le(f.channels, 2).le(f.sampleRate, 4);
    w.le(static_cast<uint64_t>(f.sampleRate) * align, 4).le(align, 2).le(f.bits, 2);
    if (f.extensibleSubTag)
    {
        static const uint8_t guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        w.le(22, 2).le(f.bits, 2).le(0, 4).le(*f.extensibleSubTag, 2);
        w.raw(std::vector<uint8_t>(guidTail, guidTail + 14));
    }
    return w.bytes;
}

/** A RIFF (or RF64) file assembled chunk by chunk; sizes can be overridden to lie. */
class RiffFile
{
public:
    explicit RiffFile(std::string id = "RIFF", std::string form = "WAVE") : riffId(std::move(id)), formId(std::move(form)) {}

    /** Adds a chunk; its size field holds sizeField when given, and an odd body gets its pad byte
        unless pad is false. */
    RiffFile& chunk(const std::string& id, const std::vector<uint8_t>& body,
                    std::optional<uint32_t> sizeField = std::nullopt, bool pad = true)
    {
        ByteWriter w;
        w.text(id).le(sizeField.value_or(static_cast<uint32_t>(body.size())), 4).raw(body);
        if (pad && body.size() % 2 == 1)
            w.zeros(1);
        chunks.insert(chunks.end(), w.bytes.begin(), w.bytes.end());
        return *this;
    }
    RiffFile& format(const WavFormat& f) { return chunk("fmt ", formatChunkBody(f)); }
    RiffFile& data(const std::vector<uint8_t>& body) { return chunk("data", body); }
    RiffFile& riffSize(uint32_t size)
    {
        riffSizeField = size;
        return *this;
    }
    /** Bytes after the last chunk that belong to no chunk; the default RIFF size counts them. */
    RiffFile& loose(const std::vector<uint8_t>& more)
    {
        tail = more;
        return *this;
    }

    std::vector<uint8_t> bytes() const
    {
        ByteWriter w;
        const auto size = riffSizeField.value_or(riffId == "RF64" ? 0xFFFFFFFFu : static_cast<uint32_t>(4 + chunks.size() + tail.size()));
        w.text(riffId).le(size, 4).text(formId).raw(chunks).raw(tail);
        return w.bytes;
    }

private:
    std::string riffId, formId;
    std::optional<uint32_t> riffSizeField;
    std::vector<uint8_t> chunks, tail;
};

/** The body of an RF64 "ds64" chunk. */
inline std::vector<uint8_t> ds64Body(uint64_t riffSize, uint64_t dataSize, uint64_t sampleCount)
{
    return ByteWriter().le(riffSize, 8).le(dataSize, 8).le(sampleCount, 8).le(0, 4).bytes;
}

inline std::vector<uint8_t> int16Samples(const std::vector<int>& values)
{
    ByteWriter w;
    for (int v : values)
        w.le(static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
    return w.bytes;
}

inline std::vector<uint8_t> float32Samples(const std::vector<float>& values)
{
    ByteWriter w;
    for (float v : values)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        w.le(bits, 4);
    }
    return w.bytes;
}

inline std::vector<uint8_t> float64Samples(const std::vector<double>& values)
{
    ByteWriter w;
    for (double v : values)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        w.le(bits, 8);
    }
    return w.bytes;
}

/** One AIFF chunk with its big-endian size and pad byte. */
inline std::vector<uint8_t> aiffChunk(const std::string& id, const std::vector<uint8_t>& body)
{
    ByteWriter w;
    w.text(id).be(body.size(), 4).raw(body);
    if (body.size() % 2 == 1)
        w.zeros(1);
    return w.bytes;
}

/** A mono 16-bit 44.1 kHz AIFF whose COMM chunk states `frames`, then `otherChunks`, then an SSND
    chunk holding `samples` (its size field can be made to lie). */
inline std::vector<uint8_t> aiffFile(uint32_t frames, const std::vector<int>& samples,
                                     std::optional<uint32_t> ssndSizeField = std::nullopt,
                                     const std::vector<uint8_t>& otherChunks = {})
{
    // 80-bit extended sample rate: exponent and a 64-bit mantissa with its leading bit set.
    constexpr uint32_t sampleRate = 44100;
    int exponent = 31;
    while ((sampleRate >> exponent) == 0)
        --exponent;
    const uint64_t mantissa = static_cast<uint64_t>(sampleRate) << (63 - exponent);

    ByteWriter comm;
    comm.be(1, 2).be(frames, 4).be(16, 2).be(16383 + static_cast<uint64_t>(exponent), 2).be(mantissa, 8);
    ByteWriter ssnd;
    ssnd.be(0, 4).be(0, 4);
    for (int v : samples)
        ssnd.be(static_cast<uint16_t>(static_cast<int16_t>(v)), 2);

    ByteWriter body;
    body.text("AIFF").raw(aiffChunk("COMM", comm.bytes)).raw(otherChunks);
    body.text("SSND").be(ssndSizeField.value_or(static_cast<uint32_t>(ssnd.bytes.size())), 4).raw(ssnd.bytes);
    return ByteWriter().text("FORM").be(body.bytes.size(), 4).raw(body.bytes).bytes;
}

inline void writeBytes(const juce::File& file, const std::vector<uint8_t>& bytes)
{
    file.deleteFile();
    file.create(); // replacing with no data would delete the file
    if (!bytes.empty())
        file.replaceWithData(bytes.data(), bytes.size());
}
} // namespace orvo::test
