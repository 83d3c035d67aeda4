#include "dsp/NoteRendering.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/TimePitch.h"
#include "dsp/Units.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace orvo
{
namespace
{
constexpr float edgeFadeMs = 2.0f;

/** A piece of unknown pitch is taken for C3. */
float pieceHz(float sourcePitchHz)
{
    return sourcePitchHz > 20.0f ? sourcePitchHz : 130.81f;
}

/** The options of both engine calls for a piece of pitch hz; inputHz is the pitch of what the
    call is given: the piece for the shift, the note's own pitch for the stretch after it. */
TimePitchOptions noteOptions(float hz, float inputHz)
{
    TimePitchOptions options;
    options.mode = 1;
    options.preserveFormants = true;
    options.highQuality = true;
    options.formantBaseHz = hz;
    options.exactPitch = true;
    options.shortWindow = true; // a loop renders dozens of notes: the full window would take seconds
    options.steadyStart = true; // a note stretched from a short piece sounds from its start
    options.fundamentalHz = inputHz; // a low one is analysed an octave up, where the short window resolves it
    return options;
}

/** Samples the engines read past a position before their output there is final; a deeper shift
    reads further, and a piece the spectral engine takes an octave up (half the samples, shifted
    an octave deeper) twice as far. Generous against what the spectral engine reads at 44.1 and
    96 kHz down to -36 semitones. */
int64_t engineLookAhead(float hz, float semitones, double sampleRate)
{
    const bool raised = hz < spectralOctaveUpBelowHz;
    const float depth = std::clamp(finiteOr(-semitones, 0.0f) + (raised ? 12.0f : 0.0f), 0.0f, 108.0f);
    const double deeper = std::exp2(static_cast<double>(depth) / 12.0);
    return static_cast<int64_t>(std::ceil((raised ? 2.0 : 1.0) * sampleRate * (0.1 + 0.05 * deeper)));
}

/** The piece at the note's pitch; the piece itself when the shift is negligible, fails or loses
    the piece's level. Only as much of the piece is transposed as the longest note it serves
    needs, plus what the engines read ahead: the notes come out the same as from the whole
    piece, at a cost that follows the notes rather than the piece. */
juce::AudioBuffer<float> transposePiece(const juce::AudioBuffer<float>& source, float hz, int midiNote,
                                        int longestNote, double sampleRate)
{
    const float semitones = 12.0f * std::log2(midiNoteToHz(midiNote) / hz);
    const int length = source.getNumSamples();
    const bool shifts = !(std::abs(semitones) < 0.1f);
    const int64_t needed = longestNote + (shifts ? engineLookAhead(hz, semitones, sampleRate) : 1);
    auto piece = needed < length ? sliceBuffer(source, 0, static_cast<int>(needed)) : ownedCopy(source);
    if (!shifts)
        return piece;
    auto shifted = shiftPitch(piece, semitones, sampleRate, noteOptions(hz, hz));
    if (shifted.ok && !isLevelCollapsed(shifted.audio, piece))
        return std::move(shifted.audio);
    return piece;
}

/** Multiplies sample j of every channel by rise(j) and sample length - 1 - j by fall(j), j < n. */
template <typename Rise, typename Fall>
void shapeEnds(juce::AudioBuffer<float>& buffer, int n, Rise rise, Fall fall)
{
    const int length = buffer.getNumSamples();
    if (buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer(c);
        for (int j = 0; j < n; ++j)
        {
            x[j] *= rise(j);
            x[length - 1 - j] *= fall(j);
        }
    }
}

/** The piece looped over a smoothed seam to `length` samples, with short linear and quadratic
    ramps at its ends: the last resort when stretching fails. */
juce::AudioBuffer<float> repeatToLength(const juce::AudioBuffer<float>& piece, int length, double sampleRate)
{
    auto seamless = ownedCopy(piece);
    smoothLoopSeam(seamless, sampleRate, 4.0f);
    const int n = seamless.getNumSamples();
    juce::AudioBuffer<float> note(seamless.getNumChannels(), length);
    note.clear();
    if (!seamless.hasBeenCleared())
        for (int c = 0; c < note.getNumChannels(); ++c)
            for (int start = 0; start < length; start += n)
                note.copyFrom(c, start, seamless, c, 0, std::min(n, length - start));
    const int e = std::min(length / 5, 192);
    const float riseDivisor = static_cast<float>(std::max(e, 1));
    const float fallDivisor = static_cast<float>(std::max(e - 1, 1));
    shapeEnds(
        note, e, [&](int j) { return static_cast<float>(j) / riseDivisor; },
        [&](int j) {
            const float w = static_cast<float>(j) / fallDivisor;
            return w * w;
        });
    fadeInMs(note, sampleRate, edgeFadeMs);
    fadeOutMs(note, sampleRate, edgeFadeMs);
    return note;
}

/** The first `length` samples, ending in a quadratic fade over at most 256 samples (the last
    sample becomes 0) instead of the raised-cosine one, plus the fade-in. */
juce::AudioBuffer<float> cutToLength(const juce::AudioBuffer<float>& piece, int length, double sampleRate)
{
    auto note = sliceBuffer(piece, 0, length);
    const int e = piece.getNumSamples() > length ? std::min(length / 4, 256) : 0;
    const float divisor = static_cast<float>(std::max(e - 1, 1));
    shapeEnds(
        note, e, [](int) { return 1.0f; },
        [&](int j) {
            const float w = static_cast<float>(j) / divisor;
            return w * w;
        });
    fadeInMs(note, sampleRate, edgeFadeMs);
    if (e == 0)
        fadeOutMs(note, sampleRate, edgeFadeMs);
    return note;
}

/** A piece transposed to midiNote made exactly `length` samples long, and raised when it came
    out much quieter than the original piece (of pitch hz and peak sourcePeak). */
juce::AudioBuffer<float> fitNoteLength(const juce::AudioBuffer<float>& piece, float hz, int midiNote, float sourcePeak,
                                       int length, double sampleRate)
{
    juce::AudioBuffer<float> note;
    if (piece.getNumSamples() < length)
    {
        auto stretched = stretchToLength(piece, length, sampleRate, noteOptions(hz, midiNoteToHz(midiNote)));
        if (stretched.ok && !isLevelCollapsed(stretched.audio, piece))
        {
            note = std::move(stretched.audio);
            fadeInMs(note, sampleRate, edgeFadeMs);
            fadeOutMs(note, sampleRate, edgeFadeMs);
        }
        else
            note = repeatToLength(piece, length, sampleRate);
    }
    else
        note = cutToLength(piece, length, sampleRate);

    const float peak = bufferPeak(note);
    if (peak > 1e-4f && sourcePeak > 0.001f)
    {
        const float target = std::min(0.7f * sourcePeak, 0.85f);
        if (peak < 0.55f * target)
            note.applyGain(std::min(target / peak, 4.0f));
    }
    return note;
}

bool refusesNote(const juce::AudioBuffer<float>& source, int lengthSamples)
{
    return lengthSamples < 1 || source.getNumChannels() < 1 || source.getNumSamples() < 1
           || exceedsRenderBudget(source.getNumChannels(), lengthSamples);
}

bool isUsablePiece(const NoteSource& source)
{
    const auto* audio = source.audio;
    return audio != nullptr && audio->getNumChannels() > 0 && audio->getNumSamples() > 0 && bufferPeak(*audio) > 8e-4f
           && bufferRms(*audio) > 8e-5f;
}

/** One sounding event and the usable piece it plays. */
struct PlannedNote
{
    const NoteEvent* event;
    int piece;
};

/** The events that sound, each with its piece: the pieces take turns over every event inside
    the loop, silent ones included. */
std::vector<PlannedNote> planNotes(const std::vector<NoteEvent>& events, const std::vector<NoteSource>& pieces,
                                   int totalLength)
{
    std::vector<PlannedNote> plan;
    const int count = static_cast<int>(pieces.size());
    int turn = 0;
    for (const auto& event : events)
    {
        if (event.startSample < 0 || event.startSample >= totalLength || event.lengthSamples <= 0)
            continue;
        const int piece = turn;
        turn = (turn + 1) % count;
        if (event.velocity >= 0.12f && !refusesNote(*pieces[static_cast<size_t>(piece)].audio, event.lengthSamples))
            plan.push_back({ &event, piece });
    }
    return plan;
}

/** Renders each distinct transposed piece and each distinct note of a plan once, keeping them
    only while later events still need them and only within a memory cap beyond which they are
    rendered again (the same bits either way: rendering is deterministic). */
class NoteCache
{
public:
    NoteCache(const std::vector<NoteSource>& usablePieces, const std::vector<PlannedNote>& plan, double rate)
        : pieces(usablePieces), sampleRate(rate)
    {
        for (const auto& played : plan)
        {
            ++noteUses[noteKey(played)];
            ++pieceUses[pieceKey(played)];
            auto& longest = longestNotes[pieceKey(played)];
            longest = std::max(longest, played.event->lengthSamples);
        }
        for (const auto& piece : pieces)
            peaks.push_back(bufferPeak(*piece.audio));
    }

    /** The note of the next planned event, valid until the next call. */
    const juce::AudioBuffer<float>& next(const PlannedNote& played)
    {
        const auto key = noteKey(played);
        const int laterUses = --noteUses[key];
        if (const auto cached = notes.find(key); cached != notes.end())
        {
            if (laterUses > 0)
                return cached->second;
            current = release(notes, cached);
            return current;
        }

        const auto pk = pieceKey(played);
        --pieceUses[pk];
        const auto& piece = pieces[static_cast<size_t>(played.piece)];
        const float hz = pieceHz(piece.pitchHz);
        current = fitNoteLength(transposed(played), hz, played.event->midiNote,
                                peaks[static_cast<size_t>(played.piece)], played.event->lengthSamples, sampleRate);
        if (laterUses > 0 && fits(current))
        {
            // Its later events are served from here and no longer need the piece.
            pieceUses[pk] -= laterUses;
            if (const auto kept = transposedPieces.find(pk); pieceUses[pk] == 0 && kept != transposedPieces.end())
                release(transposedPieces, kept);
            cachedSamples += sizeOf(current);
            return notes.emplace(key, std::move(current)).first->second;
        }
        return current;
    }

private:
    using PieceKey = std::pair<int, int>;      // piece, note
    using NoteKey = std::tuple<int, int, int>; // piece, note, length
    static constexpr int64_t capSamples = int64_t { 1 } << 24; // 64 MiB of floats

    static PieceKey pieceKey(const PlannedNote& p) { return { p.piece, p.event->midiNote }; }
    static NoteKey noteKey(const PlannedNote& p) { return { p.piece, p.event->midiNote, p.event->lengthSamples }; }

    static int64_t sizeOf(const juce::AudioBuffer<float>& b)
    {
        return int64_t { b.getNumChannels() } * b.getNumSamples();
    }

    bool fits(const juce::AudioBuffer<float>& b) const { return cachedSamples + sizeOf(b) <= capSamples; }

    template <typename Map>
    juce::AudioBuffer<float> release(Map& store, typename Map::iterator at)
    {
        cachedSamples -= sizeOf(at->second);
        auto buffer = std::move(at->second);
        store.erase(at);
        return buffer;
    }

    /** The played piece at the played note, valid until the next call; kept while later events
        of that piece and note may still have to be rendered. */
    const juce::AudioBuffer<float>& transposed(const PlannedNote& played)
    {
        const auto key = pieceKey(played);
        const bool neededAgain = pieceUses[key] > 0;
        if (const auto cached = transposedPieces.find(key); cached != transposedPieces.end())
        {
            if (neededAgain)
                return cached->second;
            currentPiece = release(transposedPieces, cached);
            return currentPiece;
        }
        const auto& piece = pieces[static_cast<size_t>(played.piece)];
        currentPiece = transposePiece(*piece.audio, pieceHz(piece.pitchHz), played.event->midiNote,
                                      longestNotes[key], sampleRate);
        if (!neededAgain || !fits(currentPiece))
            return currentPiece;
        cachedSamples += sizeOf(currentPiece);
        return transposedPieces.emplace(key, std::move(currentPiece)).first->second;
    }

    const std::vector<NoteSource>& pieces;
    const double sampleRate;
    std::vector<float> peaks;
    std::map<NoteKey, int> noteUses;
    std::map<PieceKey, int> pieceUses;
    std::map<PieceKey, int> longestNotes;
    std::map<NoteKey, juce::AudioBuffer<float>> notes;
    std::map<PieceKey, juce::AudioBuffer<float>> transposedPieces;
    int64_t cachedSamples = 0;
    juce::AudioBuffer<float> current, currentPiece;
};
} // namespace

float midiNoteToHz(int note)
{
    return 440.0f * std::pow(2.0f, (static_cast<float>(note) - 69.0f) / 12.0f);
}

bool isLevelCollapsed(const juce::AudioBuffer<float>& candidate, const juce::AudioBuffer<float>& reference)
{
    const float referencePeak = bufferPeak(reference), referenceRms = bufferRms(reference);
    if (referencePeak < 8e-4f || referenceRms < 8e-5f)
        return true;
    return bufferPeak(candidate) < std::max(0.18f * referencePeak, 6e-4f)
           || bufferRms(candidate) < std::max(0.12f * referenceRms, 6e-5f);
}

juce::AudioBuffer<float> renderNote(const juce::AudioBuffer<float>& source, float sourcePitchHz, int midiNote,
                                    int lengthSamples, double sampleRate)
{
    if (refusesNote(source, lengthSamples))
        return juce::AudioBuffer<float>(source.getNumChannels(), 0);
    const float hz = pieceHz(sourcePitchHz);
    return fitNoteLength(transposePiece(source, hz, midiNote, lengthSamples, sampleRate), hz, midiNote,
                         bufferPeak(source), lengthSamples, sampleRate);
}

juce::AudioBuffer<float> renderNoteEvents(const std::vector<NoteSource>& sources, const std::vector<NoteEvent>& events,
                                          int totalLength, double sampleRate)
{
    std::vector<NoteSource> usable;
    std::copy_if(sources.begin(), sources.end(), std::back_inserter(usable), isUsablePiece);
    const int channels = usable.empty() ? 1 : usable.front().audio->getNumChannels();
    if (totalLength < 0 || exceedsRenderBudget(channels, totalLength))
        return {};
    juce::AudioBuffer<float> loop(channels, totalLength);
    loop.clear();
    if (usable.empty())
        return loop;

    const auto plan = planNotes(events, usable, totalLength);
    NoteCache cache(usable, plan, sampleRate);
    for (const auto& played : plan)
    {
        const auto& event = *played.event;
        const auto& note = cache.next(played);
        const int n = std::min(totalLength - event.startSample, note.getNumSamples());
        const float v = event.velocity;
        const float gain = v < 0.24f ? 4.0f * v * v : v;
        for (int c = 0; c < std::min(note.getNumChannels(), channels); ++c)
            loop.addFrom(c, event.startSample, note, c, 0, n, gain);
    }
    return loop;
}

juce::AudioBuffer<float> renderNoteLoop(const std::vector<NoteSource>& sources, const std::vector<NoteEvent>& events,
                                        int loopLength, double sampleRate)
{
    std::vector<NoteEvent> inside;
    int64_t end = loopLength;
    for (const auto& event : events)
        if (event.startSample >= 0 && event.startSample < loopLength)
        {
            inside.push_back(event);
            end = std::max(end, int64_t { event.startSample } + std::max(event.lengthSamples, 0));
        }
    const auto ringing = static_cast<int>(std::min<int64_t>(end, 2 * int64_t { loopLength }));
    auto loop = renderNoteEvents(sources, inside, ringing, sampleRate);
    if (loop.getNumSamples() != ringing) // the overhang would pass the render budget: cut it
        return renderNoteEvents(sources, inside, loopLength, sampleRate);
    foldIntoLoop(loop, loopLength);
    return loop;
}
} // namespace orvo
