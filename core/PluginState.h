#pragma once

#include "model/Records.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>

// The plug-in state: the parameter blob (the framework's binary XML of the parameter tree) and
// the "ORV2" container that adds the project media. Reading validates everything before the
// caller changes anything; writing never produces a state the reader would refuse.
namespace orvo::pluginstate
{
constexpr size_t maxParameterBlobSize = 4194304;
constexpr size_t maxStateSize = 2146435072;
constexpr int64_t maxSourceSamples = 67108864;     // channels x samples
constexpr int64_t maxVariationSamples = 134217728; // channels x samples
constexpr int maxNameBytes = 4096;
constexpr int maxAudioChannels = 64;
constexpr int containerVersion = 2;
constexpr int schemaVersion = 1;

/** A validated parameter tree, ready to replace the processor's, and its locked root note. */
struct ParsedParameters
{
    juce::ValueTree tree;
    int lockedRootNote = 60;
};

/** Writes the parameter blob from a copy of the tree (already flushed by the caller). */
juce::MemoryBlock writeParameterBlob(juce::ValueTree treeCopy, int lockedRootNote);

/** Validates a parameter blob as a whole; nullopt when any rule fails. Missing parameters are
    appended with their defaults ("targetVariant" with 0). */
std::optional<ParsedParameters> parseParameterBlob(const void* data, size_t size);

/** Checks a byte string as well-formed UTF-8 (a zero byte ends the check successfully). */
bool isWellFormedUtf8(const uint8_t* bytes, size_t size);

/** Reads a project-media record that must fill the bytes exactly; nullptr when invalid or when
    memory runs out. */
std::shared_ptr<ProjectMedia> readMediaRecord(const uint8_t* data, size_t size);

/** A container split into its parts; the blob points into the caller's data. */
struct ParsedContainer
{
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    std::shared_ptr<ProjectMedia> media;
};

/** Validates an "ORV2" container (magic, version, blob bounds, media record). */
std::optional<ParsedContainer> parseContainer(const void* data, size_t size);

/** True when the data starts with the container magic. */
bool hasContainerMagic(const void* data, size_t size);

/** Media as the reader will accept it: non-finite samples become 0, invalid regions or
    variations are dropped, an overlong or malformed name is cut back or emptied. Returns
    nullopt when the media cannot be saved at all (no valid rates, or a source beyond the
    limits); the caller then saves the bare parameter blob. */
std::optional<ProjectMedia> sanitiseMediaForWriting(const ProjectMedia& media);

/** The whole state: the bare blob when the media holds nothing, else the container. Falls back
    to the bare blob when the media cannot be saved. */
juce::MemoryBlock writeState(const juce::MemoryBlock& parameterBlob, const ProjectMedia& media);
} // namespace orvo::pluginstate
