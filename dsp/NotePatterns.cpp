/*
 * Generates looped bass and melody note lists from a root, tempo and pattern number, and reshapes
 * such lists with swing, thinning and added notes. The generators check the tempo through
 * clockFor, seed a random generator and let one pattern function append events. A BeatClock turns
 * beats into samples for them. applyGroove works separately on a finished list: it snaps each
 * event to a grid, may drop or delay it, adds quieter copies, and sorts the result by start.
 * Patterns and groove depend on the order of random draws, so adding, removing or moving a draw
 * changes the output for a given seed.
 */
#include "dsp/NotePatterns.h"

#include "dsp/BufferOps.h"
#include "dsp/Random.h"
#include "dsp/Units.h"
#include "model/Records.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace orvo
{
namespace
{
// Semitones above the root, ascending and below 12, which keeps the notes of buildScaleNotes in
// rising order across octaves.
constexpr std::array<int, 7> minorIntervals { 0, 2, 3, 5, 7, 8, 10 };
constexpr std::array<int, 7> majorIntervals { 0, 2, 4, 5, 7, 9, 11 };

/** The beat of one pattern: exact for placing starts, truncated for lengths. */
struct BeatClock
{
    double exactBeat = 0.0;
    int beat = 0;
    int beats = 0; // in the loop, four per bar

    /** The sample a position in beats lands on. */
    int startAt(double positionInBeats) const
    {
        // Each start is rounded from the exact beat, so errors do not add up. At 130 bpm and 44100
        // Hz a beat is 20353.85 samples: beat 16 lands on 325662, while 16 truncated beats would
        // give 325648.
        return static_cast<int>(std::llround(positionInBeats * exactBeat));
    }
};

std::optional<BeatClock> clockFor(float bpm, int bars, double sampleRate)
{
    if (!std::isfinite(bpm) || !(bpm > 0.0f) || !isUsableRate(sampleRate) || bars < 1 || bars > kMaxPatternBars)
        return std::nullopt;
    const double exactBeat = 60.0 / static_cast<double>(bpm) * sampleRate;
    // The whole loop must fit an int, because startAt converts its positions to int.
    if (!(exactBeat * 4.0 * bars <= static_cast<double>(INT_MAX)))
        return std::nullopt;
    return BeatClock { exactBeat, truncateSamples(exactBeat), 4 * bars };
}

class NoteList
{
public:
    void add(int note, int start, int length, float velocity) { events.push_back({ note, start, length, velocity }); }
    std::vector<NoteEvent> events;
};

// ---- Bass ------------------------------------------------------------------------------------

void heldBass(NoteList& list, const BeatClock& clock, int bass)
{
    // A note every two beats, sounding for one and a half, with the first of each bar accented.
    for (int i = 0; i < clock.beats; i += 2)
        list.add(bass, clock.startAt(i), static_cast<int>(clock.beat * 1.5), i % 4 == 0 ? 1.0f : 0.8f);
}

void eighthBass(NoteList& list, const BeatClock& clock, int bass, const std::vector<int>& scale, std::mt19937& rng)
{
    for (int i = 0; i < clock.beats * 2; ++i)
    {
        int note = bass;
        // Only the last eighth of each half bar may leave the bass note. The second draw, which
        // picks a note from the low end of the scale, is taken only when the first exceeds 0.4; a
        // draw of 0.5 gives k = 1.
        if (i % 4 == 3 && rnd::uniform01(rng) > 0.4f)
        {
            const auto k = static_cast<size_t>(rnd::uniform01(rng) * 3.0f);
            if (k < scale.size())
                note = scale[k];
        }
        // The 100 samples taken off separate neighbouring notes; the floor of 64 keeps the length
        // positive when a beat is very short.
        list.add(note, clock.startAt(i * 0.5), std::max(clock.beat / 2 - 100, 64), i % 2 == 0 ? 0.9f : 0.7f);
    }
}

void pulseBassWithPickups(NoteList& list, const BeatClock& clock, int bass, std::mt19937& rng)
{
    for (int b = 0; b < clock.beats; ++b)
    {
        list.add(bass, clock.startAt(b), std::max(clock.beat - 200, 64), 0.9f);
        if (rnd::uniform01(rng) > 0.5f)
        {
            // The pickup is a fourth or a fifth above the bass, on the last quarter of the beat
            // and leading into the next one.
            const int interval = rnd::uniform01(rng) > 0.5f ? 5 : 7;
            list.add(bass + interval, clock.startAt(b + 0.75), clock.beat / 4, 0.6f);
        }
    }
}

void halfTimeBassWithRuns(NoteList& list, const BeatClock& clock, int bass, std::mt19937& rng)
{
    for (int b = 0; b < clock.beats; ++b)
    {
        const int p = b % 4;
        // The first beat of a bar sounds without a draw. The third and fourth beats take one draw
        // each, so a bar uses two whatever the outcome.
        if (p == 0 || (p == 2 && rnd::uniform01(rng) > 0.3f))
            list.add(bass, clock.startAt(b), 2 * clock.beat, 1.0f);
        else if (p == 3 && rnd::uniform01(rng) > 0.5f)
            for (int j = 0; j < 4; ++j)
                list.add(bass + 2 * j, clock.startAt(b + j / 4.0), std::max(clock.beat / 4 - 50, 64),
                         0.7f - 0.1f * static_cast<float>(j));
    }
}

void rollingBass(NoteList& list, const BeatClock& clock, int bass, std::mt19937& rng)
{
    for (int i = 0; i < clock.beats * 2; ++i)
    {
        // Only the offbeats after the first and third beats can drop out, and only they take a
        // draw.
        if (i % 4 == 1 && rnd::uniform01(rng) < 0.28f)
            continue;
        const int note = i % 8 == 5 || i % 8 == 7 ? bass + 7 : bass;
        list.add(note, clock.startAt(i * 0.5), std::max(clock.beat / 2 - 80, 64), i % 2 == 0 ? 0.92f : 0.68f);
    }
}

// ---- Melody ----------------------------------------------------------------------------------

/** Where a melody starts: the root itself, else the nearest note of its pitch class, else the
    middle of the scale. */
int startIndexOf(const std::vector<int>& scale, int root)
{
    const auto exact = std::find(scale.begin(), scale.end(), root);
    if (exact != scale.end())
        return static_cast<int>(exact - scale.begin());
    int best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < scale.size(); ++i)
    {
        // Widened to 64 bits so that an extreme root cannot overflow the subtraction.
        const int64_t distance = std::abs(static_cast<int64_t>(scale[i]) - root);
        // This matters for a root outside the scale's 0..127 limit: root 130 matches 118 and 106,
        // and 118 wins as the nearer.
        if (scale[i] % 12 == root % 12 && (best < 0 || distance < bestDistance))
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best >= 0 ? best : static_cast<int>(scale.size()) / 2;
}

// Writes one melodic contour into list, moving by scale index rather than semitone. The scale and
// the clock are held by reference and must outlive the object, and the scale must not be empty,
// since limited would then clamp to an inverted range.
class Melody
{
public:
    Melody(const std::vector<int>& scaleNotes, int root, const BeatClock& beatClock)
        : scale(scaleNotes), size(static_cast<int>(scaleNotes.size())), start(startIndexOf(scaleNotes, root)),
          clock(beatClock)
    {
    }

    // Every contour leans on the root, so the loop sounds in the root's key: the root is the
    // tone its notes weigh most (or, in a triad, as much as any other).

    void arpeggio()
    {
        constexpr std::array<int, 4> steps { 0, 2, 4, 7 }; // root, third, fifth, octave
        for (int i = 0; i < clock.beats * 4; ++i)
        {
            const int index = start + steps[static_cast<size_t>(i % 4)];
            // Chord tones above the top of the scale are left out, not moved. With root 120 the
            // scale ends at 127, so the octave at 132 stays silent.
            if (index >= 0 && index < size)
                add(index, clock.startAt(i / 4.0), std::max(clock.beat / 4 - 50, 64), i % 4 == 0 ? 0.9f : 0.7f);
        }
    }

    void randomWalk(std::mt19937& rng)
    {
        int position = start;
        for (int k = 0; k < clock.beats; ++k)
        {
            const int direction = walkDirection(position, rnd::uniform01(rng));
            const int stride = rnd::uniform01(rng) > 0.7f ? 2 : 1;
            position = limited(position + direction * stride);
            const float u = rnd::uniform01(rng);
            int length = u > 0.7f ? 2 * clock.beat : (u > 0.3f ? clock.beat : clock.beat / 2);
            float velocity = 0.6f + 0.3f * rnd::uniform01(rng);
            // Each bar sets out from the root, held for two beats.
            if (k % 4 == 0)
            {
                // Replaces what the draws above chose. They are taken all the same, so every beat
                // uses four draws.
                position = start;
                length = 2 * clock.beat;
                velocity = 0.9f;
            }
            add(position, clock.startAt(k), length, velocity);
        }
    }

    void chords(std::mt19937& rng)
    {
        for (int k = 0; k < clock.beats; k += 2)
        {
            // One draw decides for the whole chord, so its notes sound or rest together.
            if (!(rnd::uniform01(rng) > 0.3f))
                continue;
            for (const int index : { start, start + 2, start + 4, start + 7 }) // the root doubled above
                if (index >= 0 && index < size)
                    add(index, clock.startAt(k), 2 * clock.beat - 200, 0.7f);
        }
    }

    void sparseSixteenths(std::mt19937& rng)
    {
        for (int i = 0; i < clock.beats * 4; ++i)
        {
            const float chance = i % 4 == 0 ? 0.9f : (i % 4 == 2 ? 0.5f : 0.3f);
            const bool halfBar = i % 8 == 0; // each half bar opens on the root: an accented eighth
            // The draw stands first in the condition so that it is taken on half bars too, where
            // its result does not matter.
            if (!(chance > rnd::uniform01(rng)) && !halfBar)
                continue;
            // Index and velocity are drawn before the branch, although a half-bar note uses
            // neither; every note played thus takes the same draws.
            const int index = limited(start + rnd::uniformInt(rng, -2, 4));
            const float velocity = 0.5f + 0.4f * rnd::uniform01(rng);
            if (halfBar)
                add(start, clock.startAt(i / 4.0), std::max(clock.beat / 2 - 50, 64), 0.9f);
            else
                add(index, clock.startAt(i / 4.0), std::max(clock.beat / 4 - 50, 64), velocity);
        }
    }

    void motif()
    {
        // Eight eighths fill one bar, and the last step sits one scale degree above the root to
        // lead back into the repeat. No draws are made, so the seed has no effect here.
        constexpr std::array<int, 8> steps { 0, 2, 4, 0, 7, 4, 2, 1 }; // up, the octave, down home
        for (int j = 0; j < clock.beats * 2; ++j)
            add(limited(start + steps[static_cast<size_t>(j % 8)]), clock.startAt(j / 2.0),
                std::max(clock.beat / 2 - 60, 64), j % 4 == 0 ? 0.92f : 0.66f);
    }

    NoteList list;

private:
    // Keeps an index on the scale by holding it at the end it would pass.
    int limited(int index) const { return std::clamp(index, 0, size - 1); }

    /** Up or down from a draw u: evenly from the root, and the more often back towards it the
        further the walk has strayed. */
    int walkDirection(int position, float u) const
    {
        const int away = position - start;
        if (away == 0)
            return u > 0.5f ? 1 : -1;
        // The chance of turning back is 0.65 one step away from the root, 0.8 two steps away and
        // 0.9 from three steps on; the cap leaves some room to stray further.
        const float homeward = std::min(0.5f + 0.15f * static_cast<float>(std::abs(away)), 0.9f);
        const int home = away > 0 ? -1 : 1;
        return u < homeward ? home : -home;
    }

    void add(int index, int at, int length, float velocity)
    {
        list.add(scale[static_cast<size_t>(index)], at, length, velocity);
    }

    const std::vector<int>& scale;
    const int size;
    const int start;
    const BeatClock& clock;
};

// ---- Groove ----------------------------------------------------------------------------------

/** An amount limited to 0..1; a value that is not a number counts as the fallback. */
float amountOr(float value, float fallback)
{
    return std::clamp(std::isnan(value) ? fallback : value, 0.0f, 1.0f);
}

/** How far a grid position lies after the beat it falls in, in samples; 0 on a beat, where
    the division of two rounded numbers may land just short of it. */
double offsetInBeat(double position, double beat)
{
    const double beats = position / beat;
    // A quotient such as 2.9999999 would otherwise floor to 2 and report almost a full beat.
    // Anything within half a sample of a beat counts as on it.
    if (std::abs(beats - std::round(beats)) * beat < 0.5)
        return 0.0;
    return (beats - std::floor(beats)) * beat;
}
} // namespace

std::vector<int> buildScaleNotes(int root, Scale scale)
{
    const auto& intervals = scale == Scale::Major ? majorIntervals : minorIntervals;
    std::vector<int> notes;
    for (const int64_t offset : { -24, -12, 0, 12, 24 })
        for (const int interval : intervals)
        {
            // Computed in 64 bits so that a root near the int limits cannot overflow before the
            // range test. Far enough outside 0..127, no note remains and the list is empty.
            const int64_t note = static_cast<int64_t>(root) + offset + interval;
            if (note >= 0 && note <= 127)
                notes.push_back(static_cast<int>(note));
        }
    return notes;
}

int bassNoteOf(int rootNote)
{
    if (rootNote < 0)
        return 24;
    // An octave below the root, raised by octaves until it reaches 24: root 60 gives 48, and root
    // 30 gives 18, then 30.
    int bass = rootNote - 12;
    while (bass < 24)
        bass += 12;
    return bass;
}

std::vector<NoteEvent> generateBassPattern(int rootNote, float bpm, int bars, int patternType, double sampleRate,
                                           int seed, Scale scale)
{
    const auto clock = clockFor(bpm, bars, sampleRate);
    if (!clock)
        return {};
    auto rng = rnd::makeGenerator(seed);
    const int bass = bassNoteOf(rootNote);
    NoteList list;
    switch (patternType)
    {
        case 0: heldBass(list, *clock, bass); break;
        case 1: eighthBass(list, *clock, bass, buildScaleNotes(bass % 12 + 36, scale), rng); break;
        case 2: pulseBassWithPickups(list, *clock, bass, rng); break;
        case 3: halfTimeBassWithRuns(list, *clock, bass, rng); break;
        default: rollingBass(list, *clock, bass, rng); break;
    }
    // A member of a local object is not moved implicitly on return; std::move avoids copying the
    // list.
    return std::move(list.events);
}

std::vector<NoteEvent> generateMelodicPattern(int rootNote, float bpm, int bars, int patternType,
                                              double sampleRate, int seed, Scale scale)
{
    const auto clock = clockFor(bpm, bars, sampleRate);
    const auto notes = buildScaleNotes(rootNote, scale);
    // Melody needs at least one scale note, so an empty scale ends here.
    if (!clock || notes.empty())
        return {};
    auto rng = rnd::makeGenerator(seed);
    Melody melody(notes, rootNote, *clock);
    switch (patternType)
    {
        case 0: melody.arpeggio(); break;
        case 1: melody.randomWalk(rng); break;
        case 2: melody.chords(rng); break;
        case 3: melody.sparseSixteenths(rng); break;
        default: melody.motif(); break;
    }
    return std::move(melody.list.events);
}

void applyGroove(std::vector<NoteEvent>& events, float bpm, int bars, double sampleRate, int rhythmDivision,
                 int loopPattern, int styleIndex, float swing, float density, float ghostNotes, float hatPerc,
                 float smoothness, int seed)
{
    // Settings that cannot form a grid leave the events untouched.
    if (events.empty() || !std::isfinite(bpm) || !(bpm > 0.0f) || !isUsableRate(sampleRate) || bars <= 0)
        return;
    const PipelineParams defaults;
    swing = amountOr(swing, defaults.swing);
    density = amountOr(density, defaults.density);
    ghostNotes = amountOr(ghostNotes, defaults.ghostNotes);
    hatPerc = amountOr(hatPerc, defaults.hatPerc);
    smoothness = amountOr(smoothness, defaults.smoothness);

    const int tier = chooseDensityTier(rhythmDivision, density, hatPerc, loopPattern, styleIndex);
    const double stepsPerBeat = tier == 0 ? 2.0 : (tier == 2 ? 8.0 : 4.0);
    // Grid positions come from the exact step; the truncated step only sizes lengths and swing.
    const double exactStep = std::max(16.0, sampleRate * 60.0 / std::max(static_cast<double>(bpm), 1.0) / stepsPerBeat);
    const int step = truncateSamples(exactStep);
    const double exactBeat = sampleRate * 60.0 / static_cast<double>(bpm);
    // At least 1, so that total - 1 is a valid upper limit for the clamps below.
    const int64_t total = std::max(1, truncateSamples(4.0 * bars * exactBeat));
    const auto stepsFrom = [&](int64_t position, double steps) {
        return std::clamp<int64_t>(position + std::llround(steps * exactStep), 0, total - 1);
    };
    // At most 0.48 of a step, so a swung note stays closer to its own grid position than to the
    // next.
    const int swingOffset = truncateSamples(static_cast<float>(step) * swing * 0.48f);
    // Ranges from 0.22 at density 0 to 1 at full density; the length scale below runs from 0.38 to
    // 1.7.
    const float keepChance = density * 0.78f + 0.22f;
    const float lengthScale = smoothness * 1.32f + 0.38f;
    auto rng = rnd::makeGenerator(seed, 2909);
    const int third = step / 3;
    const int twoSteps = static_cast<int>(std::min<int64_t>(2 * int64_t { step }, INT_MAX));

    std::vector<NoteEvent> grooved;
    grooved.reserve(2 * events.size());
    int kept = 0;
    for (const auto& event : events)
    {
        const int64_t start = std::clamp<int64_t>(event.startSample, 0, total - 1);
        const int64_t index = std::max<int64_t>(0, std::llround(static_cast<double>(start) / exactStep));
        const double gridPosition = std::min(static_cast<double>(index) * exactStep, static_cast<double>(total - 1));
        // Events on a beat have offset 0 and stay without a draw. Those at least a third of a step
        // after it are dropped when their draw exceeds keepChance.
        if (offsetInBeat(gridPosition, exactBeat) >= third && rnd::uniform01(rng) > keepChance)
            continue;
        // Swing delays odd grid steps and also any event that follows an odd number of kept ones,
        // even one on a beat.
        const bool swung = index % 2 == 1 || kept % 2 == 1;
        const int64_t newStart = std::min<int64_t>(std::llround(gridPosition) + (swung ? swingOffset : 0), total - 1);
        const int64_t scaled = truncateSamples(static_cast<float>(std::max(event.lengthSamples, 64)) * lengthScale);
        // The end of the loop takes precedence over the minimum of 64, so a note starting close to
        // it can be shorter, down to 1 sample.
        const auto newLength = static_cast<int>(std::min(std::max<int64_t>(scaled, 64), std::max<int64_t>(1, total - newStart)));
        const int note = event.midiNote;
        const float velocity = event.velocity;
        grooved.push_back({ note, static_cast<int>(newStart), newLength, velocity });

        // The repeat two steps later begins to appear above density 0.6 and reaches a chance of
        // 0.7 at density 1, with 0.52 of the velocity.
        if (density > 0.6f && rnd::uniform01(rng) < (density - 0.6f) * 1.75f)
            grooved.push_back({ note, static_cast<int>(stepsFrom(newStart, 2.0)),
                                std::max(std::min(twoSteps, newLength / 2), 64), velocity * (density * 0.24f + 0.28f) });
        // A ghost note comes one step before its note; stepsFrom holds it at 0 when that would
        // precede the loop.
        if (ghostNotes > 0.01f && rnd::uniform01(rng) < ghostNotes * 0.55f)
            grooved.push_back({ note, static_cast<int>(stepsFrom(newStart, -1.0)),
                                std::max(std::min(step / 2, newLength / 3), 64), velocity * (ghostNotes * 0.14f + 0.2f) });
        // One octave up and one step later; limiting the note to -12..115 first keeps the result
        // within 0..127.
        if (hatPerc > 0.01f && rnd::uniform01(rng) < hatPerc * 0.45f)
            grooved.push_back({ std::clamp(note, -12, 115) + 12, static_cast<int>(stepsFrom(newStart, 1.0)),
                                std::max(step / 2, 64), velocity * (hatPerc * 0.18f + 0.16f) });
        // Counts surviving events only, not the added copies, because its parity steers the swing.
        ++kept;
    }
    // A list that was not empty never becomes empty: if all events were dropped, the first returns
    // unchanged.
    if (grooved.empty())
        grooved.push_back(events.front());
    // Ghosts were appended after the notes they precede, so the list needs sorting. Being stable,
    // the sort keeps a note ahead of its own copies when they share a start.
    std::stable_sort(grooved.begin(), grooved.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.startSample < b.startSample; });
    events = std::move(grooved);
}
} // namespace orvo
