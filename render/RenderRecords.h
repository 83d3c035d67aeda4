#pragma once

#include "model/AnalysisRecords.h"
#include "model/Records.h"
#include "pipelines/BasePipeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <string>
#include <vector>

// The values that travel between the render engine, the candidate generator, the candidate
// pool and the publish step. Plain value types: copies copy every sample, moves steal them.
namespace orvo
{
/** What a job renders; any other code is a single render. */
enum RenderMode : int
{
    SingleRender = 0,
    GenerateRender = 1,
    SmartRandomRender = 2
};

/** One named check of a quality report. */
struct QualityCheck
{
    std::string name;   // one of the eight check names
    float score = 0.0f; // 0..1, higher is better
    bool passed = false;
    std::string detail; // one line for the user
};

/** The measurement of one rendered buffer. */
struct QualityReport
{
    float overall = 0.0f;
    std::vector<QualityCheck> checks; // in the order they run
    bool passed = false;              // Clipping, Silence and Artifacts all passed
    float clipping = 0.0f;
    float dcOffset = 0.0f;
    float silence = 0.0f;
    float artifacts = 0.0f;
    float clicks = 0.0f;
    float monoCompatibility = 0.0f;
    float loopability = 0.0f;
    float targetFit = 0.0f;
    float loudness = 0.0f;
    float balance = 0.0f;
    float lufs = -100.0f;     // integrated loudness
    float truePeak = -100.0f; // dBTP when metered, else the sample peak in dBFS
    bool lufsMeasured = false;
    bool truePeakMeasured = false;
};

/** One recipe rendered by the candidate pool. */
struct RenderJobCandidate
{
    juce::AudioBuffer<float> audio; // empty unless accepted
    PipelineParams params;          // the finalised recipe that was rendered
    QualityReport report;
    bool accepted = false;
};

/** An accepted candidate, scored, from which the variations are chosen. */
struct ScoredCandidate
{
    ScoredCandidate() = default;
    /** Takes the candidate's audio; the seed comes from its recipe. */
    explicit ScoredCandidate(RenderJobCandidate&& candidate)
        : audio(std::move(candidate.audio)), params(candidate.params), report(candidate.report),
          seed(candidate.params.seed)
    {
    }

    juce::AudioBuffer<float> audio;
    PipelineParams params;
    QualityReport report;
    int seed = 0;
    float diversity = 0.0f; // distance of the recipe from the reference recipe, 0..1
};

/** The four variations kept from one Generate: A Best, B Clean, C Wild, D Dark. */
struct VariationSet
{
    ScoredCandidate A, B, C, D;
    bool valid = false;

    static constexpr size_t count = 4;
    /** Variation A, B, C or D for the index 0 to 3 (a larger index gives D). */
    ScoredCandidate& operator[](size_t index) noexcept { return index == 0 ? A : index == 1 ? B : index == 2 ? C : D; }
    const ScoredCandidate& operator[](size_t index) const noexcept
    {
        return index == 0 ? A : index == 1 ? B : index == 2 ? C : D;
    }
};

/** The outcome of one render job, handed to its completion on the message thread. */
struct RenderJobResult
{
    juce::AudioBuffer<float> audio; // variation A after publishing, or the single render
    bool ok = false;
    std::string message; // failure or cancel text of a single render, or of the engine
    float elapsed = 0.0f; // milliseconds of a single render
    VariationSet variations;
    ScoredCandidate published; // a copy of variation A
    bool hasVariations = false;
    bool hasPublished = false;
    PipelineParams params; // the completed recipe the job rendered (defaults when it never got that far)
};

using RenderCompletion = std::function<void(RenderJobResult)>;

/** One submitted job: everything the render thread needs, copied in on submission. */
struct RenderJob
{
    juce::AudioBuffer<float> source; // at the analysis sample rate
    AnalysisResult analysis;
    ClassificationResult classification;
    int target = Riser;
    PipelineParams params; // the recipe as gathered, not yet completed
    double sampleRate = 44100.0; // render rate
    int mode = SingleRender;
    RenderCompletion onComplete;
    PipelineProgress onProgress;
};
} // namespace orvo
