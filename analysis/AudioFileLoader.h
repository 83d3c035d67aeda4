#pragma once

#include "model/AnalysisRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

/** The whole loader: a check that the path names a regular file (made without opening it, so a
    named pipe or a device is refused at once), WAV container check, the framework's decoder
    chosen by the file's signature, then the own 64-bit float WAV reader. On failure the buffer
    is empty, the sample rate 0 and error says why; memory that cannot be had is a failure too. */
LoadedAudio loadAudioFile(juce::AudioFormatManager& formats, const juce::File& file);

/** The framework decoder stage: the registered format that the file's signature names decodes the
    whole file (WAV for RIFF/RF64, AIFF for FORM, FLAC for fLaC, Ogg Vorbis for OggS, MP3 for an
    ".mp3" name, an ID3 tag or consecutive MP3 frame headers). */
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
