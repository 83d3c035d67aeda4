/*
 * Checks for a single argument, loads it, runs the source analysis and hands the resulting record
 * to a set of pure converters that only read it. dnaJson builds the outer object and calls the
 * three helpers above it for the nested parts. Loading and analysis share one failure text, so a
 * single check decides between the full object and one holding just the error. Key order in the
 * output follows the order written here, because ordered_json keeps insertion order.
 */
#include "CliSupport.h"
#include "Command.h"

#include "analysis/SourceAnalysis.h"
#include "model/Records.h"

#include <cstdio>
#include <optional>

// orvo-cli dna FILE: loads and analyses FILE and prints its structural map as one JSON object:
// the scalar fields, the segments, the six role regions and the ten target affinities.
namespace orvo::cli
{
namespace
{
// Indexed by role number, so the order must match that of SourceDNA::roleRegions. Too few names
// would still compile and leave null pointers at the end.
const char* const roleNames[numRegionRoles] = { "Hit", "Tone", "Body", "Texture", "Loop", "Groove" };

nlohmann::ordered_json segmentsJson(const SourceDNA& dna)
{
    // Made an array explicitly: a default ordered_json is null, so a source without segments would
    // print null instead of [].
    auto array = nlohmann::ordered_json::array();
    for (const auto& s : dna.segments)
        array.push_back({ { "startSample", s.startSample },
                          { "endSample", s.endSample },
                          { "rms", shortestDecimal(s.rms) },
                          { "zeroCrossingRate", shortestDecimal(s.zeroCrossingRate) },
                          { "transient", s.transient } });
    return array;
}

nlohmann::ordered_json roleRegionsJson(const SourceDNA& dna)
{
    auto array = nlohmann::ordered_json::array();
    for (int role = 0; role < numRegionRoles; ++role)
    {
        // The role is known only by its position, which picks both region and name: index 3 is
        // printed as "Texture". No role is skipped, however low its score.
        const auto& r = dna.roleRegions[static_cast<size_t>(role)];
        array.push_back({ { "role", roleNames[role] },
                          { "startSample", r.startSample },
                          { "endSample", r.endSample },
                          { "score", shortestDecimal(r.score) },
                          { "energy", shortestDecimal(r.energy) },
                          { "attack", shortestDecimal(r.attack) },
                          { "stability", shortestDecimal(r.stability) },
                          { "peakDensity", shortestDecimal(r.peakDensity) },
                          { "seam", shortestDecimal(r.seam) },
                          { "beatAlignment", shortestDecimal(r.beatAlignment) },
                          { "decay", shortestDecimal(r.decay) } });
    }
    return array;
}

nlohmann::ordered_json affinityJson(const SourceDNA& dna)
{
    auto targets = nlohmann::ordered_json::array();
    // Entries stay in target number order, not ranked by affinity; a reader wanting the best match
    // has to compare the values.
    for (int t = 0; t < numTargetTypes; ++t)
        targets.push_back({ { "target", t },
                            { "name", targetTypeName(t) },
                            { "affinity", shortestDecimal(dna.affinity.affinity[static_cast<size_t>(t)]) } });
    return { { "targets", targets }, { "confidence", shortestDecimal(dna.affinity.confidence) } };
}

nlohmann::ordered_json dnaJson(const SourceDNA& d)
{
    // Floats go through shortestDecimal because widening to double would expose rounding digits:
    // 0.1f would print as 0.10000000149011612.
    return {
        { "error", "" },
        { "sampleRate", d.sampleRate },
        { "numSamples", d.numSamples },
        { "sourceClass", d.sourceClass },
        { "sourceClassName", sourceClassName(d.sourceClass) },
        { "rootNote", d.rootNote },
        { "tempoBpm", shortestDecimal(d.tempoBpm) },
        { "pitchConfidence", shortestDecimal(d.pitchConfidence) },
        { "tempoConfidence", shortestDecimal(d.tempoConfidence) },
        { "tonality", shortestDecimal(d.tonality) },
        { "noiseFloorDb", shortestDecimal(d.noiseFloorDb) },
        { "fundamentalHz", shortestDecimal(d.fundamentalHz) },
        { "harmonicCount", d.harmonicCount },
        { "decayRate", shortestDecimal(d.decayRate) },
        { "loopStart", d.loopStart },
        { "loopEnd", d.loopEnd },
        { "loopScore", shortestDecimal(d.loopScore) },
        { "bodyStart", d.bodyStart },
        { "bodyEnd", d.bodyEnd },
        { "hitStart", d.hitStart },
        { "hitEnd", d.hitEnd },
        { "hitScore", shortestDecimal(d.hitScore) },
        { "isLoop", d.isLoop },
        { "isOneShot", d.isOneShot },
        { "isPercussive", d.isPercussive },
        { "isTonal", d.isTonal },
        { "isNoisy", d.isNoisy },
        { "hasStrongHit", d.hasStrongHit },
        { "hasClearPitch", d.hasClearPitch },
        { "harmonicShare", shortestDecimal(d.harmonicShare) },
        { "percussiveShare", shortestDecimal(d.percussiveShare) },
        { "residualShare", shortestDecimal(d.residualShare) },
        { "separationQuality", shortestDecimal(d.separationQuality) },
        { "separationAccuracy", shortestDecimal(d.separationAccuracy) },
        { "usedFallbackSplit", d.usedFallbackSplit },
        { "midRms", shortestDecimal(d.midRms) },
        { "sideRms", shortestDecimal(d.sideRms) },
        { "stereoWidth", shortestDecimal(d.stereoWidth) },
        { "stereoCorrelation", shortestDecimal(d.stereoCorrelation) },
        { "segments", segmentsJson(d) },
        { "roleRegions", roleRegionsJson(d) },
        { "affinity", affinityJson(d) },
    };
}
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(dna, "dna FILE")
{
    // args excludes the command name, so exactly one entry means FILE alone. No options are
    // parsed: a lone "--x" is taken as a file name.
    if (args.size() != 1)
    {
        std::fprintf(stderr, "usage: orvo-cli dna FILE\n");
        return 2;
    }
    const auto loaded = orvo::cli::loadSourceArgument(args.front());
    std::string failure = loaded.error.toStdString();
    std::optional<orvo::AnalysisRecords> records;
    // Skipped after a failed load, which leaves records empty and the loader's text in failure. If
    // memory runs out here, records is empty too and failure gets the out-of-memory text. Other
    // exceptions pass through.
    if (failure.empty())
        records = orvo::cli::unlessOutOfMemory(orvo::analysisOutOfMemoryText, failure, [&loaded] {
            return orvo::runSourceAnalysis(loaded.audio, loaded.sampleRate);
        });
    if (!records)
    {
        // Unlike the usage error, this goes to stdout as JSON, so a caller parsing the output can
        // read the reason there as well as from exit code 1.
        orvo::cli::printJsonLine(nlohmann::ordered_json { { "error", failure } });
        return 1;
    }
    orvo::cli::printJsonLine(orvo::cli::dnaJson(records->dna));
    return 0;
}
