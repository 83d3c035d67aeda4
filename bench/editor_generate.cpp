// Generate in the plug-in window, as the user sees it: from the click on Generate to the four
// cards on screen, and how long the message thread is kept from anything else meanwhile (a
// window that stalls 50 ms or more feels frozen). The window is a real top-level window on the
// display (run it under xvfb-run -a), its processor holds a 2 s rock beat of Debian's
// hydrogen-data GMRockKit hits, and the job is a 4-bar Drum Loop at 128 BPM at Normal quality
// (8 candidates) on the engine's default pool, with the host at 44.1 kHz.
//
// Per run: the click itself (startGenerate: recipe, copy of the source, submission), click to
// cards (the completion has shown the four variations), click to idle (the drag file is written
// and the overlay gone), the longest single task of the message thread between click and idle,
// and the task during which the completion showed the cards (a task of the framework's loop may
// also carry pending window events, such as a repaint). Then what one repaint of the whole window
// with the progress overlay costs, and the cost of handing the shown result to a host that runs
// at 48 kHz (a conversion on the message thread) and to one at the result's rate (a copy).
// Option: --runs N (default 5).
#include "editor/TessaryEditor.h"
#include "support/RockBeat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace juce
{
// The framework's Linux message loop step: one task of the message thread.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// What a host does before a plug-in's window opens: X errors are handled, not fatal (without a
// window manager the framework names window-manager properties that do not exist).
void handleXErrors();

namespace
{
using namespace orvo;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The window makes preset folders and a lock among the user's files: a temporary folder stands
// in for them.
struct UserFolders
{
    juce::File root = juce::File::createTempFile("orvo-bench-user");
    UserFolders()
    {
        root.createDirectory();
        setenv("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CACHE_HOME", root.getChildFile("cache").getFullPathName().toRawUTF8(), 1);
    }
    ~UserFolders() { root.deleteRecursively(); }
};

void setPlain(TessaryProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Runs the message thread's tasks until the condition holds (or 60 s pass), timing each one.
struct TaskTimes
{
    double longestMs = 0.0;
    double completionMs = 0.0; // the task during which `marker` first held
    bool done = false;
};

TaskTimes runTasksUntil(const std::function<bool()>& condition, const std::function<bool()>& marker)
{
    TaskTimes times;
    const auto end = Clock::now() + std::chrono::seconds(60);
    bool marked = marker();
    while (!condition() && Clock::now() < end)
    {
        const auto start = Clock::now();
        const bool dispatched = juce::dispatchNextMessageOnSystemQueue(true);
        const double took = msSince(start);
        if (!dispatched)
        {
            juce::Thread::sleep(1);
            continue;
        }
        times.longestMs = std::max(times.longestMs, took);
        if (!marked && marker())
        {
            marked = true;
            times.completionMs = took;
        }
    }
    times.done = condition();
    return times;
}

struct RunFigures
{
    double clickMs, toCardsMs, toIdleMs, longestTaskMs, completionTaskMs;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::clamp(std::atoi(argv[i + 1]), 1, 50);

    juce::ScopedJuceInitialiser_GUI framework;
    handleXErrors();
    const UserFolders folders;
    const auto sourceFile = folders.root.getChildFile("rock beat.wav");
    {
        const auto beat = bench::rockBeat();
        auto stream = std::make_unique<juce::FileOutputStream>(sourceFile);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), bench::rockBeatRate, 1, 24, {}, 0));
        if (writer == nullptr)
            return 1;
        stream.release();
        writer->writeFromAudioSampleBuffer(beat, 0, beat.getNumSamples());
    }

    TessaryProcessor processor;
    processor.setRateAndBufferSizeDetails(44100.0, 512);
    processor.prepareToPlay(44100.0, 512);
    setPlain(processor, "bpmLocked", 0.0f);
    setPlain(processor, "bpm", 128.0f);
    setPlain(processor, "bars", 4.0f);
    setPlain(processor, "quality", 1.0f);
    setPlain(processor, "uiVariationsOpen", 1.0f);
    if (!processor.loadSourceFile(sourceFile))
    {
        std::fprintf(stderr, "cannot load the source: %s\n", processor.lastError.toRawUTF8());
        return 1;
    }

    auto editor = std::make_unique<TessaryEditor>(processor);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    auto& view = editor->getMainView();
    if (!runTasksUntil([&] { return editor->isSourceReady(); }, [] { return false; }).done)
    {
        std::fprintf(stderr, "the source was not analysed\n");
        return 1;
    }

    std::printf("4-bar Drum Loop at 128 BPM, Normal (8 candidates), 2 s rock beat, host at 44.1 kHz, window %d x %d\n",
                editor->getWidth(), editor->getHeight());
    std::printf("  run  click ms  to cards ms  to idle ms  longest task ms  completion task ms\n");
    std::vector<RunFigures> figures;
    for (int run = 0; run < runs; ++run)
    {
        view.variationsPanel.clearVariations(); // so that the new cards can be seen arriving
        const auto clicked = Clock::now();
        editor->startGenerate(false);
        const double clickMs = msSince(clicked);
        double toCardsMs = 0.0;
        const auto cardsShown = [&] {
            const bool shown = !view.variationsPanel.getCard(3).empty;
            if (shown && toCardsMs == 0.0)
                toCardsMs = msSince(clicked);
            return shown;
        };
        const auto times = runTasksUntil(
            [&] {
                return cardsShown() && !editor->getRenderEngine().isBusy() && !view.progressOverlay.isActive();
            },
            cardsShown);
        if (!times.done)
        {
            std::fprintf(stderr, "run %d did not finish\n", run + 1);
            return 1;
        }
        const RunFigures f { clickMs, toCardsMs, msSince(clicked), std::max(times.longestMs, clickMs),
                             times.completionMs };
        figures.push_back(f);
        std::printf("  %3d  %8.2f  %11.1f  %10.1f  %15.2f  %18.2f\n", run + 1, f.clickMs, f.toCardsMs, f.toIdleMs,
                    f.longestTaskMs, f.completionTaskMs);
    }
    const auto medianOf = [&figures](double RunFigures::*field) {
        std::vector<double> values;
        for (const auto& f : figures)
            values.push_back(f.*field);
        return median(values);
    };
    std::printf("  median  click %.2f ms, to cards %.1f ms, to idle %.1f ms, longest task %.2f ms (goal: under 50), "
                "completion %.2f ms\n",
                medianOf(&RunFigures::clickMs), medianOf(&RunFigures::toCardsMs), medianOf(&RunFigures::toIdleMs),
                medianOf(&RunFigures::longestTaskMs), medianOf(&RunFigures::completionTaskMs));

    // One repaint of the whole window, the overlay over it, as the overlay's animation asks for.
    {
        view.progressOverlay.showOverlay("Generating...");
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
        {
            const auto start = Clock::now();
            const auto picture = editor->createComponentSnapshot(editor->getLocalBounds());
            times.push_back(msSince(start));
        }
        view.progressOverlay.hideOverlay();
        std::printf("one repaint of the window with the overlay: %.2f ms (median of 5)\n", median(times));
    }

    // The shown result handed to the host's audio thread, at another rate and at its own.
    for (const double hostRate : { 48000.0, 44100.0 })
    {
        processor.setRateAndBufferSizeDetails(hostRate, 512);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
        {
            const auto start = Clock::now();
            editor->prepareResultPreview();
            times.push_back(msSince(start));
        }
        std::printf("result to a host at %.1f kHz: %.2f ms (median of 5)\n", hostRate / 1000.0, median(times));
    }
    editor.reset();
    return 0;
}

// Last, since the X11 headers' macros would meet the framework's names above.
#include <X11/Xlib.h>

namespace
{
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void handleXErrors()
{
    XSetErrorHandler(ignoreXError);
}
