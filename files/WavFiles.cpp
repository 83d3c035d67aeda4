/*
 * Turns a rendered buffer into WAV bytes and puts them under a name in a folder, and inspects
 * files that already exist. writeWavAtomically checks the request, converts the rate, then hands
 * platform::writeFileAtomically two callbacks: one encodes through encodeWav, the other reopens
 * the written bytes and compares them with what was asked. encodeWav sends mono, stereo and
 * discrete 32-bit audio through the hand-written float path and the rest through the framework's
 * writer. The digest and reader helpers take a descriptor by value and consume it, so code that
 * still needs its own passes a duplicate.
 */
#include "files/WavFiles.h"

#include "dsp/BufferOps.h"
#include "dsp/SampleRateConversion.h"
#include "dsp/Units.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace orvo
{
namespace
{
/** Above this a WAV header's byte-rate field could overflow for wide buffers. */
constexpr double maxWavRate = 768000.0;

/** Lets the framework's writer, which owns its stream, write into a stream owned elsewhere. */
class ForwardingStream final : public juce::OutputStream
{
public:
    explicit ForwardingStream(juce::OutputStream& destination) : target(destination) {}
    void flush() override { target.flush(); }
    // The framework's writer seeks back to complete the header once the length is known, so seeks
    // must reach the real stream.
    bool setPosition(juce::int64 position) override { return target.setPosition(position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write(const void* data, size_t bytes) override { return target.write(data, bytes); }

private:
    // Not owned: the destination must outlive this object and stays usable after the writer has
    // deleted it.
    juce::OutputStream& target;
};

std::unique_ptr<juce::AudioFormatReader> readerFor(platform::UniqueFd file)
{
    if (!file.valid())
        return nullptr;
    juce::WavAudioFormat wav;
    // The stream takes over the descriptor; the final true makes the framework delete the stream
    // when it cannot open it as WAV.
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(new platform::DescriptorInputStream(std::move(file)), true));
}

// Hashes from the stream to its end; an invalid descriptor gives an empty string, which callers
// treat as failure.
juce::String digestOf(platform::UniqueFd file)
{
    if (!file.valid())
        return {};
    platform::DescriptorInputStream in(std::move(file));
    return juce::SHA256(in).toHexString();
}

/** The buffer at the output rate; empty when the conversion fails or exceeds the budget. */
juce::AudioBuffer<float> atOutputRate(const juce::AudioBuffer<float>& audio, double renderRate, double outputRate)
{
    // Rates less than 1 Hz apart count as equal, so 44100.5 to 44100 returns a plain copy without
    // resampling.
    if (std::abs(outputRate - renderRate) < 1.0)
        return audio;
    return convertSampleRate(audio, renderRate, outputRate);
}

/** True where the framework would write a plain (not extensible) format chunk: mono, stereo
    and layouts without named speakers. */
bool hasPlainFormatChunk(const juce::AudioChannelSet& layout)
{
    return layout.size() <= 2 || layout.isDiscreteLayout();
}

// The name must have four characters, as exactly four bytes go out without a terminator. writeInt
// is little-endian, as RIFF needs, and the cast keeps the bits of sizes above the signed range.
bool writeChunkHeader(juce::OutputStream& out, const char* name, uint32_t bytes)
{
    return out.write(name, 4) && out.writeInt(static_cast<int>(bytes));
}

bool writeFloatHeader(juce::OutputStream& out, uint32_t channels, uint32_t rate, uint32_t frames)
{
    // These 32-bit products cannot wrap because encodeFloatWav has checked the size and byte rate
    // first.
    const uint32_t frameBytes = channels * 4;
    const uint32_t dataBytes = frames * frameBytes;
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 26 for the format chunk, 12 for
    // the fact chunk and 8 plus the data, so 50 + dataBytes. For 1000 stereo frames, dataBytes is
    // 8000 and the size 8050. Data is a multiple of 4 bytes, so no pad byte is needed.
    return writeChunkHeader(out, "RIFF", 4 + (8 + 18) + (8 + 4) + (8 + dataBytes)) && out.write("WAVE", 4)
           && writeChunkHeader(out, "fmt ", 18) && out.writeShort(3) // WAVE_FORMAT_IEEE_FLOAT
           && out.writeShort(static_cast<short>(channels)) && out.writeInt(static_cast<int>(rate))
           && out.writeInt(static_cast<int>(rate * frameBytes)) && out.writeShort(static_cast<short>(frameBytes))
           && out.writeShort(32) && out.writeShort(0) // bits per sample; the extension's size
           && writeChunkHeader(out, "fact", 4) && out.writeInt(static_cast<int>(frames))
           && writeChunkHeader(out, "data", dataBytes);
}

/** The samples interleaved as little-endian 32-bit floats, a block at a time. */
bool writeFloatSamples(juce::OutputStream& out, const juce::AudioBuffer<float>& audio)
{
    constexpr int blockFrames = 4096;
    const auto channels = static_cast<size_t>(audio.getNumChannels());
    std::vector<uint32_t> block(blockFrames * channels);
    for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
    {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        const int count = std::min(blockFrames, audio.getNumSamples() - start);
        for (size_t c = 0; c < channels; ++c)
        {
            const float* samples = audio.getReadPointer(static_cast<int>(c), start);
            for (int i = 0; i < count; ++i)
            {
                // Copying the bits keeps each float exactly as it is, without clipping or
                // rounding.
                uint32_t bits = 0;
                std::memcpy(&bits, samples + i, sizeof bits);
                // Frame i, channel c lands at i * channels + c: in stereo, the right sample of
                // frame 3 goes to index 7.
                block[static_cast<size_t>(i) * channels + c] = juce::ByteOrder::swapIfBigEndian(bits);
            }
        }
        if (!out.write(block.data(), static_cast<size_t>(count) * channels * 4))
            return false;
    }
    return true;
}

/** 32-bit float samples in the standard layout: an 18-byte format chunk with an empty
    extension and a fact chunk holding the frame count, as every format but integer PCM must
    have. The framework writes a 16-byte format chunk for float data, on which sox and other
    readers warn. Nothing when the audio does not fit a RIFF file. */
std::optional<bool> encodeFloatWav(juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto channels = static_cast<uint64_t>(audio.getNumChannels());
    const auto frames = static_cast<uint64_t>(audio.getNumSamples());
    // Counted in 64 bits so that the test itself cannot overflow; 50 is the RIFF size without the
    // samples. Stereo fits up to 536870905 frames. The last condition keeps the byte-rate field
    // within 32 bits, and a NaN rate fails too.
    const bool fits = channels >= 1 && channels <= 0xffff && 50 + frames * channels * 4 <= 0xffffffffu && rate >= 1.0
                      && rate * static_cast<double>(channels) * 4.0 < 4294967296.0;
    // Decided before the first byte is written, so the caller can still use another encoder on the
    // same stream.
    if (!fits)
        return std::nullopt;
    return writeFloatHeader(out, static_cast<uint32_t>(channels), static_cast<uint32_t>(rate), static_cast<uint32_t>(frames))
           && writeFloatSamples(out, audio);
}
} // namespace

bool encodeWav(juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double rate, int bitDepth)
{
    const auto layout = juce::AudioChannelSet::canonicalChannelSet(audio.getNumChannels());
    // Only an empty optional falls through to the framework's writer. A false result is returned
    // as it is, since part of the file may already be in the stream.
    if (bitDepth == 32 && hasPlainFormatChunk(layout))
        if (const auto written = encodeFloatWav(out, audio, rate))
            return *written;
    juce::WavAudioFormat wav;
    // The framework's writer deletes its stream, hence the wrapper around the caller's. Until a
    // writer exists the unique_ptr owns the wrapper and frees it on the early return.
    auto stream = std::make_unique<ForwardingStream>(out);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, layout, bitDepth, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    // The writer's destructor completes the header; a failed header write shows in the stream.
}

juce::String checkWavFormat(int bitDepth, double sampleRate)
{
    // The bit depth is tested first, so its message is the one returned when both values are
    // refused.
    if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32)
        return "Unsupported bit depth " + juce::String(bitDepth) + "; choose 16, 24 or 32";
    // Exact comparison is intended: the rate must be one of the three values, and NaN equals none
    // of them.
    if (!(sampleRate == 0.0 || sampleRate == 44100.0 || sampleRate == 48000.0))
        return "Unsupported sample rate " + juce::String(sampleRate) + "; choose 44100, 48000 or 0 (the render rate)";
    return {};
}

platform::WriteOutcome writeWavAtomically(const platform::Folder& folder, const std::string& name,
                                          const juce::AudioBuffer<float>& audio, double renderRate, WavFormat format,
                                          platform::WriteMode mode, juce::String* contentDigest)
{
    // With a format rate of 0, a 96000 Hz render is written at 96000 Hz.
    const double outputRate = format.sampleRate > 0.0 ? format.sampleRate : renderRate;
    // All of this is refused before the folder is touched. The range test is negated so that NaN
    // fails it, and it matters most when the render rate is passed through, which checkWavFormat
    // does not see.
    if (checkWavFormat(format.bitDepth, format.sampleRate).isNotEmpty() || !isUsableRate(renderRate)
        || !(outputRate >= 1.0 && outputRate <= maxWavRate) || audio.getNumChannels() < 1
        || audio.getNumChannels() > kMaxRenderChannels || audio.getNumSamples() < 1)
        return platform::WriteOutcome::failed;
    const auto output = atOutputRate(audio, renderRate, outputRate);
    // A failed conversion arrives as an empty buffer.
    if (output.getNumChannels() < 1 || output.getNumSamples() < 1)
        return platform::WriteOutcome::failed;

    // Runs on the written file's descriptor, which stays with the caller; each reading step
    // consumes its own duplicate.
    const auto readsBackAsWritten = [&](int fd) {
        const auto reader = readerFor(platform::duplicate(fd));
        // The header stores the rate as a whole number, so 48000.7 reads back as 48000 and is
        // compared truncated. Of the three depths only 32 bits is float.
        const bool matches = reader != nullptr && reader->sampleRate == std::trunc(outputRate)
                             && reader->numChannels == static_cast<unsigned int>(output.getNumChannels())
                             && reader->lengthInSamples == output.getNumSamples()
                             && reader->bitsPerSample == static_cast<unsigned int>(format.bitDepth)
                             && reader->usesFloatingPointData == (format.bitDepth == 32);
        // Hashed only after the properties match; on a mismatch the caller's string is left
        // unchanged. An empty digest fails the check, as the caller asked for one.
        if (matches && contentDigest != nullptr)
            *contentDigest = digestOf(platform::duplicate(fd));
        return matches && (contentDigest == nullptr || contentDigest->isNotEmpty());
    };
    return platform::writeFileAtomically(
        folder, name, mode,
        [&](juce::OutputStream& out) { return encodeWav(out, output, outputRate, format.bitDepth); },
        readsBackAsWritten);
}

juce::String fileContentDigest(const platform::Folder& folder, const std::string& name)
{
    return digestOf(folder.openRegularFile(name));
}

bool isValidWavFile(const juce::File& file)
{
    auto descriptor = platform::openRegularFile(file);
    struct stat status {};
    // A plain PCM header alone takes 44 bytes (12 RIFF, 24 format, 8 data header), so such a file
    // holds no samples. The size comes from the open descriptor, not the path, so it belongs to
    // the same file the reader gets.
    if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || status.st_size <= 44)
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<platform::DescriptorInputStream>(std::move(descriptor))));
    return reader != nullptr && reader->sampleRate > 0.0 && reader->numChannels > 0 && reader->lengthInSamples > 0;
}
} // namespace orvo
