// Time to load ten seconds of stereo 44.1 kHz audio in each decoded format, and how long the
// container checks take on a file of many tiny chunks.
#include "analysis/AudioFileLoader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int rate = 44100;
constexpr int frames = rate * 10;

juce::File benchFolder()
{
    // The static lambda runs on the first call only. Nothing here deletes the folder, so files
    // written by one run are found again by the next.
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("orvo-bench-loader");
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> audio(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // The step is in radians per sample: 0.0627 * 44100 / (2 * pi) is about 440 Hz, and 0.0311
        // on the right gives about 218 Hz.
        audio.setSample(0, i, 0.5f * std::sin(0.0627f * static_cast<float>(i)));
        audio.setSample(1, i, 0.25f * std::sin(0.0311f * static_cast<float>(i)));
    }
    return audio;
}

juce::File writeWith(juce::AudioFormat& format, const juce::String& name, int bits)
{
    const auto file = benchFolder().getChildFile(name);
    // The library may call a benchmark function several times while it settles the iteration
    // count, so an existing file is returned as it stands. After a change to the signal or the bit
    // depth, the old file has to be deleted or the name changed for it to take effect.
    if (file.existsAsFile())
        return file;
    const auto audio = testSignal();
    // The writer owns the stream and completes the file when it is destroyed on return, before
    // load opens it. The middle quality option is taken; a format without options gets index 0.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(new juce::FileOutputStream(file), rate, 2, bits, {}, format.getQualityOptions().size() / 2));
    writer->writeFromAudioSampleBuffer(audio, 0, frames);
    return file;
}

// Writes the lowest `bytes` bytes of the value, least significant first, whatever the host's byte
// order: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
void writeLe(juce::OutputStream& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte(static_cast<char>(value >> (8 * i)));
}

juce::File float64Wav()
{
    const auto file = benchFolder().getChildFile("double.wav");
    if (file.existsAsFile())
        return file;
    const auto audio = testSignal();
    const uint32_t dataBytes = frames * 2 * 8;
    juce::FileOutputStream out(file);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the fmt chunk, 8
    // for the data header and 7,056,000 of samples make 7,056,036.
    writeLe(out, 4 + 24 + 8 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    writeLe(out, 16, 4);
    // Format tag 3 marks IEEE float samples; manyChunkWav writes 1, integer PCM.
    writeLe(out, 3, 2);
    writeLe(out, 2, 2);
    writeLe(out, rate, 4);
    writeLe(out, rate * 16, 4);
    writeLe(out, 16, 2);
    writeLe(out, 64, 2);
    out.write("data", 4);
    writeLe(out, dataBytes, 4);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double v = audio.getSample(c, i);
            uint64_t bits;
            // Copies the bit pattern; a cast would round the sample to an integer.
            std::memcpy(&bits, &v, 8);
            writeLe(out, bits, 8);
        }
    return file;
}

/** One short data chunk behind 200,000 two-byte chunks: the walks are linear in the chunk count. */
juce::File manyChunkWav()
{
    const auto file = benchFolder().getChildFile("many-chunks.wav");
    if (file.existsAsFile())
        return file;
    constexpr int emptyChunks = 200000;
    juce::FileOutputStream out(file);
    out.write("RIFF", 4);
    // Each junk chunk takes 10 bytes, an 8-byte header and 2 of payload, so the total is
    // 2,000,040. The even payload needs no pad byte.
    writeLe(out, 4 + 24 + emptyChunks * 10 + 8 + 4, 4);
    out.write("WAVEfmt ", 8);
    writeLe(out, 16, 4);
    writeLe(out, 1, 2);
    writeLe(out, 1, 2);
    writeLe(out, rate, 4);
    writeLe(out, rate * 2, 4);
    writeLe(out, 2, 2);
    writeLe(out, 16, 2);
    for (int i = 0; i < emptyChunks; ++i)
    {
        out.write("junk", 4);
        writeLe(out, 2, 4);
        writeLe(out, 0, 2);
    }
    // The data chunk comes last, so a walk in file order passes every junk chunk before reaching
    // these two silent mono frames.
    out.write("data", 4);
    writeLe(out, 4, 4);
    writeLe(out, 0, 4);
    return file;
}

void load(benchmark::State& state, const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state)
    {
        auto loaded = orvo::loadAudioFile(formats, file);
        if (loaded.error.isNotEmpty())
            state.SkipWithError(loaded.error.toRawUTF8());
        benchmark::DoNotOptimize(loaded.audio.getReadPointer(0));
    }
    // Counts bytes on disk, not decoded samples, so compare formats by time: a compressed file
    // shows a lower byte rate for the same ten seconds.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.getSize());
}

void wav16(benchmark::State& state)
{
    juce::WavAudioFormat format;
    load(state, writeWith(format, "pcm16.wav", 16));
}
void flac16(benchmark::State& state)
{
    juce::FlacAudioFormat format;
    load(state, writeWith(format, "pcm16.flac", 16));
}
void oggVorbis(benchmark::State& state)
{
    juce::OggVorbisAudioFormat format;
    load(state, writeWith(format, "vorbis.ogg", 16));
}
// lame (as the tests use it) encodes the 16-bit WAV at 192 kbit/s; libmpg123 decodes it.
void mp3(benchmark::State& state)
{
    juce::WavAudioFormat wav;
    // Shares its file with wav16 and writes it if absent, so this benchmark also works when run
    // alone.
    const auto source = writeWith(wav, "pcm16.wav", 16);
    const auto file = benchFolder().getChildFile("lame.mp3");
    juce::ChildProcess lame;
    // The encoder starts only when the MP3 is absent; failing to start, running past 60 s or a
    // nonzero exit code skips the benchmark with an error.
    if (!file.existsAsFile()
        && !(lame.start(juce::StringArray { "lame", "--quiet", "-b", "192", source.getFullPathName(), file.getFullPathName() })
             && lame.waitForProcessToFinish(60000) && lame.getExitCode() == 0))
    {
        state.SkipWithError("lame could not encode the source");
        return;
    }
    load(state, file);
}
void wavFloat64(benchmark::State& state)
{
    load(state, float64Wav());
}
void wavManyChunks(benchmark::State& state)
{
    load(state, manyChunkWav());
}
} // namespace

BENCHMARK(wav16)->Unit(benchmark::kMillisecond);
BENCHMARK(flac16)->Unit(benchmark::kMillisecond);
BENCHMARK(oggVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(wavFloat64)->Unit(benchmark::kMillisecond);
BENCHMARK(wavManyChunks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
