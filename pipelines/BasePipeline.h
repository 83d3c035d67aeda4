#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The interface every generation pipeline implements and the frame that every render follows:
// length and budget checks, stage reports with cancel polls, the final timing and "Done".
namespace orvo
{
/** Called between stages with a rising fraction 0..1 and the text of the stage that starts now;
    an empty function reports nothing. */
using PipelineProgress = std::function<void(float fraction, const std::string& text)>;

/** A stateless renderer of one target type. Objects never change after construction, so one
    object may serve several process calls at once on different threads. */
class BasePipeline
{
public:
    virtual ~BasePipeline() = default;

    virtual TargetType getTargetType() const = 0;

    /** Renders one result from a prepared source, its analysis and a finalised recipe, building
        the source's structural map for this render. The cancel flag is only loaded, at the
        cancellable stage boundaries; progress runs on the calling thread. */
    PipelineResult process(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                           const PipelineParams& params, double sampleRate, const std::atomic<bool>& cancel,
                           PipelineProgress progress) const
    {
        return render(source, analysis, nullptr, params, sampleRate, cancel, std::move(progress));
    }

    /** The same render with a structural map built beforehand from exactly this source,
        analysis and rate: every render of one job can share one map, read-only. The result is
        bit-identical to process(). */
    PipelineResult processWithMap(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                  const SourceDNA& sourceMap, const PipelineParams& params, double sampleRate,
                                  const std::atomic<bool>& cancel, PipelineProgress progress) const
    {
        return render(source, analysis, &sourceMap, params, sampleRate, cancel, std::move(progress));
    }

    /** The six style names of the pipeline class behind getTargetType(); the recipe's
        styleIndex indexes this list. */
    std::vector<std::string> getStyleNames() const;

    /** The layer buffers of the structural map that this pipeline's stages read: a map built
        with only these renders the same bits as a whole one. Every layer, unless the pipeline
        names its own. */
    virtual MapLayers mapLayers() const { return allMapLayers; }

protected:
    /** One render; sharedMap is null when the render builds its own map (PipelineRun::sourceMap). */
    virtual PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                  const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                                  const std::atomic<bool>& cancel, PipelineProgress progress) const = 0;
};

/** The common frame of one process call: keeps the result under construction and the start
    time, reports stages, polls the cancel flag and completes the result. */
class PipelineRun
{
public:
    PipelineRun(const std::atomic<bool>& cancel, PipelineProgress progress, const SourceDNA* sharedMap = nullptr);

    /** Target length from bars, beats per bar, tempo and rate, and the budget for the widest
        working channel count (at least the source's); 0 after recording the failure. */
    int targetLength(const juce::AudioBuffer<float>& source, const PipelineParams& params, double sampleRate,
                     int workingChannels);

    /** The same checks for a length in samples the pipeline computes itself (from its own
        controls, not from bars), truncated; 0 after recording the failure. */
    int ownLength(const juce::AudioBuffer<float>& source, double sampleRate, double length, int workingChannels);

    /** Reports a cancellable stage, then polls the cancel flag: false after recording
        "Cancelled", and the caller returns failure() at once. */
    bool beginStage(float fraction, const std::string& text);

    /** Polls the cancel flag inside a stage that may run long: false after recording
        "Cancelled", and the caller returns failure() at once. */
    bool continueStage();

    /** The source's structural map: the shared one the render was given, else one built here on
        the first call, with the layers the pipeline reads, and kept for the rest of the render. */
    const SourceDNA& sourceMap(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                               double sampleRate, MapLayers layers);

    /** Reports a stage that is not polled (the last one). */
    void reportStage(float fraction, const std::string& text);

    /** The failed result (empty audio, elapsed 0) as recorded so far. */
    PipelineResult failure();

    /** The failed result with a failure of the pipeline's own. */
    PipelineResult failure(std::string message);

    /** Takes the finished audio, marks success with the elapsed time and reports (1.0, "Done"). */
    PipelineResult complete(juce::AudioBuffer<float> audio);

private:
    int withinBudget(const juce::AudioBuffer<float>& source, int length, int workingChannels);

    const std::atomic<bool>& cancel;
    PipelineProgress progress;
    PipelineResult result;
    double startMs = 0.0;
    const SourceDNA* sharedMap;
    std::optional<SourceDNA> ownMap;
};

/** Accented 16th steps of a bar per loopPattern (0 Minimal .. 4 DnB): bit n = step n. */
inline constexpr std::array<uint16_t, 5> LoopAccentMasks { 0x0101, 0x1111, 0x2549, 0x6945, 0xB5AD };

/** Atmosphere style that renders each Ambience Loop style ("Organic" .. "Evolving"). */
inline constexpr std::array<int, 6> AmbienceStyleMap { 0, 2, 0, 4, 1, 5 };
} // namespace orvo
