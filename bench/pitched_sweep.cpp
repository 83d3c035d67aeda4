// The pitched loops as a producer meets them: Bass, Synth and Melodic Loops generated through the
// render engine (Generate, Normal quality, 4 bars at 128 BPM, Auto key, the style stepping with
// the source) from notes rendered by fluidsynth at run time: single notes of a finger bass, a
// piano and a warm pad over four octaves (C1..B4), and chords of the three (made with the sweeps'
// public source maker and MuseScore's General soundfont). By default six pitch classes an octave
// are taken, the whole-tone scale on C in the octaves of C1 and C3 and the one on C# in those of
// C2 and C4, so that every class is heard low and high, plus E1 and D#3 (the notes the loops were
// first heard from); --full takes all 48 notes of each instrument. Every published variation is
// measured against the notes its candidate played (the recipe it was rendered with, moved as the
// beat alignment moved the audio):
//   holes       variations with a stretch of more than 50 ms inside a sounding note's slot where
//               every channel stays under -80 dBFS; max_hole_ms the longest such stretch
//   step_dB     the largest jump at a note's start or end or at the loop point (a sample's
//               distance from the line through the two before it, within 1 ms) against the RMS of
//               the 10 ms around it; steps: variations where it is above 0 dB
//   seam_dB     the RMS of the 5 ms around the loop point against the loudest 5 ms within 10 ms of
//               the loop's other beats; seams: variations above 6 dB
//   key         single notes only: the share of the energy (chroma of 93 ms frames, 25 Hz..5 kHz,
//               each bin at its instantaneous frequency) on the scale tones of the note's key (its
//               pitch class as tonic, minor or major, whichever holds more), its minimum and
//               median, the variations under 75 % (<own: of them, those whose source note holds
//               75 % itself), and how many have the note's pitch class or
//               its fifth as the strongest class; written: how many have it so in the notes as
//               written (length times the square of the velocity's gain, fundamentals only)
//   cpu_s       the median CPU time of a Generate job (every thread of the process), and job_s its
//               median wall time
// in rows per target, instrument and octave of the source note (chords in a row of their own),
// and the 4-bar Melodic Loop's render time: one pipeline render of the default recipe from
// each of three sources, the median of three runs each, on the calling thread.
//
// Arguments: --quick (C1, E1, D#3 and A4 of each instrument, two chords), --full (every note),
// --only NAME (the sources whose name holds NAME, e.g. pad_D#3), --threads N (candidate threads,
// default 3), --list (a line per variation), --dump DIR (the published WAVs and the renders they
// came from).
#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "dsp/BufferOps.h"
#include "pipelines/BassLoopPipeline.h"
#include "pipelines/MelodicLoopPipeline.h"
#include "pipelines/Targets.h"
#include "render/BeatAlignment.h"
#include "render/RecipeCompletion.h"
#include "render/RenderEngine.h"
#include "support/PublicSources.h"
#include "tests/support/Spectrum.h"
#include "tools/orvo-cli/CallQueue.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace orvo;

constexpr double rate = 44100.0;
constexpr float bpm = 128.0f;
constexpr int bars = 4;
constexpr float silentLevel = 1.0e-4f; // -80 dBFS

const char* const pitchClassNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// ---- Sources ---------------------------------------------------------------------------------

struct Instrument
{
    const char* name;
    int program;
};

constexpr Instrument instruments[] = { { "bass", 33 }, { "piano", 0 }, { "pad", 89 } };
constexpr int lowestNote = 24, highestNote = 71; // C1..B4

struct SweepSource
{
    std::string name;
    std::string group; // the row it is counted in: instrument and octave, or chords
    std::vector<int> notes;
    int style = 0; // the style index of its jobs: the sources step through the six in turn
    juce::AudioBuffer<float> audio;
    AnalysisRecords records;
    double ownShare = 1.0; // a single note's own share of energy on its key's scale tones

    bool single() const { return notes.size() == 1; }
    int tonic() const { return notes.front() % 12; }
};

struct ChordSpec
{
    int instrument;
    std::vector<int> notes;
    bool minor;
};

enum class NoteSet
{
    Quick,
    Sampled,
    Full
};

std::string noteName(int note)
{
    return pitchClassNames[note % 12] + std::to_string(note / 12 - 1);
}

bool isSweptNote(int note, NoteSet set)
{
    const int octave = (note - lowestNote) / 12;
    switch (set)
    {
        case NoteSet::Quick:
            return note == 24 || note == 28 || note == 51 || note == 69;
        case NoteSet::Sampled:
            return (note % 2) == (octave % 2) || note == 28 || note == 51;
        case NoteSet::Full:
            return true;
    }
    return false;
}

std::vector<SweepSource> describeSources(NoteSet set)
{
    std::vector<SweepSource> sources;
    for (const auto& instrument : instruments)
        for (int note = lowestNote; note <= highestNote; ++note)
            if (isSweptNote(note, set))
            {
                const int octaveStart = note - note % 12;
                SweepSource source;
                source.name = std::string(instrument.name) + "_" + noteName(note);
                source.group = std::string(instrument.name) + " " + noteName(octaveStart) + "-"
                               + noteName(octaveStart + 11);
                source.notes = { note };
                sources.push_back(std::move(source));
            }
    const std::vector<ChordSpec> chords { { 1, { 60, 64, 67 }, false }, { 2, { 57, 60, 64 }, true },
                                          { 1, { 54, 57, 61 }, true },  { 2, { 50, 54, 57 }, false },
                                          { 0, { 28, 35, 40 }, false }, { 1, { 43, 50, 55, 59 }, false } };
    for (size_t c = 0; c < (set == NoteSet::Quick ? 2 : chords.size()); ++c)
    {
        const auto& chord = chords[c];
        const int root = chord.notes.front();
        const std::string name = std::string(instruments[chord.instrument].name) + "_chord_" + pitchClassNames[root % 12]
                                 + (chord.minor ? "m" : "");
        SweepSource source;
        source.name = name;
        source.group = "chords";
        source.notes = chord.notes;
        sources.push_back(std::move(source));
    }
    return sources;
}

int programOf(const SweepSource& source)
{
    for (const auto& instrument : instruments)
        if (source.name.rfind(instrument.name, 0) == 0)
            return instrument.program;
    return 0;
}

bool makeSource(SweepSource& source, bench::PublicSourceMaker& make)
{
    std::vector<test::MidiNote> notes;
    for (const int note : source.notes)
        notes.push_back({ note, 0.0, 2.0, programOf(source) });
    const auto file = make.notes(source.name, notes);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto loaded = loadAudioFile(formats, file);
    if (!make.failures().empty() || loaded.audio.getNumSamples() == 0)
        return false;
    source.audio = std::move(loaded.audio);
    source.records = measureAndClassify(source.audio, rate);
    return true;
}

// ---- What each candidate rendered ------------------------------------------------------------

struct RenderedCandidate
{
    PipelineParams params;
    juce::AudioBuffer<float> audio;
};

/** Every successful render of a job with the recipe it was given, from any thread. */
class CandidateLog
{
public:
    void add(const PipelineParams& params, const juce::AudioBuffer<float>& audio)
    {
        const std::scoped_lock lock(mutex);
        renders.push_back({ params, audio });
    }

    std::optional<RenderedCandidate> withSeed(int seed) const
    {
        const std::scoped_lock lock(mutex);
        for (const auto& r : renders)
            if (r.params.seed == seed)
                return r;
        return std::nullopt;
    }

    void clear()
    {
        const std::scoped_lock lock(mutex);
        renders.clear();
    }

private:
    mutable std::mutex mutex;
    std::vector<RenderedCandidate> renders;
};

class RecordingPipeline final : public BasePipeline
{
public:
    RecordingPipeline(std::unique_ptr<BasePipeline> realPipeline, CandidateLog& candidateLog)
        : real(std::move(realPipeline)), log(candidateLog)
    {
    }

    TargetType getTargetType() const override { return real->getTargetType(); }

protected:
    PipelineResult render(const juce::AudioBuffer<float>& source, const AnalysisResult& analysis,
                          const SourceDNA* sharedMap, const PipelineParams& params, double sampleRate,
                          const std::atomic<bool>& cancel, PipelineProgress progress) const override
    {
        auto result = sharedMap != nullptr ? real->processWithMap(source, analysis, *sharedMap, params, sampleRate,
                                                                  cancel, std::move(progress))
                                           : real->process(source, analysis, params, sampleRate, cancel,
                                                           std::move(progress));
        if (result.ok)
            log.add(params, result.audio);
        return result;
    }

private:
    std::unique_ptr<BasePipeline> real;
    CandidateLog& log;
};

// ---- Measures ----------------------------------------------------------------------------------

int wrap(int64_t i, int length)
{
    return static_cast<int>(((i % length) + length) % length);
}

/** How far the finish turned the candidate's audio: published[j] = rendered[(j + shift) mod N]. */
int alignmentShift(const RenderedCandidate& candidate, int target)
{
    auto aligned = candidate.audio;
    alignLoopToBeatGrid(aligned, candidate.params, target, rate);
    const int length = aligned.getNumSamples();
    const float* a = aligned.getReadPointer(0);
    const float* r = candidate.audio.getReadPointer(0);
    for (int shift = 0; shift < length; ++shift)
    {
        bool same = true;
        for (int j = 0; j < std::min(length, 256) && same; ++j)
            same = a[j] == r[wrap(int64_t { j } + shift, length)];
        if (same)
            return shift;
    }
    return 0;
}

struct Slot
{
    int start, end; // in the published audio, end may pass the loop length (it wraps)
    float velocity;
    int note;
};

/** The sounding notes of the candidate's recipe, moved as the finish moved the audio. */
std::vector<Slot> noteSlots(const RenderedCandidate& candidate, int target, const AnalysisResult& analysis, int shift)
{
    const auto& p = candidate.params;
    const int length = candidate.audio.getNumSamples();
    const auto notes = target == BassLoop
                           ? bassLoopNotes(p, bassLoopRoot(p.rootNote, analysis.rootNote), rate)
                           : melodicLoopNotes(p, resolveRootNote(p.rootNote, analysis.rootNote, 60), target == SynthLoop,
                                              length, rate);
    std::vector<Slot> slots;
    for (const auto& n : notes)
        if (n.velocity >= 0.12f && n.startSample >= 0 && n.startSample < length && n.lengthSamples > 0)
        {
            const int start = wrap(int64_t { n.startSample } - shift, length);
            const int sounding = std::min(n.lengthSamples, length - n.startSample);
            slots.push_back({ start, start + sounding, n.velocity, n.midiNote });
        }
    return slots;
}

/** The pitch class the notes as written weigh most: length times the square of the gain their
    velocity gives them. */
int strongestWrittenClass(const std::vector<Slot>& slots)
{
    std::array<double, 12> weight {};
    for (const auto& s : slots)
    {
        const double gain = s.velocity < 0.24f ? 4.0 * s.velocity * s.velocity : s.velocity;
        weight[static_cast<size_t>(s.note % 12)] += gain * gain * (s.end - s.start);
    }
    return static_cast<int>(std::max_element(weight.begin(), weight.end()) - weight.begin());
}

float largestMagnitude(const juce::AudioBuffer<float>& audio, int i)
{
    float m = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        m = std::max(m, std::abs(audio.getSample(c, i)));
    return m;
}

struct Hole
{
    double ms = 0.0, atSeconds = 0.0;
    float velocity = 0.0f; // of the loudest note sounding there
};

/** The longest stretch inside a slot where every channel stays silent. */
Hole longestHole(const juce::AudioBuffer<float>& audio, const std::vector<Slot>& slots)
{
    const int length = audio.getNumSamples();
    std::vector<float> velocity(static_cast<size_t>(length), 0.0f);
    for (const auto& s : slots)
        for (int i = s.start; i < s.end; ++i)
        {
            auto& v = velocity[static_cast<size_t>(wrap(i, length))];
            v = std::max(v, s.velocity);
        }
    int longest = 0, run = 0, end = 0;
    for (int i = 0; i < length; ++i)
    {
        run = velocity[static_cast<size_t>(i)] > 0.0f && largestMagnitude(audio, i) < silentLevel ? run + 1 : 0;
        if (run > longest)
            longest = run, end = i;
    }
    Hole hole;
    hole.ms = 1000.0 * longest / rate;
    hole.atSeconds = (end - longest + 1) / rate;
    for (int i = end - longest + 1; i <= end && longest > 0; ++i)
        hole.velocity = std::max(hole.velocity, velocity[static_cast<size_t>(i)]);
    return hole;
}

/** Mean square over every channel of samples [centre - half, centre + half), round the loop. */
double windowMeanSquare(const juce::AudioBuffer<float>& audio, int centre, int half)
{
    const int length = audio.getNumSamples();
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int i = centre - half; i < centre + half; ++i)
            sum += static_cast<double>(x[wrap(i, length)]) * x[wrap(i, length)];
    }
    return sum / std::max(1, 2 * half * audio.getNumChannels());
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double decibels(double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10(ratio) : -200.0;
}

/** The largest distance of a sample from the line through the two before it, over samples
    [from, to] (wrapping round the loop). */
double largestJump(const juce::AudioBuffer<float>& audio, int from, int to)
{
    const int length = audio.getNumSamples();
    double largest = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int j = from; j <= to; ++j)
            largest = std::max(largest, std::abs(static_cast<double>(x[wrap(j, length)]) - 2.0 * x[wrap(j - 1, length)]
                                                 + x[wrap(j - 2, length)]));
    }
    return largest;
}

struct Step
{
    double db = -200.0, atSeconds = 0.0;
};

/** The largest jump within 1 ms of a note's start or end, and of the loop point, against the
    RMS of the 10 ms around it. A smooth waveform jumps by its level times the square of its
    angular frequency per sample (-40 dB at 500 Hz), a step by up to its whole amplitude. Silent
    places do not count. */
Step largestStep(const juce::AudioBuffer<float>& audio, const std::vector<Slot>& slots)
{
    const int length = audio.getNumSamples(), ms = static_cast<int>(0.001 * rate);
    std::vector<int> boundaries { 0 };
    for (const auto& s : slots)
        boundaries.insert(boundaries.end(), { wrap(s.start, length), wrap(s.end, length) });
    Step step;
    for (const int b : boundaries)
    {
        const double level = std::sqrt(windowMeanSquare(audio, b, 5 * ms));
        if (level < silentLevel)
            continue;
        if (const double db = decibels(largestJump(audio, b - ms, b + ms) / level); db > step.db)
            step.db = db, step.atSeconds = b / rate;
    }
    return step;
}

/** The RMS of the 5 ms around the loop point against the loudest 5 ms within 10 ms of the loop's
    other beats: a downbeat may be accented, and follow a quiet bar, as the loop's other beats
    may, and their attacks may lie a few milliseconds either side; a transient that only the loop
    point has stands above them all. */
double seamDb(const juce::AudioBuffer<float>& audio)
{
    const int half = static_cast<int>(0.0025 * rate), ms = static_cast<int>(0.001 * rate);
    const double beat = rate * 60.0 / bpm;
    double loudest = 0.0;
    for (int k = 1; k < bars * 4; ++k)
        for (int offset = -10 * ms; offset <= 10 * ms; offset += ms)
        {
            const int centre = static_cast<int>(std::llround(k * beat)) + offset;
            loudest = std::max(loudest, std::sqrt(windowMeanSquare(audio, centre, half)));
        }
    return decibels(std::sqrt(windowMeanSquare(audio, 0, half)) / std::max(loudest, 1e-9));
}

using Chroma = std::array<double, 12>;
using test::KeyFit;
using test::keyFit;

Chroma chromaOf(const juce::AudioBuffer<float>& audio)
{
    return test::instantaneousChroma(audio, rate);
}

// ---- One job -----------------------------------------------------------------------------------

/** User and system time of every thread of this process so far. */
double processCpuSeconds();

struct VariationFigures
{
    int written = 0; // the pitch class the notes as written weigh most
    double holeMs = 0.0, stepDb = -200.0, seamDb = -200.0;
    std::optional<KeyFit> key;
    bool single = false;
    int tonic = 0;
    double ownShare = 1.0;
};

/** The variations and jobs of one row: a target from the notes of one instrument in one octave,
    or from the chords. */
struct RowFigures
{
    std::vector<VariationFigures> variations;
    std::vector<double> jobSeconds, jobCpuSeconds;
};

int variantOf(int target)
{
    return target == BassLoop ? VariantBassLoop : target == SynthLoop ? VariantSynthLoop : VariantMelodicLoop;
}

const char* targetName(int target)
{
    return target == BassLoop ? "Bass" : target == SynthLoop ? "Synth" : "Melodic";
}

PipelineParams jobRecipe(int target, int style)
{
    PipelineParams p;
    p.bars = bars;
    p.bpm = bpm;
    p.quality = 1;
    p.keyMode = 0;
    p.styleIndex = style;
    p.targetVariant = variantOf(target);
    return p;
}

struct Sweep
{
    int threads = 3;
    bool list = false;
    juce::File dump;
    CandidateLog log;
    std::map<std::pair<int, std::string>, RowFigures> figures; // by target and group

    void runJob(const SweepSource& source, int target, int style)
    {
        log.clear();
        CallQueue messages;
        std::optional<RenderJobResult> outcome;
        RenderEngine engine({ messages.poster(),
                              [this](int type) -> std::unique_ptr<BasePipeline> {
                                  return std::make_unique<RecordingPipeline>(makePipeline(type), log);
                              },
                              {}, threads });
        const auto started = std::chrono::steady_clock::now();
        const double cpuBefore = processCpuSeconds();
        engine.submitJob(source.audio, source.records.analysis, source.records.classification, target,
                         jobRecipe(target, style), rate, GenerateRender,
                         [&outcome](RenderJobResult r) { outcome = std::move(r); }, [](float, const std::string&) {});
        messages.runUntil([&outcome] { return outcome.has_value(); });
        auto& row = figures[{ target, source.group }];
        row.jobCpuSeconds.push_back(processCpuSeconds() - cpuBefore);
        row.jobSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!outcome->ok || !outcome->hasVariations)
        {
            std::printf("%s %s: no variations (%s)\n", source.name.c_str(), targetName(target),
                        outcome->message.c_str());
            return;
        }
        const auto& v = outcome->variations;
        for (const auto& [name, candidate] : { std::pair { "A", &v.A }, std::pair { "B", &v.B },
                                               std::pair { "C", &v.C }, std::pair { "D", &v.D } })
            measure(source, target, name, *candidate);
    }

    void measure(const SweepSource& source, int target, const char* name, const ScoredCandidate& published)
    {
        const auto& audio = published.audio;
        const auto rendered = log.withSeed(published.seed);
        if (audio.getNumSamples() == 0 || !rendered)
            return;
        const int shift = alignmentShift(*rendered, target);
        const auto slots = noteSlots(*rendered, target, source.records.analysis, shift);
        const auto hole = longestHole(audio, slots);
        const auto step = largestStep(audio, slots);
        const auto chroma = chromaOf(audio);
        VariationFigures f;
        f.holeMs = hole.ms;
        f.stepDb = step.db;
        f.seamDb = seamDb(audio);
        f.single = source.single();
        f.tonic = source.tonic();
        f.ownShare = source.ownShare;
        f.key = keyFit(chroma, source.tonic());
        f.written = strongestWrittenClass(slots);
        if (list)
        {
            const auto& p = rendered->params;
            const auto renderedSlots = noteSlots(*rendered, target, source.records.analysis, 0);
            std::printf("%-16s %-7s %s style %d pattern %d seed %5d root %3d shift %6d", source.name.c_str(),
                        targetName(target), name, p.styleIndex, p.loopPattern, published.seed, p.rootNote, shift);
            std::printf("  hole %6.1f ms at %5.2f s vel %.2f (rendered %6.1f)", hole.ms, hole.atSeconds, hole.velocity,
                        longestHole(rendered->audio, renderedSlots).ms);
            std::printf("  step %6.1f dB at %5.2f s (%6.1f)", step.db, step.atSeconds,
                        largestStep(rendered->audio, renderedSlots).db);
            std::printf("  seam %6.1f dB (%6.1f)", f.seamDb, seamDb(rendered->audio));
            std::printf("  key %.2f %s strongest %s written %s\n    chroma", f.key->share, f.key->minor ? "min" : "maj",
                        pitchClassNames[f.key->strongest], pitchClassNames[f.written]);
            const double total = std::accumulate(chroma.begin(), chroma.end(), 0.0);
            for (int k = 0; k < 12; ++k)
                std::printf(" %s %.2f", pitchClassNames[k], chroma[static_cast<size_t>(k)] / std::max(total, 1e-30));
            std::printf("\n");
        }
        if (dump != juce::File())
        {
            const auto stem = source.name + "_" + targetName(target) + "_" + name;
            bench::writeFloatWav(dump.getChildFile(stem + ".wav"), audio, rate);
            bench::writeFloatWav(dump.getChildFile(stem + "_rendered.wav"), rendered->audio, rate);
        }
        figures[{ target, source.group }].variations.push_back(f);
    }
};

void printRow(const std::string& label, const RowFigures& figures)
{
    const auto& rows = figures.variations;
    int holes = 0, steps = 0, seams = 0, offKey = 0, offKeyFromInKey = 0, tonicStrongest = 0, tonicWritten = 0;
    double maxHole = 0.0, maxStep = -200.0, maxSeam = -200.0;
    std::vector<double> shares;
    for (const auto& f : rows)
    {
        holes += f.holeMs > 50.0;
        steps += f.stepDb > 0.0;
        seams += f.seamDb > 6.0;
        maxHole = std::max(maxHole, f.holeMs);
        maxStep = std::max(maxStep, f.stepDb);
        maxSeam = std::max(maxSeam, f.seamDb);
        if (f.single && f.key)
        {
            shares.push_back(f.key->share);
            offKey += f.key->share < 0.75;
            offKeyFromInKey += f.key->share < 0.75 && f.ownShare >= 0.75;
            tonicStrongest += f.key->strongest == f.tonic || f.key->strongest == (f.tonic + 7) % 12;
            tonicWritten += f.written == f.tonic || f.written == (f.tonic + 7) % 12;
        }
    }
    std::printf("%-22s %4zu  %5d %8.0f  %5d %7.1f  %5d %7.1f", label.c_str(), rows.size(), holes, maxHole, steps,
                maxStep, seams, maxSeam);
    if (shares.empty())
        std::printf("  %6s %6s %5s %5s %9s %7s", "-", "-", "-", "-", "-", "-");
    else
        std::printf("  %6.2f %6.2f %5d %5d %4d/%-4zu %7d", *std::min_element(shares.begin(), shares.end()),
                    median(shares), offKey, offKeyFromInKey, tonicStrongest, shares.size(), tonicWritten);
    std::printf("  %6.2f %6.2f\n", median(figures.jobCpuSeconds), median(figures.jobSeconds));
}

/** The rows of one target, in the order of the sources' groups, and all its single notes. */
void printTarget(int target, const std::vector<std::string>& groups,
                 const std::map<std::pair<int, std::string>, RowFigures>& figures)
{
    RowFigures notes;
    for (const auto& group : groups)
    {
        const auto row = figures.find({ target, group });
        if (row == figures.end())
            continue;
        printRow(std::string(targetName(target)) + " " + group, row->second);
        if (group == "chords")
            continue;
        const auto& f = row->second;
        notes.variations.insert(notes.variations.end(), f.variations.begin(), f.variations.end());
        notes.jobSeconds.insert(notes.jobSeconds.end(), f.jobSeconds.begin(), f.jobSeconds.end());
        notes.jobCpuSeconds.insert(notes.jobCpuSeconds.end(), f.jobCpuSeconds.begin(), f.jobCpuSeconds.end());
    }
    if (!notes.jobSeconds.empty())
        printRow(std::string(targetName(target)) + " all notes", notes);
}

void printLoad(const char* when)
{
    double load[3] {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1.0e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

/** One 4-bar Melodic Loop render of the default recipe, the median of three, in CPU ms. */
double melodicRenderMs(const SweepSource& source)
{
    const auto pipeline = makePipeline(MelodicLoop);
    const auto& r = source.records;
    const auto params = finaliseParams(jobRecipe(MelodicLoop, 0), r.analysis, r.classification.bestClass, MelodicLoop);
    const std::atomic<bool> cancel { false };
    std::vector<double> times;
    for (int run = 0; run < 3; ++run)
    {
        const double before = threadCpuMs();
        const auto result = pipeline->process(source.audio, r.analysis, params, rate, cancel, {});
        times.push_back(threadCpuMs() - before);
        if (!result.ok)
            return -1.0;
    }
    return median(times);
}
} // namespace

int main(int argc, char** argv)
{
    Sweep sweep;
    auto set = NoteSet::Sampled;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--quick")
            set = NoteSet::Quick;
        else if (arg == "--full")
            set = NoteSet::Full;
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--list")
            sweep.list = true;
        else if (arg == "--threads" && i + 1 < argc)
            sweep.threads = std::clamp(std::atoi(argv[++i]), 1, 8);
        else if (arg == "--dump" && i + 1 < argc)
            sweep.dump = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else
        {
            std::fprintf(stderr, "usage: %s [--quick | --full] [--only NAME] [--threads N] [--list] [--dump DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (sweep.dump != juce::File() && !sweep.dump.createDirectory())
        return 1;
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("orvo-pitched-sweep-", "");
    folder.createDirectory();
    bench::PublicSourceMaker make(folder);

    auto sources = describeSources(set);
    for (size_t s = 0; s < sources.size(); ++s)
        sources[s].style = static_cast<int>(s % 6);
    if (!only.empty())
        std::erase_if(sources, [&only](const SweepSource& s) { return s.name.find(only) == std::string::npos; });
    std::vector<std::string> groups;
    for (const auto& source : sources)
        if (std::find(groups.begin(), groups.end(), source.group) == groups.end())
            groups.push_back(source.group);
    printLoad("at the start");
    std::vector<double> melodicMs;
    for (size_t s = 0; s < sources.size(); ++s)
    {
        auto& source = sources[s];
        if (!makeSource(source, make))
        {
            std::fprintf(stderr, "could not render %s: %s\n", source.name.c_str(), make.failures().c_str());
            folder.deleteRecursively();
            return 1;
        }
        const auto& a = source.records.analysis;
        std::printf("%-16s detected %-4s (%.2f)  key %-6s (%.2f)", source.name.c_str(), a.rootNoteName.toRawUTF8(),
                    a.pitchConfidence, a.keyName.toRawUTF8(), a.keyConfidence);
        if (source.single())
        {
            source.ownShare = keyFit(chromaOf(source.audio), source.tonic()).share;
            std::printf("  own key share %.2f", source.ownShare);
        }
        std::printf("\n");
        for (const int target : { BassLoop, SynthLoop, MelodicLoop })
            sweep.runJob(source, target, source.style);
        if (melodicMs.size() < 3 && source.single())
            melodicMs.push_back(melodicRenderMs(source));
    }
    folder.deleteRecursively();

    printLoad("at the end");
    std::printf("\n%-22s %4s  %5s %8s  %5s %7s  %5s %7s  %6s %6s %5s %5s %9s %7s  %6s %6s\n", "target", "n", "holes",
                "max_ms", "steps", "step_dB", "seams", "seam_dB", "keymin", "keymed", "<75%", "<own", "tonic/5th",
                "written", "cpu_s", "job_s");
    for (const int target : { BassLoop, SynthLoop, MelodicLoop })
        printTarget(target, groups, sweep.figures);
    std::printf("\nmelodic 4-bar render, CPU ms (median of 3):");
    for (const double ms : melodicMs)
        std::printf(" %.0f", ms);
    std::printf("\n");
    return 0;
}
