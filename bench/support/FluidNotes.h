#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Notes no one here played: General MIDI instruments of a Debian soundfont rendered by
// fluidsynth at run time, one note or a chord held for a given time, as a producer would drop
// a sampled note onto the plug-in.
namespace orvo::bench
{
/** MuseScore's small General soundfont (musescore-general-soundfont-small) when installed, else
    the Fluid R3 General MIDI soundfont (fluid-soundfont-gm). */
inline juce::File generalMidiSoundfont()
{
    const juce::File museScore("/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");
    return museScore.existsAsFile() ? museScore : juce::File("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

namespace detail
{
inline void writeBigEndian(juce::MemoryOutputStream& out, uint32_t value, int bytes)
{
    for (int b = bytes - 1; b >= 0; --b)
        out.writeByte(static_cast<char>((value >> (8 * b)) & 0xFF));
}

inline void writeVariableLength(juce::MemoryOutputStream& out, uint32_t value)
{
    uint8_t bytes[5];
    int count = 0;
    do
    {
        bytes[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 0)
    {
        const uint8_t byte = bytes[--count];
        out.writeByte(static_cast<char>(count > 0 ? byte | 0x80 : byte));
    }
}

/** A one-track MIDI file at 120 BPM (960 ticks a second): the program, then every note on at
    once, held for `seconds`, then half a second for the release. */
inline juce::MemoryBlock heldNotesMidi(const std::vector<int>& notes, int program, double seconds, int velocity)
{
    juce::MemoryOutputStream track;
    const auto event = [&track](uint32_t delta, std::initializer_list<int> bytes) {
        writeVariableLength(track, delta);
        for (const int b : bytes)
            track.writeByte(static_cast<char>(b));
    };
    event(0, { 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 }); // 500000 us a quarter note
    event(0, { 0xC0, program });
    for (const int note : notes)
        event(0, { 0x90, note, velocity });
    const auto held = static_cast<uint32_t>(seconds * 960.0);
    for (size_t i = 0; i < notes.size(); ++i)
        event(i == 0 ? held : 0, { 0x80, notes[i], 0 });
    event(480, { 0xFF, 0x2F, 0x00 });

    juce::MemoryOutputStream file;
    file.write("MThd", 4);
    writeBigEndian(file, 6, 4);
    writeBigEndian(file, 0, 2);
    writeBigEndian(file, 1, 2);
    writeBigEndian(file, 480, 2);
    file.write("MTrk", 4);
    writeBigEndian(file, static_cast<uint32_t>(track.getDataSize()), 4);
    file.write(track.getData(), track.getDataSize());
    return file.getMemoryBlock();
}
} // namespace detail

/** Renders the notes of a General MIDI program (0 piano, 33 finger bass, 89 warm pad, ...) held
    together for `seconds` into `folder/name.wav`, stereo at the given rate; an empty File when
    fluidsynth fails. */
inline juce::File renderHeldNotes(const juce::File& folder, const std::string& name, const std::vector<int>& notes,
                                  int program, double seconds, int sampleRate = 44100, int velocity = 100)
{
    const auto midi = folder.getChildFile(name + ".mid");
    const auto wav = folder.getChildFile(name + ".wav");
    const auto data = detail::heldNotesMidi(notes, program, seconds, velocity);
    if (!midi.replaceWithData(data.getData(), data.getSize()))
        return {};
    juce::ChildProcess fluidsynth;
    const juce::StringArray command { "fluidsynth", "-ni", "-q", "-g", "0.8", "-r", juce::String(sampleRate), "-F",
                                      wav.getFullPathName(), generalMidiSoundfont().getFullPathName(),
                                      midi.getFullPathName() };
    if (!fluidsynth.start(command, 0) || !fluidsynth.waitForProcessToFinish(60000)
        || fluidsynth.getExitCode() != 0 || !wav.existsAsFile())
        return {};
    return wav;
}
} // namespace orvo::bench
