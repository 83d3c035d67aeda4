#pragma once

#include <juce_core/juce_core.h>

// Which decoder a file goes to, decided by its first bytes rather than by letting every decoder
// probe it (the MP3 decoder would claim almost any bytes and decode them as noise).
namespace orvo
{
enum class AudioContainer
{
    unknown,
    wav,  // "RIFF" or "RF64"
    aiff, // "FORM"
    flac, // "fLaC", also behind an ID3 tag
    ogg,  // "OggS"
    mp3   // an ".mp3" name, an ID3 tag, or two consecutive valid MPEG audio frame headers
};

/** Reads the start of the stream (and moves it) to identify the container. */
AudioContainer identifyAudioContainer(juce::InputStream& in, const juce::File& file);
} // namespace orvo
