/*
 * Builds audio whose right answers are known beforehand and scores estimates against those
 * answers. Tables of patterns, progressions and sound recipes become strokes, note scores or sox
 * effects. These are rendered by sox, fluidsynth, espeak-ng or the code itself, then mostly cut,
 * scaled to a peak and written as WAV files under a TempDir, while the plain kit one-shots point
 * straight at the kit's own files. Items that share one fluidsynth run lie on a common timeline,
 * so the start times used to write the score must be the ones used to cut the audio. File names
 * come from the labels, so labels must differ within one directory.
 */
#include "LabelledMaterial.h"

#include "model/AnalysisRecords.h"
#include "model/Records.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <stdexcept>

namespace orvo::test
{
namespace
{
// Seconds become sample positions with this one rate, and the WAV files are written with it.
// Material from a source with another rate has to be resampled first, as excerpt and writtenAt
// don't look at where a buffer came from.
constexpr int rate = 44100;
// Also room for release tails: the cuts that reach one second past a note-off still leave two
// seconds before the next item starts.
constexpr double gapSeconds = 3.0; // between the pieces of one fluidsynth run

// The kit name is the start of the soundfont's file name: "Black_Pearl" gives
// Black_Pearl_4_LV2.sf2. The same string serves as label prefix elsewhere, so it can't be
// prettified there without changing this lookup.
juce::File avlDrums(const char* kit)
{
    return juce::File("/usr/share/sounds/sf2").getChildFile(juce::String(kit) + "_4_LV2.sf2");
}

juce::File museScoreGeneral()
{
    return juce::File("/usr/share/sounds/sf3/MuseScore_General.sf3");
}

// Works outside a running test too (the benchmark builds the same material).
void runOrThrow(const std::vector<std::string>& arguments)
{
    const auto result = run(arguments);
    // A non-zero exit code becomes an exception that carries the tool's own output, so a missing
    // program or sample stops the build of the material instead of leaving a gap in it. The
    // argument list must hold at least the program name.
    if (result.exitCode != 0)
        throw std::runtime_error(arguments.front() + " failed: " + result.output);
}

juce::AudioBuffer<float> readOrThrow(const juce::File& file)
{
    auto audio = readAudioFile(file);
    // An empty buffer counts as a failed read. Later steps can therefore rely on samples being
    // there when they look for a peak or cut pieces out.
    if (audio.getNumSamples() == 0)
        throw std::runtime_error("cannot read " + file.getFullPathName().toStdString());
    return audio;
}

juce::AudioBuffer<float> excerpt(const juce::AudioBuffer<float>& audio, double start, double seconds)
{
    // Start and length are both clamped to the audio. From 10 s of audio (441000 samples), a start
    // of 9.5 s and a length of 2 s give first = 418950 and length = 22050, not 88200. A start
    // beyond the end gives a buffer with the same channels and no samples. The start must not be
    // negative.
    const int first = std::min(static_cast<int>(std::lround(start * rate)), audio.getNumSamples());
    const int length = std::min(static_cast<int>(std::lround(seconds * rate)), audio.getNumSamples() - first);
    juce::AudioBuffer<float> part(audio.getNumChannels(), std::max(length, 0));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        part.copyFrom(c, 0, audio, c, first, part.getNumSamples());
    return part;
}

// A one-shot ends where its sound has decayed 60 dB below its peak.
juce::AudioBuffer<float> withoutSilentTail(const juce::AudioBuffer<float>& audio)
{
    // A thousandth of the peak is -60 dB: a peak of 0.5 gives a floor of 0.0005. The peak is taken
    // over all channels, so a channel that still sounds keeps the tail for the others.
    const float floor = 1e-3f * audio.getMagnitude(0, audio.getNumSamples());
    int end = audio.getNumSamples();
    // The comparison is strict, so a silent buffer, whose floor is 0, keeps its whole length. The
    // bound on end leaves at least one sample of a buffer that has some.
    while (end > 1 && audio.getMagnitude(end - 1, 1) < floor)
        --end;
    // Dividing by the rate and rounding in excerpt gives back exactly end samples.
    return excerpt(audio, 0.0, static_cast<double>(end) / rate);
}

// Scales to the wanted peak and writes. The buffer is taken by value, so the gain lands on a copy
// and a caller can write the same audio at several levels, as makeQuietSources does.
juce::File writtenAt(const TempDir& where, const juce::String& name, juce::AudioBuffer<float> audio, float peakDb)
{
    const float peak = audio.getMagnitude(0, audio.getNumSamples());
    // Silence is written unscaled, since there is no peak to divide by. Otherwise a peak of 0.25
    // and a target of -1 dB give a gain of 0.891 / 0.25 = 3.56.
    if (peak > 0.0f)
        audio.applyGain(juce::Decibels::decibelsToGain(peakDb) / peak);
    // Characters that are not legal in file names are dropped and spaces become underscores. Two
    // labels that differ only in dropped characters would end up at the same path.
    const auto file = where.file(juce::File::createLegalFileName(name).replaceCharacter(' ', '_') + ".wav");
    writeFloatWav(file, audio, rate);
    return file;
}

// The common case: a peak of -1 dBFS whatever the source's level was. Material that is about level
// has to go through writtenAt or soxMade instead.
juce::File written(const TempDir& where, const juce::String& name, juce::AudioBuffer<float> audio)
{
    return writtenAt(where, name, std::move(audio), -1.0f);
}

// ------------------------------------------------------------------------------------------
// Drum loops: four instruments in sixteenth steps, one bar a pattern. Every pattern has its
// backbeat on beats 2 and 4, which is where its tempo is counted from.

struct DrumPattern
{
    const char* name;
    // Each lane is a string of sixteen characters, one a sixteenth step, with 'x' for a stroke.
    // strokesOf reads all sixteen without checking the length, so a shorter string would be read
    // past its end.
    const char* kick;
    const char* snare;
    const char* hat;
    const char* openHat;
};

// The first entry is also used by position, as the plain rock beat of plainPatterns and
// makeQuietSources. LoopPlan keeps pointers into this table, and the order decides which tempo and
// length loopPlans gives a pattern.
const DrumPattern patterns[] {
    { "rock", "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "................" },
    { "house", "x...x...x...x...", "....x.......x...", "................", "..x...x...x...x." },
    { "boom bap", "x......x..x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "................" },
    { "two-step", "x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "................" },
    { "sixteenths", "x.......x..x....", "....x.......x...", "xxxxxxxxxxxxxxxx", "................" },
};

// The values are indices: they follow the order of the lanes in strokesOf and select entries in a
// kit's sounds and gains and in the notes and velocities of playOnAvlDrums. A new order here must
// be carried through to those arrays.
enum Instrument
{
    kick,
    snare,
    closedHat,
    openHat
};

struct Stroke
{
    Instrument instrument;
    // Seconds from the start of the loop, not of the score it may be placed in.
    double time;
    bool accent; // on a beat
};

// Lists strokes by time and, at the same step, by lane. HydrogenKit::play depends on this order
// when it searches forward for the next hat.
std::vector<Stroke> strokesOf(const DrumPattern& pattern, double bpm, int bars)
{
    // A quarter of a beat: 60 / bpm / 4, so 0.125 s at 120 BPM. Times are computed from the step
    // number rather than summed up. Step 4 of the second bar is (16 + 4) * 0.125 = 2.5 s, and
    // lanes that strike together get bit-identical times.
    const double sixteenth = 15.0 / bpm;
    const char* lanes[] { pattern.kick, pattern.snare, pattern.hat, pattern.openHat };
    std::vector<Stroke> strokes;
    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < 16; ++step)
            for (int lane = 0; lane < 4; ++lane)
                if (lanes[lane][step] == 'x')
                    strokes.push_back({ static_cast<Instrument>(lane), (bar * 16 + step) * sixteenth, step % 4 == 0 });
    return strokes;
}

struct LoopPlan
{
    // Not owned: it must point at a pattern with static storage, because plans are copied and
    // returned from functions.
    const DrumPattern* pattern;
    double bpm;
    int bars;
    // Four beats a bar, so 4 bars at 120 BPM last 8 s. Both the label and the length of the audio
    // come from this.
    double seconds() const { return bars * 4 * 60.0 / bpm; }
};

// Derives the answers from the plan alone, without listening to the audio. The file stays unset
// for the caller, who needs the name made here to write it.
LabelledLoop labelOf(const LoopPlan& plan, const juce::String& kitName)
{
    LabelledLoop loop;
    // The kit's name and a space must come first, as addLoopsOfKit finds a kit's loops by that
    // prefix. Tempo and bars keep the files of one pattern apart.
    loop.name = kitName + " " + plan.pattern->name + " " + juce::String(plan.bpm) + " BPM " + juce::String(plan.bars) + " bars";
    loop.bpm = plan.bpm;
    loop.seconds = plan.seconds();
    // The loop's end is not a beat: 4 bars give 16 beats, the first at 0.
    for (int beat = 0; beat < plan.bars * 4; ++beat)
        loop.beats.push_back(beat * 60.0 / plan.bpm);
    for (const auto& stroke : strokesOf(*plan.pattern, plan.bpm, plan.bars))
        loop.hits.push_back(stroke.time);
    // Strokes at the same moment count as one hit. A bar of the rock pattern has 12 strokes (2
    // kicks, 2 snares, 8 hats) but 8 hits. Comparing doubles for equality works here because equal
    // steps have bit-identical times.
    std::sort(loop.hits.begin(), loop.hits.end());
    loop.hits.erase(std::unique(loop.hits.begin(), loop.hits.end()), loop.hits.end());
    return loop;
}

// One-shots of a hydrogen kit, converted by sox to 44.1 kHz mono and mixed at their strokes;
// a hat is damped by the next hat.
class HydrogenKit
{
public:
    // The samples and levels must come in the order of Instrument. Construction runs sox once a
    // sample and throws if one can't be converted or read, so a finished kit has its four sounds
    // in memory.
    HydrogenKit(const TempDir& where, const char* kit, std::array<const char*, 4> samples, std::array<float, 4> levels)
        : name(kit), gains(levels)
    {
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto converted = where.file(juce::String(kit) + "_" + juce::String(static_cast<int>(i)) + ".wav");
            runOrThrow({ "sox", hydrogenKitFile(kit, samples[i]).getFullPathName().toStdString(), "-r",
                         std::to_string(rate), "-c", "1", "-b", "32", "-e", "floating-point",
                         converted.getFullPathName().toStdString() });
            sounds[i] = readOrThrow(converted);
        }
    }

    juce::AudioBuffer<float> play(const LoopPlan& plan) const
    {
        const auto strokes = strokesOf(*plan.pattern, plan.bpm, plan.bars);
        // The length is that of the label, so the loop ends exactly on its last bar line. Sounds
        // that ring beyond it are cut rather than wrapped round to the start.
        juce::AudioBuffer<float> loop(1, static_cast<int>(std::lround(plan.seconds() * rate)));
        loop.clear();
        for (size_t s = 0; s < strokes.size(); ++s)
        {
            const auto& stroke = strokes[s];
            const auto& sound = sounds[static_cast<size_t>(stroke.instrument)];
            const int at = static_cast<int>(std::lround(stroke.time * rate));
            int length = std::min(sound.getNumSamples(), loop.getNumSamples() - at);
            // A hat lasts at most until the next hat stroke, open or closed. With hats on the
            // eighths at 120 BPM that is 0.25 s, or 11025 samples. Kick and snare ring on under
            // later strokes.
            if (stroke.instrument == closedHat || stroke.instrument == openHat)
                for (size_t next = s + 1; next < strokes.size(); ++next)
                    if (strokes[next].instrument == closedHat || strokes[next].instrument == openHat)
                    {
                        length = std::min(length, static_cast<int>(std::lround(strokes[next].time * rate)) - at);
                        break;
                    }
            // Strokes off the beat are played at three quarters of the level: a kick with gain 0.8
            // has 0.8 on step 0 and 0.6 on step 10 of the boom bap pattern.
            const float gain = gains[static_cast<size_t>(stroke.instrument)] * (stroke.accent ? 1.0f : 0.75f);
            // Overlapping sounds are added up and may go over 1.0. The float buffer holds that
            // without clipping, and written brings the peak down afterwards.
            loop.addFrom(0, at, sound, 0, 0, length, gain);
        }
        return loop;
    }

    juce::String name;

private:
    // Both arrays are indexed by Instrument. The sounds are mono, which is why play reads channel
    // 0 alone.
    std::array<juce::AudioBuffer<float>, 4> sounds;
    std::array<float, 4> gains;
};

// The hydrogen kits the loops are played on, at the levels of a mix.
HydrogenKit rockKit(const TempDir& where)
{
    return { where, "GMRockKit", { "Kick-Hard.wav", "Snare-Hard.wav", "HatClosed-Med.wav", "HatOpen-Med.wav" }, { 0.8f, 0.7f, 0.35f, 0.35f } };
}

HydrogenKit tr808Kit(const TempDir& where)
{
    return { where, "TR808EmulationKit", { "808_Kick_Short.flac", "808_Clap.flac", "808_Hat_Closed.flac", "808_Hat_Open.flac" }, { 0.8f, 0.6f, 0.4f, 0.35f } };
}

// The loops of one avldrums kit played by fluidsynth in one run, then cut apart.
std::vector<juce::AudioBuffer<float>> playOnAvlDrums(const TempDir& where, const char* kit, const std::vector<LoopPlan>& plans)
{
    // General MIDI percussion keys for kick, snare, closed hat and open hat, indexed by Instrument
    // like the velocities.
    constexpr int notes[] { 36, 38, 42, 46 };
    // An accent adds 12, which takes the kick to 127, the highest velocity MIDI has. Raising the
    // kick's value here would leave that range.
    constexpr int velocities[] { 115, 105, 70, 80 };
    std::vector<MidiNote> score;
    std::vector<double> starts;
    double start = 0.5;
    for (const auto& plan : plans)
    {
        // The start is noted before it moves on, since the same value is needed again to cut the
        // loop out. Two loops of 4 bars at 120 BPM start at 0.5 s and at 0.5 + 8 + 3 = 11.5 s.
        starts.push_back(start);
        for (const auto& stroke : strokesOf(*plan.pattern, plan.bpm, plan.bars))
            score.push_back({ notes[stroke.instrument], start + stroke.time, 0.1, 0,
                              velocities[stroke.instrument] + (stroke.accent ? 12 : 0) });
        start += plan.seconds() + gapSeconds;
    }
    const auto played = readOrThrow(renderNotesWithFluidsynth(where, score, rate, juce::String(kit) + "_loops", avlDrums(kit)));
    std::vector<juce::AudioBuffer<float>> loops;
    // The cut has exactly the plan's length. What rings on after the last bar falls into the gap
    // and is left out.
    for (size_t i = 0; i < plans.size(); ++i)
        loops.push_back(excerpt(played, starts[i], plans[i].seconds()));
    return loops;
}

// Tempos from 70 to 180 BPM and lengths of 1 to 8 bars, spread over the patterns and kits.
std::vector<LoopPlan> loopPlans(int kitIndex, MaterialSize size)
{
    static const double tempos[] { 72, 150, 84, 128, 174, 96, 140, 110, 78, 165, 120, 90, 160, 100, 136, 180, 70, 145, 124, 88 };
    static const int lengths[] { 4, 8, 2, 4, 8, 1, 4, 2 };
    const int perPattern = size == MaterialSize::full ? 3 : 1;
    std::vector<LoopPlan> plans;
    // Kits begin 7 places apart and plans step by 3. As 3 shares no factor with the 20 tempos or
    // the 8 lengths, the walk goes through a whole list before it repeats. Kit 0 in the small set
    // gets places 0, 3, 6, 9 and 12: 72, 128, 140, 165 and 160 BPM with 4, 4, 4, 8 and 8 bars.
    int index = kitIndex * 7;
    // The loop variable must stay a reference: its address goes into the plan, and a copy would be
    // gone by the time the plan is used.
    for (const auto& pattern : patterns)
        for (int i = 0; i < perPattern; ++i, index += 3)
            plans.push_back({ &pattern, tempos[static_cast<size_t>(index) % std::size(tempos)],
                               lengths[static_cast<size_t>(index) % std::size(lengths)] });
    return plans;
}

// ------------------------------------------------------------------------------------------
// Chord progressions

constexpr int majorScale[] { 0, 2, 4, 5, 7, 9, 11 };
constexpr int naturalMinorScale[] { 0, 2, 3, 5, 7, 8, 10 };
// The raised seventh (11 instead of 10) makes the triad on degree 4 major: 7, 11, 14 here against
// 7, 10, 14 in the natural minor.
constexpr int harmonicMinorScale[] { 0, 2, 3, 5, 7, 8, 11 };

struct Progression
{
    const char* name;
    // Points at seven semitone offsets from the tonic, the number triadNotes counts on. It has to
    // agree with the minor flag, which nothing checks against it.
    const int* scale;
    bool minor;
    std::vector<int> degrees; // 0 = the tonic's triad
};

// The three major progressions come first and the four minor ones after them.
// makeLabelledProgressions picks by these positions, so a change of order or number must be
// matched there, or a minor label could get major chords.
const Progression progressions[] {
    { "I-IV-V-I", majorScale, false, { 0, 3, 4, 0 } },
    { "I-vi-IV-V", majorScale, false, { 0, 5, 3, 4 } },
    { "I-V-vi-IV", majorScale, false, { 0, 4, 5, 3 } },
    { "i-iv-v-i natural", naturalMinorScale, true, { 0, 3, 4, 0 } },
    { "i-VI-III-VII natural", naturalMinorScale, true, { 0, 5, 2, 6 } },
    { "i-iv-V-i harmonic", harmonicMinorScale, true, { 0, 3, 4, 0 } },
    { "i-VI-iv-V harmonic", harmonicMinorScale, true, { 0, 5, 3, 4 } },
};

struct ProgramName
{
    int program;
    const char* name;
    bool sustained;
};

const ProgramName chordInstruments[] {
    { 0, "piano", false }, { 48, "strings", true }, { 19, "church organ", true },
    { 24, "nylon guitar", false }, { 16, "drawbar organ", true }, { 4, "electric piano", false },
};

// One value serves as the length of a chord, the distance between chords and the basis of the cut,
// so the chord starts in the label stay in step with the audio.
constexpr double chordSeconds = 1.0;
// Four chords played twice make eight chords, or 8 s of audio a progression.
constexpr int progressionRepeats = 2;

// The triad on a degree: the scale's notes two and four degrees up, in close position with its
// root between G3 and F#4, and the root an octave lower in the bass.
std::vector<int> triadNotes(int tonic, const int* scale, int degree)
{
    // Steps beyond the seventh note go on in the next octave: step 8 is scale[1] + 12.
    const auto noteOf = [&](int step) { return tonic + scale[step % 7] + 12 * (step / 7); };
    const int root = noteOf(degree);
    // The shift is a whole number of octaves that brings the root into 55 to 66. The second modulo
    // is needed because % keeps the sign of a negative number. For C major's degree 4 the root is
    // 7 and the shift 48, which gives 43, 55, 59, 62: a G in the bass under G, B, D.
    const int shift = 55 + ((root - 55) % 12 + 12) % 12 - root;
    return { root + shift - 12, root + shift, noteOf(degree + 2) + shift, noteOf(degree + 4) + shift };
}

// Expects the four notes of triadNotes, bass first. The bass is held for the whole chord in both
// styles and a little louder than the rest, so a broken chord still has its root under it.
void addChord(std::vector<MidiNote>& score, const std::vector<int>& notes, double start, int program, bool block)
{
    score.push_back({ notes[0], start, chordSeconds, program, 90 });
    if (block)
    {
        for (size_t i = 1; i < notes.size(); ++i)
            score.push_back({ notes[i], start, chordSeconds, program, 80 });
        return;
    }
    // Broken: root, third, fifth, third in eighths at 120 BPM.
    const int order[] { 1, 2, 3, 2 };
    // The upper notes follow each other without overlap, 0.25 s each, and together fill the
    // chord's second.
    for (int i = 0; i < 4; ++i)
        score.push_back({ notes[static_cast<size_t>(order[i])], start + i * chordSeconds / 4, chordSeconds / 4, program, 80 });
}

// ------------------------------------------------------------------------------------------
// One-shots

struct SoundfontNote
{
    int sourceClass;
    int program;
    int note;
    // How long the key is held. soundfontOneShots cuts out up to one second more for the release.
    double seconds;
    const char* name;
};

// The small set takes the entries at even positions, so inserting one in the middle changes which
// of the later ones it holds. It also shifts which notes share a fluidsynth run.
const std::vector<SoundfontNote> soundfontNotes {
    { Bass, 32, 31, 1.5, "acoustic bass G1" },   { Bass, 33, 40, 1.2, "finger bass E2" },
    { Bass, 34, 36, 1.0, "pick bass C2" },       { Bass, 35, 43, 1.5, "fretless bass G2" },
    { Bass, 38, 33, 1.0, "synth bass A1" },      { Bass, 39, 38, 1.2, "synth bass D2" },
    { Bass, 36, 28, 0.8, "slap bass E1" },       { Bass, 87, 45, 1.5, "bass and lead A2" },
    { LeadMelodic, 0, 72, 1.5, "piano C5" },     { LeadMelodic, 4, 67, 1.2, "electric piano G4" },
    { LeadMelodic, 11, 76, 1.5, "vibraphone E5" }, { LeadMelodic, 12, 72, 0.8, "marimba C5" },
    { LeadMelodic, 24, 64, 1.5, "guitar E4" },   { LeadMelodic, 40, 69, 1.5, "violin A4" },
    { LeadMelodic, 56, 70, 1.2, "trumpet A#4" }, { LeadMelodic, 71, 62, 1.2, "clarinet D4" },
    { LeadMelodic, 73, 79, 1.2, "flute G5" },    { LeadMelodic, 80, 72, 1.0, "square lead C5" },
    { LeadMelodic, 81, 64, 1.0, "saw lead E4" }, { LeadMelodic, 61, 65, 1.2, "brass F4" },
    { Vocal, 52, 57, 2.0, "choir aahs A3" },     { Vocal, 52, 64, 2.0, "choir aahs E4" },
    { Vocal, 53, 60, 2.0, "voice oohs C4" },     { Vocal, 53, 69, 1.5, "voice oohs A4" },
    { Vocal, 54, 62, 2.0, "synth voice D4" },    { Vocal, 85, 67, 1.5, "voice lead G4" },
    { ImpactClass, 116, 36, 2.5, "taiko drum" }, { ImpactClass, 55, 48, 1.5, "orchestra hit C3" },
    { ImpactClass, 47, 41, 2.5, "timpani F2" },  { ImpactClass, 127, 60, 1.5, "gunshot" },
    { AmbienceClass, 122, 60, 8.0, "seashore" }, { AmbienceClass, 96, 48, 8.0, "rain" },
    { AmbienceClass, 99, 52, 8.0, "atmosphere pad" }, { AmbienceClass, 95, 45, 8.0, "sweep pad" },
    { NoiseTexture, 121, 60, 2.0, "breath noise" }, { NoiseTexture, 126, 60, 2.5, "applause" },
    { NoiseTexture, 125, 60, 2.5, "helicopter" },
    // Notes in the middle of the keyboard, where a piano's hammer or a bow's scrape can pass
    // for a drum or a voice.
    { LeadMelodic, 0, 62, 1.2, "piano D4" },     { LeadMelodic, 40, 62, 1.5, "violin D4" },
    { LeadMelodic, 40, 76, 1.2, "violin E5" },   { LeadMelodic, 56, 65, 1.2, "trumpet F4" },
    { LeadMelodic, 56, 72, 1.0, "trumpet C5" },  { LeadMelodic, 73, 72, 1.2, "flute C5" },
    { LeadMelodic, 73, 84, 1.0, "flute C6" },    { LeadMelodic, 68, 67, 1.2, "oboe G4" },
};

// Decides whether the played note becomes part of the label. A drum, noise or ambience program
// needs a key to sound too, but that key number is no answer to a question about pitch.
bool hasPitch(int sourceClass)
{
    return sourceClass == Bass || sourceClass == LeadMelodic || sourceClass == Vocal;
}

struct SoxSound
{
    int sourceClass;
    const char* name;
    // One string an argument, as the command is built from a list of strings: a recipe can't put
    // several words into one of them.
    std::vector<std::string> effects; // after "sox -n OUT"
};

// The durations are written out in each recipe and must agree among its effects. In "sub boom"
// both synths last 2.5 s, the sine falls from 90 to 30 Hz, and the fade rises in 2 ms and then
// falls over 2.45 s, so the sound decays almost from its start.
const std::vector<SoxSound> soxSounds {
    { NoiseTexture, "white noise", { "synth", "2", "whitenoise" } },
    { NoiseTexture, "pink noise band", { "synth", "3", "pinknoise", "band", "3000", "2000" } },
    { NoiseTexture, "pulsing pink noise", { "synth", "3", "pinknoise", "tremolo", "8", "60" } },
    { NoiseTexture, "hiss", { "synth", "1.5", "whitenoise", "highpass", "4000" } },
    { NoiseTexture, "noise swell", { "synth", "2.5", "pinknoise", "fade", "t", "2", "2.5", "0.3" } },
    { ImpactClass, "sub boom", { "synth", "2.5", "brownnoise", "synth", "2.5", "sine", "mix", "90:30", "fade", "l", "0.002", "2.5", "2.45", "reverb", "40" } },
    { ImpactClass, "noise hit", { "synth", "2", "pinknoise", "synth", "2", "sine", "mix", "120:40", "fade", "l", "0.001", "2", "1.95", "reverb", "70" } },
    { ImpactClass, "metal hit", { "synth", "2.5", "square", "220:110", "synth", "2.5", "whitenoise", "mix", "lowpass", "3000", "fade", "l", "0.001", "2.5", "2.45", "reverb", "60" } },
    { AmbienceClass, "dark drone", { "synth", "8", "brownnoise", "lowpass", "400", "tremolo", "0.2", "30", "reverb", "80" } },
    { AmbienceClass, "wind", { "synth", "8", "pinknoise", "band", "800", "600", "tremolo", "0.15", "50", "reverb", "70" } },
    { AmbienceClass, "drone and air", { "synth", "8", "pinknoise", "synth", "8", "sine", "mix", "110", "synth", "8", "sine", "mix", "165", "lowpass", "800", "tremolo", "0.2", "40", "reverb", "80" } },
    { AmbienceClass, "room tone", { "synth", "10", "brownnoise", "lowpass", "1200", "synth", "10", "sine", "mix", "55", "reverb", "50" } },
};

// Drums as a synthesiser makes them: noise bursts and falling sines.
const std::vector<SoxSound> soxDrumHits {
    { SnareClap, "noise snare", { "synth", "0.18", "whitenoise", "fade", "q", "0.001", "0.18", "0.17" } },
    { SnareClap, "noise snare, straight fade", { "synth", "0.18", "whitenoise", "fade", "t", "0", "0.18", "0.175" } },
    { SnareClap, "band noise snare", { "synth", "0.2", "whitenoise", "band", "1500", "1000", "fade", "q", "0.002", "0.2", "0.19" } },
    { SnareClap, "snare with a body", { "synth", "0.22", "whitenoise", "synth", "0.22", "sine", "mix", "190", "fade", "q", "0.001", "0.22", "0.21" } },
    { HatCymbal, "noise tick", { "synth", "0.04", "whitenoise", "highpass", "5000", "fade", "q", "0", "0.04", "0.035" } },
    { HatCymbal, "short noise hat", { "synth", "0.08", "whitenoise", "highpass", "7000", "fade", "q", "0.001", "0.08", "0.07" } },
    { HatCymbal, "open noise hat", { "synth", "0.5", "whitenoise", "highpass", "6000", "fade", "q", "0.001", "0.5", "0.45" } },
    { Kick, "sine kick", { "synth", "0.35", "sine", "150:45", "fade", "q", "0.002", "0.35", "0.33" } },
    { Kick, "short sine kick", { "synth", "0.2", "sine", "120:50", "fade", "q", "0.001", "0.2", "0.19" } },
    { Kick, "sub kick", { "synth", "0.5", "sine", "80:40", "fade", "q", "0.002", "0.5", "0.48" } },
};

// Kept aside: recipes of the same kinds with other settings, never looked at while choosing the rules.
const std::vector<SoxSound> keptAsideSoxSounds {
    { NoiseTexture, "band noise with slow tremolo", { "synth", "3", "whitenoise", "band", "6000", "3000", "tremolo", "3", "40" } },
    { NoiseTexture, "brown noise bed", { "synth", "3", "brownnoise", "highpass", "200" } },
    { ImpactClass, "low thud", { "synth", "2", "brownnoise", "synth", "2", "sine", "mix", "60:35", "fade", "q", "0.001", "2", "1.9", "reverb", "50" } },
    { AmbienceClass, "airy pad", { "synth", "8", "pinknoise", "lowpass", "2000", "synth", "8", "sine", "mix", "220", "tremolo", "0.1", "40", "reverb", "90" } },
    { AmbienceClass, "low hum room", { "synth", "9", "brownnoise", "lowpass", "600", "synth", "9", "sine", "mix", "50", "reverb", "60" } },
    { SnareClap, "pink noise snare", { "synth", "0.15", "pinknoise", "fade", "q", "0.001", "0.15", "0.14" } },
    { SnareClap, "snare of tone and noise", { "synth", "0.25", "whitenoise", "lowpass", "8000", "synth", "0.25", "sine", "mix", "220", "fade", "q", "0.001", "0.25", "0.23" } },
    { HatCymbal, "closed noise hat", { "synth", "0.06", "whitenoise", "highpass", "6000", "fade", "q", "0", "0.06", "0.05" } },
    { Kick, "slow sine kick", { "synth", "0.4", "sine", "100:40", "fade", "q", "0.003", "0.4", "0.38" } },
};

// Vocals as sample packs hold them besides sung vowels: short spoken phrases.
struct SpokenPhrase
{
    // Passed to espeak-ng as it stands; the part after the plus sign selects a variant of the
    // language's voice. It is part of the label as well.
    const char* voice;
    const char* text;
};

const std::vector<SpokenPhrase> spokenPhrases {
    { "en", "yeah, come on" }, { "en+f3", "let's go" },        { "en+m3", "one two three four" },
    { "de+f2", "hallo zusammen" }, { "en+f4", "oh baby" },     { "fr+m1", "bonjour" },
};

// No voice and no text is shared with the list above, so a rule fitted to those phrases meets new
// material here.
const std::vector<SpokenPhrase> keptAsidePhrases {
    { "en-us", "check it out" }, { "es", "vamos ya" },     { "it+m2", "andiamo" },
    { "en+f1", "put your hands up" }, { "nl", "goedemorgen" },
};

struct KitSample
{
    int sourceClass;
    const char* kit;
    const char* file;
};

// One table for the tuned and the kept-aside kits; kitOneShots separates them by the kit's name. A
// name spelled differently in a group's list would match nothing and leave that group without
// these one-shots, with no error.
const std::vector<KitSample> kitSamples {
    { Kick, "GMRockKit", "Kick-Hard.wav" },           { Kick, "GMRockKit", "Kick-Soft.wav" },
    { Kick, "TR808EmulationKit", "808_Kick_Short.flac" },
    { SnareClap, "GMRockKit", "Snare-Hard.wav" },     { SnareClap, "GMRockKit", "SnareRimshot-Med.wav" },
    { SnareClap, "GMRockKit", "HandClap.wav" },       { SnareClap, "TR808EmulationKit", "808_Clap.flac" },
    { SnareClap, "TR808EmulationKit", "808_Snare_1.flac" },
    { HatCymbal, "GMRockKit", "HatClosed-Hard.wav" }, { HatCymbal, "GMRockKit", "HatOpen-Med.wav" },
    { HatCymbal, "GMRockKit", "HatPedal-Hard.wav" },  { HatCymbal, "GMRockKit", "Crash-Hard.wav" },
    { HatCymbal, "GMRockKit", "Ride-Med.wav" },       { HatCymbal, "GMRockKit", "Splash-Hard.wav" },
    { HatCymbal, "TR808EmulationKit", "808_Hat_Closed.flac" },
    { HatCymbal, "TR808EmulationKit", "808_Hat_Open.flac" }, { HatCymbal, "TR808EmulationKit", "808_Cymbal.flac" },
    // Kept aside: kits of hydrogen-drumkits that the rules were never chosen on.
    { Kick, "ElectricEmpireKit", "EE_Kick_Hard_1.flac" },   { Kick, "ElectricEmpireKit", "EE_Kick_Low_1.flac" },
    { SnareClap, "ElectricEmpireKit", "EE_Snare_1.flac" },  { SnareClap, "ElectricEmpireKit", "EE_Snare_2.flac" },
    { SnareClap, "ElectricEmpireKit", "EE_Clap.flac" },     { HatCymbal, "ElectricEmpireKit", "EE_Hat_Cl_Dirty.flac" },
    { HatCymbal, "ElectricEmpireKit", "EE_Hat_Op_Dirty.flac" }, { HatCymbal, "ElectricEmpireKit", "EE_Hat_Ring_1.flac" },
    { Kick, "ColomboAcousticDrumkit", "bassdrum-4mics-br-stereo-normal3.flac" },
    { SnareClap, "ColomboAcousticDrumkit", "snare-opaque-normal-mic-normal_shot2.flac" },
    { SnareClap, "ColomboAcousticDrumkit", "snare-opaque-normal-mic-rimshot2.flac" },
    { HatCymbal, "ColomboAcousticDrumkit", "hihat-closed-1.flac" }, { HatCymbal, "ColomboAcousticDrumkit", "hihat-open-1.flac" },
    { HatCymbal, "ColomboAcousticDrumkit", "crash16i__crash1.flac" }, { HatCymbal, "ColomboAcousticDrumkit", "crash20i__ride4.flac" },
    { Kick, "Millo_MultiLayered3", "bd_01.flac" },          { SnareClap, "Millo_MultiLayered3", "sd_01.flac" },
    { SnareClap, "Millo_MultiLayered3", "rs_01.flac" },     { HatCymbal, "Millo_MultiLayered3", "hh_01.flac" },
    { HatCymbal, "Millo_MultiLayered3", "ho_01.flac" },     { HatCymbal, "Millo_MultiLayered3", "cc_01.flac" },
    { HatCymbal, "Millo_MultiLayered3", "rc_01.flac" },
};

// The kept-aside kits' loops: kick, snare, closed and open hat, with their levels.
struct LoopKit
{
    const char* kit;
    std::array<const char*, 4> loopSamples;
    std::array<float, 4> levels;
};

// Each kit also needs its rows in kitSamples under the same name. The position here sets the kit's
// index in loopPlans and with it the tempos of its loops.
const LoopKit keptAsideKits[] {
    { "ElectricEmpireKit", { "EE_Kick_Hard_1.flac", "EE_Snare_1.flac", "EE_Hat_Cl_Dirty.flac", "EE_Hat_Op_Dirty.flac" }, { 0.8f, 0.6f, 0.4f, 0.35f } },
    { "ColomboAcousticDrumkit", { "bassdrum-4mics-br-stereo-normal3.flac", "snare-opaque-normal-mic-normal_shot2.flac", "hihat-closed-1.flac", "hihat-open-1.flac" }, { 0.8f, 0.7f, 0.35f, 0.35f } },
    { "Millo_MultiLayered3", { "bd_01.flac", "sd_01.flac", "hh_01.flac", "ho_01.flac" }, { 0.8f, 0.7f, 0.35f, 0.35f } },
};

struct AvlHit
{
    int sourceClass;
    int note;
    // How much audio to cut out, not how long the key is held: the note itself lasts 0.1 s and the
    // drum rings on.
    double seconds;
    const char* name;
};

// The small set deals these out by position between the two avldrums kits, so neighbours in the
// list go to different kits.
const AvlHit avlHits[] {
    { Kick, 36, 1.0, "kick" },       { SnareClap, 38, 1.0, "snare" }, { SnareClap, 40, 1.0, "snare rim" },
    { HatCymbal, 42, 0.6, "closed hat" }, { HatCymbal, 46, 1.5, "open hat" }, { HatCymbal, 49, 3.0, "crash" },
    { HatCymbal, 51, 2.0, "ride" },
};

// Every other entry of a list for the small set, all of them for the full one.
template <typename T>
std::vector<T> chosen(const std::vector<T>& all, MaterialSize size)
{
    // Five entries give three in the small set, those at 0, 2 and 4. An empty list stays empty.
    if (size == MaterialSize::full)
        return all;
    std::vector<T> some;
    for (size_t i = 0; i < all.size(); i += 2)
        some.push_back(all[i]);
    return some;
}
} // namespace

// Four kits of five patterns: 20 loops in the small set and 60 in the full one. The kit index runs
// on from the hydrogen kits to the avldrums kits, so the kits get different stretches of the tempo
// list.
std::vector<LabelledLoop> makeLabelledLoops(const TempDir& where, MaterialSize size)
{
    std::vector<LabelledLoop> loops;
    const HydrogenKit hydrogenKits[] { rockKit(where), tr808Kit(where) };
    int kitIndex = 0;
    for (const auto& kit : hydrogenKits)
    {
        for (const auto& plan : loopPlans(kitIndex++, size))
        {
            auto loop = labelOf(plan, kit.name);
            loop.file = written(where, loop.name, kit.play(plan));
            loops.push_back(std::move(loop));
        }
    }
    for (const char* kit : { "Black_Pearl", "Red_Zeppelin" })
    {
        const auto plans = loopPlans(kitIndex++, size);
        const auto played = playOnAvlDrums(where, kit, plans);
        // Plans, rendered loops and labels belong together by index alone, so nothing may be
        // filtered between rendering and labelling.
        for (size_t i = 0; i < plans.size(); ++i)
        {
            auto loop = labelOf(plans[i], kit);
            loop.file = written(where, loop.name, played[i]);
            loops.push_back(std::move(loop));
        }
    }
    return loops;
}

// ------------------------------------------------------------------------------------------
// Readings whose answer is plain

namespace
{
const DrumPattern plainSixteenths { "plain sixteenths", "x.......x.......", "....x.......x...", "xxxxxxxxxxxxxxxx",
                                    "................" };

// The rock pattern is the plain beat with hats on the eighths.
const DrumPattern* const plainPatterns[] { &patterns[0], &plainSixteenths };

// Every tempo from 70 to 180 BPM in steps of 5 with both hat patterns, each 1, 2, 4 and 8 bars
// long. The small set takes two of each kit: a slow one and one whose beat is not a whole number
// of analysis frames while three beats nearly are, which used to read as its third.
std::vector<LoopPlan> plainBeatPlans(int kitIndex, MaterialSize size)
{
    if (size == MaterialSize::small)
    {
        const LoopPlan some[][2] { { { plainPatterns[0], 85.0, 4 }, { plainPatterns[1], 160.0, 2 } },
                                   { { plainPatterns[1], 85.0, 8 }, { plainPatterns[1], 160.0, 8 } },
                                   { { plainPatterns[0], 85.0, 8 }, { plainPatterns[1], 165.0, 4 } } };
        // The index follows the order in makePlainBeats: the two hydrogen kits, then the avldrums
        // kit.
        const auto& two = some[kitIndex % 3];
        return { two[0], two[1] };
    }
    std::vector<LoopPlan> plans;
    // 23 tempos, 2 patterns and 4 lengths make 184 loops a kit in the full set.
    for (int bpm = 70; bpm <= 180; bpm += 5)
        for (const auto* pattern : plainPatterns)
            for (const int bars : { 1, 2, 4, 8 })
                plans.push_back({ pattern, static_cast<double>(bpm), bars });
    return plans;
}

// The amplitude of harmonic h of a band-limited waveform relative to its fundamental; 0 where it
// has none.
double harmonicAmplitude(Waveform shape, int h)
{
    // h counts from 1, the fundamental. The triangle's odd harmonics change sign in turn: 1, -1/9,
    // 1/25. Without the signs the levels would be right but the wave would not be a triangle.
    switch (shape)
    {
        case Waveform::saw:
            return 1.0 / h;
        case Waveform::square:
            return h % 2 == 1 ? 1.0 / h : 0.0;
        case Waveform::triangle:
            return h % 2 == 1 ? ((h / 2) % 2 == 0 ? 1.0 : -1.0) / (h * h) : 0.0;
    }
    return 0.0;
}

const char* waveformName(Waveform shape)
{
    return shape == Waveform::saw ? "saw" : shape == Waveform::square ? "square" : "triangle";
}

struct SoundfontInstrument
{
    const char* name;
    int program;
    bool museScore; // else FluidR3
};

// Each entry gets its own fluidsynth run. The same instruments appear on both soundfonts, so a
// comparison between the two is like for like.
const SoundfontInstrument noteInstruments[] {
    { "piano", 0, false }, { "organ", 16, false }, { "bass", 33, false },
    { "piano", 0, true },  { "organ", 16, true },  { "bass", 33, true },
};

constexpr int lowestNote = 36, highestNote = 84; // C2 .. C6

// The small set: the notes a producer reported and a few around them.
bool inSmallNoteSet(int midiNote)
{
    return midiNote == 48 || midiNote == 57 || midiNote == 64;
}

// A note's name with its MIDI number: file names lose the sharp, and C#3 must not overwrite C3.
juce::String noteLabel(int midiNote)
{
    return noteNameWithOctave(midiNote) + " (" + juce::String(midiNote) + ")";
}

// Writes sox's output as it comes, without scaling it to a peak. The quiet sources need that, as
// their level is what they are about. With -R the noise is the same from run to run.
juce::File soxMade(const TempDir& where, const juce::String& name, std::vector<std::string> effects, const char* bits = "32")
{
    const auto file = where.file(juce::File::createLegalFileName(name).replaceCharacter(' ', '_') + ".wav");
    std::vector<std::string> command { "sox", "-R", "-n", "-r", std::to_string(rate), "-c", "1", "-b", bits };
    // The float encoding goes with 32 bits. At 16 bits the file keeps integer samples, and dither
    // at the size of their smallest step needs that.
    if (std::string(bits) == "32")
        command.insert(command.end(), { "-e", "floating-point" });
    command.push_back(file.getFullPathName().toStdString());
    command.insert(command.end(), effects.begin(), effects.end());
    runOrThrow(command);
    return file;
}
} // namespace

juce::AudioBuffer<float> bandLimitedNote(Waveform shape, int midiNote, double seconds)
{
    // Equal temperament from A4 = 440 Hz at note 69: note 57 is an octave lower, 220 Hz.
    const double f0 = 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
    juce::AudioBuffer<float> note(1, static_cast<int>(std::lround(seconds * rate)));
    std::vector<double> sum(static_cast<size_t>(note.getNumSamples()), 0.0);
    // Harmonics stop at 16 kHz, well below half the sample rate, so nothing folds back into the
    // audible range. Note 36 at 65.4 Hz gets harmonics up to 244, note 84 at 1046.5 Hz up to 15.
    for (int h = 1; h * f0 <= 16000.0; ++h)
    {
        const double amplitude = harmonicAmplitude(shape, h);
        // Square and triangle have no even harmonics; skipping them saves a pass over the whole
        // note for each.
        if (amplitude == 0.0)
            continue;
        // A rotating phasor instead of a sine per sample, set anew every second so that its
        // rounding does not build up.
        const double step = 2.0 * juce::MathConstants<double>::pi * h * f0 / rate;
        for (size_t i = 0; i < sum.size(); i += static_cast<size_t>(rate))
        {
            // (re, im) is the cosine and sine of the harmonic's phase at sample i, and (c, s)
            // turns it on by one sample. The sum takes the sine part, so the harmonics start
            // together at phase zero.
            double re = std::cos(step * static_cast<double>(i)), im = std::sin(step * static_cast<double>(i));
            const double c = std::cos(step), s = std::sin(step);
            for (size_t j = i; j < std::min(sum.size(), i + static_cast<size_t>(rate)); ++j)
            {
                sum[j] += amplitude * im;
                // The new real part waits in a variable because the next line still needs the old
                // one.
                const double next = re * c - im * s;
                im = re * s + im * c;
                re = next;
            }
        }
    }
    // The sum of harmonics has no fixed height, so it is measured and the note is scaled to a peak
    // of 0.5 before the envelope. This needs at least the fundamental to lie under the 16 kHz
    // limit, which holds up to MIDI's top note 127 at about 12.5 kHz.
    double peak = 0.0;
    for (const double v : sum)
        peak = std::max(peak, std::abs(v));
    const double attack = 0.01 * rate, release = 0.05 * rate;
    for (size_t i = 0; i < sum.size(); ++i)
    {
        // The smallest of the three wins: a rise over 441 samples, 1, and a fall over the last
        // 2205. The first and the last sample are exactly 0, so the note begins and ends without a
        // click. In a very short note the two ramps meet below 1.
        const double envelope = std::min({ 1.0, static_cast<double>(i) / attack, static_cast<double>(sum.size() - 1 - i) / release });
        note.setSample(0, static_cast<int>(i), static_cast<float>(0.5 * envelope * sum[i] / peak));
    }
    return note;
}

// Three waveforms and six soundfont instruments, with 49 notes each in the full set (441 files)
// and 3 each in the small one (27 files).
std::vector<LabelledNote> makeSingleNotes(const TempDir& where, MaterialSize size)
{
    const auto wanted = [size](int midiNote) { return size == MaterialSize::full || inSmallNoteSet(midiNote); };
    std::vector<LabelledNote> notes;
    for (const auto shape : { Waveform::saw, Waveform::square, Waveform::triangle })
        for (int midiNote = lowestNote; midiNote <= highestNote; ++midiNote)
            if (wanted(midiNote))
            {
                const juce::String name = juce::String(waveformName(shape)) + " " + noteLabel(midiNote);
                notes.push_back({ name, written(where, name, bandLimitedNote(shape, midiNote, 2.0)), waveformName(shape), midiNote });
            }

    constexpr double held = 1.5, release = 1.0;
    for (const auto& instrument : noteInstruments)
    {
        std::vector<MidiNote> score;
        std::vector<int> played;
        for (int midiNote = lowestNote; midiNote <= highestNote; ++midiNote)
            if (wanted(midiNote))
            {
                // The start depends on how many notes were taken, not on the note number, so
                // skipped notes leave no holes. Notes begin 4.5 s apart, at 0.5, 5.0 and 9.5 s for
                // the small set.
                score.push_back({ midiNote, 0.5 + static_cast<double>(played.size()) * (held + gapSeconds), held, instrument.program, 100 });
                played.push_back(midiNote);
            }
        const juce::String soundfont = instrument.museScore ? "MuseScore" : "FluidR3";
        // The soundfont is part of the run's name because both soundfonts have a piano, an organ
        // and a bass.
        const auto audio = readOrThrow(renderNotesWithFluidsynth(where, score, rate, soundfont + "_" + instrument.name,
                                                                 instrument.museScore ? museScoreGeneral() : generalMidiSoundfont()));
        for (size_t i = 0; i < played.size(); ++i)
        {
            const auto name = soundfont + " " + instrument.name + " " + noteLabel(played[i]);
            // Cuts at the start kept in the score itself, which runs parallel to played. The 2.5 s
            // taken cover the held note and one second of release; a sound that dies earlier is
            // shortened by withoutSilentTail.
            const auto note = withoutSilentTail(excerpt(audio, score[i].start, held + release));
            notes.push_back({ name, written(where, name, note), soundfont + " " + instrument.name, played[i] });
        }
    }
    return notes;
}

std::vector<LabelledLoop> makePlainBeats(const TempDir& where, MaterialSize size)
{
    std::vector<LabelledLoop> loops;
    const HydrogenKit hydrogenKits[] { rockKit(where), tr808Kit(where) };
    int kitIndex = 0;
    for (const auto& kit : hydrogenKits)
        for (const auto& plan : plainBeatPlans(kitIndex++, size))
        {
            auto loop = labelOf(plan, kit.name);
            loop.file = written(where, loop.name, kit.play(plan));
            loops.push_back(std::move(loop));
        }
    // The index is 2 here, after the two hydrogen kits, which selects the third pair of the small
    // set.
    const auto plans = plainBeatPlans(kitIndex, size);
    const auto played = playOnAvlDrums(where, "Black_Pearl", plans);
    for (size_t i = 0; i < plans.size(); ++i)
    {
        auto loop = labelOf(plans[i], "Black_Pearl");
        loop.file = written(where, loop.name, played[i]);
        loops.push_back(std::move(loop));
    }
    return loops;
}

std::vector<LabelledQuietSource> makeQuietSources(const TempDir& where)
{
    // A 16-bit file of digital silence dithered by sox: one least significant bit, -90 dBFS.
    std::vector<LabelledQuietSource> sources {
        { "dither only", soxMade(where, "dither only", { "synth", "5", "sine", "1000", "vol", "0", "dither" }, "16"), false },
        { "pink noise at -80 dBFS", soxMade(where, "pink noise at -80 dBFS", { "synth", "5", "pinknoise", "gain", "-n", "-80" }), false },
        { "pink noise at -62 dBFS", soxMade(where, "pink noise at -62 dBFS", { "synth", "5", "pinknoise", "gain", "-n", "-62" }), false },
    };
    const auto kit = rockKit(where);
    constexpr double beatBpm = 100.0;
    constexpr int sawNote = 57;
    const auto beat = kit.play({ &patterns[0], beatBpm, 4 });
    const auto saw = bandLimitedNote(Waveform::saw, sawNote, 2.0);
    // The entries hold references, so no audio is copied here and an entry can be told apart by
    // the address of its buffer. The buffers have to outlive the table.
    const struct
    {
        const char* name;
        const juce::AudioBuffer<float>& audio;
        float peakDb;
    } scaled[] {
        { "saw A3 at -70 dBFS", saw, -70.0f },   { "rock beat at -65 dBFS", beat, -65.0f },
        { "rock beat at -40 dBFS", beat, -40.0f }, { "saw A3 at -50 dBFS", saw, -50.0f },
    };
    for (const auto& s : scaled)
    {
        // The line between audible and not is drawn at -60 dBFS: the saw at -70 and the beat at
        // -65 lie under it, the beat at -40 and the saw at -50 above. Comparing addresses tells a
        // beat from a saw without another field.
        const bool audible = s.peakDb > -60.0f, isBeat = &s.audio == &beat;
        // A source below the line has no tempo (0) and no pitch class (-1) as its right answer.
        // Above it the beat has its 100 BPM and no pitch, and the saw has 57 % 12 = 9, an A, and
        // no tempo.
        sources.push_back({ s.name, writtenAt(where, s.name, s.audio, s.peakDb), audible,
                            audible && isBeat ? beatBpm : 0.0, audible && !isBeat ? sawNote % 12 : -1 });
    }
    return sources;
}

// Puts the progressions on one timeline, renders them in a single fluidsynth run and cuts them
// apart. The full set has 12 keys, 2 modes and 2 styles, 48 in all; the small set has 12.
std::vector<LabelledProgression> makeLabelledProgressions(const TempDir& where, MaterialSize size)
{
    // Every key, block and broken; the small set takes each key once, major and minor and
    // block and broken by turns.
    std::vector<LabelledProgression> labelled;
    std::vector<MidiNote> score;
    std::vector<double> starts;
    double start = 0.5;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const bool minor : { false, true })
            for (const bool block : { true, false })
            {
                // Odd tonics are minor, and the style changes every two tonics: C major block, C#
                // minor block, D major broken, D# minor broken, then E major block again.
                if (size == MaterialSize::small && (minor != (tonic % 2 == 1) || block != ((tonic / 2) % 2 == 0)))
                    continue;
                // The small set takes minor for odd tonics alone, where tonic % 4 would give just
                // 1 and 3. Adding tonic / 4 gives 1, 3, 2, 0, 3, 1 and so reaches all four minor
                // progressions. Neighbouring tonics of one mode get different progressions, so
                // their file names differ even where a sharp is dropped.
                const auto& progression = progressions[minor ? 3 + (tonic + tonic / 4) % 4 : tonic % 3];
                // The offsets 0, 1, 3 and 4 give the four versions of a key four different
                // instruments. In the small set each of the six instruments comes up twice.
                const auto& instrument = chordInstruments[static_cast<size_t>(tonic + (minor ? 3 : 0) + (block ? 0 : 1))
                                                          % std::size(chordInstruments)];
                LabelledProgression p;
                // Takes from keyName just the part before the first space and writes the mode
                // itself, in a short form.
                p.name = keyName({ tonic, minor, 1.0f }).upToFirstOccurrenceOf(" ", false, false) + (minor ? " min " : " maj ") + progression.name
                         + (block ? ", block, " : ", broken, ") + instrument.name;
                p.tonic = tonic;
                p.minor = minor;
                p.blockChords = block;
                p.instrument = instrument.name;
                p.sustained = instrument.sustained;
                for (int repeat = 0; repeat < progressionRepeats; ++repeat)
                    for (const int degree : progression.degrees)
                    {
                        // Counted from the start of the cut piece, which is what the label needs;
                        // the score adds the progression's place on the timeline. With chords of
                        // one second they are 0, 1, 2 and so on up to 7.
                        const double at = static_cast<double>(p.chordStarts.size()) * chordSeconds;
                        p.chordStarts.push_back(at);
                        addChord(score, triadNotes(tonic, progression.scale, degree), start + at, instrument.program, block);
                    }
                // Must come before start moves on by 8 + 3 = 11 s, and once for each label, as the
                // cutting loop pairs the two lists by index.
                starts.push_back(start);
                start += static_cast<double>(p.chordStarts.size()) * chordSeconds + gapSeconds;
                labelled.push_back(std::move(p));
            }
    const auto played = readOrThrow(renderNotesWithFluidsynth(where, score, rate, "progressions", museScoreGeneral()));
    for (size_t i = 0; i < labelled.size(); ++i)
    {
        // The cut ends with the last chord's second, so its release is not part of the file.
        const double seconds = static_cast<double>(labelled[i].chordStarts.size()) * chordSeconds;
        labelled[i].file = written(where, labelled[i].name, excerpt(played, starts[i], seconds));
    }
    return labelled;
}

namespace
{
// The one-shots keep the kit's own files: nothing is converted, trimmed or scaled, so their
// levels, rates and channels are those of the kit. That is why no directory is passed in.
std::vector<LabelledOneShot> kitOneShots(const char* kit, MaterialSize size)
{
    std::vector<KitSample> ofKit;
    std::copy_if(kitSamples.begin(), kitSamples.end(), std::back_inserter(ofKit),
                 [&](const KitSample& sample) { return juce::String(sample.kit) == kit; });
    std::vector<LabelledOneShot> shots;
    // Thinned out after the kit is picked, so the halving starts anew with each kit: the 11
    // samples of GMRockKit give 6 in the small set.
    for (const auto& sample : chosen(ofKit, size))
        shots.push_back({ juce::String(sample.kit) + " " + sample.file, hydrogenKitFile(sample.kit, sample.file), sample.sourceClass });
    return shots;
}

// Renders the whole list of hits in both sizes and chooses afterwards, so the timeline is the same
// whatever is kept.
std::vector<LabelledOneShot> avlDrumOneShots(const TempDir& where, const char* kit, MaterialSize size)
{
    std::vector<MidiNote> score;
    double start = 0.5;
    for (const auto& hit : avlHits)
    {
        score.push_back({ hit.note, start, 0.1, 0, 110 });
        start += hit.seconds + gapSeconds;
    }
    const auto played = readOrThrow(renderNotesWithFluidsynth(where, score, rate, juce::String(kit) + "_hits", avlDrums(kit)));
    std::vector<LabelledOneShot> shots;
    start = 0.5;
    for (size_t i = 0; i < std::size(avlHits); ++i)
    {
        const auto& hit = avlHits[i];
        // In the small set the kit whose name begins with B takes positions 0, 2, 4 and 6 and the
        // other takes 1, 3 and 5. Together they cover the seven hits once.
        if (size == MaterialSize::full || (i + (kit[0] == 'B' ? 0 : 1)) % 2 == 0)
        {
            const auto name = juce::String(kit) + " " + hit.name;
            shots.push_back({ name, written(where, name, withoutSilentTail(excerpt(played, start, hit.seconds))), hit.sourceClass });
        }
        // Moves on for skipped hits too, repeating the steps that built the score. Inside the
        // condition it would make later cuts land on the wrong drum.
        start += hit.seconds + gapSeconds;
    }
    return shots;
}

// Every soundfont plays the same notes; the label tells their files apart.
std::vector<LabelledOneShot> soundfontOneShots(const TempDir& where, const juce::File& soundfont, const juce::String& label,
                                               MaterialSize size)
{
    // One fluidsynth run plays at most 15 programs, one a channel.
    const auto notes = chosen(soundfontNotes, size);
    // Fourteen notes can't need more than 14 programs, so a run stays within the limit whatever
    // the table holds. The 45 notes of the full set take four runs, the last with 3 notes.
    constexpr size_t notesARun = 14;
    std::vector<LabelledOneShot> shots;
    for (size_t first = 0; first < notes.size(); first += notesARun)
    {
        const size_t end = std::min(notes.size(), first + notesARun);
        std::vector<MidiNote> score;
        std::vector<double> starts;
        double start = 0.5;
        for (size_t i = first; i < end; ++i)
        {
            starts.push_back(start);
            score.push_back({ notes[i].note, start, notes[i].seconds, notes[i].program, 100 });
            start += notes[i].seconds + gapSeconds;
        }
        // The index of the run's first note goes into its name, so the runs of one soundfont don't
        // share an output name.
        const auto played = readOrThrow(renderNotesWithFluidsynth(
            where, score, rate, label.removeCharacters(" ") + "_notes" + juce::String(static_cast<int>(first)), soundfont));
        for (size_t i = first; i < end; ++i)
        {
            // The release after the note-off belongs to the sound.
            const auto audio = withoutSilentTail(excerpt(played, starts[i - first], notes[i].seconds + 1.0));
            const auto name = label + " " + notes[i].name;
            // Unpitched classes get -1 in place of a note.
            shots.push_back({ name, written(where, name, audio), notes[i].sourceClass,
                              hasPitch(notes[i].sourceClass) ? notes[i].note : -1 });
        }
    }
    return shots;
}

std::vector<LabelledOneShot> soxOneShots(const TempDir& where, const std::vector<SoxSound>& sounds, MaterialSize size)
{
    std::vector<LabelledOneShot> shots;
    for (const auto& sound : chosen(sounds, size))
    {
        // The suffix keeps sox's output apart from the final file, which written names after the
        // same sound. This name is not made legal first, so a sound's name must already be usable
        // as a file name.
        const auto raw = where.file(juce::String(sound.name).replaceCharacter(' ', '_') + "_sox.wav");
        // Repeatable: sox seeds its noise from the clock otherwise, and the scores would move by chance.
        std::vector<std::string> command { "sox", "-R", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "32", "-e",
                                           "floating-point", raw.getFullPathName().toStdString() };
        command.insert(command.end(), sound.effects.begin(), sound.effects.end());
        runOrThrow(command);
        shots.push_back({ sound.name, written(where, sound.name, readOrThrow(raw)), sound.sourceClass });
    }
    return shots;
}

// A phrase passes through three files: espeak-ng's output, a 44.1 kHz conversion of it and the
// scaled result. The suffixes keep their names apart.
std::vector<LabelledOneShot> spokenOneShots(const TempDir& where, const std::vector<SpokenPhrase>& phrases, MaterialSize size)
{
    std::vector<LabelledOneShot> shots;
    for (const auto& phrase : chosen(phrases, size))
    {
        const auto name = juce::String("spoken ") + phrase.voice + " " + phrase.text;
        const auto raw = where.file(juce::File::createLegalFileName(name).replaceCharacter(' ', '_') + "_espeak.wav");
        runOrThrow({ "espeak-ng", "-v", phrase.voice, "-s", "150", "-w", raw.getFullPathName().toStdString(), phrase.text });
        // The conversion matters because written stamps 44.1 kHz on whatever samples it gets.
        // Speech made at another rate would come out at the wrong speed and pitch.
        const auto converted = where.file(raw.getFileNameWithoutExtension() + "_44k.wav");
        runOrThrow({ "sox", raw.getFullPathName().toStdString(), "-r", std::to_string(rate), "-b", "32", "-e", "floating-point",
                     converted.getFullPathName().toStdString() });
        shots.push_back({ name, written(where, name, readOrThrow(converted)), Vocal });
    }
    return shots;
}

// A kit's loops among the given ones: all of them for the full set, every other one for the small.
void addLoopsOfKit(std::vector<LabelledOneShot>& shots, const std::vector<LabelledLoop>& loops, const juce::String& kit,
                   MaterialSize size)
{
    int index = 0;
    // The space after the kit's name stops a kit from matching another whose name merely begins
    // the same. The counter moves only for loops of this kit, as the conditions are tested from
    // left to right, so the small set takes its first, third and fifth loop. The files are shared
    // with the loop list, not written again.
    for (const auto& loop : loops)
        if (loop.name.startsWith(kit + " ") && (size == MaterialSize::full || index++ % 2 == 0))
            shots.push_back({ loop.name, loop.file, DrumLoopClass });
}

} // namespace

std::vector<LabelledGroup> makeLabelledGroups(const TempDir& where, MaterialSize size)
{
    // The small loop set is used for both sizes and gives five loops a kit; size decides how many
    // of them join the group, three or five.
    const auto loops = makeLabelledLoops(where, MaterialSize::small);
    std::vector<LabelledGroup> groups;
    for (const char* kit : { "GMRockKit", "TR808EmulationKit" })
    {
        groups.push_back({ kit, false, kitOneShots(kit, size) });
        addLoopsOfKit(groups.back().shots, loops, kit, size);
    }
    for (const char* kit : { "Black_Pearl", "Red_Zeppelin" })
    {
        // The group's title has a suffix, but the loops are looked up by the bare kit name, since
        // that is how labelOf began their names.
        groups.push_back({ juce::String(kit) + " (avldrums)", false, avlDrumOneShots(where, kit, size) });
        addLoopsOfKit(groups.back().shots, loops, kit, size);
    }
    groups.push_back({ "MuseScore General", false, soundfontOneShots(where, museScoreGeneral(), "MuseScore", size) });
    groups.push_back({ "FluidR3 GM", false, soundfontOneShots(where, generalMidiSoundfont(), "FluidR3", size) });
    groups.push_back({ "sox noises and spaces", false, soxOneShots(where, soxSounds, size) });
    groups.push_back({ "sox drum hits", false, soxOneShots(where, soxDrumHits, size) });
    groups.push_back({ "espeak-ng phrases", false, spokenOneShots(where, spokenPhrases, size) });
    return groups;
}

std::vector<LabelledGroup> makeKeptAsideGroups(const TempDir& where, MaterialSize size)
{
    std::vector<LabelledGroup> groups;
    int kitIndex = 4; // after the four kits of the tuned loops, so the tempos differ
    for (const auto& kit : keptAsideKits)
    {
        const HydrogenKit player(where, kit.kit, kit.loopSamples, kit.levels);
        groups.push_back({ kit.kit, true, kitOneShots(kit.kit, size) });
        // The plans are the small set in both sizes, five a kit, of which a small group takes
        // three. They are chosen before playing, so no loop is rendered in vain.
        for (const auto& plan : chosen(loopPlans(kitIndex++, MaterialSize::small), size))
        {
            auto loop = labelOf(plan, kit.kit);
            groups.back().shots.push_back({ loop.name, written(where, loop.name, player.play(plan)), DrumLoopClass });
        }
    }
    groups.push_back({ "TimGM6mb", true, soundfontOneShots(where, juce::File("/usr/share/sounds/sf2/TimGM6mb.sf2"), "TimGM6mb", size) });
    groups.push_back({ "sox, other recipes", true, soxOneShots(where, keptAsideSoxSounds, size) });
    groups.push_back({ "espeak-ng, other voices", true, spokenOneShots(where, keptAsidePhrases, size) });
    return groups;
}

// Flattens the tuned groups into one list in their order. The group names are lost here, and the
// kept-aside groups are not part of it.
std::vector<LabelledOneShot> makeLabelledOneShots(const TempDir& where, MaterialSize size)
{
    std::vector<LabelledOneShot> shots;
    for (const auto& group : makeLabelledGroups(where, size))
        shots.insert(shots.end(), group.shots.begin(), group.shots.end());
    return shots;
}

// ------------------------------------------------------------------------------------------

bool tempoAccuracy1(double estimate, double truth)
{
    // The limits belong to the range: for 120 BPM an estimate from 115.2 to 124.8 passes. A truth
    // of 0, meaning no tempo, is never matched.
    return truth > 0.0 && std::abs(estimate - truth) <= 0.04 * truth;
}

// Also accepts an estimate at double, half, triple or a third of the tempo. The 4 % apply to the
// scaled value: for a truth of 120 BPM an estimate near 60 may be off by 2.4 and one near 240 by
// 9.6.
bool tempoAccuracy2(double estimate, double truth)
{
    for (const double factor : { 1.0, 2.0, 0.5, 3.0, 1.0 / 3.0 })
        if (tempoAccuracy1(estimate, truth * factor))
            return true;
    return false;
}

double fMeasure(const std::vector<double>& estimated, const std::vector<double>& reference, double window)
{
    // Finding nothing where there is nothing is a full score; one empty side alone scores 0. These
    // exits also keep the divisions below from having a zero count.
    if (estimated.empty() && reference.empty())
        return 1.0;
    if (estimated.empty() || reference.empty())
        return 0.0;
    // Both ascending: a greedy walk matches each reference with the first unmatched estimate
    // in its window.
    size_t next = 0;
    int matched = 0;
    for (const double r : reference)
    {
        // Estimates too early for this reference are too early for the later ones too, so they can
        // be passed for good. They stay unmatched and lower the precision.
        while (next < estimated.size() && estimated[next] < r - window)
            ++next;
        // A matched estimate is used up, so it can't serve two references. Estimates 0, 0.52, 0.9
        // against references 0, 0.5, 1.0 with a window of 0.05 give two matches: 0.9 lies below
        // 0.95 and is passed. Precision, recall and result are then 2/3.
        if (next < estimated.size() && estimated[next] <= r + window)
        {
            ++matched;
            ++next;
        }
    }
    const double precision = static_cast<double>(matched) / static_cast<double>(estimated.size());
    const double recall = static_cast<double>(matched) / static_cast<double>(reference.size());
    // Without a match precision and recall are both 0 and their sum can't be divided by.
    return matched == 0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
}

double mirexKeyScore(int tonic, bool minor, int trueTonic, bool trueMinor)
{
    // A negative tonic stands for no key found and scores nothing.
    if (tonic < 0)
        return 0.0;
    // Semitones from the true tonic up to the found one, brought into 0 to 11. In the same mode a
    // fifth above (7) earns half, while a fifth below (5) earns nothing.
    const int up = ((tonic - trueTonic) % 12 + 12) % 12;
    if (minor == trueMinor)
        return up == 0 ? 1.0 : (up == 7 ? 0.5 : 0.0);
    // The relative minor lies a minor third below its major, the relative major a minor third above.
    if (up == (trueMinor ? 3 : 9))
        return 0.3;
    // The same tonic in the other mode, such as C minor for C major.
    return up == 0 ? 0.2 : 0.0;
}

void ClassTally::add(int trueClass, int foundClass)
{
    // Rows are true classes 0 to 9; the columns have one more place, 10, for an answer outside
    // those ten. Such an answer counts in the total but can't lie on the diagonal, so it lowers
    // the recall. Values out of range land on the nearest edge: 12 becomes 10 as a found class,
    // and -1 becomes 0.
    const auto t = static_cast<size_t>(std::clamp(trueClass, 0, 9));
    ++totals[t];
    ++found[t][static_cast<size_t>(std::clamp(foundClass, 0, 10))];
}

double ClassTally::recall(int sourceClass) const
{
    const auto c = static_cast<size_t>(sourceClass);
    // The diagonal cell over the row's total. A class without samples gives 0, so a caller has to
    // look at its count to tell that from a class missed entirely. The index is not clamped here
    // and must be 0 to 9.
    return totals[c] > 0 ? static_cast<double>(found[c][c]) / totals[c] : 0.0;
}

// The plain mean of the recalls of the classes that have samples, so a large class weighs no more
// than a small one: 90 of 90 kicks and 1 of 2 basses give (1.0 + 0.5) / 2 = 0.75. Classes without
// samples are left out, and an empty tally gives 0.
double ClassTally::balancedAccuracy() const
{
    double sum = 0.0;
    int classes = 0;
    for (int c = 0; c < 10; ++c)
        if (count(c) > 0)
        {
            sum += recall(c);
            ++classes;
        }
    return classes > 0 ? sum / classes : 0.0;
}

juce::String ClassTally::confusions(int trueClass) const
{
    juce::StringArray parts;
    const auto& row = found[static_cast<size_t>(trueClass)];
    // Goes through all eleven columns, so the right answers are listed with the wrong ones, in the
    // order of the classes and not by how often they occur.
    for (int c = 0; c <= 10; ++c)
        if (row[static_cast<size_t>(c)] > 0)
            parts.add(sourceClassName(c) + juce::String(" ") + juce::String(row[static_cast<size_t>(c)]));
    return parts.joinIntoString(", ");
}
} // namespace orvo::test
