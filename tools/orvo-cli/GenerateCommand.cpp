#include "CallQueue.h"
#include "CliSupport.h"
#include "Command.h"
#include "RenderSupport.h"

#include "dsp/Units.h"
#include "files/FileNames.h"
#include "files/PresetStore.h"
#include "files/WavFiles.h"
#include "render/quality/QualityReport.h"
#include "render/RenderEngine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <utility>

// orvo-cli generate FILE --target N [--variant V] [--mode single|generate|smart] [--quality 0-3]
//                        [--seed K] [--bars B] [--bpm X] [--style S] [--set field=value ...]
//                        [--rate R] [--bits 16|24|32] [--preset PRESET.json] [--threads T] --out DIR
// Loads and analyses FILE and submits one job to a render engine whose posted calls run on
// this thread. Prints every progress report as a JSON line, writes each published result
// (finished with the recipe's advanced values, set as --set advancedTone[2]=0.8, at its loudness
// target) to DIR as a WAV (32-bit float unless --bits says otherwise) named as the plug-in names
// its results, with a JSON file of its recipe and quality report beside it, and prints the outcome.
// A preset gives the starting target and recipe; options after it apply on top.
// Generate and Smart Random render their candidates on T threads (default: one less than the
// CPUs the process may use).
namespace orvo::cli
{
namespace
{
constexpr const char* generateUsage =
    "generate FILE --target N [--variant V] [--mode single|generate|smart] [--quality 0-3] [--seed K] [--bars B] "
    "[--bpm X] [--style S] [--set field=value ...] [--rate R] [--bits 16|24|32] [--preset PRESET.json] "
    "[--threads 1-8] --out DIR";

/** Larger files are not presets: the biggest factory preset is a few kilobytes. */
constexpr size_t maxPresetBytes = 1 << 20;

struct GenerateRequest
{
    RecipeOptions recipe;
    int mode = SingleRender;
    std::optional<double> rate; // none: the source's rate
    int bitDepth = 32;
    int threads = 0; // 0: the pool's default
    std::string presetFailure; // why the preset could not be used
};

/** The recipe a preset stands for, as the editor applies it: a Tone group left at its neutral
    values takes the preset's single-group advanced values. */
PipelineParams recipeOf(const PresetEntry& preset)
{
    auto recipe = preset.params;
    if (std::all_of(recipe.advancedTone.begin(), recipe.advancedTone.end(), [](float v) { return v == 0.5f; }))
        recipe.advancedTone = preset.advancedParams;
    return recipe;
}

/** Reads the preset file into the request; false with the reason when it is not a preset. */
bool startFromPreset(const std::string& path, GenerateRequest& request)
{
    const auto text = readFileArgument(path, maxPresetBytes, request.presetFailure);
    if (!text)
        return false;
    // A file that is not a valid preset reads as the default entry, which has no name.
    const auto preset = PresetStore().readPresetJson(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));
    if (preset.name.isEmpty())
        return request.presetFailure = "Could not read " + path + ": not a valid preset", false;
    request.recipe.startFrom(preset.target, recipeOf(preset));
    return true;
}

std::string parseRequest(const std::vector<std::string>& args, GenerateRequest& request)
{
    request.recipe.add("--mode", [&](const std::string& v) {
        const char* modes[] { "single", "generate", "smart" };
        for (int m = 0; m < 3; ++m)
            if (v == modes[m])
                return request.mode = m, true;
        return false;
    });
    request.recipe.add("--quality", [&](const std::string& v) {
        int32_t quality = 0;
        return parseValue(v, quality) && quality >= 0 && quality <= 3 && (request.recipe.params.quality = quality, true);
    });
    request.recipe.add("--rate", [&](const std::string& v) {
        float rate = 0.0f;
        return parseValue(v, rate) && (request.rate = rate, true);
    });
    request.recipe.add("--bits", [&](const std::string& v) {
        int32_t bits = 0;
        return parseValue(v, bits) && checkWavFormat(bits, 0.0).isEmpty() && (request.bitDepth = bits, true);
    });
    request.recipe.add("--threads", [&](const std::string& v) {
        int32_t threads = 0;
        return parseValue(v, threads) && threads >= 1 && threads <= maxCandidateThreads
               && (request.threads = threads, true);
    });
    // A preset that cannot be read is reported as a failed input, like FILE, not as a misuse.
    request.recipe.add("--preset", [&](const std::string& v) {
        startFromPreset(v, request);
        return true;
    });
    auto why = request.recipe.parse(args);
    // Checked here, before any work: a rate the engine cannot render at fails only after the
    // source was loaded and analysed, and a huge one first takes gigabytes.
    if (why.empty() && request.rate && !isRenderRate(*request.rate))
        why = "--rate must be 1000 to 768000 (Hz)";
    return why;
}

/** Why the output folder (bytes) cannot take the results, or empty: an existing folder, or a new
    name in an existing one. */
std::string folderProblem(const std::string& given)
{
    auto folder = given;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::string() : "Could not write " + given + ": it is not a folder";
    if (errno != ENOENT)
        return "Could not write " + given + ": " + std::strerror(errno);
    const auto slash = folder.find_last_of('/');
    const auto parent = slash == std::string::npos ? std::string(".") : folder.substr(0, std::max<size_t>(slash, 1));
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "Could not write " + given + ": " + std::strerror(ENOENT);
    return {};
}

/** Makes the folder unless it exists; the failure text, empty on success. */
std::string makeFolder(const std::string& folder, bool& made)
{
    made = ::mkdir(folder.c_str(), 0777) == 0;
    if (made || errno == EEXIST)
        return folderProblem(folder);
    return "Could not write " + folder + ": " + std::strerror(errno);
}

/** Runs one job on a render engine whose posted calls run here; returns its outcome, whose
    elapsed time is the whole job's (the engine times only a single render). */
RenderJobResult renderThroughEngine(const AnalysedSource& source, const GenerateRequest& request, double rate)
{
    CallQueue messages;
    std::optional<RenderJobResult> outcome;
    const auto started = std::chrono::steady_clock::now();
    RenderEngine engine({ .post = messages.poster(), .candidateThreads = request.threads });
    engine.submitJob(source.loaded.audio, source.records.analysis, source.records.classification,
                     request.recipe.target, request.recipe.params, rate, request.mode,
                     [&outcome](RenderJobResult result) { outcome = std::move(result); },
                     [](float fraction, const std::string& text) { printJsonLine(progressJson(fraction, text)); });
    messages.runUntil([&outcome] { return outcome.has_value(); });
    outcome->elapsed = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
    return std::move(*outcome);
}

struct PublishedFile
{
    const char* name;
    const juce::AudioBuffer<float>& audio;
    const PipelineParams& params;
    QualityReport report;
};

/** The published variations with their reports (one the finish left silent is not among
    them), or the single render measured here. */
std::vector<PublishedFile> publishedFiles(const RenderJobResult& result, int target, double rate)
{
    if (!result.hasVariations)
        return { { "result", result.audio, result.params, buildQualityReport(result.audio, target, result.params, rate) } };
    const auto& v = result.variations;
    std::vector<PublishedFile> files;
    for (const auto& [name, candidate] : { std::pair { "A_Best", &v.A }, std::pair { "B_Clean", &v.B },
                                           std::pair { "C_Wild", &v.C }, std::pair { "D_Dark", &v.D } })
        if (candidate->audio.getNumSamples() > 0)
            files.push_back({ name, candidate->audio, candidate->params, candidate->report });
    return files;
}

nlohmann::ordered_json describe(const PublishedFile& file, const GenerateRequest& request, double rate)
{
    return { { "variation", file.name },
             { "target", request.recipe.target },
             { "targetVariant", file.params.targetVariant },
             { "mode", request.mode },
             { "sampleRate", rate },
             { "length", file.audio.getNumSamples() },
             { "channels", file.audio.getNumChannels() },
             { "recipe", recipeJson(file.params) },
             { "report", qualityReportJson(file.report) } };
}

/** The file name, without extension, the plug-in gives this result; numbered when an earlier
    result of the same job took it. */
std::string resultStem(const PublishedFile& file, int target, const juce::String& rootNoteName,
                       std::set<std::string>& taken)
{
    const auto stem = makeRenderFileName(target, file.params, rootNoteName).dropLastCharacters(4); // ".wav"
    auto name = stem.toStdString();
    for (int number = 2; !taken.insert(name).second; ++number)
        name = numberedFileName(stem, number, {}).toStdString();
    return name;
}

/** What writing one published file (its WAV, then its JSON) made: the paths it wrote, in that
    order, those of them that did not exist before, and its failure text (empty on success). */
struct FileWrite
{
    std::vector<std::string> written, made;
    std::string failure;
};

FileWrite writeResultFile(const PublishedFile& file, const std::string& base, const GenerateRequest& request,
                          double rate)
{
    FileWrite outcome;
    const auto write = [&](const std::string& path, const std::function<std::string()>& writeFile) {
        const bool existed = ::access(path.c_str(), F_OK) == 0;
        outcome.failure = writeFile();
        if (outcome.failure.empty() && !existed)
            outcome.made.push_back(path);
        outcome.written.push_back(path);
        return outcome.failure.empty();
    };
    if (write(base + ".wav", [&] { return writeWav(base + ".wav", file.audio, rate, request.bitDepth); }))
        write(base + ".json", [&] { return writeJsonFile(base + ".json", describe(file, request, rate)); });
    return outcome;
}

/** Writes every published file into the folder, the files side by side on `threads` threads and
    this one; the paths
    written, in the order of the files, or nothing with the failure of the first file that failed,
    in which case the files this call made are removed again (files it replaced stay replaced:
    each one is whole). */
std::optional<nlohmann::ordered_json> writeResults(const RenderJobResult& result, const GenerateRequest& request,
                                                   double rate, const juce::String& rootNoteName, int threads,
                                                   std::string& failure)
{
    const auto files = unlessOutOfMemory("Not enough memory to score the result", failure, [&] {
        return publishedFiles(result, request.recipe.target, rate);
    });
    if (!files)
        return std::nullopt;
    std::set<std::string> taken;
    std::vector<std::string> bases;
    for (const auto& file : *files)
        bases.push_back(request.recipe.out + "/" + resultStem(file, request.recipe.target, rootNoteName, taken));
    std::vector<FileWrite> writes(files->size());
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < files->size(); ++i)
        tasks.emplace_back([&, i] { writes[i] = writeResultFile((*files)[i], bases[i], request, rate); });
    RenderJobPool(threads).runTogether(tasks);

    auto written = nlohmann::ordered_json::array();
    for (const auto& write : writes)
    {
        for (const auto& path : write.written)
            written.push_back(path);
        if (failure.empty())
            failure = write.failure;
    }
    if (failure.empty())
        return written;
    for (const auto& write : writes)
        for (const auto& path : write.made)
            ::unlink(path.c_str());
    return std::nullopt;
}
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(generate, orvo::cli::generateUsage)
{
    using namespace orvo;
    cli::GenerateRequest request;
    const auto why = cli::parseRequest(args, request);
    if (!request.presetFailure.empty())
        return cli::failWith(request.presetFailure);
    if (!why.empty())
        return cli::usageError("generate", cli::generateUsage, why);
    // Refused before the work, so that a render is not spent on results that cannot be written.
    if (const auto problem = cli::folderProblem(request.recipe.out); !problem.empty())
        return cli::failWith(problem);

    std::string failure;
    const auto source = cli::loadAndAnalyse(request.recipe.file, failure);
    if (!source)
        return cli::failWith(failure);
    const double rate = request.rate.value_or(source->loaded.sampleRate);

    const auto result = cli::renderThroughEngine(*source, request, rate);
    if (!result.ok)
        return cli::failWith(result.message);
    bool madeFolder = false;
    if (failure = cli::makeFolder(request.recipe.out, madeFolder); !failure.empty())
        return cli::failWith(failure);
    // The files are written on as many threads as rendered the candidates, started once the
    // engine and its threads are gone: no more threads live at once than the render's own.
    const int threads = request.threads > 0 ? request.threads : defaultCandidateThreads();
    const auto written =
        cli::writeResults(result, request, rate, source->records.analysis.rootNoteName, threads, failure);
    if (!written)
    {
        if (madeFolder)
            ::rmdir(request.recipe.out.c_str());
        return cli::failWith(failure);
    }
    auto outcome = cli::outcomeJson(true, result.message, result.audio, rate, result.elapsed);
    outcome["hasVariations"] = result.hasVariations;
    outcome["files"] = *written;
    cli::printJsonLine(outcome);
    return 0;
}
