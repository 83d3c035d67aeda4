// How right the analysis is on labelled material made from Debian's packages (see
// tests/support/LabelledMaterial.h): drum loops at 70-180 BPM over 1-8 bars, chord progressions
// in all 24 keys, one-shots of every source class.
//
// Each file goes through `orvo-cli analyse` of this build and, with --before-cli=PATH, of an
// earlier build; the figures of both stand side by side:
// - tempo Accuracy1 (within 4%) and Accuracy2 (also at double, half, triple or a third);
// - beat F-measure (70 ms) and the number of beats past the last whole beat of the loop;
// - onset F-measure (50 ms) of the drum hits and of the block chords of organs and strings;
// - key MIREX score (1 key, 0.5 a fifth above, 0.3 relative, 0.2 parallel);
// - root note of the pitched one-shots;
// - class balanced accuracy with the recall of every class;
// - readings whose answer is plain, each with its goal met or not: the key of single notes C2-C6
//   (saw, square, triangle, and both General MIDI soundfonts' piano, organ and bass), the tempo
//   of plain beats at 70-180 BPM over 1-8 bars from three kits and of the editor pictures' rock
//   beat, and nothing read from sources under -60 dBFS while quiet real ones still read.
// --small takes the tests' set instead; --only=tempo|key|class|plain scores one part; --verbose
// lists every miss.
#include "support/RockBeat.h"
#include "tests/support/LabelledMaterial.h"

#include "model/Records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace orvo::test;

namespace
{
using Json = nlohmann::json;

// A command-line build to score. The label heads its column and marks its misses and goals; its
// index in the list of analysers picks its slot in each figure.
struct Analyser
{
    std::string label;
    std::string cli;
};

// Runs the tool as a separate process and parses what it prints. The parser is told not to throw,
// so broken output and a failing exit code end in the same exception, which carries the output.
// Nothing here retries or skips a file: one failure reaches main and ends the run before the table
// is printed.
Json analyse(const Analyser& analyser, const juce::File& file, const std::string& command = "analyse")
{
    const auto result = run({ analyser.cli, command, file.getFullPathName().toStdString() });
    const auto json = Json::parse(result.output, nullptr, false);
    if (result.exitCode != 0 || json.is_discarded())
        throw std::runtime_error(analyser.cli + " " + command + " " + file.getFullPathName().toStdString() + ": " + result.output);
    return json;
}

// A key that is absent makes at() throw, so a build that does not report these times stops the run
// instead of scoring as if it had found none.
std::vector<double> timesOf(const Json& json, const char* key)
{
    std::vector<double> times;
    for (const auto& t : json.at(key))
        times.push_back(t.get<double>());
    return times;
}

// One figure per analyser: a mean of per-item values, or a count.
struct Figure
{
    std::string name;
    std::vector<double> values;
    // True prints the value as a share, times 100 with one decimal; false prints it as a plain
    // number without decimals.
    bool percent = true;
};

// Gathers the results of the scorers as a table with one row per figure and one column per
// analyser. The scorers finish one analyser before they start the next, so a row is filled over
// several calls and can only be printed at the end.
class Report
{
public:
    Report(std::vector<Analyser> tools, bool listMisses) : analysers(std::move(tools)), verbose(listMisses) {}

    // The first call for a name creates the row, with a 0 for each analyser, and settles its
    // format and its place in the table. Later calls only fill their own slot, so the name must be
    // spelled the same for each analyser, including any item count in it; a different name would
    // start a second row.
    void add(const std::string& name, size_t analyser, double value, bool percent = true)
    {
        auto& figure = figures[name];
        // The lookup has just inserted an empty figure if the name was new, and the empty name
        // gives that away.
        if (figure.name.empty())
        {
            figure.name = name;
            figure.percent = percent;
            order.push_back(name);
            figure.values.assign(analysers.size(), 0.0);
        }
        figure.values[analyser] = value;
    }

    /** A goal of the plain readings, printed as met or not met after the figures. */
    void goal(const std::string& name, size_t analyser, bool met)
    {
        goals.push_back("goal [" + analysers[analyser].label + "] " + name + ": " + (met ? "met" : "NOT MET"));
    }

    // Prints at once, so the misses appear above the table, in the order in which the files are
    // scored.
    void miss(size_t analyser, const juce::String& text)
    {
        if (verbose)
            std::printf("  [%s] %s\n", analysers[analyser].label.c_str(), text.toRawUTF8());
    }

    void print() const
    {
        std::printf("\n%-52s", "figure");
        for (const auto& a : analysers)
            std::printf(" %9s", a.label.c_str());
        std::printf("\n");
        for (const auto& name : order)
        {
            const auto& figure = figures.at(name);
            std::printf("%-52s", name.c_str());
            // Both formats are 9 characters wide, like the labels in the heading, which keeps the
            // columns aligned: 0.875 prints as 87.5% and a count of 3 as 3.
            for (const double v : figure.values)
                figure.percent ? std::printf(" %8.1f%%", 100.0 * v) : std::printf(" %9.0f", v);
            std::printf("\n");
        }
        for (const auto& line : goals)
            std::printf("%s\n", line.c_str());
    }

    // Constant because the rows are sized from it and the scorers use its indices; a changed
    // length would leave rows with too few slots.
    const std::vector<Analyser> analysers;

private:
    bool verbose;
    std::vector<std::string> goals;
    std::map<std::string, Figure> figures;
    // Names in the order of their first add. The map sorts by name, which would tear the indented
    // sub-rows away from the row they belong to.
    std::vector<std::string> order;
};

// An empty list gives 0 instead of a division by zero, so a group without material shows as 0.0%.
double mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// Compares the tempo, beats and drum onsets read from each loop with its labels. The lists live
// inside the analyser loop, so no build's values leak into the next one's means.
void scoreLoops(Report& report, const std::vector<LabelledLoop>& loops)
{
    const auto n = " (" + std::to_string(loops.size()) + " loops)";
    for (size_t a = 0; a < report.analysers.size(); ++a)
    {
        std::vector<double> accuracy1, accuracy2, beats, onsets;
        double beatsPastTheEnd = 0.0;
        for (const auto& loop : loops)
        {
            const auto json = analyse(report.analysers[a], loop.file);
            const double bpm = json.at("tempoBpm").get<double>();
            // Hits are stored as 1 or 0, so their mean is the share of loops that were right.
            accuracy1.push_back(tempoAccuracy1(bpm, loop.bpm) ? 1.0 : 0.0);
            accuracy2.push_back(tempoAccuracy2(bpm, loop.bpm) ? 1.0 : 0.0);
            const auto beatTimes = timesOf(json, "beatTimes");
            beats.push_back(fMeasure(beatTimes, loop.beats, 0.07));
            // Beats get the same 70 ms of grace here as in the F-measure: with the last labelled
            // beat at 3.5 s, a beat at 3.56 s passes and one at 3.6 s counts as past the end. The
            // loop must have at least one labelled beat. The count is a total over the loops, not
            // a mean.
            const double lastWholeBeat = loop.beats.back() + 0.07;
            for (const double t : beatTimes)
                beatsPastTheEnd += t > lastWholeBeat ? 1.0 : 0.0;
            onsets.push_back(fMeasure(timesOf(json, "onsetTimes"), loop.hits, 0.05));
            if (accuracy1.back() < 1.0)
                report.miss(a, loop.name + ": tempo " + juce::String(bpm, 2));
            // The 0.8 only decides what is listed as a miss; the figure uses the F value itself.
            if (beats.back() < 0.8)
                report.miss(a, loop.name + ": beat F " + juce::String(beats.back(), 2));
        }
        report.add("tempo Accuracy1" + n, a, mean(accuracy1));
        report.add("tempo Accuracy2", a, mean(accuracy2));
        report.add("beat F-measure (70 ms)", a, mean(beats));
        report.add("beats past the last whole beat", a, beatsPastTheEnd, false);
        report.add("drum onset F-measure (50 ms)", a, mean(onsets));
    }
}

// Readings whose answer is plain: the key of one note, the tempo of a plain beat and of the
// editor pictures' rock beat, nothing read from a source too quiet to hear.
void scoreSingleNotes(Report& report, const std::vector<LabelledNote>& notes)
{
    const auto n = " (" + std::to_string(notes.size()) + " notes)";
    for (size_t a = 0; a < report.analysers.size(); ++a)
    {
        std::vector<double> all;
        std::map<juce::String, std::vector<double>> byInstrument;
        for (const auto& note : notes)
        {
            const auto json = analyse(report.analysers[a], note.file);
            // The remainder drops the octave: notes 48 and 60 both give 0, note 69 gives 9.
            // Whether the key is read as major or minor plays no part.
            const bool right = json.at("keyIndex").get<int>() == note.midiNote % 12;
            all.push_back(right ? 1.0 : 0.0);
            byInstrument[note.instrument].push_back(all.back());
            if (!right)
                report.miss(a, note.name + ": key " + juce::String(json.at("keyName").get<std::string>()) + ", root "
                                   + juce::String(json.at("rootNoteName").get<std::string>()));
        }
        report.add("single notes C2-C6: the key's tonic is the note" + n, a, mean(all));
        for (const auto& [instrument, right] : byInstrument)
            report.add("  " + instrument.toStdString(), a, mean(right));
        // The exact comparison is sound because the values are whole ones and zeros: their sum has
        // no rounding error, and n / n is exactly 1. A single wrong note brings the mean below 1,
        // and an empty set gives 0, so the goal is then not met.
        report.goal("every single note's key has the note as its tonic", a, mean(all) == 1.0);
    }
}

// Scores the tempo of the plain beats, and apart from them that of the pictures' beat, which gets
// its own row and goal and does not enter the mean.
void scorePlainBeats(Report& report, const std::vector<LabelledLoop>& beats, const juce::File& picturesBeat)
{
    const auto n = " (" + std::to_string(beats.size()) + " beats)";
    for (size_t a = 0; a < report.analysers.size(); ++a)
    {
        std::vector<double> right;
        double octaves = 0.0;
        for (const auto& beat : beats)
        {
            const auto json = analyse(report.analysers[a], beat.file);
            const double bpm = json.at("tempoBpm").get<double>();
            right.push_back(tempoAccuracy1(bpm, beat.bpm) ? 1.0 : 0.0);
            // Counts the wrong readings that are still a simple multiple or fraction of the played
            // tempo. A 90 BPM beat read as 180 fails the first test and passes the second, so it
            // adds 1; read as 100 it fails both and adds nothing.
            octaves += right.back() == 0.0 && tempoAccuracy2(bpm, beat.bpm) ? 1.0 : 0.0;
            if (right.back() == 0.0)
                report.miss(a, beat.name + ": tempo " + juce::String(bpm, 2) + ", candidates " + juce::String(json.at("tempoCandidates").dump()));
        }
        const double pictures = analyse(report.analysers[a], picturesBeat).at("tempoBpm").get<double>();
        report.add("plain beats at their played tempo" + n, a, mean(right));
        report.add("  plain beats read at an octave or a third", a, octaves, false);
        // The row shows the BPM rounded to a whole number, while the goal below tests the
        // unrounded value within its 4%.
        report.add("the pictures' rock beat at 120 BPM: BPM read", a, pictures, false);
        report.goal("every plain beat reads its played tempo", a, mean(right) == 1.0);
        report.goal("the pictures' rock beat reads 120", a, tempoAccuracy1(pictures, 120.0));
    }
}

// Checks two opposite demands on one list: inaudible sources must give no reading, audible ones
// must give the right one. Scoring both together shows when a stricter silence threshold starts to
// cost real sources.
void scoreQuietSources(Report& report, const std::vector<LabelledQuietSource>& sources)
{
    for (size_t a = 0; a < report.analysers.size(); ++a)
    {
        int inaudible = 0, silent = 0, audible = 0, heard = 0;
        for (const auto& source : sources)
        {
            const auto json = analyse(report.analysers[a], source.file);
            const double bpm = json.at("tempoBpm").get<double>();
            const int tonic = json.at("keyIndex").get<int>();
            if (source.audible)
            {
                // A labelled tempo above 0 means the source is judged by its tempo; otherwise its
                // tonic decides. The other reading is not looked at.
                const bool reads = source.bpm > 0.0 ? tempoAccuracy1(bpm, source.bpm) : tonic == source.tonic;
                ++audible;
                heard += reads ? 1 : 0;
                if (!reads)
                    report.miss(a, source.name + ": tempo " + juce::String(bpm, 2) + ", key " + juce::String(json.at("keyName").get<std::string>()));
                // Audible sources end here, which spares them the second run of the tool below.
                continue;
            }
            // The affinities come from the dna command, so this takes another run on the same
            // file. The highest target counts, because one high affinity is enough to claim
            // something about silence.
            double affinity = 0.0;
            for (const auto& target : analyse(report.analysers[a], source.file, "dna").at("affinity").at("targets"))
                affinity = std::max(affinity, target.at("affinity").get<double>());
            const double loopability = json.at("loopability").get<double>();
            // Four conditions have to hold together: a tempo of 0, a negative key index, which
            // stands for no key, and loopability and affinity no higher than their limits. A tempo
            // of 0 with an affinity of 0.7 is still a miss.
            const bool nothing = bpm == 0.0 && tonic < 0 && loopability <= 0.45 && affinity <= 0.6;
            ++inaudible;
            silent += nothing ? 1 : 0;
            if (!nothing)
                report.miss(a, source.name + ": tempo " + juce::String(bpm, 2) + ", key " + juce::String(json.at("keyName").get<std::string>())
                                   + ", loopability " + juce::String(loopability, 2) + ", affinity " + juce::String(affinity, 2));
        }
        // The lower bound of 1 avoids dividing by zero when the list holds no source of this kind;
        // the figure is then 0.
        report.add("sources under -60 dBFS read nothing (" + std::to_string(inaudible) + ")", a,
                   static_cast<double>(silent) / std::max(1, inaudible));
        report.add("quiet sources at -40..-50 dBFS read (" + std::to_string(audible) + ")", a,
                   static_cast<double>(heard) / std::max(1, audible));
        report.goal("no tempo, key, loop or high affinity under -60 dBFS", a, silent == inaudible);
        report.goal("quiet real sources still read", a, heard == audible);
    }
}

// Scores the key of each progression, and the chord onsets where the chords are struck as blocks
// and held. A score goes into three lists: the overall one, major or minor, and block or broken.
void scoreProgressions(Report& report, const std::vector<LabelledProgression>& progressions)
{
    const auto n = " (" + std::to_string(progressions.size()) + " progressions)";
    for (size_t a = 0; a < report.analysers.size(); ++a)
    {
        std::vector<double> keys, majorKeys, minorKeys, blockKeys, brokenKeys, organOnsets, stringOnsets;
        for (const auto& p : progressions)
        {
            const auto json = analyse(report.analysers[a], p.file);
            const double score = mirexKeyScore(json.at("keyIndex").get<int>(), json.at("keyIsMinor").get<bool>(), p.tonic, p.minor);
            keys.push_back(score);
            (p.minor ? minorKeys : majorKeys).push_back(score);
            (p.blockChords ? blockKeys : brokenKeys).push_back(score);
            // Near misses are listed too: a key a fifth above adds 0.5 to the mean and still
            // appears as a miss.
            if (score < 1.0)
                report.miss(a, p.name + ": key " + juce::String(json.at("keyName").get<std::string>()));
            // Broken chords and instruments that do not sustain are left out of the onset figures,
            // as the labels compared here are the chord starts.
            if (p.blockChords && p.sustained)
            {
                const double f = fMeasure(timesOf(json, "onsetTimes"), p.chordStarts, 0.05);
                (p.instrument == "strings" ? stringOnsets : organOnsets).push_back(f);
                if (f < 0.8)
                    report.miss(a, p.name + ": onset F " + juce::String(f, 2));
            }
        }
        report.add("key MIREX score" + n, a, mean(keys));
        report.add("  major", a, mean(majorKeys));
        report.add("  minor", a, mean(minorKeys));
        report.add("  block chords", a, mean(blockKeys));
        report.add("  broken chords", a, mean(brokenKeys));
        report.add("onset F-measure (50 ms), organ block chords", a, mean(organOnsets));
        report.add("onset F-measure (50 ms), string block chords", a, mean(stringOnsets));
    }
}

// Scores the class of each one-shot and, where it has a labelled pitch, its root note. A fresh
// tally per analyser keeps the builds apart.
void scoreOneShots(Report& report, const std::vector<LabelledOneShot>& shots)
{
    const auto n = " (" + std::to_string(shots.size()) + " sources)";
    for (size_t a = 0; a < report.analysers.size(); ++a)
    {
        ClassTally tally;
        std::vector<double> roots;
        for (const auto& shot : shots)
        {
            const auto json = analyse(report.analysers[a], shot.file);
            const int found = json.at("sourceClass").get<int>();
            tally.add(shot.sourceClass, found);
            if (found != shot.sourceClass)
                report.miss(a, shot.name + ": " + orvo::sourceClassName(shot.sourceClass) + " taken for "
                                   + orvo::sourceClassName(found));
            // A negative note marks a source without a labelled pitch, which must not weigh on the
            // root figure.
            if (shot.midiNote >= 0)
            {
                // The octave counts here, unlike in the key of single notes: root 48 for a note 60
                // is a miss.
                const int root = json.at("rootNote").get<int>();
                roots.push_back(root == shot.midiNote ? 1.0 : 0.0);
                if (root != shot.midiNote)
                    report.miss(a, shot.name + ": root " + juce::String(root));
            }
        }
        report.add("root note of pitched one-shots", a, mean(roots));
        report.add("class balanced accuracy" + n, a, tally.balancedAccuracy());
        // Classes with a count of 0 get no row, so a smaller set of material does not fill the
        // table with empty recalls.
        for (int c = 0; c < orvo::numSourceClasses; ++c)
            if (tally.count(c) > 0)
            {
                report.add("  " + std::string(orvo::sourceClassName(c)) + " (" + std::to_string(tally.count(c)) + ")", a,
                           tally.recall(c));
                // Sent through miss, so the confusions show up only with --verbose.
                report.miss(a, juce::String(orvo::sourceClassName(c)) + " found as: " + tally.confusions(c));
            }
    }
}

// Makes the material for the plain readings and scores it. The pictures' beat is synthesised and
// must be written to a file first, since the analysers take a path. The quiet sources take no
// size, so --small does not change them.
void scorePlainReadings(Report& report, const TempDir& folder, MaterialSize size)
{
    scoreSingleNotes(report, makeSingleNotes(folder, size));
    const auto picturesBeat = folder.file("pictures_rock_beat.wav");
    writeFloatWav(picturesBeat, orvo::bench::rockBeat(2), orvo::bench::rockBeatRate);
    scorePlainBeats(report, makePlainBeats(folder, size), picturesBeat);
    scoreQuietSources(report, makeQuietSources(folder));
}
} // namespace

// Reads the options, scores the chosen parts and prints the report. The exit code is 2 for an
// unknown argument and 1 for an exception.
int main(int argc, char** argv)
{
    std::vector<Analyser> analysers;
    auto size = MaterialSize::full;
    bool verbose = false;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix; the rest of the argument is the path.
        if (argument.rfind("--before-cli=", 0) == 0)
            analysers.push_back({ "before", argument.substr(std::strlen("--before-cli=")) });
        else if (argument == "--small")
            size = MaterialSize::small;
        else if (argument == "--verbose")
            verbose = true;
        else if (argument.rfind("--only=", 0) == 0)
            only = argument.substr(std::strlen("--only="));
        else
        {
            std::fprintf(stderr, "usage: %s [--before-cli=PATH] [--small] [--only=tempo|key|class|plain] [--verbose]\n", argv[0]);
            return 2;
        }
    }
    // Added after the options are read, so this build takes the last column, to the right of any
    // earlier one.
    analysers.push_back({ "after", ORVO_CLI_PATH });

    try
    {
        const TempDir folder;
        Report report(analysers, verbose);
        // Material is made as part of the call, so a part that is not chosen costs no time.
        if (only.empty() || only == "tempo")
            scoreLoops(report, makeLabelledLoops(folder, size));
        if (only.empty() || only == "key")
            scoreProgressions(report, makeLabelledProgressions(folder, size));
        if (only.empty() || only == "class")
            scoreOneShots(report, makeLabelledOneShots(folder, size));
        if (only.empty() || only == "plain")
            scorePlainReadings(report, folder, size);
        report.print();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Goals that are not met do not change the exit code; they are reported in the text alone.
    return 0;
}
