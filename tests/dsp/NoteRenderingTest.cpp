#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/NoteRendering.h"
#include "dsp/TimePitch.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Notes played with pieces of audio: a real piano note transposed and fitted to a note's length,
// the fallbacks that keep a note audible, and whole note lists laid into a loop with the pieces
// taking turns.
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;
constexpr float pianoC4 = 261.63f;
constexpr int fingerBass = 33;

juce::AudioBuffer<float> constant(int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}

/** The first `seconds` of a General MIDI note (a piano unless another program is given)
    rendered by fluidsynth, mixed to mono. */
juce::AudioBuffer<float> pianoNote(const TempDir& tmp, int note, double seconds, int program = 0)
{
    const auto stereo = readAudioFile(renderNoteWithFluidsynth(tmp, note, seconds, program));
    const int length = std::min(stereo.getNumSamples(), static_cast<int>(seconds * rate));
    juce::AudioBuffer<float> mono(1, length);
    mono.clear();
    for (int c = 0; c < 2; ++c)
        mono.addFrom(0, 0, stereo, c, 0, length, 0.5f);
    return mono;
}

/** The pitch class whose energy between 60 Hz and 5 kHz is largest. */
int strongestPitchClass(const juce::AudioBuffer<float>& audio)
{
    const auto energy = pitchClassEnergy(audio, rate, 60.0, 5000.0, 8192);
    return static_cast<int>(std::max_element(energy.begin(), energy.end()) - energy.begin());
}
} // namespace

TEST(NoteLevel, CollapseMeansTooLittleOfTheReferenceIsLeft)
{
    const auto reference = constant(1, 1000, 0.5f);
    auto spike = constant(1, 1000, 0.0f);
    spike.setSample(0, 500, 0.5f);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> candidate, reference;
        bool collapsed;
    };
    const Case cases[] {
        { "a fifth of the level", constant(1, 1000, 0.1f), reference, false },
        { "a tenth of the level", constant(1, 1000, 0.05f), reference, true },
        { "full peak, little energy", spike, reference, true },
        { "an almost silent reference", constant(1, 1000, 0.5f), constant(1, 1000, 7e-4f), true },
        { "no candidate", juce::AudioBuffer<float>(), reference, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLevelCollapsed(c.candidate, c.reference), c.collapsed) << c.name;
}

TEST(RenderNote, APieceOfUnknownPitchIsC3AndALongOneIsCut)
{
    // Note 48 is C3, so the piece is only cut: a 2 ms rise, untouched samples, then a quadratic
    // fade over the last 256 samples down to 0.
    const auto piece = makeSine(440.0, rate, 4000, 2, 0.5f);
    for (const float pitch : { 0.0f, std::numeric_limits<float>::quiet_NaN(), 130.81f })
    {
        const auto note = renderNote(piece, pitch, 48, 3000, rate);
        ASSERT_EQ(note.getNumChannels(), 2);
        ASSERT_EQ(note.getNumSamples(), 3000);
        EXPECT_EQ(note.getSample(1, 0), 0.0f);
        EXPECT_EQ(note.getSample(1, 2999), 0.0f);
        for (int i = 88; i < 3000 - 256; ++i)
            ASSERT_EQ(note.getSample(1, i), piece.getSample(1, i)) << i;
        const float w = 128.0f / 255.0f;
        EXPECT_FLOAT_EQ(note.getSample(0, 2999 - 128), piece.getSample(0, 2999 - 128) * w * w);
    }
    EXPECT_EQ(renderNote(piece, 0.0f, 48, 0, rate).getNumSamples(), 0);
    EXPECT_EQ(renderNote(juce::AudioBuffer<float>(2, 0), 0.0f, 48, 100, rate).getNumSamples(), 0);
    EXPECT_EQ(renderNote(piece, 0.0f, 48, std::numeric_limits<int>::max(), rate).getNumSamples(), 0);
}

TEST(RenderNote, APieceThatCannotBeStretchedIsRepeatedOverASmoothSeam)
{
    // At 900 Hz no engine stretches, so the piece repeats: ramps of 192 samples at both ends
    // and a period of the piece's length in between.
    auto piece = makeSine(37.0, 900.0, 100, 1, 0.5f);
    const auto note = renderNote(piece, 0.0f, 48, 1000, 900.0);
    ASSERT_EQ(note.getNumSamples(), 1000);
    EXPECT_EQ(note.getSample(0, 0), 0.0f);
    EXPECT_EQ(note.getSample(0, 999), 0.0f);
    smoothLoopSeam(piece, 900.0, 4.0f);
    for (int i = 192; i + 100 < 1000 - 192; ++i)
    {
        EXPECT_EQ(note.getSample(0, i), note.getSample(0, i + 100)) << i;
        EXPECT_EQ(note.getSample(0, i), piece.getSample(0, i % 100)) << i;
    }
    EXPECT_FLOAT_EQ(note.getSample(0, 96), piece.getSample(0, 96) * 96.0f / 192.0f);
}

TEST(RenderNote, QuietNotesAreRaisedAtMostFourTimes)
{
    // The note comes from the quiet head of a piece that peaks later.
    struct Case
    {
        float head, tail;
        float expectedPeak;
    };
    const Case cases[] {
        { 0.05f, 0.8f, 0.2f },    // 4 times at most
        { 0.2f, 0.8f, 0.56f },    // to 0.7 of the piece's peak
        { 0.45f, 0.8f, 0.45f },   // loud enough already
        { 0.05f, 1.0f, 0.2f },    // the target stops at 0.85
        { 3e-4f, 9e-4f, 3e-4f },  // a piece of peak 0.001 or less is left alone
    };
    for (const auto& c : cases)
    {
        auto piece = constant(1, 8000, c.head);
        juce::FloatVectorOperations::fill(piece.getWritePointer(0, 4000), c.tail, 4000);
        EXPECT_NEAR(bufferPeak(renderNote(piece, 0.0f, 48, 2000, rate)), c.expectedPeak, 1e-6f) << c.head;
    }
}

TEST(RenderNote, TransposesARealPianoNote)
{
    TempDir tmp;
    const auto piano = pianoNote(tmp, 60, 0.8);
    struct Case
    {
        int note;
        int length; // shorter than the piece: cut; longer: stretched
    };
    for (const auto& c : { Case { 55, 16384 }, Case { 67, 16384 }, Case { 48, 16384 }, Case { 62, 65536 } })
    {
        SCOPED_TRACE(c.note);
        const auto note = renderNote(piano, pianoC4, c.note, c.length, rate);
        ASSERT_EQ(note.getNumSamples(), c.length);
        EXPECT_EQ(strongestPitchClass(note), c.note % 12);
        EXPECT_GT(bufferRms(note), 0.1f * bufferRms(piano));
        EXPECT_EQ(note.getSample(0, c.length - 1), 0.0f);
    }
}

TEST(RenderNote, AShortBassPieceStretchedToALongNoteKeepsItsPitch)
{
    // A fifth of a second of an acoustic bass at A1, stretched to three times its length, must
    // not slide towards the analysis bins of a texture stretcher (G#1 or A#1).
    TempDir tmp;
    const auto bass = readAudioFile(renderNoteWithFluidsynth(tmp, 33, 1.0, 32));
    const auto piece = sliceBuffer(bass, 8820, 17640);
    const auto note = renderNote(piece, 55.0f, 33, 3 * 8820, rate);
    ASSERT_EQ(note.getNumSamples(), 3 * 8820);
    std::vector<float> padded(65536, 0.0f);
    std::copy(note.getReadPointer(0), note.getReadPointer(0) + note.getNumSamples(), padded.begin());
    const auto magnitudes = magnitudeSpectrum(padded.data(), 65536);
    const auto lowest = static_cast<size_t>(40.0 * 65536 / rate), highest = static_cast<size_t>(70.0 * 65536 / rate);
    const auto peak = std::max_element(magnitudes.begin() + static_cast<long>(lowest), magnitudes.begin() + static_cast<long>(highest));
    EXPECT_NEAR(static_cast<double>(peak - magnitudes.begin()) * rate / 65536, 55.0, 0.7);
}

TEST(RenderNote, ALongPieceGivesTheStartOfTheWholePieceTransposed)
{
    // Only the part of a long piece that a note needs is transposed; the note is the same, bit
    // for bit, as one cut from the whole piece transposed, also from a bass below 60 Hz, which
    // the spectral engine analyses an octave up.
    TempDir tmp;
    struct Piece
    {
        juce::AudioBuffer<float> audio;
        float hz;
        std::vector<int> targets;
    };
    const Piece pieces[] { { pianoNote(tmp, 60, 1.5), pianoC4, { 55, 36, 72 } },
                           { pianoNote(tmp, 28, 1.5, fingerBass), midiNoteToHz(28), { 24, 33, 40 } } };
    for (const auto& piece : pieces)
        for (const int target : piece.targets)
        {
            SCOPED_TRACE(target);
            TimePitchOptions options; // the settings a note is rendered with
            options.mode = 1;
            options.preserveFormants = true;
            options.highQuality = true;
            options.formantBaseHz = piece.hz;
            options.exactPitch = true;
            options.shortWindow = true;
            options.fundamentalHz = piece.hz;
            const float semitones = 12.0f * std::log2(midiNoteToHz(target) / piece.hz);
            const auto whole = shiftPitch(piece.audio, semitones, rate, options);
            ASSERT_TRUE(whole.ok);
            const auto fromWhole = renderNote(whole.audio, midiNoteToHz(target), target, 6000, rate);
            EXPECT_TRUE(bitIdentical(renderNote(piece.audio, piece.hz, target, 6000, rate), fromWhole));
        }
}

TEST(NoteEvents, PiecesTakeTurnsAndVelocitiesScale)
{
    // Two flat pieces of known level: a stereo one at 0.5 and a mono one at -0.3.
    const auto a = constant(2, 2000, 0.5f);
    const auto b = constant(1, 2000, -0.3f);
    const int total = 5000;
    const std::vector<NoteEvent> events {
        { 48, 0, 1000, 1.0f },       // a
        { 48, -5, 1000, 1.0f },      // outside: no turn
        { 48, 1000, 1000, 0.1f },    // b, silent
        { 48, 2000, 1000, 0.2f },    // a at 4 x 0.2^2 = 0.16
        { 48, 2500, 0, 1.0f },       // no length: no turn
        { 48, 3000, 1000, 1.0f },    // b, left channel only
        { 48, total, 1000, 1.0f },   // outside
        { 48, total - 10, 1000, 1.0f }, // a, its first 10 samples
    };
    const auto loop = renderNoteEvents({ { &a, 0.0f }, { &b, 0.0f } }, events, total, rate);
    ASSERT_EQ(loop.getNumChannels(), 2);
    ASSERT_EQ(loop.getNumSamples(), total);
    EXPECT_EQ(loop.getSample(1, 500), 0.5f);
    EXPECT_EQ(loop.getSample(0, 1500), 0.0f);
    EXPECT_FLOAT_EQ(loop.getSample(0, 2500), 0.5f * 0.16f);
    EXPECT_FLOAT_EQ(loop.getSample(0, 3500), -0.3f);
    EXPECT_EQ(loop.getSample(1, 3500), 0.0f);
    EXPECT_EQ(loop.getSample(0, total - 11), 0.0f);
    EXPECT_GT(loop.getSample(1, total - 1), 0.0f);
    EXPECT_LT(loop.getSample(1, total - 1), 0.05f); // still rising

    // No usable piece: mono silence of the loop's length.
    const auto quiet = constant(2, 2000, 7e-4f);
    const juce::AudioBuffer<float> none;
    const auto silent = renderNoteEvents({ { &quiet, 0.0f }, { nullptr, 0.0f }, { &none, 0.0f } }, events, total, rate);
    EXPECT_EQ(silent.getNumChannels(), 1);
    EXPECT_EQ(silent.getNumSamples(), total);
    EXPECT_EQ(bufferPeak(silent), 0.0f);
    EXPECT_EQ(renderNoteEvents({ { &a, 0.0f } }, events, -1, rate).getNumSamples(), 0);
}

TEST(NoteEvents, EachDistinctNoteIsRenderedOnceWithTheSameBits)
{
    // Real piano pieces, notes that repeat with the same and other lengths, one longer than its
    // piece: the loop holds exactly the sum of the notes rendered one by one, in list order.
    TempDir tmp;
    const auto c4 = pianoNote(tmp, 60, 0.4);
    const auto e4 = pianoNote(tmp, 64, 0.4);
    const std::vector<NoteSource> pieces { { &c4, pianoC4 }, { &e4, 329.63f } };
    std::vector<NoteEvent> events;
    for (int i = 0; i < 9; ++i)
        events.push_back({ i % 3 == 0 ? 57 : 62, i * 4000, i == 7 ? 30000 : (i % 2 == 0 ? 6000 : 3000),
                           i % 4 == 1 ? 0.2f : 0.9f });
    const int total = 9 * 4000;
    const auto loop = renderNoteEvents(pieces, events, total, rate);

    juce::AudioBuffer<float> expected(1, total);
    expected.clear();
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        const auto& piece = pieces[i % 2];
        const auto note = renderNote(*piece.audio, piece.pitchHz, e.midiNote, e.lengthSamples, rate);
        const float gain = e.velocity < 0.24f ? 4.0f * e.velocity * e.velocity : e.velocity;
        expected.addFrom(0, e.startSample, note, 0, 0, std::min(note.getNumSamples(), total - e.startSample), gain);
    }
    EXPECT_TRUE(bitIdentical(loop, expected));
}

TEST(NoteLoop, ANoteRingingPastTheEndGoesOnOverTheLoopPoint)
{
    // A real piano note starting 3000 samples before the end of an 8000-sample loop and lasting
    // 5000: its last 2000 samples open the loop instead of being cut off, so the loop point has
    // no step. A note inside the loop is placed as renderNoteEvents places it.
    TempDir tmp;
    const auto piano = pianoNote(tmp, 60, 0.4);
    const std::vector<NoteSource> pieces { { &piano, pianoC4 } };
    const int total = 8000;
    const std::vector<NoteEvent> events { { 60, 2500, 2000, 0.9f }, { 62, total - 3000, 5000, 0.9f } };
    const auto loop = renderNoteLoop(pieces, events, total, rate);
    ASSERT_EQ(loop.getNumSamples(), total);

    const auto inside = renderNote(piano, pianoC4, 60, 2000, rate);
    const auto ringing = renderNote(piano, pianoC4, 62, 5000, rate);
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_FLOAT_EQ(loop.getSample(0, 2500 + i), 0.9f * inside.getSample(0, i)) << i;
        ASSERT_FLOAT_EQ(loop.getSample(0, i), 0.9f * ringing.getSample(0, 3000 + i)) << i;
    }
    for (int i = 0; i < 3000; ++i)
        ASSERT_FLOAT_EQ(loop.getSample(0, total - 3000 + i), 0.9f * ringing.getSample(0, i)) << i;
    // Round the loop point the note goes on as it would had the loop gone on.
    EXPECT_NEAR(loop.getSample(0, 0) - loop.getSample(0, total - 1),
                0.9f * (ringing.getSample(0, 3000) - ringing.getSample(0, 2999)), 1e-6f);
}
