// A Bass Loop generated from a chord pad against one generated from a bass note, as whole
// processes: `orvo-cli generate FILE --target 5 --mode generate --quality 1 --threads 1`, from
// 4.5 s of a pad of detuned sawtooths on C5, E5 and G5 low-passed at 2 kHz (its bass line lies
// three to four octaves below it) and from a finger bass E1 (fluidsynth with MuseScore's General
// soundfont), both at 44.1 kHz. The two take turns for --runs rounds (default 5); the CPU time
// (user + system) and peak memory of each, and the pad's CPU over the note's round by round, are
// printed as min / median / max, with the machine's load. --cli PATH times another build's
// orvo-cli (an earlier one, for a before-and-after comparison) instead of this build's.
#include "dsp/Filters.h"
#include "support/ProcessCost.h"
#include "support/PublicSources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace orvo;

constexpr double rate = 44100.0;

/** A naive sawtooth of `hz` at sample i, in -1..1. */
float sawtooth(double hz, int i)
{
    const double phase = hz * i / rate;
    return static_cast<float>(2.0 * (phase - std::floor(phase)) - 1.0);
}

/** 4.5 s of C5, E5 and G5, each two sawtooths a few cents apart (wider on the right), rising over
    0.4 s and falling over the last 0.8 s, low-passed at 2 kHz. */
juce::AudioBuffer<float> chordPad()
{
    const int length = static_cast<int>(4.5 * rate);
    juce::AudioBuffer<float> pad(2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const auto envelope = static_cast<float>(std::min({ 1.0, t / 0.4, (4.5 - t) / 0.8 }));
        for (int c = 0; c < 2; ++c)
        {
            const double detune = c == 0 ? 1.004 : 0.995;
            float value = 0.0f;
            for (const double hz : { 523.25, 659.26, 783.99 })
                value += sawtooth(hz, i) + sawtooth(hz * detune, i);
            pad.setSample(c, i, 0.08f * envelope * value);
        }
    }
    return BiquadFilter {}.process(pad, { LowPass, 2000.0f, 0.707f }, rate);
}

struct Spread
{
    double min, median, max;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values.front(), values[values.size() / 2], values.back() };
}

void printLoad()
{
    double load[3] {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

void printRow(const char* what, const std::vector<double>& values, const char* unit)
{
    const auto s = spreadOf(values);
    std::printf("  %-34s %8.2f %8.2f %8.2f %s\n", what, s.min, s.median, s.max, unit);
}
} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string cli = ORVO_CLI_PATH;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::clamp(std::atoi(argv[++i]), 1, 100);
        else if (arg == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--runs N] [--cli PATH]\n", argv[0]);
            return 2;
        }
    }
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("orvo-bass-from-chord-pad-", "");
    folder.createDirectory();
    bench::PublicSourceMaker make(folder);
    const auto note = make.notes("finger_bass_E1", { { 28, 0.0, 2.0, 33 } });
    const auto pad = folder.getChildFile("chord_pad_C5_E5_G5.wav");
    if (!make.failures().empty() || !bench::writeFloatWav(pad, chordPad(), rate))
    {
        std::fprintf(stderr, "could not make the sources: %s\n", make.failures().c_str());
        folder.deleteRecursively();
        return 1;
    }
    const auto job = [&](const juce::File& source) {
        const auto out = folder.getChildFile("out");
        out.deleteRecursively();
        return bench::costOf({ cli, "generate", source.getFullPathName().toStdString(), "--target", "5", "--mode",
                               "generate", "--quality", "1", "--threads", "1", "--out",
                               out.getFullPathName().toStdString() });
    };

    std::printf("Bass Loop Generate (Normal quality, one candidate thread), %d rounds, %s\n", runs, cli.c_str());
    printLoad();
    std::vector<double> noteCpu, noteMiB, padCpu, padMiB, ratios;
    for (int round = 0; round < runs; ++round)
    {
        const auto fromNote = job(note), fromPad = job(pad);
        if (fromNote.cpu < 0.0 || fromPad.cpu < 0.0)
        {
            std::fprintf(stderr, "a job failed\n");
            folder.deleteRecursively();
            return 1;
        }
        noteCpu.push_back(fromNote.cpu);
        noteMiB.push_back(fromNote.peakMiB);
        padCpu.push_back(fromPad.cpu);
        padMiB.push_back(fromPad.peakMiB);
        ratios.push_back(fromPad.cpu / fromNote.cpu);
    }
    folder.deleteRecursively();
    std::printf("  %-34s %8s %8s %8s\n", "", "min", "median", "max");
    printRow("from the bass note: CPU", noteCpu, "s");
    printRow("from the bass note: peak memory", noteMiB, "MiB");
    printRow("from the chord pad: CPU", padCpu, "s");
    printRow("from the chord pad: peak memory", padMiB, "MiB");
    printRow("chord pad over bass note, CPU", ratios, "x (goal: at most 3x)");
    printLoad();
    return 0;
}
