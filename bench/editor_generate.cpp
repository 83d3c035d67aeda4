// Generate in the plug-in window, as the user sees it: from the click on Generate to the four
// cards on screen, and how long the message thread is kept from anything else meanwhile (a
// window that stalls 50 ms or more feels frozen, and a click on Cancel waits for the stall). The
// window is a real top-level window on the display (run it under xvfb-run -a), its processor
// holds a 2 s rock beat of Debian's hydrogen-data GMRockKit hits, and the job is a 4-bar Drum Loop
// at 128 BPM (Normal quality, 8 candidates, unless --quality says otherwise) on the engine's
// default pool, with the host at 44.1 kHz. The window is drawn once before the first click, as a
// user sees it before clicking; that first drawing is timed on its own.
//
// Per run: the click itself (startGenerate: recipe, copy of the source, submission), click to
// cards (the completion has shown the four variations), click to idle (the drag file is written
// and the overlay gone), the longest single task of the message thread between click and idle,
// and the task during which the completion showed the cards (a task of the framework's loop may
// also carry pending window events, such as a repaint). The first run is the first Generate of
// the process; the summary gives its longest task and the largest and median of the later ones.
// Then what one repaint of the whole window with the progress overlay costs, one frame of the
// overlay's animation, and the cost of handing the shown result to a host that runs at 48 kHz
// (a conversion on the message thread) and to one at the result's rate (a copy).
// Options: --runs N (default 5), --quality 0-3 (Draft, Normal, High, Ultra; default 1). Pin it
// to cores as a busy host would be, e.g. taskset -c 0,1 xvfb-run -a orvo_bench_editor_generate.
#include "editor/TessaryEditor.h"
#include "render/RecipeCompletion.h"
#include "render/UsableCpus.h"
#include "support/RockBeat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The CPU time of the calling thread: a task's own cost, without the time other threads had the
// core meanwhile.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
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
    double longestCpuMs = 0.0; // the CPU time of the longest task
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
        const double startCpu = threadCpuMs();
        const bool dispatched = juce::dispatchNextMessageOnSystemQueue(true);
        const double took = msSince(start);
        if (!dispatched)
        {
            juce::Thread::sleep(1);
            continue;
        }
        if (took > times.longestMs)
        {
            times.longestMs = took;
            times.longestCpuMs = threadCpuMs() - startCpu;
        }
        if (!marked && marker())
        {
            marked = true;
            times.completionMs = took;
        }
    }
    times.done = condition();
    return times;
}

// A pixel of the window that counts how often the window was drawn.
struct PaintProbe : juce::Component
{
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};

struct RunFigures
{
    double clickMs, toCardsMs, toIdleMs, longestTaskMs, longestTaskCpuMs, completionTaskMs;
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
    int quality = 1;
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::clamp(std::atoi(argv[i + 1]), 1, 50);
        if (std::strcmp(argv[i], "--quality") == 0)
            quality = std::clamp(std::atoi(argv[i + 1]), 0, 3);
    }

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
    setPlain(processor, "quality", static_cast<float>(quality));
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

    // What the user sees before the first click: the window drawn once (the longest task until
    // then is that drawing, or the analysis' completion).
    PaintProbe probe;
    editor->addAndMakeVisible(probe);
    probe.setBounds(0, 0, 1, 1);
    editor->repaint();
    const auto firstPaint = runTasksUntil([&] { return probe.paints > 0; }, [] { return false; });

    double load[3] {};
    getloadavg(load, 3);
    std::printf("4-bar Drum Loop at 128 BPM, %s (%d candidates), 2 s rock beat, host at 44.1 kHz, window %d x %d; "
                "%d CPUs usable, load average %.1f %.1f %.1f\n",
                TessaryEditor::qualityName(quality).toRawUTF8(), candidateCountForQuality(quality), editor->getWidth(),
                editor->getHeight(), usableCpuCount(), load[0], load[1], load[2]);
    std::printf("the window's first drawing (longest task until it is on screen): %.1f ms (CPU %.1f ms)\n",
                firstPaint.longestMs, firstPaint.longestCpuMs);
    std::printf("  run  click ms  to cards ms  to idle ms  longest task ms (CPU ms)  completion task ms\n");
    std::vector<RunFigures> figures;
    for (int run = 0; run < runs; ++run)
    {
        view.variationsPanel.clearVariations(); // so that the new cards can be seen arriving
        const auto clicked = Clock::now();
        const double clickCpu = threadCpuMs();
        editor->startGenerate(false);
        const double clickMs = msSince(clicked);
        const double clickCpuMs = threadCpuMs() - clickCpu;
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
        const bool clickLongest = clickMs > times.longestMs;
        const RunFigures f { clickMs,
                             toCardsMs,
                             msSince(clicked),
                             clickLongest ? clickMs : times.longestMs,
                             clickLongest ? clickCpuMs : times.longestCpuMs,
                             times.completionMs };
        figures.push_back(f);
        std::printf("  %3d  %8.2f  %11.1f  %10.1f  %15.2f (%6.2f)  %18.2f\n", run + 1, f.clickMs, f.toCardsMs,
                    f.toIdleMs, f.longestTaskMs, f.longestTaskCpuMs, f.completionTaskMs);
    }
    const auto medianOf = [&figures](double RunFigures::*field) {
        std::vector<double> values;
        for (const auto& f : figures)
            values.push_back(f.*field);
        return median(values);
    };
    std::printf("  median  click %.2f ms, to cards %.1f ms, to idle %.1f ms, longest task %.2f ms, "
                "completion %.2f ms\n",
                medianOf(&RunFigures::clickMs), medianOf(&RunFigures::toCardsMs), medianOf(&RunFigures::toIdleMs),
                medianOf(&RunFigures::longestTaskMs), medianOf(&RunFigures::completionTaskMs));
    std::printf("longest message-thread task (goal: under 50 ms on 4 cores, under 100 ms on 2): first Generate of the "
                "process %.2f ms (CPU %.2f ms)",
                figures.front().longestTaskMs, figures.front().longestTaskCpuMs);
    if (figures.size() > 1)
    {
        std::vector<double> later;
        for (size_t i = 1; i < figures.size(); ++i)
            later.push_back(figures[i].longestTaskMs);
        std::printf(", later ones %.2f ms at most, %.2f ms median", *std::max_element(later.begin(), later.end()),
                    median(later));
    }
    std::printf("\n");

    // One repaint of the whole window, the overlay over it, and one frame of the overlay's
    // animation as the window draws it.
    {
        view.progressOverlay.showOverlay("Generating...");
        std::vector<double> whole, frames;
        for (int i = 0; i < 5; ++i)
        {
            const auto start = Clock::now();
            const auto picture = editor->createComponentSnapshot(editor->getLocalBounds());
            whole.push_back(msSince(start));
        }
        const auto animated = editor->getLocalArea(&view.progressOverlay, view.progressOverlay.getAnimatedArea());
        for (int i = 0; i < 5; ++i)
        {
            view.progressOverlay.advanceAnimation();
            const auto start = Clock::now();
            const auto picture = editor->createComponentSnapshot(animated);
            frames.push_back(msSince(start));
        }
        view.progressOverlay.hideOverlay();
        std::printf("one repaint of the window with the overlay: %.2f ms, one frame of its animation: %.2f ms "
                    "(medians of 5)\n",
                    median(whole), median(frames));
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
