/*
 * Registers pictures of the source panel from empty to loaded with regions, using a synthesised
 * loop instead of a file on disk. The set-up functions build on each other: loaded supplies audio
 * and its description, withRegions adds regions, and the shots then add status or playback.
 */
#include "Gallery.h"

#include "dsp/Random.h"
#include "ui/DropZone.h"

#include <cmath>

namespace orvo::gallery
{
namespace
{
using ui::DropZone;

constexpr int width = 955, height = 160; // the panel in a 1480 px window

// Two bars of a drum loop at 120 BPM: sine kicks on the beats, noise hats between them.
std::shared_ptr<const juce::AudioBuffer<float>> drumLoop()
{
    constexpr double rate = 44100.0;
    // 22050 samples at 44100 Hz are half a second, one beat at 120 BPM; eight beats make the 4.0
    // seconds given to setSourceInfo.
    constexpr int beat = 22050, length = 8 * beat;
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, length);
    // The fixed seed yields the same noise for each picture.
    auto rng = rnd::makeGenerator(7);
    for (int i = 0; i < length; ++i)
    {
        const int inBeat = i % beat, inHalf = i % (beat / 2);
        const double t = inBeat / rate;
        // The phase and the decay restart with each beat; after half a second the envelope is down
        // to about 0.011.
        const float kick = static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * t) * std::exp(-t * 9.0));
        // A burst starts at each half beat and is cut after 3000 samples, where its envelope has
        // fallen to exp(-5), about 0.007.
        const float hat = inHalf < 3000 ? rnd::uniformRange(rng, -0.3f, 0.3f) * std::exp(-inHalf / 600.0f) : 0.0f;
        audio->setSample(0, i, 0.8f * kick + hat);
        // The hat enters inverted and quieter, so the two channels differ.
        audio->setSample(1, i, 0.8f * kick - 0.7f * hat);
    }
    return audio;
}

void loaded(DropZone& zone)
{
    zone.setSourceAudio(drumLoop(), 44100.0, false);
    zone.setSourceInfo("Breakbeat_120.wav", 4.0, "Drum Loop");
}

void withRegions(DropZone& zone)
{
    loaded(zone);
    // Regions are fractions of the source's length. The array has four entries, but the count is
    // 3; index 1 selects the second region.
    zone.setRegions({ { { 0.06f, 0.22f }, { 0.375f, 0.62f }, { 0.74f, 0.9f }, { 0.0f, 1.0f } } }, 3, 1);
}

const ShotRegistration shots {
    { shotOf<DropZone>("drop-zone", "empty", width, height),
      shotOf<DropZone>("drop-zone", "drag-hover", width, height,
                       [](DropZone& zone) { zone.fileDragEnter({ "/tmp/take.wav" }, 400, 80); }),
      shotOf<DropZone>("drop-zone", "loading", width, height, [](DropZone& zone) { zone.setAnalyzing(); }),
      shotOf<DropZone>("drop-zone", "load-failed", width, height,
                       [](DropZone& zone) { zone.setLoadError("Unsupported or unreadable audio file"); }),
      shotOf<DropZone>("drop-zone", "analysing", width, height,
                       [](DropZone& zone)
                       {
                           loaded(zone);
                           zone.setAnalyzing();
                       }),
      shotOf<DropZone>("drop-zone", "loaded", width, height, loaded),
      shotOf<DropZone>("drop-zone", "regions", width, height,
                       [](DropZone& zone)
                       {
                           withRegions(zone);
                           zone.setStatusText("Playing region 2");
                           zone.setSourcePlaying(true);
                           // 0.4 lies inside the second region (0.375 to 0.62), in keeping with
                           // the status text.
                           zone.setPlayhead(0.4f);
                       }),
      shotOf<DropZone>("drop-zone", "four-regions", width, height,
                       [](DropZone& zone)
                       {
                           loaded(zone);
                           // The first two regions overlap from 0.15 to 0.2 and the third is only
                           // 0.05 wide, which shows crowded and narrow markers.
                           zone.setRegions({ { { 0.02f, 0.2f }, { 0.15f, 0.4f }, { 0.5f, 0.55f }, { 0.7f, 0.98f } } }, 4, 3);
                       }) }
};
} // namespace
} // namespace orvo::gallery
