#pragma once

// Public material made at run time for the quality sweeps, none of it made by us: drum loops
// assembled from Debian's hydrogen-data one-shots, notes and chords rendered by fluidsynth with
// the MuseScore General soundfont (musescore-general-soundfont-small), a pad and noise made by
// sox and a phrase spoken by espeak-ng. Every maker writes a WAV into the maker's folder and
// returns it; on a failure it returns a file that does not exist and keeps the reason.
#include "tests/support/NotesMidi.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

namespace orvo::bench
{
/** One hit of an assembled loop: a one-shot of a hydrogen kit on a sixteenth note. */
struct KitStep
{
    int sixteenth = 0;
    const char* sample = "Kick-Hard.wav";
    float gain = 0.7f;
};

inline juce::File hydrogenKit(const char* kit, const char* sample)
{
    return juce::File("/usr/share/hydrogen/data/drumkits").getChildFile(kit).getChildFile(sample);
}

inline juce::File museScoreSoundfont()
{
    return juce::File("/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");
}

/** Writes a 32-bit float WAV; false when the file cannot be written. */
inline bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream(file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset(juce::WavAudioFormat().createWriterFor(stream.get(), rate,
                                                            static_cast<unsigned>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

class PublicSourceMaker
{
public:
    explicit PublicSourceMaker(juce::File folderToFill) : folder(std::move(folderToFill))
    {
        formats.registerBasicFormats();
    }

    /** A mono 44.1 kHz loop of `bars` bars at `bpm`: the steps of one bar repeated, each
        one-shot of `kit` at its gain, tails running on into the next hits and cut at the end. */
    juce::File kitLoop(const juce::String& name, const char* kit, double bpm, int bars, const std::vector<KitStep>& bar)
    {
        const double sixteenth = rate * 60.0 / bpm / 4.0;
        juce::AudioBuffer<float> loop(1, static_cast<int>(std::lround(sixteenth * 16.0 * bars)));
        loop.clear();
        for (int b = 0; b < bars; ++b)
            for (const auto& step : bar)
            {
                const auto hit = readMono(hydrogenKit(kit, step.sample));
                const int start = static_cast<int>(std::lround(sixteenth * (16 * b + step.sixteenth)));
                const int n = std::min(hit.getNumSamples(), loop.getNumSamples() - start);
                if (n > 0)
                    loop.addFrom(0, start, hit, 0, 0, n, step.gain);
            }
        return write(name, loop);
    }

    /** Notes of General MIDI programs rendered by fluidsynth at 44.1 kHz (stereo). */
    juce::File notes(const juce::String& name, const std::vector<orvo::test::MidiNote>& notesToPlay)
    {
        const auto midi = folder.getChildFile(name + ".mid");
        const auto data = orvo::test::makeNotesMidi(notesToPlay);
        midi.replaceWithData(data.getData(), data.getSize());
        const auto wav = folder.getChildFile(name + ".wav");
        run({ "fluidsynth", "-ni", "-q", "-g", "0.8", "-r", "44100", "-F", wav.getFullPathName(),
              museScoreSoundfont().getFullPathName(), midi.getFullPathName() });
        return wav;
    }

    /** A file sox makes from nothing: `sox -n -r 44100 -c CHANNELS NAME.wav EFFECTS...`. */
    juce::File sox(const juce::String& name, int channels, const juce::StringArray& effects)
    {
        const auto wav = folder.getChildFile(name + ".wav");
        juce::StringArray command { "sox", "-n", "-r", "44100", "-c", juce::String(channels), "-b", "32",
                                    wav.getFullPathName() };
        command.addArray(effects);
        run(command);
        return wav;
    }

    /** A file sox makes of others, mixing them when there are several (`sox [-m] FILES...
        NAME.wav EFFECTS...`), e.g. a sound with its rumble. */
    juce::File mix(const juce::String& name, const std::vector<juce::File>& files, const juce::StringArray& effects)
    {
        const auto wav = folder.getChildFile(name + ".wav");
        juce::StringArray command { "sox" };
        if (files.size() > 1)
            command.add("-m");
        for (const auto& file : files)
            command.add(file.getFullPathName());
        command.add(wav.getFullPathName());
        command.addArray(effects);
        run(command);
        return wav;
    }

    /** A phrase spoken by espeak-ng (mono, 22.05 kHz). */
    juce::File speech(const juce::String& name, const juce::String& text)
    {
        const auto wav = folder.getChildFile(name + ".wav");
        run({ "espeak-ng", "-v", "en-us", "-s", "150", "-w", wav.getFullPathName(), text });
        return wav;
    }

    /** The reasons of every failed step so far; empty when all went well. */
    const std::string& failures() const { return failed; }

private:
    juce::AudioBuffer<float> readMono(const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
        {
            failed += "could not read " + file.getFullPathName().toStdString() + "\n";
            return {};
        }
        juce::AudioBuffer<float> audio(1, static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, false);
        return audio;
    }

    juce::File write(const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto wav = folder.getChildFile(name + ".wav");
        if (!writeFloatWav(wav, audio, rate))
            failed += "could not write " + wav.getFullPathName().toStdString() + "\n";
        return wav;
    }

    void run(const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (!process.start(command))
        {
            failed += "could not start " + command[0].toStdString() + "\n";
            return;
        }
        const auto output = process.readAllProcessOutput();
        if (process.getExitCode() != 0)
            failed += command.joinIntoString(" ").toStdString() + ": " + output.toStdString() + "\n";
    }

    static constexpr double rate = 44100.0;
    juce::File folder;
    juce::AudioFormatManager formats;
    std::string failed;
};

/** One source of a sweep: a short name and its file. */
struct PublicSource
{
    juce::String name;
    juce::File file;
};

/** One bar of each drum loop the sweep assembles, as sixteenths of its kit's one-shots. */
inline std::vector<KitStep> hipHopBar()
{
    return { { 0, "Kick-Hard.wav" },          { 7, "Kick-Med.wav" },           { 10, "Kick-Hard.wav" },
             { 4, "Snare-Hard.wav" },         { 12, "Snare-Hard.wav" },        { 0, "HatClosed-Med.wav", 0.4f },
             { 4, "HatClosed-Med.wav", 0.4f }, { 8, "HatClosed-Med.wav", 0.4f }, { 12, "HatClosed-Med.wav", 0.4f },
             { 14, "HatOpen-Soft.wav", 0.3f } };
}

inline std::vector<KitStep> rockBar()
{
    return { { 0, "Kick-Hard.wav" },           { 8, "Kick-Hard.wav" },           { 4, "Snare-Hard.wav" },
             { 12, "Snare-Hard.wav" },         { 0, "HatClosed-Hard.wav", 0.5f }, { 2, "HatClosed-Med.wav", 0.4f },
             { 4, "HatClosed-Hard.wav", 0.5f }, { 6, "HatClosed-Med.wav", 0.4f },  { 8, "HatClosed-Hard.wav", 0.5f },
             { 10, "HatClosed-Med.wav", 0.4f }, { 12, "HatClosed-Hard.wav", 0.5f }, { 14, "HatClosed-Med.wav", 0.4f } };
}

inline std::vector<KitStep> fourOnTheFloorBar()
{
    return { { 0, "808_Kick_Long.flac", 0.8f },  { 4, "808_Kick_Long.flac", 0.8f },  { 8, "808_Kick_Long.flac", 0.8f },
             { 12, "808_Kick_Long.flac", 0.8f }, { 4, "808_Clap.flac", 0.6f },       { 12, "808_Clap.flac", 0.6f },
             { 2, "808_Hat_Closed.flac", 0.4f }, { 6, "808_Hat_Closed.flac", 0.4f }, { 10, "808_Hat_Closed.flac", 0.4f },
             { 14, "808_Hat_Open.flac", 0.35f } };
}

inline std::vector<KitStep> drumAndBassBar()
{
    return { { 0, "Kick-Hard.wav" },           { 10, "Kick-Hard.wav" },          { 4, "Snare-Hardest.wav" },
             { 12, "Snare-Hardest.wav" },      { 7, "Snare-Soft.wav", 0.3f },    { 0, "HatClosed-Med.wav", 0.4f },
             { 2, "HatClosed-Soft.wav", 0.3f }, { 4, "HatClosed-Med.wav", 0.4f }, { 6, "HatClosed-Soft.wav", 0.3f },
             { 8, "HatClosed-Med.wav", 0.4f },  { 10, "HatClosed-Soft.wav", 0.3f }, { 12, "HatClosed-Med.wav", 0.4f },
             { 14, "Ride-Med.wav", 0.3f } };
}

/** The sweep's sources. In full: drum loops at 90 (hip-hop), 120 (rock), 128 (808 four on the
    floor) and 174 BPM (drum and bass), a kick, a snare and a short electronic kick (a nearly
    pure falling sine), a finger-bass E1, a piano D#3, an electric-piano chord, a sox pad and
    vinyl-like hiss, and a spoken phrase; and, as recordings often come, the pad with an offset
    and the hiss with a turntable's rumble and warp and an offset. Quick: the 128 BPM loop, the
    kick, the piano note and the pad. */
inline std::vector<PublicSource> makeSweepSources(PublicSourceMaker& make, bool quick)
{
    using orvo::test::MidiNote;
    // An A minor pad: two slightly detuned saws per note, one on each side, softened, slowly
    // moving and faded.
    const juce::StringArray pad { "synth", "6", "sawtooth", "110", "sawtooth", "110.7", "synth", "sawtooth", "mix",
                                  "130.8", "sawtooth", "mix", "131.4", "synth", "sawtooth", "mix", "164.8",
                                  "sawtooth", "mix", "165.5", "synth", "sawtooth", "mix", "220.4", "sawtooth", "mix",
                                  "219.6", "lowpass", "1400", "chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t",
                                  "tremolo", "0.3", "20", "fade", "1.2", "6", "1.5", "norm", "-6" };
    const juce::StringArray hiss { "synth", "6", "pinknoise", "highpass", "600", "lowpass", "9000", "tremolo",
                                   "7", "30", "norm", "-18" };

    std::vector<PublicSource> sources;
    const auto add = [&sources](const char* name, juce::File file) { sources.push_back({ name, std::move(file) }); };
    if (!quick)
        add("loop90", make.kitLoop("loop90", "GMRockKit", 90.0, 2, hipHopBar()));
    if (!quick)
        add("rock120", make.kitLoop("rock120", "GMRockKit", 120.0, 2, rockBar()));
    add("loop128", make.kitLoop("loop128", "TR808EmulationKit", 128.0, 2, fourOnTheFloorBar()));
    if (!quick)
        add("dnb174", make.kitLoop("dnb174", "GMRockKit", 174.0, 4, drumAndBassBar()));
    add("kick", hydrogenKit("GMRockKit", "Kick-Hard.wav"));
    if (!quick)
        add("snare", hydrogenKit("GMRockKit", "Snare-Hard.wav"));
    if (!quick)
        add("eeKick", hydrogenKit("ElectricEmpireKit", "EE_Kick_Hard_1.flac"));
    if (!quick)
        add("bassE1", make.notes("bassE1", { MidiNote { 28, 0.0, 2.0, 33 } }));
    add("pianoDs3", make.notes("pianoDs3", { MidiNote { 51, 0.0, 3.0, 0 } }));
    if (!quick)
        add("epChord", make.notes("epChord", { MidiNote { 48, 0.0, 3.0, 4 }, MidiNote { 52, 0.0, 3.0, 4 },
                                              MidiNote { 55, 0.0, 3.0, 4 }, MidiNote { 59, 0.0, 3.0, 4 } }));
    const auto padFile = make.sox("pad", 2, pad);
    add("pad", padFile);
    const auto hissFile = quick ? juce::File() : make.sox("hiss", 2, hiss);
    if (!quick)
        add("hiss", hissFile);
    if (!quick)
        add("speech", make.speech("speech", "Every sound you keep begins with a single sample."));
    if (!quick)
    {
        const juce::StringArray rumble { "synth", "6", "sine", "0.55", "synth", "sine", "mix", "11", "vol", "0.03" };
        add("padDC", make.mix("padDC", { padFile }, { "dcshift", "0.04" }));
        add("vinyl", make.mix("vinyl", { hissFile, make.sox("rumble", 2, rumble) }, { "dcshift", "0.01" }));
    }
    return sources;
}
} // namespace orvo::bench
