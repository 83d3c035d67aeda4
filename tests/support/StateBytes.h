/*
 * Tests describe a state in plain structs, change the fields they care about and turn the result
 * into bytes. Audio blocks nest inside the media record, the XML text becomes the parameter blob,
 * and the container joins blob and media. Counts and lengths are written as given, not checked
 * against the data behind them, so a state that contradicts itself can be built on purpose. The
 * order of the writes is the format.
 */
#pragma once

// Writes plug-in states byte by byte (the "ORV2" container with its little-endian fields, the
// media record, the parameter blob) without the plug-in's own writer, so that a fault shared by
// writer and reader cannot hide from the tests (also used by the VST3 host test).
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace orvo::test
{
// One value fills the whole block. With writeSamples off, the two counts are still written but no
// samples follow them.
struct AudioSpec
{
    int channels = 0, samples = 0;
    float value = 0.25f;
    bool writeSamples = true;
};

struct VariationSpec
{
    float bpm = 128.0f;
    int bars = 4, target = 4, variant = 1, seed = 7;
    AudioSpec audio { 2, 8, 0.5f };
};

struct MediaSpec
{
    double sourceRate = 48000.0, resultRate = 44100.0;
    std::string name = "loop.wav";
    int nameLengthOverride = -2; // -2: the real length
    int regionCount = 1, selectedRegion = 0;
    // All eight floats are written whatever regionCount says, so the record's layout does not
    // shift with it.
    float regions[8] = { 0.1f, 0.5f, 0, 0, 0, 0, 0, 0 };
    AudioSpec source { 1, 16, 0.25f };
    // Not derived from the vector below: a test that adds variations must set this count too if
    // the two are to agree.
    int variationCount = 0, selectedVariation = 0;
    std::vector<VariationSpec> variations;
    int trailingBytes = 0;
};

inline void writeAudio(juce::MemoryOutputStream& out, const AudioSpec& a)
{
    out.writeInt(a.channels);
    out.writeInt(a.samples);
    if (a.writeSamples)
        for (int i = 0; i < a.channels * a.samples; ++i)
            out.writeFloat(a.value);
}

inline juce::MemoryBlock mediaBytes(const MediaSpec& m)
{
    juce::MemoryOutputStream out;
    out.writeDouble(m.sourceRate);
    out.writeDouble(m.resultRate);
    // The override changes only the stored length; the name's real bytes still follow. The marker
    // is -2, so -1 can be written as a length.
    out.writeInt(m.nameLengthOverride == -2 ? static_cast<int>(m.name.size()) : m.nameLengthOverride);
    out.write(m.name.data(), m.name.size());
    out.writeInt(m.regionCount);
    out.writeInt(m.selectedRegion);
    for (float v : m.regions)
        out.writeFloat(v);
    writeAudio(out, m.source);
    out.writeInt(m.variationCount);
    out.writeInt(m.selectedVariation);
    for (const auto& v : m.variations)
    {
        out.writeFloat(v.bpm);
        out.writeInt(v.bars);
        out.writeInt(v.target);
        out.writeInt(v.variant);
        out.writeInt(v.seed);
        writeAudio(out, v.audio);
    }
    for (int i = 0; i < m.trailingBytes; ++i)
        out.writeByte(0);
    return out.getMemoryBlock();
}

// The text must be well-formed XML, as the parse result is dereferenced at once.
inline juce::MemoryBlock parameterBlob(const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xmlText), blob);
    return blob;
}

inline juce::String paramsXml(const juce::String& rootAttributes, const juce::String& children)
{
    return "<Parameters " + rootAttributes + ">" + children + "</Parameters>";
}

// The header takes 12 bytes: the tag without a terminating zero, the version and the blob's size.
// The media has no size field and simply runs to the end.
inline juce::MemoryBlock container(const juce::MemoryBlock& blob, const juce::MemoryBlock& media, int version = 2)
{
    juce::MemoryOutputStream out;
    out.write("ORV2", 4);
    out.writeInt(version);
    out.writeInt(static_cast<int>(blob.getSize()));
    out << blob;
    out << media;
    return out.getMemoryBlock();
}

} // namespace orvo::test
