/*
 * Connects the host, the preview and the source analysis. The audio callbacks use the player, the
 * hand-off and atomics, while project media is an immutable object swapped under mediaMutex.
 * Loading a file takes a snapshot, decodes, commits only if the media is unchanged, and then
 * queues a job on the worker. Each job carries a number from analysisGeneration, and its
 * completion is stored only if that number is still current and the processor is alive. Restoring
 * state advances the same number, so results for the replaced source are dropped.
 */
#include "core/TessaryProcessor.h"

#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "core/PluginState.h"
#include "model/Parameters.h"

#include <cmath>

namespace orvo
{
// media starts as an empty object, not null, and both functions that replace it refuse null, so
// getStateInformation can dereference it without a test.
TessaryProcessor::TessaryProcessor(AnalysisFunction analyse)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      media(std::make_shared<const ProjectMedia>()),
      analysisThread(analyse != nullptr ? std::move(analyse) : AnalysisFunction(runSourceAnalysis))
{
    formatManager.registerBasicFormats();
    // The pointer is looked up once, so the audio thread reads the level with a plain atomic load
    // instead of a search by identifier.
    outputGainValue = parameters.getRawParameterValue(ParamIds::outputGain);
}

TessaryProcessor::~TessaryProcessor()
{
    // Completions already queued keep the guard alive and find it dead; one running right now
    // finishes before markDead returns.
    lifetime->markDead();
    // Advancing the number makes results of outstanding jobs stale. The timeout of -1 then waits
    // as long as the thread needs, so it has ended before the members are destroyed.
    ++analysisGeneration;
    analysisThread.stopThread(-1);
}

// The framework's parameters, built from the table; every identifier has version hint 1.
juce::AudioProcessorValueTreeState::ParameterLayout TessaryProcessor::createParameterLayout()
{
    using Kind = ParameterSpec::Kind;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : parameterSpecs())
    {
        const juce::ParameterID id { spec.id, 1 };
        // The table holds its numbers as floats: the integer kinds cut off any fraction, a
        // choice's default is an index into its choices, and a switch is on by default above 0.5.
        switch (spec.kind)
        {
            case Kind::Float:
                layout.add(std::make_unique<juce::AudioParameterFloat>(
                    id, spec.name, juce::NormalisableRange<float>(spec.minValue, spec.maxValue, spec.step), spec.defaultValue));
                break;
            case Kind::Int:
                layout.add(std::make_unique<juce::AudioParameterInt>(id, spec.name, static_cast<int>(spec.minValue),
                                                                     static_cast<int>(spec.maxValue),
                                                                     static_cast<int>(spec.defaultValue)));
                break;
            case Kind::Choice:
                layout.add(std::make_unique<juce::AudioParameterChoice>(id, spec.name, spec.choices,
                                                                        static_cast<int>(spec.defaultValue)));
                break;
            case Kind::Bool:
                layout.add(std::make_unique<juce::AudioParameterBool>(id, spec.name, spec.defaultValue > 0.5f));
                break;
        }
    }
    return layout;
}

// Host-facing --------------------------------------------------------------------------------

void TessaryProcessor::prepareToPlay(double sampleRate, int)
{
    // Passing the present level lets playback begin at the parameter's value instead of ramping
    // towards it.
    player.prepare(sampleRate, currentOutputGain());
}

void TessaryProcessor::releaseResources()
{
    stopPreview();
}

bool TessaryProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // An enabled input is refused. Outputs stop at stereo, matching the player, which renders two
    // channels at most and folds a stereo source for a mono output.
    if (!layouts.getMainInputChannelSet().isDisabled())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void TessaryProcessor::captureHostTempo()
{
    // The play head may be queried only during a processing callback. A missing, non-finite or
    // non-positive tempo leaves the last stored one in place; others are limited, so 240 is stored
    // as 220 and 40 as 60.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm) && *bpm > 0.0)
                hostBpm.store(juce::jlimit(60.0, 220.0, *bpm));
}

float TessaryProcessor::currentOutputGain() const noexcept
{
    return outputGainValue != nullptr ? outputGainValue->load() : 0.0f;
}

void TessaryProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const FlushDenormals noDenormals;
    // This runs before the empty-block test, so a call without samples still updates the tempo,
    // though it leaves the player untouched.
    captureHostTempo();
    if (buffer.getNumSamples() == 0)
        return;
    // The player writes every output sample, so the block needs no clearing pass of its own.
    const int active = player.render(buffer, preview, previewLoop.load(), currentOutputGain());
    // The audio thread is the count's only writer: a plain add, not a locked one, keeps it exact.
    if (active > 0)
        previewSamplesPlayed.store(previewSamplesPlayed.load(std::memory_order_relaxed) + active,
                                   std::memory_order_relaxed);
}

void TessaryProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // render is not called here, so a newly published preview waits for the next processed block.
    // Empty blocks are not counted.
    if (buffer.getNumSamples() > 0)
        ++bypassedBlocks;
    buffer.clear();
    player.bypassed();
}

void TessaryProcessor::seekPreview(float position)
{
    if (std::isfinite(position))
        preview.playFrom(isPreviewPlaying(), juce::jlimit(0.0f, 1.0f, position));
}

float TessaryProcessor::getPreviewProgress() const
{
    // Testing the length first avoids a division by zero. Length and position are read separately,
    // and the clamp keeps the result in range if they do not match: position 900 with length 600
    // would give 1.5.
    const int32_t length = preview.getPreviewLength();
    if (length <= 0)
        return 0.0f;
    const auto position = PreviewHandoff::positionOf(preview.getStateWord());
    return juce::jlimit(0.0f, 1.0f, static_cast<float>(position) / static_cast<float>(length));
}

// Plug-in state ------------------------------------------------------------------------------

void TessaryProcessor::writeParameterState(juce::MemoryBlock& out)
{
    // The locked root note is not a parameter, so it is passed separately to travel in the same
    // blob.
    out = pluginstate::writeParameterBlob(parameters.copyState(), lockedRootNote.load());
}

bool TessaryProcessor::readParameterState(const void* data, int size)
{
    if (data == nullptr || size < 1)
        return false;
    // Parsing finishes before anything is stored, so unreadable data leaves the parameters, the
    // note and the revision as they were.
    auto parsed = pluginstate::parseParameterBlob(data, static_cast<size_t>(size));
    if (!parsed)
        return false;
    // The note is stored before the tree is replaced, so code that reacts to the parameter changes
    // already finds the new one.
    lockedRootNote.store(parsed->lockedRootNote);
    ++stateRevision;
    parameters.replaceState(parsed->tree);
    showLoadedValuesToHost();
    return true;
}

void TessaryProcessor::markNonParameterStateChanged()
{
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

void TessaryProcessor::showLoadedValuesToHost()
{
    // Replacing the tree skips a parameter whose value already equals the loaded one, but an
    // on/off parameter keeps the raw value a host gave it: 0.3 reads as off, so loading "off"
    // changes nothing and the host would read 0.3 back. Every parameter shows its loaded value.
    for (const auto& spec : parameterSpecs())
    {
        // The lookup cannot fail, because createParameterLayout adds a parameter for each entry of
        // the same table. Comparing first spares the host notifications for values that already
        // match.
        auto* parameter = parameters.getParameter(spec.id);
        const float loaded = parameter->convertTo0to1(parameters.getRawParameterValue(spec.id)->load());
        if (parameter->getValue() != loaded)
            parameter->setValueNotifyingHost(loaded);
    }
}

void TessaryProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::MemoryBlock blob;
    writeParameterState(blob);
    // The temporary shared pointer lasts until the statement ends, so the media stays alive while
    // it is written, even if another thread replaces it.
    destData = pluginstate::writeState(blob, *getProjectMedia());
}

void TessaryProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1 || static_cast<size_t>(sizeInBytes) > pluginstate::maxStateSize)
        return;
    const auto size = static_cast<size_t>(sizeInBytes);

    std::shared_ptr<const ProjectMedia> restored;
    // Data without the container's marker is read as a bare parameter blob. It carries no media,
    // so an empty object replaces the current one.
    if (!pluginstate::hasContainerMagic(data, size))
    {
        if (!readParameterState(data, sizeInBytes))
            return;
        restored = std::make_shared<const ProjectMedia>();
    }
    else
    {
        const auto container = pluginstate::parseContainer(data, size);
        // Both the container and its parameter blob must be readable before the preview or the
        // media is touched; a failure returns with the current state kept.
        if (!container || !readParameterState(container->blob, static_cast<int>(container->blobSize)))
            return;
        restored = container->media;
    }

    stopPreview();
    // A job already running cannot be recalled, so its number is made stale; one still waiting is
    // dropped. Both happen before the new media becomes visible.
    ++analysisGeneration;
    analysisThread.dropPendingJob();
    // This swaps only the shared media and advances mediaRevision. The source and analysis members
    // follow when applyProjectMedia is called.
    setProjectMedia(std::move(restored));
}

// Project media ------------------------------------------------------------------------------

std::shared_ptr<const ProjectMedia> TessaryProcessor::getProjectMedia() const
{
    // The lock covers only the pointer copy. The caller then shares ownership and can read the
    // object for as long as it likes, whatever is published later.
    std::lock_guard<std::mutex> lock(mediaMutex);
    return media;
}

ProjectMediaSnapshot TessaryProcessor::snapshotProjectMedia() const
{
    // All three values are taken under one lock, so they describe the same moment, as the later
    // comparison needs.
    std::lock_guard<std::mutex> lock(mediaMutex);
    return { media, mediaGeneration, mediaRevision.load() };
}

bool TessaryProcessor::commitProjectMediaIfUnchanged(const ProjectMediaSnapshot& basis,
                                                     std::shared_ptr<const ProjectMedia> replacement)
{
    if (replacement == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(mediaMutex);
    // The generation grows with each replacement, so a change is noticed even if the same object
    // was put back in between. The test and the swap share one lock, leaving no gap for another
    // writer.
    if (basis.generation != mediaGeneration || basis.media != media || basis.revision != mediaRevision.load())
        return false;
    media = std::move(replacement);
    // mediaRevision stays as it is here; only setProjectMedia advances it.
    ++mediaGeneration;
    return true;
}

void TessaryProcessor::setProjectMedia(std::shared_ptr<const ProjectMedia> replacement)
{
    publishMedia(std::move(replacement), true);
}

void TessaryProcessor::publishMedia(std::shared_ptr<const ProjectMedia> replacement, bool advanceRevision)
{
    if (replacement == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mediaMutex);
    media = std::move(replacement);
    ++mediaGeneration;
    if (advanceRevision)
        ++mediaRevision;
}

void TessaryProcessor::applyProjectMedia(std::shared_ptr<const ProjectMedia> newMedia)
{
    if (newMedia == nullptr)
        return;
    // A source is copied, because the published media is shared and must stay unchanged while
    // sourceBuffer is a working member.
    if (newMedia->source != nullptr)
        sourceBuffer.makeCopyOf(*newMedia->source);
    else
        sourceBuffer.setSize(0, 0);
    sourceName = newMedia->sourceName;
    lastError.clear();
    analysis = AnalysisResult();
    classification = ClassificationResult();
    sourceDna = SourceDNA();
    // The rate must be set after the record was reset and before reAnalyzeSource, which reads it
    // from there. isAnalyzing must be false by then too, or that call would return at once.
    analysis.sampleRate = newMedia->sourceSampleRate;
    isAnalyzing = false;
    if (sourceBuffer.getNumSamples() > 0)
        reAnalyzeSource();
}

// Analysis -----------------------------------------------------------------------------------

bool TessaryProcessor::ensureAnalysisThreadRunning()
{
    // The worker starts on first use and then keeps serving later requests.
    return analysisThread.isThreadRunning() || analysisThread.startThread();
}

bool TessaryProcessor::loadSourceFile(const juce::File& file)
{
    // The snapshot precedes the decoding, which can take long, so that media replaced in the
    // meantime is detected at the commit.
    const auto snapshot = snapshotProjectMedia();
    auto loaded = loadAudioFile(formatManager, file);
    // The negated comparison also rejects a NaN rate, which a test for rate <= 0 would let
    // through.
    if (loaded.audio.getNumSamples() == 0 || loaded.audio.getNumChannels() == 0 || !(loaded.sampleRate > 0.0))
    {
        lastError = loaded.error.isNotEmpty() ? loaded.error : juce::String("Unsupported or unreadable audio file");
        return false;
    }

    // Every copy is made before anything changes, so that running out of memory leaves the
    // previous source in place. A new source starts without regions or results.
    std::shared_ptr<ProjectMedia> newMedia;
    juce::AudioBuffer<float> working;
    juce::String name;
    try
    {
        name = file.getFileName();
        newMedia = std::make_shared<ProjectMedia>();
        newMedia->source = std::make_shared<juce::AudioBuffer<float>>(loaded.audio);
        newMedia->sourceSampleRate = loaded.sampleRate;
        newMedia->sourceName = name;
        working.makeCopyOf(loaded.audio);
    }
    catch (const std::bad_alloc&)
    {
        lastError = loadOutOfMemoryText;
        return false;
    }

    // The worker is secured before the commit; after it, a failure to start would leave new media
    // published with no analysis.
    if (!ensureAnalysisThreadRunning())
    {
        lastError = "Source analysis worker could not start";
        return false;
    }
    if (!commitProjectMediaIfUnchanged(snapshot, std::move(newMedia)))
    {
        lastError = "Project media changed during import. Try again.";
        return false;
    }

    // From here on the load has succeeded. The new number comes first, so that a result still due
    // for the previous source cannot be stored over this one.
    const uint64_t generation = ++analysisGeneration;
    stopPreview();
    sourceBuffer = std::move(working);
    sourceName = name;
    lastError.clear();
    isAnalyzing = true;
    // The decoded audio is moved to the worker, the third holder of the samples besides the
    // published media and sourceBuffer, so none of them shares memory with another.
    analysisThread.requestAnalysis(std::move(loaded.audio), loaded.sampleRate, makeAnalysisCompletion(generation));
    return true;
}

void TessaryProcessor::reAnalyzeSource()
{
    if (sourceBuffer.getNumSamples() == 0 || isAnalyzing.load())
        return;
    // A source without a known rate falls back to the rate the host runs at.
    const double rate = analysis.sampleRate > 0.0 ? analysis.sampleRate : getSampleRate();
    juce::AudioBuffer<float> copy;
    try
    {
        // The worker gets its own copy, as sourceBuffer may be replaced while the job runs.
        // isAnalyzing is set only after the copy succeeded.
        copy.makeCopyOf(sourceBuffer);
    }
    catch (const std::bad_alloc&)
    {
        reportAnalysisNotStarted(rate, analysisOutOfMemoryText);
        return;
    }
    isAnalyzing = true;
    const uint64_t generation = ++analysisGeneration;
    auto completion = makeAnalysisCompletion(generation);

    if (ensureAnalysisThreadRunning())
    {
        analysisThread.requestAnalysis(std::move(copy), rate, std::move(completion));
        return;
    }
    // isAnalyzing is already true here, and the report clears it again so that a later attempt is
    // not blocked.
    reportAnalysisNotStarted(rate, "Source analysis worker could not start");
}

void TessaryProcessor::reportAnalysisNotStarted(double rate, const char* error)
{
    isAnalyzing = false;
    analysis = AnalysisResult();
    // Keep the rate, so that a later retry analyses at the source's real rate.
    analysis.sampleRate = rate;
    analysis.error = error;
    notifyListeners();
}

AnalysisCallback TessaryProcessor::makeAnalysisCompletion(uint64_t generation)
{
    // The lambda holds its own share of the guard, so the guard can still be asked after the
    // processor is gone; this may be used only inside runIfAlive.
    return [this, generation, guard = lifetime](AnalysisResult a, ClassificationResult c, SourceDNA dna) {
        guard->runIfAlive([&] {
            // If job 4 was queued and a restored state has moved the number to 5, the result of
            // job 4 is dropped. isAnalyzing is left alone then, since it may belong to a newer
            // job.
            if (analysisGeneration.load() != generation)
                return;
            storeAnalysis(std::move(a), std::move(c), std::move(dna));
        });
    };
}

void TessaryProcessor::storeAnalysis(AnalysisResult a, ClassificationResult c, SourceDNA dna)
{
    analysis = std::move(a);
    classification = std::move(c);
    sourceDna = std::move(dna);
    // The flag is cleared after the records are stored and before the listeners run, so a listener
    // sees finished results and may start a new analysis.
    isAnalyzing = false;
    notifyListeners();
}

void TessaryProcessor::notifyListeners()
{
    // Listeners receive references to the members, not copies; one that needs the records later
    // must copy them.
    listeners.call([this](Listener& l) { l.analysisUpdated(analysis, classification, sourceDna); });
}
} // namespace orvo

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The framework calls this to create each plug-in instance, and the caller takes ownership of
    // the raw pointer.
    return new orvo::TessaryProcessor();
}
