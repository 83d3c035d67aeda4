/*
 * Checks, cleans and builds file names without touching the disk. The checks work on Unicode code
 * points and use fixed character sets rather than locale functions, so the same text gives the
 * same answer everywhere. makeRenderFileName joins its parts and hands them to sanitiseExportName,
 * which ends with the isValidFileName test, so cleaned names and accepted names obey one set of
 * rules.
 */
#include "files/FileNames.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace orvo
{
namespace
{
constexpr int maxNameLength = 120;
// Ten below maxNameLength, to leave room for what is appended later: 110 plus ".wav" is 114, so up
// to 6 characters remain for a number.
constexpr int maxSanitisedLength = 110;
constexpr const char* forbiddenCharacters = "<>:\"/\\|?*";

/** Unicode white space: a fixed set, so the answer does not depend on the process locale. */
bool isSpace(juce::juce_wchar c)
{
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
           || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

juce::String trimmed(const juce::String& text)
{
    int start = 0, end = text.length();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.substring(start, end);
}

juce::String asciiUpperCase(const juce::String& text)
{
    juce::String upper;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        upper += (c >= 'a' && c <= 'z') ? static_cast<juce::juce_wchar>(c - 'a' + 'A') : c;
    }
    return upper;
}

// Looks just at the part before the first dot, so "con.tar.gz" counts as CON; "COM10" has five
// characters and passes as an ordinary name.
bool isDeviceName(const juce::String& name)
{
    const auto base = asciiUpperCase(name.upToFirstOccurrenceOf(".", false, false));
    for (const char* device : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
        if (base == device)
            return true;
    if (base.length() != 4 || !(base.startsWith("COM") || base.startsWith("LPT")))
        return false;
    const auto fourth = base[3];
    return (fourth >= '1' && fourth <= '9') || fourth == 0xB9 || fourth == 0xB2 || fourth == 0xB3;
}

bool hasControlCharacter(const juce::String& name)
{
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 32)
            return true;
    return false;
}

// The variant number is the index; 0 and numbers outside 1..10 give null, which makes the caller
// use the target's display name.
const char* variantStem(int targetVariant)
{
    static constexpr std::array<const char*, 11> stems { nullptr,     "DrumLoop", "SynthLoop", "BassLoop",
                                                         "MelodicLoop", "AmbienceLoop", "Whoosh", "Braam",
                                                         "Stutter",    "FXLab",    "ReverseSwell" };
    return targetVariant >= 1 && targetVariant <= 10 ? stems[static_cast<size_t>(targetVariant)] : nullptr;
}

/** The tempo rounded half away from zero; the recipe default for a value no name can hold. */
juce::int64 roundedTempo(float bpm)
{
    // The range is tested before llround, whose result is unspecified for values no integer can
    // hold; 127.5 gives 128.
    return std::isfinite(bpm) && std::fabs(bpm) < 1.0e9f ? static_cast<juce::int64>(std::llround(bpm)) : 128;
}
} // namespace

bool isValidFileName(const juce::String& name)
{
    return name.isNotEmpty() && name.length() <= maxNameLength && trimmed(name) == name && !name.endsWithChar('.')
           && !name.containsAnyOf(forbiddenCharacters) && name != "." && name != ".." && !hasControlCharacter(name)
           && !isDeviceName(name);
}

juce::String sanitiseExportName(const juce::String& text)
{
    juce::String cleaned = text;
    for (const char* c = forbiddenCharacters; *c != '\0'; ++c)
        cleaned = cleaned.replaceCharacter(static_cast<juce::juce_wchar>(*c), '_');
    cleaned = trimmed(cleaned).substring(0, maxSanitisedLength);
    // Cutting at 110 can expose a space or dot that was inside the text before, so this runs after
    // the cut.
    while (cleaned.endsWithChar('.') || cleaned.endsWithChar(' '))
        cleaned = cleaned.dropLastCharacters(1);
    return isValidFileName(cleaned) ? cleaned : juce::String("Orvo_Export");
}

juce::String makeRenderFileName(int targetType, const PipelineParams& params, const juce::String& rootNoteName)
{
    const char* stem = variantStem(params.targetVariant);
    juce::String name = stem != nullptr ? stem : targetTypeName(targetType);
    name << "_" << roundedTempo(params.bpm) << "bpm";
    if (rootNoteName.isNotEmpty())
        name << "_" << rootNoteName.replace("#", "s");
    // A seed of -123456 gives 3456 and a seed of 42 gives 42, without leading zeros.
    name << "_" << params.bars << "bars_" << std::llabs(static_cast<long long>(params.seed)) % 10000;
    // The extension is added after cleaning, so the cut at 110 cannot remove it.
    return sanitiseExportName(name) + ".wav";
}

juce::String numberedFileName(const juce::String& stem, int number, const juce::String& extension)
{
    // Without the underscore, take_42 with number 2 would read take_422.
    const auto last = stem.getLastCharacter();
    return stem + (last >= '0' && last <= '9' ? "_" : "") + juce::String(number) + extension;
}
} // namespace orvo
