#pragma once

#include "files/Platform.h"
#include "files/WavFiles.h"
#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
class FileChooser;
}

namespace juce
{
class Component;
} // namespace juce

// Writes rendered results as WAV files: exports chosen by the user, and the temporary files
// that the editor drags into the host. One exporter belongs to each editor window. It owns a
// random instance id that names its folder of temporary files, and holds that id's named lock
// and entry in the process-wide set of live instances for its whole life, so the review of old
// temporary files never touches its folder.
namespace orvo
{
/** One temporary file written for dragging. */
struct TempAsset
{
    juce::File file;
    juce::String key;           // the audio and format the file was written from
    juce::String contentDigest; // SHA-256 of the file's bytes as written
    bool handedOff = false;     // dragged to the host: never deleted by this exporter
};

class ExportManager
{
public:
    ExportManager();
    ~ExportManager();
    ExportManager(const ExportManager&) = delete;
    ExportManager& operator=(const ExportManager&) = delete;

    using ExportCompletion = std::function<void(bool ok, juce::File written)>;

    /** Asks for a file with a save dialog (suggesting the render file name on the desktop) and
        writes the result there. The completion runs on the message thread: at once with false
        for an empty buffer, later with the outcome, never once the exporter is gone. */
    void exportWithDialog(const juce::AudioBuffer<float>& audio, double renderRate, int targetType,
                          const PipelineParams& params, const juce::String& rootNoteName, ExportCompletion completion);

    /** Writes the audio to the target in the current format, with the extension made ".wav";
        the file name without extension must be valid. Returns the written file, or an empty
        File on any failure, which leaves an existing target untouched. */
    juce::File writeExportFile(const juce::File& target, const juce::AudioBuffer<float>& audio, double renderRate);

    /** Writes the audio in the current format as a new file of the folder: stem.wav, or the
        first of stem2.wav, stem3.wav, ... that is free. A file is only ever created, never
        replaced, so one that another program makes meanwhile under the same name stays as it
        is and the next number is taken. The stem must be a valid file name. Returns the written
        file, or an empty File on any failure. */
    juce::File writeNewExportFile(const juce::File& folder, const juce::String& stem,
                                  const juce::AudioBuffer<float>& audio, double renderRate);

    /** Sets the format of every later file; returns the reason when it is refused, in which case
        the format stays as it was. */
    juce::String setFormat(int bitDepth, double sampleRate);
    WavFormat getFormat() const;

    /** The last file written by an export or handed to the host. */
    juce::File getLastFile() const;
    /** Shows the last file in the system's file browser when it still exists. */
    void revealLastFile() const;

    const juce::String& getInstanceId() const noexcept { return instanceId; }
    bool holdsInstanceLock() const noexcept { return instanceLockHeld; }

    /** <temporary-render root>/<instance id>; empty without a cache folder. */
    juce::File instanceFolder() const { return instanceDirectory; }

    /** Writes a temporary WAV of the result into the instance folder, named by
        makeRenderFileName (a free numbered sibling when the name is taken), or returns a file
        written before from the same audio in the same format whose bytes are unchanged. Empty
        on failure or without the instance lock. Called on the temporary-file worker. */
    juce::File prepareTempAsset(const juce::AudioBuffer<float>& audio, double renderRate, int targetType,
                                const PipelineParams& params, const juce::String& rootNoteName);

    /** Deletes a tracked temporary file that was not handed off. True when the file is gone, or
        was never tracked and nothing exists at its path. */
    bool discardTempAsset(const juce::File& file);

    /** Deletes every tracked file not handed off, forgets all entries and removes the instance
        folder when it is then empty. */
    void discardAllUnhanded() noexcept;

    /** Marks a tracked file as handed to the host: it is never deleted by this exporter, its
        modification time becomes now (the age of the review counts from here) and it becomes
        the last file. */
    void markHandedOff(const juce::File& file);

    /** A copy of the tracked entries, for inspection. */
    std::vector<TempAsset> getTempAssets() const;

private:
    juce::String contentKey(const juce::String& name, const juce::AudioBuffer<float>& audio, double renderRate) const;
    const TempAsset* findReusable(const platform::Folder& folder, const juce::String& key) const;
    juce::File writeNewTempAsset(const platform::Folder& folder, const juce::String& name,
                                 const juce::AudioBuffer<float>& audio, double renderRate, const juce::String& key);
    platform::Folder openInstanceFolder(bool create) const;

    WavFormat format;
    juce::File lastFile;
    const juce::String instanceId;
    const juce::File cacheBase;         // taken once, so the worker never reads the environment
    const juce::File instanceDirectory; // empty without a cache folder
    std::unique_ptr<platform::LockFile> instanceLock;
    bool instanceLockHeld = false;
    std::vector<TempAsset> assets;
    mutable std::mutex mutex; // guards format, lastFile and assets; held during every file write
    std::shared_ptr<std::atomic<bool>> alive;
    // The open "Export Audio" chooser, owned here so that it goes with the instance: the
    // framework's own dialog, left to outlive its owner, is deleted twice at shutdown.
    std::unique_ptr<juce::FileChooser> saveChooser;
};

/** Starts an external drag of one WAV file into the host when enabled and the file is a valid
    WAV; on success stores the file in `dragged` and returns true. `source` is the component
    under the press that starts the drag. The drag goes on asynchronously. */
bool startExternalFileDrag(juce::File& dragged, const juce::File& file, bool enabled, juce::Component* source);
} // namespace orvo
