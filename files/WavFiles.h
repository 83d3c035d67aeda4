#pragma once

#include "files/Platform.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

// WAV files written from rendered results: the formats offered, the writer that puts a file in
// place only once it reads back as written, and the check of a finished file.
namespace orvo
{
/** Bits per sample (16 and 24 integer, 32 float) and sample rate of written files; a rate of 0
    keeps the rate of the rendered buffer. */
struct WavFormat
{
    int bitDepth = 24;
    double sampleRate = 44100.0;
};

/** Empty when the format is one we write (16, 24 or 32 bits; 0, 44100 or 48000 Hz), else the
    reason it is refused. */
juce::String checkWavFormat(int bitDepth, double sampleRate);

/** Encodes the audio as a WAV stream at the rate: 16 or 24-bit integer, or 32-bit float
    samples (mono and stereo floats with an 18-byte format chunk and a fact chunk, the standard
    layout). False when the framework's writer refuses the format or a write fails. */
bool encodeWav(juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double rate, int bitDepth);

/** Writes the audio as the WAV file `name` in the folder, converted from the render rate to the
    format's rate when the two differ by 1 Hz or more. The file goes through a temporary file
    that must read back with the channels, rate, bits and length written before it takes the
    name (mode as in platform::writeFileAtomically). With contentDigest given, it receives the
    SHA-256 of the file's bytes as read back. */
platform::WriteOutcome writeWavAtomically(const platform::Folder& folder, const std::string& name,
                                          const juce::AudioBuffer<float>& audio, double renderRate, WavFormat format,
                                          platform::WriteMode mode, juce::String* contentDigest = nullptr);

/** SHA-256 (64 lowercase hex digits) of a regular file's bytes; empty when it cannot be read. */
juce::String fileContentDigest(const platform::Folder& folder, const std::string& name);

/** True for a regular file of more than 44 bytes that the framework's readers open with a
    positive rate, at least one channel and at least one sample. */
bool isValidWavFile(const juce::File& file);
} // namespace orvo
