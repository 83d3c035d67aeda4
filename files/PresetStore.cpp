/*
 * Turns presets into JSON text and back, and keeps them as .json files in a factory folder and a
 * user folder. Text read from a file or a caller goes through parsePreset, which collects the
 * fields with a FieldReader and then checks every range except the seed's; one bad value gives a
 * default entry instead of a half-filled one. Writing goes through the atomic writers of the
 * platform layer. Installing the factory set is guarded by a version marker and a lock file, while
 * listing takes no lock. The store's methods pass their results by value and share no state except
 * the folders on disk.
 */
#include "files/PresetStore.h"

#include "files/FileNames.h"
#include "files/Platform.h"
#include "files/UserFolders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace orvo
{
namespace
{
using Json = nlohmann::json;

// 1,048,576 bytes; scanFolder leaves a larger file out of the list.
constexpr size_t maxPresetFileBytes = size_t { 1 } << 20;
// Without a .json ending the marker is never listed as a preset, nor removed as a leftover one.
constexpr const char* factoryVersionFile = ".factory_version";
// A marker with this number or a higher one counts as installed. Raising it makes the next install
// rewrite folders that hold a lower number.
constexpr int64_t factoryVersion = 3;
/** Held while the factory presets are installed; removed again when released. */
constexpr const char* installLockFile = ".install.lock";

/** Reads the fields of a parsed preset; the first value of a wrong type spoils the entry. */
class FieldReader
{
public:
    // Once false it stays false, so one check after the last field covers all of them.
    bool ok() const { return valid; }

    // A missing key leaves the field at the value it had, here and in the other readers. A JSON
    // null is not a missing key: it has the wrong type and spoils the entry, except in group.
    void text(const Json& object, const char* key, juce::String& field)
    {
        if (const auto* value = find(object, key))
        {
            if (value->is_string())
                field = juce::String::fromUTF8(value->get_ref<const std::string&>().c_str());
            else
                valid = false;
        }
    }

    // Fractions and booleans are accepted: 4.9 is stored as 4 and true as 1.
    void integer(const Json& object, const char* key, int32_t& field)
    {
        if (const auto* value = find(object, key))
            if (const auto number = asInteger(*value))
                field = *number;
    }

    void number(const Json& object, const char* key, float& field)
    {
        if (const auto* value = find(object, key))
            if (const auto number = asFloat(*value))
                field = *number;
    }

    /** The first eight elements of an array replace the values in order; a value of another
        kind than an array is ignored. */
    void group(const Json& object, const char* key, EightValues& field)
    {
        const auto* value = find(object, key);
        if (value == nullptr || !value->is_array())
            return;
        // A shorter array leaves the remaining values as they were and elements past the eighth
        // are not looked at. An element that is neither a number nor a boolean spoils the whole
        // entry.
        for (size_t i = 0; i < field.size() && i < value->size(); ++i)
            if (const auto number = asFloat((*value)[i]))
                field[i] = *number;
    }

private:
    // The pointer leads into the parsed document and is good only as long as that document lives.
    static const Json* find(const Json& object, const char* key)
    {
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    }

    /** A number or a boolean as a double; anything else spoils the entry. */
    std::optional<double> asDouble(const Json& value)
    {
        if (value.is_boolean())
            return value.get<bool>() ? 1.0 : 0.0;
        if (value.is_number())
            return value.get<double>();
        valid = false;
        return std::nullopt;
    }

    /** Beyond the float range a value becomes NaN, which every range check refuses. */
    std::optional<float> asFloat(const Json& value)
    {
        const auto number = asDouble(value);
        if (!number)
            return std::nullopt;
        // Tested before the cast, because converting a double outside the float range is
        // undefined. 1e39 becomes NaN and leaves `valid` alone, so a new float field must also get
        // a check in isInRange.
        if (!std::isfinite(*number) || std::abs(*number) > static_cast<double>(FLT_MAX))
            return std::numeric_limits<float>::quiet_NaN();
        return static_cast<float>(*number);
    }

    /** Truncated toward zero; a value beyond the int range spoils the entry. */
    std::optional<int32_t> asInteger(const Json& value)
    {
        // Large unsigned values must be caught before the int64 conversion below, where they would
        // wrap: 18446744073709551615 would turn into -1, which is an allowed rootNote.
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return valid = false, std::nullopt;
        const auto number = value.is_number_integer() ? std::optional<double>(static_cast<double>(value.get<int64_t>()))
                                                      : asDouble(value);
        if (!number)
            return std::nullopt;
        // Truncating comes before the range test, so 2147483647.5 still fits as 2147483647, and
        // -0.5 becomes 0.
        const double whole = std::trunc(*number);
        if (!std::isfinite(whole) || whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
            return valid = false, std::nullopt;
        return static_cast<int32_t>(whole);
    }

    bool valid = true;
};

// The keys must match those in paramsJson. A new field belongs in both and, unless every value is
// acceptable as with seed, in isInRange too.
void readParams(FieldReader& read, const Json& json, PipelineParams& p)
{
    read.integer(json, "bars", p.bars);
    read.number(json, "bpm", p.bpm);
    read.integer(json, "beatsPerBar", p.beatsPerBar);
    read.integer(json, "styleIndex", p.styleIndex);
    read.integer(json, "quality", p.quality);
    read.integer(json, "keyMode", p.keyMode);
    read.integer(json, "rootNote", p.rootNote);
    read.number(json, "intensity", p.intensity);
    read.integer(json, "seed", p.seed);
    read.integer(json, "targetVariant", p.targetVariant);
    read.number(json, "param1", p.param1);
    read.number(json, "param2", p.param2);
    read.number(json, "param3", p.param3);
    read.number(json, "param4", p.param4);
    read.integer(json, "loopPattern", p.loopPattern);
    read.integer(json, "rhythmDivision", p.rhythmDivision);
    read.number(json, "swing", p.swing);
    read.number(json, "density", p.density);
    read.number(json, "ghostNotes", p.ghostNotes);
    read.number(json, "hatPerc", p.hatPerc);
    read.number(json, "smoothness", p.smoothness);
    read.group(json, "advancedTone", p.advancedTone);
    read.group(json, "advancedTexture", p.advancedTexture);
    read.group(json, "advancedSpace", p.advancedSpace);
    read.group(json, "advancedRhythm", p.advancedRhythm);
}

/** The single-group values, which stand for the Tone group unless the file gives "tone". */
void readAdvanced(FieldReader& read, const Json& json, PresetEntry& entry)
{
    // Keys param1 to param8 fill indices 0 to 7. This has to come before the Tone group, which may
    // copy these values.
    for (size_t i = 0; i < entry.advancedParams.size(); ++i)
        read.number(json, ("param" + std::to_string(i + 1)).c_str(), entry.advancedParams[i]);
    auto& p = entry.params;
    // Runs after readParams, so what is set here wins over an advancedTone given in "params".
    // Without "tone" the copy replaces that group as a whole.
    if (json.contains("tone"))
        read.group(json, "tone", p.advancedTone);
    else
        p.advancedTone = entry.advancedParams;
    // A group missing here keeps what "params" gave it.
    read.group(json, "texture", p.advancedTexture);
    read.group(json, "space", p.advancedSpace);
    read.group(json, "rhythm", p.advancedRhythm);
}

// Both ends belong to the range.
bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

template <typename Values>
bool allUnit(const Values& values)
{
    return std::all_of(values.begin(), values.end(), PresetStore::isUnitValue);
}

// Checks the finished entry, so defaults of fields the file left out are tested as well. The
// limits are inclusive: a bpm of 60 or 220 passes, 220.5 does not, and NaN fails everywhere.
bool isInRange(const PresetEntry& entry)
{
    const auto& p = entry.params;
    return within(entry.target, 0, numTargetTypes - 1) && within(p.beatsPerBar, 1, 32) && within(p.bars, 1, 64)
           && std::isfinite(p.bpm) && p.bpm >= 60.0f && p.bpm <= 220.0f && within(p.quality, 0, 3)
           && within(p.keyMode, 0, 3) && within(p.rootNote, -1, 127) && within(p.styleIndex, 0, 15)
           && within(p.targetVariant, 0, 10) && within(p.loopPattern, 0, 4) && within(p.rhythmDivision, 0, 3)
           && allUnit(std::initializer_list<float> { p.intensity, p.param1, p.param2, p.param3, p.param4, p.swing,
                                                     p.density, p.ghostNotes, p.hatPerc, p.smoothness })
           && allUnit(p.advancedTone) && allUnit(p.advancedTexture) && allUnit(p.advancedSpace)
           && allUnit(p.advancedRhythm) && allUnit(entry.advancedParams);
}

PresetEntry parsePreset(const std::string& text)
{
    // The two flags turn exceptions off, so malformed text gives a discarded value, and make
    // comments in the JSON an error.
    const auto root = Json::parse(text, nullptr, false, false);
    if (root.is_discarded() || !root.is_object())
        return {};
    PresetEntry entry;
    FieldReader read;
    read.text(root, "name", entry.name);
    read.text(root, "author", entry.author);
    read.text(root, "category", entry.category);
    read.text(root, "description", entry.description);
    read.integer(root, "target", entry.target);
    // Both sections may be missing, but one that is present must be an object. The contains test
    // comes first because indexing a const object with an absent key is undefined.
    for (const char* key : { "params", "advanced" })
        if (root.contains(key) && !root[key].is_object())
            return {};
    // The order matters: "advanced" is read second and overrides the groups that both sections can
    // hold.
    if (root.contains("params"))
        readParams(read, root["params"], entry.params);
    if (root.contains("advanced"))
        readAdvanced(read, root["advanced"], entry);
    return read.ok() && isInRange(entry) ? entry : PresetEntry {};
}

// Whatever still throws, such as a failed allocation, also ends in a default entry, so one bad
// file cannot break off a listing.
PresetEntry readPresetText(const std::string& text)
{
    try
    {
        return parsePreset(text);
    }
    catch (...)
    {
        return {};
    }
}

// Widening to double is exact, so a value reads back as the same float: 0.1f is written as
// 0.10000000149011612. NaN or infinity would be written as null, which the reader refuses.
Json numbers(const EightValues& values)
{
    auto array = Json::array();
    for (const float v : values)
        array.push_back(static_cast<double>(v));
    return array;
}

// The library turns a list of pairs that each start with a string into an object. It sorts the
// keys, so their order here does not reach the file.
Json paramsJson(const PipelineParams& p)
{
    return {
        { "bars", p.bars },
        { "bpm", static_cast<double>(p.bpm) },
        { "beatsPerBar", p.beatsPerBar },
        { "styleIndex", p.styleIndex },
        { "quality", p.quality },
        { "keyMode", p.keyMode },
        { "rootNote", p.rootNote },
        { "intensity", static_cast<double>(p.intensity) },
        { "seed", p.seed },
        { "targetVariant", p.targetVariant },
        { "param1", static_cast<double>(p.param1) },
        { "param2", static_cast<double>(p.param2) },
        { "param3", static_cast<double>(p.param3) },
        { "param4", static_cast<double>(p.param4) },
        { "loopPattern", p.loopPattern },
        { "rhythmDivision", p.rhythmDivision },
        { "swing", static_cast<double>(p.swing) },
        { "density", static_cast<double>(p.density) },
        { "ghostNotes", static_cast<double>(p.ghostNotes) },
        { "hatPerc", static_cast<double>(p.hatPerc) },
        { "smoothness", static_cast<double>(p.smoothness) },
        { "advancedTone", numbers(p.advancedTone) },
        { "advancedTexture", numbers(p.advancedTexture) },
        { "advancedSpace", numbers(p.advancedSpace) },
        { "advancedRhythm", numbers(p.advancedRhythm) },
    };
}

// The Tone group is always written next to param1 to param8. The reader then takes "tone" and does
// not copy the single values over it, so both sets survive a round trip even when they differ.
Json advancedJson(const PresetEntry& entry)
{
    auto advanced = Json::object();
    for (size_t i = 0; i < entry.advancedParams.size(); ++i)
        advanced["param" + std::to_string(i + 1)] = static_cast<double>(entry.advancedParams[i]);
    advanced["tone"] = numbers(entry.params.advancedTone);
    advanced["texture"] = numbers(entry.params.advancedTexture);
    advanced["space"] = numbers(entry.params.advancedSpace);
    advanced["rhythm"] = numbers(entry.params.advancedRhythm);
    return advanced;
}

// Only line breaks of the JSON layout are affected, since a newline inside a string value is
// already escaped as a backslash and an n.
std::string withCrLf(const juce::String& text)
{
    return text.replace("\n", "\r\n").toStdString();
}

// The ending is compared with its case, so "A.JSON" does not count. The child's own status is
// used, so a link to a preset does not count either.
bool isJsonFileIn(const platform::Folder& folder, const std::string& name)
{
    constexpr std::string_view extension = ".json";
    const auto status = folder.statChild(name);
    return name.size() >= extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0
           && status && S_ISREG(status->st_mode);
}

std::vector<std::string> jsonFilesIn(const platform::Folder& folder)
{
    std::vector<std::string> names;
    for (const auto& name : folder.entryNames())
        if (isJsonFileIn(folder, name))
            names.push_back(name);
    return names;
}

// Unreadable, oversized and empty files are skipped, but a file whose content is refused is still
// listed, with default values. The order is that of the folder listing, not sorted.
std::vector<ListedPreset> scanFolder(const juce::File& path)
{
    std::vector<ListedPreset> presets;
    // The path can be empty, for example when there is no home folder to build it from.
    if (path.getFullPathName().isEmpty())
        return presets;
    const auto folder = platform::Folder::open(path);
    for (const auto& name : jsonFilesIn(folder))
    {
        const auto text = folder.readFile(name, maxPresetFileBytes);
        if (!text || text->empty())
            continue;
        auto entry = readPresetText(*text);
        const auto file = folder.childFile(name);
        // An unusable name gives way to that of the file: "Warm Pad.json" is listed as "Warm Pad".
        if (!isValidFileName(entry.name))
            entry.name = file.getFileNameWithoutExtension();
        presets.push_back({ std::move(entry), file });
    }
    return presets;
}

// The marker alone is not enough: if all .json files were deleted, the set is installed again.
// Deleting only some of them does not bring those back.
bool factoryPresetsInstalled(const platform::Folder& folder)
{
    const auto marker = folder.readFile(factoryVersionFile, 4096);
    return marker && platform::leadingDecimalNumber(*marker) >= factoryVersion && !jsonFilesIn(folder).empty();
}

/** Replaces the factory folder's presets with the current ones, marker last. Each preset takes
    its name in one rename and none of the current ones is ever removed, so a folder listed
    meanwhile always shows every preset of the old or the new set. */
void writeFactoryPresets(const platform::Folder& folder, const PresetStore& store)
{
    // Taken before anything is written. Every .json file in it that is not part of the current set
    // is deleted below, whoever put it there.
    const auto listed = jsonFilesIn(folder);
    std::set<std::string> current;
    // A preset that cannot be written is skipped; the next start tries again while none exists.
    for (const auto& preset : factoryPresets())
    {
        const auto name = preset.name.toStdString() + ".json";
        // Recorded whether or not the write succeeds, so a failed replacement leaves the older
        // file of that name in place.
        current.insert(name);
        platform::writeTextAtomically(folder, name, withCrLf(store.writePresetJson(preset)), platform::WriteMode::replace);
    }
    for (const auto& name : listed)
        if (current.count(name) == 0)
            folder.removeFile(name);
    // Coming last, the marker keeps its old number if the work stops midway, and the next install
    // starts over.
    platform::writeTextAtomically(folder, factoryVersionFile, std::to_string(factoryVersion),
                                  platform::WriteMode::replace);
}
} // namespace

bool PresetStore::isUnitValue(float value)
{
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

PresetEntry PresetStore::readPresetJson(const juce::String& text) const
{
    return readPresetText(text.toStdString());
}

// "targetName" is only written; reading takes the target from the number in "target".
juce::String PresetStore::writePresetJson(const PresetEntry& entry) const
{
    const Json root {
        { "name", entry.name.toStdString() },
        { "author", entry.author.toStdString() },
        { "category", entry.category.toStdString() },
        { "description", entry.description.toStdString() },
        { "target", entry.target },
        { "targetName", targetTypeName(entry.target) },
        { "params", paramsJson(entry.params) },
        { "advanced", advancedJson(entry) },
    };
    // Text that is not valid UTF-8 (a name taken from a file name) is replaced, never thrown on.
    return juce::String::fromUTF8(root.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

bool PresetStore::createPresetFolders() const
{
    // Both folders are tried before the results are combined, so a failure with the first does not
    // keep the second from being created.
    const bool user = openUserFolder(userPresetFolder(), true).isOpen();
    const bool factory = openUserFolder(factoryPresetFolder(), true).isOpen();
    return user && factory;
}

// True means the set was found installed or an install was carried out under the lock; results of
// single file writes are not part of it.
bool PresetStore::installFactoryPresets() const
{
    const auto folder = openUserFolder(factoryPresetFolder(), true);
    if (!folder.isOpen())
        return false;
    // This first look needs no lock, so an ordinary start neither waits nor creates a lock file.
    if (factoryPresetsInstalled(folder))
        return true;
    // Editors in other windows and processes may install at the same moment: they take turns,
    // and whoever comes second finds the work done.
    const auto lock = platform::LockFile::acquire(folder, installLockFile, platform::LockFile::Wait::yes,
                                                  platform::LockFile::OnRelease::remove);
    if (lock == nullptr)
        return false;
    // Asked again because another holder may have finished the install while this call waited.
    if (!factoryPresetsInstalled(folder))
        writeFactoryPresets(folder, *this);
    return true;
}

// Factory presets come first, then the user's. A name found in both folders appears twice.
std::vector<ListedPreset> PresetStore::listAllPresetFiles() const
{
    auto presets = scanFolder(factoryPresetFolder());
    for (auto& preset : presets)
    {
        // The folder decides this, as the JSON has no such field.
        preset.entry.isFactory = true;
        // Changes only the listed entry; the file on disk keeps its text.
        if (preset.entry.author == "Tessary")
            preset.entry.author = "Quellmarch";
    }
    for (auto& preset : scanFolder(userPresetFolder()))
        presets.push_back(std::move(preset));
    return presets;
}

std::vector<PresetEntry> PresetStore::listAllPresets() const
{
    std::vector<PresetEntry> entries;
    for (auto& preset : listAllPresetFiles())
        entries.push_back(std::move(preset.entry));
    return entries;
}

// Does not set isFactory, even when given the factory folder.
std::vector<PresetEntry> PresetStore::scanPresetFolder(const juce::File& folder) const
{
    std::vector<PresetEntry> entries;
    for (auto& preset : scanFolder(folder))
        entries.push_back(std::move(preset.entry));
    return entries;
}

// Only creates: when a file of that name exists, the result is false and the file stays as it was.
bool PresetStore::saveUserPreset(const PresetEntry& entry) const
{
    if (!isValidFileName(entry.name))
        return false;
    const auto folder = openUserFolder(userPresetFolder(), true);
    const auto text = writePresetJson(entry);
    // The text is read back before it is stored. An entry with bpm 300 would be refused and come
    // back as a default one, so its name no longer matches and nothing is written. A name changed
    // by the UTF-8 replacement is caught the same way.
    if (!folder.isOpen() || readPresetJson(text).name != entry.name)
        return false;
    return platform::writeTextAtomically(folder, entry.name.toStdString() + ".json", withCrLf(text),
                                         platform::WriteMode::createNew)
           == platform::WriteOutcome::written;
}
} // namespace orvo
