// libFuzzer target for the audio file loader. The loader takes a file, so every input is written
// to a file of this process and loaded twice: under a neutral name, where only the signature
// chooses the decoder, and under an ".mp3" name, which hands any bytes to the MP3 decoder. Besides
// the sanitizers, the result itself is checked: either audio within the limits or an error.
#include "analysis/AudioFileLoader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
struct Scratch
{
    Scratch()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("orvo-fuzz-loader-" + juce::String(static_cast<int>(getpid()))))
    {
        folder.createDirectory();
        formats.registerBasicFormats();
    }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File folder;
    juce::AudioFormatManager formats;
};

void writeFile(const juce::File& file, const uint8_t* data, size_t size)
{
    FILE* out = std::fopen(file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);
}

void requireSound(const orvo::LoadedAudio& loaded)
{
    using namespace orvo::loaderLimits;
    const auto& audio = loaded.audio;
    if (loaded.error.isNotEmpty())
    {
        if (audio.getNumChannels() != 0 || audio.getNumSamples() != 0 || loaded.sampleRate != 0.0)
            std::abort();
        return;
    }
    const auto total = static_cast<int64_t>(audio.getNumChannels()) * audio.getNumSamples();
    if (audio.getNumChannels() < 1 || audio.getNumChannels() > maxChannels || audio.getNumSamples() < 1
        || total > maxTotalSamples || !(loaded.sampleRate >= minSampleRate && loaded.sampleRate <= maxSampleRate))
        std::abort();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!(std::abs(audio.getSample(c, i)) <= maxSampleMagnitude))
                std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    for (const char* name : { "input", "input.mp3" })
    {
        const auto file = scratch.folder.getChildFile(name);
        writeFile(file, data, size);
        requireSound(orvo::loadAudioFile(scratch.formats, file));
    }
    return 0;
}
