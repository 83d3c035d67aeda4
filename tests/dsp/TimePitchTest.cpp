#include "dsp/BufferOps.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/SpliceStretch.h"
#include "dsp/TimePitch.h"
#include "dsp/VocoderStretcher.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace orvo
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TimePitchOptions optionsOf(int mode, bool highQuality)
{
    TimePitchOptions options;
    options.mode = mode;
    options.highQuality = highQuality;
    options.preserveFormants = false;
    options.formantBaseHz = 0.0f;
    options.onsets = { 0, 2000, 4000, 6000 };
    return options;
}

juce::AudioBuffer<float> silence(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    buffer.clear();
    return buffer;
}

juce::AudioBuffer<float> spectral(const juce::AudioBuffer<float>& input, int target, double rate, float semitones,
                                  const TimePitchOptions& options)
{
    juce::AudioBuffer<float> out;
    EXPECT_TRUE(stretchWithRubberBand(input, out, target, rate, semitones, options));
    return out;
}

juce::AudioBuffer<float> spliced(const juce::AudioBuffer<float>& input, int target, double rate, float ms,
                                 float overlap, const std::vector<int>& onsets)
{
    return stretchSegments(input, target, rate, onsets, { ms, overlap, 5.0f, 64, true });
}

void expectRefused(const TimePitchResult& result, const char* name)
{
    EXPECT_EQ(result.audio.getNumChannels(), 0) << name;
    EXPECT_EQ(result.audio.getNumSamples(), 0) << name;
    EXPECT_EQ(result.engine, TimePitchEngine::Copy) << name;
    EXPECT_FALSE(result.ok) << name;
    EXPECT_FALSE(result.fellBack) << name;
}

juce::AudioBuffer<float> firstChannel(const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> mono(1, audio.getNumSamples());
    mono.copyFrom(0, 0, audio, 0, 0, audio.getNumSamples());
    return mono;
}

/** Index of the largest magnitude of channel 0 within [first, last). */
int loudestIndex(const juce::AudioBuffer<float>& audio, int first, int last)
{
    int loudest = first;
    for (int i = first; i < last; ++i)
        if (std::abs(audio.getSample(0, i)) > std::abs(audio.getSample(0, loudest)))
            loudest = i;
    return loudest;
}

/** Frequency of the strongest partial over 32768 samples around the middle of channel 0. */
double middleFrequency(const juce::AudioBuffer<float>& audio, double rate)
{
    return test::dominantFrequency(audio.getReadPointer(0, audio.getNumSamples() / 2 - 16384), 32768, rate);
}
} // namespace

// Which engine produces a stretch, shown by its output matching that engine's own output to the
// bit; a short or silent input makes engines refuse so that later ones run.
TEST(StretchToLength, FollowsTheEngineOrderOfEachMode)
{
    constexpr double rate = 16000.0;
    const auto noise = test::makeNoise(8000, 2, 21);
    const auto shortNoise = test::makeNoise(1000, 2, 22); // below the spectral engine's seek length
    using Expected = std::function<juce::AudioBuffer<float>(const juce::AudioBuffer<float>&, int, const TimePitchOptions&)>;
    const Expected bySpectral = [&](const auto& in, int target, const auto& o) { return spectral(in, target, rate, 0.0f, o); };
    const Expected byVocoder = [](const auto& in, int target, const auto&) { return VocoderStretcher().stretch(in, target); };
    const Expected byRandomPhase = [&](const auto& in, int target, const auto&) {
        return stretchRandomPhase(in, target, rate, { 0.28f, 23063 });
    };
    auto bySplice = [&](float ms, float overlap) -> Expected {
        return [=](const auto& in, int target, const auto& o) { return spliced(in, target, rate, ms, overlap, o.onsets); };
    };
    const Expected byCopy = [](const auto& in, int, const auto&) { return in; };
    struct Case
    {
        const char* name;
        int mode;
        bool highQuality;
        const juce::AudioBuffer<float>* input;
        int target;
        int engine;
        bool fellBack;
        Expected expected;
    };
    const std::vector<Case> cases {
        { "standard, in band", 0, true, &noise, 9600, TimePitchEngine::Spectral, false, bySpectral },
        { "ratio 0.65 is in band", 1, true, &noise, 5200, TimePitchEngine::Spectral, false, bySpectral },
        { "ratio 1.75 is in band", 0, true, &noise, 14000, TimePitchEngine::Spectral, false, bySpectral },
        { "just above 1.75: random phase", 0, true, &noise, 14001, TimePitchEngine::RandomPhase, false, byRandomPhase },
        { "just below 0.65: vocoder", 1, true, &noise, 5199, TimePitchEngine::PhaseVocoder, false, byVocoder },
        { "no high quality: vocoder", 0, false, &noise, 9600, TimePitchEngine::PhaseVocoder, false, byVocoder },
        { "too short for the spectral engine", 1, true, &shortNoise, 1200, TimePitchEngine::PhaseVocoder, true, byVocoder },
        { "other modes are standard", 7, true, &noise, 9600, TimePitchEngine::Spectral, false, bySpectral },
        { "splice mode, ratio 3", 2, true, &noise, 24000, TimePitchEngine::SegmentSplice, false, bySplice(38.0f, 0.62f) },
        { "splice mode never uses the spectral engine", 2, true, &noise, 9600, TimePitchEngine::SegmentSplice, false,
          bySplice(38.0f, 0.62f) },
        { "splice mode, own length", 2, true, &noise, 8000, TimePitchEngine::Copy, false, byCopy },
        { "assisted, ratio 0.5: 70 ms splice", 3, true, &noise, 4000, TimePitchEngine::SegmentSplice, false,
          bySplice(70.0f, 0.76f) },
        { "assisted, in band: spectral", 3, true, &noise, 9600, TimePitchEngine::Spectral, false, bySpectral },
        { "assisted, no high quality: 85 ms splice", 3, false, &noise, 9600, TimePitchEngine::SegmentSplice, false,
          bySplice(85.0f, 0.8f) },
        { "assisted, too short: 85 ms splice", 3, true, &shortNoise, 1200, TimePitchEngine::SegmentSplice, true,
          bySplice(85.0f, 0.8f) },
        { "assisted, ratio 3: random phase", 3, true, &noise, 24000, TimePitchEngine::RandomPhase, false, byRandomPhase },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto options = optionsOf(c.mode, c.highQuality);
        const auto result = stretchToLength(*c.input, c.target, rate, options);
        EXPECT_EQ(result.engine, c.engine);
        EXPECT_EQ(result.fellBack, c.fellBack);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.audio.getNumChannels(), 2);
        EXPECT_EQ(result.audio.getNumSamples(), c.target);
        EXPECT_TRUE(test::bitIdentical(result.audio, c.expected(*c.input, c.target, options)));
    }
}

// Silence is unusable from every engine: the vocoder stretcher's silence comes back with ok false,
// and fellBack tells whether other engines were tried first.
TEST(StretchToLength, ReturnsTheLastEnginesSilenceWhenNothingIsUsable)
{
    const auto quiet = silence(2, 8000);
    struct Case
    {
        const char* name;
        int mode;
        bool highQuality;
        int target;
        bool fellBack;
    };
    const std::vector<Case> cases {
        { "assisted, ratio 0.5: two splices first", 3, true, 4000, true },
        { "splice mode", 2, false, 12000, true },
        { "standard without high quality: vocoder only", 0, false, 12000, false },
        { "standard, ratio 3", 0, false, 24000, true },
    };
    for (const auto& c : cases)
    {
        const auto result = stretchToLength(quiet, c.target, 16000.0, optionsOf(c.mode, c.highQuality));
        EXPECT_EQ(result.engine, TimePitchEngine::PhaseVocoder) << c.name;
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.fellBack, c.fellBack) << c.name;
        EXPECT_EQ(result.audio.getNumSamples(), c.target) << c.name;
        EXPECT_EQ(test::peakOf(result.audio), 0.0f) << c.name;
    }
}

TEST(StretchToLength, RefusesUnusableArguments)
{
    const auto noise = test::makeNoise(4000, 2, 3);
    const auto options = optionsOf(0, true);
    expectRefused(stretchToLength(juce::AudioBuffer<float>(0, 100), 200, 44100.0, options), "no channels");
    expectRefused(stretchToLength(juce::AudioBuffer<float>(2, 0), 200, 44100.0, options), "no samples");
    expectRefused(stretchToLength(noise, 0, 44100.0, options), "target 0");
    expectRefused(stretchToLength(noise, -7, 44100.0, options), "negative target");
    expectRefused(stretchToLength(noise, 8000, 999.0, options), "rate below 1000 Hz");
    expectRefused(stretchToLength(noise, 8000, 768001.0, options), "rate above 768 kHz");
    expectRefused(stretchToLength(noise, 8000, std::numeric_limits<double>::quiet_NaN(), options), "NaN rate");
    expectRefused(stretchToLength(noise, (1 << 26) + 1, 44100.0, options), "over the render budget");
}

// Every length a caller asks for comes back exactly, whatever engine ends up producing it.
TEST(StretchToLength, AlwaysGivesTheExactTargetLength)
{
    std::vector<std::pair<int, int>> lengths { { 1, 1 }, { 17, 1 } };
    for (const int length : { 1, 15, 17, 300, 3001 })
        for (const int target : { 16, 777, 4999, 9001 })
            lengths.emplace_back(length, target);
    for (const int mode : { 0, 2, 3 })
        for (const auto& [length, target] : lengths)
        {
            const auto result = stretchToLength(test::makeNoise(length, 1, 9), target, 8000.0, optionsOf(mode, true));
            EXPECT_EQ(result.audio.getNumSamples(), target) << mode << " " << length << " " << target;
            EXPECT_EQ(result.audio.getNumChannels(), 1) << mode << " " << length << " " << target;
        }
}

// A 1 kHz sine keeps its frequency within 1 Hz through the spectral engine and the vocoder
// stretcher at every ratio, and neither loses the end of a long result. (The splicer and the
// random-phase stretcher overlap-add material at unrelated phases by design, which smears the
// line by several hertz; their own tests hold their pitch.)
TEST(StretchToLength, SpectralAndVocoderEnginesKeepASinesFrequency)
{
    constexpr double rate = 44100.0;
    const auto sine = test::makeSine(1000.0, rate, 66150, 1, 0.5f);
    const auto options = optionsOf(0, true);
    using Engine = std::function<juce::AudioBuffer<float>(int)>;
    const std::vector<std::pair<const char*, Engine>> engines {
        { "spectral", [&](int target) { return spectral(sine, target, rate, 0.0f, options); } },
        { "vocoder", [&](int target) { return VocoderStretcher().stretch(sine, target); } },
    };
    for (const double ratio : { 0.7, 1.5, 3.0 })
        for (const auto& [name, engine] : engines)
        {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(ratio));
            const int target = static_cast<int>(66150 * ratio);
            const auto out = engine(target);
            ASSERT_EQ(out.getNumSamples(), target);
            EXPECT_NEAR(middleFrequency(out, rate), 1000.0, 1.0);
            const int tail = target - 4410;
            EXPECT_NEAR(test::rmsOf(out.getReadPointer(0, tail - 4410), 4410), 0.5 / std::sqrt(2.0), 0.05);
        }
}

// The spectral engine's output lines up with its input: no latency is left at the start, so
// clicks land where the stretch ratio puts them (and stay put when only the pitch moves), also
// when a low fundamental has the input analysed an octave up.
TEST(StretchToLength, SpectralEngineKeepsEventsInPlace)
{
    constexpr double rate = 22050.0;
    const std::vector<int> clicks { 11025, 22050, 33075 };
    juce::AudioBuffer<float> input(1, 44100);
    input.clear();
    for (const int at : clicks)
        for (int k = 0; k < 200; ++k)
            input.setSample(0, at + k, std::exp(-static_cast<float>(k) / 20.0f) * (k % 2 == 0 ? 1.0f : -1.0f));
    auto options = optionsOf(0, true);
    const std::pair<double, float> stretches[] { { 0.7, 0.0f }, { 1.5, 0.0f }, { 1.0, 5.0f } }; // ratio, semitones
    for (const float fundamentalHz : { 0.0f, 40.0f })
        for (const auto& [ratio, semitones] : stretches)
        {
            options.fundamentalHz = fundamentalHz;
            const auto out = spectral(input, static_cast<int>(44100 * ratio), rate, semitones, options);
            for (const int at : clicks)
            {
                const int expected = static_cast<int>(at * ratio);
                EXPECT_NEAR(loudestIndex(out, expected - 2205, expected + 2205), expected, 0.005 * rate)
                    << ratio << " " << semitones << " " << at << " " << fundamentalHz;
            }
        }
}

// A short steady tone stretched twenty times: the spectral engine fades it in over hundreds of
// milliseconds unless asked for a steady start, which reaches the tone's level at once and keeps
// its frequency and length. A stretch under three times is left as it was.
TEST(StretchToLength, ASteadyStartSoundsFromTheFirstMilliseconds)
{
    constexpr double rate = 44100.0;
    const auto tone = test::makeSine(220.0, rate, 3000, 1, 0.5f);
    auto options = optionsOf(0, true);
    options.exactPitch = true;
    options.shortWindow = true;
    const auto faded = stretchToLength(tone, 60000, rate, options);
    options.steadyStart = true;
    const auto steady = stretchToLength(tone, 60000, rate, options);
    ASSERT_TRUE(faded.ok && steady.ok);
    ASSERT_EQ(steady.audio.getNumSamples(), 60000);
    const double level = 0.5 / std::sqrt(2.0);
    const int tenMs = 441;
    EXPECT_LT(test::rmsOf(faded.audio.getReadPointer(0, tenMs), 4 * tenMs), 0.5 * level);
    EXPECT_GT(test::rmsOf(steady.audio.getReadPointer(0, tenMs), 4 * tenMs), 0.7 * level);
    EXPECT_NEAR(test::rmsOf(steady.audio.getReadPointer(0, 30000), 4410), level, 0.1 * level);
    EXPECT_NEAR(middleFrequency(steady.audio, rate), 220.0, 1.0);

    const auto twice = stretchToLength(tone, 6000, rate, options);
    options.steadyStart = false;
    EXPECT_TRUE(test::bitIdentical(twice.audio, stretchToLength(tone, 6000, rate, options).audio));
}

TEST(ShiftPitch, ChoosesItsEngineAndRefusesUnusableShifts)
{
    constexpr double rate = 16000.0;
    const auto noise = test::makeNoise(4000, 2, 5);
    const auto shortNoise = test::makeNoise(1500, 2, 6); // under 0.12 s: too short for the spectral engine
    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>* input;
        float semitones;
        int mode;
        bool highQuality;
        int engine;
        bool fellBack;
    };
    const std::vector<Case> cases {
        { "below 0.01 semitones: copy", &noise, 0.005f, 0, true, TimePitchEngine::Copy, false },
        { "high quality: spectral", &noise, 5.0f, 0, true, TimePitchEngine::Spectral, false },
        { "splice mode: phase vocoder only", &noise, 5.0f, 2, true, TimePitchEngine::PhaseVocoder, false },
        { "no high quality: phase vocoder", &noise, -5.0f, 1, false, TimePitchEngine::PhaseVocoder, false },
        { "too short: phase vocoder after the spectral engine", &shortNoise, 5.0f, 3, true,
          TimePitchEngine::PhaseVocoder, true },
        { "96 semitones are processed", &noise, 96.0f, 0, false, TimePitchEngine::PhaseVocoder, false },
        { "-96 semitones are processed", &noise, -96.0f, 0, false, TimePitchEngine::PhaseVocoder, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = shiftPitch(*c.input, c.semitones, rate, optionsOf(c.mode, c.highQuality));
        EXPECT_EQ(result.engine, c.engine);
        EXPECT_EQ(result.fellBack, c.fellBack);
        EXPECT_EQ(result.audio.getNumChannels(), 2);
        EXPECT_EQ(result.audio.getNumSamples(), c.input->getNumSamples());
        if (c.engine == TimePitchEngine::Copy)
        {
            EXPECT_TRUE(test::bitIdentical(result.audio, *c.input));
        }
        else if (c.engine == TimePitchEngine::PhaseVocoder)
        {
            EXPECT_TRUE(test::bitIdentical(result.audio, PhaseVocoder().shiftSemitones(*c.input, c.semitones)));
        }
    }

    const auto options = optionsOf(0, true);
    expectRefused(shiftPitch(noise, 96.1f, rate, options), "beyond 96");
    expectRefused(shiftPitch(noise, nan, rate, options), "NaN");
    expectRefused(shiftPitch(noise, -inf, rate, options), "infinite");
    expectRefused(shiftPitch(juce::AudioBuffer<float>(0, 10), 3.0f, rate, options), "no channels");
    expectRefused(shiftPitch(juce::AudioBuffer<float>(1, 0), 3.0f, rate, options), "no samples");
    expectRefused(shiftPitch(noise, 3.0f, 999.0, options), "rate below 1000 Hz");
    // A rate the spectral library does not support makes it stand aside.
    const auto lowRate = shiftPitch(noise, 3.0f, 4000.0, options);
    EXPECT_EQ(lowRate.engine, TimePitchEngine::PhaseVocoder);
    EXPECT_TRUE(lowRate.fellBack);
}

// An octave up and down of a real piano A4 (fluidsynth) moves its strongest partial to 880 and
// 220 Hz through both pitch engines.
TEST(ShiftPitch, MovesARealNoteByOctaves)
{
    test::TempDir dir;
    double rate = 0.0;
    const auto note = firstChannel(test::readAudioFile(test::renderNoteWithFluidsynth(dir, 69, 1.0, 0, 22050), &rate));
    ASSERT_GT(note.getNumSamples(), 18432);
    const auto window = [&](const juce::AudioBuffer<float>& audio) {
        return test::dominantFrequency(audio.getReadPointer(0, 2048), 16384, rate);
    };
    ASSERT_NEAR(window(note), 440.0, 2.0);
    for (const bool highQuality : { true, false })
        for (const auto& [semitones, expected] : { std::pair { 12.0f, 880.0 }, std::pair { -12.0f, 220.0 } })
        {
            SCOPED_TRACE(std::to_string(highQuality) + " " + std::to_string(semitones));
            const auto result = shiftPitch(note, semitones, rate, optionsOf(0, highQuality));
            ASSERT_TRUE(result.ok);
            EXPECT_EQ(result.engine, highQuality ? TimePitchEngine::Spectral : TimePitchEngine::PhaseVocoder);
            EXPECT_EQ(result.audio.getNumSamples(), note.getNumSamples());
            EXPECT_NEAR(window(result.audio), expected, expected * 0.005);
        }
}

// Kept formants hold a voice's spectral envelope in place while its pitch moves: the spectral
// centroid of a choir note shifted up an octave stays nearer the original than without them.
TEST(ShiftPitch, KeepsFormantsWhenAsked)
{
    test::TempDir dir;
    double rate = 0.0;
    const auto choir = firstChannel(test::readAudioFile(test::renderNoteWithFluidsynth(dir, 52, 1.0, 52, 22050), &rate));
    auto centroid = [&](const juce::AudioBuffer<float>& audio) {
        const auto magnitudes = test::magnitudeSpectrum(audio.getReadPointer(0, 2048), 16384);
        double weighted = 0.0, total = 0.0;
        for (size_t k = 0; k < magnitudes.size(); ++k)
        {
            weighted += static_cast<double>(k) * magnitudes[k];
            total += magnitudes[k];
        }
        return weighted / total * rate / 16384.0;
    };
    auto options = optionsOf(0, true);
    const auto plain = shiftPitch(choir, 12.0f, rate, options);
    options.preserveFormants = true;
    const auto kept = shiftPitch(choir, 12.0f, rate, options);
    ASSERT_TRUE(plain.ok && kept.ok);
    EXPECT_EQ(kept.engine, TimePitchEngine::Spectral);
    const double original = centroid(choir);
    EXPECT_LT(std::abs(centroid(kept.audio) - original), 0.5 * std::abs(centroid(plain.audio) - original));
}

// A C1 (33 Hz), whose partials lie closer than the library's short window tells apart: shifted
// or stretched with its fundamental given, its energy stays on the semitones of its harmonic
// series (the scale of the note it becomes) and a shift keeps its formant in place. Analysed as
// it is, a shift up an octave put four fifths of it off that scale and moved its formant up by
// a fifth of its frequency.
TEST(ShiftPitch, ALowNoteKeepsItsPartialsOnTheirSemitonesAndItsFormant)
{
    constexpr double rate = 22050.0;
    constexpr double c1 = 32.7032;
    juce::AudioBuffer<float> piece(1, 22050); // partials falling off as 1/h under a formant round 400 Hz
    for (int i = 0; i < piece.getNumSamples(); ++i)
    {
        double value = 0.0;
        for (int h = 1; h * c1 < 5000.0; ++h)
            value += std::sin(2.0 * juce::MathConstants<double>::pi * h * c1 * i / rate) / h
                     * (1.0 + 3.0 * std::exp(-std::pow((h * c1 - 400.0) / 150.0, 2.0)));
        piece.setSample(0, i, static_cast<float>(0.1 * value));
    }
    const auto shareOnScaleOf = [&](const juce::AudioBuffer<float>& audio, int pitchClass) {
        return test::keyFit(test::instantaneousChroma(audio, rate), pitchClass).share;
    };
    const auto centroidOf = [&](const juce::AudioBuffer<float>& audio) {
        return test::spectralCentroid(audio.getReadPointer(0, 2048), 16384, rate);
    };
    auto options = optionsOf(1, true); // as a note is rendered
    options.shortWindow = true;
    options.exactPitch = true;
    options.preserveFormants = true;
    options.formantBaseHz = static_cast<float>(c1);
    options.fundamentalHz = static_cast<float>(c1);
    struct Case
    {
        int semitones;
        double share;
    };
    for (const auto& c : { Case { -5, 0.7 }, Case { 7, 0.9 }, Case { 12, 0.9 } })
    {
        SCOPED_TRACE(c.semitones);
        const auto shifted = shiftPitch(piece, static_cast<float>(c.semitones), rate, options);
        ASSERT_TRUE(shifted.ok);
        EXPECT_GT(shareOnScaleOf(shifted.audio, (c.semitones + 12) % 12), c.share);
        EXPECT_NEAR(centroidOf(shifted.audio), centroidOf(piece), 0.1 * centroidOf(piece));
    }
    options.preserveFormants = false;
    const auto stretched = stretchToLength(sliceBuffer(piece, 0, 6615), 19845, rate, options);
    ASSERT_TRUE(stretched.ok);
    EXPECT_GT(shareOnScaleOf(stretched.audio, 0), 0.8);
}

// The ratio the spectral engine is given: the library's resampler costs seconds per call for a
// ratio with large terms (an exact tempered interval), so every shift, however deep or odd, gets
// a fraction with terms up to 8192, the simplest one within a tenth of a cent where there is one.
TEST(ShiftPitch, HandsTheLibraryTheSimplestFractionNearTheRatio)
{
    constexpr double tenthOfACent = 5.7762e-5;
    constexpr int largestTerm = 8192;
    const auto denominatorOf = [](double ratio) {
        for (int k = 1; k <= largestTerm; ++k)
            if (std::abs(ratio * k - std::round(ratio * k)) < 1e-9 * k)
                return k;
        return 0; // not a fraction with a denominator up to 8192
    };
    const auto withinATenth = [](double fraction, double exact) {
        return std::abs(fraction / exact - 1.0) <= tenthOfACent;
    };
    struct Case
    {
        float semitones;
        bool withinATenth; // false: no fraction with such terms is that close
    };
    const Case cases[] = {
        { 7.0f, true },   { -12.0f, true }, { -2.1f, true },  { -11.7f, true }, { -30.2f, true },
        { -32.0f, true }, { -36.3f, true }, { -59.0f, true }, { -96.0f, true }, { 91.2f, false },
        { -84.4f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.semitones);
        const double exact = std::exp2(c.semitones / 12.0), ratio = rubberBandPitchScale(c.semitones);
        const int denominator = denominatorOf(ratio);
        ASSERT_GT(denominator, 0);
        EXPECT_LE(std::round(ratio * denominator), largestTerm);
        EXPECT_EQ(withinATenth(ratio, exact), c.withinATenth);
        EXPECT_LE(std::abs(ratio / exact - 1.0), 1.1 * tenthOfACent);
        for (int k = 1; k < denominator && c.withinATenth; ++k) // no simpler fraction is as close
            EXPECT_FALSE(withinATenth(std::round(exact * k) / k, exact)) << k;
    }
}

TEST(UsableAudio, NeedsFiniteAudibleSamples)
{
    auto buffer = test::makeNoise(100, 2, 1);
    EXPECT_TRUE(isUsableAudio(buffer));
    EXPECT_FALSE(isUsableAudio(juce::AudioBuffer<float>()));
    EXPECT_FALSE(isUsableAudio(silence(2, 100)));
    juce::AudioBuffer<float> faint(1, 3);
    faint.setSample(0, 0, 0.0f);
    faint.setSample(0, 1, -2e-8f);
    faint.setSample(0, 2, 0.0f);
    EXPECT_TRUE(isUsableAudio(faint));
    faint.setSample(0, 1, 1e-8f);
    EXPECT_FALSE(isUsableAudio(faint));
    buffer.setSample(1, 50, nan);
    EXPECT_FALSE(isUsableAudio(buffer));
    buffer.setSample(1, 50, inf);
    EXPECT_FALSE(isUsableAudio(buffer));
}
} // namespace orvo
