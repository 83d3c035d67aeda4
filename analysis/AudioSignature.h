#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

/** Where the audio stream of an MPEG or FLAC file begins: after an ID3v2 tag at its start, else
    at 0. */
juce::int64 audioStreamStart(juce::InputStream& in);

/** The first position, less than searchBytes after `from`, where `frames` consecutive MPEG audio
    frames of one stream begin (same version, layer and rate, each header where the frame before
    it ends); nothing when there is none. A few consecutive frames are what tells an MPEG stream
    from arbitrary bytes, in which a single valid-looking header is common. */
std::optional<juce::int64> findMpegFrameRun(juce::InputStream& in, juce::int64 from, juce::int64 searchBytes, int frames);
} // namespace orvo
