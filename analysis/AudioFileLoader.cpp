#include "analysis/AudioFileLoader.h"

#include <memory>

namespace orvo
{
namespace
{
constexpr juce::int64 maxTotalSamples = 67108864;

LoadedAudio failure(const juce::String& error)
{
    LoadedAudio result;
    result.error = error;
    return result;
}
} // namespace

LoadedAudio loadAudioFile(juce::AudioFormatManager& formats, const juce::File& file)
{
    if (!file.existsAsFile())
        return failure("File does not exist");
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return failure("No compatible JUCE audio reader");
    const auto channels = static_cast<juce::int64>(reader->numChannels);
    const auto length = reader->lengthInSamples;
    if (!(reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0) || channels < 1 || channels > 64 || length < 1)
        return failure("Audio file has invalid stream metadata");
    if (length * channels > maxTotalSamples)
        return failure("Audio file is too long to load into memory");

    LoadedAudio result;
    result.audio.setSize(static_cast<int>(channels), static_cast<int>(length));
    result.audio.clear();
    if (!reader->read(&result.audio, 0, static_cast<int>(length), 0, true, true))
        return failure("Failed to read audio samples");
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = static_cast<int32_t>(reader->bitsPerSample);
    result.formatName = reader->getFormatName();
    return result;
}
} // namespace orvo
