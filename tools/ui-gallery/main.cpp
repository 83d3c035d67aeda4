/*
 * Turns the registered shots into PNG files, or prints their names. Shots register themselves
 * before main starts; main then filters and sorts them, and render() builds, sizes and sets up one
 * component at a time inside a backdrop and saves it at both scales. Listing returns before JUCE
 * starts, so it needs no display.
 */
#include "Gallery.h"

#include "ui/TXLookAndFeel.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>

// ui-gallery OUTPUT_DIR [FILTER]: writes <component>_<state>@1x.png and @2x.png for every shot
// whose name contains FILTER. ui-gallery --list [FILTER]: names the files instead.
namespace orvo::gallery
{
std::vector<Shot>& registry()
{
    // A function-local static is built on the first call, so registrations in other files can add
    // to it before main, whatever order those files are initialised in.
    static std::vector<Shot> shots;
    return shots;
}

namespace
{
constexpr float scales[] { 1.0f, 2.0f };

// What the editor window puts behind every component: the window background.
class Backdrop : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(ui::TXPalette::background); }
};

std::string fileName(const Shot& shot, float scale)
{
    return shot.component + "_" + shot.state + "@" + std::to_string(static_cast<int>(scale)) + "x.png";
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // JUCE's file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

bool render(const Shot& shot, juce::LookAndFeel& look, const juce::File& folder)
{
    Backdrop frame;
    frame.setLookAndFeel(&look);
    frame.setSize(shot.width, shot.height);
    auto component = shot.make();
    frame.addAndMakeVisible(*component);
    component->setBounds(frame.getLocalBounds());
    shot.setUp(*component);

    bool ok = true;
    for (float scale : scales)
    {
        // Scale 2 draws the same layout with twice the pixels each way: 900 by 440 becomes 1800 by
        // 880.
        const auto image = frame.createComponentSnapshot(frame.getLocalBounds(), true, scale);
        const auto file = folder.getChildFile(fileName(shot, scale));
        if (!writePng(image, file))
        {
            std::fprintf(stderr, "ui-gallery: could not write %s\n", file.getFullPathName().toRawUTF8());
            ok = false;
        }
    }
    frame.removeChildComponent(component.get());
    frame.setLookAndFeel(nullptr);
    return ok;
}

std::vector<const Shot*> selectedShots(const std::string& filter)
{
    // These point into the registry, so nothing may be registered while they are in use.
    std::vector<const Shot*> shots;
    // An empty filter matches every shot. Only the 1x name is tested, so a filter of @2x matches
    // none.
    for (const auto& shot : registry())
        if (fileName(shot, 1.0f).find(filter) != std::string::npos)
            shots.push_back(&shot);
    // Registration order across files is not fixed, so sorting by name keeps the output order
    // steady.
    std::stable_sort(shots.begin(), shots.end(), [](const Shot* a, const Shot* b)
                     { return fileName(*a, 1.0f) < fileName(*b, 1.0f); });
    return shots;
}

// The framework names window-manager properties that exist only under a window manager, which
// the gallery's display has none of; an alert window of the editor is a window of its own.
int ignoreXError(Display*, XErrorEvent*)
{
    // Returning lets the program go on, where Xlib's default handler would end it.
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: ui-gallery OUTPUT_DIR [FILTER]\n       ui-gallery --list [FILTER]\n");
    return 2;
}
} // namespace
} // namespace orvo::gallery

int main(int argc, char** argv)
{
    using namespace orvo::gallery;
    if (argc < 2 || argc > 3)
        return usage();
    const std::string target = argv[1];
    const auto shots = selectedShots(argc == 3 ? argv[2] : "");

    if (target == "--list")
    {
        for (const auto* shot : shots)
            for (float scale : scales)
                std::printf("%s\n", fileName(*shot, scale).c_str());
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    XSetErrorHandler(ignoreXError);
    // A relative path is taken from the working directory; an absolute one is used as it is.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(target));
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "ui-gallery: cannot create %s\n", target.c_str());
        return 1;
    }

    orvo::ui::TXLookAndFeel look;
    bool ok = true;
    // render() is called before ok is tested, so one failed picture does not stop the later ones
    // but still makes the exit code 1.
    for (const auto* shot : shots)
        ok = render(*shot, look, folder) && ok;
    std::printf("ui-gallery: %zu pictures in %s\n", shots.size() * std::size(scales),
                folder.getFullPathName().toRawUTF8());
    return ok ? 0 : 1;
}
