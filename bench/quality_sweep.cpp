// What a producer would keep: every target generated through the render engine in Generate mode
// (four variations per job) from public sources made at run time (see support/PublicSources.h),
// each published variation measured as a mastering engineer would. One row per target:
//   res      published results (four variations a job; one where a single render stood in)
//   single   jobs that published fewer than four variations (a single render, or silent ones)
//   len!     results whose length is not the recipe's (the Impact and Braam have their own)
//   tpMax    largest true peak, dBTP
//   dc>.005, dc>.01, dcMax   results with more DC (largest |channel mean|), and the largest
//   sub>10%, sub>25%, subMax results with more of their energy below 20 Hz, and the largest share
//   tail>-40, tailMed        one-shots whose last 10 ms sit above -40 dBFS (RMS), median level
//   rise>=3, riseMed, early  Risers: last quarter against first (RMS, dB) at least 3 dB, the
//                            median, and those whose loudest 50 ms lie in the first half
//   bright, cenMin           Risers whose last quarter has a higher spectral centroid than the
//                            first, and the smallest ratio of the two centroids
//   corrMax, jobs>.98        largest correlation of two variations of a job, jobs with one above
//   luMed, luMin             median and lowest distance to the loudness target, LU
//   quiet    results more than 2 LU under the target with a true peak more than 1 dB under the ceiling
// Under a row, by source: the jobs whose variations nearly copy each other (correlation above
// 0.98) and the results with more than 10 % below 20 Hz; for the Riser, every source's smallest
// rise and centroid ratio. After the Downer's row: how many of its results with more than 10 %
// below 20 Hz carry a sub drop designed to end below 30 Hz, and how many have more than 10 %
// below the lower of 20 Hz and the end of their designed sub drop.
// Options: --quick (four sources), --threads N (candidate threads, default 3), --quality Q
// (0-3, default 1 Normal), --style S (the recipe's style, default 0), --target NAME and
// --source NAME (only those; a part of the name is enough), --detail (one line per result),
// --out DIR (writes every result as a WAV), --sources DIR (makes the sources there and keeps
// them). --measure FILE... prints the figures of WAV files (a result made elsewhere, e.g. by
// orvo-cli generate) and the correlation of every pair of them, instead of generating.
#include "analysis/AudioFileLoader.h"
#include "analysis/SourceAnalysis.h"
#include "pipelines/DownerPipeline.h"
#include "pipelines/RenderLength.h"
#include "pipelines/Targets.h"
#include "render/RenderEngine.h"
#include "render/quality/Loudness.h"
#include "render/quality/QualityMeasures.h"
#include "tools/orvo-cli/CallQueue.h"
#include "support/PublicSources.h"
#include "support/SoundFigures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace orvo::bench;
constexpr double renderRate = 48000.0;

struct Options
{
    bool quick = false;
    bool detail = false;
    int threads = 3;
    int quality = 1;
    int style = 0;
    std::string target, source, out, sources;
    std::vector<std::string> measureFiles;
};

struct AnalysedSource
{
    juce::String name;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    orvo::AnalysisRecords records;
};

/** What is measured of one published result. */
struct ResultFigures
{
    int length = 0, expectedLength = 0;
    double dc = 0.0, subShare = 0.0, tailDb = -100.0, riseDb = 0.0, loudestAt = 0.0;
    double firstCentroid = 0.0, lastCentroid = 0.0; // of the first and the last quarter, Hz
    float lufs = -100.0f, truePeak = -100.0f, target = 0.0f, ceiling = -1.0f;
    bool designedSubBelow30 = false; // a Downer whose sub drop is designed to end below 30 Hz
    double belowDesignedSub = 0.0;   // a Downer's share below 20 Hz or its sub drop's end, the lower
    juce::String source;

    double centroidRatio() const { return firstCentroid > 0.0 ? lastCentroid / firstCentroid : 0.0; }
};

struct JobCorrelation
{
    juce::String source;
    double largest = 0.0;
};

struct TargetRow
{
    std::vector<ResultFigures> results;
    std::vector<JobCorrelation> jobCorrelations; // the largest of each job
    int singleJobs = 0;
};

/** What is measured of any sound: its parts' levels, DC, energy below 20 Hz, the quarters'
    centroids. */
ResultFigures measureSound(const juce::AudioBuffer<float>& audio, double rate)
{
    ResultFigures f;
    f.length = f.expectedLength = audio.getNumSamples();
    f.dc = dcOffset(audio);
    f.subShare = subShare(audio, rate);
    const int tenMs = static_cast<int>(0.01 * rate);
    f.tailDb = rmsDb(audio, f.length - tenMs, tenMs);
    const int quarter = f.length / 4;
    f.riseDb = rmsDb(audio, f.length - quarter, quarter) - rmsDb(audio, 0, quarter);
    f.firstCentroid = orvo::spectralCentroidHz(audio, 0, quarter, rate);
    f.lastCentroid = orvo::spectralCentroidHz(audio, f.length - quarter, quarter, rate);
    f.loudestAt = loudestPosition(audio, rate);
    const auto loudness = orvo::measureLoudness(audio, rate, orvo::LoudnessFigures::integratedAndPeak);
    f.lufs = loudness.integrated;
    f.truePeak = loudness.peak;
    return f;
}

ResultFigures measure(const juce::AudioBuffer<float>& audio, const orvo::PipelineParams& recipe, int type,
                      const juce::String& source)
{
    auto f = measureSound(audio, renderRate);
    f.source = source;
    orvo::PipelineResult unused;
    if (type != orvo::Impact)
        f.expectedLength = orvo::computeTargetLength(audio, recipe, renderRate, unused);
    const auto target = orvo::loudnessTargetFor(type, recipe.targetVariant);
    f.target = target.lufs;
    f.ceiling = target.ceiling;
    const float subEndHz = type == orvo::Downer ? orvo::downerSubDropEndHz(recipe, recipe.rootNote) : 0.0f;
    f.designedSubBelow30 = subEndHz > 0.0f && subEndHz < 30.0f;
    if (type == orvo::Downer)
        f.belowDesignedSub = subShare(audio, renderRate, subEndHz > 0.0f ? std::min(20.0, double { subEndHz }) : 20.0);
    return f;
}

std::optional<AnalysedSource> loadSource(const orvo::bench::PublicSource& source)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto loaded = orvo::loadAudioFile(formats, source.file);
    if (loaded.audio.getNumSamples() == 0)
    {
        std::fprintf(stderr, "source %s: %s\n", source.name.toRawUTF8(), loaded.error.toRawUTF8());
        return std::nullopt;
    }
    auto records = orvo::measureAndClassify(loaded.audio, loaded.sampleRate);
    return AnalysedSource { source.name, std::move(loaded.audio), loaded.sampleRate, std::move(records) };
}

orvo::RenderJobResult generate(const AnalysedSource& source, const orvo::GenerationTarget& target, const Options& options)
{
    orvo::PipelineParams recipe;
    recipe.targetVariant = target.variant;
    recipe.quality = options.quality;
    recipe.styleIndex = options.style;
    orvo::CallQueue messages;
    std::optional<orvo::RenderJobResult> outcome;
    orvo::RenderEngine engine({ .post = messages.poster(), .candidateThreads = options.threads });
    engine.submitJob(source.audio, source.records.analysis, source.records.classification, target.type, recipe,
                     renderRate, orvo::GenerateRender,
                     [&outcome](orvo::RenderJobResult result) { outcome = std::move(result); }, {});
    messages.runUntil([&outcome] { return outcome.has_value(); });
    return std::move(*outcome);
}

void printDetail(const char* target, const juce::String& source, char variation, const ResultFigures& f)
{
    std::printf("  %-13s %-9s %c len %7d/%7d dc %.4f sub %5.1f%% tail %6.1f rise %6.1f centroid %5.0f-%5.0f "
                "loudest %.2f lufs %6.1f (target %5.1f) tp %5.1f\n",
                target, source.toRawUTF8(), variation, f.length, f.expectedLength, f.dc, 100.0 * f.subShare,
                f.tailDb, f.riseDb, f.firstCentroid, f.lastCentroid, f.loudestAt, f.lufs, f.target, f.truePeak);
}

void runJob(const AnalysedSource& source, const orvo::GenerationTarget& target, const Options& options, TargetRow& row)
{
    const auto result = generate(source, target, options);
    const auto& v = result.variations;
    struct Published
    {
        const juce::AudioBuffer<float>& audio;
        const orvo::PipelineParams& params;
    };
    std::vector<Published> published;
    if (result.ok && result.hasVariations)
    {
        for (const auto* candidate : { &v.A, &v.B, &v.C, &v.D })
            if (candidate->audio.getNumSamples() > 0)
                published.push_back({ candidate->audio, candidate->params });
    }
    else if (result.ok)
        published.push_back({ result.audio, result.params });
    if (published.size() < 4)
    {
        ++row.singleJobs;
        if (options.detail)
            std::printf("  %-13s %-9s %zu published: %s\n", target.name, source.name.toRawUTF8(), published.size(),
                        result.ok ? (result.hasVariations ? result.message.c_str() : "a single render stood in")
                                  : result.message.c_str());
    }
    double largest = -1.0;
    for (size_t i = 0; i < published.size(); ++i)
    {
        const auto& candidate = published[i];
        const auto figures = measure(candidate.audio, candidate.params, target.type, source.name);
        row.results.push_back(figures);
        const char letter = static_cast<char>('A' + static_cast<int>(i));
        if (options.detail)
        {
            printDetail(target.name, source.name, letter, figures);
            if (target.type == orvo::Downer)
                std::printf("    below the sub drop's end (at most 20 Hz) %.1f%%\n", 100.0 * figures.belowDesignedSub);
            const auto& r = candidate.params;
            std::printf("    recipe seed %d style %d intensity %.3f macros %.3f %.3f %.3f %.3f pattern %d grid %d swing %.2f "
                        "density %.2f\n", r.seed, r.styleIndex, r.intensity, r.param1, r.param2, r.param3, r.param4,
                        r.loopPattern, r.rhythmDivision, r.swing, r.density);
        }
        if (!options.out.empty())
        {
            const auto name = juce::String(target.name).removeCharacters(" ") + "_" + source.name + "_" + letter;
            writeFloatWav(juce::File(options.out).getChildFile(name + ".wav"), candidate.audio, renderRate);
        }
        for (size_t j = 0; j < i; ++j)
        {
            const double c = orvo::waveformCorrelation(candidate.audio, published[j].audio);
            largest = std::max(largest, c);
            if (options.detail)
                std::printf("    correlation %c-%c %.3f\n", static_cast<char>('A' + j), letter, c);
        }
    }
    if (published.size() > 1)
        row.jobCorrelations.push_back({ source.name, largest });
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

template <typename Test>
int count(const std::vector<ResultFigures>& results, Test test)
{
    return static_cast<int>(std::count_if(results.begin(), results.end(), test));
}

template <typename Value>
std::vector<double> collect(const std::vector<ResultFigures>& results, Value value)
{
    std::vector<double> values;
    for (const auto& r : results)
        values.push_back(value(r));
    return values;
}

void printHeader()
{
    std::printf("%-13s %4s %6s %4s %6s %7s %6s %6s %7s %7s %7s %8s %7s %7s %7s %5s %6s %6s %7s %8s %6s %6s %5s\n",
                "target", "res", "single", "len!", "tpMax", "dc>.005", "dc>.01", "dcMax", "sub>10%", "sub>25%", "subMax",
                "tail>-40", "tailMed", "rise>=3", "riseMed", "early", "bright", "cenMin", "corrMax", "jobs>.98", "luMed",
                "luMin", "quiet");
}

void printRow(const orvo::GenerationTarget& target, const TargetRow& row)
{
    const auto& r = row.results;
    const bool oneShot = !orvo::isLoopTarget(target.type, target.variant);
    const bool riser = target.type == orvo::Riser;
    const auto tp = collect(r, [](const ResultFigures& f) { return f.truePeak; });
    const auto dc = collect(r, [](const ResultFigures& f) { return f.dc; });
    const auto sub = collect(r, [](const ResultFigures& f) { return f.subShare; });
    const auto lu = collect(r, [](const ResultFigures& f) { return f.lufs - f.target; });
    char tail[32] = "-", tailMedian[32] = "-", rise[32] = "-", riseMedian[32] = "-", early[32] = "-",
         bright[32] = "-", centroidMin[32] = "-";
    if (oneShot)
    {
        std::snprintf(tail, sizeof(tail), "%d", count(r, [](const ResultFigures& f) { return f.tailDb > -40.0; }));
        std::snprintf(tailMedian, sizeof(tailMedian), "%.1f", median(collect(r, [](const ResultFigures& f) { return f.tailDb; })));
    }
    if (riser)
    {
        std::snprintf(rise, sizeof(rise), "%d", count(r, [](const ResultFigures& f) { return f.riseDb >= 3.0; }));
        std::snprintf(riseMedian, sizeof(riseMedian), "%.1f", median(collect(r, [](const ResultFigures& f) { return f.riseDb; })));
        std::snprintf(early, sizeof(early), "%d", count(r, [](const ResultFigures& f) { return f.loudestAt < 0.5; }));
        std::snprintf(bright, sizeof(bright), "%d", count(r, [](const ResultFigures& f) { return f.centroidRatio() > 1.0; }));
        const auto ratios = collect(r, [](const ResultFigures& f) { return f.centroidRatio(); });
        if (!ratios.empty())
            std::snprintf(centroidMin, sizeof(centroidMin), "%.2f", *std::min_element(ratios.begin(), ratios.end()));
    }
    std::vector<double> corr;
    for (const auto& job : row.jobCorrelations)
        corr.push_back(job.largest);
    std::printf("%-13s %4zu %6d %4d %6.2f %7d %6d %6.3f %7d %7d %6.1f%% %8s %7s %7s %7s %5s %6s %6s %7.3f %8d %6.1f %6.1f "
                "%5d\n",
                target.name, r.size(), row.singleJobs,
                count(r, [](const ResultFigures& f) { return f.length != f.expectedLength; }),
                tp.empty() ? -100.0 : *std::max_element(tp.begin(), tp.end()),
                count(r, [](const ResultFigures& f) { return f.dc > 0.005; }),
                count(r, [](const ResultFigures& f) { return f.dc > 0.01; }),
                dc.empty() ? 0.0 : *std::max_element(dc.begin(), dc.end()),
                count(r, [](const ResultFigures& f) { return f.subShare > 0.10; }),
                count(r, [](const ResultFigures& f) { return f.subShare > 0.25; }),
                sub.empty() ? 0.0 : 100.0 * *std::max_element(sub.begin(), sub.end()), tail, tailMedian, rise, riseMedian, early,
                bright, centroidMin, corr.empty() ? 0.0 : *std::max_element(corr.begin(), corr.end()),
                static_cast<int>(std::count_if(corr.begin(), corr.end(), [](double c) { return c > 0.98; })),
                median(lu), lu.empty() ? 0.0 : *std::min_element(lu.begin(), lu.end()),
                count(r, [](const ResultFigures& f) { return f.lufs < f.target - 2.0f && f.truePeak < f.ceiling - 1.0f; }));
}

/** The sources whose results break the goals, each with its worst figure. */
void printBySource(const orvo::GenerationTarget& target, const TargetRow& row)
{
    std::string copies, sub;
    for (const auto& job : row.jobCorrelations)
        if (job.largest > 0.98)
            copies += " " + job.source.toStdString() + " " + juce::String(job.largest, 3).toStdString();
    juce::StringArray seen;
    for (const auto& f : row.results)
        if (f.subShare > 0.10 && !seen.contains(f.source))
        {
            seen.add(f.source);
            double worst = 0.0;
            for (const auto& g : row.results)
                if (g.source == f.source)
                    worst = std::max(worst, g.subShare);
            sub += " " + f.source.toStdString() + " " + juce::String(100.0 * worst, 1).toStdString() + "%";
        }
    if (!copies.empty())
        std::printf("  copies (above 0.98):%s\n", copies.c_str());
    if (!sub.empty())
        std::printf("  more than 10 %% below 20 Hz:%s\n", sub.c_str());
    if (target.type != orvo::Riser)
        return;
    std::printf("  by source, smallest rise (dB) / centroid ratio:");
    juce::StringArray sources;
    for (const auto& f : row.results)
        sources.addIfNotAlreadyThere(f.source);
    for (const auto& name : sources)
    {
        double rise = 1e9, ratio = 1e9;
        for (const auto& f : row.results)
            if (f.source == name)
                rise = std::min(rise, f.riseDb), ratio = std::min(ratio, f.centroidRatio());
        std::printf(" %s %.1f/%.2f", name.toRawUTF8(), rise, ratio);
    }
    std::printf("\n");
}

/** The figures of WAV files made elsewhere, one line each. */
int measureFiles(const std::vector<std::string>& files)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int failures = 0;
    std::vector<std::pair<std::string, juce::AudioBuffer<float>>> sounds;
    for (const auto& path : files)
    {
        auto loaded = orvo::loadAudioFile(formats, juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(path)));
        if (loaded.audio.getNumSamples() == 0)
        {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), loaded.error.toRawUTF8());
            ++failures;
            continue;
        }
        const auto f = measureSound(loaded.audio, loaded.sampleRate);
        std::printf("%s: %d samples at %.0f Hz, dc %.4f, below 20 Hz %.1f%%, tail %.1f dB, last quarter %+.1f dB, "
                    "centroid %.0f Hz to %.0f Hz, loudest at %.2f, %.1f LUFS, %.1f dBTP\n",
                    path.c_str(), f.length, loaded.sampleRate, f.dc, 100.0 * f.subShare, f.tailDb, f.riseDb,
                    f.firstCentroid, f.lastCentroid, f.loudestAt, f.lufs, f.truePeak);
        sounds.emplace_back(path, std::move(loaded.audio));
    }
    for (size_t i = 0; i < sounds.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            std::printf("correlation %s %s %.3f\n", sounds[j].first.c_str(), sounds[i].first.c_str(),
                        orvo::waveformCorrelation(sounds[j].second, sounds[i].second));
    return failures == 0 ? 0 : 1;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick")
            options.quick = true;
        else if (arg == "--detail")
            options.detail = true;
        else if (arg == "--threads" && hasValue)
            options.threads = std::clamp(std::atoi(argv[++i]), 1, 8);
        else if (arg == "--quality" && hasValue)
            options.quality = std::clamp(std::atoi(argv[++i]), 0, 3);
        else if (arg == "--target" && hasValue)
            options.target = argv[++i];
        else if (arg == "--source" && hasValue)
            options.source = argv[++i];
        else if (arg == "--out" && hasValue)
            options.out = argv[++i];
        else if (arg == "--sources" && hasValue)
            options.sources = argv[++i];
        else if (arg == "--style" && hasValue)
            options.style = std::clamp(std::atoi(argv[++i]), 0, 5);
        else if (arg == "--measure" && hasValue)
            while (i + 1 < argc)
                options.measureFiles.push_back(argv[++i]);
        else
            return std::nullopt;
    }
    return options;
}
} // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options)
    {
        std::fprintf(stderr, "usage: %s [--quick] [--threads N] [--quality Q] [--style S] [--target NAME] "
                             "[--source NAME] [--detail] [--out DIR] [--sources DIR]\n       %s --measure FILE...\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!options->measureFiles.empty())
        return measureFiles(options->measureFiles);
    const auto started = std::chrono::steady_clock::now();
    const bool keepSources = !options->sources.empty();
    const auto folder = keepSources ? juce::File::getCurrentWorkingDirectory().getChildFile(options->sources)
                                    : juce::File::createTempFile("orvo-sweep");
    folder.createDirectory();
    orvo::bench::PublicSourceMaker maker(folder);
    std::vector<AnalysedSource> sources;
    for (const auto& source : orvo::bench::makeSweepSources(maker, options->quick))
        if (options->source.empty() || source.name.contains(options->source))
            if (auto analysed = loadSource(source))
                sources.push_back(std::move(*analysed));
    if (!maker.failures().empty())
        std::fprintf(stderr, "%s", maker.failures().c_str());
    if (!options->out.empty())
        juce::File(options->out).createDirectory();

    std::printf("quality sweep: %zu sources, Generate at quality %d, style %d, %d candidate threads, %.0f Hz\n",
                sources.size(), options->quality, options->style, options->threads, renderRate);
    printHeader();
    for (const auto& target : orvo::generationTargets)
    {
        if (!options->target.empty() && std::string(target.name).find(options->target) == std::string::npos)
            continue;
        TargetRow row;
        for (const auto& source : sources)
            runJob(source, target, *options, row);
        printRow(target, row);
        printBySource(target, row);
        if (target.type == orvo::Downer)
            std::printf("  Downer: %d results with more than 10 %% below 20 Hz, %d of them with a sub drop designed to "
                        "end below 30 Hz; %d with more than 10 %% below 20 Hz or their sub drop's end, the lower\n",
                        count(row.results, [](const ResultFigures& f) { return f.subShare > 0.10; }),
                        count(row.results, [](const ResultFigures& f) { return f.subShare > 0.10 && f.designedSubBelow30; }),
                        count(row.results, [](const ResultFigures& f) { return f.belowDesignedSub > 0.10; }));
        std::fflush(stdout);
    }
    if (!keepSources)
        folder.deleteRecursively();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.0f s\n", seconds);
    return 0;
}
