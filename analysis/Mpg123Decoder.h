#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// MPEG audio files (layers I, II and III) decoded with libmpg123.
namespace orvo
{
enum class Mpg123Outcome
{
    decoded,
    cannotOpen,
    noStream,       // no run of consecutive MPEG frames near the start: not an MPEG audio file
    changedFormat,  // the stream's rate or channel count changed while decoding
    tooLong,        // more than the loader's sample limit
    noMemory,
    nothingDecoded  // frames were found, but none decoded to a sample
};

struct Mpg123Decode
{
    Mpg123Outcome outcome = Mpg123Outcome::noStream;
    juce::AudioBuffer<float> audio; // empty unless decoded
    double sampleRate = 0.0;
};

/** Decodes the whole file with libmpg123, gapless: the encoder delay and padding stated in a
    LAME/Xing header are left out, so the audio is as long as what was encoded. The stream must
    begin with a run of consecutive frames within 64 KiB of the audio start (after an ID3v2
    tag). A file cut short decodes to the frames it holds; more than the loader's sample limit
    is refused. */
Mpg123Decode decodeWithMpg123(const juce::File& file);
} // namespace orvo
