#include "analysis/AudioFileLoader.h"

#include "analysis/AiffContainer.h"
#include "analysis/AudioSignature.h"
#include "analysis/FlacContainer.h"
#include "analysis/Mpg123Decoder.h"
#include "analysis/WavContainer.h"
#include "dsp/BufferOps.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace orvo
{
namespace
{
namespace text
{
const char* const fileMissing = "File does not exist";
const char* const directory = "Path is a directory, not an audio file";
const char* const notRegular = "Not a regular file: pipes, devices and sockets cannot be loaded";
const char* const wavContainer = "Truncated or invalid WAV container";
const char* const aiffContainer = "Truncated or invalid AIFF container";
const char* const truncated = "Audio file is truncated: it ends before its stated length";
const char* const cannotOpen = "Could not open audio file";
const char* const noReader = "No compatible JUCE audio reader";
const char* const badMetadata = "Audio file has invalid stream metadata";
const char* const tooLong = "Audio file is too long to load into memory";
const char* const readFailed = "Failed to read audio samples";
const char* const noMemory = loadOutOfMemoryText;
const char* const unsupported = "Unsupported or unreadable audio file";
} // namespace text

LoadedAudio failure(const juce::String& error)
{
    LoadedAudio result;
    result.error = error;
    return result;
}

bool hasAudio(const LoadedAudio& loaded)
{
    return loaded.audio.getNumChannels() > 0 && loaded.audio.getNumSamples() > 0 && loaded.sampleRate > 0.0;
}

bool sampleRateWithinLimits(double rate)
{
    return std::isfinite(rate) && rate >= loaderLimits::minSampleRate && rate <= loaderLimits::maxSampleRate;
}

bool channelsWithinLimits(juce::int64 channels)
{
    return channels >= 1 && channels <= loaderLimits::maxChannels;
}

/** frames >= 1 and 1..64 channels; frames is tested first so the product cannot overflow. */
bool fitsInMemory(juce::int64 frames, juce::int64 channels)
{
    return frames <= loaderLimits::maxFrames && frames * channels <= loaderLimits::maxTotalSamples;
}

/** Sizes the buffer; false when the memory cannot be had. It is not cleared: the decoders write
    every sample (zeros where they have no data), and leaving the pages untouched until then means
    that a length the file does not back (a truncated file) costs address space, not memory. */
bool allocate(juce::AudioBuffer<float>& audio, int channels, int frames)
{
    try
    {
        audio.setSize(channels, frames);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        audio.setSize(0, 0);
        return false;
    }
}

// -----------------------------------------------------------------------------------------------
// Framework decoder stage

/** Passes reads through to the file (buffered) and remembers when a decoder asked for bytes the
    file does not hold, or found the file exhausted: that is how a decode which ends before its
    stated length shows itself. */
class ReadWatchingStream final : public juce::InputStream
{
public:
    explicit ReadWatchingStream(const juce::File& file)
        : fileStream(file), source(&fileStream, 32768, false),
          totalLength(fileStream.openedOk() ? fileStream.getTotalLength() : 0)
    {
    }

    bool openedOk() const { return fileStream.openedOk(); }

    void clearFlags() { shortRead = ranOut = false; }
    bool sawShortRead() const { return shortRead; }
    bool ranOutOfData() const { return ranOut; }

    // The length is taken once: asking the file system again costs a system call, and the
    // framework's chunk walks ask for every chunk.
    juce::int64 getTotalLength() override { return totalLength; }
    juce::int64 getPosition() override { return source.getPosition(); }

    bool isExhausted() override
    {
        const bool exhausted = getPosition() >= totalLength;
        ranOut = ranOut || exhausted;
        return exhausted;
    }

    int read(void* destination, int bytes) override
    {
        const int done = source.read(destination, bytes);
        if (done < bytes)
        {
            shortRead = true;
            ranOut = ranOut || done <= 0;
        }
        return done;
    }

    bool setPosition(juce::int64 position) override
    {
        const auto clamped = juce::jlimit<juce::int64>(0, totalLength, position);
        return source.setPosition(clamped) && clamped == position;
    }

    void skipNextBytes(juce::int64 bytes) override
    {
        if (bytes > 0)
            setPosition(getPosition() + juce::jmin(bytes, totalLength));
    }

private:
    juce::FileInputStream fileStream;
    juce::BufferedInputStream source;
    const juce::int64 totalLength;
    bool shortRead = false;
    bool ranOut = false;
};

template <typename Format>
juce::AudioFormat* registeredFormat(juce::AudioFormatManager& formats)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = dynamic_cast<Format*>(formats.getKnownFormat(i)))
            return format;
    return nullptr;
}

juce::AudioFormat* formatForContainer(juce::AudioFormatManager& formats, AudioContainer container)
{
    switch (container)
    {
        case AudioContainer::wav: return registeredFormat<juce::WavAudioFormat>(formats);
        case AudioContainer::aiff: return registeredFormat<juce::AiffAudioFormat>(formats);
        case AudioContainer::flac: return registeredFormat<juce::FlacAudioFormat>(formats);
        case AudioContainer::ogg: return registeredFormat<juce::OggVorbisAudioFormat>(formats);
        case AudioContainer::mp3: // decoded by libmpg123, not by a registered format
        case AudioContainer::unknown: break;
    }
    return nullptr;
}

/** How a decode that ends before its stated length shows itself, per decoder. */
enum class EndRule
{
    // WAV, AIFF: a sample read came back short.
    anyShortRead,
    // FLAC: the decoder never reads past its last frame, so running out is always a truncation.
    anyRunOut,
    // Ogg: the decoder reads ahead by less than one block.
    runOutBeforeLastBlock
};

EndRule endRuleFor(AudioContainer container)
{
    switch (container)
    {
        case AudioContainer::flac: return EndRule::anyRunOut;
        case AudioContainer::ogg: return EndRule::runOutBeforeLastBlock;
        case AudioContainer::wav:
        case AudioContainer::aiff:
        case AudioContainer::mp3: // decoded by libmpg123, never by a framework reader
        case AudioContainer::unknown: return EndRule::anyShortRead;
    }
    return EndRule::anyShortRead;
}

/** The WAV and AIFF readers convert 8, 16, 24 and 32-bit integers and 32-bit floats; anything
    else they would turn into silence or garbage. */
bool decodablePcm(const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    if (reader.usesFloatingPointData)
        return bits == 32;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

juce::int64 claimedPcmBytes(const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples * static_cast<juce::int64>(reader.numChannels * reader.bitsPerSample / 8);
}

enum class ReadOutcome
{
    complete,
    failed,
    truncated,
    redescribed // the stream changed its rate, channels, length or bit depth while decoding
};

/** Decodes block by block so that running out of data is noticed where it happens. */
ReadOutcome readAllSamples(juce::AudioFormatReader& reader, ReadWatchingStream& stream, EndRule rule,
                           juce::AudioBuffer<float>& audio)
{
    // Multiples of the 4096-frame reservoirs of the FLAC and Ogg readers.
    constexpr int blockFrames = 4096;
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    std::vector<float*> destinations(static_cast<size_t>(channels));
    stream.clearFlags();

    // A second FLAC stream-info block met while decoding rewrites the reader's description.
    const auto rate = reader.sampleRate;
    const auto length = reader.lengthInSamples;
    const auto readerChannels = reader.numChannels;
    const auto bits = reader.bitsPerSample;
    auto describedAsBefore = [&] {
        return reader.sampleRate == rate && reader.lengthInSamples == length && reader.numChannels == readerChannels
               && reader.bitsPerSample == bits;
    };

    for (int start = 0; start < frames; start += blockFrames)
    {
        const int count = juce::jmin(blockFrames, frames - start);
        for (int c = 0; c < channels; ++c)
            destinations[static_cast<size_t>(c)] = audio.getWritePointer(c, start);
        const bool read = reader.read(destinations.data(), channels, start, count);
        if (!describedAsBefore())
            return ReadOutcome::redescribed;
        if (!read)
            return stream.ranOutOfData() ? ReadOutcome::truncated : ReadOutcome::failed;

        const bool lastBlock = start + count == frames;
        if ((rule == EndRule::anyShortRead && stream.sawShortRead())
            || (rule == EndRule::anyRunOut && stream.ranOutOfData())
            || (rule == EndRule::runOutBeforeLastBlock && stream.ranOutOfData() && !lastBlock))
            return ReadOutcome::truncated;
    }
    return ReadOutcome::complete;
}

// -----------------------------------------------------------------------------------------------
// WAV PCM read straight from the file

/** One WAV sample of `bytes` bytes widened to 32 bits as the framework's reader widens it (8-bit
    samples are unsigned), then scaled as it scales them; float samples keep their bits. */
template <int bytes, bool isFloat>
float pcmSample(const uint8_t* p)
{
    constexpr float scale = 1.0f / static_cast<float>(0x7fffffff);
    const auto byte = [p](int i) { return static_cast<uint32_t>(p[i]); };
    if constexpr (bytes == 1)
        return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(byte(0) - 128)) << 24)) * scale;
    else if constexpr (bytes == 2)
        return static_cast<float>(static_cast<int32_t>(byte(1) << 24 | byte(0) << 16)) * scale;
    else if constexpr (bytes == 3)
        return static_cast<float>(static_cast<int32_t>(byte(2) << 24 | byte(1) << 16 | byte(0) << 8)) * scale;
    else if constexpr (isFloat)
        return std::bit_cast<float>(byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0));
    else
        return static_cast<float>(static_cast<int32_t>(byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0))) * scale;
}

/** One channel of interleaved frames into its samples. */
template <int bytes, bool isFloat>
void convertChannel(const uint8_t* frames, int frameBytes, int count, float* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = pcmSample<bytes, isFloat>(frames + static_cast<size_t>(i) * static_cast<size_t>(frameBytes));
}

using ChannelConversion = void (*)(const uint8_t*, int, int, float*);

ChannelConversion conversionFor(int bytes, bool isFloat)
{
    switch (bytes)
    {
        case 1: return convertChannel<1, false>;
        case 2: return convertChannel<2, false>;
        case 3: return convertChannel<3, false>;
        default: return isFloat ? convertChannel<4, true> : convertChannel<4, false>;
    }
}

/** The PCM layouts that are read straight from the file: 8, 16, 24 and 32-bit integers and 32-bit
    floats, packed, as the framework's reader describes the file too. */
bool readsStraight(const juce::AudioFormatReader& reader, const wav::WavLayout& layout)
{
    const auto& format = layout.format;
    const int bytes = format.bitsPerSample / 8;
    return layout.hasFormat && layout.hasData && format.bitsPerSample % 8 == 0 && bytes >= 1 && bytes <= 4
           && (!format.isFloat || bytes == 4) && format.isFloat == reader.usesFloatingPointData
           && format.channels == reader.numChannels && format.bitsPerSample == reader.bitsPerSample
           && format.blockAlign == format.channels * bytes
           && static_cast<juce::int64>(layout.dataSize / format.blockAlign) == reader.lengthInSamples;
}

/** Frames [first, first + count) of the data chunk into the buffer at the same positions, read
    in large blocks straight from the file and converted into the channels; false when the file
    ends early. */
bool readPcmFrames(juce::InputStream& in, const wav::WavLayout& layout, juce::AudioBuffer<float>& audio, int first,
                   int count)
{
    const int channels = audio.getNumChannels(), frameBytes = layout.format.blockAlign;
    const int sampleBytes = frameBytes / std::max(1, channels);
    const auto convert = conversionFor(sampleBytes, layout.format.isFloat);
    if (!in.setPosition(static_cast<juce::int64>(layout.dataStart) + static_cast<juce::int64>(first) * frameBytes))
        return false;
    const int framesPerRead = std::max(1, (1 << 20) / frameBytes);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(framesPerRead, count) * frameBytes));
    for (int start = first; start < first + count; start += framesPerRead)
    {
        const int frames = std::min(framesPerRead, first + count - start);
        if (in.read(bytes.data(), frames * frameBytes) != frames * frameBytes)
            return false;
        for (int c = 0; c < channels; ++c)
            convert(bytes.data() + c * sampleBytes, frameBytes, frames, audio.getWritePointer(c, start));
    }
    return true;
}

/** True when the framework's reader gives the bits the straight read gave for the first and the
    last frames: both then read the same data chunk the same way. */
bool readerAgrees(juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& audio)
{
    constexpr int probeFrames = 64;
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    const int count = std::min(probeFrames, frames);
    juce::AudioBuffer<float> probe(channels, count);
    for (const int start : { 0, frames - count })
    {
        if (!reader.read(probe.getArrayOfWritePointers(), channels, start, count))
            return false;
        for (int c = 0; c < channels; ++c)
            if (std::memcmp(probe.getReadPointer(c), audio.getReadPointer(c, start), sizeof(float) * static_cast<size_t>(count)) != 0)
                return false;
    }
    return true;
}

/** What the structure check of a WAV or AIFF file found before its decoder sees it. */
struct ContainerCheck
{
    juce::String error;
    uint64_t sampleBytes = std::numeric_limits<uint64_t>::max(); // held by the data/SSND chunk
    std::optional<wav::WavLayout> wavLayout;
};

ContainerCheck checkContainer(juce::InputStream& in, AudioContainer container)
{
    ContainerCheck check;
    if (container == AudioContainer::wav)
    {
        const auto header = wav::readRiffHeader(in);
        const auto layout = header.isWave() ? wav::walkWavChunks(in, header) : std::nullopt;
        if (!header.isWave())
            check.error = text::noReader;
        else if (!layout)
            check.error = text::wavContainer;
        else if (!channelsWithinLimits(std::max<juce::int64>(layout->widestFormatChannels, 1)))
            // The framework's reader builds a channel layout from any fmt chunk it meets and
            // misbehaves beyond 64 channels, so such a file never reaches it.
            check.error = text::badMetadata;
        else
        {
            check.sampleBytes = layout->dataSize;
            check.wavLayout = layout;
        }
    }
    else if (container == AudioContainer::aiff)
    {
        if (const auto layout = aiff::walkAiffChunks(in))
            check.sampleBytes = layout->soundBytes;
        else
            check.error = text::aiffContainer;
    }
    else if (container == AudioContainer::flac)
    {
        // The decoder would fill what the frames cannot hold with silence and call it audio.
        const auto layout = flac::readFlacLayout(in, audioStreamStart(in));
        const auto length = static_cast<uint64_t>(std::max<juce::int64>(0, in.getTotalLength()));
        if (layout && length < layout->framesStart + flac::leastFrameBytes(*layout))
            check.error = text::truncated;
    }
    return check;
}

/** The data chunk read straight from the file, as long as the framework's reader agrees on its
    first and last frames; otherwise (or when the file ends early) the reader decodes it. */
ReadOutcome readWavStraight(const juce::File& file, const wav::WavLayout& layout, juce::AudioFormatReader& reader,
                            ReadWatchingStream& watched, juce::AudioBuffer<float>& audio)
{
    juce::FileInputStream in(file);
    if (in.openedOk() && readPcmFrames(in, layout, audio, 0, audio.getNumSamples()) && readerAgrees(reader, audio))
        return ReadOutcome::complete;
    return readAllSamples(reader, watched, EndRule::anyShortRead, audio);
}

// -----------------------------------------------------------------------------------------------
// MP3: libmpg123 in place of a framework reader

LoadedAudio readMp3(const juce::File& file)
{
    auto decoded = decodeWithMpg123(file);
    switch (decoded.outcome)
    {
        case Mpg123Outcome::decoded: break;
        case Mpg123Outcome::cannotOpen: return failure(text::cannotOpen);
        case Mpg123Outcome::noStream: return failure(text::unsupported);
        case Mpg123Outcome::changedFormat: return failure(text::badMetadata);
        case Mpg123Outcome::tooLong: return failure(text::tooLong);
        case Mpg123Outcome::noMemory: return failure(text::noMemory);
        case Mpg123Outcome::nothingDecoded: return failure(text::readFailed);
    }
    LoadedAudio loaded;
    loaded.audio = std::move(decoded.audio);
    zeroNonFiniteSamples(loaded.audio);
    loaded.sampleRate = decoded.sampleRate;
    loaded.bitsPerSample = 32;
    loaded.formatName = "MP3 file";
    return loaded;
}

// -----------------------------------------------------------------------------------------------
// 64-bit float WAV reader

juce::String validateFloat64Layout(const wav::WavLayout& layout)
{
    if (!layout.hasFormat || !layout.hasData)
        return "WAV file is missing fmt or data chunk";
    const auto& format = layout.format;
    if (!format.isFloat || format.bitsPerSample != 64)
        return "Fallback only supports 64-bit IEEE float WAV";
    if (!sampleRateWithinLimits(format.sampleRate) || !channelsWithinLimits(format.channels))
        return "64-bit WAV has invalid sample rate or channel count";
    if (format.blockAlign != format.channels * 8)
        return "64-bit WAV has unsupported channel layout";
    const auto frames = static_cast<juce::int64>(layout.dataSize / format.blockAlign);
    if (frames < 1 || !fitsInMemory(frames, format.channels) || layout.dataSize % format.blockAlign != 0)
        return "64-bit WAV is empty or too long to load";
    return {};
}

/** Interleaved little-endian doubles, frame by frame, converted to the nearest float. */
bool readFloat64Frames(juce::InputStream& in, juce::AudioBuffer<float>& audio)
{
    constexpr int framesPerRead = 4096;
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    std::vector<uint8_t> bytes(static_cast<size_t>(framesPerRead * channels * 8));

    for (int start = 0; start < frames; start += framesPerRead)
    {
        const int count = juce::jmin(framesPerRead, frames - start);
        const int wanted = count * channels * 8;
        if (in.read(bytes.data(), wanted) != wanted)
            return false;
        const uint8_t* p = bytes.data();
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c, p += 8)
            {
                const uint64_t bits = juce::ByteOrder::littleEndianInt64(p);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                audio.setSample(c, start + i, static_cast<float>(value));
            }
    }
    return true;
}
} // namespace

void zeroNonFiniteSamples(juce::AudioBuffer<float>& audio)
{
    const bool cleared = audio.hasBeenCleared();
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        auto* samples = audio.getWritePointer(c);
        if (cleared)
        {
            juce::FloatVectorOperations::clear(samples, audio.getNumSamples());
            continue;
        }
        // Looked for first by a fast scan: almost every file has no such sample.
        if (magnitudesWithin(samples, audio.getNumSamples(), loaderLimits::maxSampleMagnitude))
            continue;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!(std::abs(samples[i]) <= loaderLimits::maxSampleMagnitude)) // also true for NaN
                samples[i] = 0.0f;
    }
}

LoadedAudio readWithFormatManager(juce::AudioFormatManager& formats, const juce::File& file)
{
    auto stream = std::make_unique<ReadWatchingStream>(file);
    if (!stream->openedOk())
        return failure(text::cannotOpen);

    const auto container = identifyAudioContainer(*stream, file);
    if (container == AudioContainer::mp3)
        return readMp3(file);
    const auto check = checkContainer(*stream, container);
    if (check.error.isNotEmpty())
        return failure(check.error);

    auto* format = formatForContainer(formats, container);
    if (format == nullptr || !stream->setPosition(0))
        return failure(text::noReader);

    auto* watched = stream.get();
    const std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return failure(text::noReader);

    const auto channels = static_cast<juce::int64>(reader->numChannels);
    const auto frames = reader->lengthInSamples;
    if (!sampleRateWithinLimits(reader->sampleRate) || !channelsWithinLimits(channels) || frames < 1)
        return failure(text::badMetadata);
    if (!fitsInMemory(frames, channels))
        return failure(text::tooLong);

    const auto rule = endRuleFor(container);
    const bool wavFile = container == AudioContainer::wav;
    if (rule == EndRule::anyShortRead)
    {
        if (!decodablePcm(*reader))
            return failure(text::noReader);
        if (static_cast<uint64_t>(claimedPcmBytes(*reader)) > check.sampleBytes)
            return failure(wavFile ? text::wavContainer : text::truncated);
    }

    LoadedAudio loaded;
    if (!allocate(loaded.audio, static_cast<int>(channels), static_cast<int>(frames)))
        return failure(text::noMemory);

    const auto outcome = wavFile && readsStraight(*reader, *check.wavLayout)
                             ? readWavStraight(file, *check.wavLayout, *reader, *watched, loaded.audio)
                             : readAllSamples(*reader, *watched, rule, loaded.audio);
    if (outcome == ReadOutcome::failed)
        return failure(text::readFailed);
    if (outcome == ReadOutcome::redescribed)
        return failure(text::badMetadata);
    if (outcome == ReadOutcome::truncated)
        return failure(wavFile ? text::wavContainer : text::truncated);

    zeroNonFiniteSamples(loaded.audio);
    loaded.sampleRate = reader->sampleRate;
    loaded.bitsPerSample = static_cast<int32_t>(reader->bitsPerSample);
    loaded.formatName = reader->getFormatName();
    return loaded;
}

LoadedAudio readFloat64Wav(const juce::File& file)
{
    juce::FileInputStream fileStream(file);
    if (!fileStream.openedOk())
        return failure("Could not open WAV file");
    juce::BufferedInputStream in(&fileStream, 32768, false);

    const auto header = wav::readRiffHeader(in);
    if (!header.isRiff() && !header.isRf64())
        return failure("Not a RIFF/RF64 WAV file");
    if (header.form != wav::chunkId("WAVE"))
        return failure("Not a WAVE file");
    if (in.getTotalLength() <= 12)
        return failure("WAV file is missing fmt or data chunk");
    const auto layout = wav::walkWavChunks(in, header);
    if (!layout)
        return failure("Truncated WAV chunk");
    if (const auto error = validateFloat64Layout(*layout); error.isNotEmpty())
        return failure(error);

    juce::FileInputStream dataStream(file);
    if (!dataStream.openedOk() || !dataStream.setPosition(static_cast<juce::int64>(layout->dataStart)))
        return failure("Could not seek to 64-bit WAV audio data");

    const auto& format = layout->format;
    LoadedAudio loaded;
    const auto frames = static_cast<int>(layout->dataSize / format.blockAlign);
    if (!allocate(loaded.audio, format.channels, frames))
        return failure(text::noMemory);
    if (!readFloat64Frames(dataStream, loaded.audio))
        return failure("Truncated WAV chunk");

    zeroNonFiniteSamples(loaded.audio);
    loaded.sampleRate = format.sampleRate;
    loaded.bitsPerSample = 64;
    loaded.isFloat = true;
    loaded.formatName = "64-bit float WAV";
    return loaded;
}

namespace
{
/** Why the path cannot be a source, found without opening it: opening a named pipe waits for a
    writer, and opening a device may act on it. Empty for a regular file. */
const char* pathProblem(const juce::File& file)
{
    struct stat info {};
    if (file == juce::File() || ::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return text::fileMissing;
    if (S_ISDIR(info.st_mode))
        return text::directory;
    return S_ISREG(info.st_mode) ? "" : text::notRegular;
}

LoadedAudio decodeRegularFile(juce::AudioFormatManager& formats, const juce::File& file)
{
    // The framework stage checks a RIFF/RF64 WAVE container before any decoder sees the file; a
    // broken one is not handed to the 64-bit reader either.
    auto decoded = readWithFormatManager(formats, file);
    if (hasAudio(decoded) || decoded.error == text::wavContainer)
        return decoded;

    auto float64 = readFloat64Wav(file);
    if (hasAudio(float64))
        return float64;

    return failure(decoded.error.isNotEmpty() ? decoded.error : juce::String(text::unsupported));
}
} // namespace

bool hasSourceFileExtension(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return std::any_of(sourceFileExtensions.begin(), sourceFileExtensions.end(),
                       [&](const char* known) { return extension == known; });
}

// Choosers match patterns by letter case (zenity's filter and the framework's own chooser on
// Linux), so the upper-case extensions are listed too.
juce::String sourceFilePatterns()
{
    juce::StringArray patterns;
    for (const char* extension : sourceFileExtensions)
        patterns.add(juce::String("*") + extension);
    for (const char* extension : sourceFileExtensions)
        patterns.add(juce::String("*") + juce::String(extension).toUpperCase());
    return patterns.joinIntoString(";");
}

bool isRegularFile(const juce::File& file)
{
    return *pathProblem(file) == '\0';
}

juce::String loadErrorInPlainWords(const juce::String& loaderError)
{
    return loaderError.isEmpty() || loaderError == text::noReader ? juce::String(text::unsupported) : loaderError;
}

LoadedAudio loadAudioFile(juce::AudioFormatManager& formats, const juce::File& file)
{
    if (const char* problem = pathProblem(file); *problem != '\0')
        return failure(problem);
    try
    {
        return decodeRegularFile(formats, file);
    }
    catch (const std::bad_alloc&)
    {
        return failure(text::noMemory);
    }
}
} // namespace orvo
