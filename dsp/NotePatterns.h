#pragma once

#include "dsp/NoteRendering.h"

#include <vector>

// The pitched loops compose before they render: a bass line or a melody in the natural minor
// (or the major) scale of a root, generated for one of five pattern types (the loop engine's
// loopPattern: 0 Minimal, 1 4x4, 2 Breakbeat, 3 Trap, any other value DnB) and then reshaped by
// the loop engine's groove settings. Four beats per bar. Note starts are placed from the exact
// beat in double precision, so a note lands on its grid position however long the loop is;
// lengths are whole samples of the truncated beat. Random draws come from a std::mt19937 seeded
// per call.
namespace orvo
{
/** The longest loop the generators write notes for, in bars. */
inline constexpr int kMaxPatternBars = 64;

/** The scale the notes of a pattern come from. */
enum class Scale
{
    NaturalMinor, // 0 2 3 5 7 8 10
    Major         // 0 2 4 5 7 9 11
};

/** The scale of root over five octaves (root - 24 .. root + 24 + 11), ascending, notes outside
    0..127 left out. */
std::vector<int> buildScaleNotes(int root, Scale scale = Scale::NaturalMinor);

/** The bass note of a root: an octave below it, raised by octaves until it is at least 24 (C1),
    so the line keeps the root's pitch class; 24 for a root below 0 (none). */
int bassNoteOf(int rootNote);

/** A bass line on bassNoteOf(rootNote) with a few scale notes, fourths and fifths. Empty for a
    tempo or rate that is not finite and positive, bars outside 1..kMaxPatternBars or a loop
    longer than int samples. */
std::vector<NoteEvent> generateBassPattern(int rootNote, float bpm, int bars, int patternType, double sampleRate,
                                           int seed, Scale scale = Scale::NaturalMinor);

/** A melody in the scale of rootNote starting on the root (or the nearest note of its pitch
    class, or the middle of the scale): arpeggio, random walk, chords, sparse sixteenths or a
    motif, each leaning on the root so that it sounds in the root's key. Empty under the same
    conditions as generateBassPattern. */
std::vector<NoteEvent> generateMelodicPattern(int rootNote, float bpm, int bars, int patternType,
                                              double sampleRate, int seed, Scale scale = Scale::NaturalMinor);

/** Moves every note to the grid of the density tier, thins notes off the beat by density,
    swings odd steps, scales lengths by smoothness and adds doublings, ghosts and octave extras;
    the result is sorted by start, equal starts kept in order. Amounts are limited to 0..1 and a
    value that is not a number counts as the recipe's default. Nothing happens for an empty
    list, bars below 1 or a tempo or rate that is not finite and positive. */
void applyGroove(std::vector<NoteEvent>& events, float bpm, int bars, double sampleRate, int rhythmDivision,
                 int loopPattern, int styleIndex, float swing, float density, float ghostNotes, float hatPerc,
                 float smoothness, int seed);
} // namespace orvo
