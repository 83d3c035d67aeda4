/*
 * Both tests go through analyse(), which turns a run of the tool into an exit status and a parsed
 * JSON object, and compare the object's keys with one fixed set, so a success and a refusal must
 * have the same shape. The first test builds one sound with known properties, encodes it into each
 * format and expects those properties back. The second walks a table of unusable inputs, where a
 * refused file exits with 1 and still prints JSON, while a usage error exits with 2 and prints
 * none.
 */
#include "model/Records.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

// orvo-cli analyse: the built tool run on files written by real encoders in every format the
// loader reads, and its answers to unreadable files and wrong usage.
using namespace orvo::test;

namespace
{
// The json member stays null when the output holds no object, which is how the tests recognise a
// usage error.
struct CliAnswer
{
    int exitCode = -1;
    nlohmann::json json;
};

CliAnswer analyse(const std::vector<std::string>& args)
{
    std::vector<std::string> command { "analyse" };
    command.insert(command.end(), args.begin(), args.end());
    const auto result = runOrvoCli(command);
    CliAnswer answer { result.exitCode, nullptr };
    // Text ahead of the first brace is skipped and the object must end on its own line. Without a
    // newline after it, the huge count passed to substr is cut to the end of the output. Malformed
    // JSON throws, which fails the test.
    const auto start = result.output.find('{');
    if (start != std::string::npos)
        answer.json = nlohmann::json::parse(result.output.substr(start, result.output.find('\n', start) - start));
    return answer;
}

// Compared for equality, so a key added to the tool's answer fails the tests just as a missing one
// does, until this set is changed too.
const std::set<std::string> analysisKeys {
    "error",         "sampleRate",      "numChannels",      "numSamples",       "durationSeconds",
    "peakDb",        "rmsDb",           "tempoBpm",         "tempoConfidence",  "beatTimes",
    "onsetTimes",    "tempoCandidates", "rootNote",         "pitchConfidence",  "rootNoteName",
    "keyIndex",      "keyIsMinor",      "keyName",          "keyConfidence",    "spectralCentroid",
    "spectralFlatness", "spectralFlux", "loopability",      "sourceClass",      "sourceClassName",
    "classConfidence",
};

std::set<std::string> keysOf(const nlohmann::json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}
} // namespace

TEST(AnalyseCommand, PrintsTheMeasurementOfEveryFormat)
{
    TempDir tmp;
    // A 2-s stereo A3 at 48 kHz with a drum hit on every half second.
    const auto source = tmp.file("source.wav");
    // The half-second hit is played once and repeated three times, 4 x 0.5 s = 2 s, and the last
    // trim holds the mix to that length. The pad gives a short snare enough silence to fill its
    // half second. The snare's path is in quotes because sox hands the text after "|" to a shell.
    runOrFail({ "sox", "-m", "|sox -n -r 48000 -c 2 -b 24 -p synth 2 sine 220 gain -12",
                "|sox \"" + gmRockKit("Snare-Hard.wav").getFullPathName().toStdString()
                    + "\" -r 48000 -c 2 -p pad 0 0.5 trim 0 0.5 repeat 3",
                "-b", "24", source.getFullPathName().toStdString(), "trim", "0", "2" });
    struct Case
    {
        const char* name;
        std::vector<std::string> encode; // with {in} and {out}
        const char* extension;
        bool lossless;
        // Counted in samples per channel: 4800 is 0.1 s at 48 kHz, and 0 demands the exact length.
        int lengthSlack = 0; // the decoded length may differ from the source's by this much
    };
    const Case cases[] {
        { "WAV 16-bit", { "sox", "{in}", "-b", "16", "{out}" }, "wav", true },
        { "WAV 24-bit", { "sox", "{in}", "{out}" }, "wav", true },
        { "WAV 32-bit float", { "sox", "{in}", "-e", "floating-point", "-b", "32", "{out}" }, "wav", true },
        { "WAV 64-bit float", { "sox", "{in}", "-e", "floating-point", "-b", "64", "{out}" }, "wav", true },
        { "AIFF", { "sox", "{in}", "{out}" }, "aiff", true },
        { "FLAC", { "sox", "{in}", "{out}" }, "flac", true },
        { "Ogg Vorbis", { "ffmpeg", "-v", "error", "-i", "{in}", "-c:a", "libvorbis", "-q:a", "6", "{out}" }, "ogg", false, 4800 },
        // gapless: the encoder's delay and padding are left out
        { "MP3", { "lame", "--quiet", "-b", "192", "{in}", "{out}" }, "mp3", false },
    };
    for (const auto& c : cases)
    {
        // "WAV 16-bit" becomes WAV_16_bit.wav. Naming files after the case keeps the four WAV
        // variants apart from each other and from source.wav.
        const auto file = tmp.file(juce::String(c.name).replaceCharacters(" -", "__") + "." + c.extension);
        std::vector<std::string> encode;
        for (const auto& a : c.encode)
            encode.push_back(a == "{in}" ? source.getFullPathName().toStdString()
                                         : a == "{out}" ? file.getFullPathName().toStdString() : a);
        runOrFail(encode);

        const auto answer = analyse({ file.getFullPathName().toStdString() });
        ASSERT_EQ(answer.exitCode, 0) << c.name;
        const auto& j = answer.json;
        // The lookups below need an object, so a null answer ends the test here.
        ASSERT_TRUE(j.is_object()) << c.name;
        EXPECT_EQ(keysOf(j), analysisKeys) << c.name;
        EXPECT_EQ(j["error"], "") << c.name;
        EXPECT_EQ(j["sampleRate"], 48000.0) << c.name;
        EXPECT_EQ(j["numChannels"], 2) << c.name;
        // 2 s x 48000 Hz = 96000 samples.
        EXPECT_NEAR(j["numSamples"].get<double>(), 96000.0, c.lengthSlack) << c.name;
        // Checked against the decoded length, not the nominal 2 s, so a format with slack must
        // still agree with itself: 96960 samples must give 2.02 s.
        EXPECT_NEAR(j["durationSeconds"].get<double>(), j["numSamples"].get<double>() / 48000.0, 1e-9) << c.name;
        EXPECT_LT(j["peakDb"].get<double>(), 0.0) << c.name;
        EXPECT_GT(j["peakDb"].get<double>(), j["rmsDb"].get<double>()) << c.name;
        // 220 Hz is one octave below A4 (440 Hz, MIDI note 69), hence 69 - 12 = 57.
        EXPECT_EQ(j["rootNote"], 57) << c.name;
        EXPECT_EQ(j["rootNoteName"], "A3") << c.name;
        EXPECT_FALSE(j["onsetTimes"].empty()) << c.name;
        EXPECT_TRUE(j["beatTimes"].is_array()) << c.name;
        for (const auto& candidate : j["tempoCandidates"])
            EXPECT_EQ(keysOf(candidate), (std::set<std::string> { "bpm", "confidence" })) << c.name;
        // An empty name and the index -1 must come together: either both say that no key was found
        // or neither does.
        EXPECT_EQ(j["keyName"].get<std::string>().empty(), j["keyIndex"] == -1) << c.name;
        // The classifier names the class; an A3, above the bass register, reads as Lead/Melodic.
        const int sourceClass = j["sourceClass"];
        EXPECT_EQ(j["sourceClassName"], orvo::sourceClassName(sourceClass)) << c.name;
        EXPECT_GE(j["classConfidence"].get<double>(), 0.0) << c.name;
        EXPECT_LE(j["classConfidence"].get<double>(), 1.0) << c.name;
        if (c.lossless)
        {
            EXPECT_EQ(sourceClass, orvo::LeadMelodic) << c.name << ": the lossless formats decode the same note";
        }
    }
}

TEST(AnalyseCommand, RefusedFilesAndWrongUsage)
{
    TempDir tmp;
    const auto text = tmp.file("notes.wav");
    text.replaceWithText("not audio at all");
    // 100 kB of random bytes under an MP3 name: no run of MPEG frames, so no "decoded" noise.
    const auto noise = tmp.file("noise.mp3");
    juce::MemoryBlock noiseBytes(100000);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random(7);
    random.fillBitsRandomly(noiseBytes.getData(), noiseBytes.getSize());
    noise.replaceWithData(noiseBytes.getData(), noiseBytes.getSize());
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* error; // nullptr: no JSON; "": any non-empty text
    };
    const Case cases[] {
        { "missing file", { tmp.file("missing.wav").getFullPathName().toStdString() }, 1, "File does not exist" },
        { "directory", { tmp.dir().getFullPathName().toStdString() }, 1, "Path is a directory, not an audio file" },
        { "text named .wav", { text.getFullPathName().toStdString() }, 1, "" },
        { "random bytes named .mp3", { noise.getFullPathName().toStdString() }, 1, "Unsupported or unreadable audio file" },
        { "no file", {}, 2, nullptr },
        { "two files", { "a.wav", "b.wav" }, 2, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto answer = analyse(c.args);
        EXPECT_EQ(answer.exitCode, c.exitCode) << c.name;
        // Usage errors leave the loop body here, before the code below dereferences the null error
        // pointer.
        if (c.error == nullptr)
        {
            EXPECT_TRUE(answer.json.is_null()) << c.name;
            continue;
        }
        ASSERT_TRUE(answer.json.is_object()) << c.name;
        EXPECT_EQ(keysOf(answer.json), analysisKeys) << c.name;
        const auto error = answer.json["error"].get<std::string>();
        // An empty expected text skips only the exact comparison; the check that some error was
        // given still applies.
        if (*c.error != '\0')
        {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(answer.json["numSamples"], 0) << c.name;
        EXPECT_EQ(answer.json["sourceClassName"], "Unknown") << c.name;
    }
}
