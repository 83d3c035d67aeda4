#include "pipelines/MelodicLoopPipeline.h"

#include "dsp/BufferOps.h"
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/GranularEngine.h"
#include "dsp/NotePatterns.h"
#include "dsp/Random.h"
#include "dsp/Reverb.h"
#include "dsp/Saturation.h"
#include "dsp/SpectralProcessors.h"
#include "dsp/StereoWidth.h"
#include "dsp/Units.h"
#include "pipelines/LoopSlices.h"
#include "pipelines/RecipeControls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace orvo
{
namespace
{
/** The styles of both targets; an index outside 0..5 is None, which edits and treats nothing. */
enum class LoopStyle
{
    None,
    Arp, Pluck, Pulse, Wide, Dream, Acid,     // Synth Loop
    Hook, Chord, Bell, Pad, Lofi, Shimmer     // Melodic Loop
};

LoopStyle styleOf(bool synth, int index)
{
    using enum LoopStyle;
    constexpr std::array<LoopStyle, 6> synthStyles { Arp, Pluck, Pulse, Wide, Dream, Acid };
    constexpr std::array<LoopStyle, 6> melodicStyles { Hook, Chord, Bell, Pad, Lofi, Shimmer };
    if (index < 0 || index > 5)
        return None;
    return (synth ? synthStyles : melodicStyles)[static_cast<size_t>(index)];
}

// ---- Notes -----------------------------------------------------------------------------------

int raised(int note, int semitones)
{
    return std::min(note + semitones, 127);
}

int shortened(int length, int divisor)
{
    return std::max(length / divisor, 64);
}

/** Twice as long, but not past the end of the loop. */
int held(const NoteEvent& note, int loopLength)
{
    return static_cast<int>(std::min<int64_t>(2 * int64_t { note.lengthSamples }, loopLength - note.startSample));
}

/** The third and the fifth above a note in the loop's scale (the scale's notes two and four
    degrees up), so that the chords stay in the key; a fixed minor third and fifth for a note
    outside the scale. */
std::pair<int, int> thirdAndFifthAbove(int note, const std::vector<int>& scaleNotes)
{
    const auto inScale = std::find_if(scaleNotes.begin(), scaleNotes.end(),
                                      [note](int n) { return n % 12 == ((note % 12) + 12) % 12; });
    if (scaleNotes.size() < 12 || inScale - scaleNotes.begin() > 6)
        return { 3, 7 };
    const auto degree = inScale - scaleNotes.begin();
    const auto above = [&](std::ptrdiff_t steps) { return scaleNotes[static_cast<size_t>(degree + steps)] - *inScale; };
    return { above(2), above(4) };
}

/** Chord and Shimmer add voices above every note, after the whole list. */
void addVoices(std::vector<NoteEvent>& notes, LoopStyle style, const std::vector<int>& scaleNotes)
{
    std::vector<NoteEvent> voices;
    for (const auto& n : notes)
    {
        if (style == LoopStyle::Chord)
        {
            const auto [third, fifth] = thirdAndFifthAbove(n.midiNote, scaleNotes);
            voices.push_back({ raised(n.midiNote, third), n.startSample, n.lengthSamples, n.velocity * 0.56f });
            voices.push_back({ raised(n.midiNote, fifth), n.startSample, n.lengthSamples, n.velocity * 0.48f });
        }
        else
            voices.push_back({ raised(n.midiNote, 12), n.startSample, n.lengthSamples, n.velocity * 0.36f });
    }
    notes.insert(notes.end(), voices.begin(), voices.end());
}

void editNotes(std::vector<NoteEvent>& notes, LoopStyle style, int loopLength, const std::vector<int>& scaleNotes)
{
    using enum LoopStyle;
    if (style == Chord || style == Shimmer)
        return addVoices(notes, style, scaleNotes);
    for (size_t j = 0; j < notes.size(); ++j)
    {
        auto& n = notes[j];
        switch (style)
        {
            case Arp:
                n.lengthSamples = shortened(n.lengthSamples, 2);
                if (j % 4 == 3)
                    n.midiNote = raised(n.midiNote, 12);
                break;
            case Pluck: n.lengthSamples = shortened(n.lengthSamples, 3); break;
            case Pulse:
                n.lengthSamples = static_cast<int>(std::max<int64_t>(2 * int64_t { n.lengthSamples } / 3, 64));
                if (j % 2 == 1)
                    n.velocity *= 0.62f;
                break;
            case Dream:
            case Pad: n.lengthSamples = held(n, loopLength); break;
            case Bell:
                n.midiNote = raised(n.midiNote, 12);
                n.lengthSamples = shortened(n.lengthSamples, 2);
                break;
            case None:
            case Wide:
            case Acid:
            case Hook:
            case Chord:
            case Lofi:
            case Shimmer: return; // these styles play the notes as grooved
        }
    }
}

/** Grains of the working source as a root, fifth and octave chord, mixed under the notes. */
void addChordLayer(juce::AudioBuffer<float>& loop, const juce::AudioBuffer<float>& working, const SourceDNA& dna,
                   const PipelineParams& p, int root, double sampleRate)
{
    const float complexity = p.param1;
    const float space = p.profile.spaceGain;
    GrainSettings grains;
    grains.grainMs = 300.0f * complexity + 150.0f;
    grains.density = std::clamp((0.3f * complexity + 0.4f) * space, 0.1f, 1.0f);
    grains.spray = 0.2f * p.profile.textureGain;
    grains.pitchRandom = 0.03f;
    grains.position = 0.5f;
    grains.seed = static_cast<int>(rnd::offsetSeed(p.seed, 42));
    // Only a manual key transposes the grains to the root; otherwise they keep the source's pitch.
    const float sourcePitch = p.keyMode == 2 ? dna.fundamentalHz : 0.0f;
    GranularEngine engine;
    const auto chord = engine.renderVoices(working, loop.getNumSamples(), grains, root, { 0, 7, 12 }, 10.0f,
                                           sampleRate, sourcePitch);
    const int channels = std::min(loop.getNumChannels(), chord.getNumChannels());
    const int length = std::min(loop.getNumSamples(), chord.getNumSamples());
    for (int c = 0; c < channels; ++c)
        loop.addFrom(c, 0, chord, c, 0, length, (complexity - 0.3f) * 0.4f * space);
}

// ---- Sound -----------------------------------------------------------------------------------

/** What a style does to the sound after the main reverb. */
struct Treatment
{
    float transientAmount = 0.0f;
    std::optional<FilterSettings> filter;
    bool pulseGate = false;
    float drive = 1.0f;
    float driveMix = 0.0f;
    std::optional<ReverbSettings> extraReverb;
    float widthBoost = 1.0f;
};

/** The frequency of the root's pitch class nearest to hz: a resonance tuned there rings with
    the key instead of lifting whichever overtone happens to lie near it. */
float rootToneNear(float hz, int root)
{
    const float rootHz = midiNoteToHz(root);
    return rootHz * std::exp2(std::round(std::log2(hz / rootHz)));
}

Treatment treatmentOf(LoopStyle style, int root)
{
    using enum LoopStyle;
    constexpr FilterSettings darkLowPass { LowPass, 2600.0f, 0.55f };
    Treatment t;
    switch (style)
    {
        case Pluck:
        case Hook: t.transientAmount = 0.52f; break;
        case Bell: t.transientAmount = 0.72f; break;
        case Pulse: t.pulseGate = true; break;
        case Wide: t.widthBoost = 1.15f; break;
        case Dream:
            t.filter = darkLowPass;
            t.extraReverb = ReverbSettings { 0.92f, 0.58f, 0.24f, 24.0f, 0.88f };
            break;
        case Acid:
            t.filter = FilterSettings { BandPass, rootToneNear(1250.0f, root), 1.65f };
            t.drive = 4.8f;
            t.driveMix = 0.34f;
            break;
        case Pad:
            t.filter = FilterSettings { LowPass, 4200.0f, 0.55f };
            t.extraReverb = ReverbSettings { 0.82f, 0.58f, 0.24f, 24.0f, 0.88f };
            break;
        case Lofi:
            t.filter = darkLowPass;
            t.drive = 2.6f;
            t.driveMix = 0.22f;
            break;
        case Shimmer:
            t.extraReverb = ReverbSettings { 0.92f, 0.3f, 0.32f, 24.0f, 0.88f };
            t.widthBoost = 1.15f;
            break;
        case None:
        case Arp:
        case Chord: break;
    }
    return t;
}

/** Where a loop lies in a buffer that holds the end of the loop ahead of it: the loop starts at
    sample `start` and is `length` samples long. */
struct LoopPlace
{
    int start = 0, length = 0;

    /** The position in the loop of a sample of the buffer. */
    int positionOf(int sample) const { return sample < start ? sample - start + length : sample - start; }
};

/** An eighth-note gate: open for the first 54 % of every eighth, 0.32 for the rest, with a
    one-pole glide. The eighth comes from the exact beat so the gate stays with the notes over
    long loops. */
void pulseGate(juce::AudioBuffer<float>& loop, float bpm, double sampleRate, LoopPlace place)
{
    if (loop.hasBeenCleared())
        return;
    const double period = std::max(sampleRate * 60.0 / static_cast<double>(bpm) * 0.5, 64.0);
    const float glide = 1.0f - std::exp(-500.0f / static_cast<float>(sampleRate));
    for (int c = 0; c < loop.getNumChannels(); ++c)
    {
        float* x = loop.getWritePointer(c);
        float gain = 1.0f;
        for (int k = 0; k < loop.getNumSamples(); ++k)
        {
            const double position = place.positionOf(k);
            const float target = std::fmod(position, period) / period < 0.54 ? 1.0f : 0.32f;
            gain += (target - gain) * glide;
            x[k] *= gain;
        }
    }
}

/** The main reverb by the Space macro, the style's treatment and the stereo width. */
juce::AudioBuffer<float> addSpace(juce::AudioBuffer<float> loop, const PipelineParams& p, LoopStyle style, int root,
                                  double sampleRate, LoopPlace place)
{
    if (p.param2 > 0.1f)
    {
        const float size = std::min(0.3f + 0.5f * p.param2 + 0.08f * (p.profile.spaceGain - 1.0f), 0.98f);
        loop = Reverb {}.applyReverb(loop, { size, 0.4f, 0.4f * p.param2, 20.0f, 0.7f }, sampleRate);
    }
    const auto t = treatmentOf(style, root);
    if (t.transientAmount > 0.0f)
        loop = TransientShaperSettings { 5.0f, 50.0f }.shapeTransients(loop, t.transientAmount, sampleRate);
    if (t.filter)
        loop = BiquadFilter {}.process(loop, *t.filter, sampleRate);
    if (t.pulseGate)
        pulseGate(loop, p.bpm, sampleRate, place);
    if (t.driveMix > 0.0f)
        saturate(loop, t.drive, t.driveMix);
    if (t.extraReverb)
        loop = Reverb {}.applyReverb(loop, *t.extraReverb, sampleRate);
    const float width = std::clamp(2.0f * clampUnit(p.param4) * p.profile.widthGain * t.widthBoost, 0.0f, 2.0f);
    return applyStereoWidth(loop, width);
}
} // namespace

std::vector<NoteEvent> melodicLoopNotes(const PipelineParams& p, int root, bool synth, int loopLength,
                                        double sampleRate)
{
    auto notes = generateMelodicPattern(root, p.bpm, p.bars, p.loopPattern, sampleRate, p.seed, scaleOf(p));
    const float density = std::clamp(p.density + (p.param1 - 0.5f) * 0.35f, 0.0f, 1.0f);
    applyGroove(notes, p.bpm, p.bars, sampleRate, p.rhythmDivision, p.loopPattern, p.styleIndex, p.swing, density,
                p.ghostNotes, p.hatPerc, p.smoothness, p.seed);
    // The scale from an octave whose seven degrees all lie in range, to find each note's degree.
    const auto scaleNotes = buildScaleNotes(60 + ((root % 12) + 12) % 12, scaleOf(p));
    editNotes(notes, styleOf(synth, p.styleIndex), loopLength, scaleNotes);
    return notes;
}

PipelineResult MelodicLoopPipeline::render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                                           const SourceDNA* sharedMap, const PipelineParams& params,
                                           double sampleRate, const std::atomic<bool>& cancel,
                                           PipelineProgress progress) const
{
    PipelineRun run(cancel, std::move(progress), sharedMap);
    const auto p = withFiniteControls(params);
    // A mono source is widened to stereo after its notes are rendered.
    const int length = run.targetLength(source, p, sampleRate, 2);
    if (length == 0)
        return run.failure();
    const auto style = styleOf(isSynth(), p.styleIndex);

    if (!run.beginStage(0.05f, "Extracting source DNA..."))
        return run.failure();
    const auto& dna = run.sourceMap(source, analysis, sampleRate, mapLayers());
    const auto& working = harmonicWorkingSource(source, dna, p);

    if (!run.beginStage(0.15f, "Selecting source slice..."))
        return run.failure();
    const auto pieces = pickTonalPieces(working, dna, p, sampleRate);

    if (!run.beginStage(0.3f, "Generating melodic pattern..."))
        return run.failure();
    const int root = resolveRootNote(p.rootNote, dna.rootNote, 60);
    const auto notes = melodicLoopNotes(p, root, isSynth(), length, sampleRate);

    if (!run.beginStage(0.45f, "Rendering melodic notes..."))
        return run.failure();
    auto loop = renderNoteLoop(noteSourcesOf(pieces, working), notes, length, sampleRate);
    if (isSynth() && p.param1 > 0.3f)
    {
        run.reportStage(0.52f, "Adding granular chord layer...");
        addChordLayer(loop, working, dna, p, root, sampleRate);
    }
    loop = fitChannels(std::move(loop), 2);

    // Colour, filter and space run over the loop's own last half second first, so that its start
    // rings with its end's reverb and the filters' and envelopes' state, as when it repeats.
    const int lead = std::min(length, truncateSamples(0.5 * sampleRate));
    loop = behindItsOwnEnd(loop, lead);
    if (!run.beginStage(0.6f, "Applying source character..."))
        return run.failure();
    if (p.profile.characterAmount > 0.2f)
        loop = applySpectralGains(loop, dna.averageSpectrum.data(), 0.5f * p.profile.characterAmount);

    if (!run.beginStage(0.7f, "Filtering..."))
        return run.failure();
    if (p.param3 < 0.8f)
    {
        const float cutoff = std::clamp(p.param3 + 0.08f * p.profile.toneTilt, 0.0f, 1.0f) * 8000.0f + 2000.0f;
        loop = BiquadFilter {}.process(loop, { LowPass, cutoff, 0.4f }, sampleRate);
    }

    if (!run.beginStage(0.78f, "Adding space..."))
        return run.failure();
    loop = sliceBuffer(addSpace(std::move(loop), p, style, root, sampleRate, { lead, length }), lead, lead + length);

    run.reportStage(0.88f, "Optimizing loop...");
    smoothLoopSeam(loop, sampleRate, 30.0f);

    run.reportStage(0.95f, "Finalizing...");
    normalisePeakDb(loop, -3.0f);
    return run.complete(std::move(loop));
}
} // namespace orvo
