/*
 * Feeds files to loadAudioFile and checks that each gives the expected audio or is refused with
 * the expected text and an empty buffer. Crafted cases are built as byte arrays, written to a
 * temporary directory and loaded from there. Encoded cases run sox, lame and ffmpeg, which must be
 * installed, and compare the loaded samples with a reference decode of the same audio. Smaller
 * tests call helpers directly, such as the 64-bit WAV reader and the sample cleaning. The tests
 * share one format manager; the fuzzing corpus is only read.
 */
#include "analysis/AudioFileLoader.h"

#include "AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

namespace orvo
{
namespace
{
using test::RiffFile;
using test::WavFormat;

// The tests compare these texts as whole strings, so a change of wording in the loader has to be
// repeated here.
const char* const noReader = "No compatible JUCE audio reader";
const char* const badMetadata = "Audio file has invalid stream metadata";
const char* const tooLong = "Audio file is too long to load into memory";
const char* const wavContainer = "Truncated or invalid WAV container";
const char* const aiffContainer = "Truncated or invalid AIFF container";
const char* const truncated = "Audio file is truncated: it ends before its stated length";
const char* const unreadable = "Unsupported or unreadable audio file";

juce::AudioFormatManager& basicFormats()
{
    static juce::AudioFormatManager formats;
    // The manager lives for the whole run. Registering again would add every format a second time,
    // so this happens only while the list is empty.
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();
    return formats;
}

std::vector<uint8_t> pcm16Wav(const WavFormat& format, int frames)
{
    // Every sample is 1000, and the count is frames times channels: 2 frames of 64 channels need
    // 128 samples. Zero frames give an empty data chunk, which the "no frames" case relies on.
    return RiffFile().format(format).data(test::int16Samples(std::vector<int>(size_t(frames * format.channels), 1000))).bytes();
}

std::vector<uint8_t> fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(data, data + block.getSize());
}

juce::File corpusFile(const char* name)
{
    return juce::File(ORVO_SOURCE_DIR "/tests/fuzz/corpus/loader").getChildFile(name);
}

/** The loader corpus's one-frame FLAC (8 kHz mono, 80 samples; its metadata ends at byte 114),
    its first `bytes` bytes, with `samples` as the stated total. */
std::vector<uint8_t> flacClaiming(uint32_t samples, size_t bytes)
{
    auto flac = fileBytes(corpusFile("pcm16.flac"));
    // In a FLAC file the stream info body starts at byte 8, and the low 32 bits of its 36-bit
    // sample total are bytes 22 to 25, highest byte first. A total of 4096 (0x00001000) is written
    // as 0, 0, 0x10, 0.
    for (size_t i = 0; i < 4; ++i)
        flac[22 + i] = static_cast<uint8_t>(samples >> (24 - 8 * i));
    // The minimum keeps a larger request from growing the file with zero bytes; it can only be
    // cut.
    flac.resize(std::min(bytes, flac.size()));
    return flac;
}

// Sets only the channels and the rate and leaves the rest at the defaults of WavFormat. Several
// cases start from this and then bend a single field, such as the tag or the bit count.
WavFormat pcm16(uint16_t channels, uint32_t rate = 44100)
{
    WavFormat f;
    f.channels = channels;
    f.sampleRate = rate;
    return f;
}

WavFormat float64(uint16_t channels, bool extensible)
{
    WavFormat f;
    f.channels = channels;
    f.bits = 64;
    // Code 3 means IEEE float. An extensible header carries it in the sub-format instead of the
    // tag, so the two variants reach the same sample type by different header fields.
    if (extensible)
        f.extensibleSubTag = 3;
    else
        f.tag = 3;
    return f;
}

// ------------------------------------------------------------------------------------------------
// Crafted files: every structural error, limit and refusal gives its own text.

struct CraftedCase
{
    const char* name;
    // A function instead of the bytes themselves, so a file is built or read from the corpus only
    // when its case runs, not while the table is initialised at program start.
    std::function<std::vector<uint8_t>()> bytes;
    const char* error; // empty: loads
    // Refused cases leave both counts at 0, which the test then expects of the returned buffer as
    // well.
    int channels = 0;
    int frames = 0;
    const char* fileName = "case.wav";
};

// GoogleTest prints a failing parameter with this operator; without it the message would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CraftedCase& c)
{
    return out << c.name;
}

// Four mono 16-bit samples, so 8 bytes of data. Sizes written out in the table depend on this, for
// example the 8 and the 4 in the first ds64 body.
const std::vector<uint8_t> fourFrames = test::int16Samples({ 100, -100, 200, -200 });

std::vector<uint8_t> randomBytes(size_t count, unsigned seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a case sees the same bytes on
    // every run and platform.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random() >> 24);
    return bytes;
}

/** Frames of MPEG-1 layer III at 128 kbit/s and 44.1 kHz (417 bytes each, silent bodies), then
    random bytes. */
std::vector<uint8_t> mpegFramesThenNoise(int frames)
{
    test::ByteWriter w;
    // A frame without padding is 144 * 128000 / 44100 = 417 bytes, rounded down. The header takes
    // 4 of them and 413 zeros follow, which puts the next header exactly where a decoder looks for
    // it.
    for (int i = 0; i < frames; ++i)
        w.be(0xFFFB9000, 4).zeros(413);
    return w.raw(randomBytes(20000, 3)).bytes;
}

// The fields are name, bytes, expected error, channels, frames and file name; an empty error means
// that the file loads. RIFF sizes given by hand count everything after the size field: 4 + 24 + 16
// is the WAVE mark, the fmt chunk and the data chunk, the last two with their 8-byte headers.
// Limits are tested in pairs, the last accepted value beside the first refused one: 64 and 65
// channels, 999 and 1000 Hz, 768000 and 768001 Hz.
const CraftedCase craftedCases[] = {
    { "plain 16-bit WAV", [] { return pcm16Wav(pcm16(1), 4); }, "", 1, 4 },
    { "empty file", [] { return std::vector<uint8_t>(); }, noReader },
    { "bytes that no decoder takes", [] { return test::ByteWriter().text("just some text, not audio at all").bytes; },
      noReader },
    { "WAV signature under an mp3 name", [] { return pcm16Wav(pcm16(2), 3); }, "", 2, 3, "renamed.mp3" },
    // MPEG audio: a few frames in a row are what tells a stream from arbitrary bytes
    { "100 kB of random bytes under an mp3 name", [] { return randomBytes(100000, 1); }, unreadable, 0, 0, "noise.mp3" },
    { "two frame headers, then random bytes", [] { return mpegFramesThenNoise(2); }, unreadable, 0, 0, "few.mp3" },
    // container structure
    { "RIFF size beyond the file", [] { return RiffFile().format(pcm16(1)).data(fourFrames).riffSize(1000).bytes(); },
      wavContainer },
    { "RIFF size below 4", [] { return RiffFile().format(pcm16(1)).data(fourFrames).riffSize(3).bytes(); }, wavContainer },
    { "RIFF size 0xFFFFFFFF", [] { return RiffFile().format(pcm16(1)).data(fourFrames).riffSize(0xFFFFFFFFu).bytes(); },
      wavContainer },
    { "chunk larger than the rest", [] { return RiffFile().format(pcm16(1)).chunk("data", fourFrames, 100).bytes(); },
      wavContainer },
    { "chunk size 0xFFFFFFFF", [] { return RiffFile().format(pcm16(1)).data(fourFrames).chunk("junk", {}, 0xFFFFFFFFu).bytes(); },
      wavContainer },
    { "odd last chunk without its pad byte",
      [] { return RiffFile().format(pcm16(1)).data(fourFrames).chunk("junk", { 1, 2, 3 }, std::nullopt, false).bytes(); },
      wavContainer },
    { "partial chunk header before the end", [] { return RiffFile().format(pcm16(1)).data(fourFrames).loose({ 1, 2, 3, 4 }).bytes(); },
      wavContainer },
    { "bytes after the RIFF chunk are ignored",
      [] { return RiffFile().format(pcm16(1)).data(fourFrames).riffSize(4 + 24 + 16).loose({ 'T', 'A', 'G' }).bytes(); }, "",
      1, 4 },
    { "RF64 with ds64 and a data size of 0xFFFFFFFF",
      [] { return RiffFile("RF64").chunk("ds64", test::ds64Body(80, 8, 4)).format(pcm16(1)).chunk("data", fourFrames, 0xFFFFFFFFu).bytes(); },
      "", 1, 4 },
    { "RF64 whose ds64 data size exceeds the file",
      [] { return RiffFile("RF64").chunk("ds64", test::ds64Body(80, 1000, 500)).format(pcm16(1)).chunk("data", fourFrames, 0xFFFFFFFFu).bytes(); },
      wavContainer },
    { "RF64 whose ds64 data size exceeds its data chunk",
      [] {
          // 2088 is the true RIFF size: 4 for WAVE, 36 for ds64, 24 for fmt, 16 for data and 2008
          // for junk. The junk chunk makes the file long enough for the claimed 1000 data bytes,
          // so the claim fails only against the data chunk's own 8 bytes. In the case before, it
          // already fails against the file length.
          return RiffFile("RF64").chunk("ds64", test::ds64Body(2088, 1000, 500)).format(pcm16(1)).data(fourFrames)
              .chunk("junk", std::vector<uint8_t>(2000)).bytes();
      },
      wavContainer },
    // formats the WAV decoder does not take
    { "no fmt chunk", [] { return RiffFile().data(fourFrames).bytes(); }, noReader },
    { "ADPCM", [] { WavFormat f = pcm16(1); f.tag = 2; return RiffFile().format(f).data(fourFrames).bytes(); }, noReader },
    { "12-bit PCM", [] { WavFormat f = pcm16(1); f.bits = 12; return RiffFile().format(f).data(fourFrames).bytes(); }, noReader },
    { "64-bit float with 65 channels", [] { return RiffFile().format(float64(65, false)).data(std::vector<uint8_t>(65 * 8)).bytes(); },
      badMetadata },
    // limits on both sides of each bound
    { "0 channels", [] { return RiffFile().format(pcm16(0)).data(fourFrames).bytes(); }, noReader },
    { "1 channel, 1 frame", [] { return pcm16Wav(pcm16(1), 1); }, "", 1, 1 },
    { "64 channels", [] { return pcm16Wav(pcm16(64), 2); }, "", 64, 2 },
    { "65 channels", [] { return pcm16Wav(pcm16(65), 2); }, badMetadata },
    { "extensible fmt chunk with 547 channels (found by fuzzing)",
      [] { WavFormat f = pcm16(547); f.extensibleSubTag = 1; return RiffFile().format(f).data(fourFrames).bytes(); },
      badMetadata },
    { "547-channel fmt chunk before a valid one",
      [] { return RiffFile().format(pcm16(547)).format(pcm16(1)).data(fourFrames).bytes(); }, badMetadata },
    { "999 Hz", [] { return pcm16Wav(pcm16(1, 999), 2); }, badMetadata },
    { "1000 Hz", [] { return pcm16Wav(pcm16(1, 1000), 2); }, "", 1, 2 },
    { "768000 Hz", [] { return pcm16Wav(pcm16(1, 768000), 2); }, "", 1, 2 },
    { "768001 Hz", [] { return pcm16Wav(pcm16(1, 768001), 2); }, badMetadata },
    { "no frames", [] { return pcm16Wav(pcm16(1), 0); }, badMetadata },
    // Its first stream info claims 1.9 billion samples in 316 bytes, so it no longer reaches the
    // decoder, which met a second stream info while decoding it.
    { "FLAC whose stream info changes while decoding (found by fuzzing)",
      [] { return fileBytes(corpusFile("flac-second-stream-info.flac")); }, truncated, 0, 0, "case.flac" },
    // FLAC whose stream info claims more samples than its bytes can hold: the decoder would make
    // up the rest as silence
    { "FLAC of 241 bytes claiming 60 million samples", [] { return fileBytes(corpusFile("flac-claims-60m-samples.flac")); },
      truncated, 0, 0, "case.flac" },
    { "FLAC cut within its metadata", [] { return fileBytes(corpusFile("cut.flac")); }, truncated, 0, 0, "case.flac" },
    { "FLAC cut after its metadata, claiming one block", [] { return flacClaiming(4096, 114); }, truncated, 0, 0, "case.flac" },
    { "FLAC claiming as many samples as its frame holds", [] { return flacClaiming(80, 241); }, "", 1, 80, "case.flac" },
    { "AIFF", [] { return test::aiffFile(4, { 1, 2, 3, 4 }); }, "", 1, 4, "case.aiff" },
    { "AIFF stating more frames than its sound chunk holds", [] { return test::aiffFile(1000, { 1, 2, 3, 4 }); }, truncated,
      0, 0, "case.aiff" },
    { "AIFF sound chunk beyond the file", [] { return test::aiffFile(4, { 1, 2, 3, 4 }, 0xFFFFFFF0u); }, aiffContainer, 0, 0,
      "case.aiff" },
    { "AIFF comment count that cannot fit its chunk",
      [] { return test::aiffFile(4, { 1, 2, 3, 4 }, std::nullopt, test::aiffChunk("COMT", { 0xB4, 0x00, 0, 0 })); },
      aiffContainer, 0, 0, "case.aiff" },
    { "AIFF with two marker chunks",
      [] {
          auto markers = test::aiffChunk("MARK", { 0, 0 });
          markers.insert(markers.end(), markers.begin(), markers.end());
          return test::aiffFile(4, { 1, 2, 3, 4 }, std::nullopt, markers);
      },
      aiffContainer, 0, 0, "case.aiff" },
};

class CraftedFile : public ::testing::TestWithParam<CraftedCase>
{
};

// Writes the case to a real file under its own name, because some cases depend on the extension,
// and loads it by path. Both outcomes go through the same checks, so a refusal that still returned
// samples or a sample rate would fail here.
TEST_P(CraftedFile, GivesItsTextOrItsAudio)
{
    const auto& c = GetParam();
    test::TempDir dir;
    const auto file = dir.file(c.fileName);
    test::writeBytes(file, c.bytes());

    const auto loaded = loadAudioFile(basicFormats(), file);

    EXPECT_EQ(loaded.error, juce::String(c.error));
    EXPECT_EQ(loaded.audio.getNumChannels(), c.channels);
    EXPECT_EQ(loaded.audio.getNumSamples(), c.frames);
    // One equality covers both directions: a loaded file must have a positive rate, and a refused
    // one must leave it at zero.
    EXPECT_EQ(loaded.sampleRate > 0.0, c.frames > 0);
    // What the window says of a failure: plain words, never the name of the audio framework.
    if (c.frames == 0)
    {
        const auto shown = loadErrorInPlainWords(loaded.error);
        EXPECT_TRUE(shown.isNotEmpty());
        EXPECT_FALSE(shown.containsIgnoreCase("JUCE")) << shown;
    }
}

// There is no name generator, so the cases are numbered from 0 in table order. Inserting one in
// the middle shifts the numbers behind it, which matters to anyone who filters by test name.
INSTANTIATE_TEST_SUITE_P(Loader, CraftedFile, ::testing::ValuesIn(craftedCases));

TEST(Loader, PathsThatNameNoRegularFileAreRefusedAtOnce)
{
    test::TempDir dir;
    const auto pipe = dir.file("pipe.wav");
    // Nothing ever opens the writing end of this pipe. If the loader opened the path before
    // checking its kind, the test would hang here instead of failing.
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const std::pair<juce::File, const char*> cases[] {
        { juce::File(), "File does not exist" },
        { dir.file("missing.wav"), "File does not exist" },
        { dir.dir(), "Path is a directory, not an audio file" },
        // Opening a named pipe would wait for a writer forever.
        { pipe, "Not a regular file: pipes, devices and sockets cannot be loaded" },
        { juce::File("/dev/zero"), "Not a regular file: pipes, devices and sockets cannot be loaded" },
    };
    for (const auto& [file, error] : cases)
    {
        const auto loaded = loadAudioFile(basicFormats(), file);
        EXPECT_EQ(loaded.error, error) << file.getFullPathName();
        EXPECT_EQ(loaded.audio.getNumSamples(), 0);
        EXPECT_EQ(loaded.sampleRate, 0.0);
        EXPECT_FALSE(isRegularFile(file)) << file.getFullPathName();
    }

    // What the check lets through: a regular file, also through a symbolic link.
    const auto regular = dir.file("take.wav");
    // The content is not audio and need not be, since only the kind of file is asked for below and
    // nothing is decoded.
    ASSERT_TRUE(regular.replaceWithText("x"));
    const auto link = dir.file("link.wav");
    // The link is created at the path given as argument and points to the regular file. The check
    // must follow it and judge the target, or linked audio files would be refused.
    ASSERT_TRUE(regular.createSymbolicLink(link, true));
    EXPECT_TRUE(isRegularFile(regular));
    EXPECT_TRUE(isRegularFile(link));
}

TEST(Loader, SourceNamesByExtensionInAnyCase)
{
    // None of these paths has to exist, as the answer depends on the name alone. Only the last
    // extension of the last path part counts: "t.wav.txt" is a text file, and the dot in the
    // directory "a.wav" gives "take" no extension.
    const std::pair<const char*, bool> cases[] {
        { "/a/take.wav", true },      { "/a/TAKE.WAV", true },   { "/a/t.Aif", true },
        { "/a/t.aiff", true },        { "/a/t.flac", true },     { "/a/t.mp3", true },
        { "/a/t.ogg", true },         { "/a/t.txt", false },     { "/a/t.wav.txt", false },
        { "/a/t.wave", false },       { "/a.wav/take", false },  { "/a/take", false },
    };
    for (const auto& [path, supported] : cases)
        EXPECT_EQ(hasSourceFileExtension(juce::File(path)), supported) << path;
    // The whole string is compared, order included. Each extension stands there in lower and in
    // upper case, for file matching that tells the two apart.
    EXPECT_EQ(sourceFilePatterns(),
              "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg;*.WAV;*.AIFF;*.AIF;*.FLAC;*.MP3;*.OGG");
}

// A stereo 8-bit WAV of the given length, its data left as a sparse run of zero bytes.
juce::File sparseStereoWav(const test::TempDir& dir, uint32_t frames)
{
    // Two channels of one byte each make 2 bytes per frame, so 33554432 frames need 67108864
    // bytes.
    const uint32_t dataBytes = frames * 2;
    WavFormat format = pcm16(2);
    format.bits = 8;
    // The RIFF size counts the WAVE mark (4), the fmt chunk (24), the data header (8) and the
    // data. No data chunk is added through RiffFile, because that would need the whole content in
    // memory; its header is appended by hand below.
    auto header = RiffFile().format(format).riffSize(4 + 24 + 8 + dataBytes).bytes();
    test::ByteWriter w;
    w.raw(header).text("data").le(dataBytes, 4);
    const auto file = dir.file("long" + juce::String(frames) + ".wav");
    test::writeBytes(file, w.bytes);
    // Growing the file fills the new part with zero bytes, which take little or no disk space
    // where the file system supports holes. In unsigned 8-bit audio a zero byte is the lowest
    // value, not silence, so these files suit length checks only.
    std::filesystem::resize_file(file.getFullPathName().toStdString(), w.bytes.size() + dataBytes);
    return file;
}

TEST(Loader, TotalSampleLimitOnBothSides)
{
    test::TempDir dir;
    // 33554432 stereo frames are 2^26 samples over both channels, or 256 MiB as floats. The buffer
    // stays alive until the end of the test, so the machine needs that much memory. The second
    // file has a single frame more and must be refused without any audio.
    const auto atLimit = loadAudioFile(basicFormats(), sparseStereoWav(dir, 33554432));
    EXPECT_EQ(atLimit.error, "");
    EXPECT_EQ(atLimit.audio.getNumSamples(), 33554432);

    const auto overLimit = loadAudioFile(basicFormats(), sparseStereoWav(dir, 33554433));
    EXPECT_EQ(overLimit.error, tooLong);
    EXPECT_EQ(overLimit.audio.getNumSamples(), 0);
}

// ------------------------------------------------------------------------------------------------
// Sample values

TEST(Loader, NonFiniteAndAbsurdFloatSamplesBecomeZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The values sit on both sides of the bound: -1001 becomes zero, while 999 stays. -2 stays
    // too, which shows that samples beyond full scale are neither clamped nor cleared.
    const std::vector<float> written = { std::nanf(""), inf, -inf, 1e38f, -1001.0f, 0.5f, -2.0f, 999.0f };
    const std::vector<float> expected = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, -2.0f, 999.0f };
    WavFormat format = pcm16(1);
    format.tag = 3;
    format.bits = 32;

    test::TempDir dir;
    const auto file = dir.file("float.wav");
    test::writeBytes(file, RiffFile().format(format).data(test::float32Samples(written)).bytes());
    const auto loaded = loadAudioFile(basicFormats(), file);

    ASSERT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.audio.getNumSamples(), static_cast<int>(expected.size()));
    // Exact comparison is right here, because 32-bit float data needs no conversion on its way
    // into the buffer.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(loaded.audio.getSample(0, static_cast<int>(i)), expected[i]) << "sample " << i;
}

TEST(Loader, ZeroingAClearedBufferLeavesSilenceMarkedAsWritten)
{
    juce::AudioBuffer<float> audio(2, 16);
    audio.clear();
    // clear() sets a flag by which JUCE knows that the buffer is silent, and taking a write
    // pointer drops it. After this call the samples are still zero but the flag is gone, so it
    // cannot serve as a test for silence.
    zeroNonFiniteSamples(audio);
    EXPECT_FALSE(audio.hasBeenCleared());
    EXPECT_EQ(test::peakOf(audio), 0.0f);
}

// The parameter chooses the header: false for format tag 3, true for the extensible form.
class Float64Wav : public ::testing::TestWithParam<bool>
{
};

TEST_P(Float64Wav, LoadsThroughTheOwnReaderToFloatPrecision)
{
    // Three interleaved stereo frames. 1/3 has no exact float or double value, so it shows the
    // rounding to float, and 1e300 lies far outside the range of float and must come out as zero.
    const std::vector<double> written = { 0.1, -0.25, 1.0 / 3.0, -0.999999, 1e300, 0.0 };
    test::TempDir dir;
    const auto file = dir.file("double.wav");
    test::writeBytes(file, RiffFile().format(float64(2, GetParam())).data(test::float64Samples(written)).bytes());

    const auto loaded = loadAudioFile(basicFormats(), file);

    ASSERT_EQ(loaded.error, "");
    // The format name tells which reader did the work. Without this check the test would also pass
    // if the framework's own reader had decoded the file.
    EXPECT_EQ(loaded.formatName, "64-bit float WAV");
    EXPECT_EQ(loaded.bitsPerSample, 64);
    EXPECT_TRUE(loaded.isFloat);
    EXPECT_EQ(loaded.sampleRate, 44100.0);
    ASSERT_EQ(loaded.audio.getNumChannels(), 2);
    ASSERT_EQ(loaded.audio.getNumSamples(), 3);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double value = written[static_cast<size_t>(i * 2 + c)];
            // The size is tested before the cast because 1e300 does not fit into a float. It is
            // element 4, so it belongs to frame 2, channel 0.
            const float expected = std::abs(value) > 1000.0 ? 0.0f : static_cast<float>(value);
            EXPECT_EQ(loaded.audio.getSample(c, i), expected) << "frame " << i << " channel " << c;
        }
}

// The generator turns the parameter into a readable test name. GoogleTest accepts only letters,
// digits and underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Loader, Float64Wav, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Extensible" : "FormatTag3"; });

// The 64-bit reader on its own says why it refused; the whole loader reports the framework's text.
struct Float64Refusal
{
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    const char* error;
    // What loadAudioFile reports for the same bytes. The default suits files with an intact
    // container; a chunk that runs past the end gets the container text instead.
    const char* loaderError = noReader;
};

std::ostream& operator<<(std::ostream& out, const Float64Refusal& c)
{
    return out << c.name;
}

// One complete stereo frame of 16 bytes. Cases that use it have valid data, so the refusal must
// come from the header field or chunk size they bend.
const std::vector<uint8_t> oneStereoDouble = test::float64Samples({ 0.5, -0.5 });

// Each case aims at one check of the 64-bit reader. Two channels of 8 bytes need a block align of
// 16, so 8 is refused. Three doubles are 24 bytes, one and a half frames, and this partial frame
// shares its text with empty data.
const Float64Refusal float64Refusals[] = {
    { "not RIFF", [] { return test::ByteWriter().text("FORM").be(4, 4).text("AIFF").bytes; }, "Not a RIFF/RF64 WAV file" },
    { "not WAVE", [] { return RiffFile("RIFF", "AVI ").bytes(); }, "Not a WAVE file" },
    { "header only", [] { return RiffFile().bytes(); }, "WAV file is missing fmt or data chunk" },
    { "chunk past the end", [] { return RiffFile().format(float64(2, false)).chunk("data", oneStereoDouble, 64).bytes(); },
      "Truncated WAV chunk", wavContainer },
    { "no data chunk", [] { return RiffFile().format(float64(2, false)).bytes(); }, "WAV file is missing fmt or data chunk" },
    { "24-bit float", [] { WavFormat f = float64(2, false); f.bits = 24; return RiffFile().format(f).data(oneStereoDouble).bytes(); },
      "Fallback only supports 64-bit IEEE float WAV" },
    { "extensible PCM sub-format", [] { WavFormat f = float64(2, true); f.extensibleSubTag = 1; return RiffFile().format(f).data(oneStereoDouble).bytes(); },
      "Fallback only supports 64-bit IEEE float WAV" },
    { "999 Hz", [] { WavFormat f = float64(2, false); f.sampleRate = 999; return RiffFile().format(f).data(oneStereoDouble).bytes(); },
      "64-bit WAV has invalid sample rate or channel count" },
    { "block align 8 for two channels", [] { WavFormat f = float64(2, false); f.blockAlign = 8; return RiffFile().format(f).data(oneStereoDouble).bytes(); },
      "64-bit WAV has unsupported channel layout" },
    { "empty data", [] { return RiffFile().format(float64(2, false)).data({}).bytes(); }, "64-bit WAV is empty or too long to load" },
    { "partial frame", [] { return RiffFile().format(float64(2, false)).data(test::float64Samples({ 0.5, -0.5, 0.25 })).bytes(); },
      "64-bit WAV is empty or too long to load" },
};

class Float64Refused : public ::testing::TestWithParam<Float64Refusal>
{
};

TEST_P(Float64Refused, ReaderGivesItsTextAndTheLoaderTheFrameworkText)
{
    test::TempDir dir;
    const auto file = dir.file("refused.wav");
    test::writeBytes(file, GetParam().bytes());

    // Both calls read the same file. The reader on its own must name the precise reason, while the
    // loader may replace it with a more general text.
    const auto direct = readFloat64Wav(file);
    EXPECT_EQ(direct.error, juce::String(GetParam().error));
    EXPECT_EQ(direct.audio.getNumSamples(), 0);

    const auto loaded = loadAudioFile(basicFormats(), file);
    EXPECT_EQ(loaded.error, juce::String(GetParam().loaderError));
    EXPECT_EQ(loaded.audio.getNumSamples(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loader, Float64Refused, ::testing::ValuesIn(float64Refusals));

// ------------------------------------------------------------------------------------------------
// Real encoders: every format decodes as sox decodes it, and a cut file is refused or loads what it
// holds.

struct EncodedCase
{
    const char* name;
    std::vector<std::string> encoder; // writes "IN" to "OUT"; OUT has the extension of `type`
    // Extension of the encoded file and, unless loadAs is set, of the loaded one. "mp3" also
    // selects ffmpeg as the reference decoder.
    const char* type;
    float tolerance;     // largest sample difference to sox's decode
    int frameSlack = 0;  // how far the frame count and the alignment may differ from sox's decode
    // The cut is made before a tag is put in front, so the share refers to the encoder's bytes
    // alone.
    double cutAt = 1.0;  // keep this share of the encoded file's bytes
    const char* error = "";
    int sampleRate = 44100;
    double seconds = 0.4;
    const char* loadAs = nullptr; // a file name for the loader, instead of "x.<type>"
    bool id3Tag = false;          // put an ID3v2 tag in front of what the loader reads
};

std::ostream& operator<<(std::ostream& out, const EncodedCase& c)
{
    return out << c.name;
}

// One step of each integer format when full scale is 1.0. Loader and reference decode the same
// encoded audio, so a tolerance allows for differences between two decoders, not for what the
// encoding lost.
constexpr float lsb8 = 1.0f / 128, lsb16 = 1.0f / 32768, lsb24 = 1.0f / 8388608;
constexpr float mp3Tolerance = 1e-5f; // libmpg123 against ffmpeg's decoder
// Samples per channel in one MPEG-1 layer III frame. The cut MP3 case uses it as slack, as two
// decoders may disagree about the broken last frame.
constexpr int mp3Frame = 1152;
const std::vector<std::string> sox16 = { "sox", "IN", "-b", "16", "OUT" };
const std::vector<std::string> soxAsIs = { "sox", "IN", "OUT" };
const std::vector<std::string> lame = { "lame", "--quiet", "IN", "OUT" };

// Fields are filled by position, so a case that sets a late one, such as loadAs, has to repeat the
// defaults before it. WAV, AIFF and FLAC cases that are cut expect a refusal, because their
// headers state a length the file no longer has. Cut Ogg and MP3 cases expect the remaining audio
// and use 2 seconds of sound, so that plenty is left to compare.
const EncodedCase encodedCases[] = {
    { "WAV 8-bit", { "sox", "IN", "-b", "8", "OUT" }, "wav", lsb8 },
    { "WAV 16-bit", sox16, "wav", lsb16 },
    { "WAV 24-bit", { "sox", "IN", "-b", "24", "OUT" }, "wav", lsb24 },
    { "WAV 32-bit float", { "sox", "IN", "-e", "floating-point", "-b", "32", "OUT" }, "wav", 0.0f },
    { "AIFF 16-bit", sox16, "aiff", lsb16 },
    { "AIFF 24-bit", { "sox", "IN", "-b", "24", "OUT" }, "aiff", lsb24 },
    { "FLAC 16-bit", sox16, "flac", lsb16 },
    { "FLAC 24-bit", { "sox", "IN", "-b", "24", "OUT" }, "flac", lsb24 },
    { "Ogg Vorbis", soxAsIs, "ogg", 2 * lsb16 }, // sox decodes Vorbis to 16 bits
    // Gapless on both sides: the same length and no offset.
    { "MP3", lame, "mp3", mp3Tolerance },
    { "MP3, 576-sample frames", lame, "mp3", mp3Tolerance, 0, 1.0, "", 22050 },
    { "MP3 behind an ID3 tag, neutral name", lame, "mp3", mp3Tolerance, 0, 1.0, "", 44100, 0.4, "x.bin", true },
    { "MP3 frames, neutral name", lame, "mp3", mp3Tolerance, 0, 1.0, "", 44100, 0.4, "x.bin" },
    { "FLAC behind an ID3 tag", sox16, "flac", lsb16, 0, 1.0, "", 44100, 0.4, nullptr, true },
    // cut files
    { "WAV cut short", sox16, "wav", 0.0f, 0, 0.8, wavContainer },
    { "AIFF cut short", sox16, "aiff", 0.0f, 0, 0.8, aiffContainer },
    { "FLAC cut short", sox16, "flac", 0.0f, 0, 0.6, truncated },
    { "FLAC missing its last frame", sox16, "flac", 0.0f, 0, 0.98, truncated },
    { "Ogg Vorbis cut short loads what it holds", soxAsIs, "ogg", 2 * lsb16, 0, 0.6, "", 44100, 2.0 },
    { "MP3 cut short loads what it holds", lame, "mp3", mp3Tolerance, mp3Frame, 0.6, "", 44100, 2.0 },
};

class EncodedFile : public ::testing::TestWithParam<EncodedCase>
{
};

// The command is taken by value, so shared ones like sox16 keep their placeholders for the next
// case. Only an argument that is exactly IN or OUT is replaced, not one that merely contains it.
std::vector<std::string> substitute(std::vector<std::string> command, const juce::File& in, const juce::File& out)
{
    for (auto& a : command)
        a = a == "IN" ? in.getFullPathName().toStdString() : a == "OUT" ? out.getFullPathName().toStdString() : a;
    return command;
}

/** An ID3v2.3 tag holding one title frame. */
std::vector<uint8_t> id3v2Tag()
{
    test::ByteWriter frame;
    // The frame size of 5 is the encoding byte plus the four letters, without the 10-byte frame
    // header.
    frame.text("TIT2").be(5, 4).be(0, 2).be(0, 1).text("Orvo");
    // The tag size field holds only 7 bits per byte. The frame is 15 bytes long, and below 128
    // that form equals a plain big-endian number, so no conversion is needed.
    return test::ByteWriter().text("ID3").be(0x0300, 2).be(0, 1).be(frame.bytes.size(), 4).raw(frame.bytes).bytes;
}

/** The largest sample difference at the alignment (within +-slack frames) that fits best. */
float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int slack)
{
    // Compares a at i + lag with b at i. The loop bounds keep the index into a valid: with a lag
    // of -3, i starts at 3 and a at 0. Samples of b that have no partner are left out, so the
    // caller has to check the lengths separately.
    auto differenceAt = [&](int lag, int from, int to) {
        float largest = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = juce::jmax(from, -lag); i < juce::jmin(to, a.getNumSamples() - lag); ++i)
                largest = std::max(largest, std::abs(a.getSample(ch, i + lag) - b.getSample(ch, i)));
        return largest;
    };
    // The lag is chosen on 256 frames from the middle, away from the edges where a cut or a
    // codec's start may differ, and only the winner is measured over the full length. Comparing
    // everything at each of the 2305 lags that a slack of 1152 allows would be slow. On a tie the
    // earlier choice stays, and a slack of 0 tests lag 0 alone.
    const int middle = b.getNumSamples() / 2;
    int bestLag = 0;
    for (int lag = -slack; lag <= slack; ++lag)
        if (differenceAt(lag, middle, middle + 256) < differenceAt(bestLag, middle, middle + 256))
            bestLag = lag;
    return differenceAt(bestLag, 0, b.getNumSamples());
}

/** sox's decode as 32-bit float, but ffmpeg's for MP3: like the loader, ffmpeg decodes MP3
    gapless, without the encoder delay and padding that the LAME header states. */
std::vector<std::string> referenceDecode(const EncodedCase& c, const juce::File& encoded, const juce::File& decoded)
{
    const auto in = encoded.getFullPathName().toStdString(), out = decoded.getFullPathName().toStdString();
    // Wrapped in a String because == on two char pointers would compare addresses, not text.
    if (juce::String(c.type) == "mp3")
        return { "ffmpeg", "-v", "error", "-i", in, "-c:a", "pcm_f32le", out };
    return { "sox", in, "-t", "wav", "-e", "floating-point", "-b", "32", out };
}

// Makes a source with sox, encodes it, optionally cuts or tags the bytes, and compares what the
// loader returns with the reference decode. The order matters: the encoded file is cut before the
// reference reads it, so both sides see the same damage.
TEST_P(EncodedFile, DecodesAsTheReferenceDoes)
{
    const auto& c = GetParam();
    test::TempDir dir;
    const auto source = dir.file("source.wav");
    const auto encoded = dir.file(juce::String("encoded.") + c.type);
    const auto loadedFile = dir.file(c.loadAs != nullptr ? juce::String(c.loadAs) : juce::String("x.") + c.type);
    const auto oracle = dir.file("oracle.wav");
    // a sine on the left, pink noise on the right
    test::runOrFail({ "sox", "-n", "-r", std::to_string(c.sampleRate), "-c", "2", "-e", "floating-point", "-b", "32",
                      source.getFullPathName().toStdString(), "synth", std::to_string(c.seconds), "sine", "440",
                      "pinknoise", "gain", "-6" });
    test::runOrFail(substitute(c.encoder, source, encoded));
    auto bytes = fileBytes(encoded);
    // A share of 0.6 keeps the first 600 of 1000 bytes; the default of 1.0 keeps them all.
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.cutAt));
    test::writeBytes(encoded, bytes);
    if (c.id3Tag)
    {
        const auto tag = id3v2Tag();
        // The tag goes only into the loader's copy. The reference decodes the file without it, so
        // the test shows that a tag changes nothing in the audio.
        bytes.insert(bytes.begin(), tag.begin(), tag.end());
    }
    test::writeBytes(loadedFile, bytes);

    const auto loaded = loadAudioFile(basicFormats(), loadedFile);

    ASSERT_EQ(loaded.error, juce::String(c.error));
    // Refused cases end here, before the reference decoder runs, since it may well fail on a file
    // that is cut.
    if (*c.error != 0)
    {
        EXPECT_EQ(loaded.audio.getNumSamples(), 0);
        return;
    }
    test::runOrFail(referenceDecode(c, encoded, oracle));
    const auto expected = test::readAudioFile(oracle);
    EXPECT_EQ(loaded.sampleRate, c.sampleRate);
    // These checks stop the test on failure because the comparison below indexes both buffers with
    // the channel count of the expected one. With a slack of 0 the frame counts must be equal.
    ASSERT_EQ(loaded.audio.getNumChannels(), expected.getNumChannels());
    ASSERT_NEAR(loaded.audio.getNumSamples(), expected.getNumSamples(), c.frameSlack);
    // A tolerance of 0, as for 32-bit float WAV, demands equal sample values.
    EXPECT_LE(largestDifference(loaded.audio, expected, c.frameSlack), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Loader, EncodedFile, ::testing::ValuesIn(encodedCases));

// WAV data is read straight from the file, not through the framework's reader, but every
// layout comes out with the reader's bits: integers of 8 to 32 bits, floats, one to three
// channels, the extensible format and RF64.
TEST(Loader, WavReadStraightHasTheReadersBits)
{
    test::TempDir dir;
    const auto source = dir.file("source.wav");
    // Three channels, so that the layouts below can keep them all or mix down with -c or -ac. At
    // 48000 Hz, 0.7 seconds are 33600 frames.
    test::runOrFail({ "sox", "-n", "-r", "48000", "-c", "3", "-e", "floating-point", "-b", "32",
                      source.getFullPathName().toStdString(), "synth", "0.7", "sine", "440", "pinknoise", "whitenoise",
                      "gain", "-3" });
    struct Layout
    {
        const char* name;
        std::vector<std::string> encoder;
    };
    const Layout layouts[] = {
        { "8-bit mono", { "sox", "IN", "-b", "8", "-c", "1", "OUT" } },
        { "16-bit stereo", { "sox", "IN", "-b", "16", "-c", "2", "OUT" } },
        { "16-bit, three channels (extensible)", { "sox", "IN", "-b", "16", "OUT" } },
        { "24-bit stereo", { "sox", "IN", "-b", "24", "-c", "2", "OUT" } },
        { "32-bit integer mono", { "sox", "IN", "-e", "signed-integer", "-b", "32", "-c", "1", "OUT" } },
        { "32-bit float stereo", { "sox", "IN", "-e", "floating-point", "-b", "32", "-c", "2", "OUT" } },
        { "16-bit stereo RF64", { "ffmpeg", "-v", "error", "-i", "IN", "-ac", "2", "-c:a", "pcm_s16le", "-rf64", "always", "OUT" } },
    };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        // Makes a plain file name from the layout name by dropping capitals, spaces and
        // punctuation: "16-bit stereo RF64" becomes "16bitstereo64.wav". A new layout must still
        // differ from the others after that, or it would reuse their file.
        const auto encoded = dir.file(juce::String(layout.name).retainCharacters("0123456789abcdefghijklmnopqrstuvwxyz") + ".wav");
        test::runOrFail(substitute(layout.encoder, source, encoded));
        const auto loaded = loadAudioFile(basicFormats(), encoded);
        ASSERT_EQ(loaded.error, "");

        // The framework's own reader decodes the same file as the reference. createReaderFor hands
        // over ownership, so the reader is held in a unique_ptr.
        const std::unique_ptr<juce::AudioFormatReader> reader(basicFormats().createReaderFor(encoded));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> expected(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        ASSERT_TRUE(reader->read(expected.getArrayOfWritePointers(), expected.getNumChannels(), 0, expected.getNumSamples()));
        ASSERT_EQ(loaded.audio.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ(loaded.audio.getNumSamples(), expected.getNumSamples());
        // memcmp is stricter than comparing floats: it tells 0 from -0, and it would accept a NaN
        // only with identical bits.
        for (int c = 0; c < expected.getNumChannels(); ++c)
            EXPECT_EQ(std::memcmp(loaded.audio.getReadPointer(c), expected.getReadPointer(c),
                                  sizeof(float) * static_cast<size_t>(expected.getNumSamples())),
                      0)
                << "channel " << c;
    }
}

TEST(Loader, Mp3DecodesGaplessToTheWavItWasMadeFrom)
{
    // A known 16-bit WAV (a sine on the left, pink noise on the right) through lame at a constant
    // and at a variable bit rate: the loader gives back its length within one sample, and its
    // samples at no offset within what the codec loses.
    test::TempDir dir;
    const auto wav = dir.file("known.wav");
    test::runOrFail({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName().toStdString(), "synth",
                      "1.3", "sine", "440", "pinknoise", "gain", "-6" });
    const auto known = test::readAudioFile(wav);
    // The first pair asks for a constant 128 kbit/s, the second for variable rate at quality 2.
    // The flag also goes into the file name, giving known-b.mp3 and known-V.mp3, so the runs do
    // not overwrite each other.
    for (const auto& rate : { std::vector<std::string> { "-b", "128" }, std::vector<std::string> { "-V", "2" } })
    {
        const auto mp3 = dir.file("known" + juce::String(rate.front()) + ".mp3");
        auto encode = std::vector<std::string> { "lame", "--quiet" };
        encode.insert(encode.end(), rate.begin(), rate.end());
        encode.insert(encode.end(), { wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() });
        test::runOrFail(encode);

        const auto loaded = loadAudioFile(basicFormats(), mp3);
        ASSERT_EQ(loaded.error, "") << rate.front();
        ASSERT_EQ(loaded.audio.getNumChannels(), 2);
        EXPECT_NEAR(loaded.audio.getNumSamples(), known.getNumSamples(), 1) << rate.front();
        // The lengths may differ by one sample, so only the part that both buffers have is
        // compared.
        const int common = std::min(loaded.audio.getNumSamples(), known.getNumSamples());
        // Printed on success too, so that the distance to the limit below can be watched when a
        // codec or library changes.
        std::printf("  lame %s %s: %d samples of %d, residual %.1f dB\n", rate[0].c_str(), rate[1].c_str(),
                    loaded.audio.getNumSamples(), known.getNumSamples(), test::residualDb(loaded.audio, known, 0, common));
        // -12 dB is about a quarter in amplitude. The limit is this loose because MP3 coding
        // discards part of the signal, and noise suffers from that more than a sine does.
        EXPECT_LT(test::residualDb(loaded.audio, known, 0, common), -12.0) << rate.front();
    }
}

TEST(Loader, ReadsLittleEndianFields)
{
    // Six bytes for two reads of four: the second finds only 0x01 and 0x02, and 0x01 + (0x02 << 8)
    // gives 0x0201.
    const uint8_t bytes[] = { 0x52, 0x49, 0x46, 0x46, 0x01, 0x02 };
    // With false the stream reads the array in place instead of copying it, so the array must
    // outlive the stream.
    juce::MemoryInputStream in(bytes, sizeof bytes, false);
    EXPECT_EQ(readLittleEndianUInt32(in), 0x46464952u); // "RIFF"
    EXPECT_EQ(readLittleEndianUInt32(in), 0x0201u);     // past the end reads as zero
}
} // namespace
} // namespace orvo
