#pragma once

#include "model/Records.h"

#include <juce_core/juce_core.h>

// The rules every file name the plug-in makes or accepts for writing must pass, the cleaner for
// generated export names and the names of rendered results. The rules are those of the
// strictest common file system, so that a name made here also works on another computer.
namespace orvo
{
/** 1..120 code points, no leading or trailing white space, no trailing ".", none of
    < > : " / \ | ? *, no control character, not "." or "..", and no device name (CON, PRN,
    AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9 with the superscript digits 1-3 too) before the
    first ".", whatever its case. */
bool isValidFileName(const juce::String& name);

/** Replaces the forbidden characters by "_", trims, keeps 110 code points, drops trailing dots
    and spaces; "Orvo_Export" when the result is still not a valid name. */
juce::String sanitiseExportName(const juce::String& text);

/** Name of a rendered result, e.g. DrumLoop_128bpm_Gs_4bars_3456.wav: the target variant's
    stem (or the target's display name), the rounded tempo, the root note with "#" as "s" when
    given, the bars and the last four digits of the seed. */
juce::String makeRenderFileName(int targetType, const PipelineParams& params, const juce::String& rootNoteName);

/** The n-th numbered sibling of a name: stem + n + extension, with "_" before n when the stem
    ends in a digit (take.wav -> take2.wav, take_42.wav -> take_42_2.wav). */
juce::String numberedFileName(const juce::String& stem, int number, const juce::String& extension);
} // namespace orvo
