/*
 * Writes audio buffers as WAV files along two routes: exports to a place the user or caller names,
 * and temporary files in a folder belonging to this instance. A temporary file is prepared or
 * reused, may be marked as handed off after a drag, and is otherwise deleted on request or at
 * destruction. One non-recursive mutex covers the format, the last file and the list of temporary
 * files, and it stays locked while a file is written. Private helpers that touch this state take
 * no lock themselves and rely on their callers holding it.
 */
#include "files/ExportManager.h"

#include "dsp/BufferOps.h"
#include "dsp/Units.h"
#include "files/FileChoosers.h"
#include "files/FileNames.h"
#include "files/TempInstances.h"
#include "files/UserFolders.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace orvo
{
namespace
{
/** How many numbered siblings a file name may take before writing gives up. */
constexpr int maxNumberedSiblings = 999;

juce::String newInstanceId()
{
    return juce::Uuid().toString().toLowerCase();
}

// An empty root must give an empty File here, because openInstanceFolder() tests for that to
// detect that there is no place for temporary files.
juce::File instanceDirectoryFor(const juce::String& instanceId)
{
    const auto root = tempRenderRoot();
    return root.getFullPathName().isEmpty() ? juce::File() : root.getChildFile(instanceId);
}

bool hasAudio(const juce::AudioBuffer<float>& audio)
{
    return audio.getNumChannels() > 0 && audio.getNumSamples() > 0;
}

std::string fileNameOf(const juce::File& file)
{
    return file.getFileName().toStdString();
}

/** Writes under the first free name of name, stem2.ext, stem3.ext, ... in the folder: `write`
    creates the named file only where nothing exists, so a file that appears meanwhile is never
    replaced and its name is skipped. The written file, or an empty File on failure. */
juce::File writeUnderFreeName(const platform::Folder& folder, const juce::String& name,
                              const std::function<platform::WriteOutcome(const std::string&)>& write)
{
    // The extension keeps its dot: "Kick.wav" splits into "Kick" and ".wav", so the number lands
    // between them.
    const auto extension = name.fromLastOccurrenceOf(".", true, false);
    const auto stem = name.dropLastCharacters(extension.length());
    for (int number = 1; number <= maxNumberedSiblings; ++number)
    {
        const auto candidate = (number == 1 ? name : numberedFileName(stem, number, extension)).toStdString();
        // This check only skips names known to be taken. A file that appears after it is caught by
        // `write`, which reports targetExists, and the loop moves on.
        if (folder.statChild(candidate))
            continue;
        switch (write(candidate))
        {
            case platform::WriteOutcome::written: return folder.childFile(candidate);
            case platform::WriteOutcome::targetExists: continue;
            // A failure other than a taken name ends the search at once instead of being repeated
            // for up to 998 further names.
            case platform::WriteOutcome::failed: return {};
        }
    }
    return {};
}

// Explicit ASCII ranges keep the result independent of the locale, and every byte of a multi-byte
// UTF-8 character falls outside them.
bool keptInFileUrl(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-'
           || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

/** A path as a file URL: every byte of its UTF-8 form but the unreserved characters and "/"
    percent-encoded, so that a space, "%" or "#" in the path reaches the receiver unchanged. */
juce::String fileUrlOf(const juce::File& file)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : file.getFullPathName().toStdString())
    {
        // Plain char may be signed, and a negative value would index outside hexDigits. The byte
        // 0xC3 gives 12 and 3, so "é" (C3 A9) becomes "%C3%A9", and a space becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (keptInFileUrl(byte))
            url += c;
        else
            url += { '%', hexDigits[byte >> 4], hexDigits[byte & 0x0f] };
    }
    return url;
}
} // namespace

// Members are initialised in the order the class declares them, so the id must stay declared ahead
// of the directory and the lock derived from it. The lock is requested before the id is
// registered; if it is not obtained, construction still succeeds, but prepareTempAsset() refuses
// to write while exports keep working.
ExportManager::ExportManager()
    : instanceId(newInstanceId()),
      cacheBase(platform::cacheHome()),
      instanceDirectory(instanceDirectoryFor(instanceId)),
      instanceLock(acquireNamedLock(tempInstanceLockName(instanceId), platform::LockFile::Wait::yes)),
      instanceLockHeld(instanceLock != nullptr),
      alive(std::make_shared<std::atomic<bool>>(true))
{
    registerActiveInstance(instanceId);
}

ExportManager::~ExportManager()
{
    // Cleared first so that a chooser callback or queued message arriving later returns without
    // touching this object. The lock goes last, after the files are dealt with and the id is
    // unregistered, so the folder stays claimed during the cleanup.
    alive->store(false);
    discardAllUnhanded();
    unregisterActiveInstance(instanceId);
    instanceLock.reset();
}

// ---------------------------------------------------------------------------------------------
// Exports

void ExportManager::exportWithDialog(const juce::AudioBuffer<float>& audio, double renderRate, int targetType,
                                     const PipelineParams& params, const juce::String& rootNoteName,
                                     ExportCompletion completion)
{
    if (!hasAudio(audio))
    {
        if (completion)
            completion(false, {});
        return;
    }
    // The desktop folder may not exist, in which case the dialog starts in the home folder.
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    const auto startFolder = desktop.isDirectory() ? desktop : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto suggested = startFolder.getChildFile(makeRenderFileName(targetType, params, rootNoteName));
    saveChooser = std::make_unique<juce::FileChooser>("Export Audio", suggested, "*.wav", true);
    // The dialog closes long after this call returns, when the caller's buffer may be gone or
    // changed. The shared pointer also keeps the callback copyable, as std::function requires,
    // without duplicating the samples.
    auto copy = std::make_shared<const juce::AudioBuffer<float>>(ownedCopy(audio));
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;
    // The callback holds its own reference to the alive flag, so the flag can still be read after
    // the exporter is destroyed. `this` may be used only after that check.
    launchChooser(*saveChooser, flags, [this, copy, renderRate, completion = std::move(completion),
                                        stillAlive = alive](const juce::FileChooser& closed) {
        if (!stillAlive->load())
            return;
        // The chooser must outlive this call: it goes with a later message, unless a newer one
        // has taken its place by then.
        juce::MessageManager::callAsync([this, stillAlive, done = &closed] {
            if (stillAlive->load() && saveChooser.get() == done)
                saveChooser.reset();
        });
        // A cancelled dialog gives an empty result, which reaches the completion as false with an
        // empty File, just like a failed write.
        const auto chosen = closed.getResult();
        const auto written = chosen.getFullPathName().isEmpty() ? juce::File() : writeExportFile(chosen, *copy, renderRate);
        if (completion)
            completion(written.getFullPathName().isNotEmpty(), written);
    });
}

juce::File ExportManager::writeExportFile(const juce::File& target, const juce::AudioBuffer<float>& audio,
                                          double renderRate)
{
    if (target.getFullPathName().isEmpty() || !hasAudio(audio) || !isUsableRate(renderRate))
        return {};
    // "Kick" and "Kick.aif" both become "Kick.wav"; the test ignores case, so "Kick.WAV" keeps its
    // spelling.
    const auto file = target.hasFileExtension("wav") ? target : target.withFileExtension("wav");
    if (!isValidFileName(file.getFileNameWithoutExtension()))
        return {};

    // Held from reading the format to storing lastFile, so setFormat() on another thread cannot
    // change the format halfway through a write.
    const std::lock_guard<std::mutex> lock(mutex);
    if (file.getParentDirectory().createDirectory().failed())
        return {};
    const auto folder = platform::Folder::open(file.getParentDirectory());
    if (writeWavAtomically(folder, fileNameOf(file), audio, renderRate, format, platform::WriteMode::replace)
        != platform::WriteOutcome::written)
        return {};
    // Reached only after a successful write, so a failed export leaves the previous last file in
    // place.
    lastFile = file;
    return file;
}

juce::File ExportManager::writeNewExportFile(const juce::File& folder, const juce::String& stem,
                                             const juce::AudioBuffer<float>& audio, double renderRate)
{
    if (!folder.isDirectory() || !hasAudio(audio) || !isUsableRate(renderRate) || !isValidFileName(stem))
        return {};
    const std::lock_guard<std::mutex> lock(mutex);
    const auto opened = platform::Folder::open(folder);
    const auto written = writeUnderFreeName(opened, stem + ".wav", [&](const std::string& name) {
        return writeWavAtomically(opened, name, audio, renderRate, format, platform::WriteMode::createNew);
    });
    // An empty File means that nothing was written, and lastFile then keeps its earlier value.
    if (written != juce::File())
        lastFile = written;
    return written;
}

juce::String ExportManager::setFormat(int bitDepth, double sampleRate)
{
    // Only the arguments are checked, so no lock is needed yet. An empty text means accepted, and
    // both values are then replaced together under the lock.
    auto refusal = checkWavFormat(bitDepth, sampleRate);
    if (refusal.isEmpty())
    {
        const std::lock_guard<std::mutex> lock(mutex);
        format = { bitDepth, sampleRate };
    }
    return refusal;
}

WavFormat ExportManager::getFormat() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return format;
}

juce::File ExportManager::getLastFile() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return lastFile;
}

void ExportManager::revealLastFile() const
{
    // getLastFile() locks and returns a copy, so the mutex is free again before the other
    // application is opened.
    const auto file = getLastFile();
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        platform::openWithDefaultApplication(file.getParentDirectory().getFullPathName());
}

// ---------------------------------------------------------------------------------------------
// Temporary files

platform::Folder ExportManager::openInstanceFolder(bool create) const
{
    // Without a cache folder the result is an unopened Folder, which callers detect with isOpen().
    // Only prepareTempAsset() asks for creation; the cleanup paths pass false so that they do not
    // bring back a folder just to empty it.
    return instanceDirectory.getFullPathName().isEmpty() ? platform::Folder()
                                                         : platform::openFolderBelow(cacheBase, instanceDirectory, create);
}

// Builds the identity of a temporary file from its name, the output format, the render rate and
// one SHA-256 per channel, because channels are separate blocks of memory. For 48000 stereo
// samples each hash covers 192000 bytes. The same audio under another name or format gets a
// different key. The caller must hold the mutex, since the format is read here.
juce::String ExportManager::contentKey(const juce::String& name, const juce::AudioBuffer<float>& audio,
                                       double renderRate) const
{
    auto key = name + "|" + juce::String(format.bitDepth) + "|" + juce::String(format.sampleRate, 9) + "|"
               + juce::String(renderRate, 9);
    const auto bytes = sizeof(float) * static_cast<size_t>(audio.getNumSamples());
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        key += juce::SHA256(audio.getReadPointer(channel), bytes).toHexString();
    return key;
}

// The file is hashed only when its key matches, which spares reading the others. Files already
// handed off qualify too. The returned pointer is valid only until `assets` changes, so the caller
// must hold the mutex and copy what it needs.
const TempAsset* ExportManager::findReusable(const platform::Folder& folder, const juce::String& key) const
{
    // The host may have changed a file it was given: only bytes still as written are reused.
    for (const auto& asset : assets)
        if (asset.key == key && fileContentDigest(folder, fileNameOf(asset.file)) == asset.contentDigest)
            return &asset;
    return nullptr;
}

juce::File ExportManager::writeNewTempAsset(const platform::Folder& folder, const juce::String& name,
                                            const juce::AudioBuffer<float>& audio, double renderRate,
                                            const juce::String& key)
{
    assets.reserve(assets.size() + 1); // so that recording the file cannot fail once it exists
    // Filled in by the write through the pointer passed below, then stored so that findReusable()
    // can later tell whether the file was altered.
    juce::String digest;
    const auto written = writeUnderFreeName(folder, name, [&](const std::string& candidate) {
        return writeWavAtomically(folder, candidate, audio, renderRate, format, platform::WriteMode::createNew, &digest);
    });
    if (written != juce::File())
        assets.push_back({ written, key, digest, false });
    return written;
}

juce::File ExportManager::prepareTempAsset(const juce::AudioBuffer<float>& audio, double renderRate, int targetType,
                                           const PipelineParams& params, const juce::String& rootNoteName)
{
    // Covers both the search and the write, so two simultaneous requests for the same audio cannot
    // both miss and produce two files.
    const std::lock_guard<std::mutex> lock(mutex);
    if (!instanceLockHeld || !hasAudio(audio) || !isUsableRate(renderRate))
        return {};
    const auto folder = openInstanceFolder(true);
    if (!folder.isOpen())
        return {};
    const auto name = makeRenderFileName(targetType, params, rootNoteName);
    const auto key = contentKey(name, audio, renderRate);
    if (const auto* reusable = findReusable(folder, key))
        return reusable->file;
    return writeNewTempAsset(folder, name, audio, renderRate, key);
}

bool ExportManager::discardTempAsset(const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return true;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto tracked = std::find_if(assets.begin(), assets.end(), [&](const TempAsset& a) { return a.file == file; });
    // An untracked file is not deleted here; the answer only says whether its path is already
    // free.
    if (tracked == assets.end())
        return !platform::Folder::open(file.getParentDirectory()).statChild(fileNameOf(file));
    if (tracked->handedOff)
        return false;
    const auto folder = openInstanceFolder(false);
    const auto name = fileNameOf(file);
    // With the folder open, a file already missing counts as gone and an existing one must be
    // removed. If the folder cannot be opened, nothing is deleted and only absence counts as
    // success.
    const bool gone = folder.isOpen() ? (!folder.statChild(name) || folder.removeFile(name))
                                      : !platform::Folder::open(file.getParentDirectory()).statChild(name);
    // The entry stays tracked after a failed removal, so a later call can try again.
    if (!gone)
        return false;
    assets.erase(tracked);
    // Forgets the file here as well, so getLastFile() does not return one that was just deleted.
    if (lastFile == file)
        lastFile = juce::File();
    return true;
}

// Exceptions must stop inside, because leaving a noexcept function with one would terminate the
// process.
void ExportManager::discardAllUnhanded() noexcept
{
    try
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto folder = openInstanceFolder(false);
        for (const auto& asset : assets)
            if (!asset.handedOff)
                folder.removeFile(fileNameOf(asset.file));
        // Handed-off entries are forgotten too, but their files stay on disk. A remaining file
        // keeps the instance folder from being empty, and so from being removed below.
        assets.clear();
        if (folder.isOpen())
            platform::openFolderBelow(cacheBase, instanceDirectory.getParentDirectory(), false)
                .removeEmptyFolder(instanceId.toStdString());
    }
    catch (...)
    {
        // Called from the destructor: a file left behind is found by the review later.
    }
}

// An untracked file is ignored, leaving lastFile as it was. The flag is set before the
// modification time and does not depend on its outcome, so the file is spared from deletion even
// if the time cannot be changed.
void ExportManager::markHandedOff(const juce::File& file)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto tracked = std::find_if(assets.begin(), assets.end(), [&](const TempAsset& a) { return a.file == file; });
    if (tracked == assets.end())
        return;
    tracked->handedOff = true;
    openInstanceFolder(false).setModificationTime(fileNameOf(file), juce::Time::currentTimeMillis());
    lastFile = file;
}

std::vector<TempAsset> ExportManager::getTempAssets() const
{
    // The copy is made under the lock, so the caller can walk through it while the worker adds
    // files.
    const std::lock_guard<std::mutex> lock(mutex);
    return assets;
}

// `dragged` is assigned only once the drag has started, so a refusal leaves the caller's value
// alone. The false passed to the drag offers the file for copying, not moving. Marking the file as
// handed off is a separate call to markHandedOff().
bool startExternalFileDrag(juce::File& dragged, const juce::File& file, bool enabled, juce::Component* source)
{
    if (!enabled || !isValidWavFile(file))
        return false;
    // The X11 drag source offers a text that is not a URL as "file://" + the raw path, which a
    // path holding a space, "%" or "#" does not survive.
    if (!juce::DragAndDropContainer::performExternalDragDropOfFiles({ fileUrlOf(file) }, false, source, nullptr))
        return false;
    dragged = file;
    return true;
}
} // namespace orvo
