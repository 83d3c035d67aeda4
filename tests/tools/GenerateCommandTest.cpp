/*
 * Runs the generate command on drum and piano sources and judges the files it writes in three
 * ways: against the same render worked out in this process, against outside meters such as ffmpeg
 * and aubio, and against a second run of the tool. Most checks start from the outcome, the last
 * JSON line printed, whose file list leads to the WAV and JSON files through writtenFiles. The
 * helpers assume that this line exists and has a file list, so tests check the exit code before
 * they rely on the files. Each run that should write gets its own output folder inside a temporary
 * one.
 */
#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "dsp/Units.h"
#include "files/FileNames.h"
#include "files/PresetStore.h"
#include "pipelines/Targets.h"
#include "render/AdvancedFx.h"
#include "render/quality/Loudness.h"
#include "render/quality/QualityReport.h"
#include "render/RecipeCompletion.h"
#include "render/RenderEngine.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/CliLines.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>


// orvo-cli generate: one job through a real render engine from a real drum sample, its progress
// and outcome lines, the WAV and JSON files it writes, and its refusals.
using namespace orvo;
using namespace orvo::test;

namespace
{
CliLines generate(const std::vector<std::string>& args)
{
    return runCliLines("generate", args);
}

const juce::File kick = gmRockKit("Kick-Hard.wav");

/** The written files of the outcome's list whose names end with the extension, in its order. */
std::vector<juce::File> writtenFiles(const CliLines& answer, const char* extension)
{
    // The answer must hold at least one line, since back() on an empty vector is undefined. The
    // tool may list relative paths: getChildFile resolves those against the working directory and
    // takes an absolute path as it is.
    std::vector<juce::File> files;
    for (const auto& written : answer.lines.back()["files"])
        if (juce::String(written.get<std::string>()).endsWith(extension))
            files.push_back(juce::File::getCurrentWorkingDirectory().getChildFile(written.get<std::string>()));
    return files;
}

/** The first of them. */
juce::File writtenFile(const CliLines& answer, const char* extension)
{
    // With no match this is an empty File, so a run that wrote nothing shows up in the caller's
    // checks on the audio or the JSON.
    const auto files = writtenFiles(answer, extension);
    return files.empty() ? juce::File() : files.front();
}

/** A source as the tool loads and measures it. */
struct AnalysedFile
{
    // The audio stays at the file's own sample rate and unaltered, so that one analysed source can
    // serve many renders.
    LoadedAudio loaded;
    AnalysisRecords records;
};

AnalysedFile analyseFile(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    AnalysedFile source { loadAudioFile(formats, file), {} };
    // The records are measured on the audio before clearBelowHearing has touched it. directRender
    // keeps to the same order, passing these records along with the cleared copy.
    source.records = measureAndClassify(source.loaded.audio, source.loaded.sampleRate);
    return source;
}

/** What the tool renders before it publishes, worked out here: the same loader, analysis,
    completion and pipeline. */
PipelineResult directRender(const AnalysedFile& source, int type, const PipelineParams& recipe,
                            PipelineParams& completed, juce::String* rootNoteName = nullptr)
{
    // The completed recipe is handed back through the reference because callers need it afterwards
    // for the effects, the file name and the expected JSON. The recipe passed in stays as it was.
    const auto& records = source.records;
    completed = finaliseParams(recipe, records.analysis, records.classification.bestClass, type);
    if (rootNoteName != nullptr)
        *rootNoteName = records.analysis.rootNoteName;
    const std::atomic<bool> cancel { false };
    // This must be a copy: publishEveryTarget renders every target from one source, and clearing
    // it in place would change the input of later renders.
    auto cleared = source.loaded.audio; // as a job reads its source
    clearBelowHearing(cleared, source.loaded.sampleRate);
    return makePipeline(type)->process(cleared, records.analysis, completed, source.loaded.sampleRate, cancel, {});
}

/** How many of the loop's beats aubio hears a hit start on: an onset 0 to 10 ms after the beat
    (aubio reads a GMRockKit hit starting on it 3 to 8 ms late), the loop played twice so that
    the downbeat sounds after the seam. Swing may hold back the beats between. */
int beatsWithAnOnset(const TempDir& tmp, const juce::AudioBuffer<float>& loop, double bpm, const juce::String& name)
{
    // The length assumes a loop at 44100 Hz. A loop at another rate would give a wrong number of
    // beats.
    const double beat = 60.0 / bpm, length = loop.getNumSamples() / 44100.0;
    const auto onsets = loopOnsets(tmp, loop, 44100.0, name);
    int onTheBeat = 0;
    // The millisecond taken off keeps rounding from adding a beat at the very end. One bar at 120
    // BPM lasts 2.0 s, so k runs from 0 to 3, and k = 4 at 2.0 s is not below 1.999.
    for (int k = 0; k * beat < length - 0.001; ++k)
    {
        // An onset ahead of its beat gives a negative value and does not count, however close it
        // is. With a beat at 0.5 s, an onset at 0.506 s counts, but those at 0.498 s and 0.512 s
        // do not.
        const double late = nearestOnset(onsets, k * beat);
        onTheBeat += late >= 0.0 && late <= 0.010 ? 1 : 0;
    }
    return onTheBeat;
}

std::string sha256Of(const juce::File& file)
{
    return juce::SHA256(file).toHexString().toStdString();
}

/** Publishes every target from one source and checks each result against ffmpeg's meter: at
    its loudness target (or held back by the true-peak ceiling or the 8 dB limit), true and
    sample peak at most -1 dB, the pipeline's exact length, fades or a closed seam as the target
    asks, and, for a source of clear hits, where it loops on the beat, its hits on the grid (held
    notes have no hits to place). Returns how many reached the target loudness. */
int publishEveryTarget(const TempDir& tmp, const juce::File& file, bool clearHits)
{
    int atTarget = 0;
    // The source is analysed once for the whole loop, as the analysis does not depend on the
    // target.
    const auto source = analyseFile(file);
    for (const auto& target : generationTargets)
    {
        // Names the target in every failure message below, since the same checks run for each one.
        SCOPED_TRACE(target.name);
        const auto out = tmp.file(juce::String(target.name).removeCharacters(" "));
        const auto answer = generate({ path(file), "--target", std::to_string(target.type), "--variant",
                                       std::to_string(target.variant), "--mode", "single", "--bars", "1", "--bpm",
                                       "120", "--out", path(out) });
        // These are EXPECT checks because the ASSERT macros return without a value and cannot be
        // used in a function that returns an int. A failure here is recorded and the remaining
        // checks still run.
        EXPECT_EQ(answer.exitCode, 0);
        const auto wav = writtenFile(answer, ".wav");
        const auto written = readAudioFile(wav);

        // The recipe has to repeat the options given to the tool above. If bars, tempo or variant
        // differ between the two, the lengths compared below no longer belong to the same job.
        PipelineParams recipe, completed;
        recipe.bars = 1;
        recipe.bpm = 120.0f;
        recipe.targetVariant = target.variant;
        const auto rendered = directRender(source, target.type, recipe, completed);
        EXPECT_TRUE(rendered.ok);
        // Length and channel count are compared here but not the samples, because publishing may
        // change the level. The level is judged by the meters below.
        EXPECT_EQ(written.getNumSamples(), rendered.audio.getNumSamples());
        EXPECT_EQ(written.getNumChannels(), rendered.audio.getNumChannels());
        // An empty file has already failed or has nothing to measure, and its last sample would
        // have index -1.
        if (written.getNumSamples() == 0)
            continue;

        // ffmpeg reads true peaks up to 0.3 dB above the engine's meter on sharp hits, and on
        // others little more than the sample peak: a result is held by the ceiling when either of
        // its readings of the true peak reaches it.
        const auto goal = loudnessTargetFor(target.type, target.variant);
        const auto oracle = ffmpegLoudness(tmp, wav);
        // The level before publishing is read with the engine's own meter and the level after it
        // with ffmpeg's, so the comparisons between them allow half a dB.
        const double before = measureLoudness(rendered.audio, 44100.0).integrated;
        const bool reached = std::abs(oracle.integrated - goal.lufs) <= 0.5;
        // Being too quiet is excused when the peak leaves no room for more gain. With a goal of
        // -14 LUFS, for example, a result at -17 LUFS passes with a true peak of -1.2 dB but not
        // with one of -3 dB, unless the gain limit explains it.
        const bool heldByCeiling = oracle.integrated < goal.lufs
                                   && std::max(oracle.truePeakDb, ffmpegOversampledPeakDb(wav)) >= -1.3;
        // The outer abs covers a change in either direction. A source at -30 LUFS that ends at -22
        // has moved by 8 dB and counts as held by the limit, and so does one turned down from -5
        // to -13.
        const bool heldByLimit = std::abs(std::abs(oracle.integrated - before) - 8.0) <= 0.5;
        EXPECT_TRUE(reached || heldByCeiling || heldByLimit)
            << oracle.integrated << " LUFS from " << before << ", true peak " << oracle.truePeakDb;
        atTarget += reached ? 1 : 0;
        EXPECT_LE(oracle.truePeakDb, -1.0);
        // The small factor leaves room for float rounding when a peak sits exactly at the ceiling,
        // a gain of about 0.891.
        EXPECT_LE(peakOf(written), dbToGain(-1.0f) * 1.000001f);

        // The end samples are compared exactly, with no tolerance. A loop must end on the very
        // value it starts with, and a one-shot must be exactly zero at both ends, in every
        // channel.
        const int last = written.getNumSamples() - 1;
        const bool loops = isLoopTarget(target.type, target.variant);
        for (int c = 0; c < written.getNumChannels(); ++c)
            if (loops)
                EXPECT_EQ(written.getSample(c, 0), written.getSample(c, last)); // the seam closes the loop
            else
                EXPECT_TRUE(written.getSample(c, 0) == 0.0f && written.getSample(c, last) == 0.0f);
        // Atmosphere and Stutter are left out of the beat count even where they loop. For the
        // others, half of the bar's beats is enough, as a pattern need not place a hit on each
        // one.
        if (clearHits && loops && target.type != Atmosphere && target.type != Stutter)
        {
            EXPECT_GE(beatsWithAnOnset(tmp, written, 120.0, out.getFileName()), 2); // of the bar's 4
        }
    }
    return atTarget;
}
} // namespace

// Renders each buildable target twice, once through the tool and once in this process, and expects
// the same samples bit for bit. It then holds the JSON beside the WAV to the completed recipe and
// to a quality report made from the same audio.
TEST(GenerateCommand, SingleModeWritesWhatAPipelineRenders)
{
    TempDir tmp;
    int rendered = 0;
    for (int type = 0; type < numTargetTypes; ++type)
    {
        // Types without a pipeline are passed over here. The count checked after the loop keeps
        // the test from passing when every type is skipped.
        if (makePipeline(type) == nullptr)
            continue;
        SCOPED_TRACE(targetTypeName(type));
        const auto out = tmp.file("out" + juce::String(type));
        const auto answer = generate({ path(kick), "--target", std::to_string(type), "--mode", "single", "--bars", "1",
                                       "--seed", "5", "--set", "intensity=0.9", "--set", "advancedTone[2]=0.8",
                                       "--out", path(out) });
        // A failed ASSERT leaves the whole test, so later types are not tried. The check on the
        // number of lines also makes the access to the last but one line valid.
        ASSERT_EQ(answer.exitCode, 0);
        ASSERT_GE(answer.lines.size(), 3u);
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], true);
        EXPECT_EQ(outcome["hasVariations"], false);
        // The whole object is compared, so an additional key in the final progress line would fail
        // too.
        EXPECT_EQ(answer.lines[answer.lines.size() - 2], nlohmann::json({ { "progress", 1.0 }, { "text", "Done" } }));

        // These values mirror the options passed above and must change along with them. Fields not
        // set here keep their defaults, which the tool has to share for the renders to match.
        PipelineParams recipe;
        recipe.bars = 1;
        recipe.seed = 5;
        recipe.intensity = 0.9f;
        recipe.advancedTone[2] = 0.8f;
        // No --variant was given, so the expected variant is the one the target table holds for a
        // request without one.
        recipe.targetVariant = generationTargetFor(type, VariantNone).variant;
        PipelineParams completed;
        juce::String rootNoteName;
        auto direct = directRender(analyseFile(kick), type, recipe, completed, &rootNoteName);
        ASSERT_TRUE(direct.ok);
        // The effects come after the pipeline and work in place, so everything below that uses
        // direct.audio, the report included, sees the processed sound.
        applyAdvancedFx(direct.audio, completed, type, 44100.0); // the Drive the option turned up
        // Named as the plug-in names a result it exports or drags.
        const auto name = makeRenderFileName(type, completed, rootNoteName);
        // The comparison covers the entire list, which must hold the WAV first, then its JSON, and
        // nothing else.
        EXPECT_EQ(outcome["files"], nlohmann::json({ path(out.getChildFile(name)),
                                                      path(out.getChildFile(name).withFileExtension("json")) }));
        double rate = 0.0;
        const auto written = readAudioFile(out.getChildFile(name), &rate);
        EXPECT_EQ(rate, 44100.0);
        EXPECT_TRUE(bitIdentical(written, direct.audio));
        EXPECT_EQ(outcome["length"], direct.audio.getNumSamples());

        const auto json = nlohmann::json::parse(
            out.getChildFile(name).withFileExtension("json").loadFileAsString().toStdString());
        EXPECT_EQ(json["variation"], "result");
        EXPECT_EQ(json["target"], type);
        EXPECT_EQ(json["mode"], 0);
        EXPECT_EQ(json["sampleRate"], 44100.0);
        EXPECT_EQ(json["length"], direct.audio.getNumSamples());
        EXPECT_EQ(json["channels"], direct.audio.getNumChannels());
        // Expected values come from the completed recipe wherever completion may have filled or
        // changed a field. Floats are compared with EXPECT_FLOAT_EQ, which allows for the few last
        // digits a trip through JSON text can cost.
        const auto& r = json["recipe"];
        EXPECT_EQ(r["bars"], 1);
        EXPECT_EQ(r["seed"], 5);
        EXPECT_FLOAT_EQ(r["intensity"].get<float>(), completed.intensity);
        EXPECT_EQ(r["rootNote"], completed.rootNote);
        EXPECT_EQ(r["sourceClass"], completed.sourceClass);
        EXPECT_EQ(r["targetVariant"], completed.targetVariant);
        EXPECT_EQ(r["regions"].size(), 4u);
        EXPECT_EQ(r["advancedSpace"].size(), 8u);
        EXPECT_FLOAT_EQ(r["advancedTone"][2].get<float>(), 0.8f);
        EXPECT_EQ(r["profile"]["layerMode"], completed.profile.layerMode);
        EXPECT_FLOAT_EQ(r["profile"]["punchGain"].get<float>(), completed.profile.punchGain);
        EXPECT_EQ(r["profile"]["completed"], true);
        EXPECT_FLOAT_EQ(r["smoothness"].get<float>(), completed.smoothness);
        // The report is worked out again from the audio in memory. It can match the stored one
        // only if the tool measured the same sound with the same completed recipe.
        const auto report = buildQualityReport(direct.audio, type, completed, 44100.0);
        EXPECT_FLOAT_EQ(json["report"]["overall"].get<float>(), report.overall);
        EXPECT_EQ(json["report"]["passed"], report.passed);
        EXPECT_EQ(json["report"]["checks"].size(), report.checks.size());
        ++rendered;
    }
    EXPECT_GE(rendered, 1);
}

TEST(GenerateCommand, PublishesEveryTargetFromADrumBeatAtItsLoudnessAndCeiling)
{
    TempDir tmp;
    const auto beat = tmp.file("beat.wav");
    writeFloatWav(beat, makeRockBeat(120.0, 4), 44100.0);
    EXPECT_GE(publishEveryTarget(tmp, beat, true), 1); // most drum results stop at the ceiling first
}

TEST(GenerateCommand, PublishesEveryTargetFromPianoChordsAtItsLoudnessAndCeiling)
{
    TempDir tmp;
    // Two chords of one second each: 48, 55, 60 and 64 from the start, then the same shape five
    // semitones higher, 53, 60, 65 and 69, from second one.
    std::vector<MidiNote> chords;
    for (const int note : { 48, 55, 60, 64 })
        chords.push_back({ note, 0.0, 1.0 }), chords.push_back({ note + 5, 1.0, 1.0 });
    // Passing false skips the beat check. At least three targets must reach their loudness,
    // against one for the drum beat.
    EXPECT_GE(publishEveryTarget(tmp, renderNotesWithFluidsynth(tmp, chords, 44100, "chords"), false), 3);
}

TEST(GenerateCommand, TheSameRequestPublishesTheSameBytes)
{
    TempDir tmp;
    // The texture and space values are turned up so that those effects take part in the
    // comparison. The two requests differ in nothing but the output folder.
    const auto request = [&](const juce::File& out) {
        return generate({ path(kick), "--target", "4", "--mode", "generate", "--quality", "0", "--bars", "1", "--set",
                          "advancedTexture[0]=0.9", "--set", "advancedTexture[5]=0.8", "--set",
                          "advancedSpace[0]=0.7", "--out", path(out) });
    };
    const auto first = request(tmp.file("first")), second = request(tmp.file("second"));
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);
    const auto files = tmp.file("first").findChildFiles(juce::File::findFiles, false, "*.wav");
    // Without this check an empty folder would let the loop below pass without comparing anything.
    ASSERT_FALSE(files.isEmpty());
    for (const auto& file : files)
        EXPECT_EQ(sha256Of(file), sha256Of(tmp.file("second").getChildFile(file.getFileName())))
            << file.getFileName();
}

namespace
{
// The order matters: variationJsons matches the i-th JSON file of the outcome's list with the i-th
// name here.
const char* const variationNames[] { "A_Best", "B_Clean", "C_Wild", "D_Dark" };

/** A second and a half of a real rock beat as a WAV file. */
juce::File writeBeat(const TempDir& tmp)
{
    const auto file = tmp.file("beat.wav");
    writeFloatWav(file, makeRockBeat(120.0, 3), 44100.0);
    return file;
}

/** The SHA-256 of each WAV file written, A to D. */
std::vector<std::string> variationHashes(const CliLines& answer)
{
    // The hashes keep the order of the outcome's list, so comparing two vectors also checks that
    // each variation kept its place.
    std::vector<std::string> hashes;
    for (const auto& file : writtenFiles(answer, ".wav"))
        hashes.push_back(sha256Of(file));
    return hashes;
}

/** The JSON files written, A to D, each checked to name its variation. */
std::vector<nlohmann::json> variationJsons(const CliLines& answer)
{
    std::vector<nlohmann::json> jsons;
    for (const auto& file : writtenFiles(answer, ".json"))
        jsons.push_back(nlohmann::json::parse(file.loadFileAsString().toStdString()));
    // A wrong count is recorded as a failure, and the min in the loop below keeps the index inside
    // both the result and the four names. A caller that needs exactly four must check the size
    // itself.
    EXPECT_EQ(jsons.size(), 4u);
    for (size_t i = 0; i < std::min<size_t>(jsons.size(), 4); ++i)
        EXPECT_EQ(jsons[i]["variation"], variationNames[i]);
    return jsons;
}

/** The texts of the progress lines, in order. */
std::vector<std::string> progressTexts(const CliLines& answer)
{
    std::vector<std::string> texts;
    // Lines without a progress field, such as the outcome, are passed over.
    for (const auto& line : answer.lines)
        if (line.contains("progress"))
            texts.push_back(line["text"]);
    return texts;
}

/** "Queued N candidates", then "Rendered candidate k/N" for k = 1..N, then "Scoring complete". */
std::vector<std::string> candidateTexts(int n)
{
    // For n = 4 this gives six texts, from "Queued 4 candidates" through "Rendered candidate 1/4"
    // up to 4/4 and then "Scoring complete". Callers compare the full list, so a skipped, repeated
    // or out-of-order count fails.
    std::vector<std::string> texts { "Queued " + std::to_string(n) + " candidates" };
    for (int k = 1; k <= n; ++k)
        texts.push_back("Rendered candidate " + std::to_string(k) + "/" + std::to_string(n));
    texts.push_back("Scoring complete");
    return texts;
}
} // namespace

// The source is at 44100 Hz, so the tool has to convert for a 48000 Hz result. One bar of four
// beats at 120 BPM lasts 2 s, and 2 x 48000 gives the 96000 samples expected. In the modes with
// variations, the first WAV listed is the one measured.
TEST(GenerateCommand, RendersAtTheAskedRateInEveryMode)
{
    TempDir tmp;
    const auto beat = writeBeat(tmp);
    for (const char* mode : { "single", "generate", "smart" })
    {
        SCOPED_TRACE(mode);
        const auto out = tmp.file(mode);
        const auto answer = generate({ path(beat), "--target", "4", "--mode", mode, "--quality", "0", "--bpm", "120",
                                       "--bars", "1", "--rate", "48000", "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        double rate = 0.0;
        EXPECT_EQ(readAudioFile(writtenFile(answer, ".wav"), &rate).getNumSamples(), 96000); // one bar at 120 BPM
        EXPECT_EQ(rate, 48000.0);
        EXPECT_EQ(answer.lines.back()["sampleRate"], 48000.0);
    }
}

TEST(GenerateCommand, EveryQualityKeepsFourDistinctScoredVariations)
{
    TempDir tmp;
    const auto beat = writeBeat(tmp);
    // The number of candidates for each quality, with the quality as the index.
    const int counts[] { 4, 8, 12, 24 };
    for (int quality = 0; quality < 4; ++quality)
    {
        SCOPED_TRACE(quality);
        const auto out = tmp.file("q" + juce::String(quality));
        const auto answer = generate({ path(beat), "--target", "4", "--mode", "generate", "--quality",
                                       std::to_string(quality), "--bars", "1", "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        EXPECT_EQ(progressTexts(answer), candidateTexts(counts[quality]));
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["hasVariations"], true);
        EXPECT_GT(outcome["elapsedMs"].get<double>(), 0.0) << "the job's time";
        // Four variations, each with a WAV and a JSON file.
        EXPECT_EQ(outcome["files"].size(), 8u);

        const auto hashes = variationHashes(answer);
        // The set drops duplicates, so two variations with identical bytes would bring its size
        // below four.
        EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), 4u) << "four different results";
        std::set<int> seeds;
        const auto jsons = variationJsons(answer);
        ASSERT_EQ(jsons.size(), 4u);
        for (const auto& json : jsons)
        {
            SCOPED_TRACE(json["variation"].get<std::string>());
            EXPECT_EQ(json["report"]["passed"], true);
            EXPECT_GE(json["report"]["overall"].get<float>(), 0.3f);
            EXPECT_EQ(json["recipe"]["profile"]["completed"], true);
            const int seed = json["recipe"]["seed"];
            // Candidate i has the seed 42 + 7919 x i, with i below the number of candidates.
            // Quality 0 therefore allows 42, 7961, 15880 and 23799. The subtraction is unsigned,
            // so a seed below 42 wraps to a huge value and fails the range check on the next line.
            EXPECT_EQ((static_cast<uint32_t>(seed) - 42u) % 7919u, 0u) << seed;
            EXPECT_LT((static_cast<uint32_t>(seed) - 42u) / 7919u, static_cast<uint32_t>(counts[quality]));
            seeds.insert(seed);
        }
        // Distinct seeds show that the four kept results come from four different candidates, not
        // from one kept twice.
        EXPECT_EQ(seeds.size(), 4u);
    }
}

TEST(GenerateCommand, TheSameJobGivesTheSameFilesOnAnyNumberOfThreads)
{
    TempDir tmp;
    const auto beat = writeBeat(tmp);
    std::vector<std::vector<std::string>> hashes;
    // The empty string stands for a run without --threads, which leaves the number to the tool. It
    // comes first and so gives the hashes that the runs on one and eight threads are compared
    // with.
    for (const char* threads : { "", "1", "8" })
    {
        SCOPED_TRACE(threads);
        const auto out = tmp.file("t" + juce::String(threads));
        std::vector<std::string> args { path(beat), "--target", "4", "--mode", "generate", "--bars", "1", "--out",
                                        path(out) };
        if (*threads != '\0')
            args.insert(args.end(), { "--threads", threads });
        const auto answer = generate(args);
        ASSERT_EQ(answer.exitCode, 0);
        hashes.push_back(variationHashes(answer));
        // The size is checked as well, because two empty lists would also be equal.
        EXPECT_EQ(hashes.back().size(), 4u);
        EXPECT_EQ(hashes.back(), hashes.front());
    }
}

// The base seed lies 647 below the largest int, so stepping by 1337 passes that limit at once.
// Candidate 1 has 2147484337, which is stored as the int -2147482959. The unsigned subtraction
// undoes the wrap and gives 1337 again, so the step divides evenly and its index is 1.
TEST(GenerateCommand, SmartRandomKeepsFourOfSixSeededRecipesInTheJobsFrame)
{
    TempDir tmp;
    const auto beat = writeBeat(tmp);
    const auto out = tmp.file("smart");
    const auto answer = generate({ path(beat), "--target", "4", "--mode", "smart", "--seed", "2147483000", "--bars",
                                   "1", "--bpm", "126", "--out", path(out) });
    ASSERT_EQ(answer.exitCode, 0);
    EXPECT_EQ(progressTexts(answer), candidateTexts(6));
    EXPECT_EQ(answer.lines.back()["hasVariations"], true);
    std::set<int> seeds;
    for (const auto& json : variationJsons(answer))
    {
        // The recipes are drawn at random, yet bars and tempo must stay as the request set them.
        EXPECT_EQ(json["recipe"]["bars"], 1);
        EXPECT_EQ(json["recipe"]["bpm"], 126.0);
        const uint32_t step = static_cast<uint32_t>(json["recipe"]["seed"].get<int>()) - 2147483000u;
        EXPECT_TRUE(step % 1337u == 0 && step / 1337u < 6u) << step;
        seeds.insert(json["recipe"]["seed"].get<int>());
    }
    // This also catches a short list of JSON files, since fewer than four could not give four
    // seeds.
    EXPECT_EQ(seeds.size(), 4u);
}

// Two kinds of refusal are told apart. A command line that is wrong in itself gives exit code 2
// and no JSON, while a job that cannot be carried out gives exit code 1 and an outcome line with a
// message. Neither may create the output folder, which is why the cases can share one path.
TEST(GenerateCommand, RefusesBadRequests)
{
    TempDir tmp;
    const auto out = tmp.file("out");
    const auto aFile = tmp.file("file.txt");
    ASSERT_TRUE(aFile.replaceWithText("x"));
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        // Otherwise the text the message must start with. An empty string accepts any message that
        // is not empty.
        const char* message; // nullptr: no JSON at all
    };
    std::vector<Case> cases {
        { "unknown mode", { path(kick), "--target", "4", "--mode", "many", "--out", path(out) }, 2, nullptr },
        { "quality above 3", { path(kick), "--target", "4", "--quality", "4", "--out", path(out) }, 2, nullptr },
        { "no rate", { path(kick), "--target", "4", "--rate", "0", "--out", path(out) }, 2, nullptr },
        { "rate not a number", { path(kick), "--target", "4", "--rate", "fast", "--out", path(out) }, 2, nullptr },
        { "no output folder", { path(kick), "--target", "4" }, 2, nullptr },
        { "unknown field", { path(kick), "--target", "4", "--set", "swang=1", "--out", path(out) }, 2, nullptr },
        { "output is a file", { path(kick), "--target", "4", "--out", path(aFile) }, 1, "Could not write " },
        { "missing source", { path(tmp.file("none.wav")), "--target", "4", "--out", path(out) }, 1, "File does not exist" },
        { "tempo out of range", { path(kick), "--target", "4", "--bpm", "300", "--out", path(out) }, 1,
          "Invalid source or target length" },
        { "bits not offered", { path(kick), "--target", "4", "--bits", "8", "--out", path(out) }, 2, nullptr },
        { "missing preset", { path(kick), "--preset", path(tmp.file("none.json")), "--out", path(out) }, 1,
          "Could not read " },
        { "preset that is not one", { path(kick), "--preset", path(aFile), "--out", path(out) }, 1, "Could not read " },
        { "preset that is a folder", { path(kick), "--preset", path(tmp.dir()), "--out", path(out) }, 1,
          "Could not read " },
        { "no threads", { path(kick), "--target", "4", "--threads", "0", "--out", path(out) }, 2, nullptr },
        { "more than eight threads", { path(kick), "--target", "4", "--threads", "9", "--out", path(out) }, 2, nullptr },
    };
    // --set is held to the ranges the window's parameters have, and the target variant to the
    // target, as --variant is.
    for (const char* assignment : { "targetVariant=-7", "targetVariant=999", "targetVariant=1", "bars=0", "bars=65",
                                    "bpm=300", "bpm=nan", "styleIndex=16", "quality=4", "keyMode=-1", "intensity=1.5",
                                    "param4=2", "swing=-0.1", "hatPerc=inf", "loopPattern=5", "rhythmDivision=4",
                                    "advancedRhythm[2]=1.01", "advancedTone[0]=nan", "beatsPerBar=0", "rootNote=128",
                                    "sourceClass=11", "regionCount=5", "regions[0].startSample=-1", "auxAmount=2",
                                    "profile.punchGain=3" })
        cases.push_back({ assignment, { path(kick), "--target", "7", "--set", assignment, "--out", path(out) }, 2,
                          nullptr });
    // Adds one case for the first target type without a pipeline. When every type has one, there
    // is nothing to refuse and no case is added.
    for (int type = 0; type < numTargetTypes; ++type)
        if (makePipeline(type) == nullptr)
        {
            cases.push_back({ "a pipeline not built yet", { path(kick), "--target", std::to_string(type), "--out", path(out) },
                              1, "" });
            break;
        }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto answer = generate(c.args);
        EXPECT_EQ(answer.exitCode, c.exitCode);
        EXPECT_FALSE(out.exists());
        if (c.message == nullptr)
        {
            // runCliLines keeps just the lines that start with a brace, so plain usage text may
            // still be printed.
            EXPECT_TRUE(answer.lines.empty());
            continue;
        }
        ASSERT_FALSE(answer.lines.empty());
        const auto& outcome = answer.lines.back();
        EXPECT_EQ(outcome["ok"], false);
        const auto message = outcome["message"].get<std::string>();
        EXPECT_FALSE(message.empty());
        // Searching backwards from position 0 can match nowhere but at the start, which makes this
        // a test for the beginning of the message. The rest, such as a path, is free.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

// The Rhythm group's Swing moves the loop engine's swing as the window's knob does: the render
// changes, its JSON says the swing it was rendered with, and that swing given alone renders the
// same bytes. A one-shot's swing is left as it is.
TEST(GenerateCommand, TheRhythmValuesMoveTheLoopAmountsAsInTheWindow)
{
    TempDir tmp;
    struct Render
    {
        juce::File wav;
        nlohmann::json recipe;
    };
    // The lambda returns a Render, so it cannot use ASSERT. After a failed run it returns an empty
    // Render before trying to read files that may not exist.
    const auto render = [&](const char* name, std::vector<std::string> options) {
        const auto out = tmp.file(name);
        std::vector<std::string> args { path(kick), "--mode", "single", "--bars", "1", "--set", "rhythmDivision=0",
                                        "--out", path(out) };
        args.insert(args.end(), options.begin(), options.end());
        const auto answer = generate(args);
        EXPECT_EQ(answer.exitCode, 0);
        if (answer.exitCode != 0)
            return Render {};
        const auto json = writtenFile(answer, ".json").loadFileAsString().toStdString();
        return Render { writtenFile(answer, ".wav"), nlohmann::json::parse(json)["recipe"] };
    };
    // The three runs share source, target and length and differ in their swing options alone, so a
    // difference in the WAV bytes comes from the swing.
    const auto neutral = render("neutral", { "--target", "4" });
    const auto swung = render("swung", { "--target", "4", "--set", "advancedRhythm[2]=1" });
    const auto asRendered = render("as-rendered", { "--target", "4", "--set", "swing=0.31" });
    // Comparing with the double 0.16 also means that the JSON holds the short decimal. The float
    // 0.16 widened to a double would be slightly off and fail.
    EXPECT_EQ(neutral.recipe["swing"], 0.16);
    EXPECT_EQ(swung.recipe["swing"], 0.31); // 0.16 + (1 - 0.5) x 0.3
    EXPECT_EQ(swung.recipe["advancedRhythm"][2], 1.0);
    EXPECT_FALSE(swung.wav.hasIdenticalContentTo(neutral.wav));
    EXPECT_TRUE(swung.wav.hasIdenticalContentTo(asRendered.wav));

    // Target 0 is a one-shot: the same knob value that took the loop to 0.31 leaves its swing at
    // 0.16.
    const auto oneShot = render("riser", { "--target", "0", "--set", "advancedRhythm[2]=1" });
    EXPECT_EQ(oneShot.recipe["swing"], 0.16);
}

TEST(GenerateCommand, WritesTheAskedSampleFormat)
{
    TempDir tmp;
    struct Format
    {
        const char* bits;
        unsigned int bitsPerSample;
        bool floating;
        float step; // the largest rounding error against the float render
    };
    juce::AudioBuffer<float> floatRender;
    // The float format must stay first, because its audio is the reference for the two integer
    // formats. Their steps are 2 to the power of -23 for 24 bits and of -15 for 16 bits, one whole
    // step of each format.
    for (const auto& f : { Format { "32", 32, true, 0.0f }, Format { "24", 24, false, 1.0f / 8388608.0f },
                           Format { "16", 16, false, 1.0f / 32768.0f } })
    {
        SCOPED_TRACE(f.bits);
        const auto out = tmp.file(juce::String("bits") + f.bits);
        const auto answer = generate({ path(kick), "--target", "4", "--bars", "1", "--bits", f.bits, "--out", path(out) });
        ASSERT_EQ(answer.exitCode, 0);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // createReaderFor passes ownership to the caller and returns null for a file it cannot
        // read. The reader is needed for the stored format, which the decoded float samples no
        // longer show.
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(writtenFile(answer, ".wav")));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->bitsPerSample, f.bitsPerSample);
        EXPECT_EQ(reader->usesFloatingPointData, f.floating);
        double rate = 0.0;
        const auto audio = readAudioFile(writtenFile(answer, ".wav"), &rate);
        if (f.floating)
        {
            floatRender = audio;
            continue;
        }
        // Equal lengths are required before the loop, which reads both buffers at the same index.
        ASSERT_EQ(audio.getNumSamples(), floatRender.getNumSamples());
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_NEAR(audio.getSample(c, i), floatRender.getSample(c, i), f.step) << c << " " << i;
    }
}

TEST(GenerateCommand, StartsFromAPresetAndAppliesTheOptionsAfterIt)
{
    TempDir tmp;
    // Each value set here is looked for in the written recipe, apart from the name and the
    // variant. The value in advancedParams[0] is expected to arrive as advancedTone[0].
    PresetEntry preset;
    preset.name = "Slow Groove";
    preset.target = 4;
    preset.params.targetVariant = 1;
    preset.params.bars = 1;
    preset.params.bpm = 100.0f;
    preset.params.swing = 0.3f;
    preset.params.seed = 77;
    preset.advancedParams[0] = 0.2f; // a neutral Tone group takes these
    const auto file = tmp.file("Slow Groove.json");
    // The preset is written by PresetStore itself, so the tool reads the same format that the
    // store produces.
    ASSERT_TRUE(file.replaceWithText(PresetStore().writePresetJson(preset)));

    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        float bpm;
    };
    // Options apply from left to right, and the preset counts as one of them. In the last case the
    // preset replaces target 2 and 90 BPM with its own 4 and 100, while in the second a later
    // --bpm 120 overrides its tempo and leaves the rest.
    for (const auto& c : { Case { "preset alone", { "--preset", path(file) }, 100.0f },
                           Case { "options after it apply", { "--preset", path(file), "--bpm", "120" }, 120.0f },
                           Case { "options before it give way", { "--target", "2", "--bpm", "90", "--preset", path(file) },
                                  100.0f } })
    {
        SCOPED_TRACE(c.name);
        const auto out = tmp.file(c.name);
        std::vector<std::string> args { path(kick) };
        // The case's options are inserted in their given order, which is the very thing being
        // tested.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), { "--out", path(out) });
        const auto answer = generate(args);
        ASSERT_EQ(answer.exitCode, 0);
        const auto json = nlohmann::json::parse(writtenFile(answer, ".json").loadFileAsString().toStdString());
        EXPECT_EQ(json["target"], 4);
        const auto& r = json["recipe"];
        EXPECT_FLOAT_EQ(r["bpm"].get<float>(), c.bpm);
        EXPECT_EQ(r["bars"], 1);
        EXPECT_EQ(r["seed"], 77);
        EXPECT_FLOAT_EQ(r["swing"].get<float>(), 0.3f);
        EXPECT_FLOAT_EQ(r["advancedTone"][0].get<float>(), 0.2f);
    }
}
