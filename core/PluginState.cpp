/*
 * Turns the plug-in's parameters and project media into bytes for saving and checks such bytes on
 * loading. For saving, writeParameterBlob serialises the tree, and writeState passes the media
 * through sanitiseMediaForWriting before placing both in the container. For loading,
 * parseContainer locates the blob and has readMediaRecord decode the rest; the blob itself still
 * has to go through parseParameterBlob. Both directions share limits and range checks, so a
 * changed rule affects both. The order and width of the media fields are spelled out twice, in
 * writeState and in readMediaRecordUnchecked, and must change together.
 */
#include "core/PluginState.h"

#include "model/Parameters.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <set>

namespace orvo::pluginstate
{
namespace
{
const juce::Identifier parametersType { "Parameters" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier schemaVersionProperty { "schemaVersion" };
const juce::Identifier lockedRootNoteProperty { "lockedRootNote" };
constexpr char containerMagic[4] = { 'O', 'R', 'V', '2' };

// The container is little-endian and samples are copied as raw floats.
static_assert(!juce::ByteOrder::isBigEndian(), "the state format assumes a little-endian host");

// The text must be one number from its first to its last byte: from_chars skips no leading spaces
// and stops at the first foreign character, so "0.5x" leaves ptr short of end and fails. "inf" and
// "nan" do parse, which leaves the finite check to the caller.
bool parseWholeDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool parseLockedRootNote(const std::string& text, int& out)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The round trip through to_string admits only the plain spelling: "060" and "-0" parse as 60
    // and 0 but print differently, so they are refused.
    if (ec != std::errc() || ptr != end || std::to_string(value) != text)
        return false;
    if (value < 0 || value > 127)
        return false;
    out = value;
    return true;
}

// Checks the children against their specifications and collects the accepted ids in seen, where
// appendMissingParameters then looks for gaps. The tree may already be altered when this returns
// false, so the caller must discard it.
bool validateChildren(juce::ValueTree& tree, std::set<juce::String>& seen)
{
    for (auto child : tree)
    {
        if (child.getType() != paramType)
            return false;
        const auto id = child.getProperty(idProperty).toString();
        const auto* spec = child.hasProperty(idProperty) ? findParameterSpec(id) : nullptr;
        if (spec == nullptr || !seen.insert(id).second || !child.hasProperty(valueProperty))
            return false;

        double value = 0.0;
        if (!parseWholeDouble(child.getProperty(valueProperty).toString().toStdString(), value) || !std::isfinite(value))
            return false;
        if (value < spec->minValue || value > spec->maxValue)
            return false;
        // Negative zero equals 0.0 and so passes a range that starts at 0; storing 0.0 removes the
        // sign. The child is a handle to shared data, so the change reaches the tree.
        if (value == 0.0)
            child.setProperty(valueProperty, 0.0, nullptr);
    }
    return true;
}

void appendMissingParameters(juce::ValueTree& tree, const std::set<juce::String>& seen)
{
    for (const auto& spec : parameterSpecs())
    {
        if (seen.count(spec.id) != 0)
            continue;
        // A state without the variant means "no variant", not the parameter's default.
        const double value = spec.id == ParamIds::targetVariant ? 0.0 : static_cast<double>(spec.defaultValue);
        juce::ValueTree child(paramType);
        child.setProperty(idProperty, spec.id, nullptr);
        child.setProperty(valueProperty, value, nullptr);
        tree.appendChild(child, nullptr);
    }
}

// The framework's binary XML: a magic number, the text length, the text. The framework's parser
// reads past the end of text holding malformed UTF-8, so the text is checked before it is parsed.
bool isWellFormedBinaryXml(const uint8_t* data, size_t size)
{
    constexpr uint32_t magicXmlNumber = 0x21324356;
    if (size <= 8)
        return false;
    uint32_t magic = 0, length = 0;
    std::memcpy(&magic, data, 4);
    std::memcpy(&length, data + 4, 4);
    return magic == magicXmlNumber && length <= size - 8 && isWellFormedUtf8(data + 8, length);
}

// XML forbids an attribute named twice in one element, but the framework's parser keeps both and
// its value tree then answers lookups with one and writes the other back: such a blob could be
// checked on one value and applied with another.
bool hasRepeatedAttributes(const juce::XmlElement& element)
{
    std::set<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!names.insert(element.getAttributeName(i)).second)
            return true;
    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttributes(*child))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Bounds-checked little-endian reader. Every read checks the bytes that remain first.
class ByteReader
{
public:
    ByteReader(const uint8_t* d, size_t n) : data(d), size(n) {}

    size_t remaining() const { return size - pos; }

    bool readInt(int32_t& out) { return readRaw(&out, 4); }
    bool readFloat(float& out) { return readRaw(&out, 4); }
    bool readDouble(double& out) { return readRaw(&out, 8); }

    bool readRaw(void* out, size_t n)
    {
        if (remaining() < n)
            return false;
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }

    const uint8_t* current() const { return data + pos; }
    // Unchecked: the caller must first compare n with remaining(). Going past the end would make
    // remaining() wrap to a huge value and defeat the later bounds checks.
    void skip(size_t n) { pos += n; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

bool isValidRate(double rate) { return std::isfinite(rate) && rate >= 1000.0 && rate <= 768000.0; }

bool isUnitValue(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// With regionCount 0 the only accepted selectedRegion is -1. All four slots must hold values from
// 0 to 1 even when unused, because all four are stored. Those in use must also have their first
// value below their second, so 0.5 to 0.5 is refused.
bool regionsValid(const ProjectMedia& m)
{
    if (m.regionCount < 0 || m.regionCount > 4 || m.selectedRegion < -1 || m.selectedRegion > m.regionCount - 1)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        const auto& r = m.regions[static_cast<size_t>(i)];
        if (!isUnitValue(r[0]) || !isUnitValue(r[1]))
            return false;
        if (i < m.regionCount && !(r[0] < r[1]))
            return false;
    }
    return true;
}

// Shared by the reader and sanitiseMediaForWriting, so both apply the same ranges. seed has no
// rule: any 32-bit value is accepted.
bool variationScalarsValid(const ProjectMediaVariation& v)
{
    return std::isfinite(v.bpm) && v.bpm >= 60.0f && v.bpm <= 220.0f && v.bars >= 1 && v.bars <= 64 && v.target >= 0
           && v.target <= 9 && v.targetVariant >= 0 && v.targetVariant <= 10;
}

bool audioFitsBlock(const juce::AudioBuffer<float>& audio, int64_t limit)
{
    // Widened to 64 bits because the product can overflow an int, for instance with 64 channels of
    // 40 million samples.
    const int64_t channels = audio.getNumChannels(), samples = audio.getNumSamples();
    return channels >= 1 && channels <= maxAudioChannels && samples >= 1 && channels * samples <= limit;
}

// Reads an audio block; "present" tells whether it held a buffer. False on any violation.
bool readAudioBlock(ByteReader& in, int64_t limit, SharedAudio& out)
{
    int32_t channels = 0, samples = 0;
    if (!in.readInt(channels) || !in.readInt(samples))
        return false;
    // Zero channels mark an absent buffer, which must then declare zero samples too.
    if (channels == 0)
    {
        out.reset();
        return samples == 0;
    }
    if (channels < 1 || channels > maxAudioChannels || samples < 1)
        return false;
    const int64_t total = static_cast<int64_t>(channels) * samples;
    // Tested before the allocation, so a header cannot ask for more memory than its data backs.
    // Two channels of 44100 samples make 88200 values and need 352800 remaining bytes.
    if (total > limit || static_cast<uint64_t>(in.remaining()) < static_cast<uint64_t>(total) * 4u)
        return false;

    auto buffer = std::make_shared<juce::AudioBuffer<float>>(channels, samples);
    for (int c = 0; c < channels; ++c)
    {
        float* dest = buffer->getWritePointer(c);
        if (!in.readRaw(dest, static_cast<size_t>(samples) * 4u))
            return false;
        for (int i = 0; i < samples; ++i)
            if (!std::isfinite(dest[i]))
                return false;
    }
    out = std::move(buffer);
    return true;
}

// Decodes the fields in stored order and gives up at the first violation. Its allocations can
// throw std::bad_alloc, so callers go through readMediaRecord, which catches it.
std::shared_ptr<ProjectMedia> readMediaRecordUnchecked(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    auto media = std::make_shared<ProjectMedia>();

    if (in.remaining() < 20 || !in.readDouble(media->sourceSampleRate) || !in.readDouble(media->resultSampleRate))
        return nullptr;
    if (!isValidRate(media->sourceSampleRate) || !isValidRate(media->resultSampleRate))
        return nullptr;

    int32_t nameLength = 0;
    if (!in.readInt(nameLength) || nameLength < 0 || nameLength > maxNameBytes)
        return nullptr;
    // A fixed 40 bytes follow the name: two 4-byte ints, then four regions of two floats, 8 + 32.
    // Including the name in this check also bounds the skip over it.
    if (in.remaining() < static_cast<size_t>(nameLength) + 40u)
        return nullptr;
    if (!isWellFormedUtf8(in.current(), static_cast<size_t>(nameLength)))
        return nullptr;
    media->sourceName = juce::String::fromUTF8(reinterpret_cast<const char*>(in.current()), nameLength);
    in.skip(static_cast<size_t>(nameLength));

    if (!in.readInt(media->regionCount) || !in.readInt(media->selectedRegion))
        return nullptr;
    for (auto& region : media->regions)
        if (!in.readFloat(region[0]) || !in.readFloat(region[1]))
            return nullptr;
    if (!regionsValid(*media))
        return nullptr;

    if (!readAudioBlock(in, maxSourceSamples, media->source))
        return nullptr;

    if (in.remaining() < 8 || !in.readInt(media->variationCount) || !in.readInt(media->selectedVariation))
        return nullptr;
    const int count = media->variationCount;
    // max(1, count) lets the selection be 0 when there are no variations: a count of 0 or 1 allows
    // only 0, a count of 4 allows 0 to 3.
    if ((count != 0 && count != 1 && count != 4) || media->selectedVariation < 0
        || media->selectedVariation > std::max(1, count) - 1)
        return nullptr;

    for (int i = 0; i < count; ++i)
    {
        auto& v = media->variations[static_cast<size_t>(i)];
        if (in.remaining() < 20 || !in.readFloat(v.bpm) || !in.readInt(v.bars) || !in.readInt(v.target)
            || !in.readInt(v.targetVariant) || !in.readInt(v.seed))
            return nullptr;
        // The scalars are checked before any audio is loaded. A variation must bring audio,
        // whereas the source above may be absent.
        if (!variationScalarsValid(v) || !readAudioBlock(in, maxVariationSamples, v.audio) || v.audio == nullptr)
            return nullptr;
    }
    if (in.remaining() != 0)
        return nullptr;
    return media;
}

// ---------------------------------------------------------------------------------------------
// Writing

void writeAudioBlock(juce::MemoryOutputStream& out, const SharedAudio& audio)
{
    // An empty buffer is written like a missing one, because the reader refuses a block that has
    // channels but no samples.
    if (audio == nullptr || audio->getNumChannels() == 0 || audio->getNumSamples() == 0)
    {
        out.writeInt(0);
        out.writeInt(0);
        return;
    }
    const int channels = audio->getNumChannels(), samples = audio->getNumSamples();
    out.writeInt(channels);
    out.writeInt(samples);
    // Samples pass through a small stack buffer so that non-finite values can be replaced without
    // touching the shared audio. 10000 samples go out as 4096, 4096 and 1808.
    constexpr int chunk = 4096;
    float scratch[chunk];
    for (int c = 0; c < channels; ++c)
    {
        const float* src = audio->getReadPointer(c);
        for (int start = 0; start < samples; start += chunk)
        {
            const int n = std::min(chunk, samples - start);
            for (int i = 0; i < n; ++i)
            {
                const float v = src[start + i];
                scratch[i] = std::isfinite(v) ? v : 0.0f;
            }
            out.write(scratch, static_cast<size_t>(n) * sizeof(float));
        }
    }
}

size_t audioBlockBytes(const SharedAudio& audio)
{
    if (audio == nullptr)
        return 8;
    // Must match what writeAudioBlock produces: two 4-byte counts, then 4 bytes per sample. Two
    // channels of 44100 samples give 8 + 352800 = 352808.
    return 8 + static_cast<size_t>(audio->getNumChannels()) * static_cast<size_t>(audio->getNumSamples()) * 4u;
}

// Cuts a UTF-8 name back to at most maxNameBytes on a character boundary.
juce::String nameForWriting(const juce::String& name)
{
    juce::String s = name;
    // The limit counts bytes while the cut removes whole characters: 1366 three-byte characters
    // take 4098 bytes, and dropping one leaves 4095.
    while (s.getNumBytesAsUTF8() > static_cast<size_t>(maxNameBytes))
        s = s.dropLastCharacters(1);
    const auto utf8 = s.toUTF8();
    if (!isWellFormedUtf8(reinterpret_cast<const uint8_t*>(utf8.getAddress()), s.getNumBytesAsUTF8()))
        return {};
    return s;
}
} // namespace

bool isWellFormedUtf8(const uint8_t* bytes, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const uint8_t b = bytes[i];
        if (b == 0)
            return true;
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        if (b >= 0xC0 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            length = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            length = 4;
        else
            return false; // a continuation byte first, or above F4
        if (size - i < length)
            return false;

        // Packs the raw bytes, not the decoded code point, so the ranges below compare encoded
        // forms: C3 A9 becomes 0xC3A9.
        uint32_t code = 0;
        for (size_t k = 0; k < length; ++k)
            code = (code << 8) | bytes[i + k];
        // The lower bounds refuse overlong forms such as C0 80, the gap in the three-byte ranges
        // leaves out the surrogates, and the four-byte range ends at U+10FFFF. C2 C0 lies within
        // the two-byte range but fails the continuation test.
        bool ok = false;
        if (length == 2)
            ok = code >= 0xC280 && code <= 0xDFBF;
        else if (length == 3)
            ok = (code >= 0xE0A080 && code <= 0xEDA07F) || (code >= 0xEDBFC0 && code <= 0xEFBFBF);
        else
            ok = code >= 0xF0908080u && code <= 0xF48FBFBFu;
        // The range test alone would let a non-continuation byte through inside a sequence.
        for (size_t k = 1; k < length && ok; ++k)
            ok = (bytes[i + k] & 0xC0) == 0x80;
        if (!ok)
            return false;
        i += length;
    }
    return true;
}

juce::MemoryBlock writeParameterBlob(juce::ValueTree treeCopy, int lockedRootNote)
{
    // Passing a ValueTree by value copies only the handle, so these properties land in the tree
    // the caller refers to. A tree that must stay unchanged has to be duplicated beforehand.
    treeCopy.setProperty(schemaVersionProperty, schemaVersion, nullptr);
    treeCopy.setProperty(lockedRootNoteProperty, lockedRootNote, nullptr);
    juce::MemoryBlock blob;
    if (auto xml = treeCopy.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

std::optional<ParsedParameters> parseParameterBlob(const void* data, size_t size)
{
    if (data == nullptr || size < 1 || size > maxParameterBlobSize)
        return std::nullopt;
    if (!isWellFormedBinaryXml(static_cast<const uint8_t*>(data), size))
        return std::nullopt;
    try
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(data, static_cast<int>(size));
        if (xml == nullptr || !xml->hasTagName(parametersType.toString()) || hasRepeatedAttributes(*xml))
            return std::nullopt;
        auto tree = juce::ValueTree::fromXml(*xml);
        if (!tree.isValid())
            return std::nullopt;

        // An absent version counts as 1. The comparison is on text, so "01" or "1.0" is refused.
        if (tree.getProperty(schemaVersionProperty, "1").toString() != "1")
            return std::nullopt;
        if (tree.getNumChildren() > static_cast<int>(parameterSpecs().size()))
            return std::nullopt;

        ParsedParameters parsed;
        if (!parseLockedRootNote(tree.getProperty(lockedRootNoteProperty, "60").toString().toStdString(),
                                 parsed.lockedRootNote))
            return std::nullopt;
        // Stores the number even if the property was absent or held text, so the returned tree and
        // parsed.lockedRootNote agree.
        tree.setProperty(lockedRootNoteProperty, parsed.lockedRootNote, nullptr);

        std::set<juce::String> seen;
        if (!validateChildren(tree, seen))
            return std::nullopt;
        appendMissingParameters(tree, seen);
        parsed.tree = std::move(tree);
        return parsed;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
}

std::shared_ptr<ProjectMedia> readMediaRecord(const uint8_t* data, size_t size)
{
    try
    {
        return readMediaRecordUnchecked(data, size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

bool hasContainerMagic(const void* data, size_t size)
{
    return data != nullptr && size >= 4 && std::memcmp(data, containerMagic, 4) == 0;
}

std::optional<ParsedContainer> parseContainer(const void* data, size_t size)
{
    // Needs at least 12 bytes: magic, version and blob size, 4 each. The magic test comes first
    // and guarantees 4 bytes, so the subtraction cannot wrap; 11 bytes give 7 and are refused.
    if (!hasContainerMagic(data, size) || size - 4 <= 7)
        return std::nullopt;
    ByteReader in(static_cast<const uint8_t*>(data), size);
    in.skip(4);
    int32_t version = 0, blobSize = 0;
    if (!in.readInt(version) || version != containerVersion || !in.readInt(blobSize))
        return std::nullopt;
    if (blobSize < 1 || static_cast<size_t>(blobSize) > maxParameterBlobSize
        || in.remaining() < static_cast<size_t>(blobSize))
        return std::nullopt;

    ParsedContainer parsed;
    parsed.blob = in.current();
    parsed.blobSize = static_cast<size_t>(blobSize);
    in.skip(parsed.blobSize);
    parsed.media = readMediaRecord(in.current(), in.remaining());
    if (parsed.media == nullptr)
        return std::nullopt;
    return parsed;
}

std::optional<ProjectMedia> sanitiseMediaForWriting(const ProjectMedia& media)
{
    if (!isValidRate(media.sourceSampleRate) || !isValidRate(media.resultSampleRate))
        return std::nullopt;
    // An oversized source makes the whole media unsavable, while a source without samples counts
    // as absent and is reset below.
    if (media.source != nullptr && media.source->getNumSamples() > 0 && !audioFitsBlock(*media.source, maxSourceSamples))
        return std::nullopt;

    ProjectMedia out = ProjectMedia::copy(media);
    if (out.source != nullptr && (out.source->getNumChannels() == 0 || out.source->getNumSamples() == 0))
        out.source.reset();
    out.sourceName = nameForWriting(media.sourceName);

    if (!regionsValid(out))
    {
        out.regionCount = 0;
        out.selectedRegion = -1;
        out.regions = {};
    }

    bool variationsValid = out.variationCount == 0 || out.variationCount == 1 || out.variationCount == 4;
    // The count is tested before the loop, so an unsupported count never indexes the slots. One
    // invalid variation ends the loop and discards them all.
    for (int i = 0; variationsValid && i < out.variationCount; ++i)
    {
        const auto& v = out.variations[static_cast<size_t>(i)];
        variationsValid = variationScalarsValid(v) && v.audio != nullptr && audioFitsBlock(*v.audio, maxVariationSamples);
    }
    if (!variationsValid)
    {
        out.variationCount = 0;
        out.variations = ProjectMedia::makeVariationSlots();
    }
    // Done last because the count may just have become 0, which leaves 0 as the only index. A
    // selection of 3 with one variation also becomes 0.
    out.selectedVariation = juce::jlimit(0, std::max(1, out.variationCount) - 1, out.selectedVariation);
    return out;
}

juce::MemoryBlock writeState(const juce::MemoryBlock& parameterBlob, const ProjectMedia& media)
{
    // A name or regions alone do not count as media: without source samples or variations they are
    // not saved.
    const bool hasMedia = (media.source != nullptr && media.source->getNumSamples() > 0) || media.variationCount != 0;
    if (!hasMedia)
        return parameterBlob;

    const auto safe = sanitiseMediaForWriting(media);
    if (!safe)
        return parameterBlob;

    // Mirrors the writes below: 12 for magic, version and blob size, 20 for the rates and name
    // length, 8 + 32 for the regions, 8 for the variation count and selection. A 1000-byte blob,
    // an empty name, no source and one stereo variation of 44100 samples give 1088 + 20 + 352808 =
    // 353916 bytes.
    size_t expected = 12 + parameterBlob.getSize() + 20 + static_cast<size_t>(safe->sourceName.getNumBytesAsUTF8())
                      + 8 + 32 + audioBlockBytes(safe->source) + 8;
    for (int i = 0; i < safe->variationCount; ++i)
        expected += 20 + audioBlockBytes(safe->variations[static_cast<size_t>(i)].audio);
    if (expected > maxStateSize || parameterBlob.getSize() > maxParameterBlobSize)
        return parameterBlob;

    juce::MemoryBlock block;
    block.ensureSize(expected);
    {
    // The stream trims the block to the written length when it is destroyed, so it must leave this
    // inner scope before block is returned.
    juce::MemoryOutputStream out(block, false);
    out.write(containerMagic, 4);
    out.writeInt(containerVersion);
    out.writeInt(static_cast<int>(parameterBlob.getSize()));
    out << parameterBlob;
    out.writeDouble(safe->sourceSampleRate);
    out.writeDouble(safe->resultSampleRate);
    const auto nameBytes = static_cast<int>(safe->sourceName.getNumBytesAsUTF8());
    out.writeInt(nameBytes);
    out.write(safe->sourceName.toRawUTF8(), static_cast<size_t>(nameBytes));
    out.writeInt(safe->regionCount);
    out.writeInt(safe->selectedRegion);
    for (const auto& region : safe->regions)
    {
        out.writeFloat(region[0]);
        out.writeFloat(region[1]);
    }
    writeAudioBlock(out, safe->source);
    out.writeInt(safe->variationCount);
    out.writeInt(safe->selectedVariation);
    for (int i = 0; i < safe->variationCount; ++i)
    {
        const auto& v = safe->variations[static_cast<size_t>(i)];
        out.writeFloat(v.bpm);
        out.writeInt(v.bars);
        out.writeInt(v.target);
        out.writeInt(v.targetVariant);
        out.writeInt(v.seed);
        writeAudioBlock(out, v.audio);
    }
    }
    return block;
}
} // namespace orvo::pluginstate
