// How right the source class is on material it was not chosen on.
//
// The labelled one-shots come in groups, one a source (a drum kit, a soundfont, a kind of sox
// recipe, espeak-ng; tests/support/LabelledMaterial.h). The class rules' thresholds are chosen
// with one group held out at a time: from a small set of candidate thresholds, the one with the
// best balanced accuracy on the other groups, which then classifies the held-out group. Every
// source is thus classified by thresholds that never saw it, and the figures are:
// - per held-out group, how many of its sources are right and which thresholds it was given;
// - over all held-out answers, every class's recall and the balanced accuracy;
// - the same for the thresholds the classifier ships with (chosen on every group) and, with
//   --before-cli=PATH, for an earlier build's `orvo-cli analyse`;
// - the balanced accuracy on the kept-aside groups (other hydrogen kits, another soundfont, other
//   recipes and voices), which no choice ever looks at;
// - the goals, met or not.
// --features prints every source's class features as tab-separated lines instead; --verbose
// lists every miss.
#include "analysis/SourceAnalysis.h"
#include "analysis/SourceClassifier.h"
#include "tests/support/LabelledMaterial.h"

#include "model/Records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace orvo;
using namespace orvo::test;

namespace
{
struct Source
{
    juce::String name;
    int trueClass = NoSourceClass;
    ClassifierFeatures features;
    int beforeClass = NoSourceClass; // from the earlier build, when given
};

struct Group
{
    juce::String name;
    bool keptAside = false;
    std::vector<Source> sources;
};

int classOfEarlierBuild(const std::string& cli, const juce::File& file)
{
    const auto result = run({ cli, "analyse", file.getFullPathName().toStdString() });
    const auto json = nlohmann::json::parse(result.output, nullptr, false);
    if (result.exitCode != 0 || json.is_discarded())
        throw std::runtime_error(cli + " analyse " + file.getFullPathName().toStdString() + ": " + result.output);
    return json.at("sourceClass").get<int>();
}

Group measured(const LabelledGroup& labelled, const std::string& beforeCli)
{
    Group group { labelled.name, labelled.keptAside, {} };
    for (const auto& shot : labelled.shots)
    {
        double rate = 0.0;
        const auto audio = readAudioFile(shot.file, &rate);
        const auto records = measureAndClassify(audio, rate);
        Source source { shot.name, shot.sourceClass, extractClassFeatures(records.analysis, audio) };
        if (!beforeCli.empty())
            source.beforeClass = classOfEarlierBuild(beforeCli, shot.file);
        group.sources.push_back(std::move(source));
    }
    return group;
}

void printFeatures(const std::vector<Group>& groups)
{
    std::printf("group\taside\tname\tclass\tfound\tduration\tpeakDb\tcentroid\tflatness\tflux\tpitchConf\ttempoConf\t"
                "attack\tloopability\tonsets\tonsetRate\thasPitch\ttrend\troot\n");
    for (const auto& group : groups)
        for (const auto& s : group.sources)
        {
            const auto& f = s.features;
            std::printf("%s\t%d\t%s\t%d\t%d\t%.4f\t%.2f\t%.4f\t%.4f\t%.4f\t%.3f\t%.3f\t%.4f\t%.3f\t%d\t%.3f\t%d\t%.4f\t%d\n",
                        group.name.toRawUTF8(), group.keptAside ? 1 : 0, s.name.toRawUTF8(), s.trueClass,
                        scoreSourceClasses(f).bestClass, f.durationSeconds, f.peakDb, f.spectralCentroid,
                        f.spectralFlatness, f.spectralFlux, f.pitchConfidence, f.tempoConfidence, f.attackEnergyRatio,
                        f.loopability, f.onsetCount, f.onsetRate, f.hasPitch ? 1 : 0, f.envelopeTrend, f.rootNote);
        }
}
// The candidates of each chosen threshold, the rules' earlier value (or none) first: of equal
// scores the earlier, simpler candidate stands.
std::vector<ClassRuleThresholds> candidateThresholds()
{
    const float none = 1000.0f;
    std::vector<ClassRuleThresholds> all;
    for (const float hitSeconds : { 1.0f, 1.25f, 1.5f })
        for (const float kickCentroid : { 0.1f, 0.075f, 0.05f })
            for (const float clearNotePoints : { 0.0f, 0.1f, 0.2f })
                for (const float ambienceOnsetRate : { none, 1.5f, 1.2f })
                    for (const float loopTempoConfidence : { 0.6f, 0.5f, 0.4f })
                        for (const float hatFlatness : { 0.3f, 0.25f })
                            for (const float noiseFlatness : { 0.15f, 0.12f })
                                all.push_back({ hitSeconds, kickCentroid, clearNotePoints, ambienceOnsetRate,
                                                loopTempoConfidence, hatFlatness, noiseFlatness });
    return all;
}

juce::String describe(const ClassRuleThresholds& t)
{
    return "hit " + juce::String(t.hitSeconds, 2) + " s, kick centroid " + juce::String(t.kickCentroid, 3) + ", note "
           + juce::String(t.clearNotePoints, 1) + ", ambience onsets "
           + (t.ambienceOnsetRate > 100.0f ? juce::String("any") : juce::String(t.ambienceOnsetRate, 1) + "/s")
           + ", loop tempo " + juce::String(t.loopTempoConfidence, 1) + ", hat flatness " + juce::String(t.hatFlatness, 2)
           + ", noise flatness " + juce::String(t.noiseFlatness, 2);
}

// The class every candidate gives every source, computed once.
struct Answers
{
    std::vector<ClassRuleThresholds> candidates = candidateThresholds();
    std::vector<std::vector<std::vector<int>>> found; // [candidate][group][source]

    explicit Answers(const std::vector<Group>& groups)
    {
        for (const auto& t : candidates)
        {
            auto& byGroup = found.emplace_back();
            for (const auto& group : groups)
            {
                auto& classes = byGroup.emplace_back();
                for (const auto& s : group.sources)
                    classes.push_back(scoreSourceClasses(s.features, t).bestClass);
            }
        }
    }
};

// The candidate with the best balanced accuracy over the groups taken (not kept aside, not
// held out); the first of equals.
size_t choose(const Answers& answers, const std::vector<Group>& groups, int heldOut)
{
    size_t best = 0;
    double bestScore = -1.0;
    for (size_t c = 0; c < answers.candidates.size(); ++c)
    {
        ClassTally tally;
        for (size_t g = 0; g < groups.size(); ++g)
            if (!groups[g].keptAside && static_cast<int>(g) != heldOut)
                for (size_t s = 0; s < groups[g].sources.size(); ++s)
                    tally.add(groups[g].sources[s].trueClass, answers.found[c][g][s]);
        if (tally.balancedAccuracy() > bestScore)
        {
            bestScore = tally.balancedAccuracy();
            best = c;
        }
    }
    return best;
}

// One column of answers: a class for every source of every group.
using Column = std::vector<std::vector<int>>;

int rightIn(const Group& group, const std::vector<int>& found)
{
    int right = 0;
    for (size_t s = 0; s < group.sources.size(); ++s)
        right += found[s] == group.sources[s].trueClass ? 1 : 0;
    return right;
}

ClassTally tallyOf(const std::vector<Group>& groups, const Column& column, bool keptAside)
{
    ClassTally tally;
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].keptAside == keptAside)
            for (size_t s = 0; s < groups[g].sources.size(); ++s)
                tally.add(groups[g].sources[s].trueClass, column[g][s]);
    return tally;
}

struct NamedColumn
{
    std::string label;
    Column column;
};

void printGroups(const std::vector<Group>& groups, const std::vector<NamedColumn>& columns, bool keptAside)
{
    std::printf("\n%-34s", keptAside ? "kept-aside group (sources right)" : "held-out group (sources right)");
    for (const auto& c : columns)
        std::printf(" %12s", c.label.c_str());
    std::printf("\n");
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].keptAside == keptAside)
        {
            std::printf("%-34s", groups[g].name.toRawUTF8());
            for (const auto& c : columns)
                std::printf("   %4d of %3zu", rightIn(groups[g], c.column[g]), groups[g].sources.size());
            std::printf("\n");
        }
}

void printClasses(const std::vector<Group>& groups, const std::vector<NamedColumn>& columns, bool keptAside)
{
    std::vector<ClassTally> tallies;
    for (const auto& c : columns)
        tallies.push_back(tallyOf(groups, c.column, keptAside));
    std::printf("%-34s", keptAside ? "kept aside: balanced accuracy" : "balanced accuracy");
    for (const auto& t : tallies)
        std::printf(" %11.1f%%", 100.0 * t.balancedAccuracy());
    std::printf("\n");
    for (int k = 0; k < numSourceClasses; ++k)
        if (tallies.front().count(k) > 0)
        {
            std::printf("  %-32s", (juce::String(sourceClassName(k)) + " (" + juce::String(tallies.front().count(k)) + ")").toRawUTF8());
            for (const auto& t : tallies)
                std::printf(" %11.1f%%", 100.0 * t.recall(k));
            std::printf("\n");
        }
}

void printMisses(const std::vector<Group>& groups, const NamedColumn& column)
{
    std::printf("\nmisses, %s:\n", column.label.c_str());
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t s = 0; s < column.column[g].size(); ++s) // the held-out column has no kept-aside answers
            if (column.column[g][s] != groups[g].sources[s].trueClass)
                std::printf("  %-48s %-13s taken for %s\n", groups[g].sources[s].name.toRawUTF8(),
                            sourceClassName(groups[g].sources[s].trueClass), sourceClassName(column.column[g][s]));
}

// The plain cases a producer meets first, by the names of the labelled sources.
bool plainCasesRight(const std::vector<Group>& groups, const Column& shipped)
{
    struct Case
    {
        const char* nameContains;
        int expected;
    };
    const Case cases[] { { "noise snare", SnareClap }, { "noise tick", HatCymbal }, { "piano D4", LeadMelodic },
                         { "violin", LeadMelodic },    { "trumpet", LeadMelodic },  { "flute", LeadMelodic },
                         { " BPM ", DrumLoopClass } };
    bool allRight = true;
    for (const auto& c : cases)
    {
        int right = 0, count = 0;
        for (size_t g = 0; g < groups.size(); ++g)
            if (!groups[g].keptAside)
                for (size_t s = 0; s < groups[g].sources.size(); ++s)
                    if (groups[g].sources[s].name.contains(c.nameContains))
                    {
                        ++count;
                        right += shipped[g][s] == c.expected ? 1 : 0;
                    }
        std::printf("  %-20s %-13s %d of %d\n", c.nameContains, sourceClassName(c.expected), right, count);
        allRight = allRight && right == count;
    }
    return allRight;
}

double lowestRecall(const ClassTally& tally)
{
    double lowest = 1.0;
    for (int k = 0; k < numSourceClasses; ++k)
        if (tally.count(k) > 0)
            lowest = std::min(lowest, tally.recall(k));
    return lowest;
}

void report(const std::vector<Group>& groups, bool withBefore, bool verbose)
{
    const Answers answers(groups);
    Column heldOut(groups.size()), shipped(groups.size()), before(groups.size());
    std::printf("thresholds chosen with each group held out (from %zu candidates):\n", answers.candidates.size());
    for (size_t g = 0; g < groups.size(); ++g)
    {
        for (const auto& s : groups[g].sources)
        {
            shipped[g].push_back(scoreSourceClasses(s.features).bestClass);
            before[g].push_back(s.beforeClass);
        }
        if (groups[g].keptAside)
            continue;
        const size_t chosen = choose(answers, groups, static_cast<int>(g));
        heldOut[g] = answers.found[chosen][g];
        std::printf("  %-32s %s\n", groups[g].name.toRawUTF8(), describe(answers.candidates[chosen]).toRawUTF8());
    }
    const size_t onAll = choose(answers, groups, -1);
    std::printf("  %-32s %s\n  %-32s %s\n", "chosen on every group", describe(answers.candidates[onAll]).toRawUTF8(),
                "shipped", describe({}).toRawUTF8());

    std::vector<NamedColumn> columns { { "held out", heldOut }, { "shipped", shipped } };
    if (withBefore)
        columns.push_back({ "before", before });
    printGroups(groups, columns, false);
    printClasses(groups, columns, false);
    std::vector<NamedColumn> asideColumns { { "shipped", shipped } };
    if (withBefore)
        asideColumns.push_back({ "before", before });
    printGroups(groups, asideColumns, true);
    printClasses(groups, asideColumns, true);
    if (verbose)
    {
        printMisses(groups, columns.front());
        printMisses(groups, { "shipped", shipped });
    }

    std::printf("\nplain cases, shipped thresholds:\n");
    const bool plain = plainCasesRight(groups, shipped);
    const auto held = tallyOf(groups, heldOut, false);
    const auto check = tallyOf(groups, shipped, true);
    std::printf("\ngoals:\n");
    std::printf("  held-out balanced accuracy %.1f%% (at least 75%%): %s\n", 100.0 * held.balancedAccuracy(),
                held.balancedAccuracy() >= 0.75 ? "met" : "NOT met");
    std::printf("  lowest held-out class recall %.1f%% (at least 50%%): %s\n", 100.0 * lowestRecall(held),
                lowestRecall(held) >= 0.5 ? "met" : "NOT met");
    std::printf("  plain cases right: %s\n", plain ? "met" : "NOT met");
    std::printf("  kept-aside balanced accuracy %.1f%% (a check, no goal of its own)\n", 100.0 * check.balancedAccuracy());
}

} // namespace

int main(int argc, char** argv)
{
    std::string beforeCli;
    bool features = false, verbose = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--before-cli=", 0) == 0)
            beforeCli = argument.substr(std::strlen("--before-cli="));
        else if (argument == "--features")
            features = true;
        else if (argument == "--verbose")
            verbose = true;
        else
        {
            std::fprintf(stderr, "usage: %s [--before-cli=PATH] [--features] [--verbose]\n", argv[0]);
            return 2;
        }
    }
    try
    {
        const TempDir folder;
        std::vector<Group> groups;
        for (const auto& labelled : makeLabelledGroups(folder, MaterialSize::full))
            groups.push_back(measured(labelled, beforeCli));
        for (const auto& labelled : makeKeptAsideGroups(folder, MaterialSize::full))
            groups.push_back(measured(labelled, beforeCli));
        if (features)
        {
            printFeatures(groups);
            return 0;
        }
        report(groups, !beforeCli.empty(), verbose);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
