/*
 * Drives ExportManager against real files in a temporary folder and judges the result from outside
 * it. A test sets a format, hands over a generated buffer and compares the returned file with what
 * sox, a second reader or the raw bytes show. An empty juce::File stands for a refused or failed
 * export, an empty string from setFormat for an accepted format. The disk and permission tests run
 * their exports inside a helper that limits the code it calls, get an int back, and then inspect
 * the folder from the test itself.
 */
#include "FileTestSupport.h"

#include "dsp/SampleRateConversion.h"
#include "files/ExportManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <thread>

// Exports: what sox reads back from the written files, the formats refused, the names the
// files get, and failures (a full disk, a folder without write permission) that leave no
// partial file and an existing file as it was.
using namespace orvo;
using orvo::test::TempDir;

namespace
{
// Filled by position in readWithSox, so the order of the fields has to match the braces there.
struct SoxView
{
    juce::String encoding;
    int bits = 0;
    double rate = 0.0;
    int channels = 0;
    juce::AudioBuffer<float> audio;
};

// Asks for one header field per call. The trim takes off the line end, so that the encoding can be
// compared as text.
juce::String soxi(const char* option, const juce::File& file)
{
    // A warning of sox's would mix with the answer and spoil it.
    return juce::String(test::run({ "soxi", option, file.getFullPathName().toStdString() }).output).trim();
}

/** The file as sox sees it: format fields and the samples as 32-bit floats. */
SoxView readWithSox(const juce::File& file, const TempDir& tmp)
{
    SoxView view { soxi("-e", file), soxi("-b", file).getIntValue(), soxi("-r", file).getDoubleValue(),
                   soxi("-c", file).getIntValue(), {} };
    // The name is the same on each call, so a later readback overwrites the earlier one, and the
    // file stays in the folder for the caller's listing to count.
    const auto raw = tmp.file("readback.f32");
    // Raw output has no header: the bytes are nothing but interleaved 32-bit floats, which is why
    // the frame count can be taken from the file size.
    const auto converted = test::run({ "sox", file.getFullPathName().toStdString(), "-t", "raw", "-e", "floating-point",
                                       "-b", "32", raw.getFullPathName().toStdString() });
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_EQ(converted.output, "") << "sox warned";
    juce::MemoryBlock data;
    raw.loadFileAsData(data);
    // For 4800 stereo frames, 38400 bytes are 9600 floats and so 4800 frames. When soxi gives no
    // channel count, the test for zero avoids a division by zero and leaves the buffer empty.
    const int frames = view.channels > 0 ? static_cast<int>(data.getSize() / sizeof(float)) / view.channels : 0;
    view.audio.setSize(view.channels, frames);
    const auto* samples = static_cast<const float*>(data.getData());
    // Undoes the interleaving: with two channels, frame 3 of the right channel is sample 3 * 2 + 1
    // = 7.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < view.channels; ++c)
            view.audio.setSample(c, i, samples[i * view.channels + c]);
    return view;
}

// Gives the peak error over all channels. The bounds come from a alone, so b must have at least as
// many channels and samples.
float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return largest;
}
} // namespace

TEST(WavExport, FilesReadBackBySoxInTheChosenFormat)
{
    test::ScopedUserFolders folders;
    TempDir tmp;
    ExportManager exporter;
    constexpr double renderRate = 48000.0;
    const auto audio = test::makeNoise(4800, 2, 7, 0.5f); // no peak of the conversion clips
    const struct
    {
        int bits;
        // 0 means that the file keeps the rate of the render, so the third case is expected at
        // 48000 Hz.
        double rate;
        const char* encoding;
        float tolerance; // one step of the integer formats
    } cases[] {
        { 16, 44100.0, "Signed Integer PCM", 1.0f / 32768.0f },
        { 24, 48000.0, "Signed Integer PCM", 1.0f / 8388608.0f },
        { 32, 0.0, "Floating Point PCM", 1.0e-7f }, // sox itself rounds through 32-bit integers
        { 32, 44100.0, "Floating Point PCM", 1.0e-7f },
    };
    // One exporter and one file name serve all cases, so each pass also shows that a new format
    // takes the place of the last one and that an export replaces an existing file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.bits) + " bits at " + juce::String(c.rate));
        ASSERT_TRUE(exporter.setFormat(c.bits, c.rate).isEmpty());
        const auto written = exporter.writeExportFile(tmp.file("take"), audio, renderRate);
        ASSERT_EQ(written, tmp.file("take.wav"));
        EXPECT_EQ(exporter.getLastFile(), written);

        const auto view = readWithSox(written, tmp);
        const double outputRate = c.rate > 0.0 ? c.rate : renderRate;
        // The expectation goes through the same kind of conversion as the export, so the tolerance
        // has to cover only the rounding to the sample format, not the resampling.
        const auto expected = outputRate == renderRate ? audio : convertSampleRate(audio, renderRate, outputRate);
        EXPECT_EQ(view.encoding, c.encoding);
        EXPECT_EQ(view.bits, c.bits);
        EXPECT_EQ(view.rate, outputRate);
        EXPECT_EQ(view.channels, 2);
        // This has to stop the test, since largestDifference would otherwise index past the end of
        // the shorter buffer.
        ASSERT_EQ(view.audio.getNumSamples(), expected.getNumSamples());
        // The extra 0.1 percent keeps an error of exactly one step from failing on float rounding.
        EXPECT_LE(largestDifference(view.audio, expected), c.tolerance * 1.001f);
        if (c.bits == 32)
        {
            EXPECT_TRUE(test::bitIdentical(test::readAudioFile(written), expected)); // floats kept exactly
        }
    }
    // Four exports leave one take.wav, and no temporary file stays beside it.
    EXPECT_EQ(test::folderEntries(tmp.dir()), juce::StringArray({ "readback.f32", "take.wav" }));
}

TEST(WavExport, FloatFilesHaveTheStandardFormatChunkAndAFactChunk)
{
    // 18 bytes of format with an empty extension, then the frame count, then the samples: the
    // layout float data must have, which sox reads without a warning.
    test::ScopedUserFolders folders;
    TempDir tmp;
    ExportManager exporter;
    ASSERT_TRUE(exporter.setFormat(32, 0.0).isEmpty());
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        const auto audio = test::makeNoise(1001, channels, 3, 0.5f);
        const auto written = exporter.writeExportFile(tmp.file("float" + juce::String(channels)), audio, 44100.0);
        ASSERT_TRUE(written.existsAsFile());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(written.loadFileAsData(bytes));
        // The 58 bytes are 12 of RIFF header, 8 + 18 of format chunk, 8 + 4 of fact chunk and 8 of
        // data header. A mono file therefore has 58 + 4004 = 4062 bytes.
        ASSERT_EQ(bytes.getSize(), 58u + 1001u * 4u * static_cast<size_t>(channels));
        const auto* b = static_cast<const char*>(bytes.getData());
        // Both readers take a byte offset into the file and decode little-endian, as WAV stores
        // numbers, whatever the byte order of the machine.
        const auto word = [b](size_t at) { return juce::ByteOrder::littleEndianInt(b + at); };
        const auto half = [b](size_t at) { return juce::ByteOrder::littleEndianShort(b + at); };
        EXPECT_EQ(std::string(b, 4) + std::string(b + 8, 8), "RIFFWAVEfmt ");
        // The RIFF size leaves out its own tag and size field: 4062 - 8 = 4054 for the mono file.
        EXPECT_EQ(word(4), bytes.getSize() - 8);
        EXPECT_EQ(word(16), 18u);
        EXPECT_EQ(half(20), 3); // IEEE float
        EXPECT_EQ(half(22), channels);
        EXPECT_EQ(word(24), 44100u);
        // Bytes per second, 352800 for stereo; the field at 32 is the size of one frame, 8 bytes
        // for stereo.
        EXPECT_EQ(word(28), 44100u * 4u * static_cast<uint32_t>(channels));
        EXPECT_EQ(half(32), 4 * channels);
        EXPECT_EQ(half(34), 32);
        EXPECT_EQ(half(36), 0); // the extension's size
        EXPECT_EQ(std::string(b + 38, 4), "fact");
        EXPECT_EQ(word(42), 4u);
        // The fact chunk counts frames, not single samples, so it is 1001 for mono and stereo
        // alike.
        EXPECT_EQ(word(46), 1001u);
        EXPECT_EQ(std::string(b + 50, 4), "data");
        EXPECT_EQ(word(54), 1001u * 4u * static_cast<uint32_t>(channels));
        EXPECT_TRUE(test::bitIdentical(test::readAudioFile(written), audio));

        // The null output makes sox read the whole file without writing one, so that a complaint
        // about the layout would appear in its output.
        const auto check = test::run({ "sox", written.getFullPathName().toStdString(), "-n" });
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.output, "") << "sox warned";
    }
}

TEST(WavExport, RefusesFormatsItDoesNotWrite)
{
    test::ScopedUserFolders folders;
    ExportManager exporter;
    // A format other than the refused ones is set first, so that the checks at the end can tell
    // whether a refusal left it alone.
    ASSERT_TRUE(exporter.setFormat(16, 48000.0).isEmpty());
    // Each pair has just one bad value, either the depth or the rate, so a refusal can only be due
    // to that one.
    const std::pair<int, double> refused[] { { 8, 44100.0 }, { 20, 44100.0 }, { 40, 44100.0 }, { 24, 22050.0 },
                                             { 24, -1.0 },   { 24, std::nan("") } };
    for (const auto& [bits, rate] : refused)
        EXPECT_TRUE(exporter.setFormat(bits, rate).isNotEmpty()) << bits << " " << rate;
    EXPECT_EQ(exporter.setFormat(20, 44100.0), "Unsupported bit depth 20; choose 16, 24 or 32");
    EXPECT_EQ(exporter.getFormat().bitDepth, 16);
    EXPECT_EQ(exporter.getFormat().sampleRate, 48000.0);
}

TEST(WavExport, NamesTheFileOrRefusesIt)
{
    test::ScopedUserFolders folders;
    TempDir tmp;
    ExportManager exporter;
    const auto audio = test::makeSine(440.0, 44100.0, 1000, 1);
    const struct
    {
        // The cases cover a missing extension, a foreign one that is replaced, an upper-case one
        // that is kept, and folders that do not exist yet. CON is a device name on Windows,
        // refused with or without an extension.
        const char* chosen;
        const char* written; // empty: refused
    } cases[] {
        { "take", "take.wav" },          { "other.mp3", "other.wav" },   { "LOUD.WAV", "LOUD.WAV" },
        { "new/sub/deep", "new/sub/deep.wav" }, { "CON", "" },          { "con.wav", "" },
        { "trailing. .wav", "" },
    };
    for (const auto& c : cases)
    {
        const auto written = exporter.writeExportFile(tmp.file(c.chosen), audio, 44100.0);
        // A refused export gives a default juce::File, whose path is the empty string.
        EXPECT_EQ(written.getFullPathName(), *c.written ? tmp.file(c.written).getFullPathName() : juce::String())
            << c.chosen;
        EXPECT_TRUE(*c.written == '\0' || isValidWavFile(written));
    }
    // The three refused names come after this one in the table, so a refusal must not touch the
    // last file.
    EXPECT_EQ(exporter.getLastFile(), tmp.file("new/sub/deep.wav"));

    // Nothing to write, or no rate to write it at: refused, and the old file stays.
    const auto kept = tmp.file("take.wav");
    const auto before = kept.loadFileAsString();
    EXPECT_EQ(exporter.writeExportFile(kept, juce::AudioBuffer<float>(), 44100.0), juce::File());
    EXPECT_EQ(exporter.writeExportFile(kept, juce::AudioBuffer<float>(2, 0), 44100.0), juce::File());
    EXPECT_EQ(exporter.writeExportFile(kept, audio, std::nan("")), juce::File());
    EXPECT_EQ(exporter.writeExportFile(kept, audio, 0.0), juce::File());
    EXPECT_EQ(exporter.writeExportFile(juce::File(), audio, 44100.0), juce::File());
    EXPECT_EQ(kept.loadFileAsString(), before);

    // reportedOk starts as true, so only a callback that really reports a failure can turn it
    // false.
    bool called = false, reportedOk = true;
    exporter.exportWithDialog(juce::AudioBuffer<float>(), 44100.0, DrumLoop, {}, {}, [&](bool ok, juce::File) {
        called = true;
        reportedOk = ok;
    });
    EXPECT_TRUE(called); // at once, without a dialog
    EXPECT_FALSE(reportedOk);
}

// Exports into a folder take the first free numbered name and only ever create files: writers
// racing for the same names (several windows exporting into one folder at once) each get a name
// of their own, and a file that was there stays as it was.
TEST(WavExport, NewFilesInAFolderNeverReplaceOneThatIsThere)
{
    test::ScopedUserFolders folders;
    TempDir tmp;
    // The plain name is taken before the race starts, so the writers have to begin at take2.wav.
    ASSERT_TRUE(tmp.file("take.wav").replaceWithText("not ours"));
    constexpr int writers = 8;
    std::vector<std::unique_ptr<ExportManager>> exporters;
    for (int i = 0; i < writers; ++i)
        exporters.push_back(std::make_unique<ExportManager>());
    // Sized before the threads start: each one writes only its own element and nothing
    // reallocates, so no lock is needed.
    std::vector<juce::File> written(writers);
    {
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing i while the threads
        // run.
        for (int i = 0; i < writers; ++i)
            threads.emplace_back([&, i] {
                const auto index = static_cast<size_t>(i);
                // Each writer gets a pitch of its own, from 100 to 800 Hz, by which its file can
                // be recognised later.
                const auto audio = test::makeSine(100.0 * (i + 1), 44100.0, 4000, 1);
                written[index] = exporters[index]->writeNewExportFile(tmp.dir(), "take", audio, 44100.0);
            });
        // The results may be read only after all joins, and a std::thread destroyed while still
        // joinable would end the program.
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(tmp.file("take.wav").loadFileAsString(), "not ours");
    juce::StringArray expected { "take.wav" };
    // Eight writers fill take2.wav to take9.wav without a gap.
    for (int number = 2; number <= writers + 1; ++number)
        expected.add("take" + juce::String(number) + ".wav");
    expected.sort(false);
    EXPECT_EQ(test::folderEntries(tmp.dir()), expected);
    for (int i = 0; i < writers; ++i)
    {
        // Each file holds the audio of the writer that reported it.
        const auto audio = test::readAudioFile(written[static_cast<size_t>(i)]);
        EXPECT_LT(largestDifference(audio, test::makeSine(100.0 * (i + 1), 44100.0, 4000, 1)), 1.0e-3f) << i;
        EXPECT_EQ(exporters[static_cast<size_t>(i)]->getLastFile(), written[static_cast<size_t>(i)]);
    }

    ExportManager exporter;
    const auto audio = test::makeSine(440.0, 44100.0, 100, 1);
    // Unlike writeExportFile, which made new/sub above, this call does not create a missing
    // folder.
    EXPECT_EQ(exporter.writeNewExportFile(tmp.file("missing"), "take", audio, 44100.0), juce::File());
    EXPECT_EQ(exporter.writeNewExportFile(tmp.dir(), "CON", audio, 44100.0), juce::File());
    EXPECT_EQ(exporter.writeNewExportFile(tmp.dir(), "take", juce::AudioBuffer<float>(), 44100.0), juce::File());
}

TEST(WavExport, AFullDiskLeavesNoPartialFileAndTheOldFileIntact)
{
    test::ScopedUserFolders folders;
    TempDir tmp;
    const auto kept = tmp.file("keep.wav");
    test::writeFloatWav(kept, test::makeSine(220.0, 44100.0, 100, 1), 44100.0);
    const auto before = kept.loadFileAsString();
    const auto large = test::makeNoise(44100, 2, 3); // about 350 kB as 32-bit float

    // The limit is 65536 bytes and the audio alone needs 44100 * 2 * 4 = 352800, so neither export
    // can fit. The result is 2 when the format was refused, 1 when an export claimed success and 0
    // when both failed.
    const int outcome = test::runWithFileSizeLimit(64 * 1024, [&] {
        ExportManager exporter;
        if (exporter.setFormat(32, 0.0).isNotEmpty())
            return 2;
        // Both exports run before either is judged, so replacing a file and creating one are both
        // tried.
        const bool replaced = exporter.writeExportFile(kept, large, 44100.0) != juce::File();
        const bool created = exporter.writeExportFile(tmp.file("new"), large, 44100.0) != juce::File();
        return replaced || created ? 1 : 0;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(test::folderEntries(tmp.dir()), juce::StringArray({ "keep.wav" }));
    EXPECT_EQ(kept.loadFileAsString(), before);
}

TEST(WavExport, AFolderWithoutWritePermissionFails)
{
    TempDir tmp;
    const auto locked = tmp.file("locked");
    ASSERT_TRUE(locked.createDirectory());
    test::handToNobody(tmp.dir(), locked);
    // Mode 0555 allows listing and entering the folder but not creating anything in it, even for
    // its owner.
    ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), 0555), 0);
    const auto audio = test::makeSine(440.0, 44100.0, 1000, 1);

    // Root is not held back by permission bits, so the exports have to run as an ordinary user to
    // meet the refusal.
    const int outcome = test::runUnprivileged([&] {
        ExportManager exporter;
        const bool inFolder = exporter.writeExportFile(locked.getChildFile("take"), audio, 44100.0) != juce::File();
        const bool inNewSubFolder = exporter.writeExportFile(locked.getChildFile("sub/take"), audio, 44100.0) != juce::File();
        return inFolder || inNewSubFolder ? 1 : 0;
    });
    // Where the user cannot be changed, the test says nothing about permissions, so it is skipped,
    // not failed.
    if (outcome == test::cannotDropPrivileges)
        GTEST_SKIP() << "cannot become the unprivileged user nobody (uid 65534) to test permissions";
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(test::folderEntries(locked).isEmpty());
}

TEST(WavExport, ValidWavFilesAreRegularAndReadable)
{
    TempDir tmp;
    test::writeFloatWav(tmp.file("real.wav"), test::makeSine(440.0, 44100.0, 100, 2), 44100.0);
    // 200 bytes, longer than a 44-byte WAV header, so it is the content and not a short length
    // that must rule the file out.
    ASSERT_TRUE(tmp.file("text.wav").replaceWithText(juce::String::repeatedString("not audio ", 20)));
    // Zeros behind a RIFF tag: the file starts like a WAV file but has no WAVE mark and no chunks.
    juce::MemoryBlock header(44, true);
    std::memcpy(header.getData(), "RIFF", 4);
    ASSERT_TRUE(tmp.file("short.wav").replaceWithData(header.getData(), header.getSize()));
    // Opening a FIFO to read normally blocks until a writer comes, so a check that simply opened
    // the path would hang here.
    ASSERT_EQ(::mkfifo(tmp.file("fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(tmp.file("folder.wav").createDirectory());

    EXPECT_TRUE(isValidWavFile(tmp.file("real.wav")));
    for (const char* name : { "text.wav", "short.wav", "fifo.wav", "folder.wav", "missing.wav" })
        EXPECT_FALSE(isValidWavFile(tmp.file(name))) << name;
    EXPECT_FALSE(isValidWavFile(juce::File()));
}
