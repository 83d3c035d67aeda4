#pragma once

// A real source for the benchmarks: a beat played with the GMRockKit hits of Debian's
// hydrogen-data.
#include "analysis/AudioFileLoader.h"

#include <cstdio>
#include <cstdlib>

namespace orvo::bench
{
constexpr double rockBeatRate = 44100.0;

/** One hit of the kit at 44.1 kHz; the program ends when it cannot be read. */
inline juce::AudioBuffer<float> kitHit(const char* name)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = juce::File("/usr/share/hydrogen/data/drumkits/GMRockKit").getChildFile(name);
    auto loaded = loadAudioFile(formats, file);
    if (loaded.error.isNotEmpty() || loaded.sampleRate != rockBeatRate)
    {
        std::fprintf(stderr, "cannot use %s: %s\n", file.getFullPathName().toRawUTF8(), loaded.error.toRawUTF8());
        std::exit(1);
    }
    return std::move(loaded.audio);
}

/** Bars of four beats at 120 BPM (2 s a bar, mono): kick on 1 and 3, snare on 2 and 4, a closed
    hat on every eighth. The editor's pictures show two bars of it. */
inline juce::AudioBuffer<float> rockBeat(int bars = 1)
{
    const auto kick = kitHit("Kick-Hard.wav"), snare = kitHit("Snare-Hard.wav"), hat = kitHit("HatClosed-Hard.wav");
    const int eighth = static_cast<int>(rockBeatRate / 4.0), eighths = 8 * bars;
    juce::AudioBuffer<float> beat(1, eighths * eighth);
    beat.clear();
    const auto place = [&beat](const juce::AudioBuffer<float>& hit, int at, float gain) {
        beat.addFrom(0, at, hit, 0, 0, std::min(hit.getNumSamples(), beat.getNumSamples() - at), gain);
    };
    for (int step = 0; step < eighths; ++step)
    {
        if (step % 2 == 0)
            place(step % 4 == 0 ? kick : snare, step * eighth, 0.6f);
        place(hat, step * eighth, step % 2 == 0 ? 0.4f : 0.25f);
    }
    return beat;
}

/** The beat repeated to `seconds` on two channels: a long source, whose structural map is a
    large part of every job made from it. */
inline juce::AudioBuffer<float> repeatedRockBeat(double seconds)
{
    const auto beat = rockBeat();
    juce::AudioBuffer<float> tiled(2, static_cast<int>(seconds * rockBeatRate));
    for (int start = 0; start < tiled.getNumSamples(); start += beat.getNumSamples())
        for (int c = 0; c < 2; ++c)
            tiled.copyFrom(c, start, beat, 0, 0, std::min(beat.getNumSamples(), tiled.getNumSamples() - start));
    return tiled;
}
} // namespace orvo::bench
