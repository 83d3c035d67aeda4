#pragma once

// Material with known answers, made at test time from Debian's packages, and the scores the
// analysis is judged by on it: drum loops at known tempos (hydrogen-data one-shots converted by
// sox, the avldrums soundfonts played by fluidsynth), chord progressions in known keys (the
// MuseScore General soundfont played by fluidsynth) and one-shots of every source class (kits,
// soundfonts, phrases spoken by espeak-ng and sox synthesis), grouped by the source that made
// them. The tests take a small set, bench/analysis_scores and bench/class_groups the full one.
#include "tests/support/TestSupport.h"

#include <array>
#include <vector>

namespace orvo::test
{
enum class MaterialSize
{
    small, // a few dozen files a set: for the tests
    full   // every combination: for the benchmark
};

/** A loop that starts with its first hit, a whole number of bars long. */
struct LabelledLoop
{
    juce::String name;
    juce::File file;
    double bpm = 0.0;
    double seconds = 0.0;
    std::vector<double> beats; // every beat inside the loop, from 0
    std::vector<double> hits;  // the distinct times of the strokes
};

/** A chord progression in a known key; its chords start at chordStarts. */
struct LabelledProgression
{
    juce::String name;
    juce::File file;
    int tonic = 0; // pitch class, 0 = C
    bool minor = false;
    bool blockChords = true;
    juce::String instrument;
    bool sustained = false; // an organ or strings: no attack of its own to hear
    std::vector<double> chordStarts;
};

/** A one-shot of a known source class; pitched ones know their MIDI note. */
struct LabelledOneShot
{
    juce::String name;
    juce::File file;
    int sourceClass = 0;
    int midiNote = -1;
};

std::vector<LabelledLoop> makeLabelledLoops(const TempDir& where, MaterialSize size);
std::vector<LabelledProgression> makeLabelledProgressions(const TempDir& where, MaterialSize size);
/** The one-shots and loops of one source: a drum kit, a soundfont, a kind of synthesis recipe,
    a speech synthesiser. The class rules are judged with one group held out at a time; the
    kept-aside groups were never looked at while the rules were chosen. */
struct LabelledGroup
{
    juce::String name;
    bool keptAside = false;
    std::vector<LabelledOneShot> shots;
};

/** The groups the class rules were chosen on. */
std::vector<LabelledGroup> makeLabelledGroups(const TempDir& where, MaterialSize size);
/** Groups kept aside as a check: other hydrogen kits, another soundfont, other recipes and voices. */
std::vector<LabelledGroup> makeKeptAsideGroups(const TempDir& where, MaterialSize size);
/** The one-shots of every group the rules were chosen on, in one list. */
std::vector<LabelledOneShot> makeLabelledOneShots(const TempDir& where, MaterialSize size);

// ------------------------------------------------------------------------------------------
// Readings whose answer is plain: the key of one note, the tempo of a plain beat, nothing from a
// source too quiet to hear.

/** One note of one instrument, held alone. */
struct LabelledNote
{
    juce::String name;
    juce::File file;
    juce::String instrument;
    int midiNote = 60;
};

enum class Waveform
{
    saw,
    square,
    triangle
};

/** A band-limited note (partials up to 16 kHz) at 44.1 kHz, mono, peaking at 0.5, with a 10 ms
    attack and a 50 ms release. */
juce::AudioBuffer<float> bandLimitedNote(Waveform shape, int midiNote, double seconds);

/** Single notes of a saw, a square, a triangle, and the piano, organ and bass of both General
    MIDI soundfonts, from C2 to C6 (the small set: a few of them). */
std::vector<LabelledNote> makeSingleNotes(const TempDir& where, MaterialSize size);

/** Plain 4/4 beats, kick on 1 and 3, snare on 2 and 4, hats on the eighths or the sixteenths, at
    70-180 BPM over 1-8 bars, from two hydrogen kits and an avldrums kit. */
std::vector<LabelledLoop> makePlainBeats(const TempDir& where, MaterialSize size);

/** A source at a known peak level: `audible` ones are real sounds a producer hears, the others lie
    under the audibility floor. */
struct LabelledQuietSource
{
    juce::String name;
    juce::File file;
    bool audible = false;
    double bpm = 0.0; // the tempo an audible beat reads, else 0
    int tonic = -1;   // the key's tonic an audible note reads, else -1
};

/** Dither alone, noise and a tone under -60 dBFS, and a drum loop and notes at -40 and -50 dBFS. */
std::vector<LabelledQuietSource> makeQuietSources(const TempDir& where);

// ------------------------------------------------------------------------------------------
// Scores

/** Tempo within 4% of the truth (Accuracy1), or of its double, half, triple or third
    (Accuracy2). */
bool tempoAccuracy1(double estimate, double truth);
bool tempoAccuracy2(double estimate, double truth);

/** F-measure of estimated against reference times, each reference matched by at most one
    estimate within the window (seconds); 1 when both are empty. */
double fMeasure(const std::vector<double>& estimated, const std::vector<double>& reference, double window);

/** The MIREX key score: 1 for the key, 0.5 for the key a fifth above in the same mode, 0.3 for
    the relative key, 0.2 for the parallel key, else 0 (also for no key). */
double mirexKeyScore(int tonic, bool minor, int trueTonic, bool trueMinor);

/** Recall per class and their mean over the classes that occur (balanced accuracy). */
class ClassTally
{
public:
    void add(int trueClass, int foundClass);
    double recall(int sourceClass) const;
    int count(int sourceClass) const { return totals[static_cast<size_t>(sourceClass)]; }
    double balancedAccuracy() const;
    /** How often each class was found for a true class, e.g. "Bass 3, Kick 1". */
    juce::String confusions(int trueClass) const;

private:
    std::array<std::array<int, 11>, 10> found {};
    std::array<int, 10> totals {};
};
} // namespace orvo::test
