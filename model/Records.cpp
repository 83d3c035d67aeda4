/*
 * Maps source class and target codes to display names, checking the range before indexing so that
 * unknown codes get a text too.
 */
#include "model/Records.h"

namespace orvo
{
namespace
{
constexpr const char* sourceClassNames[numSourceClasses] = {
    "Kick", "Snare/Clap", "Hat/Cymbal", "Drum Loop", "Bass", "Lead/Melodic", "Vocal", "Noise/Texture", "Impact", "Ambience"
};

// Indexed by TargetType, so the order must follow the enum: 8 gives "Whoosh".
constexpr const char* targetTypeNames[numTargetTypes] = {
    "Riser", "Downer", "Impact", "Atmosphere", "Drum Loop", "Bass Loop", "Synth Loop", "Melodic Loop", "Whoosh", "Stutter"
};
} // namespace

const char* sourceClassName(int code) noexcept
{
    return code >= 0 && code < numSourceClasses ? sourceClassNames[code] : "Unknown";
}

const char* targetTypeName(int code) noexcept
{
    return code >= 0 && code < numTargetTypes ? targetTypeNames[code] : "Unknown";
}
} // namespace orvo
