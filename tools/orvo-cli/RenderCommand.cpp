#include "CliSupport.h"
#include "Command.h"
#include "RenderSupport.h"

#include "pipelines/Targets.h"

// orvo-cli render FILE --target N [--variant V] [--bars B] [--bpm X] [--style S] [--seed K]
//                      [--set field=value ...] --out OUT.wav
// Loads and analyses FILE, renders the target's pipeline once with the default recipe changed
// by the options, writes the result as a 32-bit float WAV at the source's rate and prints each
// progress report and the outcome as JSON lines.
namespace orvo::cli
{
namespace
{
constexpr const char* renderUsage = "render FILE --target N [--variant V] [--bars B] [--bpm X] [--style S] "
                                    "[--seed K] [--set field=value ...] --out OUT.wav";
} // namespace
} // namespace orvo::cli

ORVO_CLI_COMMAND(render, orvo::cli::renderUsage)
{
    using namespace orvo;
    cli::RecipeOptions request;
    if (const auto why = request.parse(args); !why.empty())
        return cli::usageError("render", cli::renderUsage, why);

    const auto pipeline = makePipeline(request.target);
    // Refused before the work, so that a render is not spent on an output that cannot be written.
    if (const auto problem = cli::outputPathProblem(request.out); !problem.empty())
        return cli::failWith(problem);

    std::string failure;
    const auto source = cli::loadAndAnalyse(request.file, failure);
    if (!source)
        return cli::failWith(failure);
    const auto& loaded = source->loaded;

    const auto result = cli::unlessOutOfMemory("Not enough memory to render the target", failure, [&] {
        const std::atomic<bool> cancel { false };
        return pipeline->process(loaded.audio, source->records.analysis, request.params, loaded.sampleRate, cancel,
                                 [](float fraction, const std::string& text) {
                                     cli::printJsonLine(cli::progressJson(fraction, text));
                                 });
    });
    if (!result)
        return cli::failWith(failure);
    if (!result->ok)
        return cli::failWith(result->message);
    if (const auto problem = cli::writeWav(request.out, result->audio, loaded.sampleRate); !problem.empty())
        return cli::failWith(problem);
    cli::printJsonLine(cli::outcomeJson(true, result->message, result->audio, loaded.sampleRate, result->elapsedMs));
    return 0;
}
