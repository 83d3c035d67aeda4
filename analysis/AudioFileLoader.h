#pragma once

#include "model/AnalysisRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>

// Turns the file a user drops or picks into one float buffer with its sample rate, or into a
// precise error text. Every input, however broken, ends in one of the two; nothing here throws
// for bad input, hangs, or allocates beyond the limits below.
namespace orvo
{
namespace loaderLimits
{
constexpr double minSampleRate = 1000.0;
constexpr double maxSampleRate = 768000.0;
constexpr int maxChannels = 64;
constexpr int64_t maxFrames = 2147483647;
constexpr int64_t maxTotalSamples = 67108864; // frames x channels: 256 MiB of floats
/** Samples beyond +60 dBFS are corrupt data (a float file holding 1e38, say): they are zeroed like
    NaN and infinity, so that later single-precision sums of squares stay finite. */
constexpr float maxSampleMagnitude = 1000.0f;
} // namespace loaderLimits

/** The name extensions of the formats the loader reads, lower case with their dot, in the order
    a file chooser lists them. The loader itself tells formats apart mostly by their content. */
inline constexpr std::array<const char*, 6> sourceFileExtensions { ".wav", ".aiff", ".aif", ".flac", ".mp3", ".ogg" };

/** True when the file's name ends in one of sourceFileExtensions, in any letter case. */
bool hasSourceFileExtension(const juce::File& file);

/** The extensions as a file chooser's pattern list, in lower case and then in upper case:
    "*.wav;*.aiff;...;*.WAV;*.AIFF;...". */
juce::String sourceFilePatterns();

/** True when the path names a regular file (after symbolic links), found without opening it:
    a named pipe, a device, a socket or a directory is not one. */
bool isRegularFile(const juce::File& file);

/** The whole loader: a check that the path names a regular file (made without opening it, so a
    named pipe or a device is refused at once), WAV container check, the framework's decoder
    chosen by the file's signature, then the own 64-bit float WAV reader. On failure the buffer
    is empty, the sample rate 0 and error says why; memory that cannot be had is a failure too. */
LoadedAudio loadAudioFile(juce::AudioFormatManager& formats, const juce::File& file);

/** A failure text of the loader as a user reads it: the one that names the audio framework ("no
    reader of the framework takes it"), and no text at all, become "Unsupported or unreadable
    audio file"; the others say what is wrong in plain words already and stay. */
juce::String loadErrorInPlainWords(const juce::String& loaderError);

/** The framework decoder stage: the registered format that the file's signature names decodes the
    whole file (WAV for RIFF/RF64, AIFF for FORM, FLAC for fLaC, Ogg Vorbis for OggS); MPEG audio
    (an ".mp3" name, an ID3 tag or consecutive frame headers) is decoded with libmpg123. */
LoadedAudio readWithFormatManager(juce::AudioFormatManager& formats, const juce::File& file);

/** The own reader for 64-bit IEEE-float WAV files (format tag 3 or extensible with the float
    sub-format), which the framework does not decode. */
LoadedAudio readFloat64Wav(const juce::File& file);

/** Replaces every NaN, infinite or implausibly large sample (beyond maxSampleMagnitude) by 0 and
    marks the buffer as not cleared. */
void zeroNonFiniteSamples(juce::AudioBuffer<float>& audio);

/** Reads four bytes, least significant first; bytes past the end of the stream read as 0. */
uint32_t readLittleEndianUInt32(juce::InputStream& in);
} // namespace orvo
