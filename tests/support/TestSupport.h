#pragma once

// Helpers shared by every test binary: temporary folders, external tools (sox, lame, ffmpeg,
// fluidsynth) run at test time, real material from Debian's packages, and buffer helpers.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "dsp/TaskRunner.h"
#include "tests/support/BufferCompare.h"
#include "tests/support/MessagePump.h"
#include "tests/support/NotesMidi.h"

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace orvo::test
{
/** A fresh folder under the system temporary folder, deleted with its contents at the end. */
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const juce::File& dir() const { return folder; }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

/** Points the per-user folders ($XDG_CONFIG_HOME, $XDG_CACHE_HOME and $HOME) at the folders
    "config", "cache" and "home" of a fresh temporary folder for the object's life, restoring
    the previous values afterwards, so file tests and the tools they start never touch the real
    user's files. "config" and "home" exist; "cache" is left for the code under test to create. */
class ScopedUserFolders
{
public:
    ScopedUserFolders();
    ~ScopedUserFolders();
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

    juce::File root() const { return tmp.dir(); }
    juce::File config() const { return tmp.file("config"); }
    juce::File cache() const { return tmp.file("cache"); }
    juce::File home() const { return tmp.file("home"); }

private:
    TempDir tmp;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

/** A stand-in for a program the code under test starts by name: an executable shell script
    `name` with the given body, found first on $PATH for the object's life. */
class ScopedFakeProgram
{
public:
    ScopedFakeProgram(const juce::String& name, const juce::String& scriptBody);
    ~ScopedFakeProgram();
    ScopedFakeProgram(const ScopedFakeProgram&) = delete;
    ScopedFakeProgram& operator=(const ScopedFakeProgram&) = delete;

    /** The folder that holds the script, free for the script's own records. */
    const juce::File& folder() const { return tmp.dir(); }

private:
    TempDir tmp;
    std::optional<std::string> oldPath;
};

struct CommandResult
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

/** Runs a program with arguments (no shell) and waits for it. */
CommandResult run(const std::vector<std::string>& arguments);

/** Runs the orvo-cli built beside the test binary (build/<config>/tools/orvo-cli/orvo-cli). */
CommandResult runOrvoCli(const std::vector<std::string>& arguments);

/** Runs a program and fails the current test with its output when it does not exit with 0. */
void runOrFail(const std::vector<std::string>& arguments);

/** Real drum one-shots from Debian's hydrogen-data (GMRockKit), e.g. "Kick-Hard.wav". */
juce::File hydrogenKitFile(const juce::String& kit, const juce::String& name);
inline juce::File gmRockKit(const juce::String& name) { return hydrogenKitFile("GMRockKit", name); }

/** One one-shot of a hydrogen kit placed at a sample position of an assembled loop. */
struct KitHit
{
    juce::String name; // e.g. "Kick-Hard.wav"
    int startSample = 0;
    juce::String kit = "GMRockKit";
};

/** Mixes hydrogen kit one-shots at their positions into a mono 44.1 kHz WAV of the given length
    with sox (each hit at unity gain). */
juce::File assembleKitLoop(const TempDir& where, const std::vector<KitHit>& hits, int lengthSamples);

/** The General MIDI soundfont from Debian's fluid-soundfont-gm. */
juce::File generalMidiSoundfont();

/** Renders one MIDI note with fluidsynth (program 0 = piano unless given) to a WAV file. */
juce::File renderNoteWithFluidsynth(const TempDir& where, int midiNote, double seconds, int program = 0,
                                    int sampleRate = 44100);

/** Renders several notes (melodies, chords, up to 15 programs) with one fluidsynth run, which
    saves loading the soundfont for each note; with the General MIDI soundfont unless another is
    given. */
juce::File renderNotesWithFluidsynth(const TempDir& where, const std::vector<MidiNote>& notes,
                                     int sampleRate = 44100, const juce::String& name = "notes",
                                     const juce::File& soundfont = generalMidiSoundfont());

/** What ffmpeg's EBU R128 meter (the ebur128 filter with peak=true) reads for a file. */
struct FfmpegLoudness
{
    double integrated = -100.0; // LUFS, three decimals
    double truePeakDb = -100.0; // dBTP, one decimal
};

/** Runs ffmpeg's ebur128 filter over the file; fails the current test when it cannot. */
FfmpegLoudness ffmpegLoudness(const TempDir& where, const juce::File& file);

/** The file's peak read four times oversampled by ffmpeg's soxr resampler, in dB: a second
    reading of the true peak where ebur128's own may report little more than the sample peak. */
double ffmpegOversampledPeakDb(const juce::File& file);

/** The onsets aubio's detector (`aubio onset`, hop 64) finds in a loop played twice, in seconds
    from the start of the second pass: the hits as they sound when the loop repeats, the
    downbeat's attack after the seam included. aubio reads a GMRockKit hit 3 to 8 ms after it
    starts. Fails the current test when aubio cannot run. */
std::vector<double> loopOnsets(const TempDir& where, const juce::AudioBuffer<float>& loop, double sampleRate,
                               const juce::String& name = "loop");

/** The distance in seconds from `time` to the nearest of the onsets (a huge one when none). */
double nearestOnset(const std::vector<double>& onsets, double time);

/** Reads any file the framework's basic formats decode (a test-side oracle, not the loader). */
juce::AudioBuffer<float> readAudioFile(const juce::File& file, double* sampleRate = nullptr);

/** Writes a 32-bit float WAV with the framework's writer. */
void writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** A sine of the given frequency and amplitude on every channel. */
juce::AudioBuffer<float> makeSine(double frequency, double sampleRate, int samples, int channels = 1,
                                  float amplitude = 0.5f);

/** Seeded white noise in -amplitude..amplitude. */
juce::AudioBuffer<float> makeNoise(int samples, int channels, unsigned seed, float amplitude = 0.5f);

/** A rock beat from the GMRockKit, mono at 44.1 kHz: kick on the first beat of each pair, snare
    on the second, closed hat on every beat, each hit at 0.6 gain starting exactly on its beat. */
juce::AudioBuffer<float> makeRockBeat(double bpm, int beats);

/** Runs every task on a thread of its own, all at once: the most uneven spread a runner can
    give the tasks of a computation that must not depend on it. */
TaskRunner threadPerTask();

/** Largest absolute sample over all channels. */
float peakOf(const juce::AudioBuffer<float>& audio);

/** Energy of (actual - reference) over samples [start, end) of every channel, relative to the
    reference's energy there, in dB (more negative is closer). Both need the same channels. */
double residualDb(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& reference, int start,
                  int end);
} // namespace orvo::test
