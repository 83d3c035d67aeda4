/*
 * Builds the records of a failed analysis and turns note, pitch-class and key numbers into text
 * from one table of sharps.
 */
#include "model/AnalysisRecords.h"

#include <cmath>

namespace orvo
{
namespace
{
constexpr const char* noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
} // namespace

AnalysisRecords failedAnalysisRecords(double sampleRate, const char* error)
{
    AnalysisRecords records;
    records.analysis.sampleRate = sampleRate;
    records.analysis.error = error;
    // The field defaults to 0, which is Kick; the classification record already starts without a
    // class.
    records.analysis.sourceClass = NoSourceClass;
    return records;
}

const char* pitchClassName(int pitchClass) noexcept
{
    return pitchClass >= 0 && pitchClass < 12 ? noteNames[pitchClass] : "";
}

juce::String noteNameWithOctave(int note)
{
    // The second modulo keeps the index in 0..11. Note 61 gives index 1 and octave 61 / 12 - 1 =
    // 4, so "C#4".
    const int pitchClass = ((note % 12) + 12) % 12;
    return juce::String(noteNames[pitchClass]) + juce::String(note / 12 - 1);
}

juce::String keyName(const KeyEstimate& key)
{
    if (key.keyIndex < 0 || key.keyIndex > 11)
        return {};
    return juce::String(noteNames[key.keyIndex]) + (key.minor ? " min" : " maj");
}
} // namespace orvo
