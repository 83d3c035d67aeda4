// libFuzzer target for the preset reader, fed as orvo-cli feeds it a --preset file. Besides the
// sanitizers, every input is checked for the reader's one promise: it gives the default entry
// or a preset that the writer writes as a text that reads back as the same preset.
#include "files/PresetStore.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t { 1 } << 20)) // the largest preset file read
        return 0;
    const orvo::PresetStore store;
    // Bytes as a file gives them, ending in a terminator, which a cut UTF-8 sequence stops at.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto entry = store.readPresetJson(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())));
    const auto written = store.writePresetJson(entry);
    if (store.writePresetJson(store.readPresetJson(written)) != written)
        std::abort(); // the preset read does not survive being written and read again
    return 0;
}
