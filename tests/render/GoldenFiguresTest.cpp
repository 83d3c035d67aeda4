#include "analysis/SourceAnalysis.h"
#include "pipelines/Targets.h"
#include "render/RenderEngine.h"
#include "tests/render/EngineHarness.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TestSupport.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

// What each target makes of one fixed source, recipe and seed, held to stored figures: the single
// render a job publishes (recipe completion, the pipeline, the finishing chain). A change that
// alters a target's sound fails here on a line that names the target and the figure. The figures
// are measured here, not by the analysis, so that they change only when the sound does. The
// tolerances allow for the last bits that FFTW's vector code may change on another processor (a
// stored hash of the audio would not hold there).
using namespace orvo;
using namespace orvo::test;

namespace
{
constexpr double rate = 44100.0;

struct Figures
{
    const char* target;
    int length; // samples
    int channels;
    double loudness; // integrated, LUFS
    double peak;     // sample peak, dBFS
    double centroid; // of the mono mix's average spectrum, Hz
    int onsets;
};

// Single renders of goldenSource() with the default recipe, one bar at 120 BPM, style 0 and seed
// 42. A change of sound on purpose updates these rows in the same commit: run
//     ORVO_PRINT_GOLDEN_FIGURES=1 build/release/tests/orvo_tests_render --gtest_filter='GoldenFigures.*'
// and paste the rows it prints over these.
const Figures storedFigures[] {
    { "Riser", 88200, 2, -16.10, -1.02, 4524.9, 2 },
    { "Downer", 88200, 2, -15.00, -1.58, 324.9, 1 },
    { "Impact", 33427, 2, -19.41, -1.19, 3246.4, 1 },
    { "Braam", 69148, 2, -10.00, -1.12, 7562.4, 1 },
    { "Atmosphere", 88200, 2, -19.00, -6.15, 1406.0, 1 },
    { "Ambience Loop", 88200, 2, -20.00, -7.15, 1406.0, 1 },
    { "Drum Loop", 88200, 2, -20.34, -1.13, 5396.3, 4 },
    { "Bass Loop", 88200, 2, -13.50, -3.72, 106.5, 2 },
    { "Synth Loop", 88200, 2, -15.00, -2.85, 364.2, 4 },
    { "Melodic Loop", 88200, 2, -15.00, -1.11, 323.7, 2 },
    { "Whoosh", 88200, 2, -21.00, -1.19, 5242.4, 4 },
    { "Reverse Swell", 88200, 2, -17.45, -1.02, 3876.6, 1 },
    { "Stutter", 88200, 2, -16.26, -1.04, 6346.1, 5 },
    { "FX Lab", 88200, 2, -15.90, -1.00, 4777.9, 1 },
};

constexpr double loudnessTolerance = 0.1;  // LU
constexpr double peakTolerance = 0.1;      // dB
constexpr double centroidTolerance = 0.02; // of the stored figure
constexpr int onsetTolerance = 1;

/** Two seconds of stereo: a 120 BPM rock beat of GMRockKit hits in the middle and four decaying
    harmonic notes (A2 C3 E3 A3) leaning to the left. */
juce::AudioBuffer<float> goldenSource()
{
    const auto beat = makeRockBeat(120.0, 4);
    juce::AudioBuffer<float> source(2, beat.getNumSamples());
    source.clear();
    const double notes[] { 110.0, 130.81, 164.81, 220.0 };
    const int noteLength = beat.getNumSamples() / 4;
    for (int i = 0; i < beat.getNumSamples(); ++i)
    {
        const double frequency = notes[std::min(i / noteLength, 3)];
        const double t = static_cast<double>(i % noteLength) / rate;
        double tone = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            tone += std::sin(2.0 * juce::MathConstants<double>::pi * frequency * harmonic * t) / harmonic;
        tone *= 0.25 * std::min(t / 0.005, 1.0) * std::exp(-3.0 * t);
        source.setSample(0, i, 0.5f * beat.getSample(0, i) + static_cast<float>(tone));
        source.setSample(1, i, 0.5f * beat.getSample(0, i) + static_cast<float>(0.6 * tone));
    }
    return source;
}

double integratedLoudness(const juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels(), length = audio.getNumSamples();
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> frames(static_cast<size_t>(channels) * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            frames[static_cast<size_t>(i * channels + c)] = audio.getSample(c, i);
    ebur128_add_frames_float(meter, frames.data(), static_cast<size_t>(length));
    double loudness = -HUGE_VAL;
    ebur128_loudness_global(meter, &loudness);
    ebur128_destroy(&meter);
    return std::max(loudness, -100.0);
}

double samplePeakDb(const juce::AudioBuffer<float>& audio)
{
    return 20.0 * std::log10(std::max(static_cast<double>(peakOf(audio)), 1e-5));
}

std::vector<float> monoMix(const juce::AudioBuffer<float>& audio)
{
    std::vector<float> mono(static_cast<size_t>(audio.getNumSamples()), 0.0f);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mono[static_cast<size_t>(i)] += audio.getSample(c, i) / static_cast<float>(audio.getNumChannels());
    return mono;
}

/** Magnitude-weighted mean frequency of the average spectrum over 4096-sample frames. */
double averageCentroid(const std::vector<float>& mono)
{
    constexpr int frame = 4096;
    std::vector<double> sum(frame / 2 + 1, 0.0);
    for (size_t start = 0; start + frame <= mono.size(); start += frame)
    {
        const auto magnitudes = magnitudeSpectrum(mono.data() + start, frame);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += magnitudes[k];
    }
    double weighted = 0.0, total = 0.0;
    for (size_t k = 0; k < sum.size(); ++k)
    {
        weighted += static_cast<double>(k) * sum[k];
        total += sum[k];
    }
    return total > 0.0 ? weighted / total * rate / frame : 0.0;
}

/** Frames of 512 samples whose level rises 9 dB over the mean of the four before, within 40 dB
    of the loudest frame, at least four frames after the last onset. */
int onsetCount(const std::vector<float>& mono)
{
    constexpr size_t frame = 512, before = 4, gap = 4;
    std::vector<double> levels;
    for (size_t start = 0; start + frame <= mono.size(); start += frame)
        levels.push_back(20.0 * std::log10(rmsOf(mono.data() + start, frame) + 1e-9));
    const double loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
    int count = 0;
    size_t last = 0;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const auto from = levels.begin() + static_cast<std::ptrdiff_t>(i);
        const double reference = i < before ? -180.0 : std::accumulate(from - before, from, 0.0) / before;
        const bool rises = levels[i] > reference + 9.0 && levels[i] > loudest - 40.0;
        if (rises && (count == 0 || i >= last + gap))
        {
            ++count;
            last = i;
        }
    }
    return count;
}

Figures measure(const char* target, const juce::AudioBuffer<float>& audio)
{
    const auto mono = monoMix(audio);
    return { target,
             audio.getNumSamples(),
             audio.getNumChannels(),
             integratedLoudness(audio),
             samplePeakDb(audio),
             averageCentroid(mono),
             onsetCount(mono) };
}

std::string sourceRow(const Figures& f)
{
    char row[160];
    std::snprintf(row, sizeof(row), "    { \"%s\", %d, %d, %.2f, %.2f, %.1f, %d },", f.target, f.length, f.channels,
                  f.loudness, f.peak, f.centroid, f.onsets);
    return row;
}

const Figures* storedFor(const char* target)
{
    for (const auto& stored : storedFigures)
        if (std::strcmp(stored.target, target) == 0)
            return &stored;
    return nullptr;
}

void expectFigures(const Figures& now, const Figures& stored)
{
    const std::string target = now.target;
    EXPECT_EQ(now.length, stored.length) << target << ": length in samples";
    EXPECT_EQ(now.channels, stored.channels) << target << ": channels";
    EXPECT_NEAR(now.loudness, stored.loudness, loudnessTolerance) << target << ": integrated loudness (LUFS)";
    EXPECT_NEAR(now.peak, stored.peak, peakTolerance) << target << ": sample peak (dBFS)";
    EXPECT_NEAR(now.centroid, stored.centroid, centroidTolerance * stored.centroid)
        << target << ": spectral centroid (Hz)";
    EXPECT_NEAR(now.onsets, stored.onsets, onsetTolerance) << target << ": onset count";
}
} // namespace

TEST(GoldenFigures, EveryTargetKeepsItsFigures)
{
    const bool print = std::getenv("ORVO_PRINT_GOLDEN_FIGURES") != nullptr;
    const auto source = goldenSource();
    const auto records = measureAndClassify(source, rate);
    PostedCalls messages;
    RenderEngine engine({ messages.poster(), {}, {}, 1 });
    std::string rows;
    for (const auto& target : generationTargets)
    {
        PipelineParams recipe;
        recipe.bars = 1;
        recipe.bpm = 120.0f;
        recipe.seed = 42;
        recipe.targetVariant = target.variant;
        JobRecord record;
        engine.submitJob(source, records.analysis, records.classification, target.type, recipe, rate, SingleRender,
                         record.onComplete(), record.onProgress());
        ASSERT_TRUE(messages.runUntil([&] { return record.done(); })) << target.name;
        const auto& result = record.completions.front();
        ASSERT_TRUE(result.ok) << target.name << ": " << result.message;
        const auto now = measure(target.name, result.audio);
        rows += sourceRow(now) + "\n";
        if (print)
            continue;
        if (const auto* stored = storedFor(target.name))
            expectFigures(now, *stored);
        else
            ADD_FAILURE() << target.name << " has no stored figures; its row would be:\n" << sourceRow(now);
    }
    if (print)
        std::printf("%s", rows.c_str());
    else if (HasFailure())
        std::printf("The figures now (ORVO_PRINT_GOLDEN_FIGURES=1 prints only these):\n%s", rows.c_str());
}
