/*
 * Gives tests scratch folders, a patched environment, child processes, and audio that is computed,
 * read from disk or rendered by external tools. Every external command ends up in run(), which
 * collects the output and exit code that the callers then check or parse. Files made on the way
 * lie in a TempDir of the caller and vanish with it, so a returned file must be used while that
 * folder lives. The environment guards change the whole process: create them before threads that
 * read the environment, and destroy nested ones in reverse order.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace orvo::test
{
TempDir::TempDir()
{
    // mkdtemp creates the folder atomically: ctest runs test processes in parallel, and a
    // "first free name" search lets two of them pick, share and delete the same folder.
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("orvo-test-XXXXXX").getFullPathName().toStdString();
    // mkdtemp replaces the X characters in the string itself, so afterwards the pattern holds the
    // real path. On failure the folder stays a default File.
    if (::mkdtemp(pattern.data()) != nullptr)
        folder = juce::File(pattern);
}

TempDir::~TempDir()
{
    folder.deleteRecursively();
}

ScopedUserFolders::ScopedUserFolders()
{
    config().createDirectory();
    home().createDirectory();
    const std::pair<const char*, juce::File> variables[] { { "XDG_CONFIG_HOME", config() },
                                                           { "XDG_CACHE_HOME", cache() },
                                                           { "HOME", home() } };
    for (const auto& [name, folder] : variables)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv runs, which may invalidate the pointer from
        // getenv. An empty optional marks a variable that was not set, as opposed to one set to an
        // empty string.
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, folder.getFullPathName().toRawUTF8(), 1);
    }
}

// The variables are restored in the destructor's body, before the member tmp deletes the folders,
// so they do not point at deleted folders in between.
ScopedUserFolders::~ScopedUserFolders()
{
    for (const auto& [name, old] : saved)
    {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

ScopedFakeProgram::ScopedFakeProgram(const juce::String& name, const juce::String& scriptBody)
{
    const auto script = tmp.file(name);
    // Written without a byte order mark and with plain newlines, because the system only
    // recognises a script whose first two bytes are "#!".
    script.replaceWithText("#!/bin/sh\n" + scriptBody, false, false, "\n");
    ::chmod(script.getFullPathName().toRawUTF8(), 0755);
    // The old search path stays behind the script's folder, so the script can still find ordinary
    // programs. An unset PATH is remembered as such, and the two standard folders stand in for it
    // meanwhile.
    const char* path = std::getenv("PATH");
    if (path != nullptr)
        oldPath = path;
    ::setenv("PATH", (tmp.dir().getFullPathName().toStdString() + ":" + oldPath.value_or("/usr/bin:/bin")).c_str(), 1);
}

ScopedFakeProgram::~ScopedFakeProgram()
{
    if (oldPath)
        ::setenv("PATH", oldPath->c_str(), 1);
    else
        ::unsetenv("PATH");
}

CommandResult run(const std::vector<std::string>& arguments)
{
    juce::StringArray args;
    for (const auto& a : arguments)
        args.add(a);
    juce::ChildProcess process;
    CommandResult result;
    // A program that does not start leaves exitCode at -1, so a caller that compares it with 0
    // sees a failure.
    if (!process.start(args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "could not start " + (arguments.empty() ? std::string() : arguments.front());
        return result;
    }
    // The output is read to its end before the wait. The other way round, a child that fills the
    // pipe would block on writing while this side waits for it to exit.
    result.output = process.readAllProcessOutput().toStdString();
    // -1 waits without a time limit; the exit code only exists once the process has ended.
    process.waitForProcessToFinish(-1);
    result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

CommandResult runOrvoCli(const std::vector<std::string>& arguments)
{
    // For a test binary at build/x/tests/foo, the parent is build/x/tests and its sibling path is
    // build/x/tools/orvo-cli/orvo-cli.
    const auto tool = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getParentDirectory()
                          .getSiblingFile("tools/orvo-cli/orvo-cli");
    std::vector<std::string> command { tool.getFullPathName().toStdString() };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

void runOrFail(const std::vector<std::string>& arguments)
{
    const auto result = run(arguments);
    std::string line;
    for (const auto& a : arguments)
        line += a + " ";
    // ASSERT_EQ returns from this function only. The test is marked as failed, but the caller goes
    // on, so the steps after it must cope with an output file that was not made.
    ASSERT_EQ(result.exitCode, 0) << line << "\n" << result.output;
}

// Only builds the path; whether the file exists shows when something opens it.
juce::File hydrogenKitFile(const juce::String& kit, const juce::String& name)
{
    return juce::File("/usr/share/hydrogen/data/drumkits").getChildFile(kit).getChildFile(name);
}

juce::File assembleKitLoop(const TempDir& where, const std::vector<KitHit>& hits, int lengthSamples)
{
    // A silent track of the full length takes part in the mix, so the loop keeps its length even
    // when the last hit ends early or there are no hits.
    const auto silence = where.file("loop_silence.wav").getFullPathName().toStdString();
    // The "s" makes sox count in samples; a bare number would mean seconds.
    const auto length = std::to_string(lengthSamples) + "s";
    runOrFail({ "sox", "-n", "-r", "44100", "-c", "1", "-b", "32", silence, "trim", "0", length });
    // An explicit volume of 1 for each input stops sox from dividing by the number of inputs: with
    // three hits and the silence, each would otherwise drop to a quarter.
    std::vector<std::string> mix { "sox", "-m", "-v", "1", silence };
    for (size_t i = 0; i < hits.size(); ++i)
    {
        // Each hit becomes a file of its own, converted to mono at 44.1 kHz, with startSample
        // samples of silence in front. The mix can then start all inputs at zero.
        const auto placed = where.file("loop_hit" + juce::String(static_cast<int>(i)) + ".wav").getFullPathName().toStdString();
        const auto sample = hydrogenKitFile(hits[i].kit, hits[i].name).getFullPathName().toStdString();
        runOrFail({ "sox", sample, "-r", "44100", "-c", "1", "-b", "32", placed, "pad",
                    std::to_string(hits[i].startSample) + "s" });
        mix.insert(mix.end(), { "-v", "1", placed });
    }
    // The names are fixed, so a second loop assembled in the same folder replaces the first. The
    // final trim cuts tails that ring past the end.
    const auto loop = where.file("loop.wav");
    mix.insert(mix.end(), { loop.getFullPathName().toStdString(), "trim", "0", length });
    runOrFail(mix);
    return loop;
}

juce::File generalMidiSoundfont()
{
    return juce::File("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}


juce::File renderNoteWithFluidsynth(const TempDir& where, int midiNote, double seconds, int program, int sampleRate)
{
    // The name, such as note60_p0_44100, leaves out the duration: the same note rendered at
    // another length in the same folder overwrites the earlier file.
    const auto name = "note" + juce::String(midiNote) + "_p" + juce::String(program) + "_" + juce::String(sampleRate);
    return renderNotesWithFluidsynth(where, { { midiNote, 0.0, seconds, program } }, sampleRate, name);
}

juce::File renderNotesWithFluidsynth(const TempDir& where, const std::vector<MidiNote>& notes, int sampleRate,
                                     const juce::String& name, const juce::File& soundfont)
{
    const auto midi = where.file(name + ".mid");
    const auto wav = where.file(name + ".wav");
    const auto midiData = makeNotesMidi(notes);
    midi.replaceWithData(midiData.getData(), midiData.getSize());
    // -n and -i switch off MIDI input and the interactive shell, so fluidsynth ends by itself
    // after rendering to the file given with -F.
    runOrFail({ "fluidsynth", "-ni", "-q", "-g", "0.8", "-r", std::to_string(sampleRate), "-F",
                wav.getFullPathName().toStdString(), soundfont.getFullPathName().toStdString(),
                midi.getFullPathName().toStdString() });
    return wav;
}

FfmpegLoudness ffmpegLoudness(const TempDir& where, const juce::File& file)
{
    // The filter's frame metadata holds the integrated loudness with three decimals (its
    // summary only one); the last frame's figure covers the whole file.
    const auto metadata = where.file(file.getFileNameWithoutExtension() + "_r128.txt");
    const auto result = run({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName().toStdString(), "-af",
                              "ebur128=peak=true:metadata=1,ametadata=mode=print:file="
                                  + metadata.getFullPathName().toStdString(),
                              "-f", "null", "-" });
    FfmpegLoudness reading;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const auto lines = juce::StringArray::fromLines(metadata.loadFileAsString());
    // Each frame's line overwrites the reading before it, so the last one stands.
    for (const auto& line : lines)
        if (line.startsWith("lavfi.r128.I="))
            reading.integrated = line.fromFirstOccurrenceOf("=", false, false).getDoubleValue();
    // The true peak comes from the summary in the log. From "Peak: -1.0 dBFS" the text after the
    // colon is trimmed and cut at the next space, which leaves -1.0.
    const auto summary = juce::String(result.output).fromLastOccurrenceOf("True peak:", false, false);
    const auto peak = summary.fromFirstOccurrenceOf("Peak:", false, false).trimStart();
    EXPECT_TRUE(peak.isNotEmpty()) << result.output;
    reading.truePeakDb = peak.upToFirstOccurrenceOf(" ", false, false).getDoubleValue();
    return reading;
}

double ffmpegOversampledPeakDb(const juce::File& file)
{
    // 176400 Hz is four times 44.1 kHz, so for a file at that rate the meter also sees the signal
    // between the original samples.
    const auto result = run({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName().toStdString(), "-af",
                              "aresample=176400:resampler=soxr:precision=28,"
                              "astats=measure_overall=Peak_level:measure_perchannel=none",
                              "-f", "null", "-" });
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const auto level = juce::String(result.output).fromLastOccurrenceOf("Peak level dB:", false, false).trimStart();
    EXPECT_TRUE(level.isNotEmpty()) << result.output;
    return level.upToFirstOccurrenceOf("\n", false, false).getDoubleValue();
}

std::vector<double> loopOnsets(const TempDir& where, const juce::AudioBuffer<float>& loop, double sampleRate,
                               const juce::String& name)
{
    const int length = loop.getNumSamples();
    // Two copies end to end give the detector a running signal before the second downbeat, as when
    // the loop repeats.
    juce::AudioBuffer<float> twice(loop.getNumChannels(), 2 * length);
    for (int c = 0; c < loop.getNumChannels(); ++c)
        for (const int start : { 0, length })
            twice.copyFrom(c, start, loop, c, 0, length);
    const auto file = where.file(name + "_twice.wav");
    writeFloatWav(file, twice, sampleRate);
    const auto result = run({ "aubio", "onset", "-H", "64", "-i", file.getFullPathName().toStdString() });
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<double> onsets;
    // The output also carries what the tool prints to stderr, so only lines made purely of digits
    // and dots count as times. Subtracting one loop length moves zero to the seam: in a one-second
    // loop an onset at 1.25 becomes 0.25. Those of the first pass stay in the list as negative
    // times.
    for (const auto& line : juce::StringArray::fromLines(juce::String(result.output)))
        if (const auto time = line.trim(); time.isNotEmpty() && time.containsOnly("0123456789."))
            onsets.push_back(time.getDoubleValue() - length / sampleRate);
    return onsets;
}

// The result keeps its sign: for time 0.5, an onset at 0.52 gives 0.02 and one at 0.49 gives
// -0.01. Take the absolute value before comparing with a tolerance. An empty list gives 1e9.
double nearestOnset(const std::vector<double>& onsets, double time)
{
    double nearest = 1.0e9;
    for (const double onset : onsets)
        if (std::abs(onset - time) < std::abs(nearest))
            nearest = onset - time;
    return nearest;
}

juce::AudioBuffer<float> readAudioFile(const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // A file that cannot be decoded gives an empty buffer and leaves *sampleRate untouched.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

void writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // An output stream on an existing file would append to it, so the old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream. Its destructor completes the WAV header, so the file is
    // ready to read once this function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        new juce::FileOutputStream(file), sampleRate, static_cast<unsigned>(audio.getNumChannels()), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> makeSine(double frequency, double sampleRate, int samples, int channels, float amplitude)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        // The phase is computed afresh from the sample index, so rounding errors do not build up
        // over a long signal.
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            audio.setSample(c, i, v);
    }
    return audio;
}

juce::AudioBuffer<float> makeNoise(int samples, int channels, unsigned seed, float amplitude)
{
    // One generator fills the channels in turn, so they differ from each other. Channel 1
    // continues where channel 0 stopped, so its content changes with the number of samples as well
    // as with the seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, dist(rng));
    return audio;
}

juce::AudioBuffer<float> makeRockBeat(double bpm, int beats)
{
    const double rate = 44100.0, beatSamples = 60.0 / bpm * rate;
    const auto kick = readAudioFile(gmRockKit("Kick-Hard.wav"));
    const auto snare = readAudioFile(gmRockKit("Snare-Hard.wav"));
    const auto hat = readAudioFile(gmRockKit("HatClosed-Hard.wav"));
    juce::AudioBuffer<float> beat(1, static_cast<int>(beats * beatSamples));
    beat.clear();
    for (int b = 0; b < beats; ++b)
    {
        // Computed from the beat number rather than by adding up steps, so truncation stays below
        // one sample. At 120 bpm a beat is 22050 samples, and beat 3 starts at 66150.
        const int at = static_cast<int>(b * beatSamples);
        // Hits are added, so a tail rings on under the next beat; the minimum cuts it at the end
        // of the buffer.
        for (const auto* hit : { b % 2 == 0 ? &kick : &snare, &hat })
            beat.addFrom(0, at, *hit, 0, 0, std::min(hit->getNumSamples(), beat.getNumSamples() - at), 0.6f);
    }
    return beat;
}

TaskRunner threadPerTask()
{
    return [](const std::vector<std::function<void()>>& tasks) {
        std::vector<std::thread> threads;
        for (const auto& task : tasks)
            threads.emplace_back(task);
        // Joining starts only once all threads are running, and the call returns after the last
        // task, so tasks may refer to the caller's locals. An exception that escapes a task ends
        // the process.
        for (auto& thread : threads)
            thread.join();
    };
}

float peakOf(const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max(peak, audio.getMagnitude(c, 0, audio.getNumSamples()));
    return peak;
}

double residualDb(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& reference, int start, int end)
{
    double error = 0.0, energy = 0.0;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
        {
            const double r = reference.getSample(c, i), d = actual.getSample(c, i) - r;
            error += d * d;
            energy += r * r;
        }
    // The floors keep the logarithm finite. An exact match gives a huge negative figure, -3000 dB
    // for a reference energy of 1, and an error of 1 % in amplitude gives -40 dB. If both ranges
    // are silent the result is 0 dB, which reads as a bad match.
    return 10.0 * std::log10(std::max(error, 1e-300) / std::max(energy, 1e-300));
}
} // namespace orvo::test
