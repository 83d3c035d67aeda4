#pragma once

#include "core/AnalysisThread.h"
#include "core/LifetimeGuard.h"
#include "core/PreviewHandoff.h"
#include "core/PreviewPlayer.h"
#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvo
{
/** The plug-in's audio processor: an instrument with audio output only, through which results
    are auditioned. Owns the parameters, the plug-in state with the project media, the current
    source with its analysis records, the analysis worker and the preview. */
class TessaryProcessor : public juce::AudioProcessor
{
public:
    /** Receives the analysis records after every finished or failed analysis (message thread). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void analysisUpdated(const AnalysisResult& analysis, const ClassificationResult& classification,
                                     const SourceDNA& dna) = 0;
    };

    /** The analysis chain is replaceable for tests; the plug-in uses the real one. */
    explicit TessaryProcessor(AnalysisFunction analyse = nullptr);
    ~TessaryProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Host-facing ---------------------------------------------------------------------------
    const juce::String getName() const override { return "Orvo"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Parameter state -------------------------------------------------------------------------
    void writeParameterState(juce::MemoryBlock& out);
    bool readParameterState(const void* data, int size);
    /** Tells the host that state it cannot see as a parameter changed (the locked root note, the
        project media), so that it counts the project as modified and asks before closing it. */
    void markNonParameterStateChanged();

    // Project media (message thread) ------------------------------------------------------------
    std::shared_ptr<const ProjectMedia> getProjectMedia() const;
    ProjectMediaSnapshot snapshotProjectMedia() const;
    bool commitProjectMediaIfUnchanged(const ProjectMediaSnapshot& basis, std::shared_ptr<const ProjectMedia> replacement);
    void setProjectMedia(std::shared_ptr<const ProjectMedia> replacement);
    void applyProjectMedia(std::shared_ptr<const ProjectMedia> media);

    // Preview (message thread) -----------------------------------------------------------------
    /** Publishes a copy of the buffer as the preview (keeps playing if it was playing). */
    void setPreviewBuffer(const juce::AudioBuffer<float>& buffer) { preview.setBuffer(buffer); }
    /** Publishes a buffer that nobody changes any more as the preview, shared, not copied. */
    void setPreviewBuffer(std::shared_ptr<const juce::AudioBuffer<float>> buffer)
    {
        preview.setBuffer(std::move(buffer));
    }
    void startPreview() { preview.playFrom(true, 0.0f); }
    void stopPreview() { preview.playFrom(false, 0.0f); }
    /** Moves the play position to 0..1 of the preview, keeping its play state; a non-finite
        position is ignored. */
    void seekPreview(float position);
    bool isPreviewPlaying() const { return PreviewHandoff::isPlaying(preview.getStateWord()); }
    /** The audio thread's play position as a fraction of the preview length, 0..1. */
    float getPreviewProgress() const;

    // Source and analysis (message thread) -----------------------------------------------------
    /** Decodes the file, publishes it as new project media (without regions or results) and
        queues its analysis. On false, lastError says why and nothing else changed. */
    bool loadSourceFile(const juce::File& file);
    /** Analyses the current source again; does nothing without a source or while an analysis is
        outstanding. */
    void reAnalyzeSource();
    /** True while the analysis worker holds a job it has not taken yet. */
    bool hasPendingAnalysisJob() { return analysisThread.hasPendingJob(); }

    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // Members the editor reads directly on the message thread ----------------------------------
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<int> lockedRootNote { 60 };
    std::atomic<uint64_t> stateRevision { 0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<uint64_t> mediaRevision { 0 };

    juce::AudioBuffer<float> sourceBuffer;
    juce::String sourceName;
    juce::String lastError;
    AnalysisResult analysis;
    ClassificationResult classification;
    SourceDNA sourceDna;
    std::atomic<bool> isAnalyzing { false };
    std::atomic<uint64_t> analysisGeneration { 0 };

    PreviewHandoff preview;
    std::atomic<int64_t> previewSamplesPlayed { 0 };
    std::atomic<int64_t> bypassedBlocks { 0 };
    std::atomic<bool> previewLoop { false };

private:
    void showLoadedValuesToHost();
    void publishMedia(std::shared_ptr<const ProjectMedia> replacement, bool advanceRevision);
    bool ensureAnalysisThreadRunning();
    AnalysisCallback makeAnalysisCompletion(uint64_t generation);
    /** Reports a re-analysis that could not be queued as the stored analysis's error. */
    void reportAnalysisNotStarted(double rate, const char* error);
    void storeAnalysis(AnalysisResult a, ClassificationResult c, SourceDNA dna);
    void notifyListeners();
    void captureHostTempo();
    float currentOutputGain() const noexcept;

    mutable std::mutex mediaMutex;
    std::shared_ptr<const ProjectMedia> media;
    uint64_t mediaGeneration = 0;

    LifetimeGuard::Shared lifetime = LifetimeGuard::create();

    PreviewPlayer player; // audio thread only
    AnalysisThread analysisThread;
    juce::AudioFormatManager formatManager;
    juce::ListenerList<Listener> listeners;
    std::atomic<float>* outputGainValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaryProcessor)
};
} // namespace orvo
