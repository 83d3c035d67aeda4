#pragma once

// A standard MIDI file of notes, for fluidsynth to render: shared by the tests and the
// benchmarks that make their material at run time.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvo::test
{
/** One note of a General MIDI program, starting and lasting the given seconds. */
struct MidiNote
{
    int note = 60;
    double start = 0.0;
    double seconds = 1.0;
    int program = 0;
    int velocity = 100;
};

namespace midi
{
inline void writeBigEndian(juce::MemoryOutputStream& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A one-track standard MIDI file at 120 BPM: each program on its own channel (skipping the drum
// channel), then the notes at their times.
inline juce::MemoryBlock makeNotesMidi(const std::vector<MidiNote>& notes)
{
    constexpr int ticksPerQuarter = 480;
    constexpr double ticksPerSecond = 2.0 * ticksPerQuarter;
    struct Event
    {
        uint32_t tick;
        int order; // program changes, then note-offs, then note-ons at the same tick
        uint8_t bytes[3];
        int size;
    };
    std::vector<Event> events;
    std::vector<int> programs;
    auto channelOf = [&programs](int program) {
        auto found = std::find(programs.begin(), programs.end(), program);
        const auto index = static_cast<int>(found - programs.begin());
        return index < 9 ? index : index + 1;
    };
    for (const auto& n : notes)
        if (std::find(programs.begin(), programs.end(), n.program) == programs.end())
        {
            programs.push_back(n.program);
            const auto channel = static_cast<uint8_t>(channelOf(n.program));
            events.push_back({ 0, 0, { static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(n.program), 0 }, 2 });
        }
    for (const auto& n : notes)
    {
        const auto channel = static_cast<uint8_t>(channelOf(n.program));
        const auto on = static_cast<uint32_t>(n.start * ticksPerSecond);
        const auto off = static_cast<uint32_t>((n.start + n.seconds) * ticksPerSecond);
        const auto velocity = static_cast<uint8_t>(std::clamp(n.velocity, 1, 127));
        events.push_back({ on, 2, { static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(n.note), velocity }, 3 });
        events.push_back({ off, 1, { static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(n.note), 0 }, 3 });
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    juce::MemoryOutputStream track;
    auto writeVarLen = [&track](uint32_t v) {
        uint8_t bytes[5];
        int n = 0;
        bytes[n++] = v & 0x7f;
        while ((v >>= 7) != 0)
            bytes[n++] = static_cast<uint8_t>((v & 0x7f) | 0x80);
        while (n > 0)
            track.writeByte(static_cast<char>(bytes[--n]));
    };
    uint32_t now = 0;
    for (const auto& e : events)
    {
        writeVarLen(e.tick - now);
        now = e.tick;
        track.write(e.bytes, static_cast<size_t>(e.size));
    }
    writeVarLen(0);
    track.writeByte(static_cast<char>(0xFF));
    track.writeByte(0x2F);
    track.writeByte(0);

    juce::MemoryOutputStream file;
    file.write("MThd", 4);
    writeBigEndian(file, 6, 4);
    writeBigEndian(file, 0, 2);
    writeBigEndian(file, 1, 2);
    writeBigEndian(file, ticksPerQuarter, 2);
    file.write("MTrk", 4);
    writeBigEndian(file, static_cast<uint32_t>(track.getDataSize()), 4);
    file.write(track.getData(), track.getDataSize());
    return file.getMemoryBlock();
}
} // namespace midi

using midi::makeNotesMidi;
} // namespace orvo::test
